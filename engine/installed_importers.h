#pragma once
// The engine's importers put behind the importers' contract, where the chart
// API reaches them.

namespace velmorin {

// Where the chart-picture recogniser's module is looked for, by absolute
// path: beside the binary that holds the importers only (the engine's shared
// library, installed with the module beside it), or there and then in the
// module's build folder (the test programs and benchmarks of the build tree,
// which hold the importers themselves and have no module beside them).
enum class ImageModuleSearch { beside_binary, beside_binary_then_build_folder };

// Installs every importer built into the engine (the PDF importer and the
// chart-picture recogniser); calling it again installs fresh ones. The
// recogniser's module is loaded on its first call, once per process, from
// the first place `search` names that holds it; when it cannot be loaded
// every picture call fails with the reason.
void install_importers(ImageModuleSearch search = ImageModuleSearch::beside_binary_then_build_folder);

}  // namespace velmorin

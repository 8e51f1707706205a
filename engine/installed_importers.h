#pragma once
// The engine's importers put behind the importers' contract, where the chart
// API reaches them.

namespace velmorin {

// Installs every importer built into the engine (the PDF importer and the
// chart-picture recogniser); calling it again installs fresh ones. The
// recogniser's module is loaded on its first call, once per process; when it
// cannot be loaded every picture call fails with the reason.
void install_importers();

}  // namespace velmorin

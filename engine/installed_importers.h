#pragma once
// The engine's importers put behind the importers' contract, where the chart
// API reaches them.

namespace velmorin {

// Installs every importer built into the engine (the PDF importer and the
// chart-picture recogniser); calling it again installs fresh ones.
void install_importers();

}  // namespace velmorin

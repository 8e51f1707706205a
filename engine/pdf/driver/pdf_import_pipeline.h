#pragma once
// The PDF importer as the chart API reaches it: the driver and its entries
// behind the importers' contract, and its installation into the engine.

#include <memory>

#include "engine/import/pdf_importer.h"
#include "engine/pdf/driver/chart_readings.h"

namespace velmorin::pdf {

// The importer over the given chart readers (the engine's own by default).
std::shared_ptr<PdfImporter> make_pdf_importer(std::shared_ptr<ChartReadings> readings = chart_readings());

// Installs the engine's PDF importer for every later import.
void install_pdf_importer();

}  // namespace velmorin::pdf

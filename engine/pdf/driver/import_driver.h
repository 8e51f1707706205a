#pragma once
// The PDF import driver: one pattern PDF turned into a chart and its import
// report under the options' limits and time budget. It loads and analyses
// the document, reads what the document says of itself (Info texts, declared
// design sizes, the symbol font), then tries the chart readings in a fixed
// cascade (automatic vector scan, filled squares, embedded images, a chart of
// the declared size) and finishes the kept one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/driver/chart_readings.h"
#include "engine/pdf/driver/report_codes.h"
#include "engine/pdf/driver/symbol_font.h"

namespace velmorin::pdf {

// What the import reads of a document before its chart readings: the
// document, its pages analysed, and the image inventory's and the page
// analysis's warnings, in that order.
struct AnalysedPdf {
  PdfDocument document;
  std::vector<PageScan> pages;
  std::vector<std::string> warnings;
};

// The import's first stage: the document opened under the options' limits
// (reading `pdf` in place with `borrow_bytes`, else a copy of it), its image
// inventory and its page analysis under the budgets. Loading and analysis
// errors unchanged, Timeout at the deadline check after loading.
Result<AnalysedPdf, PdfImportError> analyse_pdf_for_import(std::string_view pdf, const PdfImportOptions& options,
                                                           const PdfBudgets& budgets, ChartReadings& readings,
                                                           bool borrow_bytes);

// The whole import of one PDF. Appends the image inventory's and page
// analysis's warnings to `warnings`. The first error of a stage ends it:
// loading, analysis and assembly errors unchanged, Timeout at each deadline
// check. The result's summary carries the route code and the confidence note.
// With `analysed_font`, the dominant font of the pages as analysed goes there
// once the analysis has passed.
Result<AssembledChart, PdfImportError> run_pdf_import(std::string_view pdf, const PdfImportOptions& options,
                                                       std::vector<std::string>& warnings, ChartReadings& readings,
                                                       AnalysedChartFont* analysed_font = nullptr);
// The same import continued from a first stage already made, over the same
// bytes under the same reading limits (the answer is the one the bytes give).
Result<AssembledChart, PdfImportError> run_pdf_import(AnalysedPdf analysed, const PdfImportOptions& options,
                                                       std::vector<std::string>& warnings, ChartReadings& readings,
                                                       AnalysedChartFont* analysed_font = nullptr);

// Turns a chart printed sideways (a quarter turn counter-clockwise) when a
// declared size matches it turned and none matches it as it is; charts with
// part stitches and near-square ones stay.
void rotate_to_declared_orientation(Chart& chart, const std::vector<DeclaredSize>& sizes);

// Resizes a chart within 12 % of a declared size to that size, shifting its
// stitches, back stitches and ornaments together when an axis shrinks, and
// dropping back stitches and ornaments that then lie outside the chart. A
// shrink that would cut off stitches leaves the chart alone.
void reconcile_declared_size(Chart& chart, const std::vector<DeclaredSize>& sizes);

}  // namespace velmorin::pdf

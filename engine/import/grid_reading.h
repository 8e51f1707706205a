#pragma once
// The reading of one PDF page inside a user-drawn grid, shared by the PDF
// importer's own entries and the chart API's region route: the vector
// reading first, and the page's image read with the grid when that placed
// no stitch.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

struct GridReading {
  ParsedChart parsed;
  bool from_raster = false;  // the page's image gave the chart and its report
};

// `assemble()` gives the vector reading (Result<ParsedChart, PdfImportError>);
// `raster(chart)` is the raster second try, which replaces a chart without
// stitches and answers its report, or nothing
// (Result<std::optional<ImportReport>, PdfImportError>). A vector reading that
// fails with Extraction ("no chart found") still gets the second try with an
// empty chart; when the image gives nothing either, that error is returned.
// Every other error of either step is returned as it is.
template <class Assemble, class Raster>
Result<GridReading, PdfImportError> assemble_or_raster(Assemble&& assemble, Raster&& raster) {
  Result<ParsedChart, PdfImportError> assembled = assemble();
  GridReading out;
  if (assembled) {
    out.parsed = std::move(*assembled);
  } else if (assembled.error().kind != PdfImportError::Kind::Extraction) {
    return fail(std::move(assembled).error());
  }
  Result<std::optional<ImportReport>, PdfImportError> read = raster(out.parsed.chart);
  if (!read) return fail(std::move(read).error());
  if (*read) {
    out.parsed.report = std::move(**read);
    out.from_raster = true;
  } else if (!assembled) {
    return fail(std::move(assembled).error());
  }
  return out;
}

// What a vector reading over legend rows adds to the chart's copyright text:
// " | Legend bindings: [310, 321]", every row's number in order; nothing
// without rows.
inline std::string legend_bindings_note(const std::vector<LegendRow>& rows) {
  if (rows.empty()) return {};
  std::string numbers;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) numbers += ", ";
    numbers += rows[i].number;
  }
  return " | Legend bindings: [" + numbers + "]";
}

}  // namespace velmorin

#pragma once
// The file routes behind the region imports of PDF sources: the legend rows
// inside one legend region of a file, a pattern region read with legend
// regions of the same file, and a pattern region read against legend rows
// gathered beforehand from other files. Each reads its source whole and
// returns the PDF importer's result or its error unchanged; the callers check
// the file first and format the errors.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

// The legend rows inside `region` of page `page` (0-based). A source that is
// not a PDF, or a page the document does not have, yields no rows.
Result<std::vector<LegendRow>, PdfImportError> read_source_legend_rows(const std::string& source,
                                                                       std::uint32_t page,
                                                                       const UserGrid& region,
                                                                       const PdfImportOptions& options);

// The pattern region of one page read with legend regions of the same file;
// the chart carries the diagnostics record built from the report.
Result<ParsedChart, PdfImportError> import_pdf_file_regions(const std::string& source, std::uint32_t page,
                                                                const UserGrid& pattern,
                                                                const std::vector<PdfRegion>& legends,
                                                                const PdfImportOptions& options);

// The pattern region of one page bound to the given legend rows, read from the
// page's image instead when the vector reading finds no stitches. A vector
// reading with legend rows names their thread numbers in its provenance text.
Result<ParsedChart, PdfImportError> import_pdf_file_pattern_region(const std::string& source,
                                                                       std::uint32_t page,
                                                                       const UserGrid& pattern,
                                                                       const std::vector<LegendRow>& legend_rows,
                                                                       const PdfImportOptions& options);

}  // namespace velmorin

#pragma once
// The file side of the region imports of PDF sources: each reads its source
// whole within the options' file size and makes one call of the PDF
// importer, returning its result or its error unchanged; the callers check
// the file first and format the errors.

#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

// The legend rows of `request`'s region in the file `source`. A source that
// is not a PDF yields no rows and is not read.
Result<std::vector<LegendRow>, PdfImportError> read_source_legend_rows(const std::string& source,
                                                                       PdfLegendRead request);

// The region import of `request` over the bytes of the file `source`.
Result<ParsedChart, PdfImportError> import_pdf_file_regions(const std::string& source, PdfRegionImport request);

}  // namespace velmorin

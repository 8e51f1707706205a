/*
 * Reads a source file whole and hands its bytes to the PDF importer in one call, either for a
 * legend region or for the chart's regions. Both entry points set the request's bytes themselves,
 * replacing whatever the caller put there, and a failed read returns before the importer is
 * reached.
 */
#include "engine/api/region_import.h"

#include <utility>

#include "engine/api/file_access.h"

namespace velmorin {

namespace {

// The whole source within the importer's largest accepted file; a failed read
// is the importer's I/O error.
Result<std::string, PdfImportError> read_source(const std::string& source, const PdfImportOptions& options) {
  auto bytes = read_whole_file(source, options.file_bytes);
  if (bytes) return std::move(*bytes);
  ReadFailure failure = std::move(bytes).error();
  // Only an oversized file keeps its numbers, the size found and the limit; other failures pass on
  // just their message.
  if (failure.kind == ReadFailure::Kind::TooLarge) {
    return fail(PdfImportError::too_complex("file_bytes", failure.size, options.file_bytes.value_or(0)));
  }
  return fail(PdfImportError::io(std::move(failure.message)));
}

}  // namespace

Result<std::vector<LegendRow>, PdfImportError> read_source_legend_rows(const std::string& source,
                                                                       PdfLegendRead request) {
  if (path_source_kind(source) != SourceKind::Pdf) return std::vector<LegendRow>{};
  auto bytes = read_source(source, request.options);
  if (!bytes) return fail(std::move(bytes).error());
  // The bytes live in this frame until the importer returns, so the request may refer to them
  // throughout the call.
  request.pdf = *bytes;
  return pdf_importer()->read_pdf_legend(request);
}

Result<ParsedChart, PdfImportError> import_pdf_file_regions(const std::string& source, PdfRegionImport request) {
  auto bytes = read_source(source, request.options);
  if (!bytes) return fail(std::move(bytes).error());
  request.pdf = *bytes;
  return pdf_importer()->import_pdf_regions(request);
}

}  // namespace velmorin

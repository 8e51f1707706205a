#pragma once
// What the raster readers share when they hand a picture from a PDF to the
// image recogniser: the recogniser options of the PDF job, the candidate's
// picture as bytes the recogniser reads, a reading on a grid that spans the
// whole picture, the report of a declared-size route, the raster sufficiency
// of a picture, its page index, and the raster traces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/core/trace.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// The recogniser's defaults with the PDF options' brand and the time left
// until the job's deadline (zero once it has passed; no budget without one).
// Build one for every recogniser call.
ImageImportOptions raster_image_options(const PdfImportOptions& options, const ImportDeadline& deadline);

// A candidate's picture as the recogniser reads it, with its provenance.
struct EncodedPicture {
  std::vector<std::uint8_t> bytes;  // the embedded JPEG as stored, or a PNG
  std::string provenance;
};

// Extracts the candidate's picture and encodes a decoded one as PNG; nothing
// when either fails.
std::optional<EncodedPicture> encode_candidate_image(const RasterCandidate& candidate, const PdfDocument& document,
                                                     const std::vector<PlacedImage>& placed,
                                                     std::uint64_t byte_limit);

// The recogniser's reading of the picture on a grid of `cols` x `rows`
// spanning it whole; nothing on any recogniser error.
std::optional<ParsedChart> read_with_full_image_grid(ImageRecogniser& recogniser, std::string_view bytes,
                                                     std::uint32_t width, std::uint32_t height, std::uint32_t cols,
                                                     std::uint32_t rows, const PdfImportOptions& options,
                                                     const ImportDeadline& deadline);

// The report of a declared-size route: the new reading's report with the
// route label as its first page's placement.
ImportReport merge_route_report(const ImportReport& current, ImportReport next, const std::string& route_label);

// The candidate's colour space, depth and resolution measured against its
// page (fail below 96 dpi, warn below 150, not_raster when it cannot be
// measured), replacing the page entry's raster record.
void fill_raster_sufficiency(ImportPageReport& page, const RasterCandidate& candidate);

// The raster record of a picture of `width` x `height` pixels on a page of
// `page_width` x `page_height` points.
ImportPageRaster raster_sufficiency(std::string color_space, std::uint32_t bit_depth, std::uint32_t width,
                                    std::uint32_t height, float page_width, float page_height);

// The 0-based index of the page with that object id, or nothing.
std::optional<std::uint32_t> page_index_of(const PdfDocument& document, PdfObjectId page);

// Writes one trace line (a line break is added) to standard error when the
// traces (kDebugRaster) are on.
void raster_trace(const std::string& line);

// printf-style formatting into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmorin::pdf

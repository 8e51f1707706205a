/*
 * Turns a candidate picture into bytes the image recogniser can read, runs a reading on a grid
 * spanning the whole picture, and completes the report of such a reading. encode_candidate_image
 * supplies the bytes and their provenance; read_with_full_image_grid takes bytes with a pixel size
 * and builds its options at the moment of the call, so the time budget is what is left then. The
 * report helpers add the route label and the resolution verdict afterwards. No state is kept
 * between calls, and a failed step comes back as an empty optional.
 */
#include "engine/pdf/raster/raster_handover.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/rgb_png.h"

namespace velmorin::pdf {

ImageImportOptions raster_image_options(const PdfImportOptions& options, const ImportDeadline& deadline) {
  ImageImportOptions out = default_image_import_options();
  out.brand = options.brand;
  if (const auto& at = deadline.instant()) {
    const auto now = std::chrono::steady_clock::now();
    // A deadline already passed gives a budget of zero, not a negative one, and not an empty one,
    // which would mean no limit at all.
    out.time_budget = *at > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(*at - now)
                                : std::chrono::nanoseconds(0);
  } else {
    out.time_budget = std::nullopt;
  }
  out.shape_signatures = false;
  out.lab_user_grid_cells = false;
  return out;
}

std::optional<EncodedPicture> encode_candidate_image(const RasterCandidate& candidate, const PdfDocument& document,
                                                     const std::vector<PlacedImage>& placed,
                                                     std::uint64_t byte_limit) {
  auto extracted = extract_image_xobject(candidate, document, placed, byte_limit);
  if (!extracted) return std::nullopt;
  // An embedded JPEG is moved through unchanged, so it is not compressed a second time; only the
  // decoded alternative goes through the PNG encoder.
  if (auto* jpeg = std::get_if<std::vector<std::uint8_t>>(&extracted->payload)) {
    return EncodedPicture{std::move(*jpeg), std::move(extracted->provenance)};
  }
  auto png = encode_rgb_png(std::get<RgbRaster>(extracted->payload));
  if (!png) return std::nullopt;
  return EncodedPicture{std::move(*png), std::move(extracted->provenance)};
}

std::optional<ParsedChart> read_with_full_image_grid(ImageRecogniser& recogniser, std::string_view bytes,
                                                     std::uint32_t width, std::uint32_t height, std::uint32_t cols,
                                                     std::uint32_t rows, const PdfImportOptions& options,
                                                     const ImportDeadline& deadline) {
  UserGrid grid;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Corners run top-left, top-right, bottom-right, bottom-left, in pixels with y down.
  grid.corners = {GridPoint{0, 0}, GridPoint{w, 0}, GridPoint{w, h}, GridPoint{0, h}};
  grid.cols = cols;
  grid.rows = rows;
  auto read = recogniser.import_image_with_user_grid(bytes, grid, raster_image_options(options, deadline));
  if (!read) return std::nullopt;
  return std::move(read).value();
}

ImportReport merge_route_report(const ImportReport&, ImportReport next, const std::string& route_label) {
  // The report keeps no free-text notes of its own, so the new reading's
  // report stands whole, its first page naming the route.
  if (!next.pages.empty()) next.pages.front().placement = route_label;
  return next;
}

ImportPageRaster raster_sufficiency(std::string color_space, std::uint32_t bit_depth, std::uint32_t width,
                                    std::uint32_t height, float page_width, float page_height) {
  ImportPageRaster raster;
  raster.color_space = std::move(color_space);
  raster.bit_depth = bit_depth;
  if (width > 0 && height > 0 && page_width > 0.0f && page_height > 0.0f) {
    // Points are 1/72 inch, and the weaker axis decides. A picture of 1700 x 1100 pixels on a 612
    // x 792 point page has 200 dpi across but 100 dpi down, so it is recorded as 100 dpi and gets
    // warn.
    raster.dpi = std::min(static_cast<float>(width) / (page_width / 72.0f),
                          static_cast<float>(height) / (page_height / 72.0f));
    raster.verdict = raster.dpi < 96.0f ? RasterVerdict::fail
                     : raster.dpi < 150.0f ? RasterVerdict::warn
                                           : RasterVerdict::ok;
  } else {
    raster.dpi = 0.0f;
    raster.verdict = RasterVerdict::not_raster;
  }
  return raster;
}

void fill_raster_sufficiency(ImportPageReport& page, const RasterCandidate& candidate) {
  page.raster = raster_sufficiency(candidate.color_space, candidate.bits_per_component, candidate.width_px,
                                   candidate.height_px, candidate.page_width_pt, candidate.page_height_pt);
}

std::optional<std::uint32_t> page_index_of(const PdfDocument& document, PdfObjectId page) {
  const auto& pages = document.pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].id() == page) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

void raster_trace(const std::string& line) {
  if (!debug_switch_on(kDebugRaster)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring the length uses up an argument list, so the first pass runs on a copy and the second
  // on the original.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra byte is for the terminating zero, which lands on the string's own terminator.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace velmorin::pdf

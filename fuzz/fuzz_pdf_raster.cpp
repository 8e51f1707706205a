// Fuzzes the raster routes' image decoding on a one-page document: the input
// is an image's dictionary entries, then after a line "%%DATA" its stream
// bytes, and after a line "%%AUX" the bytes of a second stream (object 5, with
// /N 3 and a 2 x 2 grey image's entries) that the dictionary may name as its
// soft mask, Indexed palette, ICC profile or JBIG2 globals. The placed-image
// inventory, the candidates, extraction, stream decoding, the swatch colour
// and the PNG writer all run on it. Every raster is exactly as large as it
// says.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/image_samples.h"
#include "engine/pdf/raster/placed_images.h"
#include "engine/pdf/raster/raster_candidates.h"
#include "engine/pdf/raster/rgb_png.h"
#include "engine/pdf/raster/swatch_colours.h"
#include "tests/support/pdf_fixtures.h"

namespace {

void check(const velmorin::pdf::RgbRaster& r) {
  if (r.pixels.size() != std::size_t{r.width} * r.height * 3) std::abort();
  if (std::uint64_t{r.width} * r.height > velmorin::pdf::kRasterPixelCap) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace velmorin;
  using namespace velmorin::pdf;
  if (size > 256 * 1024) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t data_at = input.find("%%DATA\n");
  if (data_at == std::string_view::npos) return 0;
  const std::string_view entries = input.substr(0, data_at);
  std::string_view rest = input.substr(data_at + 7);
  std::string_view aux;
  if (const std::size_t aux_at = rest.find("%%AUX\n"); aux_at != std::string_view::npos) {
    aux = rest.substr(aux_at + 6);
    rest = rest.substr(0, aux_at);
  }
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject"
          " << /I 6 0 R >> >> >>");
  raw.add_stream("", "q 100 0 0 100 10 10 cm /I Do Q q 100 0 0 80 10 110 cm /I Do Q");
  raw.add_stream("/N 3 /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", aux);
  raw.add_stream("/Type /XObject /Subtype /Image " + std::string(entries), rest);
  auto document = PdfDocument::open(raw.finish(), {.stream_cap = 1 << 22, .deadline = std::nullopt});
  if (!document.ok()) return 0;

  constexpr std::uint64_t kLimit = 1 << 22;
  PdfBudgets budgets;
  budgets.stream_bytes = kLimit;
  budgets.page_content_bytes = kLimit;
  budgets.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto placed = list_placed_images(*document, budgets);
  for (const RasterCandidate& candidate : list_raster_candidates(*document, placed)) {
    if (candidate.width_px == 0 || candidate.height_px == 0 || candidate.slices.empty()) std::abort();
    auto extracted = extract_image_xobject(candidate, *document, placed, kLimit);
    if (!extracted) continue;
    if (auto* raster = std::get_if<RgbRaster>(&extracted->payload)) {
      check(*raster);
      if (raster->pixels.size() <= 1 << 20 && !encode_rgb_png(*raster)) std::abort();
    }
  }
  const PdfObject stream = document->object({6, 0});
  const std::uint32_t w = positive_integer_entry(stream, "Width"), h = positive_integer_entry(stream, "Height");
  if (auto raster = decode_image_stream(stream, w, h, kLimit)) {
    check(*raster);
    apply_soft_mask(stream, *raster, kLimit);
    check(*raster);
  }
  (void)image_xobject_colours(stream, kLimit);
  return 0;
}

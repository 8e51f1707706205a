// Fuzzes the content interpreter on a one-page document: the input is the
// page's content stream and, after a line "%%FORM", the content of a form
// that the page's resources name as /X1 (the form names itself and a second
// form as /X2, so recursion and nesting are reachable), beside a font, an
// image mask and an image. Every record is finite, rectangles are never
// negative, and image sources lie in their range.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/pdf/interpreter/page_content.h"
#include "tests/support/page_content_support.h"
#include "tests/support/pdf_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace velmorin;
  using namespace velmorin::pdf;
  if (size > 256 * 1024) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("%%FORM\n");
  const std::string_view page = input.substr(0, split);
  const std::string_view form = split == std::string_view::npos ? std::string_view{} : input.substr(split + 7);

  const std::string form_resources = "/Resources << /XObject << /X1 5 0 R /X2 6 0 R >> /Font << /F2 7 0 R >> >>";
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Rotate 90 /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject"
          " << /X1 5 0 R /M 8 0 R /I 9 0 R >> /Font << /F1 7 0 R >> >> >>");
  raw.add(test_support::stream_object("", page));
  raw.add(test_support::stream_object("/Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 5] " + form_resources, form));
  raw.add(test_support::stream_object("/Subtype /Form " + form_resources, "/X1 Do 0 0 10 10 re f"));
  raw.add("<< /Type /Font /Subtype /Type1 /FirstChar 32 /Widths [250 300 400] >>");
  raw.add(test_support::stream_object("/Subtype /Image /ImageMask true /Width 1 /Height 1", "\x80"));
  raw.add(test_support::stream_object("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                 "abc"));
  auto document = PdfDocument::open(raw.finish(), {.stream_cap = 1 << 20, .deadline = std::nullopt});
  if (!document.ok()) return 0;

  PdfBudgets budgets;
  budgets.stream_bytes = 1 << 20;
  budgets.page_content_bytes = 1 << 20;
  budgets.page_operations = 200'000;
  budgets.page_glyphs = 50'000;
  budgets.page_forms = 1'000;
  budgets.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  test_support::FixedImageColours colours(Rgb8{10, 20, 30});
  auto result = read_page_content(*document, {3, 0}, budgets, &colours);
  if (!result.ok() || !result->has_value()) return 0;
  const PageContent& content = **result;
  if (content.glyphs.size() > budgets.page_glyphs) std::abort();
  for (const PageGlyph& g : content.glyphs) {
    if (!std::isfinite(g.x) || !std::isfinite(g.y)) std::abort();
  }
  for (const FilledRect& r : content.rects) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) std::abort();
    if (r.width < 0 || r.height < 0) std::abort();
    if (r.source != kPathFillSource && (r.source < kImageSourceBase || r.source > kImageSourceBase + 0xFFFF)) {
      std::abort();
    }
  }
  for (const LineSegment& s : content.segments) {
    if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) || !std::isfinite(s.y1)) std::abort();
  }
  if (content.shapes.size() > kPageShapeLimit) std::abort();
  if (colours.calls > 1) std::abort();  // one image, decoded at most once per page
  return 0;
}

// Chart assembly reads what a PDF's pages draw: the input is read as a
// lattice, glyphs, filled squares and filled paths of one or two chart pages
// and a user grid, and fed to the automatic, user-grid and vector-fill
// assemblies, and its bytes to the document-info text decoder. None may
// crash, and assembling twice must give the same chart.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/pdf/assembly/auto_scan.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/assembly/user_grid.h"
#include "engine/pdf/assembly/vector_fill.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace {

using namespace velmorin;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool more(std::size_t n) const { return size - pos >= n; }
  std::uint8_t byte() { return data[pos++]; }
  // A coordinate on a 200-point page in quarter points; 255 gives a NaN.
  float coordinate() {
    const std::uint8_t v = byte();
    return v == 255 ? __builtin_nanf("") : static_cast<float>(v) * 0.8f;
  }
  float channel() { return static_cast<float>(byte()) / 200.0f; }  // a little past 1 at the top
};

PageScan page_from(Reader& in, std::uint32_t number) {
  PageScan page;
  page.page_number = number;
  page.page_kind = PageKind::Chart;
  const std::uint32_t cols = 1 + in.byte() % 24, rows = 1 + in.byte() % 24;
  const float pitch = 2.0f + static_cast<float>(in.byte() % 12);
  page.lattice = PageLattice{0, 0, pitch * static_cast<float>(cols), pitch * static_cast<float>(rows), pitch, pitch,
                             cols, rows};
  const std::size_t glyphs = in.more(1) ? in.byte() : 0;
  for (std::size_t i = 0; i < glyphs && in.more(6); ++i) {
    // The fields are read from the input in this order.
    const std::uint8_t cp = in.byte();
    const char32_t shown = cp < 16 ? U' ' : cp < 32 ? 0xE000 + cp : static_cast<char32_t>(cp);
    const float x = in.coordinate();
    const float y = in.coordinate();
    const float r = in.channel();
    const float g = in.channel();
    const float b = in.channel();
    page.glyphs.emplace_back(pdf::FontName(), shown, x, y, 0.0f, r, g, b, cp == 7);
  }
  const std::size_t rects = in.more(1) ? in.byte() % 64 : 0;
  for (std::size_t i = 0; i < rects && in.more(5); ++i) {
    pdf::FilledRect rect;
    rect.x = in.coordinate();
    rect.y = in.coordinate();
    rect.width = rect.height = pitch;
    rect.r = in.channel();
    rect.g = in.channel();
    rect.b = rect.r;
    page.rects.push_back(rect);
  }
  const std::size_t paths = in.more(1) ? in.byte() % 32 : 0;
  for (std::size_t i = 0; i < paths && in.more(4); ++i) {
    pdf::FilledShape shape;
    const float x = in.coordinate(), y = in.coordinate();
    const std::uint8_t kind = in.byte(), size = in.byte() % 16;
    shape.segments.push_back({x, y, x + static_cast<float>(size), y, 0, 0, 0});
    if (kind & 1) shape.segments.push_back({x, y, x, y + static_cast<float>(size), 0, 0, 0});
    if (kind & 2) shape.segments.push_back({x, y + static_cast<float>(size), x + static_cast<float>(size), y, 0, 0, 0});
    shape.r = static_cast<float>(kind) / 255.0f;
    page.paths.push_back(shape);
  }
  page.cluster_count = pdf::count_glyph_clusters(page.glyphs);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)pdf::decode_pdf_text_string(std::string_view(reinterpret_cast<const char*>(data), size));
  Reader in{data, size};
  if (!in.more(4)) return 0;
  const bool two_pages = in.byte() & 1;
  std::vector<PageScan> pages{page_from(in, 1)};
  if (two_pages && in.more(4)) pages.push_back(page_from(in, 2));

  PdfImportOptions options;
  options.overlap_rows = in.more(1) ? in.byte() % 4 : 0;
  pdf::AutoScanSeams seams;
  seams.scan_legend = [](const std::vector<PageScan>&) { return std::vector<LegendRow>{}; };
  auto first = pdf::assemble_auto_scan_with(pages, options, {}, {}, seams);
  auto second = pdf::assemble_auto_scan_with(pages, options, {}, {}, seams);
  if (first.ok() != second.ok()) std::abort();
  if (first.ok() && (first->has_value() != second->has_value() ||
                     (first->has_value() && !((*first)->chart == (*second)->chart)))) {
    std::abort();
  }

  const float side = pages[0].lattice->x1;
  const UserGrid grid{{GridPoint{0, side}, GridPoint{side, side}, GridPoint{side, 0}, GridPoint{0, 0}},
                      pages[0].lattice->cols, pages[0].lattice->rows};
  (void)pdf::assemble_user_grid(pages[0], grid, options, {}, {});
  (void)pdf::detect_vector_fill_cells(pages, options, {}, {});
  (void)pdf::no_chart_message(pages);
  return 0;
}

// Legend glyphs and rectangles come from a PDF's content: the input is read
// as records of glyphs (code point, position, height, font, colour) and
// filled rectangles, laid on a small page, and fed to every legend reader.
// The readers must not crash, and reading twice must give the same rows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/legend_region.h"
#include "engine/pdf/legend/legend_table.h"
#include "engine/pdf/legend/swatch_rows.h"
#include "engine/pdf/legend/symbol_clusters.h"
#include "engine/pdf/legend/symbol_rows.h"
#include "engine/pdf/legend/text_legend.h"
#include "tests/pdf/legend_test_support.h"

namespace {

using namespace velmorin;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool more(std::size_t n) const { return size - pos >= n; }
  std::uint8_t byte() { return data[pos++]; }
  std::uint16_t word() {
    const std::uint16_t v = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
};

// Code points from a small alphabet that legends use, or any value.
char32_t code_point(std::uint16_t v) {
  static constexpr char32_t kAlphabet[] = {'0', '1', '3', '5', ' ', '.', ',', '(', ')', '[', ']', '#', '-',
                                           'B', 'D', 'M', 'C', 'e', 'c', 'r', 'u', 'x', 'w', 'h', 0xA9, 0xF041};
  if (v & 0x8000) return static_cast<char32_t>(v & 0x7FFF);
  return kAlphabet[v % std::size(kAlphabet)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  PageScan page;
  while (in.more(9)) {
    const std::uint8_t kind = in.byte();
    if (kind & 1) {
      pdf::FilledRect r;
      r.x = in.word() % 400;
      r.y = in.word() % 400;
      r.width = static_cast<float>(in.byte() % 64) * 0.5f;
      r.height = static_cast<float>(in.byte() % 64) * 0.5f;
      r.r = static_cast<float>(in.byte()) / 255;
      in.byte();
      page.rects.push_back(r);
    } else {
      // The fields are read from the input in this order.
      const char32_t shown = code_point(in.word());
      const float x = static_cast<float>(in.word() % 4000) * 0.1f;
      const float y = static_cast<float>(in.byte() % 40) * 3.0f;
      const float height = static_cast<float>(in.byte() % 32 + 1);
      const float r = static_cast<float>(in.byte()) / 255;
      in.byte();
      page.glyphs.emplace_back(pdf::FontName((kind & 2) ? "Symbols" : "Text"), shown, x, y, height, r, 0.0f, 0.0f,
                               false);
    }
  }
  UserGrid region;
  region.corners = {GridPoint{0, 130}, GridPoint{400, 130}, GridPoint{400, 0}, GridPoint{0, 0}};
  region.cols = region.rows = 2;
  const auto rows = pdf::read_legend(page, region);
  if (pdf::read_legend(page, region) != rows) std::abort();

  std::vector<pdf::GlyphRefs> lines(40);
  for (const auto& g : page.glyphs) lines[static_cast<std::size_t>(g.y / 3.0f) % 40].push_back(&g);
  std::vector<const pdf::FilledRect*> rects;
  for (const auto& r : page.rects) rects.push_back(&r);
  (void)pdf::read_legend_table(lines, rects, 3);
  (void)pdf::symbol_rows_from_lines(lines, rects);
  (void)pdf::read_sibling_rows(lines, rects, rows);
  (void)pdf::read_swatch_rows(lines, rects, rows);

  // The whole-page readers, without and with a lattice over part of the
  // page, and the plain-text legend; then the symbol clusters.
  page.width = 400;
  page.height = 130;
  std::vector<PageScan> pages{page, page};
  const PageLattice lattice = pdf::test_support::test_lattice(100, 0, 300, 60, 20, 6);
  pages[1].lattice = lattice;
  const auto scanned = pdf::scan_legend_pages(pages);
  if (pdf::scan_legend_pages(pages) != scanned) std::abort();
  (void)pdf::read_text_legend(pages);
  auto clusters = pdf::cluster_glyphs(page.glyphs);
  std::size_t count = 0;
  for (const auto& c : clusters) count += c.count();
  if (count != page.glyphs.size()) std::abort();
  const auto merged = pdf::merge_same_symbol_clusters(std::move(clusters), 3.0f);
  for (const auto& c : merged) (void)pdf::pick_legend_row_for_cluster(scanned, c);
  return 0;
}

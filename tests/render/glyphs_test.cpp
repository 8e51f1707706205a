// Symbol glyphs from a chart's font: character look-up, bitmap sizes, the
// bounds on crafted glyphs, and fonts versus the built-in shapes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/glyphs.h"
#include "engine/render/render.h"
#include "tests/render/test_charts.h"
#include "tests/render/test_font.h"

namespace velmorin {
namespace {

using test_support::bare_chart;
using test_support::full;
using test_support::pixel;
using test_support::plain_options;
using test_support::TestCmap;
using test_support::TestFontLayout;
using test_support::TestGlyph;
using test_support::plain_thread;

// Glyph 1 of every test font: a rectangle 500 wide and 700 tall.
constexpr TestGlyph kBox{100, 0, 600, 700};

// The glyph given here ends up as glyph 1, because build_test_font puts an empty glyph 0 in front,
// so the maps below point their codes at 1. The default metrics make ascender minus descender 800
// - (-200) = 1000 units, exactly one em, which keeps the size arithmetic of the tests simple.
std::vector<std::uint8_t> box_font(std::vector<TestCmap> cmaps, std::int16_t ascender = 800,
                                   std::int16_t descender = -200, TestGlyph glyph = kBox) {
  TestFontLayout layout;
  layout.ascender = ascender;
  layout.descender = descender;
  layout.glyphs = {glyph};
  layout.cmaps = std::move(cmaps);
  return test_support::build_test_font(layout);
}

// A box font whose glyph 1 is also named, as symbol fonts taken from PDFs
// often are.
std::vector<std::uint8_t> named_box_font(std::vector<TestCmap> cmaps, std::string name) {
  TestFontLayout layout;
  layout.glyphs = {kBox};
  layout.cmaps = std::move(cmaps);
  layout.glyph_names = {std::move(name)};
  return test_support::build_test_font(layout);
}

const TestCmap kUnicodeL{3, 1, 4, {{0x6C, 1}}};
// Both codes lead to the same box. The map holds 0xF041 but not 0x41, so it tells a look-up of the
// code as given from one that has been reduced to its low byte.
const TestCmap kWindowsSymbol{3, 0, 4, {{0xF041, 1}, {0xF042, 1}}};
// Format 0 covers single-byte codes only, so U+F041 cannot be in this map and reaches the box only
// through the retry as 0x41.
const TestCmap kMacRoman{1, 0, 0, {{0x41, 1}}};

struct SymbolCase {
  const char* name;
  std::vector<std::uint8_t> font;
  std::string symbol;
  bool from_font;
};

// Renders one stitch with the symbol and reports whether the font drew it.
RenderStats render_symbol(const std::vector<std::uint8_t>& font, const std::string& symbol) {
  // One stitch means one symbol drawn, so the two counters in the stats read as a plain yes or no
  // for the font.
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", symbol)};
  chart.fullstitches.stitch = {full(0, 0, 1)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  options.font = font;
  auto rendered = render_chart(chart, options);
  EXPECT_TRUE(rendered.ok());
  return rendered->stats;
}

TEST(SymbolGlyphs, DrawsFromTheFontOrFallsBackPerSymbol) {
  const std::vector<std::uint8_t> dejavu = test_support::read_dejavu_sans();
  // The private-use cases rely on a second look-up by the low byte: U+F041 gives 0x41, 'A', and
  // U+F06C gives 0x6C, 'l'. The retry goes one way, so a plain A is not looked for at U+F041. In
  // the size cases a 20-pixel cell gives an em of 14 pixels: 5000 units make 70 pixels and pass,
  // 6000 make 84 and are refused. With ascender 1 and descender 0 a single unit takes those 14
  // pixels, so the 500-unit box would be 7000 pixels wide.
  const SymbolCase cases[] = {
      {"letter in a real font", dejavu, "A", true},
      {"only the first character counts", dejavu, "AB", true},
      {"private-use code retried as plain letter", dejavu, "\xEF\x81\x81", true},  // U+F041
      {"space has no outline", dejavu, " ", false},
      {"empty symbol", dejavu, "", false},
      {"malformed text", dejavu, "\xFF", false},
      {"unmapped character", dejavu, "\xF4\x8F\xBF\xBF", false},  // U+10FFFF
      {"U+F06C found through U+006C", box_font({kUnicodeL}), "\xEF\x81\xAC", true},
      {"plain letter in a Unicode map", box_font({kUnicodeL}), "l", true},
      {"letter the font lacks", box_font({kUnicodeL}), "m", false},
      {"Windows symbol map holds U+F041", box_font({kWindowsSymbol}), "\xEF\x81\x81", true},
      {"Windows symbol map has no plain A", box_font({kWindowsSymbol}), "A", false},
      {"glyph names do not stand in for a character map", named_box_font({}, "A"), "A", false},
      {"glyph names do not widen a symbol map", named_box_font({kWindowsSymbol}, "A"), "A", false},
      {"named glyph found through the Windows symbol map", named_box_font({kWindowsSymbol}, "A"),
       "\xEF\x81\x81", true},
      {"Mac byte map found through the retry", box_font({kMacRoman}), "\xEF\x81\x81", true},
      {"Mac byte map holds A", box_font({kMacRoman}), "A", true},
      {"later map used when the first lacks it", box_font({kUnicodeL, kMacRoman}), "A", true},
      {"no character map", box_font({}), "A", false},
      {"equal ascender and descender", box_font({kMacRoman}, 0, 0), "A", false},
      {"glyph many cells wide", box_font({kMacRoman}, 1, 0), "A", false},
      {"glyph over the side bound", box_font({kMacRoman}, 800, -200, {0, 0, 6000, 700}), "A", false},
      {"glyph just under the side bound", box_font({kMacRoman}, 800, -200, {0, 0, 5000, 700}), "A", true},
      {"glyph with no outline", box_font({kMacRoman}, 800, -200, {0, 0, 0, 0}), "A", false},
  };
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderStats stats = render_symbol(c.font, c.symbol);
    EXPECT_EQ(stats.symbols_from_font, c.from_font ? 1u : 0u);
    EXPECT_EQ(stats.symbols_fallback, c.from_font ? 0u : 1u);
  }
}

TEST(SymbolGlyphs, BytesThatAreNotAFontFallBackForEverySymbol) {
  // The inputs have different lengths (0, 16, 4096 and 8 bytes), so the size in the trace tells
  // which one failed.
  const std::vector<std::vector<std::uint8_t>> not_fonts = {
      {},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
      std::vector<std::uint8_t>(4096, 0x00),
      {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00},  // sfnt header claiming 255 tables
  };
  Chart chart = bare_chart(3, 1);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", "A"), plain_thread(2, "000000", "B")};
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 2), full(2, 0, 1)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  const auto without_font = render_chart(chart, options);
  ASSERT_TRUE(without_font.ok());
  for (const auto& bytes : not_fonts) {
    SCOPED_TRACE(bytes.size());
    // Unreadable bytes give no table at all. That differs from a usable font, where the table
    // exists and a thread without a glyph has a null entry in it.
    EXPECT_FALSE(detail::build_glyph_table(bytes, chart.palette, 20).has_value());
    options.font = bytes;
    auto rendered = render_chart(chart, options);
    ASSERT_TRUE(rendered.ok());
    // Three, although the palette has two threads: the counter goes up per stitch drawn, not per
    // palette item.
    EXPECT_EQ(rendered->stats.symbols_fallback, 3u);
    EXPECT_EQ(rendered->stats.symbols_from_font, 0u);
    EXPECT_EQ(rendered->image.pixels, without_font->image.pixels);
  }
}

// Renders one stitch with the symbol and only the default font (and the
// chart's own font when one is given).
RenderStats render_with_default_font(const std::string& symbol, std::optional<std::vector<std::uint8_t>> own) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", symbol)};
  chart.fullstitches.stitch = {full(0, 0, 1)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  options.font = std::move(own);
  options.default_font = std::make_shared<const std::vector<std::uint8_t>>(test_support::read_dejavu_sans());
  auto rendered = render_chart(chart, options);
  EXPECT_TRUE(rendered.ok());
  return rendered->stats;
}

TEST(SymbolGlyphs, DefaultFontDrawsOrdinarySymbolsOfChartsWithoutAFont) {
  struct Case {
    const char* name;
    std::string symbol;
    std::optional<std::vector<std::uint8_t>> own;
    bool from_font;
  };
  // The default font gets no retry of private-use codes: U+F041 finds A when DejaVu Sans is the
  // chart's own font, as the earlier test shows, yet stays a built-in shape here. A usable own
  // font shuts the default out even for a letter it lacks, while three bytes that are no font
  // leave the default in charge.
  const Case cases[] = {
      {"letter", "X", std::nullopt, true},
      {"sign", "#", std::nullopt, true},
      {"non-Latin symbol", "\xE2\x99\xA5", std::nullopt, true},  // U+2665 heart
      {"private-use code keeps its built-in shape", "\xEF\x81\x81", std::nullopt, false},  // U+F041
      {"space keeps its built-in shape", " ", std::nullopt, false},
      {"empty symbol", "", std::nullopt, false},
      {"character the default font lacks", "\xF0\x9F\x80\x80", std::nullopt, false},  // U+1F000
      {"unusable own font counts as none", "X", std::vector<std::uint8_t>{1, 2, 3}, true},
      // A chart's own font decides alone: what it lacks is a built-in shape.
      {"own font without the letter", "m", box_font({kUnicodeL}), false},
      {"own font with the letter", "l", box_font({kUnicodeL}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderStats stats = render_with_default_font(c.symbol, c.own);
    EXPECT_EQ(stats.symbols_from_font, c.from_font ? 1u : 0u);
    EXPECT_EQ(stats.symbols_fallback, c.from_font ? 0u : 1u);
  }
}

TEST(SymbolGlyphs, DefaultFontDrawsTheSameGlyphAsThatFontGivenAsTheChartsOwn) {
  Chart chart = bare_chart(2, 1);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", "X"), plain_thread(2, "000000", "O")};
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 2)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  const std::vector<std::uint8_t> dejavu = test_support::read_dejavu_sans();
  options.default_font = std::make_shared<const std::vector<std::uint8_t>>(dejavu);
  auto by_default = render_chart(chart, options);
  // The same options object serves all three renders, so the order matters. Clearing the default
  // here makes the second image pure built-in shapes, and leaves the third only options.font to
  // take glyphs from.
  options.default_font = nullptr;
  auto shapes = render_chart(chart, options);
  options.font = dejavu;
  auto own = render_chart(chart, options);
  ASSERT_TRUE(by_default.ok() && shapes.ok() && own.ok());
  EXPECT_EQ(by_default->image.pixels, own->image.pixels);
  // Without this check the test would also pass if neither font were used and both images showed
  // built-in shapes.
  EXPECT_NE(by_default->image.pixels, shapes->image.pixels);
}

TEST(SymbolGlyphs, SizesGlyphsToSevenTenthsOfTheCell) {
  struct Case {
    std::uint32_t cell_px;
    std::uint32_t width, height;
  };
  // The box is 0.5 x 0.7 em; ascender minus descender is one em.
  const Case cases[] = {{20, 8, 10}, {1, 4, 5}, {0, 4, 5}, {200, 70, 98}, {500, 70, 98}};
  const std::vector<std::uint8_t> font = box_font({kMacRoman});
  Palette palette;
  palette.palette_item = {plain_thread(1, "000000", "A")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell_px);
    const auto table = detail::build_glyph_table(font, palette, c.cell_px);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->entries.size(), 1u);
    ASSERT_NE(table->entries[0], nullptr);
    EXPECT_EQ(table->entries[0]->width, c.width);
    EXPECT_EQ(table->entries[0]->height, c.height);
    EXPECT_EQ(table->entries[0]->coverage.size(), std::size_t{c.width} * c.height);
  }
}

TEST(SymbolGlyphs, KeepsOneEntryPerPaletteItemAndRasterisesEachGlyphOnce) {
  Palette palette;
  // The first thread is given no symbol. The last one, U+F041, is retried as A, so threads 1, 3
  // and 4 reach the same glyph by two different routes.
  palette.palette_item = {plain_thread(0, "FFFFFF"), plain_thread(1, "000000", "A"), plain_thread(2, "000000", "B"),
                          plain_thread(3, "000000", "A"), plain_thread(4, "000000", "\xEF\x81\x81")};
  const auto table = detail::build_glyph_table(test_support::read_dejavu_sans(), palette, 20);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->entries.size(), 5u);
  // A thread without a glyph still takes a slot, holding null, so an index into entries stays
  // equal to the index into the palette.
  EXPECT_EQ(table->entries[0], nullptr);
  ASSERT_NE(table->entries[1], nullptr);
  ASSERT_NE(table->entries[2], nullptr);
  EXPECT_NE(table->entries[1], table->entries[2]);
  // These compare pointers, not bitmaps: equality proves that the threads share one bitmap instead
  // of holding equal copies.
  EXPECT_EQ(table->entries[1], table->entries[3]);
  EXPECT_EQ(table->entries[1], table->entries[4]);
}

TEST(SymbolGlyphs, BoundsTheMemoryOfAllBitmapsTogether) {
  // 300 distinct glyphs of 140 x 140 pixels at 40-pixel cells would take
  // 5.6 MiB; with a budget of 1 MiB the table stops taking bitmaps.
  TestFontLayout layout;
  // Ascender minus descender is again one em of 1000 units. A 40-pixel cell gives an em of 28
  // pixels, and a 5000-unit box is five times that: the 140 pixels checked below.
  layout.units_per_em = 1000;
  layout.ascender = 1000;
  layout.descender = 0;
  TestCmap map{3, 1, 4, {}};
  Palette palette;
  for (std::uint16_t i = 0; i < 300; ++i) {
    layout.glyphs.push_back({0, 0, 5000, 5000});
    // Box i has index i + 1, since glyph 0 is the empty one that build_test_font adds. Each code
    // needs a glyph of its own, because threads with the same glyph share a bitmap and would not
    // use up the budget.
    map.mapping[0x4E00u + i] = static_cast<std::uint16_t>(i + 1);
    const unsigned cp = 0x4E00u + i;  // three bytes in UTF-8
    const char symbol[4] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (cp & 0x3F)), 0};
    palette.palette_item.push_back(plain_thread(i + 1, "000000", symbol));
  }
  layout.cmaps = {map};
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  const auto table = detail::build_glyph_table(test_support::build_test_font(layout), palette, 40, kBudget);
  ASSERT_TRUE(table.has_value());
  std::size_t bytes = 0, present = 0;
  for (const auto& entry : table->entries) {
    if (!entry) continue;
    ++present;
    EXPECT_EQ(entry->width, 140u);
    bytes += entry->coverage.size();
  }
  // 1048576 / 19600 rounds down to 53. As the glyphs are all the same size, the count must match
  // exactly: a 54th bitmap would bring the total to 1058400 bytes, over the budget.
  EXPECT_EQ(present, kBudget / (140 * 140));
  EXPECT_LE(bytes, kBudget);
}

TEST(SymbolGlyphs, ConcurrentRendersWithAFontAgree) {
  Chart chart = bare_chart(8, 4);
  const char* symbols[] = {"A", "b", "\xE2\x96\xA0", "7"};
  for (std::uint32_t i = 0; i < 4; ++i) chart.palette.palette_item.push_back(plain_thread(i + 1, "336699", symbols[i]));
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) chart.fullstitches.stitch.push_back(full(x, y, 1 + (x + y) % 4));
  RenderOptions options = plain_options(16);
  options.show_symbols = true;
  options.font = test_support::read_dejavu_sans();
  // Sized before the workers start and not resized afterwards, so the reference each worker holds
  // stays valid. Each worker writes only its own element, and chart and options are only read, so
  // no lock is used.
  std::vector<std::vector<std::uint8_t>> images(4);
  std::vector<std::thread> workers;
  for (auto& image : images) {
    workers.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        auto rendered = render_chart(chart, options);
        // An image is kept only when all 32 symbols came from the font. A worker that never gets
        // there leaves its vector empty, which the checks after the join catch.
        if (rendered.ok() && rendered->stats.symbols_from_font == 32) image = std::move(rendered->image.pixels);
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_FALSE(images[0].empty());
  for (const auto& image : images) EXPECT_EQ(image, images[0]);
}

TEST(SymbolGlyphs, BlendsTheGlyphCentredOnTheCell) {
  Chart chart = bare_chart(3, 3);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", "A")};
  chart.fullstitches.stitch = {full(1, 1, 1)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  options.font = box_font({kMacRoman});
  auto rendered = render_chart(chart, options);
  ASSERT_TRUE(rendered.ok());
  const RgbImage& image = rendered->image;
  const Rgb ink{89, 89, 89};
  const Rgb white{255, 255, 255};
  // An 8 x 10 bitmap in the cell at (20, 20): top-left at (26, 25). Its edge
  // rows and columns are partly covered, the inside fully.
  EXPECT_EQ(pixel(image, 27, 26), ink);
  EXPECT_EQ(pixel(image, 32, 34), ink);
  // The em is 14 pixels, so the box has its left edge at 1.4, its right edge at 8.4 and its top at
  // 9.8 pixels. That covers column 26 by 0.6, column 33 by 0.4 and row 25 by 0.8. The bottom lies
  // on the baseline at 0, so row 34 is fully covered and was checked as ink above.
  for (const auto& [x, y] : {std::pair{26, 30}, std::pair{33, 30}, std::pair{30, 25}}) {
    const Rgb partial = pixel(image, x, y);
    EXPECT_GT(partial.r, ink.r) << x << "," << y;
    EXPECT_LT(partial.r, white.r) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{25, 30}, std::pair{34, 30}, std::pair{30, 24}, std::pair{30, 35}}) {
    EXPECT_EQ(pixel(image, x, y), white) << x << "," << y;
  }
}

// White threads on white: filled cells, drawn once per thread and copied,
// must equal glyphs blended straight onto the canvas. (Cells too small for
// their glyph are left out: there a later fill covers the overhang of an
// earlier glyph, which an unfilled render keeps.)
TEST(SymbolGlyphs, FilledCellsWithGlyphsMatchGlyphsBlendedDirectly) {
  const char* symbols[] = {"A", "g", "\xE2\x96\xA0", "\xE2\x98\x85", "@", " "};
  for (std::uint32_t cell : {12u, 20u, 31u}) {
    SCOPED_TRACE(cell);
    Chart chart = bare_chart(6, 2);
    for (std::uint32_t i = 0; i < 6; ++i) {
      chart.palette.palette_item.push_back(plain_thread(i + 1, "FFFFFF", symbols[i]));
      chart.fullstitches.stitch.push_back(full(i, 0, i + 1));
      // The second row holds the threads in reverse order with the extra flag set. With
      // show_progress on, each thread is thus drawn in both states, and a cell copied from the
      // wrong state would show up as a difference.
      chart.fullstitches.stitch.push_back(full(5 - i, 1, i + 1, true));
    }
    RenderOptions filled = plain_options(cell);
    filled.show_symbols = true;
    filled.show_progress = true;
    filled.font = test_support::read_dejavu_sans();
    RenderOptions unfilled = filled;
    unfilled.fill_cells = false;
    auto a = render_chart(chart, filled);
    auto b = render_chart(chart, unfilled);
    ASSERT_TRUE(a.ok() && b.ok());
    for (std::uint32_t y = 0; y < a->image.height; ++y)
      for (std::uint32_t x = 0; x < a->image.width; ++x)
        ASSERT_EQ(pixel(a->image, x, y), pixel(b->image, x, y)) << x << "," << y;
    // Five of the six symbols have a glyph and each is stitched twice, giving 10; the space has no
    // outline and accounts for the other 2.
    EXPECT_EQ(a->stats.symbols_from_font, 10u);
    EXPECT_EQ(a->stats.symbols_fallback, 2u);
  }
}

TEST(SymbolGlyphs, RealFontGlyphInksOnlyInsideItsCell) {
  Chart chart = bare_chart(3, 3);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF", "\xE2\x96\xA0")};  // U+25A0 black square
  chart.fullstitches.stitch = {full(1, 1, 1)};
  RenderOptions options = plain_options(20);
  options.show_symbols = true;
  options.font = test_support::read_dejavu_sans();
  auto with_font = render_chart(chart, options);
  options.show_symbols = false;
  auto bare = render_chart(chart, options);
  ASSERT_TRUE(with_font.ok() && bare.ok());
  int changed_inside = 0, changed_outside = 0, full_ink = 0;
  for (std::uint32_t y = 0; y < bare->image.height; ++y) {
    for (std::uint32_t x = 0; x < bare->image.width; ++x) {
      const Rgb a = pixel(with_font->image, x, y), b = pixel(bare->image, x, y);
      if (a == b) continue;
      // The cell starts at 20 and the next one at 40. The strict comparisons leave out the lines
      // at both positions, so a glyph that inks either of them counts as outside.
      const bool inside = x > 20 && x < 40 && y > 20 && y < 40;
      (inside ? changed_inside : changed_outside) += 1;
      if (a == Rgb{89, 89, 89}) ++full_ink;
    }
  }
  EXPECT_GT(changed_inside, 20);
  EXPECT_GT(full_ink, 0);
  EXPECT_EQ(changed_outside, 0);
}

// A 1-pixel cell still gets a 4 x 5 bitmap, while the whole canvas is 2 * 1 + 1 = 3 pixels a side.
// Blending therefore has to clip the glyph at the canvas edges, and a clipped glyph still counts
// as drawn from the font.
TEST(SymbolGlyphs, GlyphLargerThanTinyCellOverhangsWithoutHarm) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "000000", "A")};
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 1, 1)};
  RenderOptions options = plain_options(1);
  options.show_symbols = true;
  options.font = box_font({kMacRoman});
  auto rendered = render_chart(chart, options);
  ASSERT_TRUE(rendered.ok());
  EXPECT_EQ(rendered->stats.symbols_from_font, 2u);
}

}  // namespace
}  // namespace velmorin

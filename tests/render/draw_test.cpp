// Chart drawing: colours, cells, symbols, part stitches, ornaments, back
// stitches, grid lines, overlays and the pixel primitives.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/render/draw.h"
#include "engine/render/render.h"
#include "tests/render/test_charts.h"

namespace velmorin {
namespace {

using test_support::bare_chart;
using test_support::full;
using test_support::pixel;
using test_support::plain_options;
using test_support::plain_thread;

// Expected colours, written out as literals so that a change in the drawn colours shows up as a
// failure here. kMinor and kMajor belong to the grid lines. kGrey fills a cell whose palette item
// is missing or has an unreadable colour.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMinor{200, 200, 200};
constexpr Rgb kMajor{80, 80, 80};
constexpr Rgb kGrey{180, 180, 180};

// Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and so only
// compile in void functions.
RenderedChart render(const Chart& chart, const RenderOptions& options) {
  auto rendered = render_chart(chart, options);
  EXPECT_TRUE(rendered.ok());
  return std::move(rendered).value();
}

// A white canvas for the primitives.
struct TestCanvas {
  std::int32_t width, height;
  // Row by row, three bytes a pixel, all starting at 255, so pixel (x, y) begins at byte (y *
  // width + x) * 3.
  std::vector<std::uint8_t> bytes;
  // Borrows the buffer of bytes. It has to stay declared after bytes, since members are
  // initialised in declaration order, and bytes must not be resized while the canvas is in use.
  detail::Canvas canvas;

  TestCanvas(std::int32_t w, std::int32_t h)
      : width(w), height(h), bytes(std::size_t(w) * h * 3, 255), canvas{bytes.data(), w, h} {}

  // Looks at the red byte alone, which is enough as long as tests paint in kBlack. A colour with a
  // non-zero red part would count as unpainted.
  bool painted(std::int32_t x, std::int32_t y) const { return bytes[(std::size_t(y) * width + x) * 3] == 0; }
  // Collects (x, y) pairs in a set, so comparisons ignore the order of painting and pixels painted
  // more than once.
  std::set<std::pair<int, int>> painted_set() const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (painted(x, y)) out.emplace(x, y);
    return out;
  }
};

// ---- Colours -----------------------------------------------------------------

TEST(PaletteColor, ReadsSixHexDigitsAfterTrimmingAndHashes) {
  struct Case {
    const char* text;
    std::optional<Rgb> expected;
  };
  // Trimming and hash removal act on the ends only: "ff 880" keeps its inner space and is refused.
  // The literal with the two wide spaces is split in pieces because a hex escape takes in every
  // hex digit after it, so "\xA0ff8800" would be read as one oversized escape.
  const Case cases[] = {
      {"##ff8800 ", Rgb{255, 136, 0}},
      {"FF8800", Rgb{255, 136, 0}},
      {"  #0a0B0c\t", Rgb{10, 11, 12}},
      {"\xC2\xA0" "ff8800" "\xE3\x80\x80", Rgb{255, 136, 0}},  // no-break and ideographic spaces
      {"ff880", std::nullopt},
      {"ff 880", std::nullopt},
      {"ff88001", std::nullopt},
      {"gg0000", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::parse_palette_color(c.text), c.expected);
  }
}

// The expected values are 35% of the base plus 65% of black or white, cut down to whole numbers.
// White gives 0.35 × 255 = 89.25, so 89. For (20, 30, 40) white adds 165.75 to 7, 10.5 and 14,
// which gives 172, 176 and 179. The other tests take their symbol and hatch colours from the same
// sums.
TEST(ContrastColor, LightensDarkBasesAndDarkensLightOnes) {
  const std::pair<Rgb, Rgb> cases[] = {
      {{255, 255, 255}, {89, 89, 89}},
      {{0, 0, 0}, {165, 165, 165}},
      {{20, 30, 40}, {172, 176, 179}},
      {{180, 180, 180}, {63, 63, 63}},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(detail::contrast_color(base), expected);
}

// ---- Background and fabric ---------------------------------------------------

TEST(ChartDrawing, PaintsFabricColourUnderTheGridOrElseTheBackground) {
  struct Case {
    const char* name;
    std::optional<PaletteItem> fabric;
    Rgb cell;
  };
  // Palette index 0 stands for the fabric. "cloth" is not a hex colour, so that case ends up on
  // background_rgb just like a chart with no such item.
  const Case cases[] = {
      {"fabric item", plain_thread(0, "E0D0C0"), Rgb{224, 208, 192}},
      {"no fabric item", std::nullopt, Rgb{1, 2, 3}},
      {"unreadable fabric colour", plain_thread(0, "cloth"), Rgb{1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chart chart = bare_chart(2, 2);
    if (c.fabric) chart.palette.palette_item.push_back(*c.fabric);
    RenderOptions options = plain_options(10);
    options.background_rgb = {1, 2, 3};
    const RgbImage image = render(chart, options).image;
    EXPECT_EQ(pixel(image, 5, 5), c.cell);
    EXPECT_EQ(pixel(image, 15, 15), c.cell);
    EXPECT_EQ(pixel(image, 0, 5), kMajor);
    EXPECT_EQ(pixel(image, 10, 5), kMinor);
  }
}

// ---- Full stitches: fill and symbol colours ----------------------------------

TEST(ChartDrawing, FillsCellsAndDrawsSymbolsInContrastColour) {
  struct Case {
    const char* name;
    const char* color;  // colour of palette item 3, or nullptr for no item
    bool fill_cells;
    Rgb cell;
    Rgb symbol;
    std::vector<std::uint32_t> missing;
  };
  // An unknown index and an unreadable colour both give a grey cell, but only the unknown index is
  // reported as missing. With filling off the thread colour no longer matters to the symbol: it
  // contrasts with the white background, hence 89 instead of 172, 176, 179.
  const Case cases[] = {
      {"dark thread", "141E28", true, {20, 30, 40}, {172, 176, 179}, {}},
      {"light thread", "FFFFFF", true, {255, 255, 255}, {89, 89, 89}, {}},
      {"unknown index", nullptr, true, kGrey, {63, 63, 63}, {3}},
      {"unreadable colour", "red", true, kGrey, {63, 63, 63}, {}},
      {"unfilled cell takes the background's contrast", "141E28", false, kWhite, {89, 89, 89}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chart chart = bare_chart(3, 3);
    if (c.color) chart.palette.palette_item.push_back(plain_thread(3, c.color));
    chart.fullstitches.stitch = {full(1, 1, 3)};
    RenderOptions options = plain_options(20);
    options.fill_cells = c.fill_cells;
    options.show_symbols = true;
    const RenderedChart out = render(chart, options);
    // Palette index 3 without a glyph is the dot: a disc in the middle.
    EXPECT_EQ(pixel(out.image, 30, 30), c.symbol);
    // Cell (1, 1) starts at pixel 20, so (22, 22) lies near its corner, clear of both the grid
    // line and the disc around (30, 30).
    EXPECT_EQ(pixel(out.image, 22, 22), c.cell);
    EXPECT_EQ(out.stats.missing_palindexes, c.missing);
    EXPECT_EQ(out.stats.full_drawn, 1u);
    EXPECT_EQ(out.stats.symbols_fallback, 1u);
    EXPECT_EQ(out.stats.symbols_from_font, 0u);
  }
}

// Stitches are painted in list order, so index 2, second in the list, covers index 1.
TEST(ChartDrawing, LaterStitchInTheSameCellWins) {
  Chart chart = bare_chart(2, 1);
  chart.palette.palette_item = {plain_thread(1, "FF0000"), plain_thread(2, "00FF00")};
  chart.fullstitches.stitch = {full(0, 0, 1), full(0, 0, 2)};
  EXPECT_EQ(pixel(render(chart, plain_options(10)).image, 5, 5), (Rgb{0, 255, 0}));
}

// The two indices are above eleven on purpose: 14 leaves 2 after division by twelve and picks the
// ring, 23 leaves 11 and picks the bar.
TEST(ChartDrawing, BuiltInShapeFollowsPaletteIndexModuloTwelve) {
  Chart chart = bare_chart(3, 3);
  RenderOptions options = plain_options(20);
  // With no fill the symbol contrasts with the white background, so both shapes have the same ink,
  // 0.35 × 255 = 89.
  options.fill_cells = false;
  options.show_symbols = true;
  const Rgb ink{89, 89, 89};
  // Cell (1, 1): centre (30, 30), r = 8.
  chart.fullstitches.stitch = {full(1, 1, 14)};
  RgbImage ring = render(chart, options).image;
  // Both points are 8 pixels from the centre, one to the right and one above, so they lie on the
  // ring, while its middle stays empty.
  EXPECT_EQ(pixel(ring, 38, 30), ink);
  EXPECT_EQ(pixel(ring, 30, 22), ink);
  EXPECT_EQ(pixel(ring, 30, 30), kWhite);

  chart.fullstitches.stitch = {full(1, 1, 23)};
  RgbImage bar = render(chart, options).image;
  // The bar runs from x = 22 to x = 38 and is two rows thick, 30 and 31. Rows 29 and 32 pin down
  // its upper and lower limits.
  EXPECT_EQ(pixel(bar, 22, 30), ink);
  EXPECT_EQ(pixel(bar, 38, 31), ink);
  EXPECT_EQ(pixel(bar, 30, 29), kWhite);
  EXPECT_EQ(pixel(bar, 30, 32), kWhite);
}

TEST(ChartDrawing, EveryBuiltInShapeInksOnlyItsOwnCell) {
  for (std::uint32_t p = 0; p < 12; ++p) {
    SCOPED_TRACE(p);
    Chart chart = bare_chart(3, 3);
    chart.fullstitches.stitch = {full(1, 1, p)};
    RenderOptions options = plain_options(20);
    options.fill_cells = false;
    options.show_symbols = true;
    // Without major lines the whole grid is kMinor, so the loop below has just two colours to
    // skip. A kMajor pixel would be counted as ink outside the cell.
    options.major_every = 0;
    const RgbImage image = render(chart, options).image;
    int inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const Rgb c = pixel(image, x, y);
        if (c == kWhite || c == kMinor) continue;
        // Strict bounds leave out the grid lines at 20 and 40, so a shape has pixels 21 to 39 to
        // itself in both directions.
        const bool in_cell = x > 20 && x < 40 && y > 20 && y < 40;
        (in_cell ? inside : outside) += 1;
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
}

// A white thread on a white background: a filled cell then looks exactly like
// an unfilled one, so the cell drawn once and copied per stitch can be
// checked against the shape drawn straight onto the canvas.
TEST(ChartDrawing, FilledCellsWithShapesMatchShapesDrawnDirectly) {
  // Covers even and odd cell sizes, since the centre and radius of a shape are rounded differently
  // in each. All of them are above 5, a size at which symbols are counted but not drawn.
  for (std::uint32_t cell : {6u, 13u, 20u}) {
    Chart chart = bare_chart(12, 2);
    for (std::uint32_t p = 0; p < 12; ++p) {
      chart.palette.palette_item.push_back(plain_thread(p + 1, "FFFFFF"));
      // Indices 1 to 12 cover every shape, as 12 wraps round to 0. Columns 0, 3, 6 and 9 of this
      // row are marked, which brings hatching into the comparison. Row 1 holds the same indices in
      // reverse, so each shape is copied to two different columns.
      chart.fullstitches.stitch.push_back(full(p, 0, p + 1, p % 3 == 0));
      chart.fullstitches.stitch.push_back(full(11 - p, 1, p + 1));
    }
    RenderOptions filled = plain_options(cell);
    filled.show_symbols = true;
    filled.show_progress = true;
    RenderOptions unfilled = filled;
    unfilled.fill_cells = false;
    SCOPED_TRACE(cell);
    EXPECT_EQ(render(chart, filled).image.pixels, render(chart, unfilled).image.pixels);
  }
}

TEST(ChartDrawing, FullyStitchedChartLeavesNoPixelUnpainted) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "FF0000"), plain_thread(2, "00FF00"), plain_thread(3, "0000FF")};
  // Cell (1, 1) is stitched twice, red and then blue, so the check also covers overpainting.
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 2), full(0, 1, 3), full(1, 1, 1), full(1, 1, 3)};
  RenderOptions options = plain_options(10);
  options.major_every = 2;
  const RgbImage image = render(chart, options).image;
  const Rgb cells[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {0, 0, 255}}};
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Two cells of 10 pixels make an image 21 pixels wide, so x = 20 would give index 2. The
      // clamp keeps the lookup inside the array, and the next line replaces the value with a grid
      // colour anyway.
      Rgb expected = cells[std::min(y / 10, 1u)][std::min(x / 10, 1u)];
      if (x % 10 == 0 || y % 10 == 0) expected = (x % 20 == 0 || y % 20 == 0) ? kMajor : kMinor;
      ASSERT_EQ(pixel(image, x, y), expected) << x << "," << y;
    }
  }
}

TEST(ChartDrawing, SmallCellsCountFallbackSymbolsWithoutDrawingThem) {
  Chart chart = bare_chart(4, 4);
  chart.palette.palette_item = {plain_thread(1, "102030", "A")};
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 1, 2), full(3, 3, 1)};
  RenderOptions with = plain_options(5);
  with.show_symbols = true;
  const RenderedChart drawn = render(chart, with);
  const RenderedChart plain = render(chart, plain_options(5));
  // All three stitches count as fallbacks, including the two whose thread has the symbol "A" and
  // the one whose index 2 is not in the palette.
  EXPECT_EQ(drawn.stats.symbols_fallback, 3u);
  EXPECT_EQ(drawn.image.pixels, plain.image.pixels);
}

TEST(ChartDrawing, SkipsStitchesOutsideTheDeclaredSize) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "FF0000")};
  // Valid coordinates in a 2 x 2 chart are 0 and 1, so the first stitch is one column too far
  // right, the second one row too low, and only the third is drawn.
  chart.fullstitches.stitch = {full(2, 0, 1), full(0, 2, 1), full(1, 1, 1)};
  PartStitch part;
  part.palindex1 = 1;
  part.direction = 1;
  part.y = 2;
  chart.partstitches = PartStitches{{part}};
  const RenderedChart out = render(chart, plain_options(10));
  EXPECT_EQ(out.stats.full_drawn, 1u);
  EXPECT_EQ(out.stats.full_skipped, 2u);
  EXPECT_EQ(out.stats.part_skipped, 1u);
  // Rendering just the valid stitch gives the reference image: a skipped stitch must leave no
  // pixel behind, not even on the closing grid lines.
  chart.fullstitches.stitch = {full(1, 1, 1)};
  chart.partstitches.reset();
  EXPECT_EQ(out.image.pixels, render(chart, plain_options(10)).image.pixels);
}

TEST(ChartDrawing, HatchesMarkedStitchesInTheThreadsContrastColour) {
  for (bool fill : {true, false}) {
    SCOPED_TRACE(fill);
    Chart chart = bare_chart(2, 2);
    chart.palette.palette_item = {plain_thread(1, "141E28")};
    chart.fullstitches.stitch = {full(1, 0, 1, true)};
    RenderOptions options = plain_options(20);
    options.fill_cells = fill;
    options.show_progress = true;
    const RgbImage image = render(chart, options).image;
    // The hatch contrasts with the thread whether or not the cell is filled. Symbols differ here,
    // as in an unfilled cell they contrast with the background.
    const Rgb hatch{172, 176, 179};
    const Rgb under = fill ? Rgb{20, 30, 40} : kWhite;
    // Step 4: diagonals at local offsets ... -4, 0, 4 ...
    EXPECT_EQ(pixel(image, 20 + 5, 1), hatch);
    // A pixel is on a diagonal when its local x - y is a multiple of 4: (5, 1) gives 4, (1, 17)
    // gives -16 and (19, 19) gives 0, while (6, 1) gives 5 and keeps the colour underneath.
    EXPECT_EQ(pixel(image, 20 + 6, 1), under);
    EXPECT_EQ(pixel(image, 20 + 1, 17), hatch);
    EXPECT_EQ(pixel(image, 20 + 19, 19), hatch);
  }
}

// ---- Part stitches -------------------------------------------------------------

TEST(ChartDrawing, DrawsPartStitchesByDirection) {
  const Rgb first{255, 0, 0}, second{0, 0, 255};
  struct Case {
    const char* name;
    std::uint8_t direction;
    std::optional<std::uint32_t> palindex2;
    std::pair<int, int> at;
    Rgb expected;
  };
  // Direction 1 splits the cell along the falling diagonal and direction 2 along the rising one,
  // each half with its own colour. Directions 3 and 4 draw a single line in the first colour, and
  // other values draw nothing. A second index of 0 means no second colour, just like an absent
  // one.
  const Case cases[] = {
      {"1: first colour lower left", 1, std::nullopt, {2, 7}, first},
      {"1: no second colour leaves upper right", 1, 0u, {7, 2}, kWhite},
      {"1: second colour upper right", 1, 2u, {7, 2}, second},
      {"2: first colour upper left", 2, 2u, {2, 2}, first},
      {"2: second colour lower right", 2, 2u, {8, 8}, second},
      {"3: rising line", 3, 2u, {2, 8}, first},
      {"3: not the falling one", 3, 2u, {2, 2}, kWhite},
      {"4: falling line", 4, std::nullopt, {2, 2}, first},
      {"5: nothing", 5, 2u, {2, 7}, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chart chart = bare_chart(2, 2);
    chart.palette.palette_item = {plain_thread(1, "FF0000"), plain_thread(2, "0000FF")};
    PartStitch part;
    part.palindex1 = 1;
    part.palindex2 = c.palindex2;
    part.direction = c.direction;
    chart.partstitches = PartStitches{{part}};
    const RgbImage image = render(chart, plain_options(10)).image;
    EXPECT_EQ(pixel(image, c.at.first, c.at.second), c.expected);
  }
}

// Hatching depends on the mark alone. Direction 5 draws no thread, yet the diagonal through (3, 3)
// appears, in 89 because the thread is white. (4, 3) lies one pixel beside that diagonal.
TEST(ChartDrawing, HatchesMarkedPartStitchEvenWithInvalidDirection) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {plain_thread(1, "FFFFFF")};
  PartStitch part;
  part.palindex1 = 1;
  part.direction = 5;
  part.marked = true;
  chart.partstitches = PartStitches{{part}};
  RenderOptions options = plain_options(10);
  options.show_progress = true;
  const RgbImage image = render(chart, options).image;
  EXPECT_EQ(pixel(image, 3, 3), (Rgb{89, 89, 89}));
  EXPECT_EQ(pixel(image, 4, 3), kWhite);
}

// ---- Ornaments and back stitches ---------------------------------------------

Chart chart_with_ornament(const std::string& type, float x, float y, std::optional<std::uint8_t> direction = {},
                          bool marked = false) {
  Chart chart = bare_chart(6, 6);
  chart.palette.palette_item = {plain_thread(1, "FF0000")};
  Ornament ornament;
  ornament.objecttype = type;
  // Ornament positions are in cells and may be fractional: 1.5 at 10 pixels a cell is pixel 15,
  // the middle of cell 1.
  ornament.x1 = x;
  ornament.y1 = y;
  ornament.palindex = 1;
  ornament.direction = direction;
  ornament.marked = marked;
  chart.ornaments_inc_knots_and_beads = Ornaments{{ornament}};
  return chart;
}

TEST(ChartDrawing, DrawsKnotsBeadsAndUnknownOrnamentsAsDiscs) {
  const RgbImage knot = render(chart_with_ornament("knot", 1.5f, 1.5f), plain_options(10)).image;
  EXPECT_EQ(pixel(knot, 15, 15), (Rgb{255, 0, 0}));
  // The disc reaches 2 pixels to the right of its centre at 15 and stops before 18.
  EXPECT_EQ(pixel(knot, 17, 15), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(knot, 18, 15), kWhite);
  // Anything not recognised as a tent stitch takes the same path as a knot, so the images must
  // match to the last pixel. The names include a different capitalisation and a made-up type.
  for (const char* other : {"Knot", "bead", "french_knot", "sequin"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(render(chart_with_ornament(other, 1.5f, 1.5f), plain_options(10)).image.pixels, knot.pixels);
  }
}

TEST(ChartDrawing, DrawsTentStitchByDirection) {
  const Rgb red{255, 0, 0};
  const RgbImage falling = render(chart_with_ornament("tent", 1.5f, 1.5f, 1), plain_options(10)).image;
  // Cell (1, 1) covers pixels 10 to 20. (12, 12) is on its falling diagonal and (12, 18) on its
  // rising one, so each image is checked on one and found blank on the other.
  EXPECT_EQ(pixel(falling, 12, 12), red);
  EXPECT_EQ(pixel(falling, 12, 18), kWhite);
  // No direction is given here, which yields the rising line. "tent" and "tent_stitch" are both
  // accepted as the type.
  const RgbImage rising = render(chart_with_ornament("tent_stitch", 1.5f, 1.5f), plain_options(10)).image;
  EXPECT_EQ(pixel(rising, 12, 18), red);
  EXPECT_EQ(pixel(rising, 12, 12), kWhite);
}

TEST(ChartDrawing, HatchesTheCellUnderAMarkedOrnament) {
  RenderOptions options = plain_options(10);
  options.show_progress = true;
  const RgbImage image = render(chart_with_ornament("knot", 3.5f, 4.5f, {}, true), options).image;
  const Rgb hatch{255, 165, 165};  // contrast of red
  // The ornament at (3.5, 4.5) belongs to cell (3, 4), which starts at pixel (30, 40). Local (1,
  // 1) is on the main diagonal and (2, 1) just beside it, both well away from the disc at (35,
  // 45).
  EXPECT_EQ(pixel(image, 31, 41), hatch);
  EXPECT_EQ(pixel(image, 32, 41), kWhite);
}

TEST(ChartDrawing, ListsMissingPaletteIndicesOnceInFirstMetOrder) {
  Chart chart = bare_chart(4, 4);
  chart.palette.palette_item = {plain_thread(1, "FF0000")};
  // Index 7 occurs twice but is listed once. The stitch at (9, 9) lies outside the 4 x 4 chart and
  // is skipped before its colour is looked up, so 42 must not appear.
  chart.fullstitches.stitch = {full(0, 0, 7), full(1, 0, 7), full(2, 0, 1), full(9, 9, 42)};
  PartStitch part;
  part.palindex1 = 6;
  part.palindex2 = 5;
  part.direction = 1;
  chart.partstitches = PartStitches{{part}};
  Ornament knot;
  knot.objecttype = "knot";
  knot.palindex = 8;
  chart.ornaments_inc_knots_and_beads = Ornaments{{knot}};
  Backstitch line;
  line.x2 = 3;
  line.y2 = 3;
  line.palindex = 99;
  Backstitch known = line;
  known.palindex = 1;
  chart.backstitches = Backstitches{{line, known, line}};
  const RenderedChart out = render(chart, plain_options(10));
  // The order follows the drawing: full stitches, part stitches, ornaments, back stitches. 5 comes
  // before 6 because a part stitch looks up its second colour first. Swapping those lookups would
  // change this list without changing the image.
  EXPECT_EQ(out.stats.missing_palindexes, (std::vector<std::uint32_t>{7, 5, 6, 8, 99}));
}

TEST(ChartDrawing, DrawsBackStitchesInThreadColourOrBlack) {
  struct Case {
    const char* name;
    std::uint32_t palindex;
    Rgb expected;
  };
  // A back stitch with a missing thread is drawn in black, not in the grey used for cells.
  const Case cases[] = {{"known thread", 1, {0, 128, 0}}, {"missing thread", 99, kBlack}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chart chart = bare_chart(4, 4);
    chart.palette.palette_item = {plain_thread(1, "008000")};
    Backstitch line;
    line.x1 = 0;
    line.y1 = 1;
    line.x2 = 3;
    line.y2 = 1;
    line.palindex = c.palindex;
    chart.backstitches = Backstitches{{line}};
    const RgbImage image = render(chart, plain_options(10)).image;
    // Thickness 2 paints rows 9 to 12; the grid line at row 10 crosses it.
    EXPECT_EQ(pixel(image, 5, 8), kWhite);
    EXPECT_EQ(pixel(image, 5, 9), c.expected);
    EXPECT_EQ(pixel(image, 5, 10), kMinor);
    EXPECT_EQ(pixel(image, 5, 11), c.expected);
    EXPECT_EQ(pixel(image, 5, 12), c.expected);
    EXPECT_EQ(pixel(image, 5, 13), kWhite);
  }
}

TEST(ChartDrawing, BackStitchWithHugeEndsPaintsOnlyItsRowOnTheCanvas) {
  Chart chart = bare_chart(4, 4);
  Backstitch line;
  // These ends lie far outside the 32-bit range, and 1e30 is beyond 64 bits too. Converting such a
  // float to an integer is undefined in C++, so the values have to be limited before the
  // conversion.
  line.x1 = -3e9f;
  line.y1 = 2.5f;
  line.x2 = 1e30f;
  line.y2 = 2.5f;
  chart.backstitches = Backstitches{{line}};
  RenderOptions options = plain_options(10);
  // One pixel of thickness keeps the line on row 25 (2.5 × 10), so row 24 can be checked as blank.
  options.backstitch_px = 1;
  const RgbImage image = render(chart, options).image;
  for (std::uint32_t x = 0; x < image.width; ++x) {
    // Vertical grid lines are painted over the back stitch at every tenth column.
    if (x % 10 == 0) continue;
    EXPECT_EQ(pixel(image, x, 25), kBlack) << x;
    EXPECT_EQ(pixel(image, x, 24), kWhite) << x;
  }
}

// ---- Grid lines ----------------------------------------------------------------

TEST(ChartDrawing, DrawsMajorLinesEveryNCellsFromTheTopLeft) {
  struct Case {
    const char* name;
    std::uint32_t major_every;
    std::uint32_t x, y;
    Rgb expected;
  };
  // 25 x 3 cells of 4 pixels: 101 x 13 pixels.
  const Case cases[] = {
      {"left edge", 10, 0, 2, kMajor},
      {"line 10", 10, 40, 2, kMajor},
      {"line 20", 10, 80, 2, kMajor},
      {"right edge 25 is minor", 10, 100, 2, kMinor},
      {"line 1 is minor", 10, 4, 2, kMinor},
      {"inside a cell", 10, 2, 2, kWhite},
      {"top edge", 10, 2, 0, kMajor},
      {"bottom edge 3 is minor", 10, 2, 12, kMinor},
      {"major vertical crosses minor horizontal", 10, 40, 4, kMajor},
      {"major horizontal crosses minor vertical", 10, 4, 0, kMajor},
      {"no major lines", 0, 0, 2, kMinor},
      {"no major lines at the top", 0, 2, 0, kMinor},
      {"bottom edge 3 is major every 3", 3, 2, 12, kMajor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options = plain_options(4);
    options.major_every = c.major_every;
    const RgbImage image = render(bare_chart(25, 3), options).image;
    // Each cell adds 4 pixels and the closing line one more: 25 × 4 + 1 = 101. Checked first,
    // because the sample at x = 100 depends on it.
    ASSERT_EQ(image.width, 101u);
    EXPECT_EQ(pixel(image, c.x, c.y), c.expected);
  }
}

TEST(ChartDrawing, GridLinesCrossBackStitches) {
  Chart chart = bare_chart(3, 3);
  Backstitch line;
  line.x1 = 0.5f;
  line.y1 = 0;
  line.x2 = 0.5f;
  line.y2 = 3;
  chart.backstitches = Backstitches{{line}};
  const RgbImage image = render(chart, plain_options(10)).image;
  EXPECT_EQ(pixel(image, 5, 5), kBlack);
  EXPECT_EQ(pixel(image, 5, 10), kMinor);
}

// ---- Overlays --------------------------------------------------------------------

RgbImage render_overlays(std::vector<RenderOverlay> overlays) {
  // The 5 x 5 chart is empty, so the canvas is 51 x 51 pixels of white and grid lines, and any
  // other colour comes from an overlay.
  RenderOptions options = plain_options(10);
  options.overlays = std::move(overlays);
  return render(bare_chart(5, 5), options).image;
}

TEST(ChartDrawing, DrawsOverlaysAfterTheGrid) {
  const Rgb red{255, 0, 0};
  struct Case {
    const char* name;
    RenderOverlay overlay;
    std::pair<int, int> at;
    Rgb expected;
  };
  // Grid boxes are measured in cells, legend boxes and page-break washes in pixels. The box at
  // cell (1, 1) has its corner at pixel 10, and its edges cover rows 9 to 12 and columns 8 to 11.
  // Washes and highlights keep 65% of the pixel: 0.65 × 255 = 165.75, rounded to 166, whereas
  // contrast_color cuts the same figure to 165. A cell listed twice is tinted twice: 0.65 × 166 =
  // 107.9, so 108.
  const Case cases[] = {
      {"grid box top edge", GridBoxOverlay{1, 1, 2, 1, red}, {15, 9}, red},
      {"grid box top edge, last row", GridBoxOverlay{1, 1, 2, 1, red}, {15, 12}, red},
      {"grid box top edge ends", GridBoxOverlay{1, 1, 2, 1, red}, {15, 13}, kWhite},
      {"grid box left edge", GridBoxOverlay{1, 1, 2, 1, red}, {8, 15}, red},
      {"grid box left edge covers the grid", GridBoxOverlay{1, 1, 2, 1, red}, {10, 15}, red},
      {"grid box left edge ends", GridBoxOverlay{1, 1, 2, 1, red}, {12, 15}, kWhite},
      {"empty grid box", GridBoxOverlay{1, 1, 0, 1, red}, {20, 10}, kMinor},
      {"legend box in pixels", LegendBoxOverlay{"legend", 3, 3, 10, 10, red}, {8, 2}, red},
      {"empty legend box", LegendBoxOverlay{"legend", 3, 3, 10, 0, red}, {8, 3}, kWhite},
      {"page-break wash", PageBreakOverlapOverlay{0, 0, 30, 30}, {25, 25}, {255, 166, 166}},
      {"page-break wash ends", PageBreakOverlapOverlay{0, 0, 30, 30}, {30, 25}, kMinor},
      {"empty page-break wash", PageBreakOverlapOverlay{0, 0, 0, 30}, {5, 5}, kWhite},
      {"highlight", HighlightCellsOverlay{{{2, 2}}, {0, 0, 255}}, {25, 25}, {166, 166, 255}},
      {"highlight twice", HighlightCellsOverlay{{{2, 2}, {2, 2}}, {0, 0, 255}}, {25, 25}, {108, 108, 255}},
      {"highlight other cell", HighlightCellsOverlay{{{2, 2}}, {0, 0, 255}}, {35, 25}, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixel(render_overlays({c.overlay}), c.at.first, c.at.second), c.expected);
  }
}

TEST(ChartDrawing, OverlaysOffTheCanvasPaintNothing) {
  const RgbImage base = render_overlays({});
  // Chosen to overflow 32-bit sums: 60 + big would wrap to 59, and big × 10 to 4294967286, which
  // is -10 when read as signed. Wrapped values like these could land back on or beside the canvas.
  const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(render_overlays({HighlightCellsOverlay{{{100, 100}, {big, 1}}, {0, 0, 255}}}).pixels, base.pixels);
  EXPECT_EQ(render_overlays({PageBreakOverlapOverlay{60, 0, big, big}}).pixels, base.pixels);
  EXPECT_EQ(render_overlays({GridBoxOverlay{big, big, big, big, {1, 2, 3}}}).pixels, base.pixels);
}

TEST(ChartDrawing, PageBreakWashDimsAndReddens) {
  Chart chart = bare_chart(1, 1);
  // Hex 64, 33 and 00 are 100, 51 and 0. Three different channels show that just the red one is
  // raised.
  chart.palette.palette_item = {plain_thread(1, "643300")};
  chart.fullstitches.stitch = {full(0, 0, 1)};
  RenderOptions options = plain_options(10);
  options.overlays = {PageBreakOverlapOverlay{0, 0, 11, 11}};
  // 0.65 × (100, 51, 0) + (89.25, 0, 0) = (154.25, 33.15, 0).
  EXPECT_EQ(pixel(render(chart, options).image, 5, 5), (Rgb{154, 33, 0}));
}

// ---- Primitives --------------------------------------------------------------------

// The error-term walk over every point from end to end, as a reference.
std::set<std::pair<int, int>> reference_line(int w, int h, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                             std::int64_t y1) {
  std::set<std::pair<int, int>> out;
  // dy is kept negative, so one error term serves both axes. Everything is 64-bit, and no clipping
  // is done: the cost grows with the length of the line, not with the part on the canvas.
  const std::int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  std::int64_t err = dx + dy, x = x0, y = y0;
  while (true) {
    // The point is recorded before the end test, so both ends are included and a line of zero
    // length gives one point.
    if (x >= 0 && y >= 0 && x < w && y < h) out.emplace(int(x), int(y));
    if (x == x1 && y == y1) break;
    // Taken once for both tests, so that the x step does not affect the y decision. Ties make the
    // direction matter: from (0, 0) to (2, 1) the walk passes (1, 1), but from (2, 1) to (0, 0) it
    // passes (1, 0). A clipped version has to keep the original start and error term to match.
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return out;
}

TEST(DrawLine, ClippedWalkPaintsTheSamePixelsAsTheFullWalk) {
  std::mt19937 rng(12345);
  // Range 40 gives coordinates from -40 to 80, near the canvas. Range 3000 gives long lines whose
  // ends are mostly far outside, where clipping has to skip many steps and still resume with the
  // right error.
  for (int range : {40, 3000}) {
    std::uniform_int_distribution<int> coord(-range, range + 40);
    for (int i = 0; i < 400; ++i) {
      const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
      // Width and height differ so that mixing them up changes the result.
      TestCanvas tc(37, 23);
      detail::draw_line(tc.canvas, x0, y0, x1, y1, kBlack);
      ASSERT_EQ(tc.painted_set(), reference_line(37, 23, x0, y0, x1, y1))
          << "(" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ")";
    }
  }
}

TEST(DrawLine, LinesBetweenExtremeCoordinatesAreClipped) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  TestCanvas diagonal(20, 20);
  // The difference between these ends is 2^32 - 1, too large for 32 bits. A full walk would take
  // over four billion steps, so the expected pixels are listed by hand instead of coming from
  // reference_line.
  detail::draw_line(diagonal.canvas, lo, lo, hi, hi, kBlack);
  std::set<std::pair<int, int>> expected;
  for (int i = 0; i < 20; ++i) expected.emplace(i, i);
  EXPECT_EQ(diagonal.painted_set(), expected);

  TestCanvas row(20, 20);
  detail::draw_line(row.canvas, hi, 7, lo, 7, kBlack);
  expected.clear();
  for (int i = 0; i < 20; ++i) expected.emplace(i, 7);
  EXPECT_EQ(row.painted_set(), expected);

  TestCanvas away(20, 20);
  // One line runs above the canvas and the other far to its left, so neither may leave a pixel.
  detail::draw_line(away.canvas, lo, -5, hi, -5, kBlack);
  detail::draw_line(away.canvas, lo, lo, lo, hi, kBlack);
  EXPECT_TRUE(away.painted_set().empty());
}

TEST(DrawThickLine, PaintsParallelLinesAlongTheNormal) {
  struct Case {
    const char* name;
    std::uint32_t thickness;
    bool vertical;
    std::set<int> lines;  // rows for a horizontal line, columns for a vertical
  };
  // An even thickness is not centred: 2 covers offsets -1 to 2 and 4 covers -2 to 3, while 3
  // covers -1 to 1. The extra line falls on the side of the normal, which is below for a line
  // going right and left for one going down. The edges of the overlay boxes show the same offsets.
  const Case cases[] = {
      {"0 is one pixel", 0, false, {10}},
      {"1 is one pixel", 1, false, {10}},
      {"2 is four lines", 2, false, {9, 10, 11, 12}},
      {"3 is three lines", 3, false, {9, 10, 11}},
      {"4 is six lines", 4, false, {8, 9, 10, 11, 12, 13}},
      {"2 downwards goes left", 2, true, {8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCanvas tc(20, 20);
    if (c.vertical) detail::draw_thick_line(tc.canvas, 10, 2, 10, 16, c.thickness, kBlack);
    else detail::draw_thick_line(tc.canvas, 2, 10, 16, 10, c.thickness, kBlack);
    std::set<int> lines;
    // Drops the coordinate along the line and keeps the one across it, which leaves the set of
    // parallel lines painted.
    for (const auto& [x, y] : tc.painted_set()) lines.insert(c.vertical ? x : y);
    EXPECT_EQ(lines, c.lines);
  }
}

// With no direction there is no normal to shift along, so a thickness of 5 still paints a single
// pixel.
TEST(DrawThickLine, ZeroLengthPaintsItsStartPixel) {
  TestCanvas tc(10, 10);
  detail::draw_thick_line(tc.canvas, 3, 4, 3, 4, 5, kBlack);
  EXPECT_EQ(tc.painted_set(), (std::set<std::pair<int, int>>{{3, 4}}));
}

TEST(FillTriangle, PaintsTheSamePixelsInEitherWinding) {
  TestCanvas a(30, 30), b(30, 30);
  detail::fill_triangle(a.canvas, 2, 3, 25, 8, 9, 27, kBlack);
  // The second and third corners are swapped, which reverses the winding and flips the sign of any
  // edge test based on it.
  detail::fill_triangle(b.canvas, 2, 3, 9, 27, 25, 8, kBlack);
  EXPECT_EQ(a.painted_set(), b.painted_set());
  // Corners belong to the triangle. (25, 27) is a corner of its bounding box but lies outside it,
  // so filling the whole box would fail here.
  EXPECT_TRUE(a.painted(2, 3) && a.painted(25, 8) && a.painted(9, 27));
  EXPECT_FALSE(a.painted(25, 27));
}

}  // namespace
}  // namespace velmorin

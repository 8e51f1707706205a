// The glyph re-read on drawn charts of 16-px cells: coloured fills carrying
// a large dark glyph, and cloth cells carrying a small mark.

#include <gtest/gtest.h>

#include "engine/image/glyphs/glyph_reread.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

// 10 × 4 cells; the first `fills` cells are blue with a black 10-px glyph,
// cells 20..29 white with a 4-px black mark, the rest plain white.
RgbImage glyph_chart(std::uint32_t fills) {
  return to_rgb8(test_support::picture_of(160, 64, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    const std::uint32_t cell = (y / 16) * 10 + x / 16;
    const std::uint32_t cx = x % 16, cy = y % 16;
    if (cell < fills) {
      return (cx >= 3 && cx < 13 && cy >= 3 && cy < 13) ? Colour{0, 0, 0} : Colour{40, 80, 200};
    }
    if (cell >= 20 && cell < 30 && cx >= 6 && cx < 10 && cy >= 6 && cy < 10) return {0, 0, 0};
    return {255, 255, 255};
  }));
}

struct Reread {
  GlyphRereadCounts counts;
  CellList cells;
};

Reread reread(std::uint32_t fills) {
  const RgbImage image = glyph_chart(fills);
  const CellLattice lattice{0, 0, 160, 64, 16, 16, 10, 4};
  const Deadline deadline = bounded_deadline(default_image_import_options());
  auto cells = read_cells(image, lattice, std::nullopt, false, deadline);
  EXPECT_TRUE(cells.ok());
  const ClothCensus census{{248, 248, 248}, false, false};
  auto counts = glyph_reread(image, *cells, lattice, std::nullopt, 16.0f, census, deadline);
  EXPECT_TRUE(counts.ok());
  return {*counts, *cells};
}

TEST(GlyphReread, GlyphsOnFillsAndMarksOnCloth) {
  const Reread many = reread(20);
  EXPECT_TRUE(many.counts.shown);
  EXPECT_EQ(many.counts.glyphs_on_fills, 20u);
  EXPECT_EQ(many.counts.recoloured, 20u);
  EXPECT_EQ(many.cells[0].colour, (Rgb{40, 80, 200}));  // the fill, not the glyph
  EXPECT_EQ(many.counts.cloth_glyphs, 10u);
  EXPECT_EQ(many.cells[20].glyph_read, 1);
  EXPECT_EQ(many.cells[30].glyph_read, 0);
  EXPECT_EQ(many.counts.cloth_strokes, 0u);
  EXPECT_EQ(many.counts.other_changes(), 10u);

  // Seven glyphs never go on: fills are still recoloured, marks left alone.
  const Reread few = reread(7);
  EXPECT_FALSE(few.counts.shown);
  EXPECT_EQ(few.counts.recoloured, 7u);
  EXPECT_EQ(few.counts.cloth_glyphs, 0u);
  EXPECT_EQ(few.cells[20].glyph_read, 0);
  EXPECT_EQ(few.counts.other_changes(), 0u);
}

// 10 × 4 cells of 11 px behind an 11-px margin, as a web export at 1x draws
// them on a pitch of a fractional pixel: each pale rule blends into the two
// pixel lines it falls between (three quarters on the cell's first, a
// quarter on the line before), a bold rule after the fifth column, navy
// fills with a black 6-px square drawn a pixel below the cell's middle, and
// one black cell without a symbol at (2, 1).
RgbImage small_dark_chart() {
  constexpr Colour kNavy{0, 11, 68}, kRule{178, 178, 178};
  const auto blend = [](Colour a, Colour b, int quarters) {
    Colour out;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>((a[i] * quarters + b[i] * (4 - quarters)) / 4);
    return out;
  };
  return to_rgb8(test_support::picture_of(121, 55, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 10 || y < 10) return {255, 255, 255};
    // Pixel (cx, cy) of cell (col, row); the margin's last line is cell -1's.
    const std::uint32_t cx = x % 11, cy = y % 11;
    const int col = static_cast<int>(x / 11) - 1, row = static_cast<int>(y / 11) - 1;
    if (x == 66) return {64, 64, 64};
    if (x == 65 || x == 67) return blend({64, 64, 64}, kNavy, 2);
    const Colour fill = (col == 2 && row == 1) ? Colour{0, 0, 0}
                        : (cx >= 3 && cx < 9 && cy >= 4 && cy < 10) ? Colour{0, 0, 0}
                                                                    : kNavy;
    if (cx == 0 || cy == 0) return blend(kRule, fill, 3);
    if (cx == 10 || cy == 10) return blend(kRule, fill, 1);
    return fill;
  }));
}

// The cells of a 10 × 4 lattice of 11-px cells behind an 11-px margin, laid
// `shift` px up and left of the drawn rules, read and re-read on white cloth.
CellList reread_small_chart(const RgbImage& image, float shift) {
  const float origin = 11.0f - shift;
  const CellLattice lattice{origin, origin, origin + 110.0f, origin + 44.0f, 11, 11, 10, 4};
  const Deadline deadline = bounded_deadline(default_image_import_options());
  auto cells = read_cells(image, lattice, std::nullopt, false, deadline);
  EXPECT_TRUE(cells.ok());
  if (!cells.ok()) return {};
  const ClothCensus census{{248, 248, 248}, false, false};
  EXPECT_TRUE(glyph_reread(image, *cells, lattice, std::nullopt, 11.0f, census, deadline).ok());
  return *cells;
}

// Each cell from `first_row` on reads within 24 of what `expected` says.
template <class Expected>
void expect_cells_read(const CellList& cells, std::uint32_t first_row, Expected expected) {
  for (const CellRead& cell : cells) {
    if (cell.row < first_row) continue;
    EXPECT_LE(rgb_distance(cell.colour, expected(cell)), 24.0f)
        << "cell " << cell.col << "," << cell.row << " read #" << colour_text(cell.colour);
  }
}

TEST(GlyphReread, ADarkFillShowingAPixelRoundABlackSymbolIsTheFill) {
  const RgbImage image = small_dark_chart();
  struct Case {
    const char* name;
    float shift;  // how far up and left of the drawn rules the lattice lies
  };
  const Case cases[] = {
      {"lattice on the rules", 0.0f},
      {"lattice half a pixel up and left of the rules", 0.5f},
      {"lattice a pixel up and left of the rules", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_cells_read(reread_small_chart(image, c.shift), 0, [](const CellRead& cell) {
      return cell.col == 2 && cell.row == 1 ? Rgb{0, 0, 0} : Rgb{0, 11, 68};
    });
  }
}

// 10 × 4 cells of 11 px behind an 11-px margin: pale 1-px rules on each
// cell's first column and row, and a bold one of 2 px (dark grey) on the
// third row's rule and the pixel line above it. The first two rows are navy
// fills with a white 6-px square; the last two are the cloth's white with a
// black half disc, a white thread's symbol.
RgbImage white_thread_below_a_bold_rule() {
  return to_rgb8(test_support::picture_of(121, 55, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 11 || y < 11) return {255, 255, 255};
    const std::uint32_t cx = x % 11, cy = y % 11, row = y / 11 - 1;
    if (y == 32 || y == 33) return {64, 64, 64};
    if (cx == 0 || cy == 0) return {178, 178, 178};
    if (row < 2) return (cx >= 3 && cx < 9 && cy >= 3 && cy < 9) ? Colour{255, 255, 255} : Colour{0, 11, 68};
    const float dx = static_cast<float>(cx) - 5.5f, dy = static_cast<float>(cy) - 5.5f;
    return (dx * dx + dy * dy <= 12.0f && dx < 0.0f) ? Colour{0, 0, 0} : Colour{255, 255, 255};
  }));
}

TEST(GlyphReread, TheRulesGreyRoundASymbolOnTheClothIsNoGreyFill) {
  const RgbImage image = white_thread_below_a_bold_rule();
  for (const float shift : {0.0f, 1.0f}) {
    SCOPED_TRACE(shift);
    expect_cells_read(reread_small_chart(image, shift), 2, [](const CellRead&) { return Rgb{248, 248, 248}; });
  }
}

// 10 × 4 cells of 11 px behind an 11-px margin: pale 1-px rules on each
// cell's first column and row, and bold ones of 2 px (dark grey) on the
// sixth column's rule and the third row's, with the pixel line after each;
// every cell a fill of `fill` with a dark grey 3-px square in its lower
// right, which reaches the bottom and the right of the band round its
// middle.
RgbImage fills_where_bold_rules_cross(Colour fill) {
  return to_rgb8(test_support::picture_of(121, 55, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 11 || y < 11) return {255, 255, 255};
    const std::uint32_t cx = x % 11, cy = y % 11;
    if (x == 66 || x == 67 || y == 33 || y == 34) return {64, 64, 64};
    if (cx == 0 || cy == 0) return {178, 178, 178};
    return (cx >= 6 && cx < 9 && cy >= 6 && cy < 9) ? Colour{64, 64, 64} : fill;
  }));
}

TEST(GlyphReread, HeavierRulesCrossingBesideAFillAreNoGreyFill) {
  for (const Colour fill : {Colour{96, 86, 139}, Colour{218, 210, 233}}) {
    SCOPED_TRACE(colour_text(Rgb{fill[0], fill[1], fill[2]}));
    const RgbImage image = fills_where_bold_rules_cross(fill);
    expect_cells_read(reread_small_chart(image, 0.0f), 0,
                      [&](const CellRead&) { return Rgb{fill[0], fill[1], fill[2]}; });
  }
}

// 10 × 4 cells of 11 px behind an 11-px margin: pale 1-px rules on each
// cell's first column and row, and a bold one of 2 px (dark grey) below the
// third row, on the fourth row's rule and the pixel line above it. The first
// two rows are navy fills with a white 6-px square; the last two the cloth's
// white with a white thread's symbol, a black circle whose left half is
// filled, as large as the cell allows: its ink outweighs the cloth in the
// cell's middle and leaves the cloth less than half the ring round it.
RgbImage white_thread_above_a_bold_rule() {
  return to_rgb8(test_support::picture_of(121, 55, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 11 || y < 11) return {255, 255, 255};
    const std::uint32_t cx = x % 11, cy = y % 11, row = y / 11 - 1;
    if (y == 43 || y == 44) return {64, 64, 64};
    if (cx == 0 || cy == 0) return {178, 178, 178};
    if (row < 2) return (cx >= 3 && cx < 9 && cy >= 3 && cy < 9) ? Colour{255, 255, 255} : Colour{0, 11, 68};
    // Drawn anti-aliased: the share of 4 × 4 samples inside the symbol.
    int inked = 0;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const float dx = static_cast<float>(cx) + (static_cast<float>(i) + 0.5f) / 4.0f - 5.5f;
        const float dy = static_cast<float>(cy) + (static_cast<float>(j) + 0.5f) / 4.0f - 5.5f;
        const float r2 = dx * dx + dy * dy;
        inked += r2 <= 16.0f && (dx <= 0.0f || r2 >= 10.5f);
      }
    const auto v = static_cast<std::uint8_t>(255 - 255 * inked / 16);
    return Colour{v, v, v};
  }));
}

TEST(GlyphReread, ASymbolOnTheClothOutweighingItInTheMiddleIsNoBlackStitch) {
  const RgbImage image = white_thread_above_a_bold_rule();
  for (const float shift : {0.0f, -1.0f}) {
    SCOPED_TRACE(shift);
    expect_cells_read(reread_small_chart(image, shift), 2, [](const CellRead&) { return Rgb{248, 248, 248}; });
  }
}

// The re-read on the census's ring reads re-reads as it does reading the
// rings itself: the same cells and counts, on glyphs that go on and that do
// not, a dark chart of small cells on lattices on and off its rules, and
// the census's own cloth.
TEST(GlyphReread, TheCensusRingReadsGiveWhatReadingTheRingsGives) {
  const Deadline deadline = bounded_deadline(default_image_import_options());
  std::uint32_t shown = 0;
  const struct {
    RgbImage image;
    CellLattice lattice;
    float pitch;
  } cases[] = {
      {glyph_chart(20), {0, 0, 160, 64, 16, 16, 10, 4}, 16.0f},
      {glyph_chart(7), {0, 0, 160, 64, 16, 16, 10, 4}, 16.0f},
      {small_dark_chart(), {11, 11, 121, 55, 11, 11, 10, 4}, 11.0f},
      {small_dark_chart(), {10, 10, 120, 54, 11, 11, 10, 4}, 11.0f},
      // Blue fills round white glyphs, read as cloth: the glyphs show only
      // when the cloth cells' rings are read, which the cloth pass reads too.
      {to_rgb8(test_support::picture_of(160, 64,
                                        [](std::uint32_t x, std::uint32_t y) -> Colour {
                                          const std::uint32_t cell = (y / 16) * 10 + x / 16;
                                          const std::uint32_t cx = x % 16, cy = y % 16;
                                          const bool middle = cx >= 3 && cx < 13 && cy >= 3 && cy < 13;
                                          if (cell < 20) return middle ? Colour{255, 255, 255} : Colour{40, 80, 200};
                                          if (cell < 30 && cx >= 6 && cx < 10 && cy >= 6 && cy < 10) return {0, 0, 0};
                                          return {255, 255, 255};
                                        })),
       {0, 0, 160, 64, 16, 16, 10, 4},
       16.0f},
  };
  for (const auto& c : cases) {
    auto read = read_cells(c.image, c.lattice, std::nullopt, false, deadline);
    ASSERT_TRUE(read.ok());
    CellRings rings;
    auto census = blank_cell_census(c.image, *read, CellGeometry::of(c.lattice, std::nullopt), deadline, &rings);
    ASSERT_TRUE(census.ok());
    EXPECT_EQ(rings.size(), read->size());
    for (const ClothCensus& against : {*census, ClothCensus{{248, 248, 248}, false, false}}) {
      CellList shared = *read, own = *read;
      auto with_rings = glyph_reread(c.image, shared, c.lattice, std::nullopt, c.pitch, against, deadline, &rings);
      auto reading = glyph_reread(c.image, own, c.lattice, std::nullopt, c.pitch, against, deadline);
      ASSERT_TRUE(with_rings.ok() && reading.ok());
      EXPECT_EQ(*with_rings, *reading) << c.lattice.x0 << " cloth #" << colour_text(against.cloth);
      EXPECT_EQ(shared, own) << c.lattice.x0 << " cloth #" << colour_text(against.cloth);
      shown += with_rings->shown;
      // The white glyphs' cells, and only they, are fills of the cloth pass.
      if (&c == &cases[4]) {
        EXPECT_EQ(with_rings->cloth_fills, 20u) << "cloth #" << colour_text(against.cloth);
      }
    }
  }
  EXPECT_GE(shown, 3u);
}

TEST(GlyphReread, PassedDeadlineIsTimeBudget) {
  const RgbImage image = glyph_chart(20);
  const CellLattice lattice{0, 0, 160, 64, 16, 16, 10, 4};
  auto cells = read_cells(image, lattice, std::nullopt, false, bounded_deadline(default_image_import_options()));
  ASSERT_TRUE(cells.ok());
  auto late = glyph_reread(image, *cells, lattice, std::nullopt, 16.0f, ClothCensus{{248, 248, 248}, false, false},
                           Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

}  // namespace
}  // namespace velmorin::image

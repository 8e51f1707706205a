// Ink grids, recovered-mark filtering, the per-cell re-reads, neighbour mark
// matching and the light-cloth recovery, on pictures drawn here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/image/assembly/light_cloth.h"
#include "engine/image/glyphs/recovered_marks.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;
using test_support::picture_of;

using test_support::later;

using test_support::square_cell_lattice;

// A symbol chart without rules: 10 × 10 cells of 20 px from (10, 10).
test_support::SymbolChartSpec marks_spec(const std::vector<std::pair<std::uint32_t, char32_t>>& marks) {
  test_support::SymbolChartSpec spec;
  spec.cols = 10;
  spec.rows = 10;
  spec.rules = false;
  spec.cells.assign(100, -1);
  for (const auto& [cell, symbol] : marks) {
    auto it = std::find(spec.symbols.begin(), spec.symbols.end(), symbol);
    if (it == spec.symbols.end()) it = spec.symbols.insert(spec.symbols.end(), symbol);
    spec.cells[cell] = static_cast<int>(it - spec.symbols.begin());
  }
  return spec;
}

const CellLattice kMarksLattice = square_cell_lattice(10, 10, 20, 10, 10);

TEST(InkGrid, BandsClipAndRepeatPixels) {
  // Ink in column 0 of a 10 × 10 mask.
  InkMask mask{10, 10, std::vector<std::uint8_t>(100, 0)};
  for (std::uint32_t y = 0; y < 10; ++y) mask.bits[y * 10] = 1;
  // A box 4 px wide: bands 0 and 1 both read column 0.
  const InkGrid narrow = box_ink_grid(mask, {0, 0, 4, 8}, 0, 0);
  for (int by = 0; by < 8; ++by) {
    EXPECT_EQ(narrow[static_cast<std::size_t>(by * 8 + 0)], 1.0f);
    EXPECT_EQ(narrow[static_cast<std::size_t>(by * 8 + 1)], 1.0f);
    EXPECT_EQ(narrow[static_cast<std::size_t>(by * 8 + 2)], 0.0f);
  }
  // Shifted wholly outside: zeros. Partly outside: clipped to the mask.
  EXPECT_EQ(box_ink_grid(mask, {0, 0, 4, 8}, -10, 0), InkGrid{});
  const InkGrid clipped = box_ink_grid(mask, {-8, 0, 8, 8}, 0, 0);  // columns 0..7 of the mask
  EXPECT_EQ(clipped[0], 1.0f);
  EXPECT_EQ(clipped[1], 0.0f);
  const std::vector<InkGrid> shifted = shifted_box_descriptors({1, 0, 9, 8}, mask, {{0, 0}, {-1, 0}});
  ASSERT_EQ(shifted.size(), 2u);
  EXPECT_EQ(shifted[0][0], 0.0f);
  EXPECT_EQ(shifted[1][0], 1.0f);
}

std::vector<MarkCandidate> candidates_at(const std::vector<std::uint32_t>& cells) {
  std::vector<MarkCandidate> out;
  for (std::uint32_t cell : cells) out.push_back({cell % 10, cell / 10, {250, 250, 250}});
  return out;
}

TEST(RecoveredMarks, ClumpsSurviveOnlyWithLikeMarks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, char32_t>> marks;
    std::vector<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"three apart by 3 are three groups of one", {{0, U'X'}, {3, U'O'}, {6, U'+'}}, {0, 3, 6}},
      {"a chain of four unlike marks is dropped", {{0, U'X'}, {2, U'O'}, {4, U'+'}, {6, U'#'}}, {}},
      {"two like marks of four keep the chain", {{0, U'X'}, {2, U'O'}, {4, U'X'}, {6, U'#'}}, {0, 2, 4, 6}},
      {"a pair always survives", {{0, U'X'}, {1, U'O'}}, {0, 1}},
      {"one repeated mark of three: u = 2", {{0, U'X'}, {2, U'X'}, {4, U'O'}}, {0, 2, 4}},
      {"marks like isolated candidates", {{0, U'X'}, {2, U'O'}, {4, U'+'}, {50, U'X'}, {55, U'O'}}, {0, 2, 4, 50, 55}},
      {"one mark like an isolated candidate is too few", {{0, U'O'}, {2, U'X'}, {4, U'+'}, {9, U'X'}}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbImage image = to_rgb8(test_support::draw_symbol_chart(marks_spec(c.marks)));
    std::vector<std::uint32_t> cells;
    for (const auto& [cell, symbol] : c.marks) cells.push_back(cell);
    auto kept = filter_recovered_marks(image, candidates_at(cells), kMarksLattice, later());
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, candidates_at(c.kept));
  }
  // No group of three: the deadline is never consulted.
  const RgbImage blank = to_rgb8(test_support::draw_symbol_chart(marks_spec({})));
  EXPECT_TRUE(filter_recovered_marks(blank, candidates_at({0, 1}), kMarksLattice, Deadline::passed_already()).ok());
  EXPECT_FALSE(
      filter_recovered_marks(blank, candidates_at({0, 1, 2}), kMarksLattice, Deadline::passed_already()).ok());
}

TEST(RecoveredMarks, OnePixelOffStillMatches) {
  DecodedImage picture = test_support::draw_symbol_chart(marks_spec({{0, U'X'}, {2, U'X'}, {4, U'O'}, {6, U'+'}}));
  // Move the content of cell 2 (x 50..70) one pixel to the right.
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 69; x > 50; --x)
      std::copy_n(&picture.pixels[(y * picture.width + x - 1) * 3], 3, &picture.pixels[(y * picture.width + x) * 3]);
  auto kept = filter_recovered_marks(to_rgb8(picture), candidates_at({0, 2, 4, 6}), kMarksLattice, later());
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), 4u);
}

TEST(CellRereads, ClippedCellsFaintMarksAndUserGrid) {
  // 50 × 20 px, cells of 20 px: column 2 runs past the right edge, column 3
  // starts beyond it. A faint mark (4 px of 400) in cell 0, nothing in cell 1,
  // a block in the visible part of cell 2.
  const RgbImage image = to_rgb8(picture_of(50, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x >= 8 && x < 10 && y == 8) return {30, 60, 90};
    if (x >= 44 && x < 50 && y >= 4 && y < 16) return {20, 20, 20};
    return {255, 255, 255};
  }));
  auto marks = reread_lattice_cells(image, 4, 1, square_cell_lattice(0, 0, 20, 4, 1), later());
  ASSERT_TRUE(marks.ok());
  ASSERT_EQ(marks->size(), 3u);
  const CellMark& faint = (*marks)[0];
  EXPECT_EQ(faint.marked, 0);
  EXPECT_FLOAT_EQ(faint.ink_share, 2.0f / 144.0f);  // inset box 4..16 on both axes
  EXPECT_EQ(faint.colour, (Rgb{30, 60, 90}));
  EXPECT_EQ((*marks)[1], (CellMark{1, 0, 0.0f, Rgb{0, 0, 0}, 0}));
  EXPECT_EQ((*marks)[2].col, 2u);
  EXPECT_EQ((*marks)[2].marked, 1);
  auto marked = reread_marked_cells(image, 4, 1, square_cell_lattice(0, 0, 20, 4, 1), later());
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(*marked, (std::vector<MarkedCell>{{2, 0, {20, 20, 20}}}));
  EXPECT_FALSE(reread_lattice_cells(image, 4, 1, square_cell_lattice(0, 0, 20, 4, 1), Deadline::passed_already()).ok());

  // The flagged cells alone read as they read among all, in the same order;
  // a cell whose box is empty stays unread when flagged.
  const std::vector<std::vector<bool>> flags = {
      {true, true, true, true}, {false, false, false, false}, {true, false, true, false}, {false, true, false, true}};
  for (const std::vector<bool>& wanted : flags) {
    auto some = reread_lattice_cells(image, 4, 1, square_cell_lattice(0, 0, 20, 4, 1), later(), &wanted);
    ASSERT_TRUE(some.ok());
    std::vector<CellMark> expected;
    for (const CellMark& mark : *marks)
      if (wanted[mark.col]) expected.push_back(mark);
    EXPECT_EQ(*some, expected) << wanted[0] << wanted[1] << wanted[2] << wanted[3];
  }

  // A user grid 1000 px wide with 10 columns: column 9 reads x 918..982.
  auto grid_picture = [](std::uint32_t from, std::uint32_t to) {
    return to_rgb8(picture_of(1000, 100, [=](std::uint32_t x, std::uint32_t) -> Colour {
      return x >= from && x < to ? Colour{0, 0, 0} : Colour{255, 255, 255};
    }));
  };
  const UserGrid grid{{GridPoint{0, 0}, GridPoint{1000, 0}, GridPoint{1000, 100}, GridPoint{0, 100}}, 10, 1};
  auto inside = reread_user_grid_cells(grid_picture(918, 982), 10, 1, grid, later());
  ASSERT_TRUE(inside.ok());
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_EQ((*inside)[0].col, 9u);
  auto outside = reread_user_grid_cells(grid_picture(900, 918), 10, 1, grid, later());
  ASSERT_TRUE(outside.ok());
  EXPECT_TRUE(outside->empty());
}

TEST(CellRereads, NeighbourMarkMatching) {
  // Labelled X marks at cells 0..5 of row 0; queries in row 1.
  std::vector<std::pair<std::uint32_t, char32_t>> marks;
  for (std::uint32_t c = 0; c < 6; ++c) marks.push_back({c, U'X'});
  marks.push_back({11, U'X'});
  marks.push_back({13, U'O'});
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(marks_spec(marks)));
  CellLabelMap labels;
  for (std::uint32_t c = 0; c < 6; ++c) labels[{c, 0}] = 1;
  labels[{3, 0}] = 2;  // one cell of another label, used once
  const std::vector<MarkCandidate> queries = {{1, 1, {}}, {3, 1, {}}, {9, 9, {}}};
  auto matches = match_recovered_marks(image, queries, labels, kMarksLattice, later());
  ASSERT_TRUE(matches.ok());
  ASSERT_EQ(matches->size(), 3u);
  EXPECT_EQ((*matches)[0], (MarkMatch{1, 1}));  // the X below the labelled X marks
  EXPECT_EQ((*matches)[1].matched, 0u);         // an O: no neighbour looks like it
  EXPECT_EQ((*matches)[2].matched, 0u);         // no labelled neighbour at all

  // A label carried by no more cells than there are queries is no reference.
  const std::vector<MarkCandidate> many(5, MarkCandidate{1, 1, {}});
  auto none = match_recovered_marks(image, many, labels, kMarksLattice, later());
  ASSERT_TRUE(none.ok());
  for (const MarkMatch& m : *none) EXPECT_EQ(m.matched, 0u);
  EXPECT_FALSE(match_recovered_marks(image, queries, labels, kMarksLattice, Deadline::passed_already()).ok());
}

// ---- Light-cloth marks -------------------------------------------------------------

struct LightClothChart {
  RgbImage image;
  CellList cells;
  ImageChart chart;
};

// Rows 0..3 of a 10 × 10 chart are stitched (entry 1, an X in every cell);
// the extra marks lie on cells read as cloth.
LightClothChart light_cloth_chart(const std::string& cloth_text, std::uint32_t stitched_rows,
                                  const std::vector<std::pair<std::uint32_t, char32_t>>& extra) {
  std::vector<std::pair<std::uint32_t, char32_t>> marks = extra;
  for (std::uint32_t i = 0; i < stitched_rows * 10; ++i) marks.push_back({i, U'X'});
  LightClothChart out;
  out.image = to_rgb8(test_support::draw_symbol_chart(marks_spec(marks)));
  for (std::uint32_t i = 0; i < 100; ++i) {
    CellRead cell;
    cell.col = i % 10;
    cell.row = i / 10;
    cell.colour = i < stitched_rows * 10 ? Rgb{200, 0, 0} : parse_colour_text(cloth_text).value_or(Rgb{250, 250, 250});
    out.cells.push_back(cell);
  }
  out.chart.chart.palette.palette_item = {{0, "cloth", "", cloth_text, {}, "", {}, {}},
                                          {1, "321", "Red", "C80000", 2, "X", {}, {}}};
  for (std::uint32_t i = 0; i < stitched_rows * 10; ++i)
    out.chart.chart.fullstitches.stitch.push_back({i % 10, i / 10, 1, false});
  out.chart.chart.properties.palettecount = 1;
  out.chart.bindings = {{1, BindingSource::nearest_dmc, 1.0f}};
  return out;
}

TEST(LightCloth, RecoveryConditionsMatchedAndNewEntries) {
  // Marks on cloth: X at (1, 5) is two rows below the stitched X marks;
  // O marks at (0, 8), (4, 8), (8, 8) have no like neighbour.
  const std::vector<std::pair<std::uint32_t, char32_t>> extra = {{51, U'X'}, {80, U'O'}, {84, U'O'}, {88, U'O'}};
  {
    LightClothChart t = light_cloth_chart("C8C8C8", 4, extra);
    t.cells[80].colour = {200, 200, 200};
    t.cells[84].colour = {201, 201, 201};
    t.cells[88].colour = {202, 202, 204};
    ASSERT_TRUE(recover_light_cloth_marks(t.image, t.cells, kMarksLattice, std::nullopt, "DMC", t.chart, later()).ok());
    const Chart& chart = t.chart.chart;
    ASSERT_EQ(chart.palette.palette_item.size(), 3u);
    EXPECT_EQ(chart.palette.palette_item[2].index, 2u);
    EXPECT_EQ(chart.palette.palette_item[2].color, "C9C9C9");  // the mean of the unmatched marks' colours
    EXPECT_EQ(chart.properties.palettecount, 2u);
    ASSERT_EQ(t.chart.bindings.size(), 2u);
    EXPECT_EQ(t.chart.bindings[1].palindex, 2u);
    ASSERT_EQ(chart.fullstitches.stitch.size(), 44u);
    const std::vector<FullStitch> added(chart.fullstitches.stitch.begin() + 40, chart.fullstitches.stitch.end());
    EXPECT_EQ(added, (std::vector<FullStitch>{{1, 5, 1, false}, {0, 8, 2, false}, {4, 8, 2, false}, {8, 8, 2, false}}));
    EXPECT_EQ(chart.properties.copyright,
              "Extracted from image via auto-detected grid: 10x10; 44 stitch(es), 2 color(s) (excluding background "
              "#C8C8C8); 2 suggested via nearest-DMC match; no legend OCR yet");
  }
  {
    // Only a matched mark: a stitch, no entry, the note rewritten.
    LightClothChart t = light_cloth_chart("FFFFFF", 4, {{51, U'X'}});
    ASSERT_TRUE(recover_light_cloth_marks(t.image, t.cells, kMarksLattice, std::nullopt, "DMC", t.chart, later()).ok());
    EXPECT_EQ(t.chart.chart.palette.palette_item.size(), 2u);
    EXPECT_EQ(t.chart.chart.properties.palettecount, 1u);
    EXPECT_EQ(t.chart.chart.fullstitches.stitch.size(), 41u);
    EXPECT_NE(t.chart.chart.properties.copyright.find("41 stitch(es), 1 color(s)"), std::string::npos);
  }
  // Conditions under which nothing changes.
  struct Unchanged {
    const char* name;
    std::string cloth;
    float pitch;
    std::uint32_t stitched_rows;
    std::uint32_t marks;
  };
  const Unchanged cases[] = {
      {"cloth with red 199", "C7FFFF", 20, 4, 1},
      {"reading pitch 7.99", "FFFFFF", 7.99f, 4, 1},
      {"more inked cells (41) than stitches (40), each with a symbol of its own", "FFFFFF", 20, 4, 41},
      {"cloth text that is no colour", "FFFFFG", 20, 4, 1},
  };
  const std::u32string unlike = U"ABCDEFGHJKLMNPQRSTUVWXYZ0123456789#%&@?+=";
  for (const Unchanged& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint32_t, char32_t>> marks;
    for (std::uint32_t i = 0; i < c.marks; ++i) marks.push_back({50 + i, c.marks > 1 ? unlike.at(i) : U'X'});
    LightClothChart t = light_cloth_chart(c.cloth, c.stitched_rows, marks);
    const ImageChart before = t.chart;
    // The override carries the reading pitch; the lattice is read as drawn.
    LatticeOverride same{0, 0, 20, c.pitch};
    ASSERT_TRUE(recover_light_cloth_marks(t.image, t.cells, kMarksLattice, same, "DMC", t.chart, later()).ok());
    EXPECT_EQ(t.chart.chart, before.chart);
  }
  // 40 inked cells beside 40 stitches: the recovery runs; 41 that all carry
  // one symbol (a white thread's background) as well.
  for (const std::uint32_t n : {40u, 41u}) {
    std::vector<std::pair<std::uint32_t, char32_t>> marks;
    for (std::uint32_t i = 0; i < n; ++i) marks.push_back({50 + i, U'X'});
    LightClothChart t = light_cloth_chart("FFFFFF", 4, marks);
    ASSERT_TRUE(recover_light_cloth_marks(t.image, t.cells, kMarksLattice, std::nullopt, "DMC", t.chart, later()).ok());
    EXPECT_EQ(t.chart.chart.fullstitches.stitch.size(), 40u + n);
  }
}

TEST(LightCloth, InkedCellsAndFloor) {
  LightClothChart t = light_cloth_chart("FFFFFF", 4, {{51, U'X'}, {77, U'O'}});
  t.cells[77].glyph_read = 1;  // a re-read glyph is not a cloth cell
  auto inked = find_inked_cloth_cells(t.image, t.cells, kMarksLattice, Rgb{255, 255, 255}, later());
  ASSERT_TRUE(inked.ok());
  EXPECT_EQ(*inked, (std::vector<MarkCandidate>{{1, 5, {255, 255, 255}}}));
  EXPECT_EQ(collect_cloth_cells(t.cells, Rgb{255, 255, 255}).size(), 59u);
  const std::vector<CellMark> marks = {{0, 0, 0.5f, {}, 0}, {1, 0, 0.25f, {}, 1}, {2, 0, 0.75f, {}, 0}};
  EXPECT_EQ(cloth_ink_shares(marks, {{0, 0}, {1, 0}}), (std::vector<float>{0.5f}));
}

// Marks on the cloth in the ink of one of the chart's threads: a few are that
// thread's part stitches or back stitches; many that carry one symbol are the
// symbols of a white thread printed in that ink (w11-t17 of the import
// corpus: black symbols throughout, a navy thread read as black, and its
// white-thread cells lost). Marks of many shapes stay out however many.
TEST(LightCloth, ManyAlikeMarksInAThreadsInkAreAWhiteThreadsSymbols) {
  const std::u32string unlike = U"ABCDEFGHJKLMNPQRSTUVWXYZ0123456789#%&@?+=";
  struct Case {
    const char* name;
    std::uint32_t marks;
    bool alike;
    bool found;
  };
  const Case cases[] = {
      {"a few alike marks", 3, true, false},
      {"19 alike marks", 19, true, false},
      {"20 alike marks", 20, true, true},
      {"30 alike marks", 30, true, true},
      {"30 marks of as many shapes", 30, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint32_t, char32_t>> marks;
    for (std::uint32_t i = 0; i < c.marks; ++i) marks.push_back({50 + i, c.alike ? U'X' : unlike.at(i)});
    LightClothChart t = light_cloth_chart("FFFFFF", 4, marks);
    auto reread = reread_lattice_cells(t.image, 10, 10, kMarksLattice, later());
    ASSERT_TRUE(reread.ok());
    // The thread's colour is the ink of the marks (all drawn in black).
    const Rgb ink = (*reread)[50].colour;
    const std::vector<Rgb> thread_inks = {{200, 0, 0}, ink};
    auto inked = find_inked_cloth_cells(t.image, t.cells, kMarksLattice, Rgb{255, 255, 255}, later(), thread_inks);
    ASSERT_TRUE(inked.ok());
    // Marks whose own ink lies farther from the thread's are found anyway.
    std::size_t other_ink = 0;
    for (std::uint32_t i = 0; i < c.marks; ++i) {
      const Rgb m = (*reread)[50 + i].colour;
      if (std::hypot(float(m.r) - ink.r, float(m.g) - ink.g, float(m.b) - ink.b) > 24.0f) ++other_ink;
    }
    EXPECT_LT(other_ink, c.marks / 2);
    EXPECT_EQ(inked->size(), c.found ? c.marks : other_ink);
    // Without that thread among the chart's, every mark is found.
    auto plain = find_inked_cloth_cells(t.image, t.cells, kMarksLattice, Rgb{255, 255, 255}, later(), {{200, 0, 0}});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->size(), c.marks);
  }
}

}  // namespace
}  // namespace velmorin::image

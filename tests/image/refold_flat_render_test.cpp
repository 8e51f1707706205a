// Refolding small mixed thread entries into large ones, and reading a frame
// as a flat rendering.

#include <gtest/gtest.h>

#include <map>

#include "engine/image/assembly/refold.h"
#include "engine/image/grid/classifier.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;
using test_support::picture_of;

using test_support::later;

// A chart whose entry k (from 1) has the colour colours[k - 1] and counts[k - 1]
// stitches, laid along rows of a 40-column lattice.
ImageChart chart_with_counts(const std::vector<std::string>& colours, const std::vector<std::uint32_t>& counts) {
  ImageChart chart;
  chart.chart.palette.palette_item.push_back({0, "cloth", "", "FFFFFF", {}, "", {}, {}});
  std::uint32_t at = 0;
  for (std::size_t k = 0; k < colours.size(); ++k) {
    chart.chart.palette.palette_item.push_back(
        {static_cast<std::uint32_t>(k + 1), "", "", colours[k], {}, "X", {}, {}});
    for (std::uint32_t i = 0; i < counts[k]; ++i, ++at)
      chart.chart.fullstitches.stitch.push_back({at % 40, at / 40, static_cast<std::uint32_t>(k + 1), false});
  }
  return chart;
}

// refold_cells with the assembly's radius and no hurry.
std::optional<CellList> refold(const RgbImage& image, const CellList& cells, const CellLattice& lattice,
                               const std::optional<LatticeOverride>& override_geometry, const ImageChart& chart) {
  auto folded = refold_cells(image, cells, lattice, override_geometry, chart, 24.0f, later());
  EXPECT_TRUE(folded.ok());
  return folded.ok() ? *folded : std::nullopt;
}

CellLattice lattice_from_origin(float pitch, std::uint32_t cols, std::uint32_t rows) {
  return {0, 0, pitch * static_cast<float>(cols), pitch * static_cast<float>(rows), pitch, pitch, cols, rows};
}

// The cells of the chart's stitches with the given palette index.
CellList cells_of_entry(const ImageChart& chart, std::uint32_t palindex, float off_mode_share) {
  CellList cells;
  for (const FullStitch& s : chart.chart.fullstitches.stitch) {
    if (s.palindex != palindex) continue;
    CellRead cell;
    cell.col = s.x;
    cell.row = s.y;
    cell.colour = {90, 90, 90};
    cell.off_mode_share = off_mode_share;
    cells.push_back(cell);
  }
  return cells;
}

TEST(Refold, SmallMixedEntriesFoldOnlyWhole) {
  // Cells of 10 px; every cell's centre is (200, 8, 8) except those given.
  const std::map<std::pair<std::uint32_t, std::uint32_t>, Colour> centres = {{{2, 2}, {8, 8, 200}},
                                                                            {{3, 2}, {100, 100, 100}}};
  const RgbImage image = to_rgb8(picture_of(400, 60, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    const auto it = centres.find({x / 10, y / 10});
    return it == centres.end() ? Colour{200, 8, 8} : it->second;
  }));
  const CellLattice lattice = lattice_from_origin(10, 40, 6);

  struct Case {
    const char* name;
    std::vector<std::string> colours;
    std::vector<std::uint32_t> counts;
    float off_mode_share;
    bool folds;
  };
  const Case cases[] = {
      {"one entry has no candidate", {"C80000"}, {5}, 0.9f, false},
      {"5 beside 100 folds", {"C80000", "808080"}, {100, 5}, 0.9f, true},
      {"5 beside 99 has no candidate", {"C80000", "808080"}, {99, 5}, 0.9f, false},
      {"an off-mode share of 0.75 is not mixed", {"C80000", "808080"}, {100, 5}, 0.75f, false},
      {"an unparsable candidate colour", {"C8000G", "808080"}, {100, 5}, 0.9f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageChart chart = chart_with_counts(c.colours, c.counts);
    const std::uint32_t small = static_cast<std::uint32_t>(c.colours.size());
    const CellList cells = cells_of_entry(chart, small, c.off_mode_share);
    const auto folded = refold(image, cells, lattice, std::nullopt, chart);
    ASSERT_EQ(folded.has_value(), c.folds);
    if (c.folds) {
      for (const CellRead& cell : *folded) EXPECT_EQ(cell.colour, (Rgb{200, 0, 0}));
    }
  }

  // Entry 3 has cells on red and one on blue: each goes to its nearest entry.
  {
    ImageChart chart = chart_with_counts({"C80000", "0000C8", "808080"}, {100, 100, 5});
    // Moves entry 3's k-th stitch (and cell) to (col, row).
    auto move = [&](CellList& cells, std::size_t k, std::uint32_t col, std::uint32_t row) {
      FullStitch& s = chart.chart.fullstitches.stitch[200 + k];
      s.x = cells[k].col = col;
      s.y = cells[k].row = row;
    };
    CellList cells = cells_of_entry(chart, 3, 0.9f);
    ASSERT_EQ(cells.size(), 5u);
    move(cells, 0, 2, 2);  // on the blue centre
    const auto folded = refold(image, cells, lattice, std::nullopt, chart);
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ((*folded)[0].colour, (Rgb{0, 0, 200}));
    for (std::size_t i = 1; i < folded->size(); ++i) EXPECT_EQ((*folded)[i].colour, (Rgb{200, 0, 0}));
    // One cell on grey finds no candidate: none of the entry folds.
    move(cells, 1, 3, 2);
    EXPECT_FALSE(refold(image, cells, lattice, std::nullopt, chart).has_value());
  }
}

TEST(Refold, SmoothedModePrefersTheLargerNeighbourhoodThenOwnCount) {
  // One cell of 20 px: its central half (10 × 10) splits 40 / 35 / 25 between
  // keys (10, 10, 10), (11, 10, 10) and (20, 20, 20).
  const RgbImage image = to_rgb8(picture_of(20, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 5 || x >= 15 || y < 5 || y >= 15) return {255, 255, 255};
    const std::uint32_t i = (y - 5) * 10 + (x - 5);
    if (i < 40) return {80, 80, 80};
    if (i < 75) return {88, 80, 80};
    return {160, 160, 160};
  }));
  // Candidates (70, 80, 80) and (98, 80, 80): the sample (80, 80, 80) is
  // nearer the first, (88, 80, 80) the second.
  ImageChart chart = chart_with_counts({"465050", "625050", "808080"}, {20, 20, 1});
  chart.chart.fullstitches.stitch.back().x = 0;
  chart.chart.fullstitches.stitch.back().y = 0;
  CellRead cell;
  cell.off_mode_share = 0.9f;
  const auto folded = refold(image, {cell}, lattice_from_origin(20, 1, 1), std::nullopt, chart);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ((*folded)[0].colour, (Rgb{70, 80, 80}));

  // The override moves the sampled box: over white the sample is far from both.
  const LatticeOverride shifted{5, 5, 20, 20};
  EXPECT_FALSE(refold(image, {cell}, lattice_from_origin(20, 1, 1), shifted, chart).has_value());
  // A mixed entry with candidates samples the picture under the deadline.
  EXPECT_FALSE(
      refold_cells(image, {cell}, lattice_from_origin(20, 1, 1), std::nullopt, chart, 24.0f, Deadline::passed_already()).ok());
}

TEST(Refold, ASymbolHidingTheCellsMiddleFoldsByTheFillAroundIt) {
  // One cell of 20 px: a red fill whose middle a white symbol covers whole.
  const auto cell_picture = [](Colour fill) {
    return to_rgb8(picture_of(20, 20, [fill](std::uint32_t x, std::uint32_t y) -> Colour {
      if (x >= 4 && x < 16 && y >= 4 && y < 16) return {255, 255, 255};
      return fill;
    }));
  };
  // The entry of 1 cell beside a red one of 20 (and the cloth).
  ImageChart chart = chart_with_counts({"C81E32", "F0F0F0"}, {20, 1});
  chart.chart.fullstitches.stitch.back().x = 0;
  chart.chart.fullstitches.stitch.back().y = 0;
  CellRead cell;
  cell.off_mode_share = 0.9f;
  const auto folded = refold(cell_picture({200, 30, 50}), {cell}, lattice_from_origin(20, 1, 1), std::nullopt, chart);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ((*folded)[0].colour, (Rgb{200, 30, 50}));
  // A grey fill around the symbol tells no thread: grey is the rules' colour.
  EXPECT_FALSE(refold(cell_picture({120, 120, 120}), {cell}, lattice_from_origin(20, 1, 1), std::nullopt, chart).has_value());

  // A plain read of the symbol's white (not mixed) folds by the fill round
  // it as well, never by its middle: a plain grey cell near a grey entry
  // stays.
  CellRead plain;
  plain.colour = {255, 255, 255};
  plain.off_mode_share = 0.0f;
  const auto by_ring = refold(cell_picture({200, 30, 50}), {plain}, lattice_from_origin(20, 1, 1), std::nullopt, chart);
  ASSERT_TRUE(by_ring.has_value());
  EXPECT_EQ((*by_ring)[0].colour, (Rgb{200, 30, 50}));
  ImageChart greys = chart_with_counts({"646464", "5A5A5A"}, {20, 1});
  greys.chart.fullstitches.stitch.back().x = 0;
  greys.chart.fullstitches.stitch.back().y = 0;
  plain.colour = {90, 90, 90};
  const RgbImage grey_cell = to_rgb8(picture_of(20, 20, [](std::uint32_t, std::uint32_t) -> Colour { return {90, 90, 90}; }));
  EXPECT_FALSE(refold(grey_cell, {plain}, lattice_from_origin(20, 1, 1), std::nullopt, greys).has_value());
}

TEST(Refold, AFillSeenOnlyBetweenTheRulesBlendsFoldsBySharingTheRing) {
  // One cell of 11 px read as a black symbol: the entry of 1 cell beside a
  // navy one of 20. Above the cell lies a blend of navy and a rule; a black
  // square fills its lower right, and navy shows only in a pixel or two on
  // its left and at the top.
  const auto cell_picture = [](bool square) {
    return to_rgb8(picture_of(11, 11, [square](std::uint32_t x, std::uint32_t y) -> Colour {
      if (!square) return x <= 1 ? Colour{0, 11, 68} : Colour{0, 0, 0};
      if (y <= 1) return {88, 88, 120};
      if (x >= 3 && x <= 8 && y >= 3 && y <= 8) return {0, 0, 0};
      return {0, 11, 68};
    }));
  };
  ImageChart chart = chart_with_counts({"000B44", "000000"}, {20, 1});
  chart.chart.fullstitches.stitch.back().x = 0;
  chart.chart.fullstitches.stitch.back().y = 0;
  CellRead plain;
  plain.colour = {0, 0, 0};
  plain.off_mode_share = 0.0f;
  const auto folded = refold(cell_picture(true), {plain}, lattice_from_origin(11, 1, 1), std::nullopt, chart);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ((*folded)[0].colour, (Rgb{0, 11, 68}));
  // A black fill with navy along one side holds its ring: a black stitch.
  EXPECT_FALSE(refold(cell_picture(false), {plain}, lattice_from_origin(11, 1, 1), std::nullopt, chart).has_value());
}

TEST(FlatRender, ColoursOffPaletteAndSecondShare) {
  const FlatRenderReading degenerate{0, 1.0f, 0.0f};
  auto read = [](const DecodedImage& frame, std::uint32_t cols, std::uint32_t rows) {
    auto reading = read_flat_render(frame, cols, rows, later());
    EXPECT_TRUE(reading.ok());
    return reading.ok() ? *reading : FlatRenderReading{};
  };
  EXPECT_EQ(read(test_support::plain_image(7, 100, PixelLayout::Rgb8, 128), 2, 2), degenerate);
  EXPECT_EQ(read(test_support::plain_image(100, 100, PixelLayout::Rgb8, 128), 0, 2), degenerate);

  // 20 × 20 cells of 10 px, the first 300 cells one colour, the rest another.
  const DecodedImage two = picture_of(200, 200, [](std::uint32_t x, std::uint32_t y) -> Colour {
    return (y / 10) * 20 + x / 10 < 300 ? Colour{200, 30, 30} : Colour{20, 20, 180};
  });
  const FlatRenderReading split = read(two, 20, 20);
  EXPECT_EQ(split.colours, 2u);
  EXPECT_FLOAT_EQ(split.off_palette, 0.0f);
  EXPECT_FLOAT_EQ(split.second_share, 0.25f);

  const FlatRenderReading one = read(test_support::plain_image(100, 100, PixelLayout::Rgb8, 90), 10, 10);
  EXPECT_EQ(one.colours, 1u);
  EXPECT_FLOAT_EQ(one.second_share, 0.0f);
  EXPECT_FLOAT_EQ(one.off_palette, 0.0f);

  EXPECT_FALSE(read_flat_render(two, 20, 20, Deadline::passed_already()).ok());
}

TEST(FlatRender, EvenSplitMedianIsTheUpperValue) {
  // 4 × 2 cells of 10 px. Each cell's box is columns and rows 2..7 of the cell
  // (both ends), 36 pixels. The first three columns of cells are split half
  // black, half white, so their median is white; the last is black. An upper
  // median gives 6 white and 2 black cells, a lower one 8 black cells.
  const DecodedImage frame = picture_of(40, 20, [](std::uint32_t x, std::uint32_t) -> Colour {
    if (x >= 30) return {0, 0, 0};
    return x % 10 < 5 ? Colour{0, 0, 0} : Colour{255, 255, 255};
  });
  auto reading = read_flat_render(frame, 4, 2, later());
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(reading->colours, 2u);
  EXPECT_FLOAT_EQ(reading->second_share, 0.25f);
  EXPECT_FLOAT_EQ(reading->off_palette, 0.0f);
}

}  // namespace
}  // namespace velmorin::image

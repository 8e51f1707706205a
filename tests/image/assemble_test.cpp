// The chart assembly on an adopted grid, over symbol and colour charts drawn
// here: which path builds the chart, its palette and its stitches.

#include <gtest/gtest.h>

#include <map>

#include "engine/image/assembly/assemble.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

using test_support::later;

Result<ImageChart, ImageImportError> assemble_cells(const RgbImage& image, const CellLattice& lattice,
                                              const AssemblyCandidate& candidate = {}) {
  return assemble_chart(image, lattice, default_image_import_options(), later(), candidate, std::nullopt,
                        std::nullopt);
}

// Every symbol's cells carry one palette index of their own, and the empty
// cells no stitch.
void expect_one_entry_per_symbol(const ImageChart& chart, const test_support::SymbolChartSpec& spec,
                                 std::size_t symbols) {
  std::map<int, std::uint32_t> entry_of_symbol;
  std::map<std::uint32_t, int> symbol_of_entry;
  std::size_t expected = 0;
  for (int s : spec.cells) expected += s >= 0;
  ASSERT_EQ(chart.chart.fullstitches.stitch.size(), expected);
  for (const FullStitch& st : chart.chart.fullstitches.stitch) {
    const int s = spec.cells[std::size_t{st.y} * spec.cols + st.x];
    ASSERT_GE(s, 0) << "stitch on an empty cell " << st.x << "," << st.y;
    const auto [it, fresh] = entry_of_symbol.emplace(s, st.palindex);
    EXPECT_EQ(it->second, st.palindex) << "symbol " << s;
    if (fresh) {
      EXPECT_FALSE(symbol_of_entry.contains(st.palindex));
      symbol_of_entry[st.palindex] = s;
    }
  }
  EXPECT_EQ(entry_of_symbol.size(), symbols);
  EXPECT_EQ(chart.chart.properties.palettecount, symbols);
  EXPECT_EQ(chart.chart.palette.palette_item.size(), symbols + 1);
}

TEST(Assembly, BlackAndWhiteSymbolChartBecomesOneThreadPerSymbol) {
  test_support::SymbolChartSpec spec;
  spec.symbols = {U'X', U'O', U'+', U'\u25B2', U'S'};
  spec.cells = test_support::random_symbol_layout(spec.cols * spec.rows, 5, 11, true);
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
  auto chart = assemble_cells(image, test_support::symbol_chart_lattice(spec));
  ASSERT_TRUE(chart.ok());
  expect_one_entry_per_symbol(*chart, spec, 5);
  EXPECT_NE(chart->chart.properties.copyright.find("via symbol clustering"), std::string::npos);
  const auto cloth = parse_colour_text(chart->chart.palette.palette_item[0].color);
  ASSERT_TRUE(cloth.has_value());
  EXPECT_LE(rgb_distance(*cloth, Rgb{255, 255, 255}), 14.0f);
  // Same picture, same chart.
  auto again = assemble_cells(image, test_support::symbol_chart_lattice(spec));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->chart, chart->chart);
}

TEST(Assembly, ColourChartsKeepTheirColours) {
  // Solid coloured cells (no symbols): the colour chart stands.
  test_support::SymbolChartSpec spec;
  spec.symbols = {U' ', U' ', U' '};
  spec.fills = {{200, 30, 30}, {30, 140, 40}, {40, 40, 190}};
  spec.cells = test_support::random_symbol_layout(spec.cols * spec.rows, 3, 11, true);
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
  auto chart = assemble_cells(image, test_support::symbol_chart_lattice(spec));
  ASSERT_TRUE(chart.ok());
  expect_one_entry_per_symbol(*chart, spec, 3);
  EXPECT_EQ(chart->chart.properties.copyright.find("symbol clustering"), std::string::npos);

  // Black symbols printed on the coloured cells: still one thread per colour.
  spec.symbols = {U'X', U'O', U'+'};
  const RgbImage printed = to_rgb8(test_support::draw_symbol_chart(spec));
  auto with_symbols = assemble_cells(printed, test_support::symbol_chart_lattice(spec));
  ASSERT_TRUE(with_symbols.ok());
  expect_one_entry_per_symbol(*with_symbols, spec, 3);
}

TEST(Assembly, FewMarksOnAnAlmostEmptyChartAreStitched) {
  // 20 × 20 cells, 15 of them with a black X: too few glyphs for symbol
  // groups; the marks are stitched in one thread.
  test_support::SymbolChartSpec spec;
  spec.symbols = {U'X'};
  spec.cells.assign(400, -1);
  for (std::uint32_t i = 0; i < 15; ++i) spec.cells[i * 26 % 400] = 0;
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
  auto chart = assemble_cells(image, test_support::symbol_chart_lattice(spec));
  ASSERT_TRUE(chart.ok());
  expect_one_entry_per_symbol(*chart, spec, 1);
}

TEST(Assembly, InkLatticeIsBuiltOnceAgainstItsPaper) {
  test_support::SymbolChartSpec spec;
  spec.symbols = {U'X', U'O'};
  spec.cells = test_support::random_symbol_layout(spec.cols * spec.rows, 2, 11, true);
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
  AssemblyCandidate ink{GridCandidateKind::InkLattice, InkReference{255, 255, 255, 60}};
  auto chart = assemble_cells(image, test_support::symbol_chart_lattice(spec), ink);
  ASSERT_TRUE(chart.ok());
  // No symbol clustering on this path: the ink's colour is one thread.
  EXPECT_EQ(chart->chart.properties.copyright.find("symbol clustering"), std::string::npos);
  EXPECT_EQ(chart->chart.palette.palette_item[0].color, "FFFFFF");

  EXPECT_FALSE(assemble_chart(image, test_support::symbol_chart_lattice(spec), default_image_import_options(), Deadline::passed_already(),
                              {}, std::nullopt, std::nullopt)
                   .ok());
}

}  // namespace
}  // namespace velmorin::image

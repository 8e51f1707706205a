// Charts printed as picture tiles: ruler numerals and their fits, the tile
// cover and seam checks, two-dimensional tiles placed by their rulers, and
// side-by-side bands joined by their repeated columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "engine/pdf/raster/raster_fallback.h"
#include "engine/pdf/raster/raster_tiles.h"
#include "engine/pdf/raster/tile_rulers.h"
#include "engine/pdf/raster/tile_seams.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/raster_pdf.h"
#include "tests/support/charts.h"
#include "tests/support/importer_doubles.h"

namespace velmorin::pdf {
namespace {

using test_support::TileSpan;

// The font name stays empty. The default height of 8 matters to the expected values below, since
// centres and joining depend on it.
PageGlyph digit(char c, float x, float y, float height = 8.0f) {
  return PageGlyph(FontName(), static_cast<char32_t>(c), x, y, height, 0.0f, 0.0f, 0.0f, false);
}

// ---- ruler numerals ---------------------------------------------------------

TEST(TileRulers, NumeralsUprightOnTheirSideAndAlone) {
  // The digits step by 5 points, so the numeral runs from 10 to 25 when the last digit is given
  // the same step, and its centre is 17.5. The y centre lies 0.35 of the height above the
  // baseline: 50 + 0.35 x 8 = 52.8.
  const auto upright = collect_ruler_numerals({digit('1', 10, 50), digit('2', 15, 50), digit('0', 20, 50)}, true);
  ASSERT_EQ(upright.size(), 1u);
  EXPECT_EQ(upright[0].value, 120.0f);
  EXPECT_FLOAT_EQ(upright[0].x, 17.5f);
  EXPECT_FLOAT_EQ(upright[0].y, 52.8f);

  // A lone digit has no step to measure, so its centre comes from the height: 0.278 x 10 = 2.78
  // points to the right of its x.
  const auto single = collect_ruler_numerals({digit('5', 100, 0, 10)}, true);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_NEAR(single[0].x, 102.78f, 1e-4);

  // Both digits share one x, so this is a numeral turned on its side. With true it reads towards
  // larger y, 3 then 1; with false towards smaller y, 1 then 3.
  const PageGlyphList stack = {digit('3', 40, 100), digit('1', 40, 106)};
  EXPECT_EQ(collect_ruler_numerals(stack, true).at(0).value, 31.0f);
  EXPECT_EQ(collect_ruler_numerals(stack, false).at(0).value, 13.0f);

  PageGlyphList five;
  // Five joined digits are too long for a ruler numeral. The run is dropped whole, not cut to its
  // first digits.
  for (int i = 0; i < 5; ++i) five.push_back(digit('1', 10.0f + 5 * i, 0));
  EXPECT_TRUE(collect_ruler_numerals(five, true).empty());

  PageGlyph letter = digit('7', 0, 0);
  // The code points are set afterwards because the helper takes a plain char. A letter and a
  // full-width seven both give nothing, so the digits have to be the ASCII ones.
  letter.code_point = U'A';
  PageGlyph wide = digit('7', 50, 0);
  wide.code_point = U'\uFF17';
  EXPECT_TRUE(collect_ruler_numerals({letter, wide}, true).empty());
}

// Each case sets a second digit against a first at (10, 50) of height 8. A baseline 0.2 off still
// joins and 0.6 does not; a step of 9.1 joins and 9.2 does not; a height differing by 0.01 already
// separates them. A digit on top of the first, or 0.04 beside it, does not continue it either.
TEST(TileRulers, DigitsJoinOnlyCloseOnOneLineAtOneHeight) {
  struct Case {
    PageGlyph second;
    std::size_t numerals;
  } cases[] = {
      {digit('2', 15, 50.2f), 1},     {digit('2', 15, 50.6f), 2},  {digit('2', 15, 50, 8.01f), 2},
      {digit('2', 10 + 9.2f, 50), 2}, {digit('2', 10.04f, 50), 2}, {digit('2', 10 + 9.1f, 50), 1},
      {digit('2', 10, 50), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_ruler_numerals({digit('1', 10, 50), c.second}, true).size(), c.numerals) << c.second.x;
  }
}

TEST(TileRulers, FitsAStraightLineOfNumbers) {
  // Pairs are a printed value and its x, all on one y, as on a ruler along the top or bottom of a
  // page.
  auto line = [](std::vector<std::pair<float, float>> values_at, float y) {
    std::vector<RulerNumeral> out;
    for (auto [v, x] : values_at) out.push_back({v, x, y});
    return out;
  };
  // The second argument names the coordinate the numerals share: 1 for y, 0 for x. The line is
  // position = pitch x value + offset, here 110 = 10 x 10 + 10.
  const auto fit = fit_ruler(line({{10, 110}, {20, 210}, {30, 310}, {40, 410}}, 5), 1);
  ASSERT_TRUE(fit);
  EXPECT_FLOAT_EQ(fit->pitch, 10.0f);
  EXPECT_FLOAT_EQ(fit->offset, 10.0f);
  EXPECT_FLOAT_EQ(fit->max_residual, 0.0f);
  // Three numerals are too few for a fit, while the four above are enough.
  EXPECT_FALSE(fit_ruler(line({{10, 110}, {20, 210}, {30, 310}}, 5), 1));
  // The value 20 printed twice, half a point apart, does not spoil the fit.
  EXPECT_TRUE(fit_ruler(line({{10, 110}, {20, 210}, {20, 210.5f}, {30, 310}, {40, 410}}, 5), 1));
  EXPECT_FALSE(fit_ruler(line({{10, 1}, {20, 1.5f}, {30, 2}, {40, 2.5f}}, 5), 1));  // under a point a unit

  // Two rulers on one page, at y 5 and y 50, may differ slightly. Pitches of 10 and 10.1 are
  // accepted, and the result is one ruler's own 10.1, not the mean; 10 against 10.5 is refused as
  // contradictory.
  auto two = line({{10, 110}, {20, 210}, {30, 310}, {40, 410}}, 5);
  const auto other = line({{10, 111}, {20, 212}, {30, 313}, {40, 414}}, 50);  // pitch 10.1
  two.insert(two.end(), other.begin(), other.end());
  ASSERT_TRUE(fit_ruler(two, 1));
  EXPECT_FLOAT_EQ(fit_ruler(two, 1)->pitch, 10.1f);
  auto apart = line({{10, 110}, {20, 210}, {30, 310}, {40, 410}}, 5);
  const auto far = line({{10, 115}, {20, 220}, {30, 325}, {40, 430}}, 50);  // pitch 10.5
  apart.insert(apart.end(), far.begin(), far.end());
  EXPECT_FALSE(fit_ruler(apart, 1));

  // Row numbers growing down the page.
  std::vector<RulerNumeral> rows;
  // Positions are y = 500 - 10n, so the pitch comes out negative. Callers must not take a pitch to
  // be positive.
  for (int n = 1; n <= 5; ++n) rows.push_back({static_cast<float>(n), 20, 500.0f - 10 * n});
  ASSERT_TRUE(fit_ruler(rows, 0));
  EXPECT_FLOAT_EQ(fit_ruler(rows, 0)->pitch, -10.0f);
}

// ---- cover and seams ----------------------------------------------------------

TEST(TileSeams, CoverChecksInTheirOrder) {
  using K = TileJoinError::Kind;
  // A rectangle is column start and end, then row start and end, with the ends exclusive. An
  // accepted cover gives its widest repeat in cells, a refused one the first check that failed.
  // "Overlap 7" also leaves gaps but reports the overlap, so that check comes before the gap
  // check. "A column short" misses 50 of 10,000 cells and still passes, whereas a missing quarter
  // covers 0.75 and does not.
  struct Case {
    const char* name;
    std::vector<TileRect> tiles;
    std::variant<std::uint32_t, TileJoinError> expected;
  } cases[] = {
      {"one", {{0, 100, 0, 100}}, TileJoinError{K::TooFewTiles}},
      {"one band", {{0, 50, 0, 100}, {50, 100, 0, 100}}, TileJoinError{K::NotTwoDimensional}},
      {"starts 8 apart", {{0, 50, 0, 50}, {8, 100, 50, 100}}, TileJoinError{K::NotTwoDimensional}},
      {"overlap 7", {{0, 50, 0, 50}, {43, 93, 30, 80}}, TileJoinError{K::Overlap, 7}},
      {"quarters", {{0, 50, 0, 50}, {50, 100, 0, 50}, {0, 50, 50, 100}, {50, 100, 50, 100}}, std::uint32_t{0}},
      {"a column short", {{0, 49, 0, 50}, {50, 100, 0, 50}, {0, 50, 50, 100}, {50, 100, 50, 100}}, std::uint32_t{0}},
      {"a tile missing", {{0, 50, 0, 50}, {50, 100, 0, 50}, {0, 50, 50, 100}}, TileJoinError{K::Gap, 0, 0.75f}},
      {"overlap 6 past the edge", {{0, 50, 0, 52}, {44, 106, 0, 52}, {0, 50, 50, 100}, {44, 100, 50, 100}},
       std::uint32_t{6}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_tile_cover(c.tiles, 100, 100), c.expected) << c.name;
  EXPECT_EQ(to_string(TileJoinError{K::Gap, 0, 0.75f}), "Gap(0.75)");
  EXPECT_EQ(to_string(TileJoinError{K::Overlap, 7}), "Overlap(7)");
}

TEST(TileSeams, StripsAreTrimmedAndCompared) {
  // Against `a`, which ends at column 50, `b` repeats 3 columns, `c` repeats 2 and `touching`
  // none, so that last pair has no seam to compare.
  const TileRect a{0, 50, 0, 40}, b{47, 100, 0, 40}, c{48, 100, 0, 40}, touching{50, 100, 0, 40};
  EXPECT_FALSE(compare_tile_seam(a, touching, {}, {}, 0.5f));
  const auto three = compare_tile_seam(a, b, {}, {}, 0.1f);
  ASSERT_TRUE(three);
  // A strip 3 columns by 40 rows loses a cell on each side, leaving 1 x 38. A strip 2 wide is not
  // trimmed, as nothing would remain of it.
  EXPECT_EQ(three->inner_cols, 1u);
  EXPECT_EQ(three->inner_rows, 38u);
  EXPECT_FLOAT_EQ(three->allowed, 2.0f);
  EXPECT_EQ(compare_tile_seam(a, c, {}, {}, 0.1f)->inner_cols, 2u);
  const TileRect wide_a{0, 60, 0, 40}, wide_b{48, 100, 0, 40};
  // Columns 48 to 59 are shared, 12 by 40 cells, trimmed to 10 x 38 = 380. The 95 allowed is a
  // quarter of them.
  EXPECT_FLOAT_EQ(compare_tile_seam(wide_a, wide_b, {}, {}, 0.5f)->allowed, 95.0f);
  // Cells inked in both count nothing; in one only, one each.
  const TileCellSet left = {cell_key(48, 5), cell_key(49, 5), cell_key(48, 6)};
  const TileCellSet right = {cell_key(48, 5), cell_key(49, 7)};
  // (48, 5) is inked on both sides. (49, 5) and (48, 6) are on the left alone and (49, 7) on the
  // right alone, which makes 3.
  EXPECT_EQ(compare_tile_seam(a, c, left, right, 0.1f)->mismatches, 3u);
}

TEST(TileSeams, BandsAndOverlaps) {
  auto cols = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> spans) {
    std::vector<TileRect> out;
    for (auto [s, e] : spans) out.push_back({s, e, 0, 10});
    return out;
  };
  // Bands are counted by where tiles start, not where they end: starts 0 and 45 make two, 0 and 5
  // one. With false the rows are counted, and these tiles share a single row start.
  EXPECT_EQ(count_tile_bands(cols({{0, 50}, {45, 100}, {0, 50}, {45, 100}}), true), 2u);
  EXPECT_EQ(count_tile_bands(cols({{0, 50}, {5, 52}}), true), 1u);
  EXPECT_EQ(count_tile_bands({}, true), 0u);
  EXPECT_EQ(count_tile_bands(cols({{0, 50}, {45, 100}}), false), 1u);
  RulerTile x, y;
  x.rect = {0, 50, 0, 50};
  y.rect = {50, 100, 0, 50};
  // The tiles share all their rows but no column, so they have no cell in common and both overlaps
  // are 0, not 0 and 50.
  EXPECT_EQ(tile_overlap(x, y), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  y.rect = {45, 100, 40, 90};
  EXPECT_EQ(tile_overlap(x, y), (std::pair<std::uint32_t, std::uint32_t>{5, 10}));
}

TEST(TileCells, PaletteColoursWithOrWithoutANumberSign) {
  Palette palette;
  for (const char* colour : {"FF0000", "#00FF00", "0000ff", "#12345", "GG0000", ""}) {
    PaletteItem item;
    item.color = colour;
    palette.palette_item.push_back(item);
  }
  using C = std::array<std::uint8_t, 3>;
  // Each item gives one entry, so list positions match palette positions even for unreadable
  // colours. "#12345" is six characters long and is read as three pairs: "#1" fails and gives 0,
  // then 0x23 and 0x45.
  EXPECT_EQ(palette_rgb_list(palette),
            (std::vector<C>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0x23, 0x45}, {0, 0, 0}, {0, 0, 0}}));
}

// ---- two-dimensional tiles ----------------------------------------------------

// A chart of `cols` x `rows` cells in four thread colours, about half stitched.
test_support::ChartColour patterned_chart() {
  return [](std::uint32_t c, std::uint32_t r) -> std::optional<std::array<std::uint8_t, 3>> {
    static const std::array<std::uint8_t, 3> threads[] = {{200, 30, 40}, {20, 90, 180}, {30, 150, 60}, {90, 60, 20}};
    // Remainders 0 to 3 leave a cell empty and 4 to 8 pick a thread: cell (0, 1) gives 13 % 9 = 4,
    // thread 0. The c * r term makes the pattern change from row to row, so a tile joined at the
    // wrong offset shows up.
    const std::uint32_t h = (c * 7 + r * 13 + c * r) % 9;
    if (h < 4) return std::nullopt;
    return threads[h % 4];
  };
}

// Cells are listed row by row, left to right, without the empty ones. Tests compare whole vectors,
// so a reader has to return this order too.
std::vector<TileCell> expected_cells(const test_support::ChartColour& colour, std::uint32_t cols, std::uint32_t rows) {
  std::vector<TileCell> out;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      if (const auto rgb = colour(c, r)) {
        out.push_back(TileCell{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), {(*rgb)[0], (*rgb)[1], (*rgb)[2]}});
      }
    }
  }
  return out;
}

std::optional<TiledRasterRead> read_2d(const std::string& pdf, std::vector<DeclaredSize> declared) {
  const PdfDocument doc = PdfDocument::open(pdf, {}).value();
  return read_raster_2d(doc, PdfBudgets{}, declared);
}

// Columns 10 and 11 and rows 9 and 10 are each printed twice, so the four tiles join to 24 x 20
// with seams of 2 cells.
const std::vector<TileSpan> kQuarters = {{0, 12, 0, 11}, {10, 24, 0, 11}, {0, 12, 9, 20}, {10, 24, 9, 20}};

// The join must give the same chart whichever way the side numbers are turned.
TEST(RasterTiles2d, TwoByTwoTilesJoinToTheChartExactly) {
  for (const bool side_rows : {false, true}) {
    test_support::TiledChartLayout layout;
    layout.side_rows_top_down = side_rows;
    const auto colour = patterned_chart();
    const auto read = read_2d(test_support::tiled_chart_pdf(colour, kQuarters, layout), {{24, 20}});
    ASSERT_TRUE(read) << side_rows;
    EXPECT_EQ(read->cell_colours, expected_cells(colour, 24, 20));
    EXPECT_EQ(read->tiles, 4u);
    EXPECT_EQ(read->cols, 24u);
    EXPECT_EQ(read->rows, 20u);
    EXPECT_EQ(read->seam_cells, 2u);
    EXPECT_EQ(read->tile_cols, 2u);
    EXPECT_EQ(read->tile_rows, 2u);
    EXPECT_EQ(read->ruler_placed, 1);
    ASSERT_EQ(read->page_reports.size(), 4u);
    EXPECT_EQ(read->page_reports[3].page, 3u);
    EXPECT_EQ(read->page_reports[0].placement, "raster-tile-ruler");
    // The count is the tile's full 12 x 11 = 132 cells, with empty and repeated ones included.
    EXPECT_EQ(read->page_reports[0].cells, 12u * 11u);
    EXPECT_EQ(read->page_reports[0].raster->color_space, "DeviceRGB");
  }
}

TEST(RasterTiles2d, RefusesWhatIsNoTiling) {
  const auto colour = patterned_chart();
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, kQuarters), {}));
  // A declared size the tiles cannot fill is refused: they reach 20 rows of the 200.
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, kQuarters), {{9, 200}}));
  // Three of the four tiles leave a gap.
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, {kQuarters[0], kQuarters[1], kQuarters[2]}), {{24, 20}}));
  // One band of tiles is not two-dimensional.
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, {{0, 12, 0, 20}, {10, 24, 0, 20}}), {{24, 20}}));
  // Pages with only the column ruler end the reading.
  test_support::TiledChartLayout columns_only;
  columns_only.row_ruler = false;
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, kQuarters, columns_only), {{24, 20}}));
}

TEST(RasterTiles2d, SeamsThatDisagreeRefuseTheJoin) {
  // The last tile is drawn from the chart shifted by a row, so its repeated
  // cells disagree with its neighbours'.
  const auto colour = patterned_chart();
  test_support::TiledChartLayout layout;
  // Tiles 0 and 3 share columns 10 and 11 in rows 9 and 10. There the chart has row 9 stitched,
  // row 10 empty and row 11 stitched, so the shifted tile shows the opposite in all 4 cells,
  // against 2.0 allowed.
  layout.tile_colours = {colour, colour, colour, [&](std::uint32_t c, std::uint32_t r) { return colour(c, r + 1); }};
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, kQuarters, layout), {{24, 20}}));
  ::setenv("VELMORIN_DEBUG_RASTER", "", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read_2d(test_support::tiled_chart_pdf(colour, kQuarters, layout), {{24, 20}}));
  const std::string traced = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VELMORIN_DEBUG_RASTER");
  EXPECT_NE(traced.find("[raster2d] seam 0/3 over 2x2 inner 2x2 disagree 4 of 2.0 allowed"), std::string::npos) << traced;
}

// ---- side-by-side bands -------------------------------------------------------

class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    // The double is installed for the whole process, and the fixture keeps its own handle to fill
    // the queue and read the calls. TearDown has to uninstall it, or later tests would meet it.
    recogniser = std::make_shared<test_support::ImageRecogniserDouble>();
    set_image_recogniser(recogniser);
  }
  void TearDown() override { set_image_recogniser(nullptr); }
  std::shared_ptr<test_support::ImageRecogniserDouble> recogniser;
};

// The recogniser's reading of one band: columns [c0, c1) of the chart.
ParsedChart band_reading(const test_support::ChartColour& colour, std::uint32_t c0, std::uint32_t c1,
                         std::uint32_t rows) {
  Chart chart = test_support::blank_chart(c1 - c0, rows);
  chart.palette.palette_item.clear();
  // Threads are numbered in the order they first appear within the band. The same colour can
  // therefore have different indices in neighbouring bands, and the join has to compare colours,
  // not indices.
  std::map<std::array<std::uint8_t, 3>, std::uint32_t> index;
  auto hex = [](const std::array<std::uint8_t, 3>& rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return std::string(text);
  };
  // The cloth takes palette index 0, so the first thread gets 1.
  PaletteItem cloth;
  cloth.color = "FFFFFF";
  chart.palette.palette_item.push_back(cloth);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = c0; c < c1; ++c) {
      const auto rgb = colour(c, r);
      if (!rgb) continue;
      // The palette's size before the new item is pushed is exactly the index that item will have.
      // For a colour already known, emplace changes nothing and returns the earlier index.
      auto [it, fresh] = index.emplace(*rgb, static_cast<std::uint32_t>(chart.palette.palette_item.size()));
      if (fresh) {
        PaletteItem item;
        item.index = it->second;
        item.color = (it->second % 2) ? "#" + hex(*rgb) : hex(*rgb);  // both spellings of a colour
        chart.palette.palette_item.push_back(item);
      }
      // Columns count from the band's own left edge, as a reading of that picture alone would give
      // them.
      chart.fullstitches.stitch.push_back(test_support::full(c - c0, r, it->second));
    }
  }
  ImportReport report = test_support::one_page_report();
  return test_support::read_import(std::move(chart), std::move(report));
}

TEST_F(SideBySide, ThreeBandsJoinByTheirRepeatedColumns) {
  const auto colour = patterned_chart();
  // Declared 40 x 20; bands of columns [0, 16), [13, 30), [27, 40): 3 repeated.
  const std::vector<TileSpan> bands = {{0, 16, 0, 20}, {13, 30, 0, 20}, {27, 40, 0, 20}};
  // Readings are queued in page order, since the double has no other way to tell the bands apart.
  for (const TileSpan& b : bands) recogniser->queue.push_back(band_reading(colour, b.col_start, b.col_end, 20));
  const std::string pdf = test_support::tiled_chart_pdf(colour, bands);
  const PdfDocument doc = PdfDocument::open(pdf, {}).value();
  const auto read = read_tiled_raster(doc, default_pdf_import_options(), PdfBudgets{}, {{40, 20}});
  // The bands are 16, 17 and 13 columns wide, 46 in all against 40 declared. The surplus of 6 over
  // two seams gives the 3 repeated columns.
  ASSERT_TRUE(read);
  EXPECT_EQ(recogniser->calls, (std::vector<std::string>(3, "import_decoded_image")));
  EXPECT_EQ(read->cell_colours, expected_cells(colour, 40, 20));
  EXPECT_EQ(read->tiles, 3u);
  EXPECT_EQ(read->seam_cells, 3u);
  EXPECT_EQ(read->tile_cols, 3u);
  EXPECT_EQ(read->tile_rows, 1u);
  EXPECT_EQ(read->ruler_placed, 0);
  ASSERT_EQ(read->page_reports.size(), 3u);
  EXPECT_EQ(read->page_reports[2].page, 2u);
  EXPECT_TRUE(read->page_reports[2].raster);
}

TEST_F(SideBySide, BandsThatDoNotFitGiveNothing) {
  const auto colour = patterned_chart();
  // Abutting bands add up to exactly 40 and leave no repeated column to join by. The five bands
  // add up to 60 against 48, a surplus of 12 that divides evenly over four seams, so their widths
  // alone would not rule them out.
  struct Case {
    const char* name;
    std::vector<TileSpan> bands;
    std::uint32_t declared_cols;
  } cases[] = {
      {"abutting bands", {{0, 20, 0, 20}, {20, 40, 0, 20}}, 40},
      {"equal widths are one band", {{0, 21, 0, 20}, {19, 40, 0, 20}}, 40},
      {"one row too many", {{0, 16, 0, 21}, {13, 30, 0, 21}, {27, 40, 0, 21}}, 40},
      {"five bands", {{0, 10, 0, 20}, {8, 19, 0, 20}, {17, 29, 0, 20}, {27, 40, 0, 20}, {38, 52, 0, 20}}, 48},
  };
  for (const Case& c : cases) {
    // Puts a fresh double in place for each case. A refused case may leave readings in the queue,
    // and the next one would otherwise take them as its own.
    SetUp();
    for (const TileSpan& b : c.bands) recogniser->queue.push_back(band_reading(colour, b.col_start, b.col_end, b.row_end));
    const PdfDocument doc = PdfDocument::open(test_support::tiled_chart_pdf(colour, c.bands), {}).value();
    EXPECT_FALSE(read_tiled_raster(doc, default_pdf_import_options(), PdfBudgets{}, {{c.declared_cols, 20}})) << c.name;
  }
}

}  // namespace
}  // namespace velmorin::pdf

// Charts at a slant: the border of a turned chart and of one seen in
// perspective, the straightened picture, and such charts read cell by cell
// through grid adoption; a level chart is left as it is. Also a chart whose
// pitch is not a whole number of pixels, read without drifting off its grid.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/image/assembly/grid_adoption.h"
#include "engine/image/cells/cells.h"
#include "engine/image/grid/straighten.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;
using test_support::Colour;

using test_support::soon;

// A colour chart of 30 × 20 cells with a black border and bold tenth lines,
// with room around it to turn.
ChartSpec slanted_chart(float rotation, float pitch = 14) {
  ChartSpec spec = test_support::colour_chart_spec();
  spec.cols = 30;
  spec.rows = 20;
  spec.bold = {0, 0, 0};
  spec.pitch_x = spec.pitch_y = pitch;
  spec.left = 60;
  spec.top = 50;
  spec.width = static_cast<std::uint32_t>(2 * spec.left + pitch * spec.cols);
  spec.height = static_cast<std::uint32_t>(2 * spec.top + pitch * spec.rows);
  spec.rotation_degrees = rotation;
  return spec;
}

// The share of the chart's cells read with the colour they were drawn in
// (cloth cells read as no stitch).
double cells_right(const Chart& chart, const ChartSpec& spec) {
  ChartSpec level = spec;
  level.rotation_degrees = 0;
  const DecodedImage drawn = test_support::draw_chart(level);
  std::map<std::pair<std::uint32_t, std::uint32_t>, Rgb> read;
  for (const FullStitch& s : chart.fullstitches.stitch) {
    const PaletteItem* item = find_palette_item(chart.palette, s.palindex);
    if (item == nullptr) continue;
    if (const auto colour = parse_colour_text(item->color)) read[{s.x, s.y}] = *colour;
  }
  std::size_t right = 0;
  for (std::uint32_t r = 0; r < spec.rows; ++r) {
    for (std::uint32_t c = 0; c < spec.cols; ++c) {
      const auto x = static_cast<std::uint32_t>(spec.left + (static_cast<float>(c) + 0.5f) * spec.pitch_x);
      const auto y = static_cast<std::uint32_t>(spec.top + (static_cast<float>(r) + 0.5f) * spec.pitch_y);
      const std::size_t at = (std::size_t{y} * drawn.width + x) * 3;
      const Rgb fill{drawn.pixels[at], drawn.pixels[at + 1], drawn.pixels[at + 2]};
      const bool cloth = fill.r == spec.paper[0] && fill.g == spec.paper[1] && fill.b == spec.paper[2];
      const auto found = read.find({c, r});
      if (cloth) right += found == read.end();
      else right += found != read.end() && rgb_distance(found->second, fill) <= 30.0f;
    }
  }
  return static_cast<double>(right) / static_cast<double>(std::size_t{spec.cols} * spec.rows);
}

// Where the chart's corner (u, v) lands in the picture turned about its centre.
GridPoint turned(const ChartSpec& spec, float u, float v) {
  const float a = spec.rotation_degrees * 3.14159265f / 180.0f;
  const float cx = static_cast<float>(spec.width) / 2, cy = static_cast<float>(spec.height) / 2;
  const float du = u - cx, dv = v - cy;
  return {cx + du * std::cos(a) - dv * std::sin(a), cy + du * std::sin(a) + dv * std::cos(a)};
}

TEST(Straighten, BorderOfATurnedChartAndItsTilt) {
  const ChartSpec spec = slanted_chart(1.5f);
  auto border = find_chart_border(test_support::draw_chart(spec), soon());
  ASSERT_TRUE(border.ok());
  ASSERT_TRUE(border->has_value());
  const float right = spec.left + spec.pitch_x * spec.cols, bottom = spec.top + spec.pitch_y * spec.rows;
  const std::array<GridPoint, 4> expected = {turned(spec, spec.left, spec.top), turned(spec, right, spec.top),
                                             turned(spec, right, bottom), turned(spec, spec.left, bottom)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR((*border)->corners[i].x, expected[i].x, 1.5) << "corner " << i;
    EXPECT_NEAR((*border)->corners[i].y, expected[i].y, 1.5) << "corner " << i;
  }
  EXPECT_NEAR(quad_tilt_degrees(**border), 1.5, 0.2);
}

TEST(Straighten, LevelChartAndPicturesWithoutBorderAreLeftAsTheyAre) {
  auto level = straighten_chart(test_support::draw_chart(slanted_chart(0)), soon());
  ASSERT_TRUE(level.ok());
  EXPECT_FALSE(level->has_value());
  auto blank = straighten_chart(test_support::plain_image(300, 200, PixelLayout::Rgb8, 240), soon());
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->has_value());
  auto late = straighten_chart(test_support::draw_chart(slanted_chart(1)), Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

// The grey made for the border search is handed on exactly when the picture
// is read as it is: the picture's own grey for a level chart and a picture
// without border, none for a turned chart (read from its warped copy), a
// picture too small to search, or a search out of time.
TEST(Straighten, GreyOfTheBorderSearchIsHandedOnWhenThePictureStaysAsItIs) {
  struct Case {
    const char* name;
    DecodedImage picture;
    bool straightened, grey_kept;
  };
  const Case cases[] = {
      {"level", test_support::draw_chart(slanted_chart(0)), false, true},
      {"blank", test_support::plain_image(300, 200, PixelLayout::Rgb8, 240), false, true},
      {"turned", test_support::draw_chart(slanted_chart(1.5f)), true, false},
      {"small", test_support::plain_image(79, 200, PixelLayout::Rgb8, 240), false, false},
  };
  for (const Case& c : cases) {
    std::optional<GreyImage> grey = GreyImage{1, 1, {7}};
    auto found = straighten_chart(c.picture, soon(), grey);
    ASSERT_TRUE(found.ok()) << c.name;
    EXPECT_EQ(found->has_value(), c.straightened) << c.name;
    ASSERT_EQ(grey.has_value(), c.grey_kept) << c.name;
    if (grey) {
      EXPECT_EQ(grey->pixels, to_grey(c.picture).pixels) << c.name;
    }
  }
  std::optional<GreyImage> grey = GreyImage{1, 1, {7}};
  EXPECT_FALSE(straighten_chart(test_support::draw_chart(slanted_chart(0)), Deadline::passed_already(), grey).ok());
  EXPECT_FALSE(grey.has_value());
}

// Turned scans and a photo-like slant, each read through adoption: size and
// cells as drawn.
TEST(Straighten, SlantedChartsAreReadCellByCell) {
  struct Case {
    const char* name;
    float rotation;
    std::array<std::array<float, 2>, 4> moves;
  };
  const Case cases[] = {
      {"turned 1.2 degrees", 1.2f, {}},
      {"turned -2 degrees", -2.0f, {}},
      {"seen in perspective", 0.8f, {{{12, 9}, {-7, 14}, {-15, -6}, {9, -12}}}},
  };
  for (const Case& c : cases) {
    const ChartSpec spec = slanted_chart(c.rotation);
    DecodedImage picture = test_support::draw_chart(spec);
    if (c.moves != std::array<std::array<float, 2>, 4>{}) {
      picture = test_support::seen_in_perspective(picture, c.moves, Colour{90, 80, 70});
    }
    auto adopted = adopt_grid(picture, ImageImportOptions{}, soon());
    ASSERT_TRUE(adopted.ok()) << c.name << ": " << adopted.error().to_string();
    EXPECT_EQ(adopted->chart.properties.chartwidth, spec.cols) << c.name;
    EXPECT_EQ(adopted->chart.properties.chartheight, spec.rows) << c.name;
    EXPECT_GE(cells_right(adopted->chart, spec), 0.97) << c.name;
    // The grid is the recogniser's own, even where it was read off the
    // chart's border the way a grid the user places is read.
    EXPECT_EQ(adopted->chart.properties.copyright.rfind("Extracted from image via auto-detected grid: 30x20;", 0), 0u)
        << c.name << ": " << adopted->chart.properties.copyright;
    EXPECT_EQ(adopted->report.page_role, "raster") << c.name;
    // Same picture, same chart.
    auto again = adopt_grid(picture, ImageImportOptions{}, soon());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->chart, adopted->chart) << c.name;
  }
}

// A turned chart whose lower rows lost their thin rules (as soft rules drop
// out of a photo): the grid found inside covers only part of it, so the
// chart is read on the cells of its border, which the recogniser found and
// the chart names as such, never as a grid the user placed.
TEST(Straighten, AChartReadOnItsBorderNamesTheGridAsDetected) {
  ChartSpec spec = slanted_chart(-2.0f);
  spec.rows = 25;
  spec.height = static_cast<std::uint32_t>(2 * spec.top + spec.pitch_y * spec.rows);
  ChartSpec lower = spec;
  lower.thin_lines = false;
  DecodedImage picture = test_support::draw_chart(spec);
  const DecodedImage without_rules = test_support::draw_chart(lower);
  const std::size_t from = std::size_t{picture.width} * 3 * static_cast<std::size_t>(spec.top + spec.pitch_y * 12);
  std::copy(without_rules.pixels.begin() + static_cast<std::ptrdiff_t>(from), without_rules.pixels.end(),
            picture.pixels.begin() + static_cast<std::ptrdiff_t>(from));
  auto adopted = adopt_grid(picture, ImageImportOptions{}, soon());
  ASSERT_TRUE(adopted.ok()) << adopted.error().to_string();
  EXPECT_EQ(adopted->chart.properties.copyright.rfind("Extracted from image via auto-detected grid: ", 0), 0u)
      << adopted->chart.properties.copyright;
  EXPECT_EQ(adopted->report.page_role, "raster");
  EXPECT_EQ(adopted->report.report.pages.at(0).placement, "raster");
}

// A pitch of 13.87 px: a lattice rounded to 14 px would be 4 px off by the
// thirtieth column.
TEST(Straighten, FractionalPitchIsFollowedAcrossTheChart) {
  const ChartSpec spec = slanted_chart(0, 13.87f);
  auto adopted = adopt_grid(test_support::draw_chart(spec), ImageImportOptions{}, soon());
  ASSERT_TRUE(adopted.ok()) << adopted.error().to_string();
  EXPECT_EQ(adopted->chart.properties.chartwidth, spec.cols);
  EXPECT_EQ(adopted->chart.properties.chartheight, spec.rows);
  EXPECT_GE(cells_right(adopted->chart, spec), 0.99);
}

}  // namespace
}  // namespace velmorin::image

namespace velmorin::image {
namespace {

TEST(Straighten, UnevenLightIsEvenedOutAndEvenLightLeftAlone) {
  // Paper lit from the left, falling from 255 to 200; a dark square on it.
  const DecodedImage lit = test_support::picture_of(400, 300, [](std::uint32_t x, std::uint32_t y) {
    const float light = 1.0f - 0.215f * static_cast<float>(x) / 400.0f;
    const bool fill = x >= 150 && x < 250 && y >= 100 && y < 200;
    const float v = (fill ? 100.0f : 255.0f) * light;
    const auto c = static_cast<std::uint8_t>(std::lround(v));
    return Colour{c, c, c};
  });
  auto even = even_out_paper(lit, std::nullopt, soon());
  ASSERT_TRUE(even.ok());
  const auto grey_at = [&](std::uint32_t x, std::uint32_t y) { return even->pixels[(std::size_t{y} * 400 + x) * 3]; };
  for (const std::uint32_t x : {5u, 120u, 280u, 395u}) EXPECT_NEAR(grey_at(x, 20), 255, 6) << x;
  EXPECT_NEAR(grey_at(160, 150), 100, 8);
  EXPECT_NEAR(grey_at(240, 150), 100, 8);

  const DecodedImage scan = test_support::draw_chart(test_support::colour_chart_spec());
  auto same = even_out_paper(scan, std::nullopt, soon());
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->pixels, scan.pixels);
  EXPECT_FALSE(even_out_paper(lit, std::nullopt, Deadline::passed_already()).ok());
}

TEST(Straighten, PerspectiveTellsAPhotoFromATurnedScan) {
  const auto quad = [](std::array<GridPoint, 4> c) { return ChartQuad{c}; };
  EXPECT_FALSE(seen_in_perspective(quad({GridPoint{0, 0}, {400, 0}, {400, 300}, {0, 300}})));
  // The same rectangle turned by 2 degrees.
  const float a = 2.0f * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
  const auto turn = [&](float x, float y) { return GridPoint{x * c - y * s, x * s + y * c}; };
  EXPECT_FALSE(seen_in_perspective(quad({turn(0, 0), turn(400, 0), turn(400, 300), turn(0, 300)})));
  EXPECT_TRUE(seen_in_perspective(quad({GridPoint{10, 5}, {395, 0}, {405, 300}, {0, 290}})));
}

TEST(Straighten, CellCountsOfAnUprightBorderFromItsRules) {
  const ChartSpec spec = slanted_chart(0);
  const float right = spec.left + spec.pitch_x * spec.cols, bottom = spec.top + spec.pitch_y * spec.rows;
  const ChartQuad border{{GridPoint{spec.left, spec.top}, {right, spec.top}, {right, bottom}, {spec.left, bottom}}};
  auto counts = border_cell_counts(test_support::draw_chart(spec), border, soon());
  ASSERT_TRUE(counts.ok());
  ASSERT_TRUE(counts->has_value());
  EXPECT_EQ((*counts)->first, spec.cols);
  EXPECT_EQ((*counts)->second, spec.rows);
  auto blank = border_cell_counts(test_support::plain_image(540, 380, PixelLayout::Rgb8, 250), border, soon());
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->has_value());
}

}  // namespace
}  // namespace velmorin::image

// The fine-lattice reader and its parts: the Fourier period of a profile,
// the cell count of an axis, the central pixels of a cell, cloth, Otsu's
// threshold, ink colour grouping, and whole pictures of 4-px cells.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/assembly/fine_lattice.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::soon;

// The gradient profile of a 200-px white axis with a one-pixel black rule
// every `every` pixels from `first` on.
std::vector<std::uint32_t> ruled_profile(std::uint32_t every, std::uint32_t first) {
  std::vector<int> grey(200, 255);
  for (std::uint32_t x = first; x < 200; x += every) grey[x] = 0;
  std::vector<std::uint32_t> profile(200, 0);
  for (std::size_t i = 0; i + 1 < grey.size(); ++i) profile[i] = static_cast<std::uint32_t>(std::abs(grey[i + 1] - grey[i]));
  return profile;
}

// A smooth profile with the given period.
std::vector<std::uint32_t> wave_profile(double period) {
  std::vector<std::uint32_t> profile(300);
  for (std::size_t i = 0; i < profile.size(); ++i) {
    profile[i] = static_cast<std::uint32_t>(std::lround(100 + 100 * std::cos(2 * 3.14159265358979 * i / period)));
  }
  return profile;
}

TEST(FourierAxisPitch, FindsTheRulePeriodAndWhereTheRulesLie) {
  auto found = fourier_axis_pitch(ruled_profile(4, 0), soon());
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_NEAR((*found)->pitch, 4.0, 0.001);
  EXPECT_NEAR((*found)->strength, 0.70, 0.03);
  EXPECT_NEAR((*found)->rules_at, 0.5, 0.05);
  found = fourier_axis_pitch(ruled_profile(4, 1), soon());
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_NEAR((*found)->rules_at, 1.5, 0.05);
}

TEST(FourierAxisPitch, RefusesFlatHarmonicAndOutOfWindowProfiles) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> profile;
  } cases[] = {
      {"empty", {}},
      {"flat", std::vector<std::uint32_t>(100, 7)},
      {"rules every 8 px: period 4 is a harmonic", ruled_profile(8, 0)},
      {"period 3.02", wave_profile(3.02)},
      {"period 5.97", wave_profile(5.97)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = fourier_axis_pitch(c.profile, soon());
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
  }
  auto late = fourier_axis_pitch(ruled_profile(4, 0), Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(FineLattice, AxisCellCounts) {
  const struct {
    std::uint32_t extent;
    FineLattice lattice;
    std::uint32_t count;  // 0: refused with the reason
    const char* reason;
  } cases[] = {
      {47, {5.0, 0.7, 0.5}, 0, "too few cells"},
      {100, {4.3, 0.7, 0.5}, 0, "not a whole number of cells"},
      {100, {4.0, 0.7, 2.0}, 0, "rules are off the cell boundaries"},
      {100, {4.0, 0.7, 0.5}, 25, ""},
      {100, {4.0, 0.7, 3.5}, 25, ""},
  };
  for (const auto& c : cases) {
    const auto count = axis_cell_count(c.extent, c.lattice);
    if (c.count == 0) {
      ASSERT_FALSE(count.ok());
      EXPECT_EQ(count.error(), c.reason);
    } else {
      ASSERT_TRUE(count.ok()) << count.error();
      EXPECT_EQ(*count, c.count);
    }
  }
}

TEST(FineLattice, CellsReadTheirCentralPixels) {
  // Red is ten times the column: a cell's mean red tells which columns it read.
  const auto image_of_width = [](std::uint32_t w) {
    return to_rgb8(test_support::picture_of(w, 4, [](std::uint32_t x, std::uint32_t) {
      return test_support::Colour{static_cast<std::uint8_t>(10 * x), 0, 0};
    }));
  };
  const struct {
    std::uint32_t width;  // 10 cells across
    float first_cell_red;
  } cases[] = {{40, 15.0f}, {50, 20.0f}, {32, 10.0f}};
  for (const auto& c : cases) {
    auto colours = read_lattice_cell_colours(image_of_width(c.width), 10, 1, soon());
    ASSERT_TRUE(colours.ok());
    ASSERT_EQ(colours->size(), 10u);
    EXPECT_FLOAT_EQ((*colours)[0][0], c.first_cell_red) << c.width;
  }
}

TEST(FineLattice, ClothAndOtsu) {
  const std::vector<ColourF> cells{{250, 250, 240}, {251, 249, 241}, {252, 251, 242}, {10, 10, 10}, {11, 9, 10}};
  EXPECT_EQ(estimate_cloth_colour(cells), (ColourF{251, 250, 241}));
  EXPECT_EQ(estimate_cloth_colour({}), (ColourF{255, 255, 255}));

  std::vector<float> split(50, 1.0f);
  split.insert(split.end(), 50, 100.0f);
  const auto otsu = otsu_threshold(split);
  ASSERT_TRUE(otsu.has_value());
  EXPECT_GT(otsu->first, 1.0f);
  EXPECT_LT(otsu->first, 100.0f);
  EXPECT_NEAR(otsu->second, 1.0, 1e-9);
  EXPECT_FALSE(otsu_threshold(std::vector<float>(9, 3.0f)).has_value());
  EXPECT_FALSE(otsu_threshold({}).has_value());
}

std::vector<ColourF> repeated(ColourF colour, std::size_t n) { return std::vector<ColourF>(n, colour); }

TEST(GroupInkColours, FoldsMergesAndAbsorbs) {
  // All within 24 of the first: one group, its rounded mean everywhere.
  auto one = group_ink_colours({{100, 100, 100}, {110, 100, 100}, {100, 112, 100}}, soon());
  ASSERT_TRUE(one.ok() && one->has_value());
  for (const Rgb& c : **one) EXPECT_EQ(c, (Rgb{103, 104, 100}));

  // Two colours 30 apart on 500 cells each stay apart.
  std::vector<ColourF> two = repeated({100, 100, 100}, 500);
  const auto more = repeated({130, 100, 100}, 500);
  two.insert(two.end(), more.begin(), more.end());
  auto kept = group_ink_colours(two, soon());
  ASSERT_TRUE(kept.ok() && kept->has_value());
  EXPECT_EQ((**kept).front(), (Rgb{100, 100, 100}));
  EXPECT_EQ((**kept).back(), (Rgb{130, 100, 100}));

  // Groups founded at red 0, 33 and 58, with members that bring their means
  // to 9, 29 and 52: a-b 20 apart merge first; the merged mean (19) then
  // lies 33 from c, which stays.
  std::vector<ColourF> chain;
  for (const float red : {0.0f, 18.0f, 33.0f, 25.0f, 58.0f, 46.0f}) {
    const auto block = repeated({red, 0, 0}, 10);
    chain.insert(chain.end(), block.begin(), block.end());
  }
  auto chained = group_ink_colours(chain, soon());
  ASSERT_TRUE(chained.ok() && chained->has_value());
  EXPECT_EQ((**chained)[0], (Rgb{19, 0, 0}));
  EXPECT_EQ((**chained)[25], (Rgb{19, 0, 0}));
  EXPECT_EQ((**chained)[45], (Rgb{52, 0, 0}));

  // 10,000 cells and a far group of 8: the 8 take the nearest large colour.
  std::vector<ColourF> many = repeated({200, 0, 0}, 9992);
  const auto stray = repeated({0, 200, 0}, 8);
  many.insert(many.end(), stray.begin(), stray.end());
  auto absorbed = group_ink_colours(many, soon());
  ASSERT_TRUE(absorbed.ok() && absorbed->has_value());
  EXPECT_EQ((**absorbed).back().g, 0);

  // 1,500 cells in groups of 3: none is large, nothing is absorbed.
  std::vector<ColourF> scattered;
  for (int i = 0; i < 1500; ++i) {
    scattered.push_back({static_cast<float>(30 * (i / 3 % 8)), static_cast<float>(30 * (i / 24 % 8)),
                         static_cast<float>(30 * (i / 192))});
  }
  auto untouched = group_ink_colours(scattered, soon());
  ASSERT_TRUE(untouched.ok() && untouched->has_value());
  EXPECT_EQ((**untouched)[3], (Rgb{30, 0, 0}));

  // A 513th colour far from the 512 centres: none.
  std::vector<ColourF> distinct;
  for (int i = 0; i < 513; ++i) {
    distinct.push_back({static_cast<float>(30 * (i % 8)), static_cast<float>(30 * (i / 8 % 8)),
                        static_cast<float>(30 * (i / 64 % 9))});
  }
  auto refused = group_ink_colours(distinct, soon());
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->has_value());
}

// A chart of 4-px cells filling the whole picture, rules on the cell edges.
test_support::ChartSpec fine_chart(std::uint32_t cols, std::uint32_t rows) {
  test_support::ChartSpec spec = test_support::colour_chart_spec();
  spec.left = 0;
  spec.top = 0;
  spec.pitch_x = spec.pitch_y = 4;
  spec.cols = cols;
  spec.rows = rows;
  spec.width = 4 * cols;
  spec.height = 4 * rows;
  spec.bold_every = 0;
  spec.line = spec.bold = {170, 170, 170};
  return spec;
}

TEST(ReadFineLattice, ReadsAChartOfFourPixelCells) {
  auto read = read_fine_lattice(test_support::draw_chart(fine_chart(100, 80)), ImageImportOptions{}, soon());
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  ASSERT_TRUE(read->has_value());
  const Chart& chart = (*read)->chart;
  EXPECT_EQ(chart.properties.chartwidth, 100u);
  EXPECT_EQ(chart.properties.chartheight, 80u);
  ASSERT_FALSE(chart.palette.palette_item.empty());
  EXPECT_EQ(chart.palette.palette_item[0].number, "cloth");
  EXPECT_EQ(chart.palette.palette_item.size(), 7u);
}

TEST(ReadFineLattice, Declines) {
  // Too small, even with the budget spent.
  auto small = read_fine_lattice(test_support::plain_image(29, 500, PixelLayout::Rgb8, 255), ImageImportOptions{},
                                 Deadline::passed_already());
  ASSERT_TRUE(small.ok());
  EXPECT_FALSE(small->has_value());
  auto blank = read_fine_lattice(test_support::plain_image(200, 200, PixelLayout::Rgb8, 255), ImageImportOptions{},
                                 soon());
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->has_value());
  // About 97 % of the cells ink, in 60 dark colours each rarer than the
  // cloth: the ink share is out of range.
  test_support::ChartSpec full = fine_chart(60, 50);
  full.fills = {full.paper, full.paper};
  for (std::uint8_t i = 0; i < 60; ++i) {
    full.fills.push_back({static_cast<std::uint8_t>(20 * (i % 5)), static_cast<std::uint8_t>(20 * (i / 5 % 4)),
                          static_cast<std::uint8_t>(40 * (i / 20))});
  }
  auto inked = read_fine_lattice(test_support::draw_chart(full), ImageImportOptions{}, soon());
  ASSERT_TRUE(inked.ok());
  EXPECT_FALSE(inked->has_value());
  auto late = read_fine_lattice(test_support::draw_chart(fine_chart(60, 50)), ImageImportOptions{},
                                Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

}  // namespace
}  // namespace velmorin::image

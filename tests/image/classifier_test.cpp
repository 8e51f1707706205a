// The chart-shape gate, its dominant colours, and the chart likelihood
// scores.

#include <gtest/gtest.h>

#include "engine/image/grid/chart_scores.h"
#include "engine/image/grid/classifier.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;
using test_support::Colour;
using test_support::picture_of;

using test_support::no_hurry;

// A 200 × 200 frame of 20 × 20 cells of 10 px.
ChartSpec cells_frame() {
  // The lattice starts at pixel 0 and 20 cells of 10 px fill the 200 px exactly, so cell (c, r)
  // covers x from 10c to 10c + 9 and y likewise. Tests that pass 20 × 20 counts without any origin
  // rely on this fit.
  ChartSpec spec;
  spec.width = spec.height = 200;
  spec.left = spec.top = 0;
  spec.pitch_x = spec.pitch_y = 10;
  spec.cols = spec.rows = 20;
  spec.thin_lines = false;
  return spec;
}

// A call that ends in an error fails the test here and then reads as false, so the error is
// recorded even where the test expects a refusal. The check before the dereference keeps an error
// result from being read as a value.
bool admits(const DecodedImage& frame, std::uint32_t cols = 20, std::uint32_t rows = 20) {
  auto admitted = admits_chart_shape(frame, cols, rows, no_hurry());
  EXPECT_TRUE(admitted);
  return admitted && *admitted;
}

TEST(ChartShape, AdmitsChartsAndRefusesSolidDarkPictures) {
  ChartSpec symbols = cells_frame();
  symbols.symbols = true;
  symbols.mark_every_cell = true;
  symbols.mark_size = 0.4f;
  ChartSpec colours = cells_frame();
  colours.fills = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {40, 200, 220}, {240, 120, 20}};
  ChartSpec solid = cells_frame();
  // Near-black and near-white alone: the fills are as flat as those of the colour chart, but there
  // are two of them instead of six, and the frame is refused.
  solid.fills = {{10, 10, 10}, {240, 240, 240}};
  // A dark photograph-like gradient: every cell solid and dark, few colours.
  const DecodedImage dark_gradient =
      picture_of(200, 200, [](std::uint32_t x, std::uint32_t) { return Colour{std::uint8_t(x / 5), std::uint8_t(x / 5), std::uint8_t(x / 5)}; });
  // Bold black text in heavy strokes filling the cells.
  const DecodedImage heavy_text = picture_of(200, 200, [](std::uint32_t x, std::uint32_t y) {
    // Each stroke cell is black on 9 of its 10 rows, and three cell columns in four carry strokes.
    // Column 35 / 10 = 3 stays white, while column 45 / 10 = 4 is black again.
    const bool stroke = (y % 10) < 9 && ((x / 10) % 4 != 3);
    return stroke ? Colour{0, 0, 0} : Colour{255, 255, 255};
  });
  const struct {
    const char* name;
    DecodedImage frame;
    bool admitted;
  } cases[] = {
      {"blank paper", test_support::draw_chart(cells_frame()), true},
      {"symbol chart", test_support::draw_chart(symbols), true},
      {"colour chart", test_support::draw_chart(colours), true},
      {"solid dark fills in two colours", test_support::draw_chart(solid), false},
      {"dark gradient photo", dark_gradient, false},
      {"heavy black text", heavy_text, false},
  };
  // The case name goes into the failure message, since a bare true/false mismatch would not say
  // which picture was misjudged.
  for (const auto& c : cases) EXPECT_EQ(admits(c.frame), c.admitted) << c.name;
}

TEST(ChartShape, SmallLatticesAndTinyFramesAreAdmitted) {
  const DecodedImage black = test_support::plain_image(200, 200, PixelLayout::Rgb8, 0);
  // This refusal is the baseline: the same black frame is admitted below with fewer columns, so it
  // is the lattice size that decides there and not the picture.
  EXPECT_FALSE(admits(black));
  // Fewer than 10 cells a side: admitted at once, even past the deadline.
  auto small = admits_chart_shape(black, 9, 20, Deadline::passed_already());
  // One short side is enough, as 9 columns against 20 rows shows. A value instead of a timeout
  // means the size test runs before the deadline is looked at.
  ASSERT_TRUE(small);
  EXPECT_TRUE(*small);
  // A frame 7 px wide has no ink pass: admitted.
  EXPECT_TRUE(admits(test_support::plain_image(7, 200, PixelLayout::Rgb8, 0)));
  // With 10 cells on both sides the shortcut no longer applies, so the spent deadline surfaces as
  // a Timeout error.
  auto late = admits_chart_shape(black, 10, 10, Deadline::passed_already());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(DominantColours, BucketsMeansAndSeparation) {
  std::vector<RgbSample> samples;
  for (int i = 0; i < 10; ++i) samples.push_back({100, 100, 100});
  for (int i = 0; i < 10; ++i) samples.push_back({116, 100, 100});  // exactly 16 apart, another bucket
  samples.push_back({250, 0, 0});                                    // a single sample: dropped
  const auto colours = dominant_colours(samples);
  // The two groups of ten have means exactly 16 apart, which is not enough to count as separate
  // colours. The second is dropped and not blended in: a blend would have given red 108.
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0], (MeanColour{100, 100, 100}));  // equal counts: smaller red first

  std::vector<RgbSample> two(5, RgbSample{0, 0, 200});
  two.insert(two.end(), 5, RgbSample{200, 0, 0});
  // Both groups survive because they lie far apart. Their counts are equal, so the smaller red
  // comes first and blue leads.
  EXPECT_EQ(dominant_colours(two), (std::vector<MeanColour>{{0, 0, 200}, {200, 0, 0}}));
  EXPECT_TRUE(dominant_colours({}).empty());
}

TEST(ChartScores, DiversityTimesUniformity) {
  // The score is a product, so either factor at zero makes it zero. One flat colour is perfectly
  // uniform but has no diversity; six flat colours reach the full 1.0.
  ChartSpec six = cells_frame();
  six.fills = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
  six.seed = 7;
  const struct {
    const char* name;
    DecodedImage image;
    std::uint32_t cols;
    float score;
  } cases[] = {
      {"one flat colour", test_support::plain_image(200, 200, PixelLayout::Rgb8, 90), 20, 0.0f},
      {"six flat colours", test_support::draw_chart(six), 20, 1.0f},
      {"three columns", test_support::draw_chart(six), 3, 0.0f},
      {"39 px wide", test_support::plain_image(39, 500, PixelLayout::Rgb8, 90), 20, 0.0f},
  };
  // Too few columns or too narrow an image gives a score of 0 and not an error, so the result must
  // hold a value in each case.
  for (const auto& c : cases) {
    auto score = chart_likelihood_score(c.image, c.cols, 20, no_hurry());
    ASSERT_TRUE(score) << c.name;
    EXPECT_FLOAT_EQ(*score, c.score) << c.name;
  }
  // A 3 × 3 lattice would score 0, yet the spent deadline turns the call into an error: here the
  // deadline comes before the size shortcut, the reverse of the order in admits_chart_shape.
  EXPECT_FALSE(chart_likelihood_score(test_support::plain_image(200, 200, PixelLayout::Rgb8, 90), 3, 3,
                                      Deadline::passed_already()));
}

TEST(ChartScores, VarianceOfSampleCellsSetsUniformity) {
  // The sample points at 0.2 and 0.8 of each 10-px cell read grey 68 and
  // 132: variance 1024, uniformity 0.488. The cell centres show three colour
  // classes by row: diversity 0.4.
  const DecodedImage image = picture_of(200, 200, [](std::uint32_t x, std::uint32_t y) {
    // Column 5 of a cell is its centre and carries the row's base grey; the other columns carry
    // the two sample greys. Centre and off-centre readings thus see different pixels, which lets
    // one picture set diversity and uniformity independently.
    const std::uint32_t in = x % 10;
    const std::uint8_t base = (y / 10) % 3 == 0 ? 20 : (y / 10) % 3 == 1 ? 100 : 180;
    if (in == 5) return Colour{base, base, base};
    // 31.6227766 is the square root of 1000. Stored as whole bytes the values become 68 and 132,
    // each 32 from their mean of 100, hence the variance of 32 × 32 = 1024.
    const std::uint8_t v = static_cast<std::uint8_t>(in < 5 ? 100 - 31.6227766 : 100 + 31.6227766 + 0.5);
    return Colour{v, v, v};
  });
  auto score = chart_likelihood_score(image, 20, 20, no_hurry());
  ASSERT_TRUE(score);
  // The byte rounding gives 0.4 × 0.488 = 0.195 and not 0.2, which the tolerance of 0.01 absorbs.
  EXPECT_NEAR(*score, 0.4f * 0.5f, 0.01f);
}

TEST(ChartScores, UserGridScoreSkipsPointsOutside) {
  ChartSpec six = cells_frame();
  six.fills = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
  const DecodedImage image = test_support::draw_chart(six);
  UserGrid grid;
  // The corners run clockwise from the top left: top left, top right, bottom right, bottom left.
  grid.corners = {GridPoint{0, 0}, GridPoint{200, 0}, GridPoint{200, 200}, GridPoint{0, 200}};
  grid.cols = grid.rows = 20;
  EXPECT_FLOAT_EQ(user_grid_likelihood_score(image, grid), 1.0f);
  // Half the grid hangs off the right edge: the rest still scores.
  grid.corners = {GridPoint{100, 0}, GridPoint{300, 0}, GridPoint{300, 200}, GridPoint{100, 200}};
  // The shift is a whole number of cells, so columns 0 to 9 still sit on drawn cells at x 100 to
  // 199 and columns 10 to 19 fall outside. An unchanged score of 1.0 shows that skipped points do
  // not pull it down.
  EXPECT_FLOAT_EQ(user_grid_likelihood_score(image, grid), 1.0f);
  grid.cols = 3;
  EXPECT_EQ(user_grid_likelihood_score(image, grid), 0.0f);
}

TEST(InkedCellShare, OneInkPixelInOneCellOfSixteen) {
  DecodedImage image = test_support::plain_image(80, 80, PixelLayout::Grey8, 255);
  // Cells are 80 / 4 = 20 px wide, so the central half of the first one spans 5 to 15 and pixel
  // (10, 10) lies well inside. A single dark pixel is enough to ink the cell.
  image.pixels[static_cast<std::size_t>(10) * 80 + 10] = 0;  // inside the central half of cell (0, 0)
  auto share = inked_cell_share(image, 4, 4, no_hurry());
  ASSERT_TRUE(share);
  EXPECT_FLOAT_EQ(*share, 1.0f / 16.0f);
  // The picture is black throughout, so the share of 0 comes from its width of 39 px and not from
  // a lack of ink.
  auto small = inked_cell_share(test_support::plain_image(39, 500, PixelLayout::Grey8, 0), 4, 4, no_hurry());
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, 0.0f);
}

}  // namespace
}  // namespace velmorin::image

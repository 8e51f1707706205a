// The recogniser's entry points: the caps and refusals each applies before
// any reading, when its clock starts, what the chart carries, and pictures
// through the chart API once the recogniser is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/api/chart_summary.h"
#include "engine/api/guided_import.h"
#include "engine/api/import_chart.h"
#include "engine/core/oxs.h"
#include "engine/image/assembly/recogniser.h"
#include "engine/installed_importers.h"
#include "tests/support/image_test_support.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::image {
namespace {

// The corners go in clockwise from the top left: top-left, top-right, bottom-right, bottom-left.
// The tests below spoil single corners by index, so this order decides which corner a refusal
// names.
UserGrid box_grid(float x0, float y0, float x1, float y1, std::uint32_t cols, std::uint32_t rows) {
  UserGrid grid;
  grid.corners = {GridPoint{x0, y0}, GridPoint{x1, y0}, GridPoint{x1, y1}, GridPoint{x0, y1}};
  grid.cols = cols;
  grid.rows = rows;
  return grid;
}

// Returned by value, so a test can resize its own copy, as the JPEG test does, without changing
// the 25 × 20 chart the others expect.
test_support::ChartSpec colour_chart() { return test_support::colour_chart_spec(); }

// The grid as drawn: a margin of 40 px at the left and 30 px at the top, then cells of 14 px. The
// right edge is 40 + 25 · 14 = 390 and the bottom edge 30 + 20 · 14 = 310.
const UserGrid kChartGrid = box_grid(40, 30, 40 + 25 * 14, 30 + 20 * 14, 25, 20);

// The bytes can never decode, so the kind of error tells which check ran first: a grid error means
// the grid was refused before the decoder saw the bytes, and a decode error means the grid had
// passed.
TEST(ImageEntryPoints, UserGridRefusalsComeBeforeDecoding) {
  const std::string not_an_image = "not an image at all";
  // One column too many: 2001 · 2000 = 4002000 cells.
  auto over = import_image_with_user_grid(not_an_image, box_grid(0, 0, 10, 10, 2001, 2000), ImageImportOptions{});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ImageImportError::Kind::UserGridTooLarge);
  EXPECT_EQ(over.error().to_string(), "user grid too large: 4002000 cells exceeds the 4000000-cell cap");

  // Exactly 4000000 cells is still allowed, so this call gets as far as the decoder and fails
  // there.
  auto at_cap = import_image_with_user_grid(not_an_image, box_grid(0, 0, 10, 10, 2000, 2000), ImageImportOptions{});
  ASSERT_FALSE(at_cap.ok());
  EXPECT_EQ(at_cap.error().kind, ImageImportError::Kind::Decode);

  // A single bad coordinate is enough to refuse the grid, whether it is NaN or an infinity of
  // either sign.
  for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    UserGrid grid = box_grid(0, 0, 10, 10, 5, 5);
    // Index 3 is the bottom-left corner, the one the message below must name.
    grid.corners[3].y = bad;
    auto refused = import_image_with_user_grid(not_an_image, grid, ImageImportOptions{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ImageImportError::Kind::BadUserGrid);
    EXPECT_EQ(refused.error().to_string(), "invalid user grid: bottom-left corner is not a finite point");
    // The contract's call on a decoded picture refuses it the same way.
    auto on_pixels = make_image_recogniser()->assemble_on_user_grid(test_support::draw_chart(colour_chart()), grid,
                                                                     ImageImportOptions{}, std::nullopt);
    ASSERT_FALSE(on_pixels.ok());
    EXPECT_EQ(on_pixels.error().kind, ImageImportError::Kind::BadUserGrid);
  }
}

TEST(ImageEntryPoints, DecodedRasterOverTheCapsIsRefusedFirst) {
  DecodedImage wide;
  wide.width = 30'001;
  wide.height = 1;
  wide.pixels.assign(std::size_t{30'001} * 3, 255);
  ImageImportOptions options;
  // With no time left, a search that started would end in a timeout; getting ImageTooLarge instead
  // shows that the caps are checked first.
  options.time_budget = std::chrono::nanoseconds(0);  // no grid search could run
  auto refused = import_decoded_image(wide, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ImageImportError::Kind::ImageTooLarge);
  // With the side cap cleared, only the pixel cap can refuse the picture: 30001 × 1 is one pixel
  // over 30000.
  options.max_side.reset();
  options.max_pixels = 30'000;
  refused = import_decoded_image(wide, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ImageImportError::Kind::ImageTooLarge);
}

TEST(ImageEntryPoints, ChartCarriesDiagnosticsExceptOnTheChartOnlyPath) {
  const std::string png = test_support::encode_png(test_support::draw_chart(colour_chart()));
  auto full = import_image_bytes(png, ImageImportOptions{});
  ASSERT_TRUE(full.ok()) << full.error().to_string();
  EXPECT_EQ(full->chart.properties.chartwidth, 25u);
  ASSERT_TRUE(full->chart.velmorin_diagnostics.has_value());
  EXPECT_EQ(full->chart.velmorin_diagnostics->verdict, "compatible_with_caveats");
  auto chart_only = import_image_bytes_chart_only(png, ImageImportOptions{});
  ASSERT_TRUE(chart_only.ok());
  EXPECT_FALSE(chart_only->velmorin_diagnostics.has_value());
  // Dropping the diagnostics from a copy of the full result must give the chart-only result
  // exactly, so the two paths may differ in nothing else.
  Chart without = full->chart;
  without.velmorin_diagnostics.reset();
  EXPECT_EQ(*chart_only, without);

  auto grid = import_image_with_user_grid(png, kChartGrid, ImageImportOptions{});
  ASSERT_TRUE(grid.ok()) << grid.error().to_string();
  EXPECT_TRUE(grid->chart.velmorin_diagnostics.has_value());
  // Only the number of stitches is compared here; the chart API test below compares the stitches
  // themselves.
  EXPECT_EQ(grid->chart.fullstitches.stitch.size(), full->chart.fullstitches.stitch.size());
}

TEST(ImageEntryPoints, ClockStartsBeforeDecodingExceptOnTheUserGridPath) {
  const std::string png = test_support::encode_png(test_support::draw_chart(colour_chart()));
  // The PNG is a readable chart that imports under default options, so the spent budget is the
  // only reason for the two calls below to fail.
  ImageImportOptions spent;
  spent.time_budget = std::chrono::nanoseconds(0);
  auto bytes = import_image_bytes(png, spent);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().kind, ImageImportError::Kind::Timeout);
  auto pitch = estimate_image_pitch(png, 25, 20, spent);
  ASSERT_FALSE(pitch.ok());
  EXPECT_EQ(pitch.error().kind, ImageImportError::Kind::Timeout);

  // Bad bytes are reported even when no design size is asked for.
  auto bad = estimate_image_pitch("junk", 0, 20, ImageImportOptions{});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ImageImportError::Kind::Decode);
  // A design size with a zero side is not an error: the call succeeds and holds no pitch, so
  // callers must check both the result and the optional inside it.
  auto none = estimate_image_pitch(png, 0, 20, ImageImportOptions{});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// ---- Through the chart API ---------------------------------------------------

class ImageThroughApi : public ::testing::Test {
 protected:
  void SetUp() override { install_importers(); }
  // The recogniser is registered outside the fixture, so it is cleared after each test to keep it
  // from reaching tests that did not install it.
  void TearDown() override { set_image_recogniser(nullptr); }
  // GoogleTest builds a new fixture object for each test, so each one gets a ScratchDir of its
  // own.
  velmorin::test_support::ScratchDir dir;
};

TEST_F(ImageThroughApi, PngBecomesAnOxsChartThatReopens) {
  const std::string src = dir.file("chart.png");
  ASSERT_TRUE(velmorin::test_support::write_file(src, test_support::encode_png(test_support::draw_chart(colour_chart()))));
  auto imported = import_chart_auto(src, dir.file("chart.oxs"), "DMC");
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_TRUE(imported->oxs_path.has_value());
  EXPECT_EQ(imported->summary.width, 25u);
  EXPECT_EQ(imported->summary.height, 20u);

  auto text = velmorin::test_support::read_file(*imported->oxs_path);
  ASSERT_TRUE(text.has_value());
  auto chart = parse_oxs(*text);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->properties.chartwidth, 25u);
  EXPECT_EQ(chart->properties.chartheight, 20u);
  std::vector<std::string> numbers;
  for (const PaletteItem& item : chart->palette.palette_item) numbers.push_back(item.number);
  // The cloth and six threads. This has to be an ASSERT, because the lines below index the first
  // entry and sort from the second.
  ASSERT_EQ(numbers.size(), 7u);
  EXPECT_EQ(numbers[0], "cloth");
  // The order of threads in the palette is not under test, so they are sorted behind the cloth
  // entry. The expected list is not sorted here, so kColourChartThreads must already be in
  // ascending order.
  std::sort(numbers.begin() + 1, numbers.end());
  std::vector<std::string> printed{"cloth"};
  printed.insert(printed.end(), test_support::kColourChartThreads.begin(), test_support::kColourChartThreads.end());
  EXPECT_EQ(numbers, printed);
  EXPECT_GT(chart->fullstitches.stitch.size(), 200u);  // about half the 500 cells

  // The same picture on the user's grid reads the same stitches.
  std::vector<std::pair<float, float>> corners;
  // This call takes bare x, y pairs, in the same corner order as UserGrid.
  for (const GridPoint& p : kChartGrid.corners) corners.emplace_back(p.x, p.y);
  auto placed = parse_chart_with_user_grid_to_oxs(src, dir.file("placed.oxs"), corners, 25, 20, 0, "DMC", false);
  ASSERT_TRUE(placed.ok()) << placed.error();
  auto placed_chart = parse_oxs(*velmorin::test_support::read_file(*placed));
  ASSERT_TRUE(placed_chart.ok());
  // Vectors compare element by element, so both paths must also write the stitches in the same
  // order.
  EXPECT_EQ(placed_chart->fullstitches.stitch, chart->fullstitches.stitch);

  // Spoils the top-right corner of the list used above, so this must stay after the good call.
  // Through the API the refusal arrives as text with a [bad_option] tag instead of an error kind.
  corners[1].first = std::nanf("");
  auto refused = parse_chart_with_user_grid_to_oxs(src, dir.file("refused.oxs"), corners, 25, 20, 0, "DMC", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("[bad_option]")) << refused.error();
}

TEST_F(ImageThroughApi, AJpegCutShortIsADecodeErrorNotAPartialChart) {
  test_support::ChartSpec spec = colour_chart();
  spec.cols = 30;
  spec.rows = 25;
  // Margins on both sides plus the cells: 80 + 14 · 30 = 500 px wide and, below, 60 + 14 · 25 =
  // 410 px high.
  spec.width = 40 * 2 + 14 * 30;
  spec.height = 30 * 2 + 14 * 25;
  const std::string jpeg = test_support::encode_jpeg(test_support::draw_chart(spec), 92);
  const std::string src = dir.file("chart.jpg");
  // Half of the encoded bytes keeps the start of a valid JPEG, so the file is still taken for an
  // image and fails only while it is being read.
  ASSERT_TRUE(velmorin::test_support::write_file(src, jpeg.substr(0, jpeg.size() / 2)));
  const std::string dst = dir.file("chart.oxs");
  auto imported = import_chart_auto(src, dst, "DMC");
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error(), "[not_an_image] parsing image " + src +
                                  ": image decoding failed: JPEG: the file is cut short (Premature end of JPEG file)");
  // A failed import must leave no chart file behind.
  EXPECT_FALSE(std::filesystem::exists(dst));
}

TEST_F(ImageThroughApi, PictureWithoutAChartIsNoChartFound) {
  // Slow waves with no edges or rules: the shortest period is about 2π / 0.031 ≈ 203 px. Red stays
  // within 60 to 180 and green within 60 to 160, so the casts to a byte cannot wrap.
  const DecodedImage photo = test_support::picture_of(320, 240, [](std::uint32_t x, std::uint32_t y) {
    const auto r = static_cast<std::uint8_t>(120 + 60 * std::sin(x * 0.031) * std::cos(y * 0.017));
    const auto g = static_cast<std::uint8_t>(110 + 50 * std::sin((x + y) * 0.013));
    return test_support::Colour{r, g, 90};
  });
  const std::string src = dir.file("photo.jpg");
  ASSERT_TRUE(velmorin::test_support::write_file(src, test_support::encode_jpeg(photo, 85)));
  auto imported = import_chart_auto(src, dir.file("photo.oxs"), "DMC");
  ASSERT_FALSE(imported.ok());
  // Only the start of the message is fixed, so the recogniser may add details after it.
  EXPECT_TRUE(imported.error().starts_with("[no_chart_found] parsing image " + src + ": no chart was found"))
      << imported.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("photo.oxs")));
}

}  // namespace
}  // namespace velmorin::image

// Cell reads and the chart on a grid the user placed by four corners.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/image/assembly/grid_adoption.h"
#include "engine/image/assembly/user_grid_assembly.h"
#include "engine/image/cells/user_grid_cells.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::soon;

// Corners run top left, top right, bottom right, bottom left, with y growing downwards, so
// corners[2] is the far corner (x1, y1). Counts are passed through unchecked, which lets a test
// ask for a grid of zero columns.
UserGrid box_grid(float x0, float y0, float x1, float y1, std::uint32_t cols, std::uint32_t rows) {
  UserGrid grid;
  grid.corners = {GridPoint{x0, y0}, GridPoint{x1, y0}, GridPoint{x1, y1}, GridPoint{x0, y1}};
  grid.cols = cols;
  grid.rows = rows;
  return grid;
}

RgbImage uniform(std::uint32_t w, std::uint32_t h, Rgb colour) {
  return to_rgb8(test_support::picture_of(w, h, [&](std::uint32_t, std::uint32_t) {
    return test_support::Colour{colour.r, colour.g, colour.b};
  }));
}

TEST(UserGridCells, BothReadersOnAUniformPictureAndOffIt) {
  const RgbImage image = uniform(60, 40, {100, 150, 200});
  // Six by four cells over 60 x 40 pixels makes each cell 10 px square and gives the 24 reads
  // expected below.
  const UserGrid inside = box_grid(0, 0, 60, 40, 6, 4);
  auto plain = read_cells_on_user_grid(image, inside, soon());
  auto lab = read_cells_on_user_grid_lab(image, inside, soon());
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(lab.ok());
  ASSERT_EQ(plain->size(), 24u);
  ASSERT_EQ(lab->size(), 24u);
  // Reads come row by row: with six columns, index 7 is 1 * 6 + 1, the second cell of the second
  // row.
  EXPECT_EQ((*plain)[7].col, 1u);
  EXPECT_EQ((*plain)[7].row, 1u);
  EXPECT_EQ((*plain)[7].colour, (Rgb{96, 144, 200}));  // the key's lower corner
  // The share is unset here, not zero, so a caller has to test for a value before using it.
  EXPECT_FALSE((*plain)[7].off_mode_share.has_value());
  // The Lab reader does not round down to a key: a tolerance of 1 would reject the plain reader's
  // 96 and 144.
  for (const CellRead& cell : *lab) {
    EXPECT_NEAR(cell.colour.r, 100, 1);
    EXPECT_NEAR(cell.colour.g, 150, 1);
    EXPECT_NEAR(cell.colour.b, 200, 1);
  }

  // This grid misses the picture entirely. Both readers still succeed, but their fallbacks differ:
  // the plain one gives white as its key, 255 cut to 248, and the Lab one gives black.
  const UserGrid outside = box_grid(500, 500, 560, 540, 3, 2);
  plain = read_cells_on_user_grid(image, outside, soon());
  lab = read_cells_on_user_grid_lab(image, outside, soon());
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(lab.ok());
  for (const CellRead& cell : *plain) EXPECT_EQ(cell.colour, (Rgb{248, 248, 248}));
  for (const CellRead& cell : *lab) EXPECT_EQ(cell.colour, (Rgb{0, 0, 0}));

  // A grid without columns is a success with no cells, not an error.
  auto empty = read_cells_on_user_grid(image, box_grid(0, 0, 60, 40, 0, 4), soon());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto late = read_cells_on_user_grid_lab(image, inside, Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(UserGridCells, SamplesStartAQuarterIntoTheCell) {
  // A dark rule two pixels wide along the left edge of each 10-px cell.
  const RgbImage image = to_rgb8(test_support::picture_of(40, 10, [](std::uint32_t x, std::uint32_t) {
    return x % 10 < 2 ? test_support::Colour{0, 0, 0} : test_support::Colour{255, 255, 255};
  }));
  // A quarter of a 10-px cell is 2.5 px, past the dark columns at offsets 0 and 1, so each cell
  // reads as white's key, 248.
  auto cells = read_cells_on_user_grid(image, box_grid(0, 0, 40, 10, 4, 1), soon());
  ASSERT_TRUE(cells.ok());
  for (const CellRead& cell : *cells) EXPECT_EQ(cell.colour, (Rgb{248, 248, 248}));
}

TEST(UserGridAssembly, SurroundBandFollowsThePitch) {
  // The three finite cases fit half the pitch rounded to the nearest whole: 2.45 gives 2, 3 stays
  // 3 and 3.5 gives 4.
  EXPECT_EQ(user_grid_band(4.9f), 2);
  EXPECT_EQ(user_grid_band(6.0f), 3);
  EXPECT_EQ(user_grid_band(7.0f), 4);
  // A pitch that is not a number needs a fixed answer, since converting NaN to an integer is
  // undefined in C++.
  EXPECT_EQ(user_grid_band(std::nanf("")), 2);
}

TEST(UserGridAssembly, GridOnTheLatticeGivesTheDetectedChart) {
  const DecodedImage picture = test_support::draw_chart(test_support::colour_chart_spec());
  // The origin, the 14-px pitch and the counts must match the drawn chart, or the comparison with
  // the detected stitches below fails.
  const UserGrid grid = box_grid(40, 30, 40 + 25 * 14, 30 + 20 * 14, 25, 20);
  ImageImportOptions options;
  auto placed = assemble_on_user_grid(picture, grid, options, GridPlacer::User, soon());
  ASSERT_TRUE(placed.ok()) << placed.error().to_string();
  const Chart& chart = placed->chart;
  EXPECT_EQ(chart.properties.chartwidth, 25u);
  EXPECT_EQ(chart.properties.chartheight, 20u);
  ASSERT_EQ(chart.palette.palette_item.size(), 7u);  // cloth and six threads
  // The cloth has a palette entry but no binding, hence one fewer than the palette.
  EXPECT_EQ(placed->bindings.size(), 6u);

  // The same cells as grid detection finds on its own.
  auto detected = adopt_grid(picture, options, soon());
  ASSERT_TRUE(detected.ok());
  EXPECT_EQ(detected->chart.fullstitches.stitch, chart.fullstitches.stitch);

  // Set only after the plain and detected charts are made, so both use the default reader. For the
  // Lab reader just the number of stitches is compared, not their thread indices.
  options.lab_user_grid_cells = true;
  auto lab = assemble_on_user_grid(picture, grid, options, GridPlacer::User, soon());
  ASSERT_TRUE(lab.ok());
  EXPECT_EQ(lab->chart.fullstitches.stitch.size(), chart.fullstitches.stitch.size());

  // Corners that are not numbers still give a chart; only the cloth test is skipped.
  UserGrid broken = grid;
  broken.corners[2].x = std::nanf("");
  EXPECT_TRUE(assemble_on_user_grid(picture, broken, ImageImportOptions{}, GridPlacer::User, soon()).ok());
  // The intact grid is used here, so the passed deadline alone accounts for the failure.
  auto late = assemble_on_user_grid(picture, grid, ImageImportOptions{}, GridPlacer::User, Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(UserGridAssembly, ThreadsAreNamedFromThePrintedColours) {
  // Cells read on a user grid keep 5-bit keys, up to 7 below the printed
  // colour in every channel: named from those, pale peach 3774 came out as
  // 754 and brown 434 as 780.
  const test_support::Colour fills[] = {{255, 255, 255}, {0xF3, 0xCF, 0xB4}, {0x8F, 0x53, 0x32}, {0x09, 0x09, 0x2F}};
  // The margins are the same on opposite sides, so the picture is 344 x 258 px and the grid covers
  // 320 x 240 of it.
  constexpr std::uint32_t kPitch = 16, kCols = 20, kRows = 15, kLeft = 12, kTop = 9;
  const DecodedImage picture =
      test_support::picture_of(kLeft * 2 + kCols * kPitch, kTop * 2 + kRows * kPitch, [&](std::uint32_t x, std::uint32_t y) {
        // This test must come first: the coordinates are unsigned, and left of or above the grid
        // the subtractions below would wrap round to huge values.
        if (x < kLeft || y < kTop || x >= kLeft + kCols * kPitch || y >= kTop + kRows * kPitch) return fills[0];
        const std::uint32_t c = (x - kLeft) / kPitch, r = (y - kTop) / kPitch;
        // Each cell's rule is its own first pixel column and row, so no rule closes the grid at
        // the right or bottom.
        if ((x - kLeft) % kPitch == 0 || (y - kTop) % kPitch == 0) return test_support::Colour{85, 85, 85};
        // Along a row the fills cycle 0, 3, 2, 1, so each of the four gets 75 of the 300 cells.
        // Fill 0 is the margin's white and counts as cloth, leaving three threads to name.
        return fills[(c * 7 + r * 3) % 4];
      });
  const UserGrid grid = box_grid(kLeft, kTop, kLeft + kCols * kPitch, kTop + kRows * kPitch, kCols, kRows);
  auto placed = assemble_on_user_grid(picture, grid, ImageImportOptions{}, GridPlacer::User, soon());
  ASSERT_TRUE(placed.ok()) << placed.error().to_string();
  std::set<std::string> numbers, colours;
  for (const PaletteItem& item : placed->chart.palette.palette_item) {
    // Entry 0 is the cloth, which is not among the expected threads.
    if (item.index == 0) continue;
    numbers.insert(item.number);
    colours.insert(item.color);
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"DMC 3774", "DMC 434", "DMC 939"}));
  // These are the exact printed colours. Taken from the 5-bit keys, F3CFB4 would be F0C8B0.
  EXPECT_EQ(colours, (std::set<std::string>{"F3CFB4", "8F5332", "09092F"}));
  for (const BindingOutcome& binding : placed->bindings) {
    ASSERT_TRUE(binding.delta_e.has_value());
    EXPECT_LT(*binding.delta_e, 1.0f) << binding.palindex;
  }
}

}  // namespace
}  // namespace velmorin::image

// Grid adoption: the retry's tests against a refused frame, the flat-render
// rescue, the line detector's threshold and the squareness of a line-pair
// grid, and whole pictures through adoption (adopted, nothing found, budget).

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/assembly/grid_adoption.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

// Pitch is derived from size and cell count, so a case sets its pitch through those: 400 px over
// 120 columns gives cells of 3.33 px.
GridFrame frame(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t cols,
                std::uint32_t rows, float origin_x = 0, float origin_y = 0) {
  GridFrame f;
  f.x = x;
  f.y = y;
  f.w = w;
  f.h = h;
  f.cols = cols;
  f.rows = rows;
  f.origin_x = origin_x;
  f.origin_y = origin_y;
  f.pitch_x = static_cast<float>(w) / static_cast<float>(cols);
  f.pitch_y = static_cast<float>(h) / static_cast<float>(rows);
  return f;
}

TEST(GridAdoption, DescribesFrames) {
  EXPECT_EQ(describe_frame(frame(12, 8, 400, 300, 40, 30)), "40x30 at (12,8) 400x300");
}

TEST(GridAdoption, RetryFrameMustBeAFinerHarmonicCoveringTheRefusedOne) {
  const GridFrame refused = frame(100, 100, 400, 300, 40, 30);  // 10 px cells
  // The table below keeps pointers into this string, so it has to outlive the cases.
  const std::string harmonic = "pitch is not a whole harmonic of the refused frame";
  struct Case {
    const char* name;
    GridFrame retry;
    const char* reason;  // nullptr: accepted
  };
  // The pitch ratio is 10 px over the retry's pitch on each axis. 420 px over 88 columns gives
  // 4.77 px, a ratio of 2.095 and within 5 % of 2; 422 over 89 gives 4.74 px and 2.109, just
  // outside. At equal pitch, starting at x = 96 is 4 px or 0.4 cell off the lattice, while x = 120
  // is two whole cells off, so there only the coverage test can refuse.
  const Case cases[] = {
      {"three times finer, covering", frame(100, 100, 400, 300, 120, 90), nullptr},
      {"coarser", frame(100, 100, 400, 300, 20, 15), "not finer than the refused frame"},
      {"nine rows", frame(100, 100, 400, 90, 400, 9), "under the classifier's minimum side"},
      {"2 across, 1 down", frame(100, 100, 400, 300, 80, 30), harmonic.c_str()},
      {"5 on both axes", frame(100, 100, 400, 300, 200, 150), harmonic.c_str()},
      {"2.1 is 5 % off 2", frame(100, 100, 420, 315, 88, 66), nullptr},
      {"2.11 is not", frame(100, 100, 422, 300, 89, 63), harmonic.c_str()},
      {"same pitch, shifted 0.4 cell", frame(96, 100, 500, 400, 50, 40), "same pitch, but off the refused frame's lattice"},
      {"same pitch, shifted 0.2 cell", frame(98, 100, 500, 400, 50, 40), nullptr},
      {"same pitch, not covering", frame(120, 100, 500, 400, 50, 40), "does not contain the refused frame"},
      {"finer but not covering", frame(150, 100, 400, 300, 120, 90), "does not contain the refused frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reason = retry_rejection(c.retry, refused);
    if (c.reason == nullptr) {
      // The message is evaluated only when the expectation fails, that is when a reason exists, so
      // the dereference never meets an empty optional.
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      ASSERT_TRUE(reason.has_value());
      EXPECT_EQ(*reason, c.reason);
    }
  }
}

TEST(GridAdoption, FlatRenderRescueAndLineThresholds) {
  EXPECT_TRUE(flat_render_rescues(5, 0.15f, 0.0f));
  EXPECT_TRUE(flat_render_rescues(2, 0.005f, 0.01f));
  EXPECT_FALSE(flat_render_rescues(4, 0.1f, 0.005f));
  // The other two arguments lie well above values that pass in the cases before, so the NaN alone
  // has to cause the refusal.
  EXPECT_FALSE(flat_render_rescues(9, std::nanf(""), 0.5f));

  EXPECT_EQ(line_vote_threshold(1200, 1000), 300u);
  // Small and even empty pictures get the floor of 30 votes, so the threshold never drops to zero
  // for them.
  EXPECT_EQ(line_vote_threshold(50, 50), 30u);
  EXPECT_EQ(line_vote_threshold(0, 0), 30u);

  // The pitches may differ by a factor of 1.15 but not 1.16. A zero pitch has no usable ratio and
  // must be refused.
  EXPECT_TRUE(line_pair_cells_square({0, 0, 100, 115, 10.0f, 11.5f, 10, 10}));
  EXPECT_FALSE(line_pair_cells_square({0, 0, 100, 116, 10.0f, 11.6f, 10, 10}));
  EXPECT_FALSE(line_pair_cells_square({0, 0, 0, 100, 0.0f, 10.0f, 10, 10}));
}

test_support::ChartSpec colour_chart() { return test_support::colour_chart_spec(); }

using test_support::soon;

TEST(GridAdoption, AdoptsTheFrameOfAColourChart) {
  auto adopted = adopt_grid(test_support::draw_chart(colour_chart()), ImageImportOptions{}, soon());
  ASSERT_TRUE(adopted.ok()) << adopted.error().to_string();
  // Both sizes follow from the shared chart spec, so a change to its columns or rows has to be
  // matched here.
  EXPECT_EQ(adopted->chart.properties.chartwidth, 25u);
  EXPECT_EQ(adopted->chart.properties.chartheight, 20u);
  EXPECT_TRUE(adopted->report.refused_frames.empty());
  EXPECT_EQ(adopted->report.page_role, "raster");
  EXPECT_FALSE(adopted->chart.fullstitches.stitch.empty());
  // Same picture, same chart.
  auto again = adopt_grid(test_support::draw_chart(colour_chart()), ImageImportOptions{}, soon());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->chart, adopted->chart);
}

TEST(GridAdoption, PictureWithoutGridGivesTheEmptyChartWithItsReason) {
  // Soft colour clouds, as in a photograph: no rules, no lattice.
  const DecodedImage photo = test_support::picture_of(320, 240, [](std::uint32_t x, std::uint32_t y) {
    // Red stays within 60 to 180, green within 60 to 160 and blue within 50 to 130, so no cast
    // wraps round and draws a sharp edge that could pass for a rule.
    const auto r = static_cast<std::uint8_t>(120 + 60 * std::sin(x * 0.031) * std::cos(y * 0.017));
    const auto g = static_cast<std::uint8_t>(110 + 50 * std::sin((x + y) * 0.013));
    const auto b = static_cast<std::uint8_t>(90 + 40 * std::cos(y * 0.027));
    return test_support::Colour{r, g, b};
  });
  auto adopted = adopt_grid(photo, ImageImportOptions{}, soon());
  // Finding no grid is a successful result with a zero-width chart and a verdict, unlike a spent
  // budget, which is an error.
  ASSERT_TRUE(adopted.ok()) << adopted.error().to_string();
  EXPECT_EQ(adopted->chart.properties.chartwidth, 0u);
  EXPECT_EQ(adopted->report.report.verdict, ImportVerdict::wont_parse);
  const std::string& note = adopted->report.confidence_note;
  EXPECT_TRUE(note == "no grid detected" || note.starts_with("no grid adopted (")) << note;
  // Compares two truths: the plain note must appear exactly when no frame was refused, so a
  // refusal can't go unmentioned and the note can't claim one that the list lacks.
  EXPECT_EQ(note == "no grid detected", adopted->report.refused_frames.empty());
}

TEST(GridAdoption, BudgetSpentBeforeAnyRefusalIsAnError) {
  // The same chart is adopted when there is time, so only the passed deadline can make this call
  // fail.
  auto late = adopt_grid(test_support::draw_chart(colour_chart()), ImageImportOptions{}, Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

}  // namespace
}  // namespace velmorin::image

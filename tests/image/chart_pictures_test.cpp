// Pitch and frame of synthetic chart pictures: ruled grids at several
// pitches, bold tenth lines, dark-on-light and light-on-dark, JPEG noise and
// a slight rotation, each with its expected lattice.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/base/paper_polarity.h"
#include "engine/image/decode/decode.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/grid_detection.h"
#include "engine/image/grid/rule_profiles.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;

struct ChartCase {
  const char* name;
  ChartSpec spec;
  int jpeg_quality = 0;  // 0: the picture as drawn
  bool rule_frame = true;  // whether rule rows reach 40% (not when turned)
};

// Gives square cells. A case with unequal pitches overwrites pitch_y afterwards.
ChartSpec spec_with(float pitch, std::uint32_t cols, std::uint32_t rows) {
  ChartSpec spec;
  spec.pitch_x = spec.pitch_y = pitch;
  spec.cols = cols;
  spec.rows = rows;
  return spec;
}

// The order matters: SameInputSameResult picks the noisy case by its index, 4, so new cases belong
// after it.
std::vector<ChartCase> chart_cases() {
  std::vector<ChartCase> cases;
  cases.push_back({"pitch 12", spec_with(12, 25, 20)});
  ChartSpec bold = spec_with(8, 40, 30);
  // Bold rules repeat every 80 px as well as every 8, which tempts a period search towards the
  // longer spacing.
  bold.bold_every = 10;
  cases.push_back({"pitch 8, bold tenth lines", bold});
  cases.push_back({"pitch 20", spec_with(20, 15, 11)});
  ChartSpec dark = spec_with(12, 25, 20);
  dark.light_on_dark = true;
  dark.bold_every = 10;
  cases.push_back({"light on dark", dark});
  ChartSpec noisy = spec_with(10, 30, 22);
  noisy.bold_every = 10;
  noisy.symbols = true;
  cases.push_back({"JPEG noise and symbols", noisy, 40});
  ChartSpec turned = spec_with(12, 25, 20);
  // Over the chart's 300 px width this turn shifts a horizontal rule by about 2 px, so its ink is
  // spread over several pixel rows.
  turned.rotation_degrees = 0.4f;
  cases.push_back({"turned 0.4 degrees", turned, 0, false});
  ChartSpec wide = spec_with(12, 25, 32);
  // A fractional pitch puts every other rule on a half pixel, and the unequal pitches show that
  // each axis is measured on its own.
  wide.pitch_y = 7.5f;
  wide.line_width = 1.5f;
  cases.push_back({"12 across, 7.5 down", wide});
  return cases;
}

DecodedImage case_picture(const ChartCase& c) {
  DecodedImage image = test_support::draw_chart(c.spec);
  if (c.jpeg_quality == 0) return image;
  auto decoded = decode_image_with_options(test_support::encode_jpeg(image, c.jpeg_quality), default_image_import_options());
  EXPECT_TRUE(decoded);
  return std::move(*decoded);
}

TEST(ChartPictures, AutocorrelationFindsPitchAndFrame) {
  for (const auto& c : chart_cases()) {
    SCOPED_TRACE(c.name);
    const DecodedImage image = case_picture(c);
    auto found = estimate_pitch_autocorr(image, AutocorrMode::Ink, bounded_deadline(std::nullopt));
    // The outer value says whether the search ran to its end, the inner one whether it found a
    // pitch. Both are needed before the frame can be read.
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    const GridFrame& f = (*found)->frame;
    // The turned chart gets more room because its edges move by about 2 px along their length.
    const float slack = c.spec.rotation_degrees != 0 ? 3.0f : 1.0f;
    EXPECT_NEAR(f.pitch_x, c.spec.pitch_x, 0.3f);
    EXPECT_NEAR(f.pitch_y, c.spec.pitch_y, 0.3f);
    EXPECT_NEAR(static_cast<float>(f.x), c.spec.left, slack);
    EXPECT_NEAR(static_cast<float>(f.y), c.spec.top, slack);
    // Both edges may be off by the slack, so the size gets twice as much. For 25 columns, 2 px in
    // the width also limits the average pitch error to 0.08 px, tighter than the check above.
    EXPECT_NEAR(static_cast<float>(f.w), c.spec.pitch_x * static_cast<float>(c.spec.cols), 2 * slack);
    EXPECT_NEAR(static_cast<float>(f.h), c.spec.pitch_y * static_cast<float>(c.spec.rows), 2 * slack);
    EXPECT_EQ(f.cols, c.spec.cols);
    EXPECT_EQ(f.rows, c.spec.rows);
    // This frame starts on the outer rule itself, so the first cell begins at the frame's corner,
    // with no offset.
    EXPECT_EQ(f.origin_x, 0.0f);
    EXPECT_EQ(f.origin_y, 0.0f);
    // Neither axis may have needed the gradient signal; the ink alone must give the result in all
    // cases.
    EXPECT_FALSE((*found)->rows_from_gradient || (*found)->cols_from_gradient);
  }
}

TEST(ChartPictures, RuleProfilesGiveTheFrameInsideTheOuterRules) {
  for (const auto& c : chart_cases()) {
    if (!c.rule_frame) continue;
    SCOPED_TRACE(c.name);
    const DecodedImage image = case_picture(c);
    const GreyImage grey = to_grey(image);
    // The paper's polarity decides which side of the threshold counts as ink. Without it the
    // light-on-dark chart would have its background counted instead of its rules.
    auto ink = ink_profiles(grey, is_light_paper(grey), bounded_deadline(std::nullopt));
    ASSERT_TRUE(ink);
    const auto frame =
        frame_from_rule_profiles(ink->row_ink, ink->col_ink, image.width, image.height, "ink-threshold", false, false);
    ASSERT_TRUE(frame);
    const float right = c.spec.left + c.spec.pitch_x * static_cast<float>(c.spec.cols);
    const float bottom = c.spec.top + c.spec.pitch_y * static_cast<float>(c.spec.rows);
    // This frame begins 2 px inside the outer rule, and the origin of -2 checked below leads back
    // to it: frame x plus origin_x gives the left edge of cell 0.
    EXPECT_NEAR(static_cast<float>(frame->x), c.spec.left + 2, 1.0f);
    EXPECT_NEAR(static_cast<float>(frame->y), c.spec.top + 2, 1.0f);
    EXPECT_NEAR(static_cast<float>(frame->x + frame->w), right - 2, 1.0f);
    EXPECT_NEAR(static_cast<float>(frame->y + frame->h), bottom - 2, 1.0f);
    // Much tighter than the 0.3 allowed for autocorrelation: over 40 columns an error of 0.05 adds
    // up to 2 px.
    EXPECT_NEAR(frame->pitch_x, c.spec.pitch_x, 0.05f);
    EXPECT_NEAR(frame->pitch_y, c.spec.pitch_y, 0.05f);
    EXPECT_NEAR(frame->origin_x, -2.0f, 1.0f);
    EXPECT_NEAR(frame->origin_y, -2.0f, 1.0f);
    // The count follows the lattice and not the trimmed width: 25 columns of 12 px leave a frame
    // of about 296 px, or 24.7 pitches, and must still give 25.
    EXPECT_EQ(frame->cols, c.spec.cols);
    EXPECT_EQ(frame->rows, c.spec.rows);
  }
}

TEST(ChartPictures, GridDetectionProposesTheChartsLattice) {
  for (const auto& c : chart_cases()) {
    SCOPED_TRACE(c.name);
    auto found = detect_grid(case_picture(c), bounded_deadline(std::nullopt));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    const GridFrame& f = (*found)->frame;
    EXPECT_EQ((*found)->kind, GridCandidateKind::Frame);
    EXPECT_NEAR(f.pitch_x, c.spec.pitch_x, 0.3f);
    EXPECT_NEAR(f.pitch_y, c.spec.pitch_y, 0.3f);
    // The turned grid's rules reach 40% only inside detection windows; its
    // bands grown past a window hold no marked cell (the chart is empty), so
    // the window's part of the lattice is proposed.
    if (!c.rule_frame) {
      // Only an upper bound holds for a part of the lattice. The pitch was already checked above,
      // for the turned chart too.
      EXPECT_LE(f.cols, c.spec.cols);
      EXPECT_LE(f.rows, c.spec.rows);
      continue;
    }
    EXPECT_EQ(f.cols, c.spec.cols);
    EXPECT_EQ(f.rows, c.spec.rows);
  }
}

TEST(ChartPictures, SameInputSameResult) {
  ChartCase noisy = chart_cases()[4];
  const DecodedImage image = case_picture(noisy);
  const Deadline deadline = bounded_deadline(std::nullopt);
  // Each mode is run twice on the same picture with one shared deadline.
  for (const auto mode : {AutocorrMode::Ink, AutocorrMode::Refined, AutocorrMode::Gradient}) {
    auto first = estimate_pitch_autocorr(image, mode, deadline);
    auto second = estimate_pitch_autocorr(image, mode, deadline);
    ASSERT_TRUE(first && second);
    // Compares the complete estimates for equality, without a tolerance, so even a tiny difference
    // between the runs fails.
    EXPECT_EQ(*first, *second);
  }
}

}  // namespace
}  // namespace velmorin::image

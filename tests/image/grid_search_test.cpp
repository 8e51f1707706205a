// The grid searches past the first stages: ink lattice, window
// continuation, rule frame checks and bold outline, chroma rules, the rule
// frame search, the rescue and the grid detection driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "engine/image/base/paper_polarity.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/bold_frame.h"
#include "engine/image/grid/chroma_rules.h"
#include "engine/image/grid/continuation.h"
#include "engine/image/grid/grid_detection.h"
#include "engine/image/grid/ink_lattice.h"
#include "engine/image/grid/picture_counts.h"
#include "engine/image/grid/rescue.h"
#include "engine/image/grid/rule_checks.h"
#include "engine/image/grid/rule_frame.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;
using test_support::Colour;
using test_support::picture_of;

using test_support::no_hurry;

// A symbol chart printed without thin rules: a line every ten cells and a
// mark in every cell, the marks' rows short of a fifth of the width (so they
// are no rules) and their ink the main repeat of the picture.
ChartSpec unruled_chart(float pitch) {
  ChartSpec spec;
  spec.width = spec.height = 800;
  spec.left = spec.top = 50;
  spec.pitch_x = spec.pitch_y = pitch;
  spec.cols = spec.rows = 50;
  spec.thin_lines = false;
  spec.bold_every = 10;
  spec.bold_width = 1;
  spec.symbols = true;
  spec.mark_every_cell = true;
  spec.mark_size = 0.4f;
  return spec;
}

TEST(InkLattice, FindsTheCellsOfAnUnruledChartFromItsBoldLines) {
  auto found = find_ink_lattice(test_support::draw_chart(unruled_chart(6)), no_hurry());
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  const auto& [ink, frame] = **found;
  EXPECT_EQ(ink.ink_distance, 100.0f);
  EXPECT_NEAR(ink.paper_r, 250.0f, 0.5f);
  EXPECT_NEAR(frame.pitch_x, 6.0f, 0.05f);
  EXPECT_EQ(frame.pitch_x, frame.pitch_y);
  EXPECT_EQ(frame.origin_x, 0.0f);
  EXPECT_EQ(frame.x, 50u);
  EXPECT_EQ(frame.y, 50u);
  EXPECT_EQ(frame.w, 300u);
  EXPECT_EQ(frame.cols, 50u);
  EXPECT_EQ(frame.rows, 50u);
}

// The autocorrelation never reports a period under 6 px, so cells of 5 px
// (bold lines 50 px apart) whose ink repeats every 5 px show their first
// peak at 10 and fail the period test; 6-px cells pass.
TEST(InkLattice, CellsUnderSixPixelsFailThePeriodTest) {
  auto five = find_ink_lattice(test_support::draw_chart(unruled_chart(5)), no_hurry());
  ASSERT_TRUE(five);
  EXPECT_FALSE(*five);
}

TEST(InkLattice, RefusesSmallPicturesAndPassedDeadlines) {
  ChartSpec spec = unruled_chart(6);
  spec.width = 299;
  auto small = find_ink_lattice(test_support::draw_chart(spec), no_hurry());
  ASSERT_TRUE(small);
  EXPECT_FALSE(*small);
  EXPECT_FALSE(find_ink_lattice(test_support::draw_chart(unruled_chart(6)), Deadline::passed_already()));
}

TEST(PaperColour, ModalBucketNeedsItsShare) {
  // 1000 pixels: `white` of them white, the rest spread over six greys.
  const auto image_with = [](std::uint32_t white) {
    RgbImage rgb{1000, 1, {}};
    for (std::uint32_t i = 0; i < 1000; ++i) {
      const std::uint8_t v = i < white ? 255 : static_cast<std::uint8_t>(16 * (i % 6));
      rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
    }
    return rgb;
  };
  auto at_40 = estimate_paper_colour(image_with(400), 0.4f, no_hurry());
  ASSERT_TRUE(at_40);
  ASSERT_TRUE(*at_40);
  EXPECT_EQ(**at_40, (PaperColour{255, 255, 255}));
  auto below = estimate_paper_colour(image_with(399), 0.4f, no_hurry());
  ASSERT_TRUE(below);
  EXPECT_FALSE(*below);

  std::array<std::uint64_t, 4096> counts{};
  counts[0x111] = counts[0xEEE] = 5;
  EXPECT_EQ(pick_modal_bucket(counts), 0xEEEu);  // the brighter of a tie
  counts[0xE00] = counts[0x0E0] = 9;
  EXPECT_EQ(pick_modal_bucket(counts), 0xE00u);  // same count and brightness: the larger key
}

TEST(ThinRules, OnePixelLinesCountAndBarsDoNot) {
  // A 1-px dark line at row 10 and a 5-px bar over rows 30..34, on white.
  GreyImage grey{60, 50, std::vector<std::uint8_t>(60 * 50, 255)};
  for (std::uint32_t x = 0; x < 60; ++x) {
    grey.pixels[10 * 60 + x] = 0;
    for (std::uint32_t y = 30; y < 35; ++y) grey.pixels[y * 60 + x] = 0;
  }
  auto profiles = thin_rule_profiles(grey, no_hurry());
  ASSERT_TRUE(profiles);
  EXPECT_EQ(profiles->rows[10], 60u);
  EXPECT_EQ(profiles->rows[32], 0u);  // the bar's middle: up + down = 6
  EXPECT_EQ(profiles->rows[20], 0u);
  EXPECT_FALSE(thin_rule_profiles(grey, Deadline::passed_already()));
}

// Windows' thin-rule profiles, paper and ink profiles read from counts made
// once over the picture, and ink profiles counted in place on the picture,
// equal those of each window's crop: on grey runs of
// every length, on light paper and on a dark ground, for windows on and off
// the picture's edges, narrower than the 4-px walk at their edges,
// overlapping, reaching past the picture, and one whose edges were not
// counted (which is counted on its crop, its paper and ink left to the
// caller).
TEST(ThinRules, WindowProfilesFromThePictureMatchTheCrops) {
  struct Case {
    std::uint32_t w, h;
    unsigned levels;
    unsigned bright_every;  // every n-th pixel bright (0: none), for a dark ground
  };
  const Case cases[] = {{61, 47, 2, 0}, {90, 90, 2, 9}, {33, 70, 5, 0}, {40, 41, 12, 0}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    GreyImage grey{c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h)};
    // Runs of 1 to 6 equal pixels along rows, and every third row a copy of
    // the one above, so that thin runs occur both ways.
    for (std::size_t i = 0; i < grey.pixels.size();) {
      const auto v = static_cast<std::uint8_t>(16 * (random() % c.levels) + random() % 8);
      for (std::size_t n = 1 + random() % 6; n > 0 && i < grey.pixels.size(); --n) {
        grey.pixels[i] = c.bright_every != 0 && i % c.bright_every == 0 ? 200 : v;
        ++i;
      }
    }
    for (std::uint32_t y = 3; y < c.h; y += 3) {
      std::copy_n(grey.pixels.begin() + (y - 1) * c.w, c.w, grey.pixels.begin() + y * c.w);
    }
    std::vector<PixelRect> windows = detection_windows(c.w, c.h);
    windows.push_back({5, 6, 3, 40});                // narrower than both edge walks
    windows.push_back({10, 2, 30, 7});               // lower than both
    windows.push_back({c.w - 20, c.h - 9, 50, 50});  // past the picture
    windows.push_back({c.w, 0, 10, 10});             // wholly past it
    const std::vector<PixelRect> counted = windows;
    const PixelRect uncounted{3, 4, 20, 21};
    windows.push_back(uncounted);
    // Rectangles whose ink is read from the picture's counts less those
    // around them: the whole picture, and more than half of it off the
    // windows' edges (their paper and ink left to the caller).
    const std::vector<PixelRect> large = {{0, 0, c.w, c.h}, {1, 2, c.w - 3, c.h - 2}, {0, 3, c.w, c.h}};
    windows.insert(windows.end(), large.begin(), large.end());
    EXPECT_EQ(is_light_paper(grey), c.bright_every == 0);
    auto shared = WindowProfiles::count(grey, counted, no_hurry());
    ASSERT_TRUE(shared);
    for (const PixelRect& w : windows) {
      const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(w.x) +
                                "," + std::to_string(w.y) + " " + std::to_string(w.w) + "x" + std::to_string(w.h);
      GreyImage crop;
      crop_grey_into(grey, w.x, w.y, w.w, w.h, crop);
      auto expected = thin_rule_profiles(crop, no_hurry());
      auto found = shared->thin(grey, w, no_hurry());
      ASSERT_TRUE(expected);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->rows, expected->rows) << where;
      EXPECT_EQ(found->cols, expected->cols) << where;
      auto own_ink = ink_profiles(crop, is_light_paper(crop), no_hurry());
      auto area_ink = area_ink_profiles(grey, w.x, w.y, w.w, w.h, no_hurry());
      auto from_counts = shared->area_ink(grey, w, no_hurry());
      ASSERT_TRUE(own_ink && area_ink && from_counts);
      EXPECT_EQ(area_ink->row_ink, own_ink->row_ink) << where;
      EXPECT_EQ(area_ink->col_ink, own_ink->col_ink) << where;
      EXPECT_EQ(from_counts->row_ink, own_ink->row_ink) << where;
      EXPECT_EQ(from_counts->col_ink, own_ink->col_ink) << where;
      if (std::find(large.begin(), large.end(), w) != large.end()) continue;
      if (w == uncounted) {
        EXPECT_FALSE(shared->light_paper(w)) << where;
        EXPECT_FALSE(shared->ink(w, true)) << where;
        continue;
      }
      EXPECT_EQ(shared->light_paper(w), std::optional<bool>(is_light_paper(crop))) << where;
      for (const bool light : {true, false}) {
        auto ink = ink_profiles(crop, light, no_hurry());
        const auto shared_ink = shared->ink(w, light);
        ASSERT_TRUE(ink);
        ASSERT_TRUE(shared_ink) << where;
        EXPECT_EQ(shared_ink->row_ink, ink->row_ink) << where << " light " << light;
        EXPECT_EQ(shared_ink->col_ink, ink->col_ink) << where << " light " << light;
      }
    }
    EXPECT_FALSE(WindowProfiles::count(grey, counted, Deadline::passed_already()));
    EXPECT_FALSE(area_ink_profiles(grey, 0, 0, c.w, c.h, Deadline::passed_already()));
    EXPECT_FALSE(shared->area_ink(grey, {0, 0, c.w, c.h}, Deadline::passed_already()));
    EXPECT_FALSE(shared->thin(grey, windows[0], Deadline::passed_already()));
  }
}

TEST(Continuation, SpansAndMarkedCells) {
  const LineSpan span = lines_to_span(std::vector<float>{10, 20, 30, 40}, 100);
  EXPECT_EQ(span.start, 12u);
  EXPECT_EQ(span.length, 26u);
  EXPECT_EQ(span.origin, -2.0f);
  EXPECT_EQ(span.pitch, 10.0f);
  EXPECT_EQ(lines_to_span(std::vector<float>{0, 1}, 100).length, 0u);

  // A cell whose mean lies exactly 25 from the paper is not marked.
  const RgbImage at_25{8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 225)};
  EXPECT_FALSE(cell_is_marked(at_25, PaperColour{250, 225, 225}, 0, 8, 0, 8));
  EXPECT_TRUE(cell_is_marked(at_25, PaperColour{251, 225, 225}, 0, 8, 0, 8));
}

// A chart whose lattice runs the whole height, found in the top window.
TEST(Continuation, GrowsAWindowFramePastTheWindowEdge) {
  ChartSpec spec;
  spec.width = 400;
  spec.height = 400;
  spec.left = 20;
  spec.top = 20;
  spec.pitch_x = spec.pitch_y = 12;
  spec.cols = 30;
  spec.rows = 30;
  spec.symbols = true;
  spec.mark_every_cell = true;
  const DecodedImage image = test_support::draw_chart(spec);
  const GreyImage grey = to_grey(image);
  const PixelRect top{0, 0, 400, 200};
  // The window's frame: 30 × 15 cells from the top rule.
  const GridFrame window_frame{22, 22, 356, 176, -2, -2, 12, 12, 30, 15};
  auto grown = continue_past_window(image, grey, window_frame, top, no_hurry(), false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->cols, 30u);
  EXPECT_EQ(grown->rows, 30u);
  EXPECT_EQ(grown->y, 22u);
  EXPECT_NEAR(static_cast<float>(grown->y + grown->h), 20.0f + 360 - 2, 1.0f);
  // A frame well inside the window (1.5 pitches off its edge) does not grow.
  const GridFrame inner{22, 22, 356, 140, -2, -2, 12, 12, 30, 12};
  const PixelRect taller{0, 0, 400, 200};
  auto kept = continue_past_window(image, grey, inner, taller, no_hurry(), false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, inner);
}

// The tone-run steps compared sixteen pixels at once give the pixel-by-pixel
// ones from every pixel of short and long rows, each way and down the
// columns too, for limits under, at and past the vector's width and past
// the picture's edge: greys in runs, some differing by 15 (near) or 16 (far).
TEST(BoldOutline, ToneRunStepsInVectorsMatchThePlainWalk) {
  std::mt19937 random(41);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 3}, {7, 5}, {16, 4}, {17, 3}, {40, 6}, {83, 5}};
  const std::uint32_t limits[] = {0, 1, 5, 15, 16, 17, 31, 32, 33, 90};
  const int directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& [w, h] : sizes) {
    GreyImage grey{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
    std::uint8_t level = 128;
    for (std::size_t i = 0; i < grey.pixels.size();) {
      static constexpr int kSteps[] = {0, 15, -15, 16, -16, 40, 3};
      level = static_cast<std::uint8_t>(std::clamp(level + kSteps[random() % 7], 0, 255));
      for (std::size_t n = 1 + random() % 24; n > 0 && i < grey.pixels.size(); --n) grey.pixels[i++] = level;
    }
    std::uint32_t wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (const auto& d : directions) {
          for (const std::uint32_t limit : limits) {
            const std::uint32_t fast = detail::tone_run_extent(grey, x, y, d[0], d[1], limit);
            const std::uint32_t plain = detail::tone_run_extent_plain(grey, x, y, d[0], d[1], limit);
            if (fast != plain && wrong++ == 0) {
              ADD_FAILURE() << w << "x" << h << " at " << x << "," << y << " towards " << d[0] << "," << d[1]
                            << " within " << limit << ": " << fast << " against " << plain;
            }
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << w << "x" << h;
  }
}

TEST(BoldOutline, BorderOnePitchBeyondTheFirstLineAddsAColumn) {
  // Rules every 20 px from x = 60; a bold border one pitch left of the first
  // line (columns 37 up to `end`, centre near 40), over the full height.
  const auto picture = [](std::uint32_t end) {
    return picture_of(300, 200, [=](std::uint32_t x, std::uint32_t y) {
      const bool rule = (x >= 60 && x <= 260 && (x - 60) % 20 == 0) || (y >= 20 && y <= 180 && (y - 20) % 20 == 0);
      const bool border = x >= 37 && x <= end;
      return (rule || border) ? Colour{0, 0, 0} : Colour{255, 255, 255};
    });
  };
  const GridFrame frame{62, 22, 196, 156, -2, -2, 20, 20, 10, 8};
  const GreyImage six = to_grey(picture(42));
  auto grown = extend_bold_outline(six, frame, false, no_hurry());
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->cols, 11u);
  EXPECT_EQ(grown->rows, 8u);
  EXPECT_EQ(grown->x, 39u + 2u);  // floor of the border's centre 39.5, + 2
  EXPECT_FLOAT_EQ(grown->origin_x, 60.0f - 20.0f - static_cast<float>(grown->x));
  // A 4-px border is too thin; the frame stays.
  auto thin = extend_bold_outline(to_grey(picture(40)), frame, false, no_hurry());
  ASSERT_TRUE(thin);
  EXPECT_EQ(*thin, frame);
  auto late = extend_bold_outline(six, frame, false, Deadline::passed_already());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
  // A pitch of 14 px (limit 4) is not searched.
  GridFrame fine = frame;
  fine.pitch_x = fine.pitch_y = 14;
  auto skipped = extend_bold_outline(six, fine, false, no_hurry());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, fine);
}

TEST(RuleChecks, PaperRelativeCountsAndStandingAlone) {
  // Paper grey 200: ink up to 184; a row of 185 is no rule, one of 184 is.
  GreyImage grey{50, 50, std::vector<std::uint8_t>(50 * 50, 200)};
  for (std::uint32_t x = 0; x < 50; ++x) {
    grey.pixels[5 * 50 + x] = 184;
    grey.pixels[9 * 50 + x] = 185;
  }
  EXPECT_EQ(paper_relative_rule_counts(grey, true), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
  // Paper grey 130: ink up to 127 only.
  std::fill(grey.pixels.begin(), grey.pixels.end(), 130);
  for (std::uint32_t x = 0; x < 50; ++x) grey.pixels[5 * 50 + x] = 128;
  EXPECT_EQ(paper_relative_rule_counts(grey, true).first, 0u);

  const GridFrame b{20, 20, 200, 200, -2, -2, 10, 10, 20, 20};
  const std::vector<std::uint32_t> profile(300, 50);
  EXPECT_FALSE(rule_frame_stands_alone(b, b, profile, profile, false));  // no band beyond
  GridFrame off = b;
  off.pitch_x = 10.6f;
  EXPECT_FALSE(rule_frame_stands_alone(b, off, profile, profile, false));
  // A wider lattice whose band beyond the frame holds no rules.
  std::vector<std::uint32_t> ruled(300, 0);
  for (std::uint32_t i = 18; i <= 218; i += 10) ruled[i] = 100;
  GridFrame wider = b;
  wider.pitch_x = 10.4f;
  wider.w = 260;
  EXPECT_TRUE(rule_frame_stands_alone(b, wider, ruled, ruled, false));
}

TEST(ChromaRules, ColouredRulesReplaceACoarserGreyFrame) {
  // Red rules 2 px wide every 10 px on white.
  const DecodedImage red = picture_of(240, 240, [](std::uint32_t x, std::uint32_t y) {
    const bool rule = (x >= 20 && x <= 221 && (x - 20) % 10 < 2) || (y >= 20 && y <= 221 && (y - 20) % 10 < 2);
    return rule ? Colour{255, 0, 0} : Colour{255, 255, 255};
  });
  const GridFrame coarse{22, 22, 196, 196, -2, -2, 20, 20, 10, 10};
  auto adopted = find_chroma_rule_frame(red, coarse, false, no_hurry());
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->cols, 20u);
  EXPECT_EQ(adopted->rows, 20u);
  // As many cells as the grey frame: not adopted.
  const GridFrame same{22, 22, 196, 196, -2, -2, 10, 10, 20, 20};
  auto kept = find_chroma_rule_frame(red, same, false, no_hurry());
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, same);
}

// The window search on the picture's grey finds what the search on the
// window's own crop finds, in every detection window (including windows
// that reach past the picture), with one scratch grey for them all.
TEST(RuleFrame, WindowSearchOnThePictureGreyMatchesTheCrop) {
  ChartSpec spec;
  spec.width = 420;
  spec.height = 330;
  spec.left = 30;
  spec.top = 20;
  spec.pitch_x = spec.pitch_y = 10;
  spec.cols = 24;
  spec.rows = 18;
  spec.bold_every = 10;
  const DecodedImage picture = test_support::draw_chart(spec);
  const GreyImage grey = to_grey(picture);
  std::vector<PixelRect> windows = detection_windows(picture.width, picture.height);
  windows.push_back({300, 200, 400, 400});
  windows.push_back({500, 0, 100, 100});
  GreyImage scratch;
  auto thin = WindowProfiles::count(grey, windows, no_hurry());
  ASSERT_TRUE(thin);
  std::size_t framed = 0;
  for (const RuleSearchMode mode : {RuleSearchMode::WindowWithAutocorr, RuleSearchMode::WindowWithoutAutocorr}) {
    for (const PixelRect& w : windows) {
      auto expected = find_rule_frame(crop_image(picture, w.x, w.y, w.w, w.h), mode, no_hurry());
      auto found = find_rule_frame_in_window(picture, grey, w, mode, scratch, no_hurry());
      auto from_shared = find_rule_frame_in_window(picture, grey, w, mode, *thin, scratch, no_hurry());
      ASSERT_TRUE(expected);
      ASSERT_TRUE(found);
      ASSERT_TRUE(from_shared);
      EXPECT_EQ(*found, *expected) << w.x << "," << w.y << " " << w.w << "x" << w.h;
      EXPECT_EQ(*from_shared, *expected) << w.x << "," << w.y << " " << w.w << "x" << w.h;
      framed += found->has_value() ? 1 : 0;
    }
  }
  EXPECT_GT(framed, 0u);
  EXPECT_FALSE(find_rule_frame_in_window(picture, grey, windows[0], RuleSearchMode::WindowWithAutocorr, scratch,
                                         Deadline::passed_already()));
}

TEST(RuleFrame, FindsRulesByInkAndByColour) {
  ChartSpec spec;
  spec.width = 400;
  spec.height = 300;
  spec.left = 10;
  spec.top = 10;
  spec.pitch_x = spec.pitch_y = 10;
  spec.cols = 38;
  spec.rows = 28;
  spec.bold_every = 10;
  auto ruled = find_rule_frame(test_support::draw_chart(spec), RuleSearchMode::WholeImage, no_hurry());
  ASSERT_TRUE(ruled);
  ASSERT_TRUE(*ruled);
  EXPECT_EQ((*ruled)->cols, 38u);
  EXPECT_EQ((*ruled)->rows, 28u);

  // Dark rules every other line, pale coloured rules in between that grey
  // hardly tells from the paper: the colour pass finds every line.
  ChartSpec coloured = spec;
  coloured.paper = {200, 200, 200};
  coloured.line = {240, 185, 200};
  coloured.bold = {20, 20, 20};
  coloured.bold_every = 2;
  auto found = find_rule_frame(test_support::draw_chart(coloured), RuleSearchMode::WholeImage, no_hurry());
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->cols, 38u);
  EXPECT_EQ((*found)->rows, 28u);
  EXPECT_NEAR((*found)->pitch_x, 10.0f, 0.05f);

  auto small = find_rule_frame(test_support::plain_image(39, 500, PixelLayout::Grey8, 255), RuleSearchMode::WholeImage,
                               no_hurry());
  ASSERT_TRUE(small);
  EXPECT_FALSE(*small);
}

TEST(Rescue, RelatesFramesByRectanglePitch) {
  const GridFrame candidate{100, 100, 500, 500, 0, 0, 50, 50, 10, 10};
  const struct {
    const char* name;
    GridFrame proposed;
    FrameRelation relation;
  } cases[] = {
      {"ten times finer", {90, 90, 520, 520, 0, 0, 5.2f, 5.2f, 100, 100}, {true, true, false, true}},
      {"one pixel short", {101, 90, 520, 520, 0, 0, 5.2f, 5.2f, 100, 100}, {false, true, false, true}},
      {"13 times finer", {90, 90, 520, 520, 0, 0, 4, 4, 130, 130}, {true, true, false, false}},
      {"same pitch, 1.5 times the cells", {100, 100, 500, 750, 0, 0, 50, 50, 10, 15}, {true, false, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(relate_frames(c.proposed, candidate), c.relation) << c.name;
}

TEST(Rescue, EachAutocorrelationRunsOncePerDetection) {
  ChartSpec spec;
  spec.width = spec.height = 300;
  spec.left = spec.top = 20;
  spec.cols = spec.rows = 20;
  const DecodedImage image = test_support::draw_chart(spec);
  const GridFrame candidate{22, 22, 236, 236, -2, -2, 12, 12, 20, 20};
  RescueMemo memo;
  auto first = rescue_frame(image, candidate, no_hurry(), false, memo);
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);  // the same lattice with as many cells: kept
  ASSERT_TRUE(memo.refined && memo.gradient);
  ASSERT_TRUE(*memo.refined);
  EXPECT_EQ((*memo.refined)->cols, 20u);
  // A second call reads the memo: even a passed deadline inside the
  // autocorrelation cannot be reached (only the entry check fails it).
  memo.refined = std::optional<GridFrame>{};
  memo.gradient = std::optional<GridFrame>{};
  auto second = rescue_frame(image, candidate, no_hurry(), false, memo);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(rescue_frame(image, candidate, Deadline::passed_already(), false, memo));
}

// A picture in 8-bit grey, its pixels the grey of `rgb`.
DecodedImage grey_picture(const DecodedImage& rgb) {
  const GreyImage grey = to_grey(rgb);
  return DecodedImage{grey.width, grey.height, PixelLayout::Grey8,
                      std::vector<std::uint8_t>(grey.pixels.begin(), grey.pixels.end())};
}

// Pictures of every kind the counts shared by a detection's searches are
// made for: light paper and a dark ground, pale rules that leave the whole
// picture's search to the autocorrelation, a 2:1 lattice, no chart at all,
// a picture too small for a lattice, and one already grey.
std::vector<std::pair<std::string, DecodedImage>> count_pictures() {
  ChartSpec ruled;
  ruled.width = 330;
  ruled.height = 280;
  ruled.left = 14;
  ruled.top = 20;
  ruled.cols = 24;
  ruled.rows = 18;
  ruled.bold_every = 10;
  ruled.symbols = true;
  ChartSpec dark = ruled;
  dark.light_on_dark = true;
  ChartSpec pale = ruled;
  pale.line = {160, 160, 160};
  pale.bold_every = 0;
  pale.symbols = false;
  ChartSpec wide = ruled;
  wide.pitch_y = 6;
  wide.rows = 36;
  ChartSpec corner = ruled;  // over about a third of the picture: the windows find it
  corner.cols = 12;
  corner.rows = 9;
  ChartSpec small = ruled;
  small.width = 70;
  small.height = 60;
  small.cols = small.rows = 4;
  std::vector<std::pair<std::string, DecodedImage>> pictures;
  pictures.emplace_back("ruled chart on light paper", test_support::draw_chart(ruled));
  pictures.emplace_back("light rules on a dark ground", test_support::draw_chart(dark));
  pictures.emplace_back("pale rules", test_support::draw_chart(pale));
  pictures.emplace_back("2:1 cells", test_support::draw_chart(wide));
  pictures.emplace_back("chart in a corner", test_support::draw_chart(corner));
  pictures.emplace_back("photo-like gradient", picture_of(240, 200, [](std::uint32_t x, std::uint32_t y) {
                          return Colour{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 128};
                        }));
  pictures.emplace_back("under 80 px", test_support::draw_chart(small));
  pictures.emplace_back("grey picture", grey_picture(test_support::draw_chart(ruled)));
  return pictures;
}

// The counts made once for a detection's searches, with the grey made by the
// counts or handed in, and made again after it was let go, equal those
// counted on the picture's grey, and so do the whole picture's autocorrelation
// runs and rule frame search read from them.
TEST(PictureCounts, CountsMatchThoseOfThePictureGrey) {
  for (const auto& [name, image] : count_pictures()) {
    SCOPED_TRACE(name);
    const GreyImage grey = to_grey(image);
    std::vector<PixelRect> windows;
    for (const PixelRect& w : detection_windows(image.width, image.height)) {
      if (w.w >= 80 && w.h >= 80) windows.push_back(w);
    }
    const bool light = is_light_paper(grey);
    auto ink = ink_profiles(grey, light, no_hurry());
    auto thin = thin_rule_profiles(grey, no_hurry());
    auto gradient = gradient_profiles(grey, no_hurry());
    auto whole = find_rule_frame(image, RuleSearchMode::WholeImage, no_hurry());
    ASSERT_TRUE(ink && thin && gradient && whole);
    for (const bool handed_in : {false, true}) {
      PictureCounts counts(image, windows, handed_in ? std::optional<GreyImage>(grey) : std::nullopt);
      auto found = find_rule_frame(counts, no_hurry());
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, *whole);
      for (const AutocorrMode mode : {AutocorrMode::Ink, AutocorrMode::Refined, AutocorrMode::Gradient}) {
        auto expected = estimate_pitch_autocorr(grey, mode, no_hurry());
        auto shared = counts.autocorr(mode, no_hurry());
        ASSERT_TRUE(expected && shared);
        EXPECT_EQ(*shared, *expected) << static_cast<int>(mode);
      }
      counts.release_grey();
      EXPECT_EQ(counts.grey().pixels, grey.pixels);
      auto shared_light = counts.light_paper(no_hurry());
      auto shared_ink = counts.ink(no_hurry());
      auto shared_thin = counts.thin(no_hurry());
      auto shared_gradient = counts.gradient(no_hurry());
      ASSERT_TRUE(shared_light && shared_ink && shared_thin && shared_gradient);
      EXPECT_EQ(*shared_light, light);
      EXPECT_EQ((*shared_ink)->row_ink, ink->row_ink);
      EXPECT_EQ((*shared_ink)->col_ink, ink->col_ink);
      EXPECT_EQ(shared_thin->rows, thin->rows);
      EXPECT_EQ(shared_thin->cols, thin->cols);
      EXPECT_EQ((*shared_gradient)->row_grad, gradient->row_grad);
      EXPECT_EQ((*shared_gradient)->col_grad, gradient->col_grad);
    }
    PictureCounts late(image, windows, std::nullopt);
    EXPECT_FALSE(late.light_paper(Deadline::passed_already()));
    EXPECT_FALSE(late.autocorr(AutocorrMode::Ink, Deadline::passed_already()));
  }
}

// The bold frame's refit on the detection's counts of the picture finds
// what it finds on the grey of its search area alone, on light paper and on
// a dark ground, divided into the thin rules' cells or grown to the outer
// rule.
TEST(PictureCounts, BoldFrameRefitOnThePictureCountsMatchesItsOwnGrey) {
  ChartSpec web;
  web.width = 420;
  web.height = 360;
  web.left = 31;
  web.top = 27;
  web.pitch_x = web.pitch_y = 14;
  web.cols = 25;
  web.rows = 20;
  web.bold_every = 5;
  web.line = {200, 200, 200};
  web.fills = {{230, 150, 150}, {0x2B, 0x32, 0x88}, {120, 200, 160}};
  ChartSpec dark = web;
  dark.light_on_dark = true;
  dark.fills.clear();
  // The bold rules' lattice: 5 × 4 cells of 70 px, and the same frame one
  // bold cell short of the chart's right and lower edges.
  const GridFrame bold{33, 29, 346, 276, -2, -2, 70, 70, 5, 4};
  const GridFrame short_of_edges{33, 29, 276, 206, -2, -2, 70, 70, 4, 3};
  // The chart's own cells, two columns and a row short.
  const GridFrame thin_cells{33, 29, 318, 262, -2, -2, 14, 14, 23, 19};
  const struct {
    const char* name;
    DecodedImage image;
    GridFrame frame;
  } cases[] = {
      {"bold cells", test_support::draw_chart(web), bold},
      {"bold cells short of the edges", test_support::draw_chart(web), short_of_edges},
      {"thin cells short of the edges", test_support::draw_chart(web), thin_cells},
      {"dark ground", test_support::draw_chart(dark), bold},
      {"grey picture", grey_picture(test_support::draw_chart(web)), bold},
  };
  std::size_t refitted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PixelRect> windows;
    for (const PixelRect& w : detection_windows(c.image.width, c.image.height)) {
      if (w.w >= 80 && w.h >= 80) windows.push_back(w);
    }
    PictureCounts picture(c.image, windows, std::nullopt);
    auto shared = refine_bold_frame(picture, c.frame, no_hurry());
    auto own = refine_bold_frame(c.image, c.frame, no_hurry());
    ASSERT_TRUE(shared && own);
    EXPECT_EQ(*shared, *own);
    refitted += shared->has_value() ? 1 : 0;
  }
  EXPECT_GE(refitted, 3u);
  PictureCounts late(cases[0].image, {}, std::nullopt);
  EXPECT_FALSE(refine_bold_frame(late, bold, Deadline::passed_already()));
}

TEST(GridDetection, WindowsAndCoverage) {
  const auto windows = detection_windows(240, 240);
  ASSERT_EQ(windows.size(), 17u);
  EXPECT_EQ(windows[1], (PixelRect{0, 120, 240, 120}));
  EXPECT_EQ(windows[8], (PixelRect{0, 0, 160, 160}));
  EXPECT_EQ(windows[9], (PixelRect{80, 0, 160, 160}));
  EXPECT_EQ(windows[16], (PixelRect{80, 80, 160, 160}));
  EXPECT_TRUE(std::all_of(windows.begin(), windows.end(), [](const PixelRect& w) { return w.w >= 80 && w.h >= 80; }));
  const auto small = detection_windows(100, 100);
  EXPECT_TRUE(std::none_of(small.begin(), small.end(), [](const PixelRect& w) { return w.w >= 80 && w.h >= 80; }));
  EXPECT_EQ(detection_windows(2, 2).size(), 8u);

  EXPECT_TRUE(frame_covers_image(GridFrame{0, 0, 70, 100, 0, 0, 1, 1, 1, 1}, 100, 100));
  EXPECT_FALSE(frame_covers_image(GridFrame{0, 0, 69, 101, 0, 0, 1, 1, 1, 1}, 100, 100));
}

TEST(GridDetection, CandidateForRuledAndUnruledChartsNoneForOtherPictures) {
  ChartSpec covering;
  covering.width = 400;
  covering.height = 300;
  covering.left = covering.top = 10;
  covering.pitch_x = covering.pitch_y = 10;
  covering.cols = 38;
  covering.rows = 28;
  covering.bold_every = 10;
  covering.symbols = true;
  ChartSpec corner = covering;  // a chart over about a third of the picture
  corner.cols = 22;
  corner.rows = 17;
  const DecodedImage gradient = picture_of(320, 320, [](std::uint32_t x, std::uint32_t y) {
    return Colour{static_cast<std::uint8_t>(x * 255 / 320), static_cast<std::uint8_t>(y * 255 / 320), 128};
  });
  const struct {
    const char* name;
    DecodedImage image;
    std::optional<GridCandidateKind> kind;
    std::uint32_t cols, rows;
  } cases[] = {
      {"ruled chart over the picture", test_support::draw_chart(covering), GridCandidateKind::Frame, 38, 28},
      {"ruled chart in a corner", test_support::draw_chart(corner), GridCandidateKind::Frame, 22, 17},
      {"photo-like gradient", gradient, std::nullopt, 0, 0},
      {"one pixel", test_support::plain_image(1, 1, PixelLayout::Rgb8, 0), std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    auto found = detect_grid(c.image, no_hurry());
    ASSERT_TRUE(found) << c.name;
    ASSERT_EQ(found->has_value(), c.kind.has_value()) << c.name;
    if (!c.kind) continue;
    EXPECT_EQ((*found)->kind, *c.kind) << c.name;
    EXPECT_EQ((*found)->frame.cols, c.cols) << c.name;
    EXPECT_EQ((*found)->frame.rows, c.rows) << c.name;
  }
  auto late = detect_grid(test_support::draw_chart(covering), Deadline::passed_already());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

}  // namespace
}  // namespace velmorin::image

namespace velmorin::image {
namespace {

// Traces follow the debug switch, read afresh by each call: an empty value
// turns them on, unset turns them off; they never change the result.
TEST(GridDetection, TracesFollowTheDebugSwitch) {
  ChartSpec spec;
  spec.width = 300;
  spec.height = 240;
  spec.left = spec.top = 10;
  spec.pitch_x = spec.pitch_y = 10;
  spec.cols = 28;
  spec.rows = 22;
  const DecodedImage image = test_support::draw_chart(spec);
  const auto run = [&](bool on) {
    if (on) {
      ::setenv("VELMORIN_DEBUG_GRID", "", 1);
    } else {
      ::unsetenv("VELMORIN_DEBUG_GRID");
    }
    ::testing::internal::CaptureStderr();
    auto found = detect_grid(image, no_hurry());
    const std::string traces = ::testing::internal::GetCapturedStderr();
    ::unsetenv("VELMORIN_DEBUG_GRID");
    EXPECT_TRUE(found && *found);
    return std::pair{found && *found ? (*found)->frame : GridFrame{}, traces};
  };
  const auto [quiet_frame, quiet] = run(false);
  const auto [loud_frame, loud] = run(true);
  EXPECT_EQ(quiet, "");
  EXPECT_NE(loud.find("[grid] candidate rect=("), std::string::npos) << loud;
  EXPECT_NE(loud.find("[grid] skipping the window pass: whole-image frame"), std::string::npos) << loud;
  EXPECT_EQ(quiet_frame, loud_frame);
}

}  // namespace
}  // namespace velmorin::image

namespace velmorin::image {
namespace {

// Pale rules (grey 160 on 250) leave no ink-threshold frame; the rule-width
// frame alone is then trusted by mode: never in a window where the whole
// picture had an autocorrelation lattice, only near-square cells in a window
// where it had none, and on the whole picture when nothing contradicts it.
TEST(RuleFrame, RuleWidthFrameAloneByMode) {
  const auto pale = [](float pitch_y, std::uint32_t rows) {
    ChartSpec spec;
    spec.width = 300;
    spec.height = 260;
    spec.left = spec.top = 20;
    spec.pitch_x = 20;
    spec.pitch_y = pitch_y;
    spec.cols = 12;
    spec.rows = rows;
    spec.line = {160, 160, 160};
    return test_support::draw_chart(spec);
  };
  const struct {
    const char* name;
    DecodedImage image;
    RuleSearchMode mode;
    bool found;
  } cases[] = {
      {"square cells, whole picture", pale(20, 11), RuleSearchMode::WholeImage, true},
      {"square cells, window without autocorr", pale(20, 11), RuleSearchMode::WindowWithoutAutocorr, true},
      {"square cells, window with autocorr", pale(20, 11), RuleSearchMode::WindowWithAutocorr, false},
      {"2:1 cells, window without autocorr", pale(10, 22), RuleSearchMode::WindowWithoutAutocorr, false},
  };
  for (const auto& c : cases) {
    auto found = find_rule_frame(c.image, c.mode, no_hurry());
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->has_value(), c.found) << c.name;
    if (*found) {
      EXPECT_EQ((*found)->cols, 12u) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmorin::image

// Cell readers and colour probes on small synthetic pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/image/cells/cells.h"
#include "engine/image/cells/thread_colours.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;
using test_support::picture_of;

template <class Colouring>
RgbImage rgb_picture(std::uint32_t w, std::uint32_t h, Colouring colour) {
  return to_rgb8(picture_of(w, h, colour));
}

using test_support::later;

using test_support::square_cell_lattice;

TEST(ReadCells, ModalKeyOfTheCentralHalf) {
  // 3 × 2 cells of 10 px: uniform, split, and one cell overhanging the edge.
  const RgbImage image = rgb_picture(25, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x < 10) return {203, 47, 99};
    if (x < 20) return y % 2 == 0 ? Colour{246, 10, 10} : Colour{10, 10, 246};
    return {0, 200, 0};
  });
  auto cells = read_cells(image, square_cell_lattice(0, 0, 10, 4, 2), std::nullopt, false, later());
  ASSERT_TRUE(cells.ok());
  ASSERT_EQ(cells->size(), 8u);
  const CellRead& uniform = (*cells)[0];
  EXPECT_EQ(uniform.colour, (Rgb{200, 40, 96}));
  EXPECT_EQ(uniform.off_mode_share, 0.0f);
  EXPECT_TRUE(uniform.inside);
  // Rows 2..6 are sampled: three of (246, 10, 10), two of (10, 10, 246).
  EXPECT_EQ((*cells)[1].colour, (Rgb{240, 8, 8}));
  EXPECT_FLOAT_EQ(*(*cells)[1].off_mode_share, 0.4f);
  // Central half of column 2 spans 22..27: partly inside, still read.
  EXPECT_EQ((*cells)[2].colour, (Rgb{0, 200, 0}));
  // Column 3 lies wholly beyond the right edge: not read, not black ink.
  const CellRead& outside = (*cells)[3];
  EXPECT_FALSE(outside.inside);
  EXPECT_EQ(outside.colour, (Rgb{0, 0, 0}));
  EXPECT_EQ(outside.off_mode_share, 0.0f);
  EXPECT_EQ(outside.col, 3u);
  EXPECT_EQ((*cells)[7].row, 1u);
  EXPECT_EQ((*cells)[7].col, 3u);
}

TEST(ReadCells, LargeBoxesAgreeWithSmallOnes) {
  // A 200-px cell samples 10000 pixels (table count), a 20-px one 100
  // (sorted); both split evenly and take the larger key.
  auto colouring = [](std::uint32_t x, std::uint32_t y) -> Colour {
    return (x + y) % 2 == 0 ? Colour{16, 120, 200} : Colour{200, 120, 16};
  };
  for (float pitch : {200.0f, 20.0f}) {
    const auto side = static_cast<std::uint32_t>(pitch);
    const RgbImage image = rgb_picture(side, side, colouring);
    auto cells = read_cells(image, square_cell_lattice(0, 0, pitch, 1, 1), std::nullopt, false, later());
    ASSERT_TRUE(cells.ok());
    EXPECT_EQ((*cells)[0].colour, (Rgb{200, 120, 16})) << pitch;
  }
}

TEST(ReadCells, OverrideEmptyLatticeSignaturesAndDeadline) {
  const RgbImage image = rgb_picture(64, 32, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x >= 40 && x < 44 && y >= 8 && y < 12) return {0, 0, 0};
    return x < 32 ? Colour{255, 255, 255} : Colour{255, 255, 255};
  });
  // A 32-px cell at x 32 has its 16 × 16 central half at (40, 8); its
  // top-left 4 × 4 block is black.
  const LatticeOverride shifted{32, 0, 32, 32};
  auto with = read_cells(image, square_cell_lattice(0, 0, 8, 1, 1), shifted, true, later());
  ASSERT_TRUE(with.ok());
  EXPECT_EQ((*with)[0].shape_signature, 0x0001);
  auto without = read_cells(image, square_cell_lattice(0, 0, 8, 1, 1), shifted, false, later());
  EXPECT_EQ((*without)[0].shape_signature, 0);
  EXPECT_EQ(cell_shape_signature(image, 40, 8, 16, 16), 0x0001);
  EXPECT_EQ(cell_shape_signature(image, 70, 8, 16, 16), 0);

  auto empty = read_cells(image, square_cell_lattice(0, 0, 8, 0, 3), std::nullopt, false, later());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto late = read_cells(image, square_cell_lattice(0, 0, 8, 0, 3), std::nullopt, false, Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(MeasureCells, InkDirectionsClusterAndTakeTheUpperStrength) {
  const InkReference ink{250, 250, 250, 100};
  // Cells of 20 px: (160,160,250), (100,100,250), paper, red, and a cell with
  // too few ink pixels (11 of 400 where 12 are needed).
  const RgbImage image = rgb_picture(100, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    switch (x / 20) {
      case 0: return {160, 160, 250};
      case 1: return {100, 100, 250};
      case 3: return {250, 20, 20};
      case 4: return (y == 3 && x < 91) ? Colour{0, 0, 0} : Colour{250, 250, 250};
      default: return {250, 250, 250};
    }
  });
  auto cells = measure_cells(image, square_cell_lattice(0, 0, 20, 6, 1), ink, later());
  ASSERT_TRUE(cells.ok());
  ASSERT_EQ(cells->size(), 6u);
  EXPECT_EQ((*cells)[0].colour, (Rgb{96, 96, 248}));
  EXPECT_EQ((*cells)[1].colour, (Rgb{96, 96, 248}));
  EXPECT_EQ((*cells)[2].colour, (Rgb{250, 250, 250}));
  EXPECT_EQ((*cells)[3].colour, (Rgb{248, 16, 16}));
  EXPECT_EQ((*cells)[4].colour, (Rgb{250, 250, 250}));
  // Beyond the picture: the paper.
  EXPECT_EQ((*cells)[5].colour, (Rgb{250, 250, 250}));
  EXPECT_FALSE((*cells)[0].off_mode_share.has_value());

  // 12 ink pixels are enough.
  const RgbImage twelve = rgb_picture(20, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    return (y == 3 && x < 12) ? Colour{0, 0, 0} : Colour{250, 250, 250};
  });
  auto one = measure_cells(twelve, square_cell_lattice(0, 0, 20, 1, 1), ink, later());
  EXPECT_EQ((*one)[0].colour, (Rgb{0, 0, 0}));
  EXPECT_FALSE(measure_cells(twelve, square_cell_lattice(0, 0, 20, 1, 1), ink, Deadline::passed_already()).ok());
}

TEST(MeasureCells, ThirtyThirdDirectionJoinsTheNearestCluster) {
  // 33 cells whose ink directions are 33 distinct hues far apart; the last
  // (fewest ink pixels) joins an existing cluster.
  const InkReference ink{128, 128, 128, 10};
  std::vector<Colour> hues;
  for (int i = 0; i < 33; ++i) {
    const float a = static_cast<float>(i) * 6.2831853f / 33.0f;
    const float z = (i % 3 == 0) ? 60.0f : (i % 3 == 1 ? -60.0f : 0.0f);
    hues.push_back(Colour{static_cast<std::uint8_t>(128 + 100 * std::cos(a)),
                          static_cast<std::uint8_t>(128 + 100 * std::sin(a)), static_cast<std::uint8_t>(128 + z)});
  }
  const RgbImage image = rgb_picture(33 * 10, 10, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    const std::uint32_t c = x / 10;
    // Fewer ink pixels as the cell index grows, so the order is fixed.
    return (y * 10 + x % 10) < 100 - c ? hues[c] : Colour{128, 128, 128};
  });
  auto cells = measure_cells(image, square_cell_lattice(0, 0, 10, 33, 1), ink, later());
  ASSERT_TRUE(cells.ok());
  std::vector<Rgb> distinct;
  for (const CellRead& cell : *cells) {
    if (std::find(distinct.begin(), distinct.end(), cell.colour) == distinct.end()) distinct.push_back(cell.colour);
  }
  EXPECT_LE(distinct.size(), 32u);
  const Rgb last = cells->back().colour;
  EXPECT_TRUE(std::any_of(cells->begin(), cells->end() - 1, [&](const CellRead& c) { return c.colour == last; }));
}

TEST(CellProbes, RingColourAndSecondColour) {
  const RgbImage image = rgb_picture(30, 30, [](std::uint32_t x, std::uint32_t y) -> Colour {
    const bool in_inner = x >= 10 && x < 20 && y >= 10 && y < 20;
    if (in_inner) return {10, 10, 10};
    return {200, 200, 200};
  });
  // Outer 12 × 12 at (9, 9) minus inner 10 × 10 at (10, 10): ring of 44.
  auto ring = read_cell_ring(image, {9, 9, 12, 12}, {10, 10, 10, 10}, later());
  ASSERT_TRUE(ring.ok() && ring->has_value());
  EXPECT_EQ((*ring)->ring_colour, (Rgb{200, 200, 200}));
  EXPECT_FLOAT_EQ((*ring)->ring_share, 1.0f);
  EXPECT_EQ((*ring)->second_colour, (Rgb{8, 8, 8}));
  EXPECT_FLOAT_EQ((*ring)->rest_share, 0.0f);
  auto none = read_cell_ring(image, {9, 9, 12, 12}, {9, 9, 12, 12}, later());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(CellProbes, RingSixtyFortyAndEvenSplit) {
  // A 10 × 1 ring row band: outer 10 × 11 with an inner box covering row 10.
  const RgbImage image = rgb_picture(10, 11, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (y == 10) return {10, 10, 10};
    return x < 6 ? Colour{200, 200, 200} : Colour{10, 10, 10};
  });
  auto ring = read_cell_ring(image, {0, 0, 10, 11}, {0, 10, 10, 1}, later());
  ASSERT_TRUE(ring.ok() && ring->has_value());
  EXPECT_EQ((*ring)->ring_colour, (Rgb{200, 200, 200}));
  EXPECT_FLOAT_EQ((*ring)->ring_share, 0.6f);
  EXPECT_EQ((*ring)->second_colour, (Rgb{8, 8, 8}));
  EXPECT_FLOAT_EQ((*ring)->rest_share, 0.0f);

  const RgbImage even = rgb_picture(10, 2, [](std::uint32_t x, std::uint32_t) -> Colour {
    return x < 5 ? Colour{200, 0, 0} : Colour{0, 0, 200};
  });
  auto split = read_cell_ring(even, {0, 0, 10, 2}, {0, 0, 0, 0}, later());
  EXPECT_EQ((*split)->ring_colour, (Rgb{0, 0, 200}));  // the smaller key
}

TEST(CellProbes, NearAndFarColours) {
  const RgbImage image = rgb_picture(20, 20, [](std::uint32_t x, std::uint32_t y) -> Colour {
    const bool inner = x >= 5 && x < 15 && y >= 5 && y < 15;
    return inner ? Colour{30, 60, 90} : Colour{205, 205, 205};
  });
  auto near = ring_colour_near(image, {0, 0, 20, 20}, {5, 5, 10, 10}, Rgb{200, 200, 200});
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(near->colour, (Rgb{200, 200, 200}));
  EXPECT_FLOAT_EQ(near->share, 1.0f);
  EXPECT_FALSE(ring_colour_near(image, {0, 0, 20, 20}, {5, 5, 10, 10}, Rgb{0, 0, 0}).has_value());
  EXPECT_FALSE(ring_colour_near(image, {0, 40, 20, 20}, {5, 5, 10, 10}, Rgb{200, 200, 200}).has_value());

  auto far = dominant_colour_far(image, {0, 0, 20, 20}, Rgb{200, 200, 200}, later());
  ASSERT_TRUE(far.ok() && far->has_value());
  EXPECT_EQ((*far)->colour, (Rgb{24, 56, 88}));
  EXPECT_FLOAT_EQ((*far)->share, 0.25f);
  auto none = dominant_colour_far(image, {0, 0, 5, 5}, Rgb{200, 200, 200}, later());
  EXPECT_FALSE(none->has_value());
  auto mode = dominant_colour_near(image, {0, 0, 5, 5}, Rgb{200, 200, 200}, later());
  EXPECT_EQ((*mode)->colour, (Rgb{200, 200, 200}));
  EXPECT_FLOAT_EQ((*mode)->share, 1.0f);
  // The deadline is first tested before the ninth row.
  EXPECT_TRUE(dominant_colour_far(image, {0, 0, 20, 8}, Rgb{0, 0, 0}, Deadline::passed_already()).ok());
  EXPECT_FALSE(dominant_colour_far(image, {0, 0, 20, 9}, Rgb{0, 0, 0}, Deadline::passed_already()).ok());

  EXPECT_EQ(colour_key_histogram({5, 3, 5, 5}), (std::vector<ColourCount>{{3, 1}, {5, 3}}));
  EXPECT_EQ(round_colour(1.5f, -3.0f, std::nanf("")), (Rgb{2, 0, 0}));
  EXPECT_EQ(round_colour(300.0f, 254.5f, 0.49f), (Rgb{255, 255, 0}));
}

// The ring read against keys gathered pixel by pixel (every box pixel, and
// those outside the hole), on a speckled picture: holes inside the box, over
// its edges, outside it, past the picture, empty, and boxes over the edge.
TEST(CellProbes, RingReadMatchesPixelByPixelCounting) {
  std::mt19937 random(61);
  std::vector<Colour> speckle(40 * 30);
  // The last tone has other bytes than the first but the same key.
  const Colour tones[] = {{200, 200, 200}, {10, 10, 10}, {200, 30, 30}, {30, 30, 200}, {202, 205, 207}};
  for (Colour& c : speckle) c = random() % 3 == 0 ? tones[random() % 5] : tones[0];
  const RgbImage image = rgb_picture(40, 30, [&](std::uint32_t x, std::uint32_t y) { return speckle[y * 40 + x]; });
  struct Case {
    ProbeBox outer, inner;
  };
  const Case cases[] = {
      {{4, 4, 20, 16}, {8, 8, 10, 6}},    {{4, 4, 20, 16}, {0, 0, 10, 10}},   {{4, 4, 20, 16}, {18, 6, 30, 4}},
      {{4, 4, 20, 16}, {30, 2, 5, 5}},    {{4, 4, 20, 16}, {8, 8, 0, 0}},     {{4, 4, 20, 16}, {-5, 10, 60, 3}},
      {{30, 20, 20, 20}, {35, 25, 3, 3}}, {{30, 20, 20, 20}, {38, 28, 9, 9}}, {{0, 0, 40, 30}, {1, 1, 38, 28}},
  };
  for (const Case& c : cases) {
    const auto xs = static_cast<std::uint32_t>(std::clamp(c.outer.x, 0.0f, 40.0f));
    const auto xe = static_cast<std::uint32_t>(std::clamp(c.outer.x + c.outer.w, 0.0f, 40.0f));
    const auto ys = static_cast<std::uint32_t>(std::clamp(c.outer.y, 0.0f, 30.0f));
    const auto ye = static_cast<std::uint32_t>(std::clamp(c.outer.y + c.outer.h, 0.0f, 30.0f));
    const auto in_hole = [&](std::uint32_t x, std::uint32_t y) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      return fx >= c.inner.x && fx < c.inner.x + c.inner.w && fy >= c.inner.y && fy < c.inner.y + c.inner.h;
    };
    std::vector<ColourKey> box_keys, ring_keys;
    for (std::uint32_t y = ys; y < ye; ++y) {
      for (std::uint32_t x = xs; x < xe; ++x) {
        const Colour& p = speckle[y * 40 + x];
        box_keys.push_back(colour_key(p[0], p[1], p[2]));
        if (!in_hole(x, y)) ring_keys.push_back(box_keys.back());
      }
    }
    const auto ring = colour_key_histogram(ring_keys);
    const auto whole = colour_key_histogram(box_keys);
    const ColourCount* top = &*std::max_element(
        ring.begin(), ring.end(), [](const ColourCount& a, const ColourCount& b) { return a.count < b.count; });
    const ColourCount* second = nullptr;
    std::uint32_t in_box = 0;
    for (const ColourCount& e : whole) {
      if (e.key == top->key) in_box = e.count;
      if (e.key != top->key && (second == nullptr || e.count > second->count)) second = &e;
    }
    const std::uint32_t q = second ? second->count : 0;
    auto read = read_cell_ring(image, c.outer, c.inner, later());
    ASSERT_TRUE(read.ok() && read->has_value()) << c.outer.x << "," << c.inner.x;
    EXPECT_EQ((*read)->ring_colour, decode_colour_key(top->key));
    EXPECT_EQ((*read)->ring_share, static_cast<float>(top->count) / static_cast<float>(ring_keys.size()));
    EXPECT_EQ((*read)->second_colour, second ? std::optional(decode_colour_key(second->key)) : std::nullopt);
    EXPECT_EQ((*read)->rest_share,
              static_cast<float>(box_keys.size() - in_box - q) / static_cast<float>(box_keys.size()));
  }
}

// The ring read together with the box's far colour gives what the two
// probes give one after the other, on the speckled picture's boxes: inside,
// over the edges, past the picture, with holes anywhere or none.
TEST(CellProbes, RingReadWithFarColourMatchesTheTwoProbes) {
  std::mt19937 random(29);
  std::vector<Colour> speckle(40 * 30);
  const Colour tones[] = {{200, 200, 200}, {10, 10, 10}, {200, 30, 30}, {30, 30, 200}, {190, 205, 196}};
  for (Colour& c : speckle) c = random() % 3 == 0 ? tones[random() % 5] : tones[0];
  const RgbImage image = rgb_picture(40, 30, [&](std::uint32_t x, std::uint32_t y) { return speckle[y * 40 + x]; });
  const struct {
    ProbeBox outer, inner;
  } cases[] = {
      {{4, 4, 20, 16}, {8, 8, 10, 6}},    {{4, 4, 20, 16}, {0, 0, 10, 10}},  {{4, 4, 20, 16}, {8, 8, 0, 0}},
      {{30, 20, 20, 20}, {35, 25, 3, 3}}, {{0, 0, 40, 30}, {1, 1, 38, 28}},  {{39, 29, 1, 1}, {0, 0, 0, 0}},
      {{-3, -3, 9, 9}, {0, 0, 3, 3}},     {{10, 10, 4, 4}, {10, 10, 4, 4}},  {{50, 50, 4, 4}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto both = read_cell_ring_and_far(image, c.outer, c.inner, later());
    auto ring = read_cell_ring(image, c.outer, c.inner, later());
    ASSERT_TRUE(both.ok() && ring.ok());
    ASSERT_EQ(both->has_value(), ring->has_value()) << c.outer.x << "," << c.inner.x;
    if (!ring->has_value()) continue;
    const CellRingRead& read = (*both)->ring;
    EXPECT_EQ(read.ring_colour, (*ring)->ring_colour);
    EXPECT_EQ(read.ring_share, (*ring)->ring_share);
    EXPECT_EQ(read.second_colour, (*ring)->second_colour);
    EXPECT_EQ(read.rest_share, (*ring)->rest_share);
    auto far = dominant_colour_far(image, c.outer, (*ring)->ring_colour, later());
    ASSERT_TRUE(far.ok());
    EXPECT_EQ((*both)->far, *far) << c.outer.x << "," << c.inner.x;
  }
}

// Two histograms merged against the histogram of both key sets: disjoint,
// shared and interleaved keys, and either side empty.
TEST(CellProbes, MergedHistogramsCountBothKeySets) {
  struct Case {
    std::vector<ColourKey> a, b;
  };
  const Case cases[] = {{{1, 2, 2}, {5, 7}},         {{5, 7}, {1, 2, 2}}, {{3, 3, 9}, {3, 9, 9, 12}},
                        {{}, {4, 4, 1}},             {{4, 4, 1}, {}},     {{}, {}},
                        {{0, 2, 4, 6}, {1, 3, 5, 7}}, {{32767}, {0, 32767}}};
  for (const Case& c : cases) {
    std::vector<ColourKey> both = c.a;
    both.insert(both.end(), c.b.begin(), c.b.end());
    EXPECT_EQ(merged_histograms(colour_key_histogram(c.a), colour_key_histogram(c.b)), colour_key_histogram(both))
        << c.a.size() << " and " << c.b.size() << " keys";
  }
}

// Histograms of many keys (counted in a table) against a plain count of the
// sorted keys: few colours as in a cell, many as in a noisy photo, every key
// alike, the largest keys, and runs of equal keys as along a flat row.
TEST(CellProbes, HistogramsOfManyKeysMatchSortedCounting) {
  struct Case {
    std::size_t keys;
    std::uint32_t distinct;  // keys drawn from this many values
    ColourKey lowest;
    std::uint32_t longest_run = 1;  // equal keys in a row, 1 to this many
  };
  const Case cases[] = {{63, 5, 0},       {64, 5, 0},         {65, 3, 100},      {400, 12, 0},
                        {400, 400, 0},    {5000, 32768, 0},   {1000, 1, 32767},  {300, 40, 32728},
                        {400, 4, 0, 30},  {65, 2, 7, 64},     {2000, 300, 0, 9}};
  std::mt19937 random(45);
  for (const Case& c : cases) {
    std::vector<ColourKey> keys(c.keys);
    for (std::size_t i = 0; i < keys.size();) {
      const auto key = static_cast<ColourKey>(std::min<std::uint32_t>(c.lowest + random() % c.distinct, 32767));
      for (std::size_t n = 1 + random() % c.longest_run; n > 0 && i < keys.size(); --n) keys[i++] = key;
    }
    std::vector<ColourKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<ColourCount> expected;
    for (const ColourKey key : sorted) {
      if (!expected.empty() && expected.back().key == key) ++expected.back().count;
      else expected.push_back({key, 1});
    }
    EXPECT_EQ(colour_key_histogram(keys), expected) << c.keys << " keys of " << c.distinct;
  }
}

// The colour reach of the thread measure decides as the square root of the
// float sum does, for every colour and centres on and off whole values.
TEST(ThreadColourReach, SquaresDecideAsTheRootOfTheirSum) {
  const float centres[][3] = {{3.5f, 3.5f, 3.5f}, {120.25f, 64.0f, 200.7f}, {251.5f, 0.0f, 129.8125f}};
  for (const auto& centre : centres) {
    const detail::ColourReach reach(centre, 24.0f);
    std::uint32_t wrong = 0;
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
      const std::uint8_t p[3] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c)};
      const float dr = p[0] - centre[0], dg = p[1] - centre[1], db = p[2] - centre[2];
      const bool plain = std::sqrt(dr * dr + dg * dg + db * db) <= 24.0f;
      if (reach.within(p) != plain && wrong++ == 0) ADD_FAILURE() << c << " from " << centre[0];
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// The deepest fill of a box counted on rows of bits keeps the pixels the
// distance passes keep: boxes of every width up to 64, one pixel to wide
// ones, filled at random, with a glyph's hole, or wholly.
TEST(ThreadColourDepth, RowsOfBitsKeepWhatTheDistancePassesKeep) {
  std::mt19937 random(7);
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {5, 7}, {22, 22}, {23, 21}, {31, 33},
               {40, 12}, {63, 63}, {64, 64}, {64, 3}, {17, 64}};
  std::vector<std::uint64_t> shallower, deeper;
  std::vector<std::uint16_t> depth;
  for (const auto& size : sizes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint8_t> flags(std::size_t{size.w} * size.h);
        const std::uint32_t cx = random() % size.w, cy = random() % size.h, r = random() % 6;
        for (std::uint32_t y = 0; y < size.h; ++y) {
          for (std::uint32_t x = 0; x < size.w; ++x) {
            const bool hole = (x > cx ? x - cx : cx - x) <= r && (y > cy ? y - cy : cy - y) <= r;
            bool fill = true;
            if (pattern == 0) fill = random() % 5 != 0;
            if (pattern == 1) fill = !hole;
            if (pattern == 2) fill = !hole && random() % 40 != 0;
            flags[std::size_t{y} * size.w + x] = fill;
          }
        }
        std::vector<std::uint64_t> rows(size.h, 0);
        for (std::uint32_t y = 0; y < size.h; ++y)
          for (std::uint32_t x = 0; x < size.w; ++x) rows[y] |= std::uint64_t{flags[std::size_t{y} * size.w + x]} << x;
        // Bits past the width are not the box's.
        if (size.w < 64) rows[0] |= ~std::uint64_t{0} << size.w;
        detail::keep_deepest_flags(flags, size.w, size.h, depth);
        detail::keep_deepest_rows(rows, size.w, shallower, deeper);
        std::vector<std::uint8_t> kept(flags.size());
        for (std::uint32_t y = 0; y < size.h; ++y)
          for (std::uint32_t x = 0; x < size.w; ++x) kept[std::size_t{y} * size.w + x] = (rows[y] >> x) & 1;
        EXPECT_EQ(kept, flags) << size.w << "x" << size.h << " pattern " << pattern << " trial " << trial;
        if (size.w < 64) {
          EXPECT_EQ(rows[0] >> size.w, 0u) << size.w << "x" << size.h;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmorin::image

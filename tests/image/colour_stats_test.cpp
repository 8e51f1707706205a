// Surround colour, the robust bound and ring shares on drawn pictures.

#include <gtest/gtest.h>

#include "engine/image/cells/colour_stats.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

TEST(SurroundColour, ClearMarginsOnly) {
  // A 100 × 100 picture, frame 20..80, band 2: the ring spans 14..86 less
  // 18..82 = 5184 - 4096 = 1088 pixels. `stray` of them (the top rows first)
  // are blue, the rest grey.
  auto surround = [](std::uint32_t stray) {
    const RgbImage image = to_rgb8(test_support::picture_of(100, 100, [&](std::uint32_t x, std::uint32_t y) -> Colour {
      const bool ring = x >= 14 && x < 86 && y >= 14 && y < 86 && !(x >= 18 && x < 82 && y >= 18 && y < 82);
      // Numbers the ring pixels row by row, 72 to a row. This holds for the four full rows 14 to
      // 17, so `stray` may go up to 288; 120 takes all of row 14 and 48 pixels of row 15.
      if (ring && (y - 14) * 72 + (x - 14) < stray) return {0, 0, 255};
      // Two greys in a checkerboard, red 201 and 203: the expected red of 202 occurs in no pixel,
      // so the result must be a mean over the group.
      return (x + y) % 2 ? Colour{201, 200, 199} : Colour{203, 200, 199};
    }));
    return frame_surround_colour(image, 20, 20, 80, 80, 2);
  };
  EXPECT_EQ(surround(0), (Rgb{202, 200, 199}));
  // 980 of 1088 pixels are grey, and the mean stays at 202: the blue strays are left out of it.
  // The next case, with 968 grey pixels, falls below the required share.
  EXPECT_EQ(surround(108), (Rgb{202, 200, 199}));  // 90.07 % grey
  EXPECT_EQ(surround(120), std::nullopt);          // 88.97 % grey
  // Equal counts: the larger red sum wins.
  const RgbImage halves = to_rgb8(test_support::picture_of(100, 100, [](std::uint32_t x, std::uint32_t) -> Colour {
    return x < 50 ? Colour{100, 0, 0} : Colour{0, 0, 100};
  }));
  EXPECT_EQ(frame_surround_colour(halves, 20, 20, 80, 80, 2), std::nullopt);  // 50 % is no clear margin
  // A frame at the corner keeps too little ring inside the picture.
  const RgbImage plain = to_rgb8(test_support::plain_image(100, 100, PixelLayout::Rgb8, 200));
  EXPECT_EQ(frame_surround_colour(plain, 0, 0, 99, 99, 0), std::nullopt);
  // Same plain picture and band as the line above, but with 10 px of margin on each side, so only
  // the position of the frame decides. A band of 0 still leaves a ring to sample.
  EXPECT_EQ(frame_surround_colour(plain, 10, 10, 90, 90, 0), (Rgb{200, 200, 200}));
  // The right and bottom edges lie before the left and top ones; such an inverted frame yields no
  // colour.
  EXPECT_EQ(frame_surround_colour(plain, 50, 50, 40, 40, 0), std::nullopt);
}

TEST(SurroundColour, RobustBoundAndRingShares) {
  // The outlier 100 hardly moves the bound, whereas it pulls the plain mean up to 26.5. A single
  // value has no spread and is its own bound, and an empty list gives 0.
  EXPECT_FLOAT_EQ(robust_upper_bound({1, 2, 3, 100}), 15.0f);
  EXPECT_FLOAT_EQ(robust_upper_bound({7}), 7.0f);
  EXPECT_FLOAT_EQ(robust_upper_bound({}), 0.0f);

  // Three 10-px cells side by side: plain near-white, near-white with a black 4 × 4 square in its
  // middle, and green.
  const RgbImage image = to_rgb8(test_support::picture_of(30, 10, [](std::uint32_t x, std::uint32_t y) -> Colour {
    if (x >= 13 && x < 17 && y >= 3 && y < 7) return {0, 0, 0};
    return x < 10 ? Colour{250, 250, 250} : (x < 20 ? Colour{250, 250, 250} : Colour{0, 120, 0});
  }));
  const RingShare white = ring_colour_share(image, {10, 0, 10, 10}, {13, 3, 4, 4}, Rgb{255, 255, 255});
  EXPECT_TRUE(white.sampled);
  // The ring is the cell less the inner box, 100 - 16 = 84 pixels. Grey 250 counts as matching
  // 255, and the black square is left out; counted in, it would bring the share down to 0.84.
  EXPECT_FLOAT_EQ(white.share, 1.0f);
  // An inner box as large as the cell leaves no ring pixels. `sampled` tells this apart from a
  // ring that was read and did not match.
  EXPECT_FALSE(ring_colour_share(image, {10, 0, 10, 10}, {10, 0, 10, 10}, Rgb{255, 255, 255}).sampled);

  CellList cells(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    cells[i].col = i;
    // Red equals the cell index, so a record's colour shows which cell it was copied from.
    cells[i].colour = {static_cast<std::uint8_t>(i), 0, 0};
  }
  const RingTestGeometry geometry{0, 0, 10, 10, 3, 3, 0, 0, 10, 10};
  auto records = ring_test_candidates(image, cells, {{2, 0, 7}, {1, 2, 8}, {1, 1, 9}, {0, 0, 10}}, geometry,
                                      Rgb{255, 255, 255}, bounded_deadline(default_image_import_options()));
  ASSERT_TRUE(records.ok());
  // Four candidates give three records, as one of the two for cell 1 leaves none. The records
  // follow the candidates' order and not the cell order, so cell 2 comes first.
  ASSERT_EQ(records->size(), 3u);
  EXPECT_FALSE((*records)[0].marked);  // the green cell
  EXPECT_EQ((*records)[0].payload, 7u);
  EXPECT_EQ((*records)[0].colour, (Rgb{2, 0, 0}));
  EXPECT_TRUE((*records)[1].marked);
  EXPECT_EQ((*records)[1].cell, 1u);
  EXPECT_EQ((*records)[2].kind, 0u);
  EXPECT_FALSE(ring_test_candidates(image, cells, {{0, 0, 0}}, geometry, Rgb{255, 255, 255},
                                    Deadline::passed_already())
                   .ok());
}

}  // namespace
}  // namespace velmorin::image

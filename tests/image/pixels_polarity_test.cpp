// Grey and RGB views of every pixel layout, and the paper polarity test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/pixels.h"

namespace velmorin::image {
namespace {

TEST(Pixels, GreyUsesBt709Weights) {
  EXPECT_EQ(luma_bt709(255, 0, 0), 54);
  EXPECT_EQ(luma_bt709(0, 255, 0), 182);
  EXPECT_EQ(luma_bt709(0, 0, 255), 18);
  EXPECT_EQ(luma_bt709(200, 200, 200), 200);
}

// The grey of every colour is the rounded quotient of the decimal weights.
TEST(Pixels, GreyOfEveryColourIsTheRoundedDecimalWeighting) {
  std::uint32_t wrong = 0;
  for (std::uint32_t r = 0; r < 256; ++r) {
    for (std::uint32_t g = 0; g < 256; ++g) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        const std::uint32_t expected = (2126 * r + 7152 * g + 722 * b + 5000) / 10000;
        const auto got = luma_bt709(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b));
        if (got != expected && wrong++ == 0) ADD_FAILURE() << r << "," << g << "," << b << ": " << int{got};
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// The vector conversions, each path and the one chosen for the processor.
struct GreyPath {
  const char* name;
  void (*convert)(const std::uint8_t*, std::uint8_t*, std::size_t);
};
const GreyPath kGreyPaths[] = {{"SSE2", detail::rgb8_to_grey_sse2},
                               {"AVX2", detail::rgb8_to_grey_avx2},
                               {"chosen", detail::rgb8_to_grey}};

// Each vector conversion gives every colour the grey luma_bt709 gives it:
// all 2^24 colours, a red at a time, as one run of 65536 pixels (the AVX2
// path runs its own steps only where the processor runs AVX2).
TEST(Pixels, VectorGreyOfEveryColourIsTheGreyOfThePixel) {
  if (!detail::processor_runs_avx2()) std::printf("this processor runs no AVX2: its path is the SSE2 one here\n");
  std::vector<std::uint8_t> rgb(std::size_t{65536} * 3);
  std::vector<std::uint8_t> grey(65536);
  for (const GreyPath& path : kGreyPaths) {
    std::uint32_t wrong = 0;
    for (std::uint32_t r = 0; r < 256; ++r) {
      for (std::uint32_t i = 0; i < 65536; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(r);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(i);
      }
      path.convert(rgb.data(), grey.data(), grey.size());
      for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint8_t expected = luma_bt709(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        if (grey[i] != expected && wrong++ == 0)
          ADD_FAILURE() << path.name << ": " << r << "," << (i >> 8) << "," << (i & 255);
      }
    }
    EXPECT_EQ(wrong, 0u) << path.name;
  }
}

// Runs of every length round the vector step and its tail, from every start
// within a pixel's bytes, give the plain conversion's greys and write no
// grey past their own.
TEST(Pixels, VectorGreyOfARunIsThePlainGreyAtEveryLengthAndStart) {
  std::vector<std::uint8_t> rgb(3 * 80 + 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(37 * i + 11 * (i / 7));
  for (const GreyPath& path : kGreyPaths) {
    for (std::size_t start = 0; start < 3; ++start) {
      for (std::size_t n = 0; n <= 80; ++n) {
        std::vector<std::uint8_t> fast(n + 1, 0xA5), plain(n + 1, 0xA5);
        // The run's own bytes only, so that a read past them shows under the
        // address sanitizer.
        const std::vector<std::uint8_t> run(rgb.begin() + static_cast<std::ptrdiff_t>(start),
                                            rgb.begin() + static_cast<std::ptrdiff_t>(start + 3 * n));
        path.convert(run.data(), fast.data(), n);
        detail::rgb8_to_grey_plain(run.data(), plain.data(), n);
        EXPECT_EQ(fast, plain) << path.name << ", start " << start << ", " << n << " pixels";
      }
    }
  }
}

// The grey bins in vector steps count what a grey-by-grey count does, over
// runs that end anywhere in a step and that pass the 255 steps a byte
// counter holds, from any start; the bins already counted are kept.
TEST(Pixels, VectorGreyBinsCountEveryGrey) {
  if (!detail::processor_runs_avx2()) std::printf("this processor runs no AVX2: the bins are counted grey by grey\n");
  std::vector<std::uint8_t> greys(255 * 32 * 2 + 100);
  std::uint32_t seed = 7;
  for (std::uint8_t& g : greys) {
    seed = seed * 1103515245u + 12345u;
    g = static_cast<std::uint8_t>(seed >> 16);
  }
  // A long run of one grey fills a byte counter to its top.
  std::fill(greys.begin() + 40, greys.begin() + 40 + 255 * 32, std::uint8_t{200});
  const std::size_t lengths[] = {0, 1, 31, 32, 33, 95, 255 * 32 - 1, 255 * 32, 255 * 32 + 33, 255 * 32 * 2 + 64};
  for (const std::size_t start : {std::size_t{0}, std::size_t{5}}) {
    for (const std::size_t n : lengths) {
      std::array<std::uint64_t, 16> fast{}, plain{};
      fast[3] = plain[3] = 11;
      add_grey_bins(greys.data() + start, n, fast);
      add_grey_bins_plain(greys.data() + start, n, plain);
      std::array<std::uint64_t, 16> direct{};
      direct[3] = 11;
      for (std::size_t i = 0; i < n; ++i) ++direct[greys[start + i] / 16];
      EXPECT_EQ(fast, direct) << n << " greys from " << start;
      EXPECT_EQ(plain, direct) << n << " greys from " << start;
    }
  }
}

DecodedImage one_pixel(PixelLayout layout, const void* data) {
  DecodedImage image;
  image.width = image.height = 1;
  image.layout = layout;
  image.pixels.resize(bytes_per_pixel(layout));
  std::memcpy(image.pixels.data(), data, image.pixels.size());
  return image;
}

TEST(Pixels, EveryLayoutConvertsToRgbAndGrey) {
  const std::uint8_t grey_alpha[] = {90, 0};
  const std::uint8_t rgba[] = {255, 0, 0, 10};
  const std::uint16_t grey16[] = {65535};
  const std::uint16_t rgba16[] = {0, 65535, 0, 0};
  const float rgbf[] = {0.0f, 0.0f, 2.0f};
  const float rgbaf[] = {-1.0f, 0.5f, 0.0f, 1.0f};
  const struct {
    DecodedImage image;
    std::uint8_t r, g, b;
  } cases[] = {
      {one_pixel(PixelLayout::GreyAlpha8, grey_alpha), 90, 90, 90},
      {one_pixel(PixelLayout::Rgba8, rgba), 255, 0, 0},
      {one_pixel(PixelLayout::Grey16, grey16), 255, 255, 255},
      {one_pixel(PixelLayout::Rgba16, rgba16), 0, 255, 0},
      {one_pixel(PixelLayout::RgbF32, rgbf), 0, 0, 255},
      {one_pixel(PixelLayout::RgbaF32, rgbaf), 0, 128, 0},
  };
  for (const auto& c : cases) {
    const RgbImage rgb = to_rgb8(c.image);
    EXPECT_EQ(rgb.pixels, (std::vector<std::uint8_t>{c.r, c.g, c.b})) << int(c.image.layout);
    EXPECT_EQ(to_grey(c.image).pixels[0], luma_bt709(c.r, c.g, c.b));
  }
}

// A w x h picture in `layout` whose bytes count up from `seed`.
DecodedImage counting_picture(PixelLayout layout, std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  DecodedImage image{w, h, layout, std::vector<std::uint8_t>(std::size_t{w} * h * bytes_per_pixel(layout))};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return image;
}

TEST(Pixels, RectangleGreyIsTheGreyOfTheCrop) {
  const struct {
    PixelLayout layout;
    std::uint32_t x, y, w, h;
  } cases[] = {
      {PixelLayout::Rgb8, 3, 2, 5, 4},     // inside
      {PixelLayout::Rgb8, 36, 5, 10, 10},  // clipped at the right and bottom
      {PixelLayout::Rgb8, 50, 0, 3, 3},    // wholly outside
      {PixelLayout::Rgba8, 1, 1, 4, 4},    // another layout
      {PixelLayout::Grey8, 0, 0, 9, 7},
      {PixelLayout::Rgb8, 1, 3, 37, 4},    // rows longer than a vector step, not a multiple of it
      {PixelLayout::Rgb8, 0, 0, 41, 7},    // the whole picture
      {PixelLayout::Rgb8, 40, 6, 1, 1},    // one pixel
  };
  for (const auto& c : cases) {
    const DecodedImage image = counting_picture(c.layout, 41, 7, 11);
    const GreyImage expected = to_grey(crop_image(image, c.x, c.y, c.w, c.h));
    const GreyImage grey = to_grey(image, c.x, c.y, c.w, c.h);
    EXPECT_EQ(grey.width, expected.width) << c.x << "," << c.y;
    EXPECT_EQ(grey.height, expected.height) << c.x << "," << c.y;
    EXPECT_EQ(grey.pixels, expected.pixels) << c.x << "," << c.y;
  }
}

TEST(Pixels, RgbViewReadsInPlaceAndCopiesBeforeAChange) {
  const DecodedImage image = counting_picture(PixelLayout::Rgb8, 4, 3, 5);
  RgbImage view = rgb8_view(image);
  // Read through a const view: the writable accessors make the bytes its own.
  EXPECT_EQ(std::as_const(view).pixels.data(), image.pixels.data());
  EXPECT_EQ(view.pixels, to_rgb8(image).pixels);
  const RgbImage copy = view;
  EXPECT_EQ(copy.pixels.data(), image.pixels.data());
  // A change goes to bytes of the view's own; the picture and other views keep theirs.
  view.pixels[0] = static_cast<std::uint8_t>(image.pixels[0] + 1);
  EXPECT_NE(std::as_const(view).pixels.data(), image.pixels.data());
  EXPECT_EQ(image.pixels[0], 5);
  EXPECT_EQ(copy.pixels[0], 5);
  EXPECT_EQ(view.pixels[0], 6);
  // A picture in another layout is converted.
  const DecodedImage rgba = counting_picture(PixelLayout::Rgba8, 4, 3, 5);
  EXPECT_EQ(rgb8_view(rgba).pixels, to_rgb8(rgba).pixels);
  // Own bytes moved keep their place.
  RgbImage owned = to_rgb8(rgba);
  const std::uint8_t* bytes = owned.pixels.data();
  const RgbImage moved = std::move(owned);
  EXPECT_EQ(moved.pixels.data(), bytes);
}

// Grey pixels made of runs of (value, count).
GreyImage grey_of(std::initializer_list<std::pair<std::uint8_t, std::size_t>> runs) {
  GreyImage grey;
  for (const auto& [value, count] : runs) grey.pixels.insert(grey.pixels.end(), count, value);
  grey.width = static_cast<std::uint32_t>(grey.pixels.size());
  grey.height = 1;
  return grey;
}

TEST(PaperPolarity, DarkGroundNeedsBrightInk) {
  const struct {
    GreyImage grey;
    bool light;
  } cases[] = {
      {grey_of({{0, 100}}), true},                          // all black: no bright share
      {grey_of({{20, 60}, {200, 10}, {110, 30}}), false},   // 60% dark, 10% bright
      {grey_of({{20, 60}, {200, 4}, {110, 36}}), true},     // bright share under 5%
      {grey_of({{20, 34}, {50, 33}, {200, 33}}), true},     // modal bin under 35%... brighter wins tie
      {grey_of({{20, 34}, {40, 33}, {60, 23}, {200, 10}}), true},  // modal 34%
      {grey_of({{90, 50}, {200, 50}}), true},               // tie of bins 5 and 12: brighter wins
      {grey_of({{100, 50}, {127, 50}}), true},              // only bins 6 and 7
      {GreyImage{}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(is_light_paper(cases[i].grey), cases[i].light) << i;
}

}  // namespace
}  // namespace velmorin::image

// Grey and RGB views of every pixel layout, and the paper polarity test.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/paper_polarity.h"
#include "engine/image/pixels.h"

namespace velmorin::image {
namespace {

TEST(Pixels, GreyUsesBt709Weights) {
  EXPECT_EQ(luma_bt709(255, 0, 0), 54);
  EXPECT_EQ(luma_bt709(0, 255, 0), 182);
  EXPECT_EQ(luma_bt709(0, 0, 255), 18);
  EXPECT_EQ(luma_bt709(200, 200, 200), 200);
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

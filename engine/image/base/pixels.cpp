#include "engine/image/base/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/colour.h"

namespace velmorin::image {

namespace {

std::uint8_t from16(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535); }

struct Rgb8 {
  std::uint8_t r, g, b;
};

// The colour of pixel i of the image (alpha dropped).
template <PixelLayout L>
Rgb8 pixel_at(const std::uint8_t* data, std::size_t i) {
  if constexpr (L == PixelLayout::Grey8) {
    return {data[i], data[i], data[i]};
  } else if constexpr (L == PixelLayout::GreyAlpha8) {
    return {data[2 * i], data[2 * i], data[2 * i]};
  } else if constexpr (L == PixelLayout::Rgb8 || L == PixelLayout::Rgba8) {
    const std::size_t n = L == PixelLayout::Rgb8 ? 3 : 4;
    return {data[n * i], data[n * i + 1], data[n * i + 2]};
  } else if constexpr (L == PixelLayout::RgbF32 || L == PixelLayout::RgbaF32) {
    const std::size_t n = L == PixelLayout::RgbF32 ? 3 : 4;
    float c[3];
    std::memcpy(c, data + n * 4 * i, sizeof c);
    return {channel_to_byte(c[0]), channel_to_byte(c[1]), channel_to_byte(c[2])};
  } else {
    constexpr std::size_t n = L == PixelLayout::Grey16 ? 1 : L == PixelLayout::GreyAlpha16 ? 2
                              : L == PixelLayout::Rgb16 ? 3 : 4;
    std::uint16_t c[4] = {};
    std::memcpy(c, data + n * 2 * i, n * 2);
    if constexpr (n <= 2) {
      const std::uint8_t v = from16(c[0]);
      return {v, v, v};
    } else {
      return {from16(c[0]), from16(c[1]), from16(c[2])};
    }
  }
}

template <class Sink>
void for_each_pixel(const DecodedImage& image, Sink&& sink) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  const std::uint8_t* data = image.pixels.data();
  if (image.pixels.size() < count * bytes_per_pixel(image.layout)) return;
  const auto run = [&]<PixelLayout L>() {
    for (std::size_t i = 0; i < count; ++i) sink(i, pixel_at<L>(data, i));
  };
  switch (image.layout) {
    case PixelLayout::Grey8: run.template operator()<PixelLayout::Grey8>(); break;
    case PixelLayout::GreyAlpha8: run.template operator()<PixelLayout::GreyAlpha8>(); break;
    case PixelLayout::Rgb8: run.template operator()<PixelLayout::Rgb8>(); break;
    case PixelLayout::Rgba8: run.template operator()<PixelLayout::Rgba8>(); break;
    case PixelLayout::Grey16: run.template operator()<PixelLayout::Grey16>(); break;
    case PixelLayout::GreyAlpha16: run.template operator()<PixelLayout::GreyAlpha16>(); break;
    case PixelLayout::Rgb16: run.template operator()<PixelLayout::Rgb16>(); break;
    case PixelLayout::Rgba16: run.template operator()<PixelLayout::Rgba16>(); break;
    case PixelLayout::RgbF32: run.template operator()<PixelLayout::RgbF32>(); break;
    case PixelLayout::RgbaF32: run.template operator()<PixelLayout::RgbaF32>(); break;
  }
}

}  // namespace

std::uint8_t luma_bt709(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Fixed-point weights, so the result never depends on float evaluation
  // order: (2126 r + 7152 g + 722 b + 5000) / 10000, in weights of 2^21
  // chosen so that the shift gives that quotient for every one of the 2^24
  // colours (checked exhaustively), without a division.
  return static_cast<std::uint8_t>((445855u * r + 1499883u * g + 151415u * b + 1048599u) >> 21);
}

GreyImage to_grey(const DecodedImage& image) {
  GreyImage grey{image.width, image.height, {}};
  grey.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  if (image.layout == PixelLayout::Grey8 && image.pixels.size() >= grey.pixels.size()) {
    std::copy_n(image.pixels.begin(), grey.pixels.size(), grey.pixels.begin());
    return grey;
  }
  // Through a pointer of its own: a byte written through the vector could
  // change the vector's own pointer for all the compiler knows, so that it
  // would fetch it again for every pixel.
  std::uint8_t* out = grey.pixels.data();
  if (image.layout == PixelLayout::Rgb8 && image.pixels.size() >= grey.pixels.size() * 3) {
    const std::uint8_t* from = image.pixels.data();
    const std::size_t n = grey.pixels.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = luma_bt709(from[3 * i], from[3 * i + 1], from[3 * i + 2]);
    return grey;
  }
  for_each_pixel(image, [out](std::size_t i, Rgb8 c) { out[i] = luma_bt709(c.r, c.g, c.b); });
  return grey;
}

GreyImage to_grey(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t x0 = std::min(x, image.width), y0 = std::min(y, image.height);
  const auto cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x0} + w, image.width) - x0);
  const auto ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y0} + h, image.height) - y0);
  if (image.layout != PixelLayout::Rgb8 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
    return to_grey(crop_image(image, x, y, w, h));
  }
  GreyImage grey{cw, ch, std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * ch)};
  for (std::uint32_t row = 0; row < ch; ++row) {
    const std::uint8_t* from = image.pixels.data() + (static_cast<std::size_t>(y0 + row) * image.width + x0) * 3;
    std::uint8_t* to = grey.pixels.data() + static_cast<std::size_t>(row) * cw;
    for (std::uint32_t i = 0; i < cw; ++i) to[i] = luma_bt709(from[3 * i], from[3 * i + 1], from[3 * i + 2]);
  }
  return grey;
}

void crop_grey_into(const GreyImage& grey, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                    GreyImage& out) {
  const std::uint32_t x0 = std::min(x, grey.width), y0 = std::min(y, grey.height);
  out.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x0} + w, grey.width) - x0);
  out.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y0} + h, grey.height) - y0);
  const std::size_t cw = out.width;
  out.pixels.resize(cw * out.height);
  if (grey.pixels.size() < static_cast<std::size_t>(grey.width) * grey.height) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0);
    return;
  }
  for (std::uint32_t row = 0; row < out.height; ++row) {
    std::copy_n(grey.pixels.data() + static_cast<std::size_t>(y0 + row) * grey.width + x0, cw,
                out.pixels.data() + row * cw);
  }
}

RgbImage to_rgb8(const DecodedImage& image) {
  RgbImage rgb{image.width, image.height, {}};
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
  if (image.layout == PixelLayout::Rgb8 && image.pixels.size() >= bytes) {
    rgb.pixels.assign(image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(bytes));
    return rgb;
  }
  rgb.pixels.assign(bytes, 0);
  std::uint8_t* out = rgb.pixels.data();
  for_each_pixel(image, [out](std::size_t i, Rgb8 c) {
    out[3 * i] = c.r;
    out[3 * i + 1] = c.g;
    out[3 * i + 2] = c.b;
  });
  return rgb;
}

RgbImage rgb8_view(const DecodedImage& image) {
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
  if (image.layout != PixelLayout::Rgb8 || image.pixels.size() < bytes) return to_rgb8(image);
  return RgbImage{image.width, image.height, PixelBytes::borrowed(std::span(image.pixels.data(), bytes))};
}

PixelBytes& PixelBytes::operator=(const PixelBytes& other) {
  if (this == &other) return *this;
  m_own = other.m_own;
  m_borrowed = other.m_borrowed;
  m_view = m_borrowed ? other.m_view : std::span<const std::uint8_t>(m_own);
  return *this;
}

PixelBytes& PixelBytes::operator=(PixelBytes&& other) noexcept {
  if (this == &other) return *this;
  m_borrowed = other.m_borrowed;
  const std::span<const std::uint8_t> view = other.m_view;
  m_own = std::move(other.m_own);
  // A moved vector keeps its buffer, so an own view stays on the same bytes.
  m_view = m_borrowed ? view : std::span<const std::uint8_t>(m_own);
  other.m_own.clear();
  other.m_view = {};
  other.m_borrowed = false;
  return *this;
}

bool PixelBytes::operator==(const PixelBytes& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

std::vector<std::uint8_t>& PixelBytes::own() {
  if (m_borrowed) {
    m_own.assign(m_view.begin(), m_view.end());
    m_borrowed = false;
  }
  m_view = m_own;
  return m_own;
}

DecodedImage crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h) {
  DecodedImage out;
  out.layout = image.layout;
  const std::uint32_t x0 = std::min(x, image.width), y0 = std::min(y, image.height);
  out.width = std::min<std::uint64_t>(std::uint64_t{x0} + w, image.width) - x0;
  out.height = std::min<std::uint64_t>(std::uint64_t{y0} + h, image.height) - y0;
  const std::size_t bpp = bytes_per_pixel(image.layout);
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * bpp;
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * bpp) {
    out.pixels.resize(row_bytes * out.height);
    return out;
  }
  // Rows appended, not zeroed first.
  out.pixels.reserve(row_bytes * out.height);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    const auto from = image.pixels.begin() +
                      static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y0 + row) * image.width + x0) * bpp);
    out.pixels.insert(out.pixels.end(), from, from + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return out;
}

}  // namespace velmorin::image

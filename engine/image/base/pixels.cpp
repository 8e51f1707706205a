#include "engine/image/base/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMORIN_GREY_AVX2 1
#endif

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

namespace detail {

void rgb8_to_grey_plain(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) grey[i] = luma_bt709(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

#if defined(__SSE2__)

namespace {

// Twice the weighted sum plus one, 4252 r + 14304 g + 1444 b + 10001, is odd
// and under 2^23, so a float holds it exactly and it lies at least 1/20000
// from every whole multiple of 20000; its product with 1/20000 in float is
// off by under 256 · 2^-23 and truncates to the quotient luma_bt709 gives.
constexpr float kTwiceWeightSum = 20000.0f;

// The four bytes at `p` in the lowest 32-bit lane.
inline __m128i load_four_bytes(const std::uint8_t* p) {
  std::int32_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return _mm_cvtsi32_si128(bytes);
}

// The grey of the four pixels at `rgb` (12 bytes used, 13 read).
inline __m128i grey_of_four(const std::uint8_t* rgb, __m128i weights, __m128i odd_half, __m128 scale) {
  const __m128i zero = _mm_setzero_si128();
  // Each pixel's r, g, b and a byte beyond in 16-bit lanes, two pixels to a
  // register; the byte beyond is weighed 0.
  const __m128i first =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(load_four_bytes(rgb), load_four_bytes(rgb + 3)), zero);
  const __m128i second =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(load_four_bytes(rgb + 6), load_four_bytes(rgb + 9)), zero);
  // Per pixel two sums, r·wr + g·wg and b·wb, added pairwise.
  const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(first, weights));
  const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(second, weights));
  const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                     _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(sums, odd_half)), scale));
}

}  // namespace

void rgb8_to_grey_sse2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
  const __m128i weights = _mm_setr_epi16(4252, 14304, 1444, 0, 4252, 14304, 1444, 0);
  const __m128i odd_half = _mm_set1_epi32(10001);
  const __m128 scale = _mm_set1_ps(1.0f / kTwiceWeightSum);
  std::size_t i = 0;
  // Sixteen pixels a step; the last reads a byte past its own three, so a
  // step needs one more pixel after it.
  for (; i + 17 <= n; i += 16) {
    const std::uint8_t* p = rgb + 3 * i;
    const __m128i q0 = grey_of_four(p, weights, odd_half, scale);
    const __m128i q1 = grey_of_four(p + 12, weights, odd_half, scale);
    const __m128i q2 = grey_of_four(p + 24, weights, odd_half, scale);
    const __m128i q3 = grey_of_four(p + 36, weights, odd_half, scale);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), bytes);
  }
  rgb8_to_grey_plain(rgb + 3 * i, grey + i, n - i);
}

#else

void rgb8_to_grey_sse2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
  rgb8_to_grey_plain(rgb, grey, n);
}

#endif

#ifdef VELMORIN_GREY_AVX2

namespace {

// The grey of the eight pixels at `rgb` (24 bytes used, 28 read), in the
// order of the pixels: the same sums, offset and float product as
// grey_of_four, eight lanes at once. Each half of the register takes four
// pixels, and a byte shuffle sets two of them in 16-bit lanes as r, g, b, 0.
__attribute__((target("avx2"))) inline __m256i grey_of_eight(const std::uint8_t* rgb, __m256i first_two,
                                                             __m256i last_two, __m256i weights, __m256i odd_half,
                                                             __m256 scale) {
  const __m256i pixels =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12)), 1);
  // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7: two sums each, added pairwise into
  // 0, 1, 2, 3 | 4, 5, 6, 7.
  const __m256i a = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, first_two), weights);
  const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, last_two), weights);
  const __m256i sums = _mm256_hadd_epi32(a, b);
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sums, odd_half)), scale));
}

__attribute__((target("avx2"))) std::size_t rgb8_to_grey_avx2_steps(const std::uint8_t* rgb, std::uint8_t* grey,
                                                                    std::size_t n) {
  const __m256i first_two = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1,  //
                                             0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1);
  const __m256i last_two = _mm256_setr_epi8(6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1,  //
                                            6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1);
  const __m256i weights = _mm256_setr_epi16(4252, 14304, 1444, 0, 4252, 14304, 1444, 0, 4252, 14304, 1444, 0, 4252,
                                            14304, 1444, 0);
  const __m256i odd_half = _mm256_set1_epi32(10001);
  const __m256 scale = _mm256_set1_ps(1.0f / kTwiceWeightSum);
  // The packs below interleave the halves' groups of four greys; this
  // puts them back in the pixels' order.
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  // Thirty-two pixels a step; the last eight read four bytes past their
  // own, so a step needs two more pixels after it.
  for (; i + 34 <= n; i += 32) {
    const std::uint8_t* p = rgb + 3 * i;
    const __m256i q0 = grey_of_eight(p, first_two, last_two, weights, odd_half, scale);
    const __m256i q1 = grey_of_eight(p + 24, first_two, last_two, weights, odd_half, scale);
    const __m256i q2 = grey_of_eight(p + 48, first_two, last_two, weights, odd_half, scale);
    const __m256i q3 = grey_of_eight(p + 72, first_two, last_two, weights, odd_half, scale);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + i), _mm256_permutevar8x32_epi32(bytes, in_order));
  }
  return i;
}

}  // namespace

bool processor_runs_avx2() {
  static const bool runs = __builtin_cpu_supports("avx2");
  return runs;
}

void rgb8_to_grey_avx2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
  const std::size_t done = processor_runs_avx2() ? rgb8_to_grey_avx2_steps(rgb, grey, n) : 0;
  rgb8_to_grey_sse2(rgb + 3 * done, grey + done, n - done);
}

#else

bool processor_runs_avx2() { return false; }

void rgb8_to_grey_avx2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) { rgb8_to_grey_sse2(rgb, grey, n); }

#endif

void rgb8_to_grey(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
  if (processor_runs_avx2()) {
    rgb8_to_grey_avx2(rgb, grey, n);
  } else {
    rgb8_to_grey_sse2(rgb, grey, n);
  }
}

}  // namespace detail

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
    detail::rgb8_to_grey(image.pixels.data(), out, grey.pixels.size());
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
    detail::rgb8_to_grey(from, grey.pixels.data() + static_cast<std::size_t>(row) * cw, cw);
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

#pragma once
// Conversions of a decoded image in any pixel layout to the two forms the
// grid searches work on: 8-bit grey (BT.709 luma) and 8-bit RGB. Alpha is
// dropped; 16-bit channels keep their high byte rounded; float channels are
// clamped to 0..1.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/import/image_recogniser.h"

namespace velmorin::image {

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width·height values, row by row

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// The bytes of a picture: its own, or borrowed from a picture that outlives
// it. Reading never copies; the first change to borrowed bytes makes them
// its own, so a borrowed picture is never written through.
class PixelBytes {
 public:
  using iterator = std::vector<std::uint8_t>::iterator;

  PixelBytes() = default;
  PixelBytes(std::vector<std::uint8_t> bytes) : m_own(std::move(bytes)), m_view(m_own) {}  // NOLINT: implicit
  PixelBytes(const PixelBytes& other) { *this = other; }
  PixelBytes(PixelBytes&& other) noexcept { *this = std::move(other); }
  PixelBytes& operator=(const PixelBytes& other);
  PixelBytes& operator=(PixelBytes&& other) noexcept;

  // Bytes that stay the caller's; they must outlive this object and its copies.
  static PixelBytes borrowed(std::span<const std::uint8_t> bytes) {
    PixelBytes out;
    out.m_view = bytes;
    out.m_borrowed = true;
    return out;
  }

  const std::uint8_t* data() const { return m_view.data(); }
  std::size_t size() const { return m_view.size(); }
  bool empty() const { return m_view.empty(); }
  const std::uint8_t& operator[](std::size_t i) const { return m_view[i]; }
  const std::uint8_t* begin() const { return m_view.data(); }
  const std::uint8_t* end() const { return m_view.data() + m_view.size(); }
  bool operator==(const PixelBytes& other) const;

  // Changes: borrowed bytes are copied first.
  std::uint8_t* data() { return own().data(); }
  std::uint8_t& operator[](std::size_t i) { return own()[i]; }
  iterator begin() { return own().begin(); }
  iterator end() { return own().end(); }
  void reserve(std::size_t n) { own().reserve(n); }
  void resize(std::size_t n) { edit([&](auto& v) { v.resize(n); }); }
  void assign(std::size_t n, std::uint8_t value) { edit([&](auto& v) { v.assign(n, value); }); }
  template <class It>
  void assign(It first, It last) {
    edit([&](auto& v) { v.assign(first, last); });
  }
  void push_back(std::uint8_t value) { edit([&](auto& v) { v.push_back(value); }); }
  template <class It>
  void insert(iterator at, It first, It last) {
    edit([&](auto& v) { v.insert(at, first, last); });
  }
  void insert(iterator at, std::initializer_list<std::uint8_t> values) {
    edit([&](auto& v) { v.insert(at, values); });
  }

 private:
  std::vector<std::uint8_t>& own();
  template <class F>
  void edit(F&& change) {
    change(own());
    m_view = m_own;
  }

  std::vector<std::uint8_t> m_own;
  std::span<const std::uint8_t> m_view;
  bool m_borrowed = false;
};

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes pixels;  // width·height·3 bytes, red first
};

// Luma 0.2126 R + 0.7152 G + 0.0722 B, rounded to the nearest grey.
std::uint8_t luma_bt709(std::uint8_t r, std::uint8_t g, std::uint8_t b);

namespace detail {
// The greys (luma_bt709) of `n` packed 8-bit RGB pixels: in the widest
// vector registers the processor has, and pixel by pixel. rgb8_to_grey_sse2
// takes sixteen pixels a step in the x86-64 baseline's registers (pixel by
// pixel elsewhere), rgb8_to_grey_avx2 thirty-two in AVX2's where the
// processor runs AVX2 (processor_runs_avx2()), else as rgb8_to_grey_sse2.
// All give the same grey for every colour.
void rgb8_to_grey(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);
void rgb8_to_grey_plain(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);
void rgb8_to_grey_sse2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);
void rgb8_to_grey_avx2(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);
bool processor_runs_avx2();
}  // namespace detail

GreyImage to_grey(const DecodedImage& image);
RgbImage to_rgb8(const DecodedImage& image);

// to_rgb8 that borrows the pixels of an image already in 8-bit RGB instead
// of copying them: the image must outlive the result.
RgbImage rgb8_view(const DecodedImage& image);
RgbImage rgb8_view(const DecodedImage&& image) = delete;

// to_grey of the rectangle (clipped as crop_image clips it), made without
// copying the rectangle first.
GreyImage to_grey(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

// The rectangle of a grey image, clipped as crop_image clips it, written
// into `out` (whose buffer is reused: cutting many rectangles in turn touches
// fresh memory only once).
void crop_grey_into(const GreyImage& grey, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                    GreyImage& out);

// A copy of the rectangle (clipped to the image) in the image's own layout.
DecodedImage crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h);

}  // namespace velmorin::image

// Decoding of every supported format by content, the size caps read from the
// header before any pixel is decoded, and corrupt files as errors of the call.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/image/base/pixels.h"
#include "engine/image/decode/decode.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;

// The chart is 10 × 8 = 80 px wide with 5 px of margin on either side. It is small enough to be
// encoded in each format for several tests.
DecodedImage small_chart() {
  ChartSpec spec;
  spec.width = 90;
  spec.height = 70;
  spec.left = 5;
  spec.top = 5;
  spec.pitch_x = spec.pitch_y = 8;
  spec.cols = 10;
  spec.rows = 7;
  return test_support::draw_chart(spec);
}

// `layout` is what the decoder must return for the format, and `lossless` picks the pixel
// tolerance used in the comparison.
struct FormatCase {
  const char* name;
  std::function<std::string(const DecodedImage&)> encode;
  ImageFormat format;
  PixelLayout layout;
  bool lossless;
};

// The encoders share one signature so that the tests can loop over the table; JPEG also takes a
// quality, which a lambda fixes at 90.
const FormatCase kFormats[] = {
    {"png", test_support::encode_png, ImageFormat::Png, PixelLayout::Rgb8, true},
    {"jpeg", [](const DecodedImage& i) { return test_support::encode_jpeg(i, 90); }, ImageFormat::Jpeg, PixelLayout::Rgb8,
     false},
    {"webp", test_support::encode_webp, ImageFormat::Webp, PixelLayout::Rgb8, true},
    {"gif", test_support::encode_gif, ImageFormat::Gif, PixelLayout::Rgba8, true},
    {"tiff", test_support::encode_tiff, ImageFormat::Tiff, PixelLayout::Rgba8, true},
    {"bmp", test_support::encode_bmp, ImageFormat::Bmp, PixelLayout::Rgb8, true},
};

TEST(DecodeImage, ReadsEveryFormatByContent) {
  const DecodedImage chart = small_chart();
  // Decoders return Rgb8 or Rgba8 depending on the format, so the pictures are compared as grey,
  // where there is one byte a pixel whatever the layout.
  const GreyImage expected = to_grey(chart);
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.encode(chart);
    EXPECT_EQ(guess_image_format(bytes), c.format);
    auto decoded = decode_image_with_options(bytes, default_image_import_options());
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(decoded->width, chart.width);
    EXPECT_EQ(decoded->height, chart.height);
    EXPECT_EQ(decoded->layout, c.layout);
    const GreyImage grey = to_grey(*decoded);
    int worst = 0;
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
      // Keeps the largest difference of any one pixel. An average could hide a few badly wrong
      // pixels among many right ones.
      worst = std::max(worst, std::abs(int{grey.pixels[i]} - int{expected.pixels[i]}));
    }
    // Lossless formats must match exactly; JPEG may be off by up to 64 grey levels at its worst
    // pixel, since its compression smears sharp edges.
    EXPECT_LE(worst, c.lossless ? 0 : 64);
  }
}

TEST(DecodeImage, KeepsTheCodecsLayout) {
  const struct {
    PixelLayout layout;
  } cases[] = {{PixelLayout::Grey8}, {PixelLayout::GreyAlpha8}, {PixelLayout::Rgba8}};
  for (const auto& c : cases) {
    const std::string png = test_support::encode_png(test_support::plain_image(3, 2, c.layout, 77));
    auto decoded = decode_image_with_options(png, default_image_import_options());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->layout, c.layout);
    // Six pixels take 6, 12 and 24 bytes in the three layouts. The exact size also rules out row
    // padding, which a width of 3 would reveal: grey rows padded to 4 bytes would give 8.
    EXPECT_EQ(decoded->pixels.size(), 6 * bytes_per_pixel(c.layout));
  }
}

// A corrupt file of each format fails as a decode error of that call.
TEST(DecodeImage, CorruptFileOfEachFormatIsADecodeError) {
  const DecodedImage chart = small_chart();
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.name);
    const std::string good = c.encode(chart);
    const std::string cuts[] = {
        good.substr(0, good.size() / 3),                     // truncated
        good.substr(0, 12) + std::string(good.size(), '\xA5'),  // garbage after the signature
    };
    for (const auto& bad : cuts) {
      // The format is named explicitly, so the damaged bytes go to that format's decoder whatever
      // their content looks like. With no caps set, a size error cannot stand in for the decode
      // error.
      auto decoded = decode_image_bytes(bad, c.format, std::nullopt, std::nullopt);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::Decode);
      // rfind with a start of 0 can match at the first character alone, which makes this a test
      // for the prefix. The text after it depends on the codec.
      EXPECT_EQ(decoded.error().to_string().rfind("image decoding failed: ", 0), 0u) << decoded.error().to_string();
    }
  }
}

TEST(DecodeImage, AJpegCutShortAnywhereIsADecodeErrorButOneWithoutItsEndMarkerIsWhole) {
  const std::string good = test_support::encode_jpeg(small_chart(), 90);
  // The cuts fall at half the file, at nine tenths and 40 bytes before the end. The last is the
  // hardest to notice, as nearly all of the picture is there.
  for (const std::size_t keep : {good.size() / 2, good.size() * 9 / 10, good.size() - 40}) {
    auto decoded = decode_image_bytes(good.substr(0, keep), ImageFormat::Jpeg, std::nullopt, std::nullopt);
    ASSERT_FALSE(decoded) << keep << " of " << good.size() << " bytes";
    EXPECT_EQ(decoded.error().to_string(),
              "image decoding failed: JPEG: the file is cut short (Premature end of JPEG file)");
  }
  // The end marker (FF D9) alone missing: every block is there.
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  auto whole = decode_image_bytes(good.substr(0, good.size() - 2), ImageFormat::Jpeg, std::nullopt, std::nullopt);
  ASSERT_TRUE(whole) << whole.error().to_string();
  auto reference = decode_image_bytes(good, ImageFormat::Jpeg, std::nullopt, std::nullopt);
  ASSERT_TRUE(reference);
  // Equal pixels show that the missing marker costs nothing: the result is the same picture and
  // not one with a filled-in last block.
  EXPECT_EQ(whole->pixels, reference->pixels);
}

TEST(DecodeImage, UnknownContentIsADecodeError) {
  auto decoded = decode_image_with_options("plain text, not a picture", default_image_import_options());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::Decode);
  // Empty input gives no format at all, so a caller has to handle the missing value.
  EXPECT_FALSE(guess_image_format(""));
  // JPEG 2000 has no decoder here: named explicitly, it is a decode error.
  auto j2k = decode_image_bytes(test_support::encode_png(small_chart()), ImageFormat::Jpeg2000, std::nullopt, std::nullopt);
  // The bytes are a valid PNG, so this error also shows that a named format wins over what the
  // content says.
  ASSERT_FALSE(j2k);
  EXPECT_EQ(j2k.error().kind, ImageImportError::Kind::Decode);
}

// The caps come from the header alone: these files have no decodable pixels,
// so an ImageTooLarge answer shows nothing was decoded or allocated first, and
// a Decode answer shows the size passed.
TEST(DecodeImage, SizeCapsAreReadFromTheHeader) {
  // The sizes sit on either side of each cap, and a cap is inclusive: 9,000 × 8,000 is exactly
  // 72,000,000 and passes, while one more row makes 72,009,000 and is refused. An absent cap is
  // not applied, as in the last case.
  const struct {
    std::uint32_t width, height;
    std::optional<std::uint64_t> max_pixels;
    std::optional<std::uint32_t> max_side;
    bool too_large;
  } cases[] = {
      {30'000, 1, 72'000'000, 30'000, false},
      {30'001, 1, 72'000'000, 30'000, true},
      {9'000, 8'000, 72'000'000, 30'000, false},
      {9'000, 8'001, 72'000'000, 30'000, true},
      {100, 100, 10'000, std::nullopt, false},
      {101, 100, 10'000, std::nullopt, true},
      {60'000, 2, std::nullopt, 60'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Grey, so that the sizes that pass allocate one byte a pixel only.
    auto decoded = decode_image_bytes(test_support::png_header_only(c.width, c.height, true), std::nullopt,
                                      c.max_pixels, c.max_side);
    // Both outcomes are errors, because a header without pixels cannot decode; the error kind is
    // what tells the cases apart.
    ASSERT_FALSE(decoded);
    if (c.too_large) {
      EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::ImageTooLarge);
      // Widened before multiplying, so the product is formed in 64 bits. The message states the
      // area even where the side cap was the one exceeded: 30,001 × 1 reports 30001 px.
      const std::uint64_t area = std::uint64_t{c.width} * c.height;
      EXPECT_EQ(decoded.error().to_string(), "image too large: " + std::to_string(area) + " px exceeds budget");
    } else {
      EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::Decode) << decoded.error().to_string();
    }
  }
}

TEST(DecodeImage, MemoryCapHoldsWithoutSizeCaps) {
  // 20000 × 20000 RGBA would need 1.6 GB.
  auto decoded = decode_image_bytes(test_support::png_header_only(20'000, 20'000), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(decoded);
  // The caller set no size caps, so this limit is reported as a Decode error and not as
  // ImageTooLarge.
  EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::Decode);
  // 536870912 bytes are 512 MiB; four bytes for each of the 400,000,000 pixels is about three
  // times that.
  EXPECT_NE(decoded.error().detail.find("536870912"), std::string::npos) << decoded.error().detail;
}

TEST(DecodeImage, BmpVariants) {
  // 2 × 2, 8 bits through a colour table, top-down.
  std::string bmp = "BM";
  // Appends the lowest n bytes of v, least significant first, which is the byte order of BMP
  // header fields.
  const auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // With "BM" these fields make the 14-byte file header. The pixel data starts at 62: 14 bytes, 40
  // of info header and 8 for two colour table entries.
  le(0, 4), le(0, 4), le(54 + 8, 4);
  // The height is stored as -2: a negative height means the rows run from top to bottom. After it
  // come one plane, 8 bits a pixel and compression 0, and near the end the count of 2 table
  // colours.
  le(40, 4), le(2, 4), le(static_cast<std::uint32_t>(-2), 4), le(1, 2), le(8, 2), le(0, 4), le(0, 4), le(0, 4),
      le(0, 4), le(2, 4), le(0, 4);
  // The explicit length is needed because the data holds zero bytes; without it the string would
  // end at the first one.
  bmp += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // red, blue (BGRA entries)
  bmp += std::string("\x00\x01\x00\x00\x01\x00\x00\x00", 8);  // rows padded to 4 bytes
  auto decoded = decode_image_with_options(bmp, default_image_import_options());
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  ASSERT_EQ(decoded->layout, PixelLayout::Rgb8);
  // The index rows 0, 1 and 1, 0 become red, blue and blue, red. Bottom-up reading would swap the
  // rows, and a missed BGR to RGB conversion would swap the colours.
  const std::vector<std::uint8_t> expected = {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0};
  EXPECT_EQ(decoded->pixels, expected);

  // The same header with run-length compression is refused.
  std::string rle = bmp;
  // Byte 30 is the low byte of the compression field: 14 bytes of file header plus 16 into the
  // info header. The value 1 means run-length coding for 8-bit pixels.
  rle[30] = 1;
  auto refused = decode_image_with_options(rle, default_image_import_options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ImageImportError::Kind::Decode);
}

TEST(DecodeImage, GifScreenLargerThanTheCapIsRefusedFromItsHeader) {
  std::string gif = "GIF89a";
  gif += std::string("\xff\xff\xff\xff\x00\x00\x00", 7);  // 65535 × 65535, no colour table
  // The semicolon is the GIF trailer, so the file ends without a single frame and the screen size
  // in the header is all there is to judge.
  gif += ";";
  auto decoded = decode_image_with_options(gif, default_image_import_options());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ImageImportError::Kind::ImageTooLarge);
}

TEST(DecodeImage, SameBytesSameImage) {
  // JPEG pixels are computed and not copied, so a decoder that left state or uninitialised memory
  // behind could differ between two runs over the same bytes.
  const std::string jpeg = test_support::encode_jpeg(small_chart(), 50);
  auto first = decode_image_with_options(jpeg, default_image_import_options());
  auto second = decode_image_with_options(jpeg, default_image_import_options());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->pixels, second->pixels);
}

}  // namespace
}  // namespace velmorin::image

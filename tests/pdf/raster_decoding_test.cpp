// Decoding the pictures a PDF embeds: samples in every colour space and bit
// depth with Decode arrays and predictors, the JPEG, JPEG 2000 and JBIG2
// codecs, soft masks, slices and the swatch colour of small images. Every
// lossless case is compared pixel for pixel with the generated source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/colour.h"
#include "engine/pdf/raster/image_codecs.h"
#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/image_samples.h"
#include "engine/pdf/raster/placed_images.h"
#include "engine/pdf/raster/raster_candidates.h"
#include "engine/pdf/raster/raster_fallback.h"
#include "engine/pdf/raster/swatch_colours.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/raster_pdf.h"

namespace velmorin::pdf {
namespace {

using test_support::deflate_bytes;
using test_support::lzw_bytes;
using test_support::make_raster;
using test_support::pack_samples;
using test_support::png_up_encode;
using test_support::RasterPdfBuilder;
using Pixel = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

// One image in a one-page document; the document stays open with it.
struct OneImage {
  PdfDocument document;
  PdfObject stream;
};

// The callback runs before the image is added, so its objects take the lower numbers. Tests that
// write 3 0 R in the entries count on the callback's first object getting number 3.
OneImage one_image(std::uint32_t width, std::uint32_t height, const std::string& entries, const std::string& data,
                   const std::function<void(RasterPdfBuilder&)>& before = {}) {
  RasterPdfBuilder b;
  if (before) before(b);
  const auto id = b.add_image(width, height, entries, data);
  b.add_page("/Im Do", {{"Im", id}});
  auto doc = PdfDocument::open(b.finish(), {});
  // Throwing ends the calling test at once, so a broken fixture isn't mistaken for an image that
  // the decoder refused.
  if (!doc) throw std::runtime_error("fixture does not open");
  // The stream is looked up before the document is moved into the result, because doc holds a
  // moved-from document afterwards.
  PdfObject stream = doc->object({id, 0});
  return {std::move(doc).value(), stream};
}

// Reads whole triples only: the bound i + 2 keeps the last access inside the buffer, and an empty
// raster gives an empty list.
std::vector<Pixel> pixels_of(const RgbRaster& r) {
  std::vector<Pixel> out;
  for (std::size_t i = 0; i + 2 < r.pixels.size(); i += 3) out.emplace_back(r.pixels[i], r.pixels[i + 1], r.pixels[i + 2]);
  return out;
}

// Passed as the byte limit where a test isn't about limits, so that a refusal there has another
// cause.
constexpr std::uint64_t kNoLimit = UINT64_MAX;

// ---- samples ----------------------------------------------------------------

struct SampleCase {
  const char* name;
  std::string colour_space;
  std::uint32_t components;
  // Bits per component; the table covers 1, 2, 4, 8 and 16.
  std::uint32_t bpc;
  std::string decode;  // Decode array entry, or empty
  std::vector<std::uint32_t> samples;  // 3 x 2 pixels, components each
  std::vector<Pixel> expected;
};

// Expected values scale a sample to 0..255 by its largest value: 7 at 4 bits is 7 * 255 / 15 =
// 119, and 1000 at 16 bits is 3.89, rounded to 4. For CMYK each ink is taken off 255, so cyan 51
// leaves red at 204, and black 128 leaves 127 in all three channels. Decode [1 0] flips the sample
// first, turning 10 into 245.
std::vector<SampleCase> sample_cases() {
  const auto grey = [](std::uint32_t v) { return Pixel{v, v, v}; };
  return {
      {"gray1", "/DeviceGray", 1, 1, "", {0, 1, 1, 0, 0, 1}, {grey(0), grey(255), grey(255), grey(0), grey(0), grey(255)}},
      {"gray1 inverted", "/DeviceGray", 1, 1, "/Decode [1 0]", {0, 1, 1, 0, 0, 1},
       {grey(255), grey(0), grey(0), grey(255), grey(255), grey(0)}},
      {"gray2", "/DeviceGray", 1, 2, "", {0, 1, 2, 3, 2, 1}, {grey(0), grey(85), grey(170), grey(255), grey(170), grey(85)}},
      {"gray4", "/CalGray", 1, 4, "", {0, 15, 7, 8, 1, 14}, {grey(0), grey(255), grey(119), grey(136), grey(17), grey(238)}},
      {"gray8", "/G", 1, 8, "", {0, 255, 10, 20, 128, 200}, {grey(0), grey(255), grey(10), grey(20), grey(128), grey(200)}},
      {"gray8 inverted", "/DeviceGray", 1, 8, "/Decode [1 0]", {0, 255, 10, 20, 128, 200},
       {grey(255), grey(0), grey(245), grey(235), grey(127), grey(55)}},
      {"gray16", "/DeviceGray", 1, 16, "", {0, 65535, 257, 32896, 1000, 65000},
       {grey(0), grey(255), grey(1), grey(128), grey(4), grey(253)}},
      {"rgb8", "/DeviceRGB", 3, 8, "", {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 200, 100, 50, 255, 255, 255},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {200, 100, 50}, {255, 255, 255}}},
      {"rgb4", "/RGB", 3, 4, "", {15, 0, 0, 0, 15, 0, 0, 0, 15, 1, 2, 3, 8, 4, 2, 15, 15, 15},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {17, 34, 51}, {136, 68, 34}, {255, 255, 255}}},
      {"rgb16", "/DeviceRGB", 3, 16, "",
       {65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 257, 514, 771, 51400, 25700, 12850, 65535, 65535, 65535},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {200, 100, 50}, {255, 255, 255}}},
      {"cmyk8", "/DeviceCMYK", 4, 8, "",
       {0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 128, 51, 0, 0, 0},
       {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {127, 127, 127}, {204, 255, 255}}},
      {"cmyk8 inverted", "/DeviceCMYK", 4, 8, "/Decode [1 0 1 0 1 0 1 0]",
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 127, 204, 255, 255, 255},
       {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {127, 127, 127}, {204, 255, 255}}},
  };
}

TEST(ImageSamples, EveryDirectSpaceAndDepthDecodesExactly) {
  for (const SampleCase& c : sample_cases()) {
    // PDF starts each row on a byte boundary, so the packer needs the width of 3: at 1 bit, three
    // grey samples fill one padded byte and the picture takes two.
    const std::string data = pack_samples(c.samples, 3, c.components, c.bpc);
    const auto image = one_image(3, 2,
                                 "/ColorSpace " + c.colour_space + " /BitsPerComponent " + std::to_string(c.bpc) +
                                     " /Filter /FlateDecode " + c.decode,
                                 deflate_bytes(data));
    const auto raster = decode_image_samples(image.stream, 3, 2, kNoLimit);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(raster) << c.name;
    EXPECT_EQ(raster->width, 3u);
    EXPECT_EQ(pixels_of(*raster), c.expected) << c.name;
    // Unfiltered samples read the same.
    const auto plain = one_image(3, 2,
                                 "/ColorSpace " + c.colour_space + " /BitsPerComponent " + std::to_string(c.bpc) +
                                     " " + c.decode,
                                 data);
    // This goes through decode_image_stream, the entry point that also handles the codecs, so both
    // ways in must agree on the same samples.
    const auto stored = decode_image_stream(plain.stream, 3, 2, kNoLimit);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(pixels_of(*stored), c.expected) << c.name;
  }
}

TEST(ImageSamples, IndexedImagesAtEveryDepthLookUpTheirPalette) {
  // Palette: red, green, blue, white; entries past the table are black.
  const std::string table = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  for (const std::uint32_t bpc : {1u, 2u, 4u, 8u}) {
    // Largest index the depth can hold. Clamping to it gives 0 1 1 1 1 0 at 1 bit, 0 1 2 3 3 0 at
    // 2 bits, and 0 1 2 3 5 0 at 4 and 8 bits.
    const std::uint32_t top = (1u << bpc) - 1;
    const std::vector<std::uint32_t> indices = {0, std::min(1u, top), std::min(2u, top), std::min(3u, top),
                                                std::min(5u, top), 0};
    const auto image =
        one_image(3, 2, "/ColorSpace [/Indexed /DeviceRGB 3 3 0 R] /BitsPerComponent " + std::to_string(bpc) +
                            " /Filter /FlateDecode",
                  deflate_bytes(pack_samples(indices, 3, 1, bpc)),
                  [&](RasterPdfBuilder& b) { b.add_stream("", table); });
    const auto raster = decode_image_samples(image.stream, 3, 2, kNoLimit);
    ASSERT_TRUE(raster) << bpc;
    const Pixel colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    std::vector<Pixel> expected;
    // The palette has four entries, so index 5 is the one past its end. It appears only from 4
    // bits up, since 2 bits can't express it.
    for (std::uint32_t i : indices) expected.push_back(i < 4 ? colours[i] : Pixel{0, 0, 0});
    EXPECT_EQ(pixels_of(*raster), expected) << bpc;
  }
}

// White and black are checked closely and red loosely. At 8 bits a step of a* or b* is 200 / 255,
// about 0.78, so the colour can't survive the round trip exactly.
TEST(ImageSamples, LabImagesAreConvertedFromLab) {
  // L*, a*, b* of white, black and sRGB red, in the default ranges.
  const Lab red = srgb_to_lab(velmorin::Rgb{255, 0, 0});
  // Maps a value from low..high onto 0..255, the reverse of what the decoder does. A neutral 0 in
  // -100..100 lands on 127.5 and rounds to 128, the byte used for white and black below.
  auto sample = [](float v, float low, float high) {
    return static_cast<std::uint32_t>(std::lround((v - low) / (high - low) * 255.0f));
  };
  const std::vector<std::uint32_t> samples = {255, 128, 128, 0, 128, 128, sample(red.l, 0, 100),
                                              sample(red.a, -100, 100), sample(red.b, -100, 100)};
  const auto image = one_image(3, 1, "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 8",
                               pack_samples(samples, 3, 3, 8));
  const auto raster = decode_image_samples(image.stream, 3, 1, kNoLimit);
  ASSERT_TRUE(raster);
  const auto px = pixels_of(*raster);
  // a* = b* = 128 is 0.4 off neutral in the default range.
  EXPECT_NEAR(std::get<0>(px[0]), 255, 1);
  EXPECT_NEAR(std::get<1>(px[0]), 255, 1);
  EXPECT_NEAR(std::get<2>(px[0]), 255, 1);
  EXPECT_LE(std::get<0>(px[1]), 2);
  EXPECT_LE(std::get<1>(px[1]), 2);
  EXPECT_LE(std::get<2>(px[1]), 2);
  // Wide bounds suffice to show that the colour is red: mixing up a* and b* with their signs, or
  // reading them as RGB, would move the channels much further.
  EXPECT_GT(std::get<0>(px[2]), 240);
  EXPECT_LT(std::get<1>(px[2]), 40);
  EXPECT_LT(std::get<2>(px[2]), 40);
}

TEST(ImageSamples, PredictorsAreUndone) {
  // Two rows of 3 RGB pixels.
  const std::string plain = std::string("\x10\x20\x30\x11\x22\x33\x12\x24\x36\x20\x30\x40\x21\x32\x43\x22\x34\x46", 18);
  // PNG rows: tag 1 (sub) then tag 2 (up).
  std::string png;
  // Each PNG row starts with its own tag byte, so the encoded data is 2 * (1 + 9) = 20 bytes for
  // 18 bytes of pixels.
  png.push_back(1);
  // The first pixel has no left neighbour and is stored as it is; later bytes store the difference
  // to the byte three before. The row becomes 10 20 30 01 02 03 01 02 03 in hex.
  for (int i = 0; i < 9; ++i) png.push_back(static_cast<char>(plain[i] - (i >= 3 ? plain[i - 3] : 0)));
  png.push_back(2);
  // Differences to the byte above, nine back. Each of them is 0x10 here, for example 0x20 - 0x10
  // and 0x46 - 0x36.
  for (int i = 9; i < 18; ++i) png.push_back(static_cast<char>(plain[i] - plain[i - 9]));
  // Predictor 15 leaves the choice of filter to the tag of each row, which is why one image can
  // mix sub and up.
  const std::string parms = " /DecodeParms << /Predictor 15 /Colors 3 /Columns 3 >>";
  const auto image = one_image(3, 2, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" + parms,
                               deflate_bytes(png));
  const auto raster = decode_image_samples(image.stream, 3, 2, kNoLimit);
  ASSERT_TRUE(raster);
  EXPECT_EQ(std::string(raster->pixels.begin(), raster->pixels.end()), plain);

  // A tag above 4 refuses the image.
  png[0] = 5;
  const auto bad = one_image(3, 2, "/ColorSpace /DeviceRGB /Filter /FlateDecode" + parms, deflate_bytes(png));
  EXPECT_FALSE(decode_image_samples(bad.stream, 3, 2, kNoLimit));

  // TIFF predictor 2 at 8 bits: each byte from the fourth on adds the byte three before it.
  std::string tiff;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 9; ++i) {
      const int k = row * 9 + i;
      // The test on i, not k, restarts the prediction in each row. Using k would subtract the end
      // of the first row from the start of the second.
      tiff.push_back(static_cast<char>(plain[k] - (i >= 3 ? plain[k - 3] : 0)));
    }
  }
  // The parameters sit second in the array, after a null that must be passed over. Columns says
  // 99, or 297 bytes a row, while the data holds 18 bytes, so the row length has to come from the
  // image's width. With no BitsPerComponent given, 8 is taken.
  const auto t = one_image(3, 2, "/ColorSpace /DeviceRGB /DecodeParms [null << /Predictor 2 /Colors 3 /Columns 99 >>]",
                           tiff);
  const auto traster = decode_image_samples(t.stream, 3, 2, kNoLimit);
  ASSERT_TRUE(traster);
  EXPECT_EQ(std::string(traster->pixels.begin(), traster->pixels.end()), plain);
}

// Covers the byte limit, the picture size and the dictionary entries in turn; a refusal is an
// empty result, not an exception.
TEST(ImageSamples, RefusalsAndLimits) {
  const std::string grey(6, '\x40');
  const std::string flate = deflate_bytes(grey);
  // Six grey bytes make exactly 3 x 2 pixels, so the limits 6 and 5 lie on either side of the
  // boundary, and a 3 x 3 picture lacks three bytes.
  const auto exact = one_image(3, 2, "/ColorSpace /DeviceGray /Filter /FlateDecode", flate);
  EXPECT_TRUE(decode_image_samples(exact.stream, 3, 2, 6));   // inflated exactly to the limit
  EXPECT_FALSE(decode_image_samples(exact.stream, 3, 2, 5));  // one byte over
  EXPECT_FALSE(decode_image_samples(exact.stream, 3, 3, kNoLimit));  // too little data for the size
  EXPECT_FALSE(decode_image_samples(exact.stream, 0, 2, kNoLimit));
  EXPECT_FALSE(decode_image_samples(exact.stream, 9000, 9000, kNoLimit));  // over the pixel cap

  struct Case {
    const char* entries;
    bool decodes;
  } cases[] = {
      {"/ColorSpace /DeviceGray /BitsPerComponent 8", true},
      {"/BitsPerComponent 8", false},  // no colour space (an image mask, say)
      {"/ColorSpace /Separation /BitsPerComponent 8", false},
      {"/ColorSpace [/DeviceN [/A] /DeviceGray 5 0 R] /BitsPerComponent 8", false},
      {"/ColorSpace /DeviceGray /BitsPerComponent 3", false},
      {"/ColorSpace [/ICCBased 3 0 R] /BitsPerComponent 8", true},
  };
  for (const Case& c : cases) {
    // 24 bytes are enough for 3 x 2 pixels of four components at 8 bits, so a refusal in this
    // table comes from the entries and not from short data. The surplus must not be a reason to
    // refuse either. The callback's stream is the empty ICC profile that 3 0 R names.
    const auto image = one_image(3, 2, c.entries, std::string(24, '\x10'),
                                 [](RasterPdfBuilder& b) { b.add_stream("/N 1", ""); });
    EXPECT_EQ(decode_image_samples(image.stream, 3, 2, kNoLimit).has_value(), c.decodes) << c.entries;
  }
  // The profile is empty, so the component count in /N has to select the conversion: 4 means CMYK,
  // and 0 255 255 0 is red. The explicit length keeps the leading zero byte, which would otherwise
  // end the string.
  const auto icc_cmyk = one_image(1, 1, "/ColorSpace [/ICCBased 3 0 R] /BitsPerComponent 8", std::string("\0\xFF\xFF\0", 4),
                                  [](RasterPdfBuilder& b) { b.add_stream("/N 4", ""); });
  const auto red = decode_image_samples(icc_cmyk.stream, 1, 1, kNoLimit);
  ASSERT_TRUE(red);
  EXPECT_EQ(pixels_of(*red), (std::vector<Pixel>{{255, 0, 0}}));
}

// Calls the conversion directly, without a PDF around it, so a wrong formula can be told from a
// wrong sample reader.
TEST(ImageSamples, CmykRuleRoundsHalvesAwayFromZero) {
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 128), (std::array<std::uint8_t, 3>{127, 127, 127}));
  // Each ink lowers its own channel: 255 - 255 = 0, 255 - 128 = 127, and no yellow leaves blue at
  // 255.
  EXPECT_EQ(cmyk_to_rgb(255, 128, 0, 0), (std::array<std::uint8_t, 3>{0, 127, 255}));
}

// ---- codecs -----------------------------------------------------------------

TEST(ImageCodecs, JpegRgbAndAdobeCmyk) {
  // JPEG is lossy, but a single flat colour has no detail to lose, so a tolerance of 3 per channel
  // is enough.
  const RgbRaster flat = make_raster(16, 16, [](auto, auto) { return Pixel{200, 30, 40}; });
  const std::string jpeg = test_support::encode_jpeg(flat);
  const auto image = one_image(16, 16, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg);
  const auto rgb = decode_image_stream(image.stream, 16, 16, kNoLimit);
  ASSERT_TRUE(rgb);
  ASSERT_EQ(rgb->width, 16u);
  for (const Pixel& p : pixels_of(*rgb)) {
    EXPECT_NEAR(std::get<0>(p), 200, 3);
    EXPECT_NEAR(std::get<1>(p), 30, 3);
    EXPECT_NEAR(std::get<2>(p), 40, 3);
  }
  // CMYK for red, stored inverted as Adobe software writes it.
  std::vector<std::uint8_t> cmyk;
  // 64 pixels of four bytes fill one 8 x 8 picture. Magenta and yellow at full strength without
  // cyan or black make red.
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {0, 255, 255, 0});
  const auto adobe = one_image(8, 8, "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
                               test_support::encode_adobe_cmyk_jpeg(cmyk, 8, 8));
  const auto red = decode_image_stream(adobe.stream, 8, 8, kNoLimit);
  ASSERT_TRUE(red);
  for (const Pixel& p : pixels_of(*red)) {
    // If the stored inversion were not undone, the inks would read as 255 0 0 255 and the picture
    // would come out black, far outside these bounds.
    EXPECT_GE(std::get<0>(p), 250);
    EXPECT_LE(std::get<1>(p), 5);
    EXPECT_LE(std::get<2>(p), 5);
  }
}

TEST(ImageCodecs, DamagedJpegFailsThatImageOnly) {
  const RgbRaster flat = make_raster(16, 16, [](auto, auto) { return Pixel{10, 20, 30}; });
  std::string jpeg = test_support::encode_jpeg(flat);
  // A file cut off after 40 bytes, a frame header followed by text, and no data at all. Each has
  // to come back as an empty result; an exception escaping the decoder would fail the test.
  for (const std::string& damaged : {jpeg.substr(0, 40), std::string("\xFF\xD8\xFF\xC0 garbage", 13), std::string()}) {
    const auto image = one_image(16, 16, "/ColorSpace /DeviceRGB /Filter /DCTDecode", damaged);
    EXPECT_FALSE(decode_image_stream(image.stream, 16, 16, kNoLimit));
  }
}

TEST(ImageCodecs, JpegTwoThousandIsLossless) {
  // The factors keep each channel within a byte: at most 12 * 19 = 228, 6 * 33 = 198 and 12 * 6 =
  // 72. The three channels differ, so swapped channels or axes would show up.
  const RgbRaster source = make_raster(13, 7, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 33), static_cast<std::uint8_t>(x * y)};
  });
  // The dictionary gives neither colour space nor depth; the decoder must take them from the JPEG
  // 2000 data.
  const auto image = one_image(13, 7, "/Filter /JPXDecode", test_support::encode_jpx(source));
  const auto decoded = decode_image_stream(image.stream, 13, 7, kNoLimit);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, source);
  // Bytes without any JPEG 2000 signature give no picture.
  EXPECT_FALSE(decode_jpx_image(std::vector<std::uint8_t>(40, 0x42)));
}

TEST(ImageCodecs, Jbig2PagesAndTheirDecodeArray) {
  // JBIG2 marks black with 1 while DeviceGray shows 1 as white, so the bits must be flipped on the
  // way for a black page to come out as 0.
  const auto black = one_image(20, 10, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                               test_support::jbig2_blank_page(20, 10, true));
  const auto out = decode_image_stream(black.stream, 20, 10, kNoLimit);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 20u);
  EXPECT_EQ(out->height, 10u);
  // 20 * 10 pixels of three bytes make 600.
  EXPECT_EQ(out->pixels, std::vector<std::uint8_t>(600, 0));
  // Decode [1 0] reverses the result, so the same black page turns white. The colour space and
  // depth are left out here and aren't needed for this filter.
  const auto inverted = one_image(20, 10, "/Decode [1 0] /Filter /JBIG2Decode", test_support::jbig2_blank_page(20, 10, true));
  EXPECT_EQ(decode_image_stream(inverted.stream, 20, 10, kNoLimit)->pixels, std::vector<std::uint8_t>(600, 255));
  // The dictionary says 20 x 10 but the page inside the data claims 60000 x 60000, which at one
  // bit a pixel is 450 million bytes. The check therefore has to look at the size in the data.
  const auto huge = one_image(20, 10, "/Filter /JBIG2Decode", test_support::jbig2_blank_page(60000, 60000, false));
  EXPECT_FALSE(decode_image_stream(huge.stream, 20, 10, kNoLimit));  // refused before its bitmap is allocated
  // A filter with no decoder gives an empty result like damaged data does.
  const auto other = one_image(20, 10, "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode", "xx");
  EXPECT_FALSE(decode_image_stream(other.stream, 20, 10, kNoLimit));
}

// ---- masks, slices, extraction ---------------------------------------------

TEST(ImageExtraction, SoftMaskCompositesOverWhiteAtTheNearestPoint) {
  // A 4 x 2 black picture under a 2 x 1 mask: left half transparent, right opaque.
  const auto image = one_image(4, 2, "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 3 0 R", std::string(8, '\0'),
                               [](RasterPdfBuilder& b) {
                                 // Added in the callback so that it becomes object 3, which the
                                 // SMask entry names. The length is given because the first byte
                                 // is zero.
                                 b.add_image(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x00\xFF", 2));
                               });
  auto raster = decode_image_stream(image.stream, 4, 2, kNoLimit);
  ASSERT_TRUE(raster);
  // Changes the raster in place; decode_image_stream alone leaves the mask out.
  apply_soft_mask(image.stream, *raster, kNoLimit);
  const auto px = pixels_of(*raster);
  // Column x of the picture reads mask column x * 2 / 4, so columns 0 and 1 use the transparent
  // point and 2 and 3 the opaque one. Blending between the two mask points would leave greys near
  // the middle.
  EXPECT_EQ(px[0], (Pixel{255, 255, 255}));
  EXPECT_EQ(px[1], (Pixel{255, 255, 255}));
  EXPECT_EQ(px[2], (Pixel{0, 0, 0}));
  // Pixel 7 is the last column of the second row, which shows that the single mask row serves both
  // picture rows.
  EXPECT_EQ(px[7], (Pixel{0, 0, 0}));
}

TEST(ImageExtraction, PayloadsByFilterAndSlicesOnOneCanvas) {
  RasterPdfBuilder b;
  const std::string jpeg = test_support::encode_jpeg(make_raster(8, 8, [](auto, auto) { return Pixel{1, 2, 3}; }));
  // The mask reference names an object that isn't in this small document, and the JPEG must still
  // come out.
  const auto dct = b.add_image(8, 8, "/ColorSpace /DeviceRGB /Filter /DCTDecode /SMask 99 0 R", jpeg);
  const auto wide = b.add_image(1000, 500, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                deflate_bytes(std::string(500000, '\x20')));
  const auto narrow = b.add_image(800, 500, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                  deflate_bytes(std::string(400000, '\x60')));
  b.add_page("/D Do /W Do /N Do", {{"D", dct}, {"W", wide}, {"N", narrow}});
  const PdfDocument doc = PdfDocument::open(b.finish(), {}).value();
  // Placements come in drawing order: 0 is the JPEG, 1 the wide picture, 2 the narrow one. The
  // candidates below refer to them by these indices.
  const auto placed = list_placed_images(doc, PdfBudgets{});
  ASSERT_EQ(placed.size(), 3u);

  // Builds a candidate from placement indices alone. A single slice needs no more; the stack below
  // also needs the size of its canvas.
  auto candidate = [](std::vector<std::size_t> slices) {
    RasterCandidate c;
    c.slices = std::move(slices);
    return c;
  };
  const auto jpeg_payload = extract_image_xobject(candidate({0}), doc, placed, kNoLimit);
  ASSERT_TRUE(jpeg_payload);
  EXPECT_EQ(jpeg_payload->provenance, "embedded JPEG");
  const auto& bytes = std::get<std::vector<std::uint8_t>>(jpeg_payload->payload);
  // Byte equality shows that the embedded file is handed over as it is and not decoded and encoded
  // again.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), jpeg);

  const auto single = extract_image_xobject(candidate({1}), doc, placed, kNoLimit);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->provenance, "FlateDecode-Indexed \u2192 PNG");

  RasterCandidate stack = candidate({1, 2});
  // The canvas is as wide as the wider slice and as high as both together, 500 + 500.
  stack.width_px = 1000;
  stack.height_px = 1000;
  const auto canvas = extract_image_xobject(stack, doc, placed, kNoLimit);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->provenance, "reassembled image slices \u2192 PNG");
  const RgbRaster& r = std::get<RgbRaster>(canvas->payload);
  ASSERT_EQ(r.width, 1000u);
  ASSERT_EQ(r.height, 1000u);
  // Reads the first channel only, which is enough because both slices are grey.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return r.pixels[(std::size_t{y} * 1000 + x) * 3]; };
  // The four points sit at the edges: the right end of the upper slice, the first row and left
  // column of the lower one, its last pixel, and the first pixel beyond its width of 800.
  EXPECT_EQ(at(999, 0), 0x20);
  EXPECT_EQ(at(0, 500), 0x60);
  EXPECT_EQ(at(799, 999), 0x60);
  EXPECT_EQ(at(800, 500), 255);  // white right of the narrower slice

  stack.slices = {1, 7};  // an index that leads nowhere fails the whole candidate
  EXPECT_FALSE(extract_image_xobject(stack, doc, placed, kNoLimit));
}

// ---- filter chains ----------------------------------------------------------

std::string ascii85(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - i);
    // Packs four bytes with the first one highest; bytes missing from a short last group count as
    // zero.
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      group = group << 8 | (k < n ? static_cast<std::uint8_t>(data[i + k]) : 0u);
    }
    // The short form z stands for four zero bytes, so a shorter group of zeros must be written in
    // digits or the decoder would gain bytes.
    if (group == 0 && n == 4) {
      out += 'z';
      continue;
    }
    char digits[5];
    // Fills the digits from the last to the first, since the remainder gives the lowest digit.
    for (int k = 4; k >= 0; --k, group /= 85) digits[k] = static_cast<char>('!' + group % 85);
    // A group of n bytes needs n + 1 digits. The single byte 0x01 becomes 16777216, whose first
    // two digits are 0 and 27, written as !< before the end marker.
    out.append(digits, n + 1);
    // Line breaks put white space into the data, which the decoder has to skip.
    if (i % 64 == 0) out += '\n';
  }
  return out + "~>";
}

std::string ascii_hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : data) {
    // The cast comes before the shift because char may be signed: 0xFF as -1 would index before
    // the table.
    out += digits[static_cast<std::uint8_t>(c) >> 4];
    out += digits[static_cast<std::uint8_t>(c) & 15];
    // The space between pairs checks that white space is ignored here too.
    out += ' ';
  }
  return out + ">";
}

// Literal runs of up to 128 bytes, then the end marker.
std::string run_length(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, data.size() - i);
    // The length byte holds the count minus one, so 128 bytes are announced as 127. The 192 bytes
    // of an 8 x 8 RGB picture become runs with length bytes 127 and 63.
    out += static_cast<char>(n - 1);
    out += data.substr(i, n);
  }
  return out + '\x80';
}

TEST(ImageFilters, GeneralFiltersInFrontOfTheCodecAreUndone) {
  const RgbRaster picture = make_raster(8, 8, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 7};
  });
  const std::string samples(picture.pixels.begin(), picture.pixels.end());
  const std::string jpeg = test_support::encode_jpeg(picture);
  struct Case {
    const char* name;
    std::string filter;
    std::string data;
    bool jpeg;    // the payload is the embedded JPEG
    // False means that extraction must give nothing for this chain.
    bool decoded;
  };
  // The filter text is appended to the dictionary as it stands, so a row can add its own
  // DecodeParms after the filter names. The codec has to be last in the array, as filters are
  // undone from left to right. LZW is undone in front of another filter but refused as the only
  // one.
  const Case cases[] = {
      {"ASCII 85 JPEG", "[/ASCII85Decode /DCTDecode]", ascii85(jpeg), true, true},
      {"Flate JPEG", "[/FlateDecode /DCTDecode]", deflate_bytes(jpeg), true, true},
      {"LZW JPEG", "[/LZWDecode /DCTDecode]", lzw_bytes(jpeg), true, true},
      {"ASCII 85 LZW JPEG", "[/ASCII85Decode /LZWDecode /DCTDecode]", ascii85(lzw_bytes(jpeg)), true, true},
      {"predicted Flate JPEG", "[/FlateDecode /DCTDecode] /DecodeParms [<< /Predictor 12 /Columns 16 >> null]",
       deflate_bytes(png_up_encode(jpeg, 16)), true, true},
      {"LZW Flate samples", "[/LZWDecode /FlateDecode]", lzw_bytes(deflate_bytes(samples)), false, true},
      {"ASCII hex Flate samples", "[/ASCIIHexDecode /FlateDecode]", ascii_hex(deflate_bytes(samples)), false, true},
      {"ASCII 85 samples", "/ASCII85Decode", ascii85(samples), false, true},
      {"run-length samples", "/RunLengthDecode", run_length(samples), false, true},
      {"LZW alone is not read", "/LZWDecode", lzw_bytes(samples), false, false},
      {"a filter after the codec", "[/DCTDecode /ASCII85Decode]", ascii85(jpeg), true, false},
      {"damaged ASCII 85", "[/ASCII85Decode /DCTDecode]", "ab{de~>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OneImage one = one_image(8, 8, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " + c.filter, c.data);
    const auto placed = list_placed_images(one.document, PdfBudgets{});
    ASSERT_EQ(placed.size(), 1u);
    RasterCandidate candidate;
    candidate.slices = {0};
    const auto extracted = extract_image_xobject(candidate, one.document, placed, kNoLimit);
    ASSERT_EQ(extracted.has_value(), c.decoded);
    // A refused chain has no payload to compare.
    if (!c.decoded) continue;
    if (c.jpeg) {
      EXPECT_EQ(extracted->provenance, "embedded JPEG");
      const auto& bytes = std::get<std::vector<std::uint8_t>>(extracted->payload);
      // Undoing the outer filters has to give back the very bytes of the JPEG, so it can be passed
      // on without being encoded again.
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), jpeg);
    } else {
      EXPECT_EQ(pixels_of(std::get<RgbRaster>(extracted->payload)), pixels_of(picture));
    }
    // Slices and swatches decode through the same chain.
    const auto raster = decode_image_stream(one.stream, 8, 8, kNoLimit);
    ASSERT_TRUE(raster);
    // JPEG loses detail, so for it success is all that is checked here; the other chains are
    // lossless and must match pixel for pixel.
    if (!c.jpeg) {
      EXPECT_EQ(pixels_of(*raster), pixels_of(picture));
    }
  }

  // The stream byte limit bounds what the filters in front give.
  for (const bool samples_road : {false, true}) {
    SCOPED_TRACE(samples_road);
    // The limit applies to the size after the filters are undone. The samples take 192 bytes, so
    // 192 passes and 191 is refused.
    const std::string& payload = samples_road ? samples : jpeg;
    const OneImage one = one_image(8, 8,
                                   std::string("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter ") +
                                       (samples_road ? "/RunLengthDecode" : "[/LZWDecode /DCTDecode]"),
                                   samples_road ? run_length(payload) : lzw_bytes(payload));
    const auto placed = list_placed_images(one.document, PdfBudgets{});
    RasterCandidate candidate;
    candidate.slices = {0};
    EXPECT_TRUE(extract_image_xobject(candidate, one.document, placed, payload.size()));
    EXPECT_FALSE(extract_image_xobject(candidate, one.document, placed, payload.size() - 1));
    EXPECT_FALSE(decode_image_stream(one.stream, 8, 8, payload.size() - 1));
  }
}

// ---- grids of tiles ---------------------------------------------------------

// A 72 pt page drawn as 2 x 2 tiles of 40 x 30 pixels, each placed 36 x 36
// points, every tile one shade (10, 20 top, 30, 40 bottom); `gap` points
// between the columns.
std::string tiled_page(float gap) {
  RasterPdfBuilder b;
  std::string content;
  std::vector<std::pair<std::string, std::uint32_t>> names;
  const char shades[2][2] = {{10, 20}, {30, 40}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      // 40 * 30 grey pixels make the 1200 bytes.
      const auto id = b.add_image(40, 30, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                  deflate_bytes(std::string(1200, shades[row][col])));
      const std::string name = "T" + std::to_string(row) + std::to_string(col);
      // PDF measures y upwards from the bottom of the page, so row 0, the top one, goes to y = 36
      // and row 1 to y = 0.
      content += test_support::paint_image(name, static_cast<float>(col) * (36 + gap), 36 - 36.0f * row, 36, 36);
      names.emplace_back(name, id);
    }
  }
  // The page grows by the gap so that the right column still ends at its edge: 77 points wide for
  // a gap of 5.
  b.add_page(content, names, 72 + gap, 72);
  return b.finish();
}

TEST(ImageExtraction, TilesSideBySideJoinIntoOnePicture) {
  const PdfDocument doc = PdfDocument::open(tiled_page(0), {}).value();
  const auto placed = list_placed_images(doc, PdfBudgets{});
  ASSERT_EQ(placed.size(), 4u);
  const auto stacks = list_raster_candidates(doc, placed);
  ASSERT_EQ(stacks.size(), 2u);  // two columns of two
  // One column covers 36 of 72 points in width, half the page, which isn't enough to dominate it.
  EXPECT_FALSE(dominates_its_page(stacks[0]));
  const auto joined = join_side_by_side(stacks, placed);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].width_px, 80u);
  EXPECT_EQ(joined[0].height_px, 60u);
  // One left offset for each tile, going column by column: both tiles of the left column start at
  // 0, both of the right one at 40, the pixel width of a tile.
  EXPECT_EQ(joined[0].tile_x, (std::vector<std::uint32_t>{0, 0, 40, 40}));
  // Four tiles of 36 x 36 points cover 5184 square points, the whole of 72 x 72.
  EXPECT_NEAR(joined[0].coverage, 1.0f, 1e-4f);
  EXPECT_TRUE(dominates_its_page(joined[0]));
  PdfBudgets budgets;
  // This starts from the document alone, so it has to list, stack and join the tiles itself to
  // reach the same answer.
  EXPECT_TRUE(has_dominating_picture(doc, budgets));

  const auto picture = extract_image_xobject(joined[0], doc, placed, kNoLimit);
  ASSERT_TRUE(picture);
  const RgbRaster& r = std::get<RgbRaster>(picture->payload);
  ASSERT_EQ(r.width, 80u);
  ASSERT_EQ(r.height, 60u);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return int{r.pixels[(std::size_t{y} * 80 + x) * 3]}; };
  // These points lie in the four different tiles, and the last two touch the inner seams: (39, 59)
  // is the last pixel of the lower left tile and (40, 30) the first of the lower right. A tile
  // shifted by one pixel would be noticed.
  EXPECT_EQ(at(0, 0), 10);
  EXPECT_EQ(at(79, 0), 20);
  EXPECT_EQ(at(39, 59), 30);
  EXPECT_EQ(at(40, 30), 40);

  // Columns 5 points apart are two pictures, neither dominating.
  const PdfDocument apart = PdfDocument::open(tiled_page(5), {}).value();
  const auto apart_placed = list_placed_images(apart, PdfBudgets{});
  // Each column now covers 36 / 77 of the page, about 47 percent, and the gap keeps the two from
  // being joined.
  EXPECT_EQ(join_side_by_side(list_raster_candidates(apart, apart_placed), apart_placed).size(), 2u);
  EXPECT_FALSE(has_dominating_picture(apart, budgets));
}

// ---- swatch colours ---------------------------------------------------------

TEST(SwatchColours, TheFillThatCoversMostWins) {
  struct Case {
    const char* name;
    std::function<Pixel(std::uint32_t, std::uint32_t)> pixel;
    // Optional, to match the return type, which is empty when an image yields no colour.
    std::optional<Rgb8> expected;
  } cases[] = {
      {"flat", [](auto, auto) { return Pixel{200, 30, 40}; }, Rgb8{200, 30, 40}},
      // 90 of 100 pixels (200, 30, 40) and 10 of (201, 31, 39): the weighted mean.
      {"noise", [](std::uint32_t x, std::uint32_t y) { return (x + 10 * y) % 10 == 0 ? Pixel{201, 31, 39} : Pixel{200, 30, 40}; },
       Rgb8{200, 30, 40}},
      {"border", [](std::uint32_t x, std::uint32_t y) {
         // The border takes 36 of the 100 pixels and the inner 8 x 8 square 64, so red wins
         // although white touches every edge.
         const bool edge = x < 1 || y < 1 || x > 8 || y > 8;
         return edge ? Pixel{255, 255, 255} : Pixel{220, 0, 0};
       },
       Rgb8{220, 0, 0}},
  };
  for (const Case& c : cases) {
    const RgbRaster r = make_raster(10, 10, c.pixel);
    const auto image = one_image(10, 10, "/ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(r.pixels.begin(), r.pixels.end()));
    EXPECT_EQ(image_xobject_colours(image.stream, kNoLimit), c.expected) << c.name;
  }
  // 9 (100, 100, 100) against 1 (110, 110, 110)... neighbours: one bucket
  // apart, so the mean of the neighbourhood.
  const RgbRaster mix = make_raster(10, 1, [](std::uint32_t x, auto) { return x < 5 ? Pixel{96, 96, 96} : Pixel{104, 104, 104}; });
  // Five pixels of 96 and five of 104 tie if counted apart, and either would be a wrong answer.
  // Counted together their mean is (5 * 96 + 5 * 104) / 10 = 100, a shade that no pixel has.
  const auto image = one_image(10, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(mix.pixels.begin(), mix.pixels.end()));
  EXPECT_EQ(image_xobject_colours(image.stream, kNoLimit), (Rgb8{100, 100, 100}));
}

TEST(SwatchColours, MasksWeighAndEmptyImagesGiveNothing) {
  const std::string red_left_blue_right = std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  const auto masked = one_image(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 3 0 R", red_left_blue_right,
                                [](RasterPdfBuilder& b) {
                                  // Red is nearly transparent at 16 of 255 and blue nearly opaque
                                  // at 240.
                                  b.add_image(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x10\xF0", 2));
                                });
  // The mask decides how much a pixel counts but doesn't change its colour. Blending over white
  // first would have turned the blue into (15, 15, 255).
  EXPECT_EQ(image_xobject_colours(masked.stream, kNoLimit), (Rgb8{0, 0, 255}));
  const auto hidden = one_image(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 3 0 R", red_left_blue_right,
                                [](RasterPdfBuilder& b) {
                                  b.add_image(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string(2, '\0'));
                                });
  // With the whole picture transparent nothing is left to count, so the result is empty rather
  // than black or white.
  EXPECT_EQ(image_xobject_colours(hidden.stream, kNoLimit), std::nullopt);
  // The data holds two pixels but the dictionary gives a width of 0, so there is no picture to
  // take a colour from.
  const auto no_width = one_image(0, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8", red_left_blue_right);
  EXPECT_EQ(image_xobject_colours(no_width.stream, kNoLimit), std::nullopt);
  RasterImageColours source;
  // The method has to give the same colour as the free function for the same stream and limit.
  EXPECT_EQ(source.image_xobject_colours(masked.stream, kNoLimit), (Rgb8{0, 0, 255}));
}

}  // namespace
}  // namespace velmorin::pdf

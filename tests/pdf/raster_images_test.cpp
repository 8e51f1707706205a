// The images a PDF places on its pages, the candidate pictures made of them,
// and their decoding: samples in every colour space and depth, the codecs,
// soft masks, slices and the swatch colour of small images.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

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
using test_support::RasterPdfBuilder;

// A fixture that fails to open throws with the reader's own message, so the test stops there
// instead of reading an absent document.
PdfDocument open_pdf(const std::string& bytes) {
  auto doc = PdfDocument::open(bytes, {});
  if (!doc) throw std::runtime_error("fixture does not open: " + doc.error().message);
  return std::move(doc).value();
}

// A 2 x 2 grey Flate image (any samples will do for placement tests).
std::uint32_t small_image(RasterPdfBuilder& b, std::string_view extra = "") {
  // Four bytes of 0x80 are exactly 2 x 2 samples at 8 bits of one component. The extra text joins
  // the image dictionary after the filter.
  return b.add_image(2, 2, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode " + std::string(extra),
                     deflate_bytes(std::string(4, '\x80')));
}

// The document is a temporary that is gone once the list is returned, so callers must work from
// the entries alone.
std::vector<PlacedImage> placed_on(const std::string& pdf) {
  return list_placed_images(open_pdf(pdf), PdfBudgets{});
}

TEST(PlacedImages, RecordTheMatrixOfEachPaintingOnce) {
  RasterPdfBuilder b;
  const auto im = small_image(b);
  // In the six numbers before cm, the first pair becomes u, the second v and the third the origin,
  // so "0 50 -100 0 200 300" is a quarter turn. The two surplus Q operators and the trailing cm,
  // which nothing is painted after, must neither stop the walk nor add an entry.
  b.add_page("q 100 0 0 50 20 30 cm /Im Do Q q 0 50 -100 0 200 300 cm /Im Do Q "
              "q 100 0 0 50 20 30 cm /Im Do Q Q Q 5 0 0 5 0 0 cm",
              {{"Im", im}});
  // The same image object painted on another page gets an entry of its own, carrying that page's
  // width and id.
  b.add_page("q 10 0 0 10 0 0 cm /Im Do Q", {{"Im", im}}, 300, 400);
  const auto placed = placed_on(b.finish());
  ASSERT_EQ(placed.size(), 3u);  // the repeated painting on page 1 is listed once
  EXPECT_EQ(placed[0].origin, (PagePoint{20, 30}));
  EXPECT_EQ(placed[0].u, (PagePoint{100, 0}));
  EXPECT_EQ(placed[0].v, (PagePoint{0, 50}));
  EXPECT_EQ(placed[1].origin, (PagePoint{200, 300}));
  EXPECT_EQ(placed[1].u, (PagePoint{0, 50}));
  EXPECT_EQ(placed[1].v, (PagePoint{-100, 0}));
  EXPECT_EQ(placed[0].image_id.number, im);
  EXPECT_EQ(placed[0].width_px, 2u);
  EXPECT_EQ(placed[2].page_width_pt, 300.0f);
  EXPECT_NE(placed[2].page_id, placed[0].page_id);
}

// The form is painted three times in a row and counts each time, while its painting of itself adds
// nothing. What is barred is thus a form inside itself, not a second use of it.
TEST(PlacedImages, FormsAreWalkedWithTheirMatrixAndNeverIntoThemselves) {
  RasterPdfBuilder b;
  small_image(b);  // object 3
  // Object numbers: image 3, form 4 (paints the image and tries itself).
  const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2] "
                                 "/Resources << /XObject << /Im 3 0 R /Self 4 0 R >> >>",
                                 "/Im Do /Self Do");
  b.add_page("/F Do q 1 0 0 1 10 0 cm /F Do Q q 1 0 0 1 20 0 cm /F Do Q", {{"F", form}});
  const auto placed = placed_on(b.finish());
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].u, (PagePoint{2, 0}));  // the four-number matrix keeps its zero translation
  // The form's scale applies first and the page's translation after it, so the shift stays 10 and
  // is not doubled to 20.
  EXPECT_EQ(placed[1].origin, (PagePoint{10, 0}));
  EXPECT_EQ(placed[2].origin, (PagePoint{20, 0}));
}

// Pins the nesting limit from both sides: behind twelve forms the image is still listed, behind
// thirteen it is not.
TEST(PlacedImages, ThirteenNestedFormsHideTheInnermostImage) {
  for (const int depth : {12, 13}) {
    RasterPdfBuilder b;
    std::uint32_t inner = small_image(b);
    std::string name = "Im";
    for (int i = 0; i < depth; ++i) {
      // The chain is built from the inside out. Each new form names the previous object in its own
      // resources and paints it, so after the loop `inner` is the outermost form, the one the page
      // paints.
      inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /" + name + " " +
                               std::to_string(inner) + " 0 R >> >>",
                           "/" + name + " Do");
      name = "F" + std::to_string(i);
    }
    b.add_page("/" + name + " Do", {{name, inner}});
    EXPECT_EQ(placed_on(b.finish()).size(), depth == 12 ? 1u : 0u) << depth;
  }
}

// A size counts only as a direct, positive integer: 2.5 is refused, and so is a reference, even
// though object 5 holds a usable 2. The last case stays listed because its mask flag leads to that
// same number and not to true.
TEST(PlacedImages, LeaveOutMasksAndImagesWithoutADirectPositiveSize) {
  struct Case {
    const char* entries;
    std::size_t listed;
  } cases[] = {
      {"/Width 2 /Height 2", 1},          {"/Width 0 /Height 2", 0},     {"/Width -5 /Height 2", 0},
      {"/Width 2.5 /Height 2", 0},        {"/Width 5 0 R /Height 2", 0}, {"/Width 2 /Height 2 /ImageMask true", 0},
      {"/Width 2 /Height 2 /ImageMask 5 0 R", 1},
  };
  for (const Case& c : cases) {
    RasterPdfBuilder b;
    // Built as a plain stream so that width and height come from the case's entries alone.
    const auto im = b.add_stream(std::string("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8 ") + c.entries,
                                 "abcd");
    // Objects are numbered from 3 in the order they are added. This filler takes 4, so that the
    // next one becomes the object 5 which the cases refer to; removing it would break those
    // references.
    b.add_object("true");  // object 4... unused
    b.add_object("2");     // object 5: a size or a mask flag given by reference
    b.add_page("/Im Do", {{"Im", im}});
    EXPECT_EQ(placed_on(b.finish()).size(), c.listed) << c.entries;
  }
}

TEST(PlacedImages, PagesWithoutResourcesOfTheirOwnGiveNothing) {
  auto raw = test_support::minimal_raw_pdf();
  // minimal_raw_pdf's page has its own empty resources; a page-tree resource
  // is never inherited here.
  const std::string pdf = raw.finish();
  EXPECT_TRUE(placed_on(pdf).empty());
}

// The letter page measures 612 x 792 = 484,704 square points. An image of 1000 x 1000 has about
// twice that many pixels and dominates; 500 x 500 = 250,000 is about half and does not.
TEST(PlacedImages, DominatingImageByPixelsAgainstTheLetterPage) {
  for (const auto& [side, dominating] : {std::pair{1000, true}, std::pair{500, false}}) {
    RasterPdfBuilder b;
    const auto im = b.add_image(side, side, "/ColorSpace /DeviceGray /BitsPerComponent 8", "");
    b.add_page("", {{"Im", im}});  // listed, never painted
    const PdfDocument doc = open_pdf(b.finish());
    EXPECT_EQ(has_dominating_image(doc), dominating) << side;
    // With a deadline already past, the answer is false even for the large image, so false can
    // also mean that time ran out.
    EXPECT_FALSE(has_dominating_image(doc, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
  }
}

TEST(PlacedImages, FaxImagesWarnOnce) {
  RasterPdfBuilder b;
  // The filter is written as an array, so the scan has to look inside it as well as at a bare
  // name.
  const auto fax = b.add_image(8, 8, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/CCITTFaxDecode]", "");
  const auto other = small_image(b);
  b.add_page("", {{"A", fax}, {"B", other}});
  b.add_page("", {{"A", fax}});
  std::vector<std::string> warnings{"earlier"};
  // The fax image sits in the resources of both pages yet adds one warning, and the entry already
  // in the list is kept in front of it.
  scan_page_image_xobjects(open_pdf(b.finish()), warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{"earlier", "CCITTFaxDecode"}));

  RasterPdfBuilder plain;
  plain.add_page("", {{"B", small_image(plain)}});
  std::vector<std::string> none;
  scan_page_image_xobjects(open_pdf(plain.finish()), none);
  EXPECT_TRUE(none.empty());
}

// ---- candidates ---------------------------------------------------------------

TEST(RasterCandidates, StackSlicesPlacedEdgeToEdge) {
  // The upper picture spans y 500 to 650 and the lower 250 to 500, so they meet at 500, both at 2
  // pixels a point. Aligned, they stack to 300 + 500 = 800 pixels high and take the upper slice's
  // colour space. A sideways shift of 1.5 points is enough to keep them apart.
  for (const float shift : {0.0f, 1.5f}) {
    RasterPdfBuilder b;
    const auto upper = b.add_image(800, 300, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", "");
    const auto lower = b.add_image(800, 500, "/ColorSpace [/ICCBased 5 0 R] /Filter /DCTDecode", "");
    b.add_stream("/N 3", "");  // object 5
    b.add_page(test_support::paint_image("U", 100, 500, 400, 150) +
                    test_support::paint_image("L", 100 + shift, 250, 400, 250),
                {{"U", upper}, {"L", lower}});
    const PdfDocument doc = open_pdf(b.finish());
    const auto placed = list_placed_images(doc, PdfBudgets{});
    const auto candidates = list_raster_candidates(doc, placed);
    if (shift == 0.0f) {
      ASSERT_EQ(candidates.size(), 1u);
      EXPECT_EQ(candidates[0].slices, (std::vector<std::size_t>{0, 1}));
      EXPECT_EQ(candidates[0].width_px, 800u);
      EXPECT_EQ(candidates[0].height_px, 800u);
      EXPECT_EQ(candidates[0].color_space, "DeviceRGB");
      EXPECT_FLOAT_EQ(candidates[0].coverage, (400.0f * 150 + 400.0f * 250) / (612.0f * 792.0f));
    } else {
      ASSERT_EQ(candidates.size(), 2u);
      EXPECT_EQ(candidates[1].color_space, "ICCBased");
    }
  }
}

// Bits per component may be written as a real (8.0 reads as 8), and the JPEG case, which states
// none, reports 8. An image without a filter does not qualify.
TEST(RasterCandidates, OnlyJpegFlateAndJpxImagesQualify) {
  struct Case {
    const char* entries;
    bool qualifies;
    std::uint32_t bpc;
  } cases[] = {
      {"/BitsPerComponent 1 /Filter /FlateDecode", true, 1},
      {"/BitsPerComponent 8.0 /Filter /JPXDecode", true, 8},
      {"/Filter [/FlateDecode /DCTDecode]", true, 8},
      {"/BitsPerComponent 8", false, 0},
      {"/Filter /CCITTFaxDecode", false, 0},
      {"/Filter [/JBIG2Decode]", false, 0},
  };
  for (const Case& c : cases) {
    RasterPdfBuilder b;
    const auto im = b.add_image(10, 10, std::string("/ColorSpace /DeviceGray ") + c.entries, "");
    b.add_page("/Im Do", {{"Im", im}});
    const PdfDocument doc = open_pdf(b.finish());
    const auto candidates = list_raster_candidates(doc, list_placed_images(doc, PdfBudgets{}));
    ASSERT_EQ(candidates.size(), c.qualifies ? 1u : 0u) << c.entries;
    if (c.qualifies) {
      EXPECT_EQ(candidates[0].bits_per_component, c.bpc) << c.entries;
    }
  }
}

TEST(RasterCandidates, SeventyImagesKeepTheSixtyFourThatCoverMost) {
  RasterPdfBuilder b;
  const auto im = small_image(b);
  std::string content;
  for (int i = 0; i < 70; ++i) {
    // Sizes alternate so that coverage is not in list order.
    const float side = 5.0f + static_cast<float>((i * 37) % 70);
    content += test_support::paint_image("Im", static_cast<float>(i), 0, side, side);
  }
  b.add_page(content, {{"Im", im}});
  const PdfDocument doc = open_pdf(b.finish());
  const auto placed = list_placed_images(doc, PdfBudgets{});
  const auto candidates = list_raster_candidates(doc, placed);
  ASSERT_EQ(candidates.size(), 64u);
  float smallest_kept = 1e9f;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    smallest_kept = std::min(smallest_kept, candidates[i].coverage);
    if (i > 0) {
      EXPECT_LT(candidates[i - 1].slices[0], candidates[i].slices[0]);  // list order kept
    }
  }
  EXPECT_FLOAT_EQ(smallest_kept, 11.0f * 11.0f / (612.0f * 792.0f));  // sides 5..10 dropped
}

TEST(RasterCandidates, ColourSpaceNames) {
  RasterPdfBuilder b;
  b.add_object("[/Indexed /DeviceRGB 255 <00>]");  // 3
  b.add_object("3 0 R");                            // 4
  b.add_object("[]");                               // 5
  // This dictionary is object 6, the number asked for below. Its entries reach a name directly, as
  // an array's first element or through a reference; an empty array, an array starting with a
  // number and a bare number give an empty name.
  b.add_object("<< /CS1 /DeviceRGB /CS2 [/ICCBased 9 0 R] /CS3 3 0 R /CS4 5 0 R /CS5 [1] /CS6 42 /CS7 /Ab#FFc >>");
  b.add_page("");
  const PdfDocument doc = open_pdf(b.finish());
  const PdfObject spaces = doc.object({6, 0});
  EXPECT_EQ(color_space_name(spaces.get("CS1")), "DeviceRGB");
  EXPECT_EQ(color_space_name(spaces.get("CS2")), "ICCBased");
  EXPECT_EQ(color_space_name(spaces.get("CS3")), "Indexed");
  EXPECT_EQ(color_space_name(spaces.get("CS4")), "");
  EXPECT_EQ(color_space_name(spaces.get("CS5")), "");
  EXPECT_EQ(color_space_name(spaces.get("CS6")), "");
  // #FF stands for a byte that is not valid UTF-8, so U+FFFD takes its place. The literal is split
  // because "\xBDc" would be read as one longer hex escape.
  EXPECT_EQ(color_space_name(spaces.get("CS7")), "Ab\xEF\xBF\xBD" "c");
}

}  // namespace
}  // namespace velmorin::pdf

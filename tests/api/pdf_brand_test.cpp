// Brand detection in pattern PDFs and the flip of page corners.

#include "engine/api/pdf_brand.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

// Runs brand detection against a fake importer that records the bytes and candidate names it
// receives and answers with a brand or an error set by the test. The file name decides whether the
// importer is asked at all, and its failures come back as text with a prefix. The corner flip is
// plain arithmetic and needs no fixture.
class DetectPdfBrand : public apitest::WithImportDoubles {};

// The extension is judged before the file is opened, so even a missing .png gives success with no
// brand.
TEST_F(DetectPdfBrand, LeavesFilesOtherThanPdfUnread) {
  auto result = detect_pdf_brand(dir.file("chart.png"));  // does not even exist
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(pdf->brand_calls, 0);
}

TEST_F(DetectPdfBrand, AsksTheImporterWithEveryPaletteName) {
  pdf->brand = "Anchor";
  // The upper-case extension still counts as PDF.
  const std::string src = source("CHART.PDF", "%PDF colours: Anchor");
  auto result = detect_pdf_brand(src);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, std::optional<std::string>("Anchor"));
  EXPECT_EQ(pdf->last_bytes, "%PDF colours: Anchor");
  // Count and order are both fixed here, so a change to the palette list has to be followed in
  // these checks.
  ASSERT_EQ(pdf->last_candidates.size(), 30u);
  EXPECT_EQ(pdf->last_candidates.front(), "DMC");
  EXPECT_EQ(pdf->last_candidates[1], "Anchor");
  EXPECT_EQ(pdf->last_candidates.back(), "DMC (discontinued)");

  // Finding no brand is a success with an empty value, not an error.
  pdf->brand.reset();
  auto none = detect_pdf_brand(src);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST_F(DetectPdfBrand, NamesTheImportersErrors) {
  auto missing = detect_pdf_brand(dir.file("missing.pdf"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "detecting brand: I/O error: No such file or directory");
  EXPECT_EQ(pdf->brand_calls, 0);

  pdf->error = PdfImportError::reader("not a PDF header");
  // Bytes come without a name to judge by, so even plain text reaches the importer, which does the
  // refusing.
  auto bytes = detect_pdf_brand_bytes("plain text");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "detecting brand: PDF parsing failed: not a PDF header");
  EXPECT_EQ(pdf->last_bytes, "plain text");
}

TEST(FlipCornersForPdfPage, MeasuresYFromTheBottomKeepingTheOrder) {
  auto flipped = flip_corners_for_pdf_page({{10, 20}, {110, 20}, {110, 120}, {10, 120}}, 792.0f);
  ASSERT_TRUE(flipped.ok()) << flipped.error();
  // y becomes 792 - y: 20 gives 772 and 120 gives 672. x and the sequence of the corners stay as
  // they were.
  const std::vector<std::pair<float, float>> expected = {{10, 772}, {110, 772}, {110, 672}, {10, 672}};
  EXPECT_EQ(*flipped, expected);
}

TEST(FlipCornersForPdfPage, RefusesAnyCountButFour) {
  for (std::size_t count : {0u, 3u, 5u}) {
    std::vector<std::pair<float, float>> corners(count, {1.0f, 2.0f});
    auto flipped = flip_corners_for_pdf_page(corners, 792.0f);
    ASSERT_FALSE(flipped.ok());
    EXPECT_EQ(flipped.error(), "expected exactly 4 corners; got " + std::to_string(count));
  }
}

}  // namespace
}  // namespace velmorin

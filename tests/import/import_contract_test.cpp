/*
 * Pins what callers of the PDF and image importers can observe: the exact error texts, how options
 * become budgets and deadlines, which file extensions are accepted, and how an image import is
 * refused. Time limits take two steps: the options are first turned into a deadline, which may be
 * absent, and check_deadline then gives either ok or a Timeout error of the matching importer. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {
namespace {

TEST(PdfImportError, DisplaysEachKindWithItsText) {
  const struct {
    PdfImportError error;
    const char* text;
  } cases[] = {
      {PdfImportError::reader("bad xref"), "PDF parsing failed: bad xref"},
      {PdfImportError::extraction("page index 3 not found (have 2 page(s))"),
       "Chart extraction failed: page index 3 not found (have 2 page(s))"},
      {PdfImportError::io("No such file or directory"), "I/O error: No such file or directory"},
      {PdfImportError::too_complex("file_bytes", 268'435'457, 268'435'456),
       "PDF too complex: file_bytes = 268435457 exceeds limit 268435456"},
      {PdfImportError::timeout(), "parse exceeded time budget"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(ImageImportError, DisplaysEachKindWithItsText) {
  // The cap in the grid text comes from kImageUserGridCellCap, so changing that constant breaks
  // the expected 4000000.
  const struct {
    ImageImportError error;
    const char* text;
  } cases[] = {
      {ImageImportError::decode("bad header"), "image decoding failed: bad header"},
      {ImageImportError::io("denied"), "I/O error: denied"},
      {ImageImportError::image_too_large(72'000'001), "image too large: 72000001 px exceeds budget"},
      {ImageImportError::user_grid_too_large(4'002'000, kImageUserGridCellCap),
       "user grid too large: 4002000 cells exceeds the 4000000-cell cap"},
      {ImageImportError::bad_user_grid("top-left corner is not a finite point"),
       "invalid user grid: top-left corner is not a finite point"},
      {ImageImportError::timeout(), "parse exceeded time budget"},
      {ImageImportError::unsupported("image import is not built yet"),
       "unsupported image feature: image import is not built yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(PdfBudgets, CopyThePageLimitsAndMakeAbsentOnesUnlimited) {
  PdfImportOptions options = default_pdf_import_options();
  options.page_glyphs = std::nullopt;
  options.time_budget = std::nullopt;
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  // These three limits keep their defaults, so changing a default means changing the number here;
  // 134217728 bytes is 128 MiB.
  EXPECT_EQ(budgets.stream_bytes, 134'217'728u);
  EXPECT_EQ(budgets.page_positions, 8'192u);
  EXPECT_EQ(budgets.glyphs, 4'000'000u);
  // An absent count limit becomes the largest 64-bit value, whereas an absent time budget stays an
  // empty deadline.
  EXPECT_EQ(budgets.page_glyphs, UINT64_MAX);
  EXPECT_FALSE(budgets.deadline.has_value());
  EXPECT_TRUE(check_deadline(budgets).ok());
}

TEST(ImportDeadline, ZeroBudgetHasPassedAndNoBudgetNeverPasses) {
  PdfImportOptions pdf = default_pdf_import_options();
  // The deadline equals the moment of conversion, so a clock that has not ticked before the check
  // must still count as past it.
  pdf.time_budget = std::chrono::seconds(0);
  auto late = check_deadline(pdf_budgets_from_options(pdf));
  // Stops the test here on success, since error() is read next.
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, PdfImportError::Kind::Timeout);

  ImageImportOptions image = default_image_import_options();
  image.time_budget = std::chrono::nanoseconds(0);
  auto image_late = check_deadline(image_deadline(image));
  ASSERT_FALSE(image_late.ok());
  EXPECT_EQ(image_late.error().kind, ImageImportError::Kind::Timeout);

  image.time_budget = std::nullopt;
  EXPECT_FALSE(image_deadline(image).has_value());
  EXPECT_TRUE(check_deadline(image_deadline(image)).ok());

  // A budget beyond what the clock can hold is a deadline that never comes.
  image.time_budget = std::chrono::nanoseconds::max();
  // Nanoseconds::max() is about 292 years; simply adding it to the current time could overflow the
  // signed count and yield a deadline already past.
  EXPECT_TRUE(check_deadline(image_deadline(image)).ok());
}

TEST(ImageExtensions, AcceptTheEightKindsIgnoringAsciiCase) {
  // One leading dot is optional, but a trailing dot, an inner space, a lone dot and an empty
  // string are refused.
  const struct {
    const char* extension;
    bool supported;
  } cases[] = {
      {"PNG", true}, {".Jpeg", true}, {"tiff", true}, {".tif", true}, {"webp", true},
      {".", false},  {"", false},     {"png.", false}, {"jp g", false}, {"heic", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_image_extension(c.extension), c.supported) << c.extension;
  EXPECT_EQ(supported_image_extensions_text(), ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff");
}

TEST(StandIns, RefuseEveryImageImportAsNotBuiltYet) {
  // The input is a bare GIF signature with no image data, yet the expected error is the
  // unsupported one and not a decoding failure.
  auto image = image_recogniser()->import_image_bytes("GIF89a", default_image_import_options());
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().to_string(), "unsupported image feature: image import is not built yet");
}

}  // namespace
}  // namespace velmorin

// The thread brand a PDF names after its colour or thread heading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/pdf/brand/brand_resolution.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

// Copies the names into owned strings, in the order of thread_palettes(), as the candidate list
// the tests below pass in.
std::vector<std::string> palette_names() {
  std::vector<std::string> names;
  for (const ThreadPalette& palette : thread_palettes()) names.emplace_back(palette.name);
  return names;
}

TEST(BrandNamedInText, FollowsTheHeadingRules) {
  const auto names = palette_names();
  struct Case {
    const char* text;
    std::optional<std::string> brand;
  };
  // Forty spaces after "Colors:" put DMC at bytes 41 to 43 behind the keyword, past the 32 that
  // are searched.
  const std::string spaces(40, ' ');
  const Case cases[] = {
      {"Threads: Anchor stranded cotton\n", "Anchor"},
      {"Colors: DMC Light Effects\n", "DMC"},
      {"COLOURS: DMC\n", "DMC"},
      {"Colour: DMC\n", std::nullopt},  // not a heading of the list
      {"Threads: DMC\n\nColours: Anchor\n", "Anchor"},  // keyword order, not position
      {nullptr, std::nullopt},  // filled below: DMC beyond the window
      {"Color: none here at all, nothing\nColor: DMC\n", std::nullopt},  // only the first occurrence
      {"Colours: Cosmos\n", "Cosmo"},
      {"x Colours:DMC", "DMC"},  // a window shorter than 32 bytes
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Only a null text selects the string built here; the "" row is not null and is tested as
    // empty text.
    const std::string text = c.text ? c.text : "Colors:" + spaces + "DMC\n";
    EXPECT_EQ(brand_named_in_text(text, names), c.brand) << text;
  }
}

TEST(BrandNamedInText, EmptyCandidatesAndEmptyNames) {
  EXPECT_EQ(brand_named_in_text("Threads: DMC", {}), std::nullopt);
  const std::vector<std::string> with_empty = {"", "DMC"};
  // An empty name is found in any window, so the result holds an empty string, which is not the
  // same as nullopt. Without a heading no name is tried, as the next check shows.
  EXPECT_EQ(brand_named_in_text("Threads: DMC", with_empty), std::string{});
  EXPECT_EQ(brand_named_in_text("no heading", with_empty), std::nullopt);
}

TEST(BrandNamedInText, WindowEndsOnACharacterBoundary) {
  // 31 bytes, then a two-byte character straddling the 32nd byte, then DMC.
  const std::string text = "Colours:" + std::string(31, 'x') + "\xC3\xA9" + "DMC";
  // The two-byte character fills bytes 32 and 33, and DMC starts at byte 34. Listing the character
  // as a name would expose a window stretched to take it in whole.
  const std::vector<std::string> names = {"\xC3\xA9", "DMC"};
  EXPECT_EQ(brand_named_in_text(text, names), std::nullopt);
}

TEST(ResolvePdfBrand, ReadsThePagesTextInKeywordOrder) {
  test_support::PdfFixture fixture;
  fixture.fonts = {"Helvetica"};
  fixture.page_contents = {"BT /F1 10 Tf 72 700 Td (Threads: DMC stranded) Tj ET",
                           "BT /F1 10 Tf 72 700 Td (Key) Tj ET",
                           "BT /F1 10 Tf 72 700 Td (Colours: Anchor) Tj ET"};
  // Searching page by page would stop at DMC on the first page; Anchor wins only if the keyword
  // order spans all three pages.
  const auto brand = resolve_pdf_brand(test_support::write_pdf(fixture), palette_names());
  ASSERT_TRUE(brand.ok());
  EXPECT_EQ(*brand, std::optional<std::string>{"Anchor"});

  fixture.page_contents = {"BT /F1 10 Tf 72 700 Td (A pattern without a key) Tj ET"};
  const auto none = resolve_pdf_brand(test_support::write_pdf(fixture), palette_names());
  // A readable PDF without a heading is a success holding nullopt, not an error.
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
}

TEST(ResolvePdfBrand, ReturnsTheReaderErrorForBytesThatAreNoPdf) {
  const auto brand = resolve_pdf_brand("this is not a PDF", palette_names());
  // ASSERT ends the test here if the call succeeded, before error() is read.
  ASSERT_FALSE(brand.ok());
  EXPECT_EQ(brand.error().kind, PdfImportError::Kind::Reader);
}

}  // namespace
}  // namespace velmorin::pdf

// Thread brand lookups over the built-in catalogue.

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/api/brand_lookups.h"

namespace velmorin {
namespace {

std::vector<std::string> brand_codes_of(const std::vector<BrandCodeInfo>& infos) {
  std::vector<std::string> out;
  for (const BrandCodeInfo& info : infos) out.push_back(info.code);
  return out;
}

// Builds an expected thread; fields not set here keep their defaults and take part in the
// comparison too.
BrandCodeInfo info(const char* code, const char* name, const char* hex) {
  BrandCodeInfo out;
  out.code = code;
  out.name = name;
  out.hex = hex;
  return out;
}

// The order is part of the contract, so chosen positions are pinned. Etoile is listed twice, once
// in plain ASCII and once with the accented capital, whose UTF-8 bytes are written out.
TEST(ListBrands, GivesTheThirtyBrandsInCatalogueOrder) {
  const std::vector<std::string> brands = list_brands();
  ASSERT_EQ(brands.size(), 30u);
  EXPECT_EQ(brands[0], "DMC");
  EXPECT_EQ(brands[1], "Anchor");
  EXPECT_EQ(brands[16], "DMC Etoile");
  EXPECT_EQ(brands[27], "DMC \xc3\x89toile");
  EXPECT_EQ(brands[29], "DMC (discontinued)");
  EXPECT_EQ(list_thread_brands(), brands);
}

// The answer carries the catalogue's spelling, so "202hl" returns "202HL". Spaces inside a code
// are kept, which is why "3 10" finds nothing. A blank brand finds nothing here, whereas
// resolve_brand_arg reads it as DMC.
TEST(LookupBrandCode, FindsTheCodeTrimmedIgnoringAsciiCase) {
  struct Case {
    const char* brand;
    const char* code;
    std::optional<BrandCodeInfo> found;
  };
  const Case cases[] = {
      {" dmc ", " b5200 ", info("B5200", "Snow White", "FFFFFF")},
      {"DMC", "\tecru ", info("Ecru", "Ecru/off-white", "FFF7E7")},
      {"kreinik", "202hl", info("202HL", "Aztec Gold HL", "B8862B")},
      {"DMC", "3 10", std::nullopt},
      {"Nope", "310", std::nullopt},
      {"", "310", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.brand) + "/" + c.code);
    EXPECT_EQ(lookup_brand_code(c.brand, c.code), c.found);
  }
}

// For "White" the thread with that code leads, then come the threads with the word in their names,
// in catalogue order: Ecru ("Ecru/off-white"), Blanc, B5200 ("Snow White"). White matches both
// ways but is listed once.
TEST(SearchBrandCodes, ListsCodeMatchesThenNameMatchesUpToTheLimit) {
  struct Case {
    const char* name;
    const char* brand;
    const char* query;
    std::uint32_t limit;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"code prefix cut at the limit", "dmc", "31", 5, {"31", "310", "311", "312", "315"}},
      {"code match first, then names, once", "DMC", "White", 4, {"White", "Ecru", "Blanc", "B5200"}},
      {"code equal to the name listed once", "Classic Colorworks", " apple ", 10, {"Apple Cider"}},
      {"blank query gives the first threads", "DMC", " \t ", 3, {"Ecru", "Blanc", "White"}},
      {"limit 0 counts as 1", "DMC", "", 0, {"Ecru"}},
      {"unknown brand", "Nope", "31", 5, {}},
      {"nothing matches", "DMC", "qqq", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brand_codes_of(search_brand_codes(c.brand, c.query, c.limit)), c.codes);
  }
}

TEST(SearchBrandCodes, FindsNamesInAnyLetterCase) {
  const std::vector<BrandCodeInfo> found = search_brand_codes("DMC", "rEd", 1000);
  ASSERT_FALSE(found.empty());
  bool saw_capital = false;
  for (const BrandCodeInfo& thread : found) {
    SCOPED_TRACE(thread.code);
    saw_capital |= thread.name.find("Red") != std::string::npos;
    std::string folded = thread.name;
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(folded.find("red"), std::string::npos);
  }
  // At least one name must contain "Red" with a capital, or the search could have matched
  // lower-case text alone.
  EXPECT_TRUE(saw_capital);
  EXPECT_EQ(found.front().hex.size(), 6u);
}

// A brand without a suggestion is left out, so 150 gives one entry and not three. A leading "DMC "
// is accepted in capitals but not as "dmc ".
TEST(LookupHandDyedSubstitutions, GivesTheThreeBrandsInOrder) {
  struct Case {
    const char* code;
    std::vector<std::pair<std::string, std::string>> suggestions;
  };
  const Case cases[] = {
      {"310", {{"Weeks Dye Works", "Mascara"}, {"The Gentle Art", "Carriage Black"},
               {"Classic Colorworks", "Black Coffee"}}},
      {"150", {{"Weeks Dye Works", "Strawberry Fields"}}},
      {"  150 ", {{"Weeks Dye Works", "Strawberry Fields"}}},
      {"DMC 150", {{"Weeks Dye Works", "Strawberry Fields"}}},
      {"dmc 150", {}},
      {"99999", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::pair<std::string, std::string>> got;
    for (const HandDyedSuggestion& s : lookup_hand_dyed_substitutions(c.code)) got.emplace_back(s.brand, s.name);
    EXPECT_EQ(got, c.suggestions);
  }
}

// The last digit is dropped as a check digit, then windows at the end of the rest are tried,
// longest first, without their leading zeros. "0-310 5" becomes 03105, then 0310, then 310;
// "07752839" ends in 5283 once its 9 is gone.
TEST(ResolveBarcode, TriesTheLongestNumberFirstInTheGivenBrandFirst) {
  struct Case {
    const char* name;
    const char* barcode;
    std::optional<std::string> brand;
    std::optional<std::string> found;  // "brand code"
  };
  const Case cases[] = {
      {"fewer than five digits", "3101", std::nullopt, std::nullopt},
      {"separators dropped, check digit dropped", "0-310 5", std::nullopt, "DMC 310"},
      {"the longest window wins", "9345000-1", std::nullopt, "Sullivans 45000"},
      {"no brand: earlier palette", "0000000000017", std::nullopt, "DMC 1"},
      {"brand in any case first", "0000000000017", "ANCHOR", "Anchor 1"},
      {"brand not trimmed", "0000000000017", " anchor", "DMC 1"},
      {"windows of zeros give no candidate", "12300007", std::nullopt, std::nullopt},
      {"only ASCII digits count", "\xd9\xa3\xd9\xa1\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa0", std::nullopt, std::nullopt},
      {"four digits after a check digit", "07752839", std::nullopt, "DMC 5283"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BarcodeMatch> match = resolve_barcode(c.barcode, c.brand);
    ASSERT_EQ(match.has_value(), c.found.has_value());
    // Both sides are known to agree by now, so an absent match means that none was expected and
    // c.found must not be dereferenced.
    if (!match) continue;
    EXPECT_EQ(match->brand + " " + match->code, *c.found);
  }
  // Leading zeros of a window are dropped; the answer carries the thread.
  const std::optional<BarcodeMatch> blueberry = resolve_barcode("0000312", std::nullopt);
  ASSERT_TRUE(blueberry.has_value());
  EXPECT_EQ(blueberry->brand, "DMC");
  EXPECT_EQ(blueberry->code, "31");
  EXPECT_EQ(blueberry->name, "Blueberry");
  EXPECT_EQ(blueberry->hex, "5834A3");
}

}  // namespace
}  // namespace velmorin

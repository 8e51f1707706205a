/*
 * Tests turning a DMC thread code into another brand's code, both through one function per table
 * column and through convert_dmc_code, which picks the column from a brand name. The table-driven
 * tests pass a code in, get an optional view back and compare it as text, with a null expected
 * value standing for no result. The last test pins the row counts and sends the keys of two tables
 * back through the public lookups, so it reaches rows that no example names.
 */
#include "engine/core/cross_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/cross_reference_tables.h"

namespace velmorin {
namespace {

using Lookup = std::optional<std::string_view> (*)(std::string_view);

// Gives a missing result a visible text of its own, so a failure prints readable values and an
// empty string cannot pass for no result.
std::string shown(const std::optional<std::string_view>& value) {
  return value ? std::string(*value) : std::string("<none>");
}

// The code is trimmed first, then the prefix DMC with one space is dropped, and the whole
// remainder must equal a key ignoring case. A second space after DMC therefore stays in front of
// 310 and finds nothing, and 3100 does not match the key 310.
TEST(DmcToAnchor, MatchesCodesWithPrefixSpaceAndCaseRules) {
  struct Case {
    const char* code;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"310", "403"},
      {"DMC 310", "403"},
      {"  DMC 310\t", "403"},
      {"\xC2\xA0" "310\xE3\x80\x80", "403"},  // no-break and ideographic spaces trim
      {"\xE2\x80\x8B" "310", nullptr},        // a zero-width space does not
      {"dmc 310", nullptr},                   // the prefix test is case-sensitive
      {"DMC  310", nullptr},                  // nothing is trimmed after the prefix
      {"DMC", nullptr},
      {"DMC ", nullptr},
      {"ecru", "387"},
      {"ECRU", "387"},
      {"White", "2"},
      {"Blanc", nullptr},
      {"504", "1042"},
      {"731", "924"},
      {"", nullptr},
      {"   ", nullptr},
      {"3100", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = dmc_to_anchor(c.code);
    EXPECT_EQ(shown(got), c.expected ? c.expected : "<none>") << "code: " << c.code;
  }
}

TEST(DmcToSullivans, GivesTheTablesCodes) {
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"Ecru", "45000"}, {"white", "45001"}, {"150", "45465"},
      {"310", "45053"},  {"3865", "45463"},  {"Blanc", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(dmc_to_sullivans(c.code)), c.expected ? c.expected : "<none>") << c.code;
  }
}

// An unknown code and an empty cell both give none: 731 has a value in the last column only, while
// Blanc finds nothing in the three columns.
TEST(HandDyedLookups, GiveEachBrandsColumnAndNoneForEmptyCells) {
  struct Case {
    const char* code;
    const char* weeks;
    const char* gentle;
    const char* classic;
  } cases[] = {
      {"Ecru", "Fawn", nullptr, "Bamboo"},
      {"WHITE", "Whitewash", nullptr, "Cloud"},
      {"150", "Strawberry Fields", nullptr, nullptr},
      {"DMC 310", "Mascara", "Carriage Black", "Black Coffee"},
      {"731", nullptr, nullptr, "Pea Pod"},
      {"Blanc", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  const Lookup lookups[] = {dmc_to_weeks_dye_works, dmc_to_gentle_art, dmc_to_classic_colorworks};
  for (const Case& c : cases) {
    // The order must be that of lookups above, because one index pairs a function with its
    // expected column.
    const char* expected[] = {c.weeks, c.gentle, c.classic};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(shown(lookups[i](c.code)), expected[i] ? expected[i] : "<none>")
          << "code " << c.code << " column " << i;
    }
  }
}

// Brand names are trimmed and compared ignoring case, yet just the known spellings match: J&P
// Coats works and J.&P. Coats does not. Leading zeros in a code count, so 01 finds 388 and 1 finds
// nothing.
TEST(ConvertDmcCode, ChoosesTheColumnByBrandAlias) {
  struct Case {
    const char* brand;
    const char* code;
    const char* expected;
  } cases[] = {
      {"Anchor", "310", "403"},
      {"Anchor", "504", "206"},  // this table's own value, not the Anchor table's
      {"Anchor", "01", "388"},
      {"Anchor", "1", nullptr},
      {"Anchor", "White", nullptr},
      {"Anchor", "blanc/white", "2"},
      {"cosmo", "310", "600"},
      {"JP Coats", "310", "8403"},
      {"jpcoats", "Ecru", "1002"},
      {"J&P Coats", "504", "6875"},
      {"J.&P. Coats", "310", nullptr},
      {"Sullivans", "B5200", "45002"},
      {"Finca", "310", "7"},
      {"Presencia", "310", "7"},
      {"presencia (finca)", "Ecru", "4000"},
      {"  FINCA  ", "3865", "3000"},
      {"Madeira", "310", "Black"},
      {"madeira", "B5200", nullptr},  // empty cell
      {"Appletons", "Blanc/White", "991b"},
      {"Kreinik", "3865", "100HL"},
      {"Lucas", "310", "Black"},
      {"Luca-S", "3865", "444"},
      {"luca s", "3865", "444"},
      {"DMC", "310", nullptr},
      {"dmc", "310", nullptr},
      {"", "310", nullptr},
      {"Anchor ", "DMC 310", "403"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(convert_dmc_code(c.brand, c.code)), c.expected ? c.expected : "<none>")
        << "brand " << c.brand << " code " << c.code;
  }
}

TEST(ConvertDmcCode, GivesNoneForEveryBrandWhereTheRowIsEmpty) {
  const char* brands[] = {"anchor",    "cosmo",   "jp coats",  "sullivans", "finca",
                          "madeira",   "appletons", "kreinik", "lucas"};
  for (const char* brand : brands) {
    EXPECT_FALSE(convert_dmc_code(brand, "12").has_value()) << brand;
    EXPECT_FALSE(convert_dmc_code(brand, "").has_value()) << brand;
  }
}

TEST(CrossReferenceTables, HaveUniqueKeysAndTheirRowCounts) {
  EXPECT_EQ(std::size(detail::kDmcToAnchor), 342u);
  EXPECT_EQ(std::size(detail::kDmcToSullivans), 382u);
  EXPECT_EQ(std::size(detail::kDmcHandDyed), 341u);
  EXPECT_EQ(std::size(detail::kDmcCrossReference), 488u);
  // Every key finds its own row, which only holds when no earlier key equals
  // it ignoring case.
  const auto text = detail::cross_reference_text;
  for (const auto& row : detail::kDmcToAnchor) {
    ASSERT_FALSE(text(row.value).empty()) << text(row.dmc);
    // Comparing addresses demands the row's own stored text; an equal value stored elsewhere would
    // not pass.
    EXPECT_EQ(dmc_to_anchor(text(row.dmc))->data(), text(row.value).data()) << text(row.dmc);
  }
  for (const auto& row : detail::kDmcCrossReference) {
    const auto anchor = convert_dmc_code("anchor", text(row.dmc));
    // The lookup gives none for an empty cell, so value_or turns that into an empty view equal to
    // the cell's text.
    EXPECT_EQ(anchor.value_or(std::string_view()), text(row.cells[0])) << text(row.dmc);
  }
}

}  // namespace
}  // namespace velmorin

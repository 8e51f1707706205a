// Thread codes printed as running text, read into rows from the palettes.
#include "engine/pdf/legend/text_legend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/pdf/legend_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::LegendPageBuilder;

std::vector<std::string> numbers(const std::vector<LegendRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.number);
  return out;
}

std::vector<LegendRow> read_pages(const std::vector<LegendPageBuilder>& builders) {
  std::vector<PageScan> pages;
  for (const auto& b : builders) pages.push_back(b.scan);
  return read_text_legend(pages);
}

TEST(TextLegend, ReadsEachCodeOnceWithItsPaletteEntry) {
  LegendPageBuilder page;
  page.text("Threads: DMC-310 DMC-321", 40, 700);
  page.text("DMC-310 Anc-403", 40, 680);
  const auto rows = read_pages({page});
  ASSERT_EQ(numbers(rows), (std::vector<std::string>{"DMC-310", "DMC-321", "Anc-403"}));
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_EQ(rows[0].code_point, kNoSymbol);
  EXPECT_FALSE(rows[0].has_swatch);
  EXPECT_EQ(rows[2].name, "Black");  // Anchor 403, the first palette holding it
  EXPECT_FLOAT_EQ(rows[2].r, 0x12 / 255.0f);

  LegendPageBuilder two;  // fewer than three codes: no legend
  two.text("DMC-310 DMC-321", 40, 700);
  EXPECT_TRUE(read_pages({two}).empty());
}

TEST(TextLegend, KeysIgnoreCaseAcrossPagesAndUnknownCodesAreBlack) {
  LegendPageBuilder first, second;
  first.text("dmc-310 XY-99999 Cosmo-321", 40, 700);
  second.text("DMC-310", 40, 700);
  const auto rows = read_pages({first, second});
  ASSERT_EQ(numbers(rows), (std::vector<std::string>{"dmc-310", "XY-99999", "Cosmo-321"}));
  EXPECT_EQ(rows[1].name, "");
  EXPECT_EQ(rows[1].r, 0.0f);
  EXPECT_EQ(rows[2].name, "Red");  // letters other than dmc do not choose a palette
}

TEST(TextLegend, RefusesWordsThatAreNoCodeToken) {
  LegendPageBuilder page;
  page.text("DMC-310, D-310 DMCABCD-310 DMC-3 DMC-310450", 40, 700);
  page.text("AB-11 AB-12 AB-13", 40, 680);
  EXPECT_EQ(numbers(read_pages({page})), (std::vector<std::string>{"AB-11", "AB-12", "AB-13"}));
}

TEST(TextLegend, JoinsACodeBrokenAtTheLineEnd) {
  struct Case {
    float continuation_x;
    float continuation_y;
    const char* word;
    bool joined;
  };
  // The prefix's segment starts at x 40; its advance is 6 pt, so the reach
  // below it is 24 pt.
  const Case cases[] = {
      {40, 690, "310Black", true},
      {42.9f, 690, "310", true},
      {43.5f, 690, "310", false},  // 3.5 pt to the right
      {40, 660, "310", false},     // 30 pt below: beyond the reach
      {40, 690, "Black", false},   // consumed by a name
  };
  for (const Case& c : cases) {
    LegendPageBuilder page;
    page.text("AB-11 AB-12 DMC-", 40, 700);
    page.text(c.word, c.continuation_x, c.continuation_y);
    const auto rows = read_pages({page});
    const auto found = numbers(rows);
    const bool joined = std::find(found.begin(), found.end(), "DMC-310") != found.end();
    EXPECT_EQ(joined, c.joined) << c.word << " at " << c.continuation_x << "," << c.continuation_y;
    if (joined && std::string(c.word) == "310Black") {
      EXPECT_EQ(found.size(), 3u);
    }
  }
}

TEST(TextLegend, AConsumedPrefixIsGoneForLaterLines) {
  LegendPageBuilder page;
  page.text("AB-11 AB-12 DMC-", 40, 700);
  page.text("Black", 40, 690);
  page.text("310", 40, 680);
  EXPECT_TRUE(read_pages({page}).empty());  // only AB-11 and AB-12
}

TEST(TextLegend, LinesAndSegments) {
  LegendPageBuilder page;
  page.text("AB-11", 40, 700);
  page.text("AB-12", 100, 697.1f);  // 2.9 pt below: the same line
  page.glyph('A', 200, 700);
  page.text("B-13", 212.5f, 700);  // 12.5 pt after the A: another segment
  page.text("CD-14", 40, 650);
  EXPECT_EQ(numbers(read_pages({page})), (std::vector<std::string>{"AB-11", "AB-12", "CD-14"}));
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

TEST(TextLegend, StopsAtThePassedDeadline) {
  test_support::LegendPageBuilder page;
  for (int i = 0; i < 400; ++i) page.text("AB-" + std::to_string(10 + i) + " CD-11 EF-12", 40, 780.0f - 4.0f * i);
  std::vector<PageScan> pages{page.scan};
  EXPECT_FALSE(read_text_legend(pages).empty());
  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(read_text_legend(pages, passed).empty());
}

}  // namespace
}  // namespace velmorin::pdf

// Thread lookup, legend-row filters, palette contrast, colour binding of
// clusters to symbol-less legend rows and the two page checks.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/pdf/assembly/colour_binding.h"
#include "engine/pdf/assembly/legend_palette.h"
#include "engine/pdf/assembly/page_checks.h"
#include "engine/pdf/assembly/thread_lookup.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

// Relies on the DMC palette standing first in thread_palettes(). The codes, names and the "DMC "
// prefix expected below hold for that palette only.
const ThreadPalette& dmc() { return thread_palettes()[0]; }

// The swatch flag defaults to true, so a row's colour counts as printed evidence unless a test
// passes false.
LegendRow row(std::string number, std::uint32_t code_point, float r, float g, float b, bool swatch = true) {
  return test_support::legend_row(std::move(number), code_point, r, g, b, swatch);
}

// Every position is the origin, since these tests look at symbols and colours, not at where a
// cluster lies.
SymbolCluster colour_cluster(std::uint32_t code_point, float r, float g, float b, std::size_t count = 1) {
  SymbolCluster out;
  out.code_point = code_point;
  out.r = r;
  out.g = g;
  out.b = b;
  out.positions.assign(count, {0.0f, 0.0f});
  return out;
}

PaletteItem item(std::uint32_t index, std::string number, std::string color) {
  return test_support::palette_item(index, std::move(number), std::move(color));
}

TEST(PaletteEntryForNumber, ResolvesTheWaysLegendsWriteThreadNumbers) {
  struct Case {
    const char* number;
    const char* code;  // nullptr: no entry
  };
  // Case, outer spaces, a DMC prefix with or without a separator and a trailing asterisk do not
  // change the match, and "5200" still finds B5200 without its letter. Input with nothing left
  // after that, such as "DMC -" or "**", must give no entry rather than some default thread.
  const Case cases[] = {
      {"310", "310"},      {" 310 ", "310"},     {"DMC 310", "310"},  {"dmc-310", "310"},   {"DMC310", "310"},
      {"310*", "310"},     {"5200", "B5200"},    {"b5200", "B5200"},  {"blanc", "Blanc"},   {"DMC", nullptr},
      {"DMC -", nullptr},  {"", nullptr},        {"   ", nullptr},     {"**", nullptr},      {"99999", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<ThreadEntry> entry = palette_entry_for_number(dmc(), c.number);
    if (c.code == nullptr) {
      EXPECT_FALSE(entry) << c.number;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(entry) << c.number;
      EXPECT_EQ(entry->code, c.code) << c.number;
    }
  }
}

TEST(PaletteContrast, FindsConfusablePairsAndDarkItemsOfThreadItems) {
  const std::vector<PaletteItem> items = {
      item(0, "cloth", "000000"),  // the cloth never takes part
      item(1, "a", "000000"),      // black: dark
      item(2, "b", "#808080"),     // luma exactly 128: not dark
      item(3, "c", "818181"),      // next to item 2
      item(4, "d", "zz0000"),      // unreadable: left out
      item(5, "e", "FFFFFF"),
  };
  const ContrastFindings findings = palette_contrast(items);
  // Exactly one pair also proves that the cloth is left out: it is as black as item 1, so the two
  // would otherwise form a second pair at distance 0.
  ASSERT_EQ(findings.confusable.size(), 1u);
  EXPECT_EQ(findings.confusable[0].a, 2u);
  EXPECT_EQ(findings.confusable[0].b, 3u);
  EXPECT_LT(findings.confusable[0].delta_e2000, 3.0f);
  // Only luma below 128 is dark. Item 2 has 0x80 = 128 in all channels and so stays off the list.
  EXPECT_EQ(findings.low_contrast, (std::vector<std::uint32_t>{1}));
}

TEST(LegendRowFilters, DropLaterRowsOfOneSymbolAndColourLevel) {
  std::vector<LegendRow> rows = {
      row("310", 'A', 0.0f, 0.0f, 0.0f),
      row("311", 'A', 0.01f, 0.0f, 0.0f),  // same levels as the first: dropped
      row("312", 'B', 0.0f, 0.0f, 0.0f),   // other symbol: kept
      row("1", kNoSymbol, 1.0f, 0.0f, 0.0f),
      row("2", kNoSymbol, 1.0f, 0.0f, 0.0f),  // symbol-less rows of one level: dropped
  };
  std::set<LegendColourKey> keys;
  // The first row of a key survives, so the order of the rows decides which number is kept: 310
  // wins over 311, and 1 over 2.
  remove_rows_with_colour_keys(rows, keys);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[1].number, "312");
  EXPECT_EQ(rows[2].number, "1");

  // One row for each way to qualify: 310 has a known code but no swatch, XYZ a swatch but no known
  // code, and "nope" neither.
  std::vector<LegendRow> known = {row("310", 'A', 0, 0, 0, false), row("XYZ", 'B', 0, 0, 0, true),
                                  row("nope", 'C', 0, 0, 0, false)};
  // Copied before the first filter runs, because the filters remove rows in place.
  std::vector<LegendRow> swatch_or_known = known;
  keep_rows_with_known_codes(known, dmc());
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].number, "310");
  keep_rows_with_swatch_or_known_code(swatch_or_known, dmc());
  ASSERT_EQ(swatch_or_known.size(), 2u);
  EXPECT_EQ(swatch_or_known[1].number, "XYZ");
}

TEST(PaletteCodeKeys, UseTheBrandCodeElseTheNumbersLettersAndDigits) {
  std::set<std::string> keys;
  // "DMC 310" and "blanc" resolve in the palette, so their keys come from the brand's code, in
  // capitals. "Anchor 12-b x" does not resolve and keeps just its letters and digits, also in
  // capitals. The cloth at index 0 adds no key.
  insert_palette_code_keys({item(0, "cloth", "FFFFFF"), item(1, "DMC 310", "000000"), item(2, "blanc", "FFFFFF"),
                            item(3, "Anchor 12-b x", "000000")},
                           dmc(), keys);
  EXPECT_EQ(keys, (std::set<std::string>{"310", "BLANC", "ANCHOR12BX"}));
}

TEST(LegendPaletteEntries, TakeTheBrandsThreadElseWhatTheLegendPrinted) {
  const std::vector<LegendRow> rows = {row("b5200", 'A', 0, 0, 0), row("X-9", 'B', 1.2f, 0.5f, -0.1f),
                                       row("", kNoSymbol, 0, 0, 0)};
  const std::vector<LegendPaletteEntry> entries = legend_palette_entries(rows, dmc());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].number, "DMC B5200");
  EXPECT_EQ(entries[0].name, "Snow White");
  // The row was printed black, yet the entry is white: for a known thread the brand's colour
  // replaces the legend's.
  EXPECT_EQ(entries[0].color, "FFFFFF");
  EXPECT_FLOAT_EQ(entries[0].r, 1.0f);
  EXPECT_EQ(entries[1].number, "DMC X-9");
  EXPECT_EQ(entries[1].name, "X-9");
  // Only the hex text is clamped: 1.2 becomes FF, 0.5 * 255 = 127.5 rounds up to 80, and -0.1
  // becomes 00. The float channels keep the printed values.
  EXPECT_EQ(entries[1].color, "FF8000");
  EXPECT_FLOAT_EQ(entries[1].r, 1.2f);
  EXPECT_FLOAT_EQ(entries[1].b, -0.1f);
  // A row without a number still gets an entry, named by its position counted from 1. Indexes
  // start at 1 too, as 0 is the cloth's.
  EXPECT_EQ(entries[2].number, "DMC ?");
  EXPECT_EQ(entries[2].name, "Legend 3");
  EXPECT_EQ(entries[2].code_point, kNoSymbol);
  EXPECT_EQ(entries[2].index, 3u);
}

// Swatch colours of DMC 310 (black), 321 (red) and 3865 (near white).
using test_support::kDmc321;

TEST(BindClusterColours, BindsClustersToTheirOnlySwatchRowWithinOneLevel) {
  const std::vector<LegendRow> rows = {row("310", kNoSymbol, 0, 0, 0),
                                       row("DMC 321", kNoSymbol, kDmc321[0], kDmc321[1], kDmc321[2]),
                                       row("321", kNoSymbol, 0.5f, 0.5f, 0.5f)};  // same thread again: no candidate
  const std::vector<SymbolCluster> clusters = {colour_cluster('A', 1 / 31.0f, 0, 0),
                                               colour_cluster('B', kDmc321[0], kDmc321[1], kDmc321[2]),
                                               colour_cluster('C', 0.5f, 0.5f, 0.5f)};
  // The result has one slot per cluster, in cluster order, and an empty slot means unbound.
  // Cluster A is one 1/31 step of red away from black and still binds, with a distance above zero.
  const std::vector<ColourMatch> matches = bind_cluster_colours(rows, clusters, dmc());
  ASSERT_EQ(matches.size(), 3u);
  ASSERT_TRUE(matches[0]);
  EXPECT_EQ(matches[0]->row, 0u);
  EXPECT_GT(matches[0]->distance, 0.0f);
  ASSERT_TRUE(matches[1]);
  EXPECT_EQ(matches[1]->row, 1u);
  // Cluster C equals the third row's colour exactly, but that row is no candidate, and black is
  // 15.5 steps away.
  EXPECT_FALSE(matches[2]);
}

TEST(BindClusterColours, BindsNothingWhereTheEvidenceIsNotSingle) {
  const std::vector<LegendRow> two = {row("310", kNoSymbol, 0, 0, 0), row("321", kNoSymbol, kDmc321[0], kDmc321[1], kDmc321[2])};
  // A symbol the legend names: binding is by symbol, never by colour.
  std::vector<LegendRow> with_symbol = two;
  with_symbol.push_back(row("blanc", 'A', 1, 1, 1));
  EXPECT_FALSE(bind_cluster_colours(with_symbol, {colour_cluster('A', 0, 0, 0), colour_cluster('B', 0, 0, 0)}, dmc())[1]);
  // One candidate row only.
  EXPECT_FALSE(bind_cluster_colours({two[0]}, {colour_cluster('A', 0, 0, 0)}, dmc())[0]);
  // Two symbols on one row: neither binds; one symbol twice: both bind.
  const auto shared = bind_cluster_colours(two, {colour_cluster('A', 0, 0, 0), colour_cluster('B', 0, 0, 0)}, dmc());
  EXPECT_FALSE(shared[0]);
  EXPECT_FALSE(shared[1]);
  // Clusters of one symbol may differ slightly in colour, here by one step, and still share a row,
  // as they do not compete for it.
  const auto same = bind_cluster_colours(two, {colour_cluster('A', 0, 0, 0), colour_cluster('A', 1 / 31.0f, 0, 0)}, dmc());
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
  EXPECT_TRUE(bind_cluster_colours(two, {}, dmc()).empty());
}

TEST(BindClusterColours, ClosedGroupBindsEachMemberToItsStrictlyNearestRow) {
  // Two rows one level apart; each cluster lies within a step of both.
  const float lo = 10 / 31.0f, hi = 11 / 31.0f;
  const std::vector<LegendRow> rows = {row("310", kNoSymbol, lo, lo, lo), row("321", kNoSymbol, hi, hi, hi)};
  const auto bound = bind_cluster_colours(rows, {colour_cluster('A', lo, lo, lo), colour_cluster('B', hi, hi, hi)}, dmc());
  // Being within a step of both rows cannot decide, so the smaller distance does: A is at 0 from
  // the first row and B at 0 from the second.
  ASSERT_TRUE(bound[0] && bound[1]);
  EXPECT_EQ(bound[0]->row, 0u);
  EXPECT_EQ(bound[1]->row, 1u);
  // Both nearer the same row: nothing binds.
  const auto same_pick = bind_cluster_colours(rows, {colour_cluster('A', lo, lo, lo), colour_cluster('B', lo, lo, lo)}, dmc());
  EXPECT_FALSE(same_pick[0]);
  EXPECT_FALSE(same_pick[1]);
}

TEST(PageChecks, SymbolsMostlyUniqueByTheLowerMedian) {
  auto clusters_of = [](std::vector<std::uint32_t> code_points) {
    std::vector<SymbolCluster> out;
    for (std::uint32_t cp : code_points) out.push_back(colour_cluster(cp, 0, 0, 0));
    return out;
  };
  // The median is taken over the number of clusters per symbol and must be 1. Two clusters of A
  // give the single count 2.
  EXPECT_FALSE(symbols_mostly_unique(clusters_of({'A', 'A'})));
  EXPECT_TRUE(symbols_mostly_unique(clusters_of({'A', 'B'})));
  EXPECT_FALSE(symbols_mostly_unique(clusters_of({'A', 'B', 'B', 'C', 'C'})));  // 1, 2, 2
  EXPECT_TRUE(symbols_mostly_unique(clusters_of({'A', 'B', 'C', 'C'})));       // 1, 1, 2
  // Counts 1, 1, 2, 2: the lower of the two middle values is 1. Taking the upper one, 2, would
  // turn the answer round.
  EXPECT_TRUE(symbols_mostly_unique(clusters_of({'A', 'B', 'C', 'C', 'D', 'D'})));
}

TEST(PageChecks, DesignSizeFromTheMostCommonStitchesPerInch) {
  auto report = [](std::optional<float> spi) {
    ImportPageReport out;
    if (spi) {
      out.geometry = ImportPageGeometry{};
      out.geometry->spi = *spi;
    }
    return out;
  };
  // 14 occurs twice and outvotes 18, so the size is 140 / 14 by 70 / 14 inches. The page without
  // geometry has no vote.
  auto [w, h] = design_size_from_pages({report(14), report(14), report(18), report(std::nullopt)}, 140, 70);
  EXPECT_FLOAT_EQ(w, 10.0f);
  EXPECT_FLOAT_EQ(h, 5.0f);
  // Slightly different readings must count as one value of 14. Taken as it stands, 13.96 would
  // give a width of about 10.03.
  auto [w2, h2] = design_size_from_pages({report(13.96f), report(14.04f)}, 140, 70);
  EXPECT_NEAR(w2, 10.0f, 1e-4);
  EXPECT_NEAR(h2, 5.0f, 1e-4);
  // A value of 0 is no reading, which also avoids a division by zero. With no usable page the size
  // is 0 by 0.
  EXPECT_EQ(design_size_from_pages({report(0), report(std::nullopt)}, 10, 10), std::make_pair(0.0f, 0.0f));
}

}  // namespace
}  // namespace velmorin::pdf

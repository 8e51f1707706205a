// The automatic chart assembly over page records built in the tests: the
// legend comes from a double of the legend page scan.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/pdf/assembly/auto_scan.h"
#include "engine/pdf/legend/symbol_clusters.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::glyph_at;
using test_support::lattice_of;

constexpr float kCellPitch = 10.0f;

struct Colour {
  float r = 0, g = 0, b = 0;
};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kRed{189 / 255.0f, 17 / 255.0f, 54 / 255.0f};  // DMC 321

// A chart page of cols x rows cells at pitch 10 whose cell (col, row from the
// top) shows what `symbol_at` gives (0: empty).
template <class F>
PageScan chart_page(std::uint32_t page_number, std::uint32_t cols, std::uint32_t rows, F symbol_at) {
  PageScan page;
  page.page_number = page_number;
  page.page_kind = PageKind::Chart;
  page.lattice = lattice_of(0, 0, kCellPitch, kCellPitch, cols, rows);
  page.width = 612;
  page.height = 792;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const auto [code_point, colour] = symbol_at(c, r);
      if (code_point == 0) continue;
      const float x = kCellPitch * (static_cast<float>(c) + 0.5f);
      const float y = kCellPitch * (static_cast<float>(rows - r) - 0.5f);
      page.glyphs.push_back(glyph_at(code_point, x, y, colour.r, colour.g, colour.b));
    }
  }
  page.cluster_count = count_glyph_clusters(page.glyphs);
  return page;
}

// Symbol `top` in the upper half of a 10 x 10 page, `bottom` in the lower.
PageScan two_symbol_page(char32_t top, Colour top_colour, char32_t bottom, Colour bottom_colour) {
  return chart_page(1, 10, 10, [&](std::uint32_t, std::uint32_t r) {
    return r < 5 ? std::pair{top, top_colour} : std::pair{bottom, bottom_colour};
  });
}

LegendRow swatch_row(std::string number, std::uint32_t code_point, Colour colour) {
  return test_support::legend_row(std::move(number), code_point, colour.r, colour.g, colour.b);
}

AutoScanSeams legend_of(std::vector<LegendRow> rows, const ThreadPalette* palette = nullptr) {
  AutoScanSeams seams;
  seams.scan_legend = [rows](const std::vector<PageScan>&) { return rows; };
  seams.brand_palette = palette;
  return seams;
}

std::optional<AssembledChart> assemble(const std::vector<PageScan>& pages, const AutoScanSeams& seams,
                                       PdfImportOptions options = {}, const ImportDeadline& deadline = {}) {
  auto result = assemble_auto_scan_with(pages, options, {}, deadline, seams);
  EXPECT_TRUE(result.ok());
  return result.ok() ? std::move(*result) : std::nullopt;
}

std::vector<std::string> numbers_of(const Chart& chart) {
  std::vector<std::string> out;
  for (const PaletteItem& item : chart.palette.palette_item) out.push_back(item.number);
  return out;
}

TEST(AutoScan, BindsSymbolsToTheLegendRowsShowingThem) {
  const std::vector<PageScan> pages = {two_symbol_page('A', kRed, 'B', kBlack)};
  const auto result = assemble(pages, legend_of({swatch_row("310", 'B', kBlack), swatch_row("DMC 321", 'A', kRed)}));
  ASSERT_TRUE(result);
  const Chart& chart = result->chart;
  EXPECT_EQ(chart.properties.software, "velmorin-pdf");
  EXPECT_EQ(chart.properties.chartwidth, 10u);
  EXPECT_EQ(chart.properties.chartheight, 10u);
  EXPECT_EQ(numbers_of(chart), (std::vector<std::string>{"cloth", "DMC 321", "310"}));
  EXPECT_EQ(chart.palette.palette_item[1].color, "BD1136");
  EXPECT_EQ(chart.palette.palette_item[1].symbol, "A");
  EXPECT_EQ(chart.palette.palette_item[1].strands, 2u);
  EXPECT_EQ(chart.properties.palettecount, 2u);
  ASSERT_EQ(chart.fullstitches.stitch.size(), 100u);
  EXPECT_EQ(chart.fullstitches.stitch.front().palindex, 1u);  // row 0 is the top: symbol A
  EXPECT_EQ(chart.fullstitches.stitch.back().palindex, 2u);
  EXPECT_EQ(chart.properties.copyright,
            "Auto-extracted from PDF; 1 chart page(s) tiled vertically; 100 stitch(es) placed, 0 glyph(s) outside "
            "grid ignored; 2/2 cluster(s) bound to legend, 0 suggested via nearest-DMC match");

  const ImportReport& report = result->report;
  EXPECT_EQ(report.legend.method, "auto-scan");
  EXPECT_EQ(report.legend.found, 2u);
  EXPECT_EQ(report.legend.matched, 2u);
  EXPECT_EQ(report.legend.unmatched, 0u);
  ASSERT_EQ(report.bindings.size(), 2u);
  EXPECT_EQ(report.bindings[0].source, BindingSource::legend);
  EXPECT_EQ(report.bindings[0].palindex, 1u);
  EXPECT_EQ(report.brand, "DMC");
  EXPECT_EQ(report.verdict, ImportVerdict::compatible);
  ASSERT_EQ(report.pages.size(), 1u);
  EXPECT_EQ(report.pages[0].page, 0u);
  EXPECT_EQ(report.pages[0].in_grid_glyphs, 100u);
  EXPECT_EQ(report.pages[0].cells, 100u);
  ASSERT_TRUE(report.pages[0].geometry);
  EXPECT_FLOAT_EQ(report.pages[0].geometry->spi, 7.2f);
  EXPECT_EQ(report.pages[0].geometry->agreement, SizeAgreement::no_expectation());
  EXPECT_NEAR(report.design_w_in, 10 / 7.2f, 1e-5);
  EXPECT_EQ(result->summary.page_rows, 1u);
  EXPECT_EQ(result->summary.page_cols, 1u);
  EXPECT_EQ(result->summary.pages_dropped, 0u);
  EXPECT_EQ(result->summary.pages[0].method, "vector");
  EXPECT_EQ(result->summary.confidence_note.rfind("max page grid_confidence ", 0), 0u);
}

TEST(AutoScan, BindsSymbolsByColourToSymbolLessSwatchRows) {
  const std::vector<PageScan> pages = {two_symbol_page('A', kRed, 'B', kBlack)};
  const auto result =
      assemble(pages, legend_of({swatch_row("310", kNoSymbol, kBlack), swatch_row("321", kNoSymbol, kRed)}));
  ASSERT_TRUE(result);
  EXPECT_EQ(numbers_of(result->chart), (std::vector<std::string>{"cloth", "321", "310"}));
  ASSERT_EQ(result->report.bindings.size(), 2u);
  for (const ImportBinding& binding : result->report.bindings) {
    EXPECT_EQ(binding.source, BindingSource::legend);
    EXPECT_TRUE(binding.delta_e);
  }
  EXPECT_EQ(result->report.legend.matched, 2u);
}

TEST(AutoScan, SymbolsWithoutLegendRowGetTheNearestBrandThreadOrAnAutomaticColour) {
  // Seven symbols, the most frequent first; only the first is in the legend.
  const PageScan page = chart_page(1, 10, 10, [](std::uint32_t c, std::uint32_t r) {
    const std::uint32_t i = r * 10 + c;
    const char32_t symbol = i < 40 ? U'A' : U'B' + static_cast<char32_t>((i - 40) / 10);
    return std::pair{symbol, Colour{0.0f, 0.0f, static_cast<float>(i / 10) / 31.0f}};
  });
  std::vector<PageScan> pages = {page};
  // The page gives symbols A (40 cells, four blues) ... G: make A one colour.
  for (PageGlyph& glyph : pages[0].glyphs) {
    if (glyph.code_point == U'A') glyph.set_fill(glyph.r(), glyph.g(), 0);
  }
  const std::vector<LegendRow> legend = {swatch_row("310", 'A', kBlack)};

  const ThreadPalette empty{"Nobrand", {}, ThreadKind::Stranded};
  const auto automatic = assemble(pages, legend_of(legend, &empty));
  ASSERT_TRUE(automatic);
  const std::vector<std::string> numbers = numbers_of(automatic->chart);
  ASSERT_EQ(numbers.size(), 8u);
  EXPECT_EQ(numbers[1], "310");
  EXPECT_EQ(numbers[2], "AUTO_002");
  EXPECT_EQ(numbers[7], "AUTO_007");
  const PaletteItem& seventh = automatic->chart.palette.palette_item[7];
  EXPECT_EQ(seventh.name, "Auto color 7 (#" + seventh.color + ")");
  EXPECT_EQ(automatic->report.bindings[6].source, BindingSource::unbound);
  EXPECT_FALSE(automatic->report.bindings[6].delta_e);

  const auto nearest = assemble(pages, legend_of(legend));
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->chart.palette.palette_item[2].number.rfind("DMC ", 0), 0u);
  EXPECT_EQ(nearest->report.bindings[1].source, BindingSource::nearest_dmc);
  EXPECT_TRUE(nearest->report.bindings[1].delta_e);
  EXPECT_EQ(nearest->report.legend.unmatched, 6u);
  EXPECT_EQ(nearest->report.verdict, ImportVerdict::compatible_with_caveats);
}

TEST(AutoScan, TwoLegendRowsOfOneSymbolBindEachColourToTheNearerRow) {
  // A in red (rows 0-3) and in black (rows 4-6), B in black (rows 7-9).
  const std::vector<PageScan> pages = {chart_page(1, 10, 10, [](std::uint32_t, std::uint32_t r) {
    return r < 4 ? std::pair{U'A', kRed} : r < 7 ? std::pair{U'A', kBlack} : std::pair{U'B', kBlack};
  })};
  const auto result = assemble(
      pages, legend_of({swatch_row("310", 'A', kBlack), swatch_row("321", 'A', kRed), swatch_row("815", 'B', kRed)}));
  ASSERT_TRUE(result);
  EXPECT_EQ(numbers_of(result->chart), (std::vector<std::string>{"cloth", "321", "310", "815"}));
  EXPECT_EQ(result->chart.fullstitches.stitch.front().palindex, 1u);
  EXPECT_EQ(result->chart.fullstitches.stitch.back().palindex, 3u);
  EXPECT_EQ(result->chart.fullstitches.stitch[50].palindex, 2u);

  // One row for both colours of A: they share its item, and the palette
  // count counts the items written, not the clusters.
  const auto shared = assemble(pages, legend_of({swatch_row("310", 'A', kBlack), swatch_row("815", 'B', kRed)}));
  ASSERT_TRUE(shared);
  EXPECT_EQ(numbers_of(shared->chart), (std::vector<std::string>{"cloth", "310", "815"}));
  EXPECT_EQ(shared->chart.properties.palettecount, 2u);
  EXPECT_EQ(shared->report.legend.matched, 2u);
  EXPECT_EQ(shared->report.legend.bound_colours, 3u);
}

// The legend's match count counts the distinct legend rows that the chart's
// colours were bound to, so it never exceeds the rows found, while the
// binding completeness in the confidence note still weighs the clusters.
TEST(AutoScan, LegendMatchCountsRowsWhileCompletenessCountsClusters) {
  constexpr Colour kNearBlack{0.08f, 0.08f, 0.08f};
  // Rows 0-3, 4-6 and 7-9 of a 10 x 10 page.
  auto three_band_page = [](std::pair<char32_t, Colour> top, std::pair<char32_t, Colour> middle,
                            std::pair<char32_t, Colour> bottom) {
    return chart_page(1, 10, 10, [=](std::uint32_t, std::uint32_t r) { return r < 4 ? top : r < 7 ? middle : bottom; });
  };
  struct Case {
    const char* name;
    PageScan page;
    std::vector<LegendRow> legend;
    std::uint32_t found, matched, unmatched, bound_colours;
    const char* completeness;
  };
  const Case cases[] = {
      {"two colours of A bind the one row showing A",
       three_band_page({U'A', kRed}, {U'A', kBlack}, {U'B', kBlack}),
       {swatch_row("310", 'A', kBlack), swatch_row("815", 'B', kRed)}, 2, 2, 0, 3, "(3/3)"},
      {"two shades bind one row of a colour-authority legend",
       three_band_page({U'A', kBlack}, {U'A', kNearBlack}, {U'A', kRed}),
       {swatch_row("310", kNoSymbol, kBlack), swatch_row("321", kNoSymbol, kRed)}, 2, 2, 0, 3, "(3/3)"},
      {"a row that no cluster shows is not matched",
       three_band_page({U'A', kBlack}, {U'B', kBlack}, {U'B', kBlack}),
       {swatch_row("310", 'A', kBlack), swatch_row("321", 'B', kRed), swatch_row("815", 'C', kRed)}, 3, 2, 0, 2,
       "(2/2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = assemble({c.page}, legend_of(c.legend));
    ASSERT_TRUE(result);
    const ImportLegendSummary& legend = result->report.legend;
    EXPECT_EQ(legend.found, c.found);
    EXPECT_EQ(legend.matched, c.matched);
    EXPECT_LE(legend.matched, legend.found);
    EXPECT_EQ(legend.unmatched, c.unmatched);
    EXPECT_EQ(legend.bound_colours, c.bound_colours);
    EXPECT_TRUE(result->summary.confidence_note.ends_with(c.completeness)) << result->summary.confidence_note;
  }
}

TEST(AutoScan, OneSymbolInManyColoursTakesTheLegendAsColourAuthority) {
  const std::vector<PageScan> pages = {two_symbol_page('A', kRed, 'A', kBlack)};
  const auto result =
      assemble(pages, legend_of({swatch_row("310", 'A', kBlack), swatch_row("321", kNoSymbol, kRed)}));
  ASSERT_TRUE(result);
  EXPECT_EQ(numbers_of(result->chart), (std::vector<std::string>{"cloth", "DMC 310", "DMC 321"}));
  EXPECT_EQ(result->chart.palette.palette_item[1].symbol, "");
  EXPECT_EQ(result->chart.fullstitches.stitch.front().palindex, 2u);
  EXPECT_EQ(result->chart.fullstitches.stitch.back().palindex, 1u);
  EXPECT_EQ(result->report.legend.matched, 2u);

  // Two rows naming one thread in different case give one colour row: no
  // authority, and each cluster is bound by its symbol.
  const auto one_thread = assemble(pages, legend_of({swatch_row("b5200", 'A', kBlack), swatch_row("B5200", 'A', kRed)}));
  ASSERT_TRUE(one_thread);
  EXPECT_EQ(numbers_of(one_thread->chart), (std::vector<std::string>{"cloth", "b5200", "B5200"}));
}

TEST(AutoScan, MergedColourVariantsKeepTheirStitches) {
  const Colour near_black{1 / 31.0f, 0, 0};
  ASSERT_LE(cluster_colour_distance(0, 0, 0, near_black.r, near_black.g, near_black.b), 3.0f);
  // 60 cells of A in black, 40 in a nearly black red.
  const PageScan page = chart_page(1, 10, 10, [&](std::uint32_t, std::uint32_t r) {
    return std::pair{U'A', r < 6 ? kBlack : near_black};
  });
  struct Case {
    float tolerance;
    std::size_t clusters;
  };
  for (const Case c : {Case{3.0f, 1}, Case{0.0f, 2}}) {
    PdfImportOptions options;
    options.symbol_merge_tolerance = c.tolerance;
    const auto result = assemble({page}, legend_of({}), options);
    ASSERT_TRUE(result) << c.tolerance;
    EXPECT_EQ(result->report.bindings.size(), c.clusters) << c.tolerance;
    EXPECT_EQ(result->chart.fullstitches.stitch.size(), 100u) << c.tolerance;
    EXPECT_EQ(result->chart.palette.palette_item.size(), c.clusters + 1) << c.tolerance;
  }
}

// Greys of one symbol chained within the tolerance merge into the cluster of
// the most common grey, though another cluster of the symbol lies nearer in
// colour to the chain's far end: its glyphs are told apart by where they lie,
// and they keep the thread of the cluster they merged into.
TEST(AutoScan, AColourVariantKeepsTheClusterItMergedIntoThoughAnotherIsNearer) {
  const auto grey = [](int level) {
    const float v = static_cast<float>(level) / 31.0f;
    return Colour{v, v, v};
  };
  const Colour most = grey(10), linked = grey(12), far_end = grey(14), other = grey(17);
  const float tolerance = 8.0f;
  const auto distance = [](Colour a, Colour b) { return cluster_colour_distance(a.r, a.g, a.b, b.r, b.g, b.b); };
  ASSERT_LE(distance(most, linked), tolerance);
  ASSERT_LE(distance(linked, far_end), tolerance);
  ASSERT_GT(distance(far_end, other), tolerance);
  ASSERT_LT(distance(far_end, other), distance(far_end, most));
  // Rows 0-6 the most common grey, then one row of each other grey.
  const PageScan page = chart_page(1, 10, 10, [&](std::uint32_t, std::uint32_t r) {
    return std::pair{U'A', r < 7 ? most : r == 7 ? linked : r == 8 ? far_end : other};
  });
  PdfImportOptions options;
  options.symbol_merge_tolerance = tolerance;
  const auto result = assemble({page}, legend_of({}), options);
  ASSERT_TRUE(result);
  std::map<std::uint32_t, std::set<std::uint32_t>> palindex_of_row;
  for (const FullStitch& stitch : result->chart.fullstitches.stitch) palindex_of_row[stitch.y].insert(stitch.palindex);
  ASSERT_EQ(palindex_of_row.size(), 10u);
  for (const auto& [row, palindices] : palindex_of_row) EXPECT_EQ(palindices.size(), 1u) << row;
  EXPECT_EQ(palindex_of_row[8], palindex_of_row[0]);
  EXPECT_EQ(palindex_of_row[7], palindex_of_row[0]);
  EXPECT_NE(palindex_of_row[9], palindex_of_row[0]);
  EXPECT_EQ(result->report.bindings.size(), 2u);
}

TEST(AutoScan, CarriesTheLegendsOtherThreadsWhenEveryClusterIsBoundBySymbol) {
  const std::vector<PageScan> pages = {two_symbol_page('A', kRed, 'B', kBlack)};
  const std::vector<LegendRow> legend = {swatch_row("310", 'B', kBlack), swatch_row("321", 'A', kRed),
                                         swatch_row("DMC 815", 0x2605, kRed), swatch_row("blanc", kNoSymbol, {1, 1, 1}),
                                         swatch_row("310", kNoSymbol, kBlack)};  // already in the palette
  const auto result = assemble(pages, legend_of(legend));
  ASSERT_TRUE(result);
  EXPECT_EQ(numbers_of(result->chart), (std::vector<std::string>{"cloth", "321", "310", "DMC 815", "DMC Blanc"}));
  EXPECT_EQ(result->chart.palette.palette_item[3].symbol, "\u2605");
  EXPECT_EQ(result->chart.properties.palettecount, 4u);
  EXPECT_TRUE(result->chart.properties.copyright.ends_with(", 2 legend row(s) carried with no stitches"));

  // Fewer declared threads than twice the clusters: nothing carried.
  const auto not_carried = assemble(pages, legend_of({legend[0], legend[1], legend[2]}));
  ASSERT_TRUE(not_carried);
  EXPECT_EQ(not_carried->chart.palette.palette_item.size(), 3u);
}

TEST(AutoScan, RefusesPagesWhoseGlyphsMostlyLieOutsideTheLattice) {
  struct Case {
    std::uint32_t placed;
    std::uint32_t outside;
    bool chart;
  };
  const Case cases[] = {{0, 50, false}, {0, 51, false}, {2, 100, true}, {2, 101, false}, {3, 150, true}};
  for (const Case& c : cases) {
    PageScan page = chart_page(1, 10, 10, [&](std::uint32_t col, std::uint32_t row) {
      return std::pair{row == 0 && col < c.placed ? U'A' : U'\0', kBlack};
    });
    for (std::uint32_t i = 0; i < c.outside; ++i) page.glyphs.push_back(glyph_at(U'x', 300.0f + i, 500.0f));
    const auto result = assemble({page}, legend_of({}));
    EXPECT_EQ(result.has_value(), c.chart) << c.placed << " placed, " << c.outside << " outside";
    if (result) {
      EXPECT_EQ(result->report.pages[0].outside_glyphs, c.outside);
    }
  }
}

// The caller is told the chart's size and stitch count before the stitches
// are made, exactly when a chart comes back, so that it can let the pages'
// contents go.
TEST(AutoScan, TellsAChartsSizeAndStitchesBeforeMakingThemOnlyWhenItIsKept) {
  struct Case {
    std::uint32_t placed;
    std::uint32_t outside;
  };
  const Case cases[] = {{0, 0}, {2, 100}, {2, 101}, {7, 0}, {10, 3}};
  for (const Case& c : cases) {
    PageScan page = chart_page(1, 10, 10, [&](std::uint32_t col, std::uint32_t row) {
      return std::pair{row < 3 && col < c.placed ? U'A' : U'\0', kBlack};
    });
    for (std::uint32_t i = 0; i < c.outside; ++i) page.glyphs.push_back(glyph_at(U'x', 300.0f + i, 500.0f));
    AutoScanSeams seams = legend_of({});
    int told = 0;
    std::uint64_t cols = 0, rows = 0, stitches = 0;
    seams.before_stitches = [&](std::uint32_t c_cols, std::uint32_t c_rows, std::uint64_t c_stitches) {
      ++told;
      cols = c_cols;
      rows = c_rows;
      stitches = c_stitches;
    };
    const auto result = assemble({page}, seams);
    SCOPED_TRACE(std::to_string(c.placed) + " placed, " + std::to_string(c.outside) + " outside");
    EXPECT_EQ(told, result ? 1 : 0);
    if (result) {
      EXPECT_EQ(cols, result->chart.properties.chartwidth);
      EXPECT_EQ(rows, result->chart.properties.chartheight);
      EXPECT_EQ(stitches, result->chart.fullstitches.stitch.size());
      EXPECT_EQ(stitches, 3u * c.placed);
    }
  }
}

TEST(AutoScan, NoChartWithoutLatticePagesOrAfterTheDeadline) {
  PageScan page = two_symbol_page('A', kRed, 'B', kBlack);
  PageScan no_lattice = page;
  no_lattice.lattice.reset();
  EXPECT_FALSE(assemble({no_lattice}, legend_of({})));

  PdfImportOptions other_pages;
  other_pages.chart_pages = std::vector<std::uint32_t>{2};
  EXPECT_FALSE(assemble({page}, legend_of({}), other_pages));
  other_pages.chart_pages = std::vector<std::uint32_t>{};  // empty: every page
  EXPECT_TRUE(assemble({page}, legend_of({}), other_pages));

  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(assemble({page}, legend_of({}), {}, passed));
}

TEST(AutoScan, AHintedLegendPageOutsideTheMarkedChartPagesIsReadWhole) {
  // Page 1 holds the chart; page 2 the legend, whose ruled table fitted a
  // lattice of its own.
  const PageScan chart = two_symbol_page('A', kRed, 'B', kBlack);
  const PageScan legend = chart_page(2, 4, 4, [](std::uint32_t, std::uint32_t) { return std::pair{U'A', kBlack}; });
  struct Case {
    std::optional<std::vector<std::uint32_t>> chart_pages;
    std::uint32_t legend_page;
    bool read_whole;
    const char* what;
  };
  const Case cases[] = {
      {std::vector<std::uint32_t>{1}, 2, true, "legend page kept out of the chart pages"},
      {std::vector<std::uint32_t>{1, 2}, 2, false, "legend page also a chart page"},
      {std::vector<std::uint32_t>{}, 2, false, "no chart pages marked"},
      {std::nullopt, 2, false, "no chart page list"},
      {std::vector<std::uint32_t>{1}, 1, false, "legend beside the chart on its page"},
  };
  for (const Case& c : cases) {
    std::vector<PageScan> scanned;
    AutoScanSeams seams;
    seams.scan_legend = [&scanned](const std::vector<PageScan>& pages) {
      scanned = pages;
      return std::vector<LegendRow>{};
    };
    PdfImportOptions options;
    options.chart_pages = c.chart_pages;
    options.legend_page = c.legend_page;
    ASSERT_TRUE(assemble({chart, legend}, seams, options)) << c.what;
    ASSERT_EQ(scanned.size(), 1u) << c.what;
    EXPECT_EQ(scanned[0].page_number, c.legend_page) << c.what;
    EXPECT_EQ(!scanned[0].lattice.has_value(), c.read_whole) << c.what;
  }
}

TEST(AutoScan, CellWithALetterAndAPrivateUseSymbolTakesTheSymbol) {
  for (const bool symbol_first : {true, false}) {
    PageScan page = chart_page(1, 4, 4, [](std::uint32_t, std::uint32_t) { return std::pair{U'A', kBlack}; });
    const PageGlyph symbol = glyph_at(0xE001, 5, 35);
    if (symbol_first) page.glyphs.insert(page.glyphs.begin(), symbol);
    else page.glyphs.push_back(symbol);
    const auto result = assemble({page}, legend_of({}));
    ASSERT_TRUE(result);
    const FullStitch& first = result->chart.fullstitches.stitch.front();
    ASSERT_EQ(first.x, 0u);
    ASSERT_EQ(first.y, 0u);
    EXPECT_EQ(result->chart.palette.palette_item[first.palindex].symbol, "\uE001");
  }
}

TEST(AutoScan, JoinsPagesWithoutTheirRepeatedBand) {
  // Two 10 x 10 pages with 2 rows and columns repeated at the break, however
  // the layout places them.
  const PageScan first = chart_page(1, 10, 10, [](std::uint32_t c, std::uint32_t r) {
    return std::pair{static_cast<char32_t>(U'A' + (r + c) % 5), kBlack};
  });
  const PageScan second = chart_page(2, 10, 10, [](std::uint32_t c, std::uint32_t r) {
    return std::pair{static_cast<char32_t>(U'A' + (r * 3 + c) % 7), kBlack};
  });
  PdfImportOptions options;
  options.overlap_rows = 2;
  const auto result = assemble({first, second}, legend_of({}), options);
  ASSERT_TRUE(result);
  const bool side_by_side = result->summary.page_cols == 2;
  EXPECT_EQ(result->summary.page_rows * result->summary.page_cols, 2u);
  EXPECT_EQ(result->chart.properties.chartwidth, side_by_side ? 18u : 10u);
  EXPECT_EQ(result->chart.properties.chartheight, side_by_side ? 10u : 18u);
  EXPECT_EQ(result->chart.fullstitches.stitch.size(), 180u);
  EXPECT_EQ(result->report.overlap_rows, 2u);
  EXPECT_EQ(result->report.overlap_cols, 2u);
  EXPECT_FLOAT_EQ(result->report.overlap_confidence, 1.0f);
  EXPECT_TRUE(result->report.overlap_user_supplied);
  EXPECT_EQ(result->report.pages.size(), 2u);
  EXPECT_NE(result->chart.properties.copyright.find(side_by_side ? "2 chart page(s) tiled horizontally (2 page-cols)"
                                                                  : "2 chart page(s) tiled vertically"),
            std::string::npos);
}

TEST(AutoScan, EachCellKeepsItsSymbolHoweverManyDistinctSymbolsThePageShows) {
  // Every cell its own private-use symbol, met in cell order: the cell table
  // holds more distinct numbers as the page is read than its narrower widths
  // can.
  const struct {
    std::uint32_t side;
  } cases[] = {{12}, {17}};
  for (const auto& c : cases) {
    const PageScan page = chart_page(1, c.side, c.side, [&](std::uint32_t col, std::uint32_t row) {
      return std::pair{static_cast<char32_t>(0xF0000 + row * c.side + col), kBlack};
    });
    const auto result = assemble({page}, legend_of({}));
    ASSERT_TRUE(result) << c.side;
    const Chart& chart = result->chart;
    ASSERT_EQ(chart.fullstitches.stitch.size(), std::size_t{c.side} * c.side) << c.side;
    for (const FullStitch& stitch : chart.fullstitches.stitch) {
      const PaletteItem* item = find_palette_item(chart.palette, stitch.palindex);
      ASSERT_NE(item, nullptr);
      ASSERT_EQ(item->symbol, symbol_text_for_codepoint(0xF0000 + stitch.y * c.side + stitch.x))
          << c.side << " cells a side, cell " << stitch.x << "," << stitch.y;
    }
  }
}

// A symbol printed in black on a coloured square takes the square's colour,
// on a page read alone and on pages whose seams the pagination compared.
TEST(AutoScan, SymbolsOnSquaresTakeTheSquaresColour) {
  const auto page_with_squares = [](std::uint32_t page_number) {
    PageScan page = chart_page(page_number, 10, 10, [&](std::uint32_t c, std::uint32_t r) {
      return std::pair{(c + r * page_number) % 3 == 0 ? U'B' : U'A', kBlack};
    });
    for (const PageGlyph& glyph : page.glyphs) {
      if (glyph.code_point != U'B') continue;
      FilledRect square;
      square.x = glyph.x - kCellPitch / 2;
      square.y = glyph.y - kCellPitch / 2;
      square.width = square.height = kCellPitch;
      square.r = kRed.r;
      square.g = kRed.g;
      square.b = kRed.b;
      page.rects.push_back(square);
    }
    return page;
  };
  for (const std::size_t pages : {1u, 2u}) {
    std::vector<PageScan> scans;
    for (std::size_t i = 0; i < pages; ++i) scans.push_back(page_with_squares(static_cast<std::uint32_t>(i + 1)));
    const auto result = assemble(scans, legend_of({}));
    ASSERT_TRUE(result) << pages;
    const Chart& chart = result->chart;
    EXPECT_EQ(chart.fullstitches.stitch.size(), 100u * pages);
    for (const FullStitch& stitch : chart.fullstitches.stitch) {
      const PaletteItem* item = find_palette_item(chart.palette, stitch.palindex);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->color, item->symbol == "B" ? "BD1136" : "000000") << pages << " pages, symbol " << item->symbol;
    }
  }
}

// A few stitches on a small page (a cell table over the page) and on a
// large sparse one (the placed glyphs listed): the same stitches, in cell
// order, each taking its symbol's thread, the letter-and-symbol cell the
// symbol's, the unstitched space none; the count told beforehand agrees.
TEST(AutoScan, SparseAndDensePagesGiveTheSameStitches) {
  const auto symbol_at = [](std::uint32_t col, std::uint32_t row) {
    if (row == 0 && col < 3) return std::pair{U'A', kRed};
    if (row == 2 && (col == 1 || col == 5)) return std::pair{U'B', kBlack};
    if (row == 3 && col == 4) return std::pair{U' ', kBlack};
    if (row == 6 && col == 0) return std::pair{U'A', kRed};
    return std::pair{U'\0', kBlack};
  };
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected_cells = {{0, 0}, {1, 0}, {2, 0}, {1, 2},
                                                                               {5, 2}, {4, 5}, {0, 6}};
  for (const std::uint32_t side : {8u, 150u}) {
    PageScan page = chart_page(1, side, side, symbol_at);
    // Cell (4, 5) shows a letter and, placed after it, a private-use symbol.
    const float x = kCellPitch * 4.5f, y = kCellPitch * (static_cast<float>(side - 5) - 0.5f);
    page.glyphs.push_back(glyph_at(U'C', x, y));
    page.glyphs.push_back(glyph_at(0xE001, x, y));
    AutoScanSeams seams = legend_of({});
    std::uint64_t told = 0;
    seams.before_stitches = [&](std::uint32_t, std::uint32_t, std::uint64_t stitches) { told = stitches; };
    const auto result = assemble({page}, seams);
    ASSERT_TRUE(result) << side;
    const Chart& chart = result->chart;
    ASSERT_EQ(chart.fullstitches.stitch.size(), expected_cells.size()) << side;
    EXPECT_EQ(told, expected_cells.size()) << side;
    for (std::size_t i = 0; i < expected_cells.size(); ++i) {
      const FullStitch& stitch = chart.fullstitches.stitch[i];
      const auto [col, row] = expected_cells[i];
      EXPECT_EQ(std::pair(stitch.x, stitch.y), expected_cells[i]) << side << " cells a side, stitch " << i;
      const PaletteItem* item = find_palette_item(chart.palette, stitch.palindex);
      ASSERT_NE(item, nullptr);
      const std::string symbol = col == 4 && row == 5 ? "\uE001" : symbol_text_for_codepoint(symbol_at(col, row).first);
      EXPECT_EQ(item->symbol, symbol) << side << " cells a side, stitch " << i;
    }
  }
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

const ThreadPalette* anchor_palette() { return find_thread_palette("Anchor"); }

// A legend table of symbols, numbers and names without swatches names codes
// that the brand's table may lack (Anchor 1033, a blend of 293 and 95): their
// rows still bind by symbol, coloured by the cross-reference to DMC.
TEST(AutoScan, RowsOfCodesTheBrandTableLacksBindBySymbol) {
  const std::vector<PageScan> pages = {two_symbol_page('A', kBlack, 'W', kBlack)};
  auto no_swatch = [](std::string number, char32_t symbol) {
    LegendRow row = swatch_row(std::move(number), symbol, kBlack);
    row.has_swatch = false;
    return row;
  };
  const auto result = assemble(pages, legend_of({no_swatch("1033", 'A'), no_swatch("293+95", 'W'),
                                                 no_swatch("1070", 'Z'), no_swatch("Page", 'W')},
                                                anchor_palette()));
  ASSERT_TRUE(result);
  const Chart& chart = result->chart;
  EXPECT_EQ(numbers_of(chart), (std::vector<std::string>{"cloth", "1033", "293+95"}));
  EXPECT_EQ(chart.palette.palette_item[1].color, "93A0AF");  // DMC 932, which the cross-reference makes Anchor 1033
  EXPECT_EQ(chart.palette.palette_item[2].color, "ECCBA8");  // the mean of Anchor 293 (DMC 727) and Anchor 95
  EXPECT_EQ(result->report.legend.found, 2u);  // a symbol the chart lacks, and no thread number: dropped
  EXPECT_EQ(result->report.legend.unmatched, 0u);
}

// A chart page whose cells show a symbol font's space (a filled square in that
// font) for one thread, with ruler text in another font outside the grid.
PageScan space_symbol_page() {
  PageScan page = chart_page(1, 10, 10, [](std::uint32_t c, std::uint32_t) {
    return c < 5 ? std::pair{char32_t{' '}, kBlack} : std::pair{char32_t{'!'}, kBlack};
  });
  for (PageGlyph& glyph : page.glyphs) glyph.set_font("Symbols");
  PageGlyph label = glyph_at(U'1', 5, 105);
  label.set_font("Text");
  page.glyphs.push_back(label);
  PageGlyph spacing = glyph_at(U' ', 12, 105);
  spacing.set_font("Text");
  page.glyphs.push_back(spacing);
  page.cluster_count = count_glyph_clusters(page.glyphs);
  return page;
}

TEST(AutoScan, ASpaceTheLegendShowsAsASymbolIsStitched) {
  const std::vector<PageScan> pages = {space_symbol_page()};
  const auto with_space = assemble(
      pages, legend_of({swatch_row("1074", ' ', kBlack), swatch_row("170", '!', kBlack)}, anchor_palette()));
  ASSERT_TRUE(with_space);
  EXPECT_EQ(with_space->chart.fullstitches.stitch.size(), 100u);
  EXPECT_EQ(numbers_of(with_space->chart), (std::vector<std::string>{"cloth", "1074", "170"}));
  // Without such a row the spaces are no stitches.
  const auto without = assemble(pages, legend_of({swatch_row("170", '!', kBlack)}, anchor_palette()));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->chart.fullstitches.stitch.size(), 50u);
}

}  // namespace
}  // namespace velmorin::pdf

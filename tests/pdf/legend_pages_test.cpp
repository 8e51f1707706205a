// The legend page scan: sheet material, legend lines, the gridded and
// no-grid page readers, the merge across pages and the traces.
#include "engine/pdf/legend/legend_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/pdf/legend/legend_trace.h"
#include "engine/pdf/legend/swatch_rows.h"
#include "tests/pdf/legend_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::LegendPageBuilder;

// A table legend: a symbol in the symbol font, then number and name.
void table_line(LegendPageBuilder& page, char32_t symbol, std::string_view text, float y, float r = 0.25f) {
  page.glyph(symbol, 40, y, 10, "Symbols", r);
  page.text(text, 60, y);
}

using test_support::test_lattice;

// Sets the switch for one scope and captures standard error.
class CapturedTrace {
 public:
  explicit CapturedTrace(const char* name) : m_name(name) {
    ::setenv(name, "1", 1);
    testing::internal::CaptureStderr();
  }
  ~CapturedTrace() { ::unsetenv(m_name); }
  std::string text() { return testing::internal::GetCapturedStderr(); }

 private:
  const char* m_name;
};

TEST(LegendLines, CutThreePointsFromTheLinesFirstGlyph) {
  LegendPageBuilder page;
  page.glyph('a', 0, 700);
  page.glyph('b', 5, 698);
  page.glyph('c', 10, 697);    // exactly 3 below the first: same line
  page.glyph('d', 15, 696.9f);  // 3.1 below the first, though near the last: new line
  const auto lines = legend_lines(page.glyph_refs());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[1].front()->code_point, U'd');
}

TEST(SheetMaterial, KeepsWhatLiesOnTheSheet) {
  LegendPageBuilder page;
  page.scan.width = 612;
  page.scan.height = 792;
  page.glyph('a', -1.0f, 100, 0.5f);   // margin 1 pt: on the sheet
  page.glyph('b', -1.1f, 100, 0.5f);   // off
  page.glyph('c', 100, 793, 2);        // within its own height above the top: off (y > height)
  page.rect(-4, 100, 10, 10, 0.5f);    // overlaps the left edge
  page.rect(-20, 100, 10, 10, 0.5f);   // wholly off
  const SheetMaterial sheet = sheet_material(page.scan);
  ASSERT_EQ(sheet.glyphs.size(), 1u);
  EXPECT_EQ(sheet.glyphs[0]->code_point, U'a');
  ASSERT_EQ(sheet.rects.size(), 1u);

  page.scan.width = 0;  // a page without a size keeps everything
  const SheetMaterial unsized = sheet_material(page.scan);
  EXPECT_EQ(unsized.glyphs.size(), 3u);
  EXPECT_EQ(unsized.rects.size(), 2u);
}

TEST(GriddedLegendPage, ReadsOnlyTheGlyphsOutsideTheLattice) {
  LegendPageBuilder page;
  table_line(page, '#', "310 Black", 700);
  table_line(page, '+', "321 Red", 680);
  const PageLattice around = test_lattice(0, 600, 300, 760, 10, 10);
  EXPECT_TRUE(read_gridded_legend_page(page.glyph_refs(), around, page.rects()).empty());
  const PageLattice below = test_lattice(0, 100, 300, 400, 10, 10);
  const auto rows = read_gridded_legend_page(page.glyph_refs(), below, page.rects());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[1].code_point, U'+');
}

TEST(GriddedLegendPage, TopEdgeIsOutsideAndRightEdgeInside) {
  // The row index of a glyph on y1 equals the row count; the column index on
  // x1 equals the column count, which is not tested.
  const PageLattice l = test_lattice(0, 0, 100, 100, 10, 10);
  LegendPageBuilder page;
  page.glyph('a', 50, 100);
  page.glyph('b', 100, 50);
  CapturedTrace trace(kDebugLegend);
  (void)read_gridded_legend_page(page.glyph_refs(), l, page.rects());
  const std::string text = trace.text();
  EXPECT_NE(text.find("[legend] 1 outside-grid glyphs (of 2 total), 0 filled rects\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[legend]   glyph cp=U+0061 ('a') x=50.0 y=100.0 color=#400000\n"), std::string::npos) << text;
}

// A gridded page in the page scan sets apart exactly the glyphs the gridded
// reader finds outside the lattice, for glyphs on and a hair either side of
// every line of lattices of awkward origins and pitches.
TEST(ScanLegendPages, GriddedPageSetsApartTheGlyphsOutsideTheLattice) {
  const PageLattice lattices[] = {
      test_lattice(37.3f, 51.7f, 37.3f + 23 * 4.37f, 51.7f + 19 * 3.91f, 23, 19),
      test_lattice(-812.55f, 1033.1f, -812.55f + 40 * 0.713f, 1033.1f + 31 * 0.659f, 40, 31),
      test_lattice(0.1f, 0.2f, 0.1f + 15 * (12.0f / 7.0f), 0.2f + 17 * (10.0f / 3.0f), 15, 17),
  };
  const auto outside_line = [](const std::string& trace) {
    const std::size_t at = trace.find(" outside-grid glyphs");
    const std::size_t start = trace.rfind('\n', at);
    return trace.substr(start + 1, trace.find('\n', at) - start - 1);
  };
  for (const PageLattice& l : lattices) {
    SCOPED_TRACE(std::to_string(l.x0) + "," + std::to_string(l.y0));
    LegendPageBuilder page;
    for (std::uint32_t i = 0; i <= l.cols; ++i) {
      for (std::uint32_t j = 0; j <= l.rows; ++j) {
        const float x = l.x0 + static_cast<float>(i) * l.pitch_x;
        const float y = l.y0 + static_cast<float>(j) * l.pitch_y;
        for (const float dx : {std::nextafter(x, -1e9f), x, std::nextafter(x, 1e9f)})
          for (const float dy : {std::nextafter(y, -1e9f), y, std::nextafter(y, 1e9f)}) page.glyph('a', dx, dy);
      }
    }
    page.scan.lattice = l;
    std::string read, scanned;
    {
      CapturedTrace trace(kDebugLegend);
      (void)read_gridded_legend_page(page.glyph_refs(), l, page.rects());
      read = outside_line(trace.text());
    }
    {
      CapturedTrace trace(kDebugLegend);
      (void)scan_legend_pages(std::vector<PageScan>{page.scan});
      scanned = outside_line(trace.text());
    }
    EXPECT_NE(read.find("outside-grid glyphs (of "), std::string::npos) << read;
    EXPECT_EQ(scanned, read);
  }
}

TEST(ScanLegendPages, ReadsEachPageAndLetsLaterPagesOverride) {
  std::vector<PageScan> pages(2);
  {
    LegendPageBuilder page;
    table_line(page, '#', "310 Black", 700);
    table_line(page, '+', "321 Red", 680);
    pages[0] = page.scan;
  }
  {
    LegendPageBuilder page;
    table_line(page, '#', "310 Noir", 700);  // same symbol and colour: replaces
    table_line(page, '+', "666 Bright", 680, 0.9f);  // another colour: a row of its own
    pages[1] = page.scan;
  }
  const auto rows = scan_legend_pages(pages);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Noir");
  EXPECT_EQ(rows[1].number, "321");
  EXPECT_EQ(rows[2].number, "666");
  EXPECT_TRUE(scan_legend_pages({}).empty());
}

TEST(ScanLegendPages, MergesSymbolLessRowsByNumberKey) {
  std::vector<PageScan> pages(2);
  {
    LegendPageBuilder page;
    page.rect(25, 703, 10, 10, 0.1f);
    page.text("DMC 310 Black", 40, 700);
    page.rect(25, 683, 10, 10, 0.2f);
    page.text("DMC 321 Red", 40, 680);
    pages[0] = page.scan;
  }
  {
    LegendPageBuilder page;
    page.rect(25, 703, 10, 10, 0.3f);
    page.text("dmc-310 Noir", 40, 700);
    pages[1] = page.scan;
  }
  const auto rows = scan_legend_pages(pages);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "dmc-310");
  EXPECT_EQ(rows[0].code_point, kNoSymbol);
  EXPECT_FLOAT_EQ(rows[0].r, 0.3f);
  EXPECT_EQ(rows[1].number, "DMC 321");
}

TEST(ScanLegendPages, TracesHeaderPagesAndSummary) {
  {
    CapturedTrace trace(kDebugLegend);
    (void)scan_legend_pages({});
    EXPECT_EQ(trace.text(), "[legend] scanning 0 pages:\n[legend] 0 entries across 0 pages:\n");
  }
  std::vector<PageScan> pages(1);
  LegendPageBuilder page;
  table_line(page, '#', "310 Dark\x1b Red", 700);
  page.scan.page_number = 4;
  pages[0] = page.scan;
  CapturedTrace trace(kDebugLegend);
  const auto rows = scan_legend_pages(pages);
  const std::string text = trace.text();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(text.find("[legend]   page 4 glyphs=14 rects=0 grid=no\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[legend] no-grid page: 14 glyphs, 0 rects; sample:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[legend]   cp=U+0023 ('#') color=#400000 number=310 name=Dark Red\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(ScanLegendPages, StopsAtThePassedDeadline) {
  std::vector<PageScan> pages(1);
  LegendPageBuilder page;
  for (int i = 0; i < 300; ++i) table_line(page, '#', std::to_string(100 + i) + " Black", 700.0f - 10.0f * i);
  pages[0] = page.scan;
  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(scan_legend_pages(pages, passed).empty());
  // Each page reader and swatch reader looks at the deadline itself.
  const SheetMaterial sheet = sheet_material(pages[0]);
  EXPECT_FALSE(read_nogrid_legend_page(sheet.glyphs, sheet.rects).empty());
  EXPECT_TRUE(read_nogrid_legend_page(sheet.glyphs, sheet.rects, passed).empty());
  EXPECT_TRUE(read_gridded_legend_page(sheet.glyphs, test_lattice(0, 0, 1, 1, 1, 1), sheet.rects, passed).empty());
  const auto lines = legend_lines(sheet.glyphs);
  const auto rows = read_nogrid_legend_page(sheet.glyphs, sheet.rects);
  EXPECT_TRUE(read_sibling_rows(lines, sheet.rects, rows, passed).empty());
  LegendPageBuilder swatches;
  for (int i = 0; i < 300; ++i) {
    swatches.rect(25, 703.0f - 10.0f * i, 8, 8, 0.5f);
    swatches.text(std::to_string(100 + i) + " Red", 40, 700.0f - 10.0f * i);
  }
  const auto swatch_lines = legend_lines(swatches.glyph_refs());
  EXPECT_FALSE(read_swatch_rows(swatch_lines, swatches.rects(), {}).empty());
  EXPECT_TRUE(read_swatch_rows(swatch_lines, swatches.rects(), {}, passed).empty());
}

// Qt shows its text font's spaces as tabs: the names keep one plain space
// for each run of white space, whichever reader read the row.
TEST(NoGridLegendPage, NamesHoldPlainSpaces) {
  LegendPageBuilder page;
  table_line(page, 0xF041, "310 Blue\t-\t\tDeep ", 700);
  page.glyph('A', 40, 680);
  page.text("782 Topaz\t-\tDark", 60, 680);
  const SheetMaterial sheet = sheet_material(page.scan);
  const auto rows = read_nogrid_legend_page(sheet.glyphs, sheet.rects);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Blue - Deep");
  EXPECT_EQ(rows[1].number, "782");
  EXPECT_EQ(rows[1].name, "Topaz - Dark");
}

TEST(TraceEscaped, EscapesControlsBackslashesAndBrokenBytes) {
  EXPECT_EQ(trace_escaped("a\nb\\c\x7f"), "a\\x0Ab\\\\c\\x7F");
  EXPECT_EQ(trace_escaped("\xc2\x9b" "x"), "\\u{009B}x");
  EXPECT_EQ(trace_escaped("\xff" "\xe2\x99\xa5"), "\\xFF\xe2\x99\xa5");
}

TEST(CountNogridLegendRows, CountsTheRowsOfAPage) {
  LegendPageBuilder page;
  table_line(page, '#', "310 Black", 700);
  table_line(page, '+', "321 Red", 680);
  EXPECT_EQ(count_nogrid_legend_rows(page.scan.glyphs, page.scan.rects), 2u);
  EXPECT_EQ(count_nogrid_legend_rows({}, {}), 0u);
}

}  // namespace
}  // namespace velmorin::pdf

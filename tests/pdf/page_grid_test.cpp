/*
 * Builds small PDFs in memory from hand-written content streams, runs the page analysis on them
 * and checks the records or the error that come back. A page's content goes from `grid_content`,
 * `text_content` or a literal through `fixture_of` and `open_document`, or through `page_document`
 * when a test needs its own page entries, to `analyze_pdf_pages`. Expected lattices come from
 * `lattice_of`, so it must get the same origin, pitch and cell counts as the content that was
 * drawn. Clipping to the sheet and extending to cut edges are tested directly on hand-made
 * segments, without a PDF.
 */
#include "engine/pdf/grid/page_grid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "engine/pdf/legend/symbol_clusters.h"
#include "tests/pdf/grid_builders.h"
#include "tests/support/page_content_support.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

using test_support::segment;

// Fixed notation matters: PDF numbers have no exponent form. Three decimals also bound the
// precision, so an expected coordinate should not depend on finer digits.
std::string num(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  return text;
}

// Content stream drawing a ruled grid with one glyph (cycling symbols) in
// every cell, and optional black filled rectangles.
std::string grid_content(float x0, float y0, float pitch_x, float pitch_y, int cols, int rows, bool glyphs = true) {
  // Half-point black strokes; the colour set here is for stroking only, so it does not affect a
  // fill added later.
  std::string content = "0.5 w 0 G\n";
  for (const LineSegment& s : test_support::ruled_grid(x0, y0, pitch_x, pitch_y, cols, rows)) {
    content += num(s.x0) + " " + num(s.y0) + " m " + num(s.x1) + " " + num(s.y1) + " l S\n";
  }
  if (!glyphs) return content;
  // The counter runs on across rows, so a column count that is a multiple of five, such as 30,
  // gives each column one letter from top to bottom.
  int i = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c, ++i) {
      // The glyph's origin, not its middle, lies at the cell's centre. With x0 100 and pitch 6 the
      // first letter starts at 103 and, at 4 points, advances less than 3, so it ends before the
      // rule at 106.
      const float x = x0 + pitch_x * (static_cast<float>(c) + 0.5f), y = y0 + pitch_y * (static_cast<float>(r) + 0.5f);
      content += "BT /F1 4 Tf " + num(x) + " " + num(y) + " Td (" + std::string(1, static_cast<char>('A' + i % 5)) +
                 ") Tj ET\n";
    }
  }
  return content;
}

std::string text_content(int count) {
  std::string content;
  for (int i = 0; i < count; ++i) {
    content += "BT /F1 10 Tf " + num(72.0f + 7.3f * static_cast<float>(i % 40)) + " " +
               num(700.0f - 13.1f * static_cast<float>(i / 40)) + " Td (t) Tj ET\n";
  }
  return content;
}

// Throws rather than asserts, because gtest's ASSERT macros work only in functions returning void;
// gtest reports the exception as a failure of the calling test.
PdfDocument open_document(const test_support::PdfFixture& fixture) {
  auto document = PdfDocument::open(test_support::write_pdf(fixture), {});
  if (!document) throw std::runtime_error("fixture does not open");
  return std::move(document).value();
}

// One font is enough for content that selects only /F1. A test that also shows text in /F2 has to
// list a second font itself.
test_support::PdfFixture fixture_of(std::vector<std::string> pages) {
  test_support::PdfFixture fixture;
  fixture.page_contents = std::move(pages);
  fixture.fonts = {"Helvetica"};
  return fixture;
}

TEST(AnalyzePdfPages, OnlyTheChartPageGetsALattice) {
  const PdfDocument document =
      open_document(fixture_of({text_content(30), grid_content(100, 200, 6, 6, 30, 20), text_content(10)}));
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(pages) << pages.error().to_string();
  ASSERT_EQ(pages->size(), 3u);
  // Page numbers count from 1 while the records are indexed from 0.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*pages)[i].page_number, i + 1);
  EXPECT_EQ((*pages)[0].page_kind, PageKind::Unknown);
  EXPECT_FALSE((*pages)[0].lattice);
  EXPECT_EQ((*pages)[2].page_kind, PageKind::Unknown);
  const PageScan& chart = (*pages)[1];
  EXPECT_EQ(chart.page_kind, PageKind::Chart);
  ASSERT_TRUE(chart.lattice);
  EXPECT_EQ(*chart.lattice, test_support::lattice_of(100, 200, 6, 6, 30, 20));
  EXPECT_FLOAT_EQ(chart.grid_confidence, 0.5f);  // every cell filled: fill factor 0.5
  EXPECT_EQ(chart.width, 612);
  EXPECT_EQ(chart.height, 792);
  EXPECT_EQ(chart.glyphs.size(), 600u);
  // 30 columns need 31 vertical rules and 20 rows need 21 horizontal ones: 52 in all.
  EXPECT_EQ(chart.segments.size(), 52u);  // the record keeps every segment
  EXPECT_TRUE(warnings.empty());
}

// Without a counter of its own the analysis asks the legend reader: a page
// of legend lines (symbol, thread number, name) is a legend page.
TEST(AnalyzePdfPages, LegendReaderTellsLegendPages) {
  const std::string legend = "BT /F1 10 Tf 40 700 Td (# 310 Black) Tj ET\n"
                             "BT /F1 10 Tf 40 680 Td (+ 321 Red) Tj ET\n"
                             "BT /F1 10 Tf 40 660 Td (% 995 Electric Blue) Tj ET\n";
  const PdfDocument document =
      open_document(fixture_of({legend, grid_content(100, 200, 6, 6, 30, 20), text_content(10)}));
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(pages);
  EXPECT_EQ((*pages)[0].page_kind, PageKind::Legend);
  EXPECT_EQ((*pages)[0].legend_rows, 3u);
  EXPECT_EQ((*pages)[1].page_kind, PageKind::Chart);
  EXPECT_EQ((*pages)[2].page_kind, PageKind::Unknown);
  // Every page carries the number of its glyphs' symbol clusters.
  EXPECT_EQ((*pages)[0].cluster_count, count_glyph_clusters((*pages)[0].glyphs));
  // Keeps the comparison above from passing with zero on both sides.
  EXPECT_GT((*pages)[0].cluster_count, 0u);
  // The stored count has to agree with the full clustering as well as with the function that only
  // counts.
  EXPECT_EQ((*pages)[1].cluster_count, cluster_glyphs((*pages)[1].glyphs).size());
}

TEST(AnalyzePdfPages, LegendCounterMakesLegendPages) {
  const PdfDocument document = open_document(fixture_of({text_content(30), grid_content(100, 200, 6, 6, 30, 20)}));
  std::vector<std::string> warnings;
  // Answers 3 for whatever page has glyphs, the chart page included. The second page still has to
  // come out as a chart, so a lattice outweighs legend rows.
  const LegendRowCounter three_rows = [](std::span<const PageGlyph> glyphs, const std::vector<FilledRect>&) {
    return glyphs.empty() ? 0u : 3u;
  };
  auto pages = analyze_pdf_pages(document, {}, warnings, three_rows);
  ASSERT_TRUE(pages);
  EXPECT_EQ((*pages)[0].page_kind, PageKind::Legend);
  EXPECT_EQ((*pages)[0].legend_rows, 3u);
  EXPECT_EQ((*pages)[1].page_kind, PageKind::Chart);
}

// A large pattern's glyph lists past the first few pages live in one arena
// that is gone, its blocks given back, once every page has let go of its
// glyphs; the first pages' lists stay in the heap.
TEST(AnalyzePdfPages, LargePatternsGlyphsGoWithTheirPages) {
  // 4 by 3 tiles make 12 pages of at least 12,500 glyphs each, enough to push the later pages'
  // lists out of the heap.
  auto document = PdfDocument::open(test_support::tiled_pattern_pdf(4, 3, 100, 125), {});
  ASSERT_TRUE(document);
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(*document, {}, warnings);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 12u);
  // Held weakly so that the test does not keep the arena alive itself. If the last page's list
  // were in the heap, its null arena would make this pointer expired and the next assertion would
  // stop the test.
  const std::weak_ptr<GlyphArena> arena = pages->back().glyphs.get_allocator().arena();
  ASSERT_FALSE(arena.expired());
  EXPECT_GE(arena.lock()->block_count(), 1u);
  std::size_t in_heap = 0, heap_bytes = 0;
  for (const PageScan& page : *pages) {
    EXPECT_GE(page.glyphs.size(), 100u * 125u) << page.page_number;
    const bool kept = page.glyphs.get_allocator().arena() != nullptr;
    if (kept) {
      EXPECT_EQ(page.glyphs.get_allocator().arena(), arena.lock()) << page.page_number;
    } else {
      // Holds only while heap pages form an unbroken run from page 1: the first gives 0 == 0, the
      // second 1 == 1. A heap page 5 after two others would compare 2 with 4 and fail.
      EXPECT_EQ(in_heap++, page.page_number - 1u) << "only the first pages stay in the heap";
      heap_bytes += page.glyphs.size() * sizeof(PageGlyph);
    }
  }
  EXPECT_GE(in_heap, 1u);
  EXPECT_LE(heap_bytes, GlyphArena::kHeapBytes);
  // Swapping hands the list to a temporary that is destroyed at the end of the statement. Clearing
  // it would leave the page holding the allocator, and with it the arena.
  for (PageScan& page : *pages) PageGlyphList().swap(page.glyphs);
  EXPECT_TRUE(arena.expired());
}

TEST(AnalyzePdfPages, RotationAndMissingMediaBox) {
  struct Case {
    const char* entries;
    float width, height;
  } cases[] = {
      {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 180", 612, 792},
      {"/MediaBox [0 0 612 792] /Rotate -90", 792, 612},
      {"", 0, 0},
  };
  // A quarter turn either way swaps width and height, a half turn leaves them, and a page without
  // a media box reports 0 by 0.
  for (const Case& c : cases) {
    const auto doc = test_support::page_document(grid_content(100, 200, 6, 6, 30, 20, false), c.entries);
    std::vector<std::string> warnings;
    auto pages = analyze_pdf_pages(doc.document, {}, warnings);
    ASSERT_TRUE(pages) << c.entries;
    EXPECT_EQ((*pages)[0].width, c.width) << c.entries;
    EXPECT_EQ((*pages)[0].height, c.height) << c.entries;
  }
  // Without a media box nothing lies on the sheet: no strict lattice.
  const auto doc = test_support::page_document(grid_content(100, 200, 6, 6, 30, 20), "");
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(doc.document, {}, warnings);
  ASSERT_TRUE(pages);
  EXPECT_FALSE((*pages)[0].lattice);
}

TEST(AnalyzePdfPages, GlyphAndPositionBudgets) {
  const PdfDocument document = open_document(fixture_of({text_content(60), text_content(60), text_content(60)}));
  std::vector<std::string> warnings;
  PdfBudgets budgets;
  budgets.glyphs = 100;  // each page is within it, the first two together are not
  auto pages = analyze_pdf_pages(document, budgets, warnings);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind, PdfImportError::Kind::TooComplex);
  EXPECT_EQ(pages.error().detail, "glyphs");
  // The glyph count runs across pages: 60 and 60 make 120, over the budget of 100. The value is
  // not 180, so the analysis stops before adding the third page.
  EXPECT_EQ(pages.error().value, 120u);

  // Resets the glyph budget too; otherwise the 180 glyphs would still be over it.
  budgets = {};
  budgets.page_positions = 39;  // 40 distinct x positions on a page
  pages = analyze_pdf_pages(document, budgets, warnings);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().detail, "page_positions");
  // The two axes are not added up: with the two text lines the sum would be 42.
  EXPECT_EQ(pages.error().value, 40u);
  // The limit is inclusive and applies to each page by itself, since three pages of 40 positions
  // pass a budget of 40.
  budgets.page_positions = 40;
  EXPECT_TRUE(analyze_pdf_pages(document, budgets, warnings));
}

// Glyphs at the given x positions (each shown `repeats` times), on one line.
std::string glyphs_at(const std::vector<float>& xs, int repeats) {
  std::string content;
  for (int r = 0; r < repeats; ++r)
    for (float x : xs) content += "BT /F1 10 Tf " + num(x) + " 700 Td (t) Tj ET\n";
  return content;
}

TEST(AnalyzePdfPages, PositionBudgetCountsDistinctHalfPoints) {
  struct Case {
    const char* name;
    std::vector<float> xs;
    int repeats;
    std::uint64_t budget;
    // Empty when the analysis should succeed, otherwise the count the error has to report.
    std::optional<std::uint64_t> refused_with;
  };
  // What counts is the number of occupied positions, not glyphs or the span between them. In the
  // first case 60 glyphs lie at 100.0 to 100.4, which doubled is 200 to 200.8, so they fit a
  // budget of 2. In the third, 2000 and 5000 lie far beyond a 612-point sheet and still count.
  const std::vector<Case> cases = {
      // More glyphs than the budget, all in one half point.
      {"one half point", {100.0f, 100.2f, 100.4f}, 20, 2, std::nullopt},
      // Far apart but only two positions.
      {"two far positions", {100.0f, 5000.0f}, 30, 2, std::nullopt},
      {"three far positions", {100.0f, 2000.0f, 5000.0f}, 30, 2, 3},
      {"three near positions", {100.0f, 101.0f, 102.0f}, 30, 2, 3},
      {"at the budget", {100.0f, 101.0f, 102.0f}, 30, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    const PdfDocument document = open_document(fixture_of({glyphs_at(c.xs, c.repeats)}));
    std::vector<std::string> warnings;
    PdfBudgets budgets;
    budgets.page_positions = c.budget;
    const auto pages = analyze_pdf_pages(document, budgets, warnings);
    if (!c.refused_with) {
      EXPECT_TRUE(pages) << c.name;
      continue;
    }
    ASSERT_FALSE(pages) << c.name;
    EXPECT_EQ(pages.error().detail, "page_positions") << c.name;
    EXPECT_EQ(pages.error().value, *c.refused_with) << c.name;
  }
}

TEST(AnalyzePdfPages, PassedDeadlineIsTimeout) {
  const PdfDocument document = open_document(fixture_of({text_content(3)}));
  std::vector<std::string> warnings;
  PdfBudgets budgets;
  // Already past when the analysis starts, so the result does not depend on how fast the machine
  // is.
  budgets.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto pages = analyze_pdf_pages(document, budgets, warnings);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind, PdfImportError::Kind::Timeout);
}

TEST(AnalyzePdfPages, EmptyPageIsAnUnknownPage) {
  const auto doc = test_support::page_document("", "/MediaBox [0 0 612 792]");
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(doc.document, {}, warnings);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ((*pages)[0].page_kind, PageKind::Unknown);
}

TEST(AnalyzePdfPages, RelaxedPassTakesAStripAndTracesRefusals) {
  // Page 1: a 1 x 5 strip of ruled cells with a symbol in each; page 2: text.
  const PdfDocument document = open_document(fixture_of({grid_content(100, 300, 10, 10, 5, 1), text_content(5)}));
  std::vector<std::string> warnings;
  // The variable belongs to the whole process, so it is unset, and the stderr capture ended,
  // before the first ASSERT. A failing ASSERT returns at once and would otherwise leave the trace
  // on for later tests.
  setenv("VELMORIN_DEBUG_GRID", "1", 1);
  ::testing::internal::CaptureStderr();
  auto pages = analyze_pdf_pages(document, {}, warnings);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("VELMORIN_DEBUG_GRID");
  ASSERT_TRUE(pages);
  ASSERT_TRUE((*pages)[0].lattice);
  EXPECT_EQ((*pages)[0].page_kind, PageKind::Chart);
  EXPECT_EQ(*(*pages)[0].lattice, test_support::lattice_of(100, 300, 10, 10, 5, 1));
  EXPECT_EQ((*pages)[0].grid_confidence, 0.0f);  // one row: no confidence
  EXPECT_FALSE((*pages)[1].lattice);
  // Compares all of stderr, so any other output during the analysis, or a change in the trace's
  // wording, fails here. The ranges are the strip's own: 5 cells of 10 points from x 100 to 150,
  // one from y 300 to 310.
  EXPECT_EQ(trace,
            "[grid] page 1 relaxed: 5x1 pitch 10.00x10.00 x [100.0..150.0] y [300.0..310.0]\n"
            "[grid] page 2 relaxed: refused, fewer than two rules on an axis\n");
}

TEST(AnalyzePdfPages, EdgeBarsTrimWhenTwoPagesHaveLattices) {
  // Two chart pages; the first has a black bar over its two left columns.
  const std::string bar = "0 g 98 200 12 120 re f\n";
  const PdfDocument document =
      open_document(fixture_of({grid_content(100, 200, 5, 5, 30, 24) + bar, grid_content(100, 200, 5, 5, 30, 24)}));
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(pages);
  ASSERT_TRUE((*pages)[0].lattice && (*pages)[1].lattice);
  // The bar covers x 98 to 110, which takes in the columns at 100 and 105. Trimming both leaves 28
  // of 30 columns and moves the left edge to 110; the other page keeps all 30.
  EXPECT_EQ((*pages)[0].lattice->cols, 28u);
  EXPECT_FLOAT_EQ((*pages)[0].lattice->x0, 110);
  EXPECT_EQ((*pages)[1].lattice->cols, 30u);
  // The same bar on a document's only chart page stays.
  const PdfDocument single = open_document(fixture_of({grid_content(100, 200, 5, 5, 30, 24) + bar}));
  pages = analyze_pdf_pages(single, {}, warnings);
  ASSERT_TRUE(pages && (*pages)[0].lattice);
  EXPECT_EQ((*pages)[0].lattice->cols, 30u);
}

// A symbol font without a Unicode map: the chart's glyphs report their byte
// codes, and the top two rows show only '5' and the bottom row only '-'.
// Those rows are chart rows, since '5' and '-' also stand among the letters;
// the ruler numbers in the body font lie outside the grid.
TEST(AnalyzePdfPages, SymbolsShownWithDigitCodesKeepTheirRows) {
  constexpr int kCols = 30, kRows = 20;
  constexpr float kX0 = 100, kY0 = 200, kPitch = 6;
  std::string content = grid_content(kX0, kY0, kPitch, kPitch, kCols, kRows, false);
  // Indexed by row plus column, so the sequence shifts by one cell from row to row, and each inner
  // row and column mixes the letters with '5' and '-'.
  const std::string inner = "A5B-C";
  for (int r = 0; r < kRows; ++r) {  // r counts from the top
    for (int c = 0; c < kCols; ++c) {
      const char code = r < 2 ? '5' : (r == kRows - 1 ? '-' : inner[static_cast<std::size_t>(r + c) % inner.size()]);
      const float x = kX0 + kPitch * (static_cast<float>(c) + 0.5f);
      // PDF y grows upwards while r counts down, so row 0 gets the highest y: 200 + 6 * 19.5 =
      // 317.
      const float y = kY0 + kPitch * (static_cast<float>(kRows - 1 - r) + 0.5f);
      content += "BT /F2 4 Tf " + num(x) + " " + num(y) + " Td (" + std::string(1, code) + ") Tj ET\n";
    }
  }
  // Labels 10, 20 and 30 stand at y 323, three points above the grid's top rule at 320.
  for (int c = 10; c <= kCols; c += 10) {
    content += "BT /F1 5 Tf " + num(kX0 + kPitch * static_cast<float>(c)) + " " + num(kY0 + kPitch * kRows + 3) +
               " Td (" + std::to_string(c) + ") Tj ET\n";
  }
  test_support::PdfFixture fixture = fixture_of({content});
  fixture.fonts = {"Helvetica", "ZapfDingbats"};
  const PdfDocument document = open_document(fixture);
  std::vector<std::string> warnings;
  auto pages = analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(pages) << pages.error().to_string();
  ASSERT_TRUE((*pages)[0].lattice);
  // Losing the top two rows or the bottom one would show as a smaller row count or a shifted
  // origin.
  EXPECT_EQ(*(*pages)[0].lattice, test_support::lattice_of(kX0, kY0, kPitch, kPitch, kCols, kRows));
}

TEST(AnalyzePdfPages, SameDocumentSameRecords) {
  const PdfDocument document =
      open_document(fixture_of({grid_content(100, 200, 6, 6, 30, 20), grid_content(50, 50, 4, 4, 40, 40)}));
  std::vector<std::string> warnings;
  auto first = analyze_pdf_pages(document, {}, warnings);
  auto second = analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(first && second);
  // Compared exactly, floats included: a second run over the same open document must repeat the
  // first to the last bit.
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].lattice, (*second)[i].lattice);
    EXPECT_EQ((*first)[i].grid_confidence, (*second)[i].grid_confidence);
    EXPECT_EQ((*first)[i].glyphs, (*second)[i].glyphs);
  }
}

// The margin differs by axis. On a 600 by 800 sheet a line ending at x -62 is dropped and one from
// -60 to -50 kept, while one starting at y 870 is also kept, so the top reaches out at least 70
// points and the left less than 62. Kept segments come back whole: the last still runs to y 1000.
TEST(ClipSegmentsToPage, KeepsWhatReachesTheWidenedSheet) {
  const std::vector<LineSegment> lines = {segment(-70, 10, -62, 10), segment(-60, 10, -50, 10),
                                          segment(700, 10, 800, 10), segment(10, 870, 10, 1000)};
  EXPECT_EQ(clip_segments_to_page(lines, 600, 800), (std::vector<LineSegment>{lines[1], lines[3]}));
  // With a side of 0 the sheet's size is unknown, and nothing is dropped.
  EXPECT_EQ(clip_segments_to_page(lines, 0, 800), lines);
}

TEST(PdfPageAnalysis, ServesTheLoadersSeam) {
  const PdfDocument document = open_document(fixture_of({grid_content(100, 200, 6, 6, 30, 20)}));
  PdfPageAnalysis analysis;
  // Calling through the base reference checks that the class can stand in wherever the interface
  // is expected.
  PageAnalysis& seam = analysis;
  std::vector<std::string> warnings;
  auto pages = seam.analyze_pdf_pages(document, {}, warnings);
  ASSERT_TRUE(pages);
  EXPECT_TRUE((*pages)[0].lattice);
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// A sheet of a chart tiled through its cells: a lattice of whole cells whose
// rules run on to the sheet's edge where `left_part` and `right_part` of a
// cell (in points) lie beyond its last full rule.
PageScan cut_sheet(float left_part, float right_part, bool rules_to_edge = true) {
  PageScan page;
  page.width = 612;
  page.height = 792;
  const float pitch = 10.29f;
  const float x0 = left_part, x1 = page.width - right_part;
  // Rounded, because the parts need not leave an exact number of cells: (612 - 6.9 - 8.6) / 10.29
  // is 57.97, so 58 columns. The last rule then falls at 603.72, not quite at `x1`.
  const auto cols = static_cast<std::uint32_t>(std::lround((x1 - x0) / pitch));
  const float y0 = 84, y1 = y0 + 60 * pitch;
  // One rule more than there are rows, 61 for 60; the columns below follow the same pattern.
  for (int r = 0; r <= 60; ++r) {
    const float y = y0 + pitch * static_cast<float>(r);
    page.segments.push_back(segment(rules_to_edge ? 0 : x0, y, rules_to_edge ? page.width : x0 + cols * pitch, y));
  }
  for (std::uint32_t c = 0; c <= cols; ++c) {
    const float x = x0 + pitch * static_cast<float>(c);
    page.segments.push_back(segment(x, y0, x, y1));
  }
  return page;
}

TEST(ExtendToCutEdges, TakesInTheCellsTheSheetsEdgesCut) {
  const float pitch = 10.29f;
  // `extra_cols` counts both sides, while `x0_shift` tells only of the left one: two extra columns
  // with a shift of one pitch mean one cell added on each side.
  const struct {
    const char* name;
    float left, right;
    bool rules_to_edge;
    std::uint32_t extra_cols;
    float x0_shift;
  } cases[] = {
      {"BothEdgesCut", 6.9f, 8.6f, true, 2, pitch},
      {"LeftEdgeCut", 1.7f, 157.7f, true, 1, pitch},
      {"RulesStopAtTheLattice", 6.9f, 8.6f, false, 0, 0},
      {"MarginsWiderThanACell", 30, 40, true, 0, 0},
      {"SheetEdgeOnARule", 0.1f, 97.4f, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageScan page = cut_sheet(c.left, c.right, c.rules_to_edge);
    // Must repeat the sum in `cut_sheet`, or the lattice passed in would not match the rules drawn
    // on the page.
    const auto cols = static_cast<std::uint32_t>(std::lround((page.width - c.right - c.left) / pitch));
    const PageLattice whole = test_support::lattice_of(c.left, 84, pitch, pitch, cols, 60);
    const PageLattice extended = extend_to_cut_edges(whole, page);
    EXPECT_EQ(extended.cols, cols + c.extra_cols);
    // Top and bottom stay as they are: the rows span y 84 to 701.4 on a 792-point sheet, which
    // leaves margins far wider than a cell, and the vertical rules end with the lattice.
    EXPECT_EQ(extended.rows, 60u);
    // The new edge may lie off the sheet: 6.9 - 10.29 = -3.39. A cut cell is added at full width,
    // so the pitch stays the same.
    EXPECT_FLOAT_EQ(extended.x0, whole.x0 - c.x0_shift);
    EXPECT_FLOAT_EQ(extended.pitch_x, whole.pitch_x);
  }
}

}  // namespace
}  // namespace velmorin::pdf

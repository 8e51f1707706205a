#include "engine/pdf/grid/page_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::glyph_at;
using test_support::lattice_of;

SeamCell cell(std::uint32_t code_point, float r, float g = 0, float b = 0) { return {r, g, b, code_point}; }

TEST(PageCellMap, FillColourUnderTheGlyphAndTheLastGlyphWins) {
  PageScan page;
  page.lattice = lattice_of(0, 0, 10, 10, 3, 3);
  FilledRect fill;
  fill.x = 0;
  fill.y = 0;
  fill.width = fill.height = 10;
  fill.r = 1;
  page.rects = {fill};
  page.glyphs = {glyph_at(U'a', 5, 5, 0, 0, 1), glyph_at(U'b', 15, 5, 0, 1, 0), glyph_at(U'c', 16, 6, 0, 0, 1),
                 glyph_at(U' ', 25, 25), glyph_at(U'd', 5, 30), glyph_at(U'e', 30, 15)};
  const PageCellMap map = page_cell_map(page);
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at({0, 2}), cell(U'a', 1, 0, 0));   // on the red square
  EXPECT_EQ(map.at({1, 2}), cell(U'c', 0, 0, 1));   // the later glyph
  EXPECT_EQ(map.at({2, 0}).code_point, U' ');        // spaces count
  EXPECT_EQ(map.at({2, 1}).code_point, U'e');        // right edge: last column
  EXPECT_TRUE(page_cell_map(PageScan{}).empty());
}

// A lattice of negative pitch puts cells below its last row: the map keeps
// them, sorted and searched, with the same last-glyph rule.
TEST(PageCellMap, CellsOutsideTheLatticeRows) {
  PageScan page;
  page.lattice = PageLattice{0, 0, 30, 30, 10, -10, 3, 3};
  page.glyphs = {glyph_at(U'a', 5, 5), glyph_at(U'b', 15, 0), glyph_at(U'c', 6, 6)};
  const PageCellMap map = page_cell_map(page);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at({0, 3}).code_point, U'c');  // floor(5 / -10) = -1: the row past the last
  EXPECT_EQ(map.at({1, 2}).code_point, U'b');
  EXPECT_FALSE(map.find({0, 2}));
  EXPECT_THROW((void)map.at({2, 2}), std::out_of_range);
}

// A map of the edge band answers as the whole map for every cell within the
// band and reads every other cell as empty, on the table over the lattice
// and on the sorted list alike, squares under the glyphs included.
TEST(PageCellMap, EdgeBandAnswersAsTheWholeMapWithinTheBand) {
  struct Case {
    const char* name;
    PageLattice lattice;
    std::uint32_t band;
    std::uint32_t every;  // a glyph in every this many cells
    bool leaves_out;      // some glyphs lie between the band's sides
  } cases[] = {
      {"table, wide and tall", lattice_of(0, 0, 10, 10, 20, 16), 3, 1, true},
      {"table, band of one", lattice_of(0, 0, 10, 10, 9, 7), 1, 1, true},
      {"table, band covering the lattice", lattice_of(0, 0, 10, 10, 9, 5), 3, 1, false},
      {"sorted, sparse glyphs", lattice_of(0, 0, 10, 10, 100, 100), 4, 300, true},
      {"sorted, cells past the last row", PageLattice{0, 0, 120, 100, 10, -10, 12, 10}, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageScan page;
    page.lattice = c.lattice;
    const float pitch_y = std::fabs(c.lattice.pitch_y);
    for (std::uint32_t col = 0; col < c.lattice.cols; ++col) {
      for (std::uint32_t row = 0; row < 2 * c.lattice.rows; ++row) {
        const float x = c.lattice.x0 + c.lattice.pitch_x * (static_cast<float>(col) + 0.5f);
        const float y = c.lattice.y1 - pitch_y * (static_cast<float>(row) + 0.5f);
        if ((col * 7 + row) % c.every != 0) continue;
        page.glyphs.push_back(glyph_at(U'A' + (col * 7 + row) % 23, x, y, 0, 0, 0));
        if ((col + row) % 3 == 0) {
          FilledRect fill;
          fill.x = x - c.lattice.pitch_x / 2;
          fill.y = y - pitch_y / 2;
          fill.width = c.lattice.pitch_x;
          fill.height = pitch_y;
          fill.r = static_cast<float>(col) / 32.0f;
          fill.g = static_cast<float>(row) / 32.0f;
          page.rects.push_back(fill);
        }
      }
    }
    const PageCellMap whole = page_cell_map(page);
    const PageCellMap band = page_cell_map(page, c.band);
    ASSERT_GT(whole.size(), 0u);
    std::size_t in_band = 0, left_out = 0;
    const auto cols = static_cast<std::int32_t>(c.lattice.cols), rows = static_cast<std::int32_t>(c.lattice.rows);
    for (std::int32_t col = -cols; col <= 3 * cols; ++col) {
      for (std::int32_t row = -rows; row <= 3 * rows; ++row) {
        const LatticeCell at{col, row};
        const bool near_edge = col < static_cast<std::int32_t>(c.band) || row < static_cast<std::int32_t>(c.band) ||
                               col >= static_cast<std::int32_t>(c.lattice.cols - c.band) ||
                               row >= static_cast<std::int32_t>(c.lattice.rows - c.band);
        if (near_edge) {
          EXPECT_EQ(band.find(at), whole.find(at)) << col << "," << row;
          in_band += whole.find(at).has_value();
        } else {
          EXPECT_FALSE(band.find(at)) << col << "," << row;
          left_out += whole.find(at).has_value();
        }
      }
    }
    EXPECT_EQ(band.size(), in_band);
    EXPECT_EQ(whole.size(), in_band + left_out);
    EXPECT_EQ(left_out > 0, c.leaves_out);
  }
}

// Glyphs on and a hair either side of every line of the lattice, on
// lattices of awkward origins and pitches: the edge band's map holds each
// band cell's glyph as the whole map does, however the lines round.
TEST(PageCellMap, EdgeBandKeepsTheGlyphsOnItsInnerLines) {
  struct Case {
    PageLattice lattice;
    std::uint32_t band;
  } cases[] = {
      {lattice_of(37.3f, 51.7f, 4.37f, 3.91f, 23, 19), 6},
      {lattice_of(-812.55f, 1033.1f, 0.713f, 0.659f, 40, 31), 3},
      {lattice_of(0.1f, 0.2f, 12.0f / 7.0f, 10.0f / 3.0f, 15, 17), 1},
  };
  for (const Case& c : cases) {
    const PageLattice& l = c.lattice;
    SCOPED_TRACE(std::to_string(l.x0) + "," + std::to_string(l.y0) + " pitch " + std::to_string(l.pitch_x));
    PageScan page;
    page.lattice = l;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i <= l.cols; ++i) {
      for (std::uint32_t j = 0; j <= l.rows; ++j) {
        const float x = l.x0 + static_cast<float>(i) * l.pitch_x;
        const float y = l.y0 + static_cast<float>(j) * l.pitch_y;
        for (const float dx : {std::nextafter(x, -1e9f), x, std::nextafter(x, 1e9f)}) {
          for (const float dy : {std::nextafter(y, -1e9f), y, std::nextafter(y, 1e9f)}) {
            page.glyphs.push_back(glyph_at(U'A' + n++ % 23, dx, dy, 0, 0, 0));
          }
        }
      }
    }
    const PageCellMap whole = page_cell_map(page);
    const PageCellMap band = page_cell_map(page, c.band);
    std::size_t in_band = 0;
    for (std::uint32_t col = 0; col < l.cols; ++col) {
      for (std::uint32_t row = 0; row < l.rows; ++row) {
        const bool near_edge = col < c.band || row < c.band || col >= l.cols - c.band || row >= l.rows - c.band;
        const LatticeCell at{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
        if (!near_edge) continue;
        ASSERT_TRUE(whole.find(at)) << col << "," << row;
        EXPECT_EQ(band.find(at), whole.find(at)) << col << "," << row;
        ++in_band;
      }
    }
    EXPECT_EQ(band.size(), in_band);
  }
}

TEST(SeamStats, ConsistentRecolouringCountsAsMatched) {
  std::vector<SeamPair> pairs;
  const float colours[3] = {0.2f, 0.5f, 0.8f};
  for (int i = 0; i < 30; ++i) {
    const float c = colours[i % 3];
    pairs.push_back({cell(U'A' + i % 3, c), cell(U'A' + i % 3, c * 0.5f, 0.3f)});  // every colour darkened
  }
  const SeamStats stats = seam_stats(pairs, 30);
  EXPECT_EQ(stats, (SeamStats{3, 3, 30, 30}));
  // Two second colours and three code points: not enough to trust the mapping.
  std::vector<SeamPair> few;
  for (int i = 0; i < 30; ++i) few.push_back({cell(U'A' + i % 3, i % 2 ? 0.2f : 0.8f), cell(U'A' + i % 3, i % 2 ? 0.1f : 0.4f, 0.5f)});
  EXPECT_EQ(seam_stats(few, 30).matched, 0u);
  EXPECT_TRUE(same_seam_colour({cell(1, 0.5f), cell(1, 0.505f)}));
  EXPECT_FALSE(same_seam_colour({cell(1, 0.5f), cell(1, 0.6f)}));
}

TEST(ScoreSeam, VarietyAndMatchRules) {
  struct Case {
    const char* name;
    SeamStats stats;
    std::uint32_t potential;
    bool accepted;
  } cases[] = {
      {"full match, varied", {4, 3, 100, 100}, 100, true},
      {"two code points never", {2, 5, 100, 100}, 100, false},
      {"few colours, four symbols, 95% of populated", {4, 2, 95, 100}, 100, true},
      {"few colours, three symbols", {3, 2, 100, 100}, 100, false},
      {"few colours, four symbols, 94%", {4, 2, 94, 100}, 100, false},
      {"sparse but consistent", {3, 3, 40, 42}, 80, true},
      {"sparse and half empty", {3, 3, 38, 39}, 80, false},
      {"below 85% and not sparse", {3, 3, 84, 100}, 100, false},
  };
  for (const Case& c : cases) EXPECT_EQ(score_seam(c.stats, c.potential, "rows", 1).accepted, c.accepted) << c.name;
}

TEST(PairColOverlap, FindsTheRepeatedColumns) {
  for (std::uint32_t repeated : {1u, 2u, 4u, 6u}) {
    const PageScan left = chart_sheet(0, 0, 40, 30, 1);
    const PageScan right = chart_sheet(40 - repeated, 0, 30, 30, 2);
    const SeamOverlap overlap = pair_col_overlap(left, right);
    EXPECT_EQ(overlap.width, repeated);
    EXPECT_FLOAT_EQ(overlap.frac, 1.0f);
  }
  const PageScan left = chart_sheet(0, 0, 40, 30, 1);
  EXPECT_EQ(pair_col_overlap(left, chart_sheet(40, 0, 30, 30, 2)).width, 0u);
  // Lattices of two rows: no column seam is tried.
  EXPECT_EQ(pair_col_overlap(chart_sheet(0, 0, 40, 2, 1), chart_sheet(38, 0, 30, 2, 2)).width, 0u);
  EXPECT_EQ(pair_col_overlap(left, PageScan{}).width, 0u);
}

TEST(PairColOverlap, ThreeRowsStartAtWidthThree) {
  // S = 3: widths 1 and 2 (3 and 6 positions) are not tried.
  setenv("VELMORIN_DEBUG_PAGINATION", "1", 1);
  ::testing::internal::CaptureStderr();
  (void)pair_col_overlap(chart_sheet(0, 0, 40, 3, 1), chart_sheet(37, 0, 30, 3, 2));
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("VELMORIN_DEBUG_PAGINATION");
  EXPECT_EQ(trace.rfind("[seam] cols n=3 potential=9 ", 0), 0u) << trace;
}

// The overlap of two pages found width by width from the strip statistics
// of the cell maps, as the seam vote's rule states it: the widest width
// whose strip is accepted.
SeamOverlap overlap_by_strips(const PageScan& a, const PageScan& b, bool rows) {
  if (!a.lattice || !b.lattice) return {};
  const PageLattice& la = *a.lattice;
  const PageLattice& lb = *b.lattice;
  const std::uint32_t span = rows ? std::min(la.cols, lb.cols) : std::min(la.rows, lb.rows);
  if (span <= 2) return {};
  const std::uint32_t limit = std::min({6u, rows ? la.rows : la.cols, rows ? lb.rows : lb.cols});
  const PageCellMap map_a = page_cell_map(a);
  const PageCellMap map_b = page_cell_map(b);
  SeamOverlap found;
  for (std::uint32_t width = 1; width <= limit; ++width) {
    const std::uint32_t potential = span * width;
    if (potential < 8) continue;
    const SeamStats stats = rows ? row_strip_stats(map_a, la.rows, map_b, span, width)
                                 : col_strip_stats(map_a, la.cols, map_b, span, width);
    const SeamScore score = score_seam(stats, potential, rows ? "rows" : "cols", width);
    if (score.accepted) found = {width, score.frac};
  }
  return found;
}

// The seam vote reads each strip cell once for all widths; it must find what
// the strips compared width by width find: repeated bands of every width,
// none, pages of few lines or of different spans, and damaged pages (glyphs
// missing near the seam, symbols changed, squares under some cells, glyphs
// outside the lattice).
TEST(PairOverlaps, AgreeWithTheStripsComparedWidthByWidth) {
  struct Case {
    const char* name;
    std::uint32_t first_lines, second_lines, repeated, first_span, second_span;
    int damage;  // 0 none, 1 glyphs missing, 2 symbols changed, 3 squares and strays
  };
  const Case cases[] = {
      {"no band", 40, 30, 0, 30, 30, 0},        {"one line", 40, 30, 1, 30, 30, 0},
      {"three lines", 40, 30, 3, 30, 30, 0},    {"six lines", 40, 30, 6, 30, 30, 0},
      {"few lines", 4, 3, 2, 30, 30, 0},        {"spans differ", 40, 30, 4, 30, 24, 0},
      {"narrow span", 40, 30, 2, 3, 3, 0},      {"glyphs missing", 40, 30, 4, 30, 30, 1},
      {"symbols changed", 40, 30, 5, 30, 30, 2}, {"squares and strays", 40, 30, 3, 30, 30, 3},
  };
  const auto damage = [](PageScan& page, int kind, std::uint32_t salt) {
    if (kind == 1) {
      std::vector<PageGlyph> kept;
      for (std::size_t i = 0; i < page.glyphs.size(); ++i)
        if ((i * 7 + salt) % 5 != 0) kept.push_back(page.glyphs[i]);
      page.glyphs = page_glyph_list(std::move(kept));
    } else if (kind == 2) {
      for (std::size_t i = 0; i < page.glyphs.size(); i += 3) page.glyphs[i].code_point = U'a' + (i + salt) % 3;
    } else if (kind == 3) {
      const PageLattice& l = *page.lattice;
      for (std::size_t i = 0; i < page.glyphs.size(); i += 4) {
        const PageGlyph& g = page.glyphs[i];
        page.rects.push_back(
            {0, g.x - l.pitch_x / 2, g.y - l.pitch_y / 2, l.pitch_x, l.pitch_y, 0.3f, 0.4f, (salt % 2) * 0.5f});
      }
      page.glyphs.push_back(glyph_at(U'Z', l.x0 - 20, l.y0 - 20));
      page.glyphs.push_back(glyph_at(U'Y', l.x1 + 1, l.y1 + 1));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows: the upper page's last lines repeated at the top of the lower one.
    PageScan upper = chart_sheet(0, 0, c.first_span, c.first_lines, 1);
    PageScan lower = chart_sheet(0, c.first_lines - c.repeated, c.second_span, c.second_lines, 2);
    // Columns: the left page's last columns repeated at the right one's left.
    PageScan left = chart_sheet(0, 0, c.first_lines, c.first_span, 3);
    PageScan right = chart_sheet(c.first_lines - c.repeated, 0, c.second_lines, c.second_span, 4);
    damage(upper, c.damage, 1);
    damage(lower, c.damage, 2);
    damage(left, c.damage, 3);
    damage(right, c.damage, 4);
    EXPECT_EQ(pair_row_overlap(upper, lower), overlap_by_strips(upper, lower, true));
    EXPECT_EQ(pair_col_overlap(left, right), overlap_by_strips(left, right, false));
  }
}

struct Sheets {
  std::vector<PageScan> records;
  PageRefs refs() const {
    PageRefs out;
    for (const PageScan& page : records) out.push_back(&page);
    return out;
  }
};

PageLayout grid_of(std::uint64_t rows, std::uint64_t cols) {
  PageLayout layout{{}, rows, cols};
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c) layout.positions.push_back({r, c});
  return layout;
}

// A chart of the given page-column widths and page-row heights cut into
// pages with `row_overlap` rows and `col_overlap` columns repeated.
Sheets cut_sheets(const std::vector<std::uint32_t>& widths, const std::vector<std::uint32_t>& heights,
                 std::uint32_t col_overlap, std::uint32_t row_overlap) {
  Sheets sheets;
  std::uint32_t row0 = 0;
  for (std::uint32_t height : heights) {
    std::uint32_t col0 = 0;
    for (std::uint32_t width : widths) {
      sheets.records.push_back(chart_sheet(col0, row0, width, height, static_cast<std::uint32_t>(sheets.records.size() + 1)));
      col0 += width - col_overlap;
    }
    row0 += height - row_overlap;
  }
  return sheets;
}

TEST(VotePageOverlaps, SeamsOfA2x2GridVote) {
  const Sheets sheets = cut_sheets({40, 30}, {30, 20}, 3, 2);
  const OverlapFinding finding = vote_page_overlaps(sheets.refs(), grid_of(2, 2));
  EXPECT_EQ(finding, (OverlapFinding{2, 3, 1.0f, 0}));
  // One page, or a layout that does not match the pages: nothing found.
  EXPECT_EQ(vote_page_overlaps({sheets.refs()[0]}, grid_of(1, 1)), OverlapFinding{});
  EXPECT_EQ(vote_page_overlaps(sheets.refs(), grid_of(1, 2)), OverlapFinding{});
}

TEST(VotePageOverlaps, EqualVotesGoToTheWiderOverlap) {
  // Row of five pages: two seams repeat 1 column, two repeat 3.
  Sheets sheets;
  const std::uint32_t overlaps[4] = {1, 3, 1, 3};
  std::uint32_t col0 = 0;
  for (int i = 0; i < 5; ++i) {
    sheets.records.push_back(chart_sheet(col0, 0, 30, 30, static_cast<std::uint32_t>(i + 1)));
    if (i < 4) col0 += 30 - overlaps[i];
  }
  EXPECT_EQ(vote_page_overlaps(sheets.refs(), grid_of(1, 5)).detected_cols, 3u);
}

TEST(ApplyDeclaredSeams, FillsOnlyAnAxisVotingLeftEmpty) {
  // Page columns 80 and 80 wide with 3 columns repeated, declared width 157,
  // and nothing found by voting: the seam bears out an overlap of 3.
  Sheets sheets = cut_sheets({80, 80}, {40}, 3, 0);
  const OverlapFinding empty{};
  const OverlapFinding declared = apply_declared_seams(sheets.refs(), grid_of(1, 2), {{157, 40}}, empty);
  EXPECT_EQ(declared.detected_cols, 3u);
  EXPECT_GE(declared.confidence, 0.95f);
  // Widths that add up to a declared width: no overlap.
  EXPECT_EQ(apply_declared_seams(sheets.refs(), grid_of(1, 2), {{160, 40}}, empty), empty);
  // An axis voting filled is left alone.
  const OverlapFinding found{0, 2, 0.5f, 0};
  EXPECT_EQ(apply_declared_seams(sheets.refs(), grid_of(1, 2), {{157, 40}}, found), found);
  EXPECT_EQ(apply_declared_seams(sheets.refs(), grid_of(1, 2), {}, empty), empty);
}

TEST(ApplyDeclaredSeams, TracesEachTriedOverlap) {
  Sheets sheets = cut_sheets({80, 80}, {40}, 3, 0);
  setenv("VELMORIN_DEBUG_PAGINATION", "1", 1);
  ::testing::internal::CaptureStderr();
  (void)apply_declared_seams(sheets.refs(), grid_of(1, 2), {{157, 40}}, OverlapFinding{});
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("VELMORIN_DEBUG_PAGINATION");
  EXPECT_EQ(trace, "[declared-seam] cols total=160 joins=1 ov=3 implied=157 corroborating=1/1 -> true\n");
}

}  // namespace
}  // namespace velmorin::pdf

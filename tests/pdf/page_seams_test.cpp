#include "engine/pdf/grid/page_seams.h"

#include <gtest/gtest.h>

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

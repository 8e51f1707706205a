#include "engine/pdf/grid/sheet_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::glyph_at;
using test_support::lattice_of;
using test_support::ruled_grid;

constexpr float kPitch = 5;

// Adds a ruled block of cols x rows cells with a symbol in every cell.
void add_block(PageScan& page, float x0, float y0, std::uint32_t cols, std::uint32_t rows, bool ruled = true) {
  const PageScan block = chart_sheet(0, 0, cols, rows, 1, kPitch, x0, y0);
  page.glyphs.insert(page.glyphs.end(), block.glyphs.begin(), block.glyphs.end());
  if (!ruled) return;
  const auto rules = ruled_grid(x0, y0, kPitch, kPitch, static_cast<int>(cols), static_cast<int>(rows));
  page.segments.insert(page.segments.end(), rules.begin(), rules.end());
}

PageScan sheet(const PageLattice& lattice) {
  PageScan page;
  page.page_kind = PageKind::Chart;
  page.page_number = 3;
  page.width = 612;
  page.height = 792;
  page.lattice = lattice;
  return page;
}

TEST(SplitSheetBlocks, TwoBlocksSideBySideLeftFirst) {
  PageScan page = sheet(lattice_of(200, 40, kPitch, kPitch, 20, 20));  // the right block's lattice
  add_block(page, 200, 40, 20, 20);
  add_block(page, 30, 40, 20, 20);
  const auto blocks = split_sheet_blocks(page);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0].lattice->x0, 30);
  EXPECT_EQ((*blocks)[1].lattice->x0, 200);
  for (const PageScan& block : *blocks) {
    EXPECT_EQ(block.lattice->cols, 20u);
    EXPECT_EQ(block.lattice->rows, 20u);
    EXPECT_EQ(block.glyphs.size(), 400u);
    EXPECT_EQ(block.page_kind, PageKind::Chart);
    EXPECT_EQ(block.page_number, 3u);
    EXPECT_EQ(block.width, 612);
    EXPECT_EQ(block.height, 792);
    EXPECT_GE(block.grid_confidence, 0.5f);
    EXPECT_GT(block.cluster_count, 0u);
    EXPECT_TRUE(block.paths.empty());
  }
}

TEST(SplitSheetBlocks, HigherBlockFirstWhateverItsX) {
  PageScan page = sheet(lattice_of(200, 40, kPitch, kPitch, 20, 20));
  add_block(page, 200, 40, 20, 20);
  add_block(page, 30, 300, 20, 20);
  const auto blocks = split_sheet_blocks(page);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0].lattice->y0, 300);
  EXPECT_EQ((*blocks)[1].lattice->y0, 40);
}

TEST(SplitSheetBlocks, PagesThatDoNotSplit) {
  PageScan no_lattice = sheet({});
  no_lattice.lattice.reset();
  EXPECT_FALSE(split_sheet_blocks(no_lattice));
  PageScan flat = sheet(PageLattice{200, 40, 300, 140, 0, 5, 20, 20});
  add_block(flat, 200, 40, 20, 20);
  add_block(flat, 30, 40, 20, 20);
  EXPECT_FALSE(split_sheet_blocks(flat));

  // 280 symbols outside: below 300.
  PageScan few_outside = sheet(lattice_of(200, 40, kPitch, kPitch, 20, 20));
  add_block(few_outside, 200, 40, 20, 20);
  add_block(few_outside, 30, 40, 20, 14);
  EXPECT_FALSE(split_sheet_blocks(few_outside));

  // 400 outside of 2,500: below a fifth.
  PageScan small_share = sheet(lattice_of(200, 40, kPitch, kPitch, 60, 35));
  add_block(small_share, 200, 40, 60, 35);
  add_block(small_share, 30, 40, 20, 20);
  EXPECT_FALSE(split_sheet_blocks(small_share));

  // Labels and glyphs off the sheet are no symbols: 400 digits outside.
  PageScan labels = sheet(lattice_of(200, 40, kPitch, kPitch, 20, 20));
  add_block(labels, 200, 40, 20, 20);
  for (int i = 0; i < 400; ++i) labels.glyphs.push_back(glyph_at(U'0' + i % 10, 30.0f + i % 20 * kPitch, 40.0f + i / 20 * kPitch));
  for (int i = 0; i < 400; ++i) labels.glyphs.push_back(glyph_at(U'A', 700.0f + i % 20 * kPitch, 40.0f + i / 20 * kPitch));
  EXPECT_FALSE(split_sheet_blocks(labels));

  // A second block at another cell pitch is no block of this chart.
  PageScan other_pitch = sheet(lattice_of(200, 40, kPitch, kPitch, 20, 20));
  add_block(other_pitch, 200, 40, 20, 20);
  const PageScan coarse = chart_sheet(0, 0, 20, 20, 1, 7, 20, 300);
  other_pitch.glyphs.insert(other_pitch.glyphs.end(), coarse.glyphs.begin(), coarse.glyphs.end());
  const auto rules = ruled_grid(20, 300, 7, 7, 20, 20);
  other_pitch.segments.insert(other_pitch.segments.end(), rules.begin(), rules.end());
  EXPECT_FALSE(split_sheet_blocks(other_pitch));
}

// Blocks must hold clearly more than the page's one lattice: here two
// recorded blocks of 400 symbols against 700 inside the page lattice, which
// also covers two groups too small to be blocks. (A block with every cell
// filled scores half: full lattices are suspect.)
TEST(SplitSheetBlocks, CutRejectedWhenBlocksAddLittle) {
  PageScan page = sheet(lattice_of(30, 40, kPitch, kPitch, 20, 72));  // y 40..400
  add_block(page, 30, 40, 20, 20);
  add_block(page, 30, 200, 10, 15, false);
  add_block(page, 30, 320, 10, 15, false);
  add_block(page, 200, 40, 20, 20);
  setenv("VELMORIN_DEBUG_PAGINATION", "1", 1);
  ::testing::internal::CaptureStderr();
  const auto blocks = split_sheet_blocks(page);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("VELMORIN_DEBUG_PAGINATION");
  EXPECT_FALSE(blocks);
  EXPECT_EQ(trace,
            "[pagination] sheet 3 block 20x20 @ (30,40) cell 5.00 ink=400 score=0.50\n"
            "[pagination] sheet 3 block 20x20 @ (200,40) cell 5.00 ink=400 score=0.50\n"
            "[pagination] sheet 3 cut rejected: 800 block ink vs 700 in one grid\n");
}

}  // namespace
}  // namespace velmorin::pdf

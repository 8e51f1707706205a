#include "engine/pdf/grid/chart_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

#include "engine/pdf/grid/cell_signature.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::glyph_at;
using test_support::lattice_of;

// The positions of `pages` in `all`, to compare kept lists readably.
std::vector<std::size_t> indices(const PageRefs& kept, const PageRefs& all) {
  std::vector<std::size_t> out;
  for (const PageScan* page : kept) out.push_back(static_cast<std::size_t>(std::find(all.begin(), all.end(), page) - all.begin()));
  return out;
}

// A page showing the first `marks` cells of a chart_sheet of cols x rows.
PageScan partial_sheet(std::uint32_t cols, std::uint32_t rows, std::size_t marks, float pitch = 5) {
  PageScan page = chart_sheet(0, 0, cols, rows, 1, pitch);
  page.glyphs.resize(std::min(marks, page.glyphs.size()));
  return page;
}

TEST(DropDuplicateChartPages, SameCellsAnywhereAtAnyPitchAreDropped) {
  const PageScan first = chart_sheet(0, 0, 20, 20, 1);
  PageScan moved = chart_sheet(0, 0, 20, 20, 2, 7.5f, 100, 200);  // another place and pitch
  for (PageGlyph& glyph : moved.glyphs) glyph.set_fill(1 - glyph.r(), glyph.g(), glyph.b());  // and other colours
  const PageScan shifted = chart_sheet(1, 0, 20, 20, 3);           // shifted by one cell
  const PageScan wider = [] {
    PageScan page = chart_sheet(0, 0, 20, 20, 4);
    page.lattice = lattice_of(30, 40, 5, 5, 21, 20);  // the same cells on a lattice one column wider
    return page;
  }();
  const PageScan no_lattice_a, no_lattice_b;
  PageScan empty_lattice_a;
  empty_lattice_a.lattice = lattice_of(0, 0, 5, 5, 10, 10);
  const PageScan empty_lattice_b = empty_lattice_a;
  const PageRefs all{&first, &moved, &shifted, &wider, &no_lattice_a, &no_lattice_b, &empty_lattice_a, &empty_lattice_b};
  EXPECT_EQ(indices(drop_duplicate_chart_pages(all), all), (std::vector<std::size_t>{0, 2, 3, 4, 5, 6, 7}));
}

TEST(DropDuplicateChartPages, PagesThatTheirRulersPlaceApartAreKept) {
  // Two tiles of a plain background: the same cells, but their numbers show
  // them at different places in the chart.
  PageScan first = chart_sheet(0, 0, 20, 20, 1);
  PageScan second = chart_sheet(0, 0, 20, 20, 2);
  test_support::add_rulers(first, 0, 0);
  test_support::add_rulers(second, 0, 20);
  EXPECT_EQ(drop_duplicate_chart_pages({&first, &second}).size(), 2u);
  // The same numbers on both: a copy.
  PageScan copy = chart_sheet(0, 0, 20, 20, 3);
  test_support::add_rulers(copy, 0, 0);
  EXPECT_EQ(drop_duplicate_chart_pages({&first, &copy}).size(), 1u);
}

TEST(DropDuplicateChartPages, RightEdgeInLastColumnTopEdgeLeftOut) {
  PageScan a;
  a.lattice = lattice_of(0, 0, 10, 10, 2, 2);
  a.glyphs = {glyph_at(U'x', 20, 5), glyph_at(U'y', 5, 20)};  // right edge: column 1; top edge: left out
  PageScan b;
  b.lattice = a.lattice;
  b.glyphs = {glyph_at(U'x', 15, 5)};
  EXPECT_EQ(drop_duplicate_chart_pages({&a, &b}).size(), 1u);
}

TEST(DropDuplicateChartPages, PagesOfOneSymbolDifferByColour) {
  // Coloured squares read as one mark in every cell: three parts of one
  // chart, the first again, and the first again with one cell recoloured.
  const auto squares = [](std::uint32_t col0) {
    PageScan page = chart_sheet(col0, 0, 20, 20);
    for (PageGlyph& glyph : page.glyphs) glyph.code_point = U'#';
    return page;
  };
  const PageScan left = squares(0), middle = squares(20), right = squares(40), again = squares(0);
  PageScan recoloured = squares(0);
  PageGlyph& changed = recoloured.glyphs[7];
  changed.set_fill(changed.r(), 1 - changed.g(), changed.b());
  const PageRefs all{&left, &middle, &right, &again, &recoloured};
  EXPECT_EQ(indices(drop_duplicate_chart_pages(all), all), (std::vector<std::size_t>{0, 1, 2, 4}));
}

TEST(DetectSameSheetPages, PoorerLaterCopyOfTheSameSheetGoes) {
  const PageScan rich = partial_sheet(20, 20, 400);
  const PageScan poor = partial_sheet(20, 20, 300);
  EXPECT_EQ(indices(detect_same_sheet_pages({&rich, &poor}), {&rich, &poor}), (std::vector<std::size_t>{0}));
  // The richer copy later: both stay.
  EXPECT_EQ(detect_same_sheet_pages({&poor, &rich}).size(), 2u);
  // One column more on the richer page: not the same sheet.
  PageScan wider = rich;
  wider.lattice = lattice_of(30, 40, 5, 5, 21, 20);
  EXPECT_EQ(detect_same_sheet_pages({&wider, &poor}).size(), 2u);
  // At most 199 marks: never dropped.
  const PageScan few = partial_sheet(20, 20, 199);
  EXPECT_EQ(detect_same_sheet_pages({&rich, &few}).size(), 2u);
}

// The sheet-mark tally counts the marks (position in units of pitch, code
// point) and code points that sorting the marks counts, also where several
// code points share a position (a symbol drawn over a box glyph), however
// often each is drawn there.
TEST(SheetMarkTally, CountsEveryCodePointAtAPositionOnce) {
  struct Case {
    const char* name;
    int box_under;       // 0: none, 1: a box glyph under every symbol, 2: drawn twice
    bool third_on_one;   // a third code point at the first position
    bool symbol_twice;   // every symbol drawn again at its place
    std::uint64_t marks;
    std::uint64_t code_points;
  } cases[] = {
      {"one mark a position", 0, false, false, 48, 4},
      {"a box under every symbol", 1, false, false, 96, 5},
      {"the box drawn twice", 2, false, false, 96, 5},
      {"three code points at one position", 1, true, false, 97, 6},
      {"symbols drawn twice", 1, false, true, 96, 5},
  };
  const PageLattice lattice = lattice_of(30, 40, 5, 5, 8, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageScan page;
    page.lattice = lattice;
    for (std::uint32_t col = 0; col < lattice.cols; ++col) {
      for (std::uint32_t row = 0; row < lattice.rows; ++row) {
        const float x = lattice.x0 + 5.0f * static_cast<float>(col) + 2.5f;
        const float y = lattice.y0 + 5.0f * static_cast<float>(row) + 2.5f;
        for (int i = 0; i < c.box_under; ++i) page.glyphs.push_back(glyph_at(0x25A0, x, y));
        const char32_t symbol = U'A' + (col + row) % 4;
        page.glyphs.push_back(glyph_at(symbol, x, y));
        if (c.symbol_twice) page.glyphs.push_back(glyph_at(symbol, x, y));
        if (c.third_on_one && col == 0 && row == 0) page.glyphs.push_back(glyph_at(U'Z', x, y));
      }
    }
    SheetMarkTally tally(lattice, page.glyphs.size());
    std::set<std::tuple<std::int64_t, std::int64_t, char32_t>> sorted;
    for (const PageGlyph& glyph : page.glyphs) {
      tally.add(glyph);
      sorted.emplace(std::lround(glyph.x / 5.0f), std::lround(glyph.y / 5.0f), glyph.code_point);
    }
    std::set<char32_t> code_points;
    for (const auto& mark : sorted) code_points.insert(std::get<2>(mark));
    const std::optional<SheetMarkCount> count = tally.count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->marks, c.marks);
    EXPECT_EQ(count->code_points, c.code_points);
    EXPECT_EQ(count->marks, sorted.size());
    EXPECT_EQ(count->code_points, code_points.size());
  }
}

TEST(ChartPageFilters, SummariesOfAnotherLatticeAreNotRead) {
  // What page analysis counted on a lattice the page no longer has (here
  // made to claim no marks, or far more) must not decide anything.
  const auto stale = [](PageScan page, std::uint64_t marks) {
    PageLattice refitted = *page.lattice;
    refitted.pitch_x += 0.5f;
    page.scored = ScoredLattice{refitted, marks, CellMarkSummary{marks, 0, true}, SheetMarkCount{marks, 1}};
    return page;
  };
  const PageScan first = stale(chart_sheet(0, 0, 20, 20, 1), 0);
  const PageScan copy = stale(chart_sheet(0, 0, 20, 20, 2), 0);
  EXPECT_EQ(drop_duplicate_chart_pages({&first, &copy}).size(), 1u);
  const PageScan rich = stale(partial_sheet(20, 20, 400), 0);
  const PageScan poor = stale(partial_sheet(20, 20, 300), 1000);
  EXPECT_EQ(indices(detect_same_sheet_pages({&rich, &poor}), {&rich, &poor}), (std::vector<std::size_t>{0}));
}

TEST(DropNearDuplicatePages, ContainmentOfNinetyPercentDrops) {
  const PageScan kept = partial_sheet(20, 20, 400);
  // 180 of 200 marks on the kept page: exactly 0.9.
  PageScan candidate = partial_sheet(20, 20, 180);
  for (std::uint32_t i = 0; i < 20; ++i) candidate.glyphs.push_back(glyph_at(U'Z', 32.5f + 5 * i, 42.5f));
  ASSERT_EQ(candidate.glyphs.size(), 200u);
  EXPECT_EQ(drop_near_duplicate_pages({&kept, &candidate}).size(), 1u);

  const PageScan few = partial_sheet(20, 20, 199);
  EXPECT_EQ(drop_near_duplicate_pages({&kept, &few}).size(), 2u);
  PageScan two_symbols = partial_sheet(20, 20, 300);
  for (PageGlyph& glyph : two_symbols.glyphs) glyph.code_point = glyph.code_point % 2 ? U'A' : U'B';
  PageScan two_kept = partial_sheet(20, 20, 400);
  for (PageGlyph& glyph : two_kept.glyphs) glyph.code_point = glyph.code_point % 2 ? U'A' : U'B';
  EXPECT_EQ(drop_near_duplicate_pages({&two_kept, &two_symbols}).size(), 2u);
  // Another pitch (9% apart) is never compared.
  PageScan other_pitch = partial_sheet(20, 20, 300);
  other_pitch.lattice->pitch_x = other_pitch.lattice->pitch_y = 5.5f;
  EXPECT_EQ(drop_near_duplicate_pages({&kept, &other_pitch}).size(), 2u);
}

// A chart drawn as one page at a small pitch and again over four enlarged
// pages: the one-page copy is read, the four pages go.
TEST(GroupPagesByPitch, KeepsTheMatchingGroupWithFewestPages) {
  const PageScan whole = chart_sheet(0, 0, 80, 100, 1, 4.0f);
  const PageScan q1 = chart_sheet(0, 0, 40, 50, 2, 7.2f);
  const PageScan q2 = chart_sheet(40, 0, 40, 50, 3, 7.2f);
  const PageScan q3 = chart_sheet(0, 50, 40, 50, 4, 7.2f);
  const PageScan q4 = chart_sheet(40, 50, 40, 50, 5, 7.2f);
  const PageRefs all{&q1, &whole, &q2, &q3, &q4};
  EXPECT_EQ(indices(group_pages_by_pitch(all), all), (std::vector<std::size_t>{1}));

  // A group whose symbols do not match stays beside the chosen one.
  PageScan other = chart_sheet(0, 0, 30, 30, 6, 12.0f);
  for (PageGlyph& glyph : other.glyphs) glyph.code_point += 100;
  const PageRefs with_other{&whole, &q1, &q2, &q3, &q4, &other};
  EXPECT_EQ(indices(group_pages_by_pitch(with_other), with_other), (std::vector<std::size_t>{0, 5}));
}

TEST(GroupPagesByPitch, EqualPageCountsKeepTheLargerPitch) {
  const PageScan small = chart_sheet(0, 0, 40, 40, 1, 4.0f);
  const PageScan large = chart_sheet(0, 0, 40, 40, 2, 8.0f);
  EXPECT_EQ(indices(group_pages_by_pitch({&small, &large}), {&small, &large}), (std::vector<std::size_t>{1}));
}

TEST(GroupPagesByPitch, SmallVocabularyOrOneGroupChangesNothing) {
  PageScan a = chart_sheet(0, 0, 40, 40, 1, 4.0f);
  PageScan b = chart_sheet(0, 0, 40, 40, 2, 8.0f);
  for (PageScan* page : {&a, &b})
    for (PageGlyph& glyph : page->glyphs) {
      glyph.code_point = U'A' + glyph.code_point % 2;
      glyph.set_fill(0, 0, 0);
    }
  EXPECT_EQ(group_pages_by_pitch({&a, &b}).size(), 2u);
  // 10.0 and 10.8 agree, 11.0 does not agree with the group's 10.0.
  const PageScan p10 = chart_sheet(0, 0, 10, 10, 1, 10.0f);
  const PageScan p108 = chart_sheet(0, 0, 10, 10, 2, 10.8f);
  EXPECT_EQ(group_pages_by_pitch({&p10, &p108}).size(), 2u);
  // Pages without lattice form their own group and are never discarded.
  PageScan bare;
  const PageScan big = chart_sheet(0, 0, 40, 40, 3, 4.0f);
  EXPECT_EQ(group_pages_by_pitch({&bare, &big}).size(), 2u);
}

TEST(ChartPageFilters, TracesOnlyWhenSwitchedOn) {
  const PageScan rich = partial_sheet(20, 20, 400);
  const PageScan poor = partial_sheet(20, 20, 300);
  unsetenv("VELMORIN_DEBUG_PAGINATION");
  ::testing::internal::CaptureStderr();
  (void)detect_same_sheet_pages({&rich, &poor});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  setenv("VELMORIN_DEBUG_PAGINATION", "1", 1);
  ::testing::internal::CaptureStderr();
  (void)detect_same_sheet_pages({&rich, &poor});
  (void)drop_near_duplicate_pages({&rich, &poor});
  const PageScan a = chart_sheet(0, 0, 40, 40, 1, 4.0f);
  const PageScan b = chart_sheet(0, 0, 40, 40, 2, 8.0f);
  const PageScan c = chart_sheet(0, 0, 40, 40, 3, 16.0f);
  (void)group_pages_by_pitch({&a, &b, &c});
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("VELMORIN_DEBUG_PAGINATION");
  EXPECT_EQ(trace,
            "[pagination] same-sheet page1 vs page0: containment=1.0000 ink=300 vs 400\n"
            "[pagination] near-dup page1 vs page0: containment=1.000 ink=300 vs 400\n"
            "[pagination] pitch group 0: 1 page(s) pitch 4.00 vocab 48 ink 1600 match 1.00\n"
            "[pagination] pitch group 1: 1 page(s) pitch 8.00 vocab 48 ink 1600 match 1.00\n"
            "[pagination] pitch group 2: 1 page(s) pitch 16.00 vocab 48 ink 1600 match 1.00\n");
}

}  // namespace
}  // namespace velmorin::pdf

// The corpus's truth charts: well-formed, as large and as colourful as asked,
// and the same for the same seed.

#include <gtest/gtest.h>

#include <map>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/oxs.h"
#include "engine/core/palettes.h"
#include "engine/core/validate.h"
#include "tools/corpus/truth.h"

namespace velmorin::corpus {
namespace {

// Runs make_truth_chart over a table of specs and checks each chart it returns from the outside.
// The parameterised tests take every spec through an OXS round trip, the size, thread and stitch
// checks, and then a count of cells that match a neighbour. The plain tests fix what the table
// cannot: repeatability for a seed, the placing of white threads, the specs that must throw, and
// the random generator's own output. Tests share no state, since each builds its own charts.
struct SpecCase {
  TruthSpec spec;
};

class TruthChartTest : public ::testing::TestWithParam<SpecCase> {};

TEST_P(TruthChartTest, IsAWellFormedChartOfTheAskedSizeAndThreads) {
  const TruthSpec& spec = GetParam().spec;
  const Chart chart = make_truth_chart(spec);

  // The OXS writer and reader agree on it.
  auto text = write_oxs_string(chart);
  // Asserted, not expected, because the next line dereferences the result; the parse below is
  // guarded the same way.
  ASSERT_TRUE(text) << text.error().to_string();
  auto back = parse_oxs(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, chart);

  EXPECT_EQ(chart.properties.chartwidth, spec.cols);
  EXPECT_EQ(chart.properties.chartheight, spec.rows);
  ASSERT_EQ(count_thread_items(chart.palette), spec.threads);

  // Distinct real threads of the brand, each used by a full stitch.
  const ThreadPalette* brand = find_thread_palette(spec.brand);
  ASSERT_NE(brand, nullptr);
  std::set<std::string> codes;
  std::set<std::uint32_t> used;
  // Gathers the palette indices that full stitches use. A thread found only in half stitches,
  // backstitches or knots would fail the check below.
  for (const FullStitch& s : chart.fullstitches.stitch) used.insert(s.palindex);
  for (const PaletteItem& item : chart.palette.palette_item) {
    // Entry 0 is not one of the counted threads, so it needs no brand code, stitch or symbol here.
    if (item.index == 0) continue;
    EXPECT_TRUE(codes.insert(item.number).second) << "code repeated: " << item.number;
    bool known = false;
    // Code and colour must match on the same brand entry; a real code with another thread's colour
    // is not known.
    for (const ThreadEntry& entry : brand->entries) known |= entry.code == item.number && entry.hex == item.color;
    EXPECT_TRUE(known) << item.number << " " << item.color << " is not a " << spec.brand << " thread";
    EXPECT_TRUE(used.count(item.index)) << "thread " << item.number << " has no stitch";
    EXPECT_FALSE(item.symbol.empty());
  }

  // Stitches inside the chart, one per cell, on palette entries.
  std::set<std::pair<std::uint32_t, std::uint32_t>> cells;
  for (const FullStitch& s : chart.fullstitches.stitch) {
    EXPECT_LT(s.x, spec.cols);
    EXPECT_LT(s.y, spec.rows);
    // Stitch indices run from 1 to the thread count, so no stitch may point at entry 0.
    EXPECT_GE(s.palindex, 1u);
    EXPECT_LE(s.palindex, spec.threads);
    EXPECT_TRUE(cells.insert({s.x, s.y}).second) << "two stitches on " << s.x << "," << s.y;
  }
  if (chart.partstitches) {
    for (const PartStitch& p : chart.partstitches->partstitch) {
      // The set holds the cells of the full stitches by now, so this loop must come after the one
      // that fills it.
      EXPECT_FALSE(cells.count({p.x, p.y})) << "half stitch over a full stitch at " << p.x << "," << p.y;
      EXPECT_TRUE(p.direction == 3 || p.direction == 4);
    }
  }
  if (chart.backstitches) {
    for (const Backstitch& b : chart.backstitches->backstitch) {
      // Line ends may equal the chart size, as the far edge is a valid end, whereas a stitch's
      // cell must stay below it.
      for (float x : {b.x1, b.x2}) EXPECT_LE(x, static_cast<float>(spec.cols));
      for (float y : {b.y1, b.y2}) EXPECT_LE(y, static_cast<float>(spec.rows));
      EXPECT_FALSE(b.x1 == b.x2 && b.y1 == b.y2);
    }
  }
  if (chart.ornaments_inc_knots_and_beads) {
    for (const Ornament& o : chart.ornaments_inc_knots_and_beads->object) {
      EXPECT_EQ(o.objecttype, "knot");
      EXPECT_LE(o.x1, static_cast<float>(spec.cols));
      EXPECT_LE(o.y1, static_cast<float>(spec.rows));
    }
  }
  // Issues of lower severity are let through; an error fails with the validator's message.
  for (const ValidationIssue& issue : validate_chart(chart)) {
    EXPECT_NE(issue.severity, IssueSeverity::error) << issue.message;
  }
}

// Design-like, not noise: most stitched cells share their thread with a
// neighbour.
TEST_P(TruthChartTest, IsMadeOfRegionsNotNoise) {
  const TruthSpec& spec = GetParam().spec;
  const Chart chart = make_truth_chart(spec);
  // One value per cell, row after row, with 0 for no stitch. That works because thread indices
  // start at 1. Widening to size_t before multiplying keeps the product out of 32-bit arithmetic.
  std::vector<std::uint32_t> grid(std::size_t{spec.cols} * spec.rows, 0);
  for (const FullStitch& s : chart.fullstitches.stitch) grid[std::size_t{s.y} * spec.cols + s.x] = s.palindex;
  std::size_t stitched = 0, with_twin = 0;
  for (std::uint32_t y = 0; y < spec.rows; ++y) {
    for (std::uint32_t x = 0; x < spec.cols; ++x) {
      const std::uint32_t c = grid[std::size_t{y} * spec.cols + x];
      if (c == 0) continue;
      ++stitched;
      // Each bound is tested before its neighbour is read. Without them x - 1 would wrap at column
      // 0, and x + 1 in the last column would read the next row's first cell.
      const bool twin = (x > 0 && grid[std::size_t{y} * spec.cols + x - 1] == c) ||
                        (x + 1 < spec.cols && grid[std::size_t{y} * spec.cols + x + 1] == c) ||
                        (y > 0 && grid[std::size_t{y - 1} * spec.cols + x] == c) ||
                        (y + 1 < spec.rows && grid[std::size_t{y + 1} * spec.cols + x] == c);
      with_twin += twin;
    }
  }
  // Stops here on a chart without stitches, which would make the share below 0 / 0.
  ASSERT_GT(stitched, 0u);
  // The share must exceed 0.7: 7 twins in 10 stitched cells fail, 8 in 10 pass.
  EXPECT_GT(static_cast<double>(with_twin) / static_cast<double>(stitched), 0.7);
}

// The values are seed, columns, rows, threads and brand. They include 2 and 60 threads, the
// neighbours of the rejected 1 and 61 further down.
INSTANTIATE_TEST_SUITE_P(Specs, TruthChartTest,
                         ::testing::Values(SpecCase{{1, 20, 20, 2, "DMC"}}, SpecCase{{2, 20, 20, 3, "DMC"}},
                                           SpecCase{{3, 45, 30, 12, "Anchor"}}, SpecCase{{4, 80, 60, 40, "DMC"}},
                                           SpecCase{{5, 300, 400, 60, "DMC"}}, SpecCase{{6, 120, 90, 60, "Anchor"}}),
                         [](const auto& info) {
                           // Builds names such as Seed1_20x20_2DMC. GoogleTest needs them unique
                           // and made of letters, digits and underscores; the differing seeds keep
                           // them apart.
                           const TruthSpec& s = info.param.spec;
                           return "Seed" + std::to_string(s.seed) + "_" + std::to_string(s.cols) + "x" +
                                  std::to_string(s.rows) + "_" + std::to_string(s.threads) + s.brand;
                         });

TEST(TruthChart, SameSeedGivesTheSameChartAndAnotherSeedAnother) {
  const TruthSpec spec{42, 60, 50, 20, "DMC"};
  EXPECT_EQ(make_truth_chart(spec), make_truth_chart(spec));
  TruthSpec other = spec;
  other.seed = 43;
  EXPECT_NE(make_truth_chart(spec), make_truth_chart(other));
}

TEST(TruthChart, WhitesAreTheLightestThreadsAndStitched) {
  TruthSpec spec{113, 40, 40, 8, "DMC"};
  spec.whites = 3;
  const Chart chart = make_truth_chart(spec);
  // Entry 0 plus 8 threads. The assert also covers the indexing up to 8 below.
  ASSERT_EQ(chart.palette.palette_item.size(), 9u);
  std::map<std::uint32_t, std::size_t> used;
  for (const FullStitch& s : chart.fullstitches.stitch) ++used[s.palindex];
  // The whites take the last places: with 8 threads and 3 whites they are entries 6, 7 and 8.
  for (std::uint32_t i = 6; i <= 8; ++i) {
    const std::string& code = chart.palette.palette_item[i].number;
    EXPECT_TRUE(code == "B5200" || code == "Ecru" || code == "Blanc" || code == "3865") << code;
    EXPECT_GT(used[i], 0u) << code;
  }
  // Without whites the other threads are chosen as before.
  TruthSpec plain{113, 40, 40, 5, "DMC"};
  // Five threads without whites match the 8 - 3 others above, under the same seed; the first of
  // them is compared.
  EXPECT_EQ(make_truth_chart(plain).palette.palette_item[1].number, chart.palette.palette_item[1].number);
  // Whites may not take up all 8 threads.
  spec.whites = 8;
  EXPECT_THROW(make_truth_chart(spec), std::invalid_argument);
}

TEST(TruthChart, RejectsSpecsOutsideTheCorpusRange) {
  // Each spec breaks one limit: no columns, 1001 rows, 1 thread, 61 threads, an unknown brand.
  const TruthSpec bad[] = {{1, 0, 20, 4, "DMC"},  {1, 20, 1001, 4, "DMC"}, {1, 20, 20, 1, "DMC"},
                           {1, 20, 20, 61, "DMC"}, {1, 20, 20, 4, "NoSuchBrand"}};
  for (const TruthSpec& spec : bad) {
    EXPECT_THROW(make_truth_chart(spec), std::invalid_argument) << spec.cols << "x" << spec.rows << " " << spec.threads
                                                                << " " << spec.brand;
  }
}

TEST(Rng, SequenceDependsOnTheSeedAlone) {
  Rng a(7), b(7);
  // Comparing two generators with each other would still pass if the algorithm changed; the fixed
  // values below catch that.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
  // The first outputs of seed 0 pin the generator, so the corpus stays the
  // same across compilers and library versions.
  Rng zero(0);
  EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);
}

}  // namespace
}  // namespace velmorin::corpus

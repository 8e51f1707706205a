// The report's judgement of one import: code normalising, the comparison of an
// imported chart with its truth, item filters and the verdicts of
// import_item, run against the importer doubles.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>
#include <string>

#include "tests/api/import_fixtures.h"
#include "engine/core/oxs.h"
#include "tools/corpus/check.h"
#include "tools/corpus/truth.h"

namespace velmorin::corpus {
namespace {

TEST(NormalizedCode, DropsBrandNameSeparatorsAndCase) {
  // The brand is dropped in front whatever its case or separator, so "dmc-310" gives "310". A code
  // that is only the brand stays, as nothing would be left of it.
  struct Case {
    const char* code;
    const char* brand;
    const char* expected;
  } cases[] = {
      {"310", "DMC", "310"},         {"DMC 310", "DMC", "310"},     {"dmc-310", "DMC", "310"},
      {"Ecru", "DMC", "ECRU"},       {"B5200", "DMC", "B5200"},     {"Anchor 403", "Anchor", "403"},
      {"DMC", "DMC", "DMC"},         {"3865", "Anchor", "3865"},    {" 3 1 0 ", "DMC", "310"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized_code(c.code, c.brand), c.expected) << c.code;
}

// The tests below search 30 by 20 cells and rotate thread indices with % 6, so they depend on
// these arguments.
Chart truth_chart() { return make_truth_chart(TruthSpec{9, 30, 20, 6, "DMC"}); }

TEST(CompareWithTruth, TheTruthItselfIsRightInEverything) {
  const Chart truth = truth_chart();
  const Comparison c = compare_with_truth(truth, truth, "DMC");
  EXPECT_TRUE(c.size_right);
  EXPECT_TRUE(c.palette_right);
  EXPECT_DOUBLE_EQ(c.stitches_right, 1.0);
  EXPECT_EQ(c.backstitches_found, c.backstitches_truth);
  EXPECT_EQ(c.knots_found, c.knots_truth);
}

TEST(CompareWithTruth, ComparesThreadsByCodeWhateverTheIndicesAndBrandPrefix) {
  const Chart truth = truth_chart();
  Chart imported = truth;
  // Palette in reverse index order, codes written with the brand in front.
  const auto n = static_cast<std::uint32_t>(count_thread_items(truth.palette));
  for (PaletteItem& item : imported.palette.palette_item) {
    if (item.index == 0) continue;
    // Mirrors the thread indices: with n = 6, 1 becomes 6 and 2 becomes 5. Cloth is skipped above,
    // so it keeps index 0.
    item.index = n + 1 - item.index;
    item.number = "DMC " + item.number;
  }
  // The same mapping as for the palette, so each cell still points to the thread it had before.
  for (FullStitch& s : imported.fullstitches.stitch) s.palindex = n + 1 - s.palindex;
  // Only the ends are swapped and palindex is left alone, so these back stitches must be found
  // although their index now names another thread.
  if (imported.backstitches) {
    // Back stitches found drawn the other way round still count.
    for (Backstitch& b : imported.backstitches->backstitch) {
      std::swap(b.x1, b.x2);
      std::swap(b.y1, b.y2);
    }
  }
  const Comparison c = compare_with_truth(imported, truth, "DMC");
  EXPECT_TRUE(c.palette_right);
  EXPECT_DOUBLE_EQ(c.stitches_right, 1.0);
  EXPECT_EQ(c.backstitches_found, c.backstitches_truth);
}

TEST(CompareWithTruth, CountsWrongMissingAndExtraCells) {
  const Chart truth = truth_chart();
  Chart imported = truth;
  // Counted before the changes below, since the expected share is worked out from the truth.
  const std::size_t stitched = truth.fullstitches.stitch.size();
  // One cell with another thread, one cell lost, one cell added on cloth.
  FullStitch& first = imported.fullstitches.stitch[0];
  // Picks an index that surely differs from the present one: 1 becomes 2, anything else becomes 1.
  // The reference must not be used after the push_back below, which may move the elements.
  first.palindex = first.palindex == 1 ? 2 : 1;
  imported.fullstitches.stitch.pop_back();
  // Cells of part stitches count as taken too, so that the added stitch lands on bare cloth.
  std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
  for (const FullStitch& s : truth.fullstitches.stitch) taken.insert({s.x, s.y});
  if (truth.partstitches) {
    for (const PartStitch& p : truth.partstitches->partstitch) taken.insert({p.x, p.y});
  }
  for (std::uint32_t y = 0, placed = 0; y < 20 && !placed; ++y) {
    for (std::uint32_t x = 0; x < 30 && !placed; ++x) {
      // Setting placed ends both loops, so just one stitch is added.
      if (!taken.count({x, y})) imported.fullstitches.stitch.push_back(FullStitch{x, y, 1, false}), placed = 1;
    }
  }
  const Comparison c = compare_with_truth(imported, truth, "DMC");
  EXPECT_TRUE(c.size_right);
  // The changed and the lost cell no longer match, and the added cell enlarges the total. With 100
  // stitched cells that makes 98 / 101.
  EXPECT_DOUBLE_EQ(c.stitches_right, static_cast<double>(stitched - 2) / static_cast<double>(stitched + 1));
}

TEST(CompareWithTruth, CellsOfPartStitchesOnlyAreCountedApart) {
  Chart truth = truth_chart();
  std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
  for (const FullStitch& s : truth.fullstitches.stitch) taken.insert({s.x, s.y});
  std::pair<std::uint32_t, std::uint32_t> free_cell{0, 0};
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      // Pushing both counters to their limits leaves the two loops at the first free cell.
      if (!taken.count({x, y})) free_cell = {x, y}, y = 20, x = 30;
    }
  }
  // Replaces whatever part stitches the chart had, so the counts of 1 below come from this one
  // cell alone.
  truth.partstitches = PartStitches{};
  truth.partstitches->partstitch.push_back(PartStitch{free_cell.first, free_cell.second, 1, std::nullopt, 3, false});
  // The import reads the half stitch's cell as a full stitch of its thread.
  Chart imported = truth;
  imported.partstitches.reset();
  imported.fullstitches.stitch.push_back(FullStitch{free_cell.first, free_cell.second, 1, false});
  const Comparison c = compare_with_truth(imported, truth, "DMC");
  // The cell read as a full stitch is not held against the import as an extra one; it shows only
  // in part_cells_read_full.
  EXPECT_DOUBLE_EQ(c.stitches_right, 1.0);
  EXPECT_EQ(c.part_cells_truth, 1u);
  EXPECT_EQ(c.part_cells_read_full, 1u);
}

TEST(CompareWithTruth, TellsWrongSizePaletteAndMovedKnots) {
  const Chart truth = truth_chart();
  Chart imported = truth;
  imported.properties.chartwidth += 1;
  // One renamed entry shows up twice: "9999" is extra, and the code it replaced is missing.
  imported.palette.palette_item.back().number = "9999";
  // The imported knots are replaced by a single one at (0.5, 0.5), which must not match any knot
  // of the truth.
  imported.ornaments_inc_knots_and_beads = Ornaments{};
  Ornament knot;
  knot.objecttype = "knot";
  knot.x1 = 0.5f;
  knot.y1 = 0.5f;
  imported.ornaments_inc_knots_and_beads->object.push_back(knot);
  const Comparison c = compare_with_truth(imported, truth, "DMC");
  EXPECT_FALSE(c.size_right);
  EXPECT_FALSE(c.palette_right);
  EXPECT_EQ(c.extra_codes, std::vector<std::string>{"9999"});
  EXPECT_EQ(c.missing_codes.size(), 1u);
  EXPECT_EQ(c.knots_found, 0u);
  EXPECT_LT(c.stitches_right, 1.0);
}

TEST(CompareWithTruth, APaletteHoldingAThreadTwiceIsNotRight) {
  const Chart truth = truth_chart();
  Chart imported = truth;
  // The last entry named again as another entry's thread; its cells are
  // stitched in that thread all the same.
  const PaletteItem first = imported.palette.palette_item[1];
  PaletteItem again = first;
  // With cloth at 0 and threads numbered without gaps, the size is the next free index.
  again.index = static_cast<std::uint32_t>(imported.palette.palette_item.size());
  imported.palette.palette_item.push_back(again);
  imported.fullstitches.stitch.front().palindex = first.index;
  const Comparison c = compare_with_truth(imported, truth, "DMC");
  EXPECT_FALSE(c.palette_right);
  // Seen as a set, the codes are complete, so only repeated_codes can explain why the palette
  // isn't right.
  EXPECT_TRUE(c.missing_codes.empty());
  EXPECT_TRUE(c.extra_codes.empty());
  EXPECT_EQ(c.repeated_codes, std::vector<std::string>{normalized_code(first.number, "DMC")});
}

TEST(MatchesFilter, MatchesIdsAxesKindAndProducer) {
  CorpusItem item;
  item.id = "cairo-v05";
  item.kind = "vector-pdf";
  item.producer = "cairo";
  item.axes = {{"font", "type3"}, {"split", "2x2"}};
  // A plain term may match part of the id, as "v05" does; a term with '=' compares an axis, the
  // kind or the producer. Terms joined by commas must all hold, an empty filter matches
  // everything, and an unknown axis matches nothing.
  struct Case {
    const char* filter;
    bool expected;
  } cases[] = {
      {"", true},           {"cairo", true},           {"v05", true},
      {"v06", false},       {"font=type3", true},      {"font=cid", false},
      {"producer=cairo", true}, {"producer=qt", false}, {"kind=vector-pdf", true},
      {"kind=photo", false}, {"cairo,split=2x2", true}, {"cairo,split=3x1", false},
      {"nosuchaxis=1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_filter(item, c.filter), c.expected) << "'" << c.filter << "'";
}

// import_item through the chart API, with the importer doubles answering.
class ImportItemTest : public apitest::WithImportDoubles {
 protected:
  CorpusItem item_with_truth(const Chart& truth) {
    CorpusItem item;
    item.id = "double-item";
    item.kind = "vector-pdf";
    item.producer = "double";
    item.brand = "DMC";
    item.file = source("item.pdf");
    item.truth = dir.file("truth.oxs");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before import_item can read it. The dereference presumes that writing the chart succeeded.
    std::ofstream(item.truth) << *write_oxs_string(truth);
    return item;
  }
};

TEST_F(ImportItemTest, GivesVerdictsForEachOutcome) {
  const Chart truth = truth_chart();
  const CorpusItem item = item_with_truth(truth);
  const std::string scratch = dir.path().string();

  // The double returns whatever chart is set here, so each step below changes it and imports the
  // same item again.
  pdf->full.chart = truth;
  ImportOutcome right = import_item(item, scratch);
  EXPECT_EQ(right.verdict, "pass") << right.error;
  ASSERT_TRUE(right.comparison);

  Chart shifted = truth;
  // Moves each thread on by one, 1 to 2 and 6 to 1, so the size stays right while the cells are in
  // the wrong thread.
  for (FullStitch& s : shifted.fullstitches.stitch) s.palindex = s.palindex % 6 + 1;
  pdf->full.chart = shifted;
  EXPECT_EQ(import_item(item, scratch).verdict, "fail");

  Chart wider = truth;
  // A wrong size has a verdict of its own and is not reported as a plain "fail".
  wider.properties.chartwidth += 2;
  pdf->full.chart = wider;
  EXPECT_EQ(import_item(item, scratch).verdict, "wrong-size");

  Chart empty = truth;
  // An import without full stitches counts as no chart found. It has an error kind, but its
  // verdict is kept apart from "error".
  empty.fullstitches.stitch.clear();
  pdf->full.chart = empty;
  const ImportOutcome none = import_item(item, scratch);
  EXPECT_EQ(none.verdict, "no-chart");
  EXPECT_EQ(none.error_kind, "no_chart_found");

  // This step comes last because nothing in the test clears the error again.
  pdf->error = PdfImportError::reader("broken xref");
  const ImportOutcome broken = import_item(item, scratch);
  EXPECT_EQ(broken.verdict, "error");
  EXPECT_FALSE(broken.error_kind.empty());
  EXPECT_FALSE(broken.comparison);
}

TEST_F(ImportItemTest, TellsAnImporterThatIsNotBuiltYet) {
  CorpusItem item = item_with_truth(truth_chart());
  item.kind = "chart-picture";
  item.file = source("item.png");
  // Takes away the double, so the import of a picture reaches the built-in recogniser and ends as
  // "not-built" and not as "error".
  set_image_recogniser(nullptr);  // the built-in stand-in
  const ImportOutcome outcome = import_item(item, dir.path().string());
  EXPECT_EQ(outcome.verdict, "not-built") << outcome.error;
  EXPECT_EQ(outcome.error_kind, "unsupported_feature");
  // The check works on the error text alone, so it depends on the wording of that message.
  EXPECT_TRUE(is_not_built_error(outcome.error));
}

}  // namespace
}  // namespace velmorin::corpus

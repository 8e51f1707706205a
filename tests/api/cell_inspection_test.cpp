// Cell inspection and stitch queries on real OXS files.

#include <string>
#include <utility>
#include <vector>

#include "api_test_support.h"
#include "engine/api/cell_inspection.h"

namespace velmorin {
namespace {

using apitest::blank_chart;
using apitest::full;
using apitest::ScratchDir;
using apitest::write_bytes;
using apitest::write_chart;

using Cells = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Checks the read-only queries on a chart file: what a cell holds and which brand threads come
// closest to its colour, the stitches at a list of cells, and the cells of one palette index. The
// fixture writes one chart with duplicate stitches, an index the palette lacks and a colour that
// cannot be read, and its tests query that file by path. The guard tests after it need no shared
// chart; they cover file names and files that cannot be parsed.
std::vector<std::string> codes_of(const CellInspection& inspection) {
  std::vector<std::string> out;
  for (const BrandCodeInfo& info : inspection.nearest) out.push_back(info.code);
  return out;
}

class CellQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    Chart chart = blank_chart(10, 10);
    chart.palette.palette_item[1].color = "#fcfcff";
    chart.palette.palette_item[1].number = "DMC Blanc";
    chart.palette.palette_item[1].name = "White";
    chart.palette.palette_item[2].color = "zz";
    // The order matters. (3,4) holds a marked stitch of index 2 before one of index 1, so queries
    // that take the first stitch see index 2. (4,2) is listed twice with the same index, and index
    // 9 at (7,7) has no palette row.
    chart.fullstitches.stitch = {full(4, 2, 1),      full(5, 0, 1),  full(1, 2, 1, true), full(3, 4, 2, true),
                                 full(3, 4, 1),      full(7, 7, 9),  full(4, 2, 1)};
    write_chart(path, chart);
  }

  // dir has to be declared before path, because members are initialised in declaration order and
  // path is built from dir.
  ScratchDir dir;
  std::string path = dir.file("rose.oxs");
};

TEST_F(CellQueries, InspectCellListsTheNearestThreadsOfTheBrand) {
  // The brand is matched without regard to case or surrounding spaces.
  auto inspected = inspect_cell(path, 4, 2, " dmc ");
  ASSERT_TRUE(inspected.ok()) << inspected.error();
  EXPECT_EQ(inspected->x, 4u);
  EXPECT_EQ(inspected->y, 2u);
  EXPECT_TRUE(inspected->occupied);
  EXPECT_EQ(inspected->palindex, 1u);
  EXPECT_EQ(inspected->number, "DMC Blanc");
  EXPECT_EQ(inspected->name, "White");
  // The palette stores \"#fcfcff\"; the answer drops the hash and uses upper case.
  EXPECT_EQ(inspected->hex, "FCFCFF");
  // Blanc and White are both at distance 0: table order decides.
  ASSERT_EQ(inspected->nearest.size(), 3u);
  EXPECT_EQ(codes_of(*inspected)[0], "Blanc");
  EXPECT_EQ(codes_of(*inspected)[1], "White");
  EXPECT_EQ(inspected->nearest[0].name, "White");
  EXPECT_EQ(inspected->nearest[0].hex, "FCFCFF");
  EXPECT_EQ(codes_of(*inspected)[2], "B5200");
}

TEST_F(CellQueries, InspectCellOnAnEmptyCellAnswersNotOccupied) {
  auto inspected = inspect_cell(path, 0, 0, "Anchor");
  ASSERT_TRUE(inspected.ok()) << inspected.error();
  // A default inspection with just the coordinates set is what an empty cell must give: not
  // occupied, and no nearest threads even though the brand is known.
  CellInspection expected;
  expected.x = 0;
  expected.y = 0;
  EXPECT_EQ(*inspected, expected);
}

TEST_F(CellQueries, InspectCellRefusals) {
  struct Case {
    const char* name;
    std::uint32_t x, y;
    const char* brand;
    const char* error;
  };
  // The brand is checked first, so \"Nope\" fails even on an empty cell and hides the missing
  // index at (7,7). At (3,4) the first stitch leads to the colour 'zz'; the second one, of index
  // 1, would have been readable.
  const Case cases[] = {
      {"unknown brand on an empty cell", 0, 0, "Nope", "unknown brand 'Nope'"},
      {"index missing from the palette", 7, 7, "DMC", "palette has no index 9 for cell (7,7)"},
      {"unknown brand before the palette", 7, 7, "Nope", "unknown brand 'Nope'"},
      {"unreadable colour", 3, 4, "DMC",
       "cluster 2 has malformed color 'zz': hex color must be 6 ASCII hex digits, got 'zz'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inspected = inspect_cell(path, c.x, c.y, c.brand);
    ASSERT_FALSE(inspected.ok());
    EXPECT_EQ(inspected.error(), c.error);
  }
}

TEST_F(CellQueries, StitchesAtCellsAnswersInRequestOrder) {
  // Four requests give three answers: the empty cell (0,0) is left out without an error, so
  // answers cannot be matched to requests by position.
  auto found = stitches_at_cells(path, Cells{{3, 4}, {0, 0}, {3, 4}, {1, 2}});
  ASSERT_TRUE(found.ok()) << found.error();
  // The first stitch of (3, 4) is the marked one of index 2, answered twice.
  std::vector<StitchAtCell> expected(3);
  expected[0] = {3, 4, 2, true};
  expected[1] = {3, 4, 2, true};
  expected[2] = {1, 2, 1, true};
  EXPECT_EQ(*found, expected);
}

TEST_F(CellQueries, StitchesByPalindexSortsByRowThenColumn) {
  struct Case {
    std::uint32_t palindex;
    Cells cells;
  };
  // Index 1 is stored as (4,2), (5,0), (1,2), (3,4), (4,2) and comes back by y, then x, with the
  // duplicate kept. Every stitch counts here, even the second one of (3,4). The palette is not
  // consulted: index 9 is found without a row, and an unused index gives an empty list.
  const Case cases[] = {
      {1, {{5, 0}, {1, 2}, {4, 2}, {4, 2}, {3, 4}}},
      {9, {{7, 7}}},
      {5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.palindex);
    auto found = stitches_by_palindex(path, c.palindex);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, c.cells);
  }
}

TEST(CellQueryGuards, CheckTheExtensionBeforeOpening) {
  ScratchDir dir;
  const std::string upper = dir.file("ROSE.OXS");
  write_chart(upper, blank_chart(2, 2));
  EXPECT_TRUE(inspect_cell(upper, 0, 0, "DMC").ok());
  EXPECT_TRUE(stitches_at_cells(upper, {}).ok());
  EXPECT_TRUE(stitches_by_palindex(upper, 1).ok());

  // No file is written under this name, so an answer about the extension shows that the check
  // comes before the open.
  const std::string bare = dir.file("rose");
  EXPECT_EQ(stitches_at_cells(bare, {}).error(), "stitches_at_cells: only .oxs supported; got '.'.");
  EXPECT_EQ(stitches_by_palindex(bare, 1).error(), "stitches_by_palindex: only .oxs supported; got '.'.");
  EXPECT_EQ(inspect_cell(dir.file("rose.PDF"), 0, 0, "DMC").error(),
            "editor APIs require an .oxs file (got '.pdf'). Run convert_to_oxs first to materialise an editable "
            "copy.");
}

TEST(CellQueryGuards, ReportReadAndParseFailuresWithThePath) {
  ScratchDir dir;
  const std::string missing = dir.file("missing.oxs");
  const std::string binary = dir.file("binary.oxs");
  // These bytes are not valid UTF-8, which is reported as an I/O error before any XML is parsed.
  // The truncated tag below is valid text and therefore fails as XML.
  write_bytes(binary, "\xff\xfe<chart/>");
  const std::string broken = dir.file("broken.oxs");
  write_bytes(broken, "<chart><properties");
  struct Case {
    std::string path;
    std::string prefix;
  };
  const Case cases[] = {
      {missing, "parsing OXS " + missing + ": I/O error: "},
      {binary, "parsing OXS " + binary + ": I/O error: "},
      {broken, "parsing OXS " + broken + ": OXS XML error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // stitches_at_cells gets an empty request and must still open and parse the file, so it
    // reports the same failure as the other two.
    for (const std::string& error : {inspect_cell(c.path, 0, 0, "DMC").error(),
                                     stitches_at_cells(c.path, {}).error(), stitches_by_palindex(c.path, 0).error()}) {
      EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    }
  }
}

}  // namespace
}  // namespace velmorin

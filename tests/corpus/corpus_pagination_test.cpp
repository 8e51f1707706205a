// The split charts of the import corpus (2 x 2, 3 x 1 and larger, ordered or
// shuffled, with repeated rows and columns) read through page analysis and
// joined: the joined chart has the truth's size, and the stitched cells of
// the truth are the cells that the pages' symbols (or, on charts of filled
// cells only, their coloured squares) land on. Charts of filled cells only
// are also read as the import reads them, through the vector-fill assembly,
// whose chart must have the truth's size and stitched cells.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/oxs.h"
#include "engine/pdf/assembly/vector_fill.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/cell_fills.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/page_grid.h"
#include "engine/pdf/grid/pagination.h"
#include "tests/corpus/corpus_support.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::pdf {
namespace {

namespace fs = std::filesystem;
using Cells = std::set<std::pair<std::uint32_t, std::uint32_t>>;

// The corpus to read: the whole generated one when VELMORIN_PAGINATION_CORPUS
// names its folder, else the small split corpus of the test run.
fs::path corpus_dir() {
  if (const char* dir = std::getenv("VELMORIN_PAGINATION_CORPUS")) return dir;
  return corpus::test_support::small_corpus_dir();
}

// The cells of the joined chart that the pages mark: symbol glyphs, else
// the coloured squares under the cells.
Cells marked_cells(const ChartPagination& joined) {
  Cells cells;
  for (std::size_t i = 0; i < joined.pages.size(); ++i) {
    const PageScan& page = *joined.pages[i];
    const PagePosition at = joined.layout.positions[i];
    const auto add = [&](LatticeCell cell) {
      if (at.row > 0 && static_cast<std::uint32_t>(cell.row) < joined.join.row_overlap) return;
      if (at.col > 0 && static_cast<std::uint32_t>(cell.col) < joined.join.col_overlap) return;
      cells.emplace(joined.join.col_offsets[at.col] + static_cast<std::uint32_t>(cell.col),
                    joined.join.row_offsets[at.row] + static_cast<std::uint32_t>(cell.row));
    };
    // Half stitches print their symbol at half the size of the full
    // stitches' symbols, the most common size in the lattice.
    std::map<float, std::size_t> sizes;
    for (const PageGlyph& glyph : page.glyphs)
      if (is_symbol_glyph(glyph) && lattice_cell_of_point(*page.lattice, glyph.x, glyph.y)) ++sizes[glyph.height()];
    float full_size = 0;
    std::size_t most = 0;
    for (const auto& [size, count] : sizes)
      if (count > most) {
        most = count;
        full_size = size;
      }
    bool symbols = false;
    for (const PageGlyph& glyph : page.glyphs) {
      if (!is_symbol_glyph(glyph) || glyph.height() < 0.75f * full_size) continue;
      if (const auto cell = lattice_cell_of_point(*page.lattice, glyph.x, glyph.y)) {
        add(*cell);
        symbols = true;
      }
    }
    if (!symbols)
      for (const auto& [cell, colour] : cell_fill_colours(page)) add(cell);
  }
  return cells;
}

struct Truth {
  std::uint32_t cols = 0, rows = 0;
  Cells stitched;
  Cells part;  // cells of part stitches, whose small symbols neither side counts
};

Truth read_truth(const fs::path& file) {
  const auto text = test_support::read_file(file);
  EXPECT_TRUE(text) << file;
  auto chart = parse_oxs(text.value_or(""));
  EXPECT_TRUE(chart) << file;
  Truth truth;
  if (!chart) return truth;
  truth.cols = chart->properties.chartwidth;
  truth.rows = chart->properties.chartheight;
  for (const FullStitch& stitch : chart->fullstitches.stitch) truth.stitched.emplace(stitch.x, stitch.y);
  if (chart->partstitches)
    for (const PartStitch& stitch : chart->partstitches->partstitch) truth.part.emplace(stitch.x, stitch.y);
  return truth;
}

// Cells of one set and not the other, part-stitch cells left out.
std::size_t differing_cells(const Truth& truth, const Cells& found) {
  std::size_t differing = 0;
  for (const auto& cell : truth.stitched) differing += found.contains(cell) ? 0 : 1;
  for (const auto& cell : found) differing += truth.stitched.contains(cell) || truth.part.contains(cell) ? 0 : 1;
  return differing;
}

TEST(CorpusPagination, SplitChartsJoinToTheirTruth) {
  ASSERT_EQ(corpus::test_support::SmallCorpusEnvironment::status, 0) << "corpus generation failed";
  std::ifstream manifest_file(corpus_dir() / "manifest.json");
  ASSERT_TRUE(manifest_file) << corpus_dir();
  const nlohmann::json manifest = nlohmann::json::parse(manifest_file);
  std::size_t checked = 0;
  for (const auto& item : manifest["items"]) {
    if (item["kind"] != "vector-pdf" || item["axes"].value("split", "1x1") == "1x1") continue;
    const std::string id = item["id"];
    SCOPED_TRACE(id);
    const auto bytes = test_support::read_file(corpus_dir() / item["file"].get<std::string>());
    ASSERT_TRUE(bytes);
    auto document = PdfDocument::open(*bytes, {});
    ASSERT_TRUE(document);
    std::vector<std::string> warnings;
    auto pages = analyze_pdf_pages(*document, PdfBudgets{}, warnings);
    ASSERT_TRUE(pages) << pages.error().to_string();
    PageRefs chart_pages;
    for (const PageScan& page : *pages)
      if (page.lattice) chart_pages.push_back(&page);
    auto joined = paginate_chart_pages(chart_pages, 0, {}, std::nullopt);
    ASSERT_TRUE(joined) << joined.error().to_string();
    const Truth truth = read_truth(corpus_dir() / item["truth"].get<std::string>());
    EXPECT_EQ(joined->join.cols, truth.cols);
    EXPECT_EQ(joined->join.rows, truth.rows);
    EXPECT_EQ(differing_cells(truth, marked_cells(*joined)), 0u) << joined->join.cols << "x" << joined->join.rows << " from "
                             << joined->layout.page_rows << "x" << joined->layout.page_cols << " pages, overlap "
                             << joined->join.row_overlap << "/" << joined->join.col_overlap;
    if (item["axes"].value("cells", "") == "colour") {
      auto filled = detect_vector_fill_cells(*pages, PdfImportOptions{}, {}, std::nullopt);
      ASSERT_TRUE(filled) << filled.error().to_string();
      ASSERT_TRUE(*filled);
      const Chart& chart = (*filled)->chart;
      EXPECT_EQ(chart.properties.chartwidth, truth.cols);
      EXPECT_EQ(chart.properties.chartheight, truth.rows);
      Cells stitched;
      for (const FullStitch& stitch : chart.fullstitches.stitch) stitched.emplace(stitch.x, stitch.y);
      EXPECT_EQ(differing_cells(truth, stitched), 0u) << "read as filled cells";
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace velmorin::pdf

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velmorin::corpus::test_support::SmallCorpusEnvironment);
  return RUN_ALL_TESTS();
}

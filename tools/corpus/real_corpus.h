#pragma once
// The real corpus: pattern files that designers and pattern programs
// published, kept outside the project with a truth table transcribed by hand
// (truth.tsv: the printed grid and the design's size, the legend's brand and
// thread codes). Reading that table, importing one file through the chart
// API's automatic import and comparing the chart with its row. Shared by the
// accuracy report (bench/import_corpus) and the end-to-end tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin::corpus {

// A chart size in cells: columns, rows.
using CellSize = std::pair<std::uint32_t, std::uint32_t>;

// One row of truth.tsv, its path made absolute.
struct RealCorpusItem {
  std::string file;      // the file's name in the folder
  std::string path;      // its absolute path
  std::string producer;  // the program that made it, short: "FlossCross", "Stitch Fiddle", "Illustrator"
  std::string kind;      // "vector-pdf" for a PDF, "image" for a picture
  std::uint32_t pages = 0;
  CellSize size_grid{};    // the printed grid
  CellSize size_design{};  // the cells that hold stitches
  // The legend's thread brand ("Anchor", "DMC"); empty for a legend of colours only.
  std::string brand;
  // The legend's codes as the table gives them: thread codes ("403", a blend
  // "293+95"), or colours ("#EF434E") for a legend of colours only.
  std::vector<std::string> legend_codes;
  bool colours_only() const { return brand.empty(); }
  // The brand the import is asked for: the legend's, DMC for colours only.
  std::string import_brand() const { return brand.empty() ? "DMC" : brand; }
};

// The folder of the real corpus: $VELMORIN_REAL_CORPUS when set, else the
// folder the build was configured with (the shared folder beside the tree).
std::string real_corpus_dir();

// The rows of `dir`/truth.tsv in table order; an error when the folder or its
// table is missing or a row cannot be read.
Result<std::vector<RealCorpusItem>, std::string> read_real_truth(const std::string& dir);

// The filter of `matches_filter` over a real file: "kind=..." and
// "producer=..." (the short producer, ignoring case and spaces) compare,
// other "name=value" terms match nothing, other terms are looked for in the
// file name.
bool matches_real_filter(const RealCorpusItem& item, std::string_view filter);

// The thread codes an import must give for the item, as comparable texts
// (`real_code_key`): the legend's codes, or for a legend of colours only the
// code of the nearest thread of the import brand to each colour.
std::vector<std::string> expected_real_codes(const RealCorpusItem& item);

// A palette code as comparable text: `normalized_code` of each thread of a
// blend ("Anchor 293+95", "293 + Anchor 95" give "293+95").
std::string real_code_key(std::string_view code, std::string_view brand);

// How an imported chart agrees with its truth row.
struct RealComparison {
  CellSize size{};
  bool size_right = false;  // the printed grid or the design's size
  bool palette_right = false;
  std::size_t threads = 0;  // palette threads of the chart (the cloth left out)
  std::size_t stitches = 0;
  std::vector<std::string> missing_codes, extra_codes;
};

RealComparison compare_with_real_truth(const Chart& imported, const RealCorpusItem& item);

// The outcome of importing one file. Verdicts as the generated corpus's:
// "pass" (size and palette right), "fail" (size right, palette not),
// "wrong-size" (a chart of neither size reported as success), "no-chart",
// "not-built", "error".
struct RealOutcome {
  std::string verdict;
  std::string error_kind;
  std::string error;
  std::optional<RealComparison> comparison;
  double seconds = 0.0;
};

// Imports the file into `scratch_dir` (which must exist) with the item's
// import brand and compares it with its row. Never throws for a failed
// import; the verdict says what happened.
RealOutcome import_real_item(const RealCorpusItem& item, const std::string& scratch_dir);

}  // namespace velmorin::corpus

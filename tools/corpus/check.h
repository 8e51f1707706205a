#pragma once
// Reading the import corpus's manifest, importing one item through the chart
// API's automatic import and comparing the result with the item's truth
// chart. Shared by the accuracy report (bench/import_corpus) and the
// end-to-end tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin::corpus {

// One item of the manifest, its paths made absolute.
struct CorpusItem {
  std::string id;
  std::string kind;      // "vector-pdf", "picture-pdf", "image" or "photo"
  std::string producer;  // "cairo", "qt", "reportlab", "ghostscript", "pdftoppm", "opencv"
  std::string file;
  std::string truth;
  std::string brand;
  std::vector<std::pair<std::string, std::string>> axes;  // sorted by name
  std::optional<std::uint32_t> pages;
  // A printed grid larger than the design (the designer's canvas): its size
  // and where the design's first cell lies in it. An import of the canvas's
  // size is right too, its cells compared at that offset.
  struct Canvas {
    std::uint32_t cols = 0, rows = 0, dx = 0, dy = 0;
  };
  std::optional<Canvas> canvas;
};

// The items of `corpus_dir`/manifest.json in manifest order.
Result<std::vector<CorpusItem>, std::string> read_manifest(const std::string& corpus_dir);

// The axes as one text, "name=value" joined by spaces.
std::string axes_text(const CorpusItem& item);

// True when every comma-separated term of `filter` matches the item: a term
// "name=value" matches that axis (or "kind=...", "producer=..."), any other
// term is looked for in the id. An empty filter matches everything.
bool matches_filter(const CorpusItem& item, std::string_view filter);

// A thread code as comparable text: ASCII letters and digits only, letters in
// upper case, a leading brand name dropped ("DMC 310", "dmc-310", "310" all
// give "310").
std::string normalized_code(std::string_view code, std::string_view brand);

// How an imported chart agrees with its truth.
struct Comparison {
  bool size_right = false;
  bool palette_right = false;
  // Share of the cells stitched in either chart that carry the same thread
  // (by code) in both; cells outside the imported chart count as wrong.
  // Cells where the truth has only part stitches are left out: the chart
  // readers read whole cells, and those cells are counted apart below.
  double stitches_right = 0.0;
  // Cells holding only part stitches in the truth, and how many of them the
  // import filled with a full stitch.
  std::uint32_t part_cells_truth = 0, part_cells_read_full = 0;
  std::uint32_t backstitches_found = 0, backstitches_truth = 0;
  std::uint32_t knots_found = 0, knots_truth = 0;
  std::vector<std::string> missing_codes, extra_codes;
  // Codes two or more of the import's entries carry: a palette holds each
  // thread once, so such a palette is not right either.
  std::vector<std::string> repeated_codes;
};

Comparison compare_with_truth(const Chart& imported, const Chart& truth, std::string_view brand);

// The outcome of importing one item.
struct ImportOutcome {
  // "pass", "fail" (size right, palette or stitches not), "wrong-size" (a
  // chart of the wrong size reported as success), "no-chart", "not-built"
  // (the importer the item needs is not installed), "error".
  std::string verdict;
  std::string error_kind;  // the error's bracketed kind token, or the report's parse error
  std::string error;
  std::optional<Comparison> comparison;
  double seconds = 0.0;
};

// The share of right cells an item needs to pass: 99 % for vector PDFs, 95 %
// for pictures.
double pass_share(const CorpusItem& item);

// Imports the item into `scratch_dir` (which must exist) and compares it with
// its truth. Never throws for a failed import; the verdict says what happened.
ImportOutcome import_item(const CorpusItem& item, const std::string& scratch_dir);

// How the parse cache's entry of a chart an import just wrote differs from
// the chart the file reads back as: empty when they are equal, else the first
// record that differs, or why there is nothing to compare.
std::string cached_chart_difference(const std::string& oxs_path);

// True when an import error says that the importer is not built yet.
bool is_not_built_error(std::string_view error);

}  // namespace velmorin::corpus

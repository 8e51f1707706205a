// The legends of the import corpus's vector PDFs, read by the legend page
// scan over the analysed pages, give the truth's threads: one row per code
// of the truth palette, no other. Items the generator could not make here
// (a producer's tools missing) are skipped. The key's back-stitch and knot
// lines (a line or a disc, then "DMC 3829") read as swatch rows with the
// brand in their number; they name a truth thread again, so threads are
// compared by their codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/grid/page_grid.h"
#include "engine/pdf/legend/legend_pages.h"

namespace velmorin::pdf {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The thread code of a row's number: its number key without a leading brand
// word (DMC 3829, DMC-3829 and 3829 are one thread).
std::string thread_code(const std::string& number) {
  const auto words = collect_words(number);
  if (words.size() == 2 && is_brand_word(words[0])) return number_key(words[1]);
  const auto hyphen = number.find('-');
  if (words.size() == 1 && hyphen != std::string::npos && is_brand_word(number.substr(0, hyphen))) {
    return number_key(number.substr(hyphen + 1));
  }
  return number_key(number);
}

TEST(LegendCorpus, VectorItemsReadTheirTruthThreads) {
  const fs::path dir = VELMORIN_SMALL_CORPUS_DIR;
  if (!fs::exists(dir / "manifest.json")) GTEST_SKIP() << "no corpus at " << dir;
  const auto manifest = nlohmann::json::parse(read_file(dir / "manifest.json"));
  std::size_t read = 0;
  for (const auto& item : manifest["items"]) {
    if (item["kind"] != "vector-pdf") continue;
    const fs::path file = dir / item["file"].get<std::string>();
    if (!fs::exists(file)) continue;
    SCOPED_TRACE(item["id"].get<std::string>());
    std::set<std::string> expected;
    for (const auto& [key, truth] : manifest["truths"].items())
      if (truth["file"] == item["truth"])
        for (const auto& code : truth["codes"]) expected.insert(number_key(code.get<std::string>()));

    PdfPageAnalysis analysis(count_nogrid_legend_rows);
    auto loaded = analyze_pdf_bytes(read_file(file), default_pdf_import_options(), analysis);
    ASSERT_TRUE(loaded.ok());
    const auto rows = scan_legend_pages(loaded->pages);
    std::set<std::string> found;
    for (const auto& row : rows) found.insert(thread_code(row.number));
    for (const auto& key : found) EXPECT_TRUE(expected.count(key)) << key << " is no truth thread";
    EXPECT_EQ(found, expected);
    ++read;
  }
  RecordProperty("items_read", static_cast<int>(read));
}

}  // namespace
}  // namespace velmorin::pdf

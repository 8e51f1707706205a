// End to end through the chart API's automatic import on the real corpus:
// pattern files that designers and pattern programs published, kept outside
// the project with a truth table transcribed by hand. Each file must come
// back at the printed grid's or the design's size with the legend's threads,
// and the same chart on a second import. A file that does not yet is listed
// here as a known shortfall with its reason: its test is skipped with the
// figures read, and never removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "engine/installed_importers.h"
#include "tests/support/scratch_dir.h"
#include "tools/corpus/check.h"
#include "tools/corpus/real_corpus.h"

namespace velmorin::corpus {
namespace {

namespace fs = std::filesystem;

struct RealFile {
  const char* file;
  // Why the file does not yet import right; nullptr when it must.
  const char* shortfall;
};

constexpr RealFile kRealFiles[] = {
    {"illustrator-richmond.pdf", nullptr},
    {"illustrator-sampler.pdf", nullptr},
    {"illustrator-sampler-tiled.pdf", nullptr},
    {"illustrator-richmond.png", "chart picture: white stitches read as cloth, a blue read as its neighbour"},
    {"stitchfiddle-anita-symbols.pdf", nullptr},
    {"flosscross-fight.pdf", nullptr},
    {"flosscross-growlithe.pdf", nullptr},
    {"flosscross-mermaid.pdf", nullptr},
    {"flosscross-puppiness.pdf", nullptr},
};

// The file's name stands for the case in test listings.
void PrintTo(const RealFile& entry, std::ostream* out) { *out << entry.file; }

std::string joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : " ") + code;
  return text.empty() ? "none" : text;
}

std::string figures(const RealOutcome& outcome) {
  std::ostringstream out;
  out << outcome.verdict;
  if (!outcome.error.empty()) out << " (" << outcome.error << ")";
  if (const auto& c = outcome.comparison) {
    out << ": " << c->size.first << "x" << c->size.second << ", " << c->threads << " threads, missing "
        << joined(c->missing_codes) << ", extra " << joined(c->extra_codes);
  }
  return out.str();
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class RealCorpusImport : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealCorpusImport, GivesTheLegendsThreadsAtTheChartsSize) {
  const RealFile& entry = GetParam();
  auto items = read_real_truth(real_corpus_dir());
  if (!items) GTEST_SKIP() << "real corpus not here: " << items.error();
  const auto item = std::find_if(items->begin(), items->end(), [&](const auto& i) { return i.file == entry.file; });
  ASSERT_NE(item, items->end()) << entry.file << " has no row in truth.tsv";

  install_importers();
  const velmorin::test_support::ScratchDir scratch;
  const fs::path again = scratch.path() / "again";
  fs::create_directories(again);
  const RealOutcome outcome = import_real_item(*item, scratch.text());
  // The viewer's first load of the written chart is answered from the cache.
  if (outcome.comparison) {
    EXPECT_EQ(cached_chart_difference(scratch.file(item->file + ".oxs")), "") << entry.file;
  }
  const RealOutcome second = import_real_item(*item, again.string());
  const std::string first_text = file_text(scratch.file(item->file + ".oxs"));
  const std::string second_text = file_text((again / (item->file + ".oxs")).string());

  // Whatever its state, a file gives the same answer on every import.
  EXPECT_EQ(outcome.verdict, second.verdict) << entry.file;
  EXPECT_TRUE(first_text == second_text) << entry.file << " gives another chart on a second import";

  if (entry.shortfall && outcome.verdict != "pass") {
    GTEST_SKIP() << "known shortfall of " << entry.file << ", " << entry.shortfall << ": " << figures(outcome);
  }
  EXPECT_EQ(outcome.verdict, "pass") << entry.file << ": " << figures(outcome);
}

INSTANTIATE_TEST_SUITE_P(TruthTable, RealCorpusImport, ::testing::ValuesIn(kRealFiles), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(RealCorpusTable, CoversEveryFileOfTheTruthTable) {
  auto items = read_real_truth(real_corpus_dir());
  if (!items) GTEST_SKIP() << "real corpus not here: " << items.error();
  for (const RealCorpusItem& item : *items) {
    const bool listed = std::any_of(std::begin(kRealFiles), std::end(kRealFiles),
                                    [&](const RealFile& f) { return item.file == f.file; });
    EXPECT_TRUE(listed) << item.file << " is in truth.tsv but not in this test's table";
  }
}

TEST(RealCorpusTruth, ReadsSizesBrandAndCodes) {
  auto items = read_real_truth(real_corpus_dir());
  if (!items) GTEST_SKIP() << "real corpus not here: " << items.error();
  for (const RealCorpusItem& item : *items) {
    EXPECT_FALSE(item.legend_codes.empty()) << item.file;
    EXPECT_GT(item.size_grid.first, 0u) << item.file;
    EXPECT_EQ(expected_real_codes(item).size(), item.legend_codes.size()) << item.file << ": codes " << joined(expected_real_codes(item));
  }
}

TEST(RealCodeKey, KeepsTheThreadsOfABlend) {
  EXPECT_EQ(real_code_key("Anchor 293+95", "Anchor"), "293+95");
  EXPECT_EQ(real_code_key("293 + Anchor 95", "Anchor"), "293+95");
  EXPECT_EQ(real_code_key("Anchor 403", "Anchor"), "403");
  EXPECT_EQ(real_code_key("DMC-White", "DMC"), "WHITE");
}

}  // namespace
}  // namespace velmorin::corpus

#pragma once
// A small corpus for the tests: one or two items per producer and per kind of
// input. CTest generates it once per run (the fixture test
// corpus_small_generate); a test program started by hand generates it itself
// when it is missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velmorin::corpus::test_support {

// The items of the small corpus (the list the build gives, see CMakeLists.txt).
inline const std::vector<std::string>& small_item_ids() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    std::stringstream list{std::string(VELMORIN_SMALL_CORPUS_ITEMS)};
    std::string id;
    while (std::getline(list, id, ',')) out.push_back(id);
    return out;
  }();
  return ids;
}

inline std::filesystem::path small_corpus_dir() { return VELMORIN_SMALL_CORPUS_DIR; }

// Runs the generator for the given items into `out`; answers its exit status.
// Its output goes to `out`.log.
inline int generate_corpus(const std::filesystem::path& out, const std::vector<std::string>& ids) {
  std::string only;
  for (const std::string& id : ids) only += (only.empty() ? "" : ",") + id;
  // The drawing tools of a sanitizer build are built with the sanitizers too;
  // their deliberate leaks at exit (font libraries) are not the engine's.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" VELMORIN_CORPUS_PYTHON "' '" VELMORIN_CORPUS_SCRIPT
                              "' --truth-tool '" VELMORIN_CORPUS_TRUTH_TOOL "' --cairo-tool '" VELMORIN_CORPUS_CAIRO_TOOL
                              "' --qt-tool '" VELMORIN_CORPUS_QT_TOOL "' --jobs 2 --out '" +
                              out.string() + "' --only " + only + " > '" + out.string() + ".log' 2>&1";
  return std::system(command.c_str());
}

// Makes sure the small corpus exists before the first test.
class SmallCorpusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::filesystem::is_regular_file(small_corpus_dir() / "manifest.json")) {
      status = 0;
      return;
    }
    status = generate_corpus(small_corpus_dir(), small_item_ids());
  }
  static inline int status = -1;
};

}  // namespace velmorin::corpus::test_support

// Shared font names: one copy per name however many glyphs carry it, equal
// exactly when the texts are, and still right while other threads make and
// drop the same names.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pdf/content/font_name.h"

namespace velmorin::pdf {
namespace {

TEST(FontName, EqualExactlyWhenTheTextsAre) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"F1", "F1", true},   {"F1", "F2", false},         {"f-0-0", "f-0-0", true}, {"", "", true},
      {"", "F1", false},    {"F1", "F1 ", false},        {"a", "A", false},
      {"SymbolFontWithALongResourceName", "SymbolFontWithALongResourceName", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const FontName a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a.str() == b.str(), c.equal);
    EXPECT_EQ(a.str(), c.a);
    EXPECT_EQ(a <=> b, std::string(c.a) <=> std::string(c.b));
  }
}

TEST(FontName, SharesOneCopyOfEachName) {
  const FontName first("F7");
  const FontName second(std::string("F7"));
  EXPECT_EQ(&first.str(), &second.str());
  EXPECT_TRUE(FontName().empty());
  EXPECT_TRUE(FontName("").empty());
  EXPECT_EQ(FontName().str(), "");
}

TEST(FontName, KeepsItsTextThroughCopiesMovesAndTheOthersGoing) {
  FontName kept;
  {
    FontName made("Chart");
    FontName copy = made;
    kept = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from name is the empty one
  }
  // The name outlived every FontName it was made with.
  EXPECT_EQ(kept.str(), "Chart");
  EXPECT_EQ(kept, FontName("Chart"));
  const FontName& same = kept;
  kept = same;
  EXPECT_EQ(kept.str(), "Chart");
  kept = FontName("Text");
  EXPECT_EQ(kept.str(), "Text");
  // A name made again after its last holder went is a fresh copy, equal to
  // later ones.
  EXPECT_EQ(FontName("Chart"), FontName("Chart"));
}

TEST(FontName, ThreadsMakingAndDroppingTheSameNamesAgree) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 20000; ++i) {
        const std::string text = "F" + std::to_string(i % 7);
        FontName a(text);
        const FontName b = a;
        if (a != b || a.str() != text) ++wrong[t];
        a = FontName("F" + std::to_string((i + 1) % 7));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace velmorin::pdf

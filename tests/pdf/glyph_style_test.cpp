// Shared glyph looks: equal exactly when every field is the same bit for bit
// (so each look is kept as it was given), the same through copies and moves,
// and still right while other threads make and drop the same looks.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_style.h"

namespace velmorin::pdf {
namespace {

using Look = GlyphStyle::Look;

bool same_look(const Look& a, const Look& b) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return a.font == b.font && bits(a.height) == bits(b.height) && bits(a.r) == bits(b.r) && bits(a.g) == bits(b.g) &&
         bits(a.b) == bits(b.b) && a.invisible == b.invisible;
}

TEST(GlyphStyle, EqualExactlyWhenEveryFieldIsTheSame) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Look a;
    Look b;
    bool equal;
  };
  const Case cases[] = {
      {"same", {"F1", 8, 0.5f, 0.25f, 1, false}, {"F1", 8, 0.5f, 0.25f, 1, false}, true},
      {"font", {"F1", 8, 0, 0, 0, false}, {"F2", 8, 0, 0, 0, false}, false},
      {"size", {"F1", 8, 0, 0, 0, false}, {"F1", 8.5f, 0, 0, 0, false}, false},
      {"red", {"F1", 8, 0.5f, 0, 0, false}, {"F1", 8, 0.51f, 0, 0, false}, false},
      {"green", {"F1", 8, 0, 0.5f, 0, false}, {"F1", 8, 0, 0.51f, 0, false}, false},
      {"blue", {"F1", 8, 0, 0, 0.5f, false}, {"F1", 8, 0, 0, 0.51f, false}, false},
      {"drawn", {"F1", 8, 0, 0, 0, false}, {"F1", 8, 0, 0, 0, true}, false},
      // Colours are never clamped, and kept exactly: a negative zero and a
      // NaN are looks of their own.
      {"negative zero", {"F1", 8, 0, 0, 0, false}, {"F1", 8, -0.0f, 0, 0, false}, false},
      {"nan", {"F1", 8, nan, 0, 0, false}, {"F1", 8, nan, 0, 0, false}, true},
      {"out of range", {"F1", 8, 2.5f, -1, 0, false}, {"F1", 8, 2.5f, -1, 0, false}, true},
      // The plain look is the default style's, however it is made.
      {"plain", {}, {"", 0, 0, 0, 0, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GlyphStyle a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_TRUE(same_look(a.look(), c.a));
    EXPECT_TRUE(same_look(b.look(), c.b));
  }
  EXPECT_EQ(GlyphStyle(Look{}), GlyphStyle());
  EXPECT_TRUE(std::isnan(GlyphStyle(Look{"F1", 8, nan, 0, 0, false}).look().r));
  EXPECT_TRUE(std::signbit(GlyphStyle(Look{"F1", 8, -0.0f, 0, 0, false}).look().r));
}

TEST(GlyphStyle, KeepsItsLookThroughCopiesMovesAndTheOthersGoing) {
  GlyphStyle kept;
  {
    GlyphStyle made(Look{"Chart", 7, 0.1f, 0.2f, 0.3f, false});
    GlyphStyle copy = made;
    kept = std::move(copy);
    EXPECT_EQ(copy, GlyphStyle());  // NOLINT(bugprone-use-after-move): a moved-from style is the plain one
  }
  EXPECT_TRUE(same_look(kept.look(), Look{"Chart", 7, 0.1f, 0.2f, 0.3f, false}));
  const GlyphStyle& same = kept;
  kept = same;
  EXPECT_EQ(kept.look().font.str(), "Chart");
  // Looks whose last holder went leave room for others; one made again is
  // equal to later ones.
  for (int i = 0; i < 3000; ++i) {
    const GlyphStyle passing(Look{"Passing", static_cast<float>(i), 0, 0, 0, false});
    EXPECT_EQ(passing.look().height, static_cast<float>(i));
  }
  EXPECT_EQ(GlyphStyle(Look{"Passing", 5, 0, 0, 0, false}), GlyphStyle(Look{"Passing", 5, 0, 0, 0, false}));
  EXPECT_TRUE(same_look(kept.look(), Look{"Chart", 7, 0.1f, 0.2f, 0.3f, false}));
}

// Copies from a supply are holders of their own: past a batch's worth, and
// after the supply moved on, gave its batch back or ended, they keep their
// look until the last of them goes.
TEST(GlyphStyle, CopiesFromASupplyHoldTheirLook) {
  const Look look{"Supplied", 6, 0.4f, 0.5f, 0.6f, false};
  std::vector<GlyphStyle> copies;
  {
    GlyphStyleSupply supply;
    EXPECT_EQ(supply.copy(), GlyphStyle());  // an empty supply gives the plain look
    supply.reset(GlyphStyle(look));
    for (int i = 0; i < 150; ++i) copies.push_back(supply.copy());
    GlyphStyleSupply moved = std::move(supply);
    for (int i = 0; i < 30; ++i) copies.push_back(moved.copy());
    moved.reset(GlyphStyle(Look{"Other", 6, 0, 0, 0, false}));
    copies.push_back(moved.copy());
  }
  ASSERT_EQ(copies.size(), 181u);
  EXPECT_EQ(copies.back().look().font.str(), "Other");
  copies.pop_back();
  for (const GlyphStyle& copy : copies) EXPECT_EQ(copy, GlyphStyle(look));
  while (copies.size() > 1) copies.pop_back();
  EXPECT_TRUE(same_look(copies.front().look(), look));
}

TEST(GlyphStyle, GlyphFieldsChangeOneAtATime) {
  PageGlyph glyph(FontName("F1"), U'A', 10, 20, 8, 0.5f, 0.25f, 1, false);
  EXPECT_EQ(sizeof(PageGlyph), 16u);
  glyph.set_fill(1, 0, 0);
  glyph.set_font("F2");
  glyph.set_height(9);
  glyph.set_invisible(true);
  EXPECT_EQ(glyph, PageGlyph(FontName("F2"), U'A', 10, 20, 9, 1, 0, 0, true));
  EXPECT_NE(glyph, PageGlyph(FontName("F2"), U'A', 10, 20, 9, 1, 0, 0, false));
}

TEST(GlyphStyle, ThreadsMakingAndDroppingTheSameLooksAgree) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 20000; ++i) {
        const Look look{FontName("F" + std::to_string(i % 3)), static_cast<float>(i % 5), 0.5f, 0, 0, false};
        GlyphStyle a(look);
        const GlyphStyle b = a;
        if (a != b || !same_look(a.look(), look)) ++wrong[t];
        a = GlyphStyle(Look{look.font, static_cast<float>((i + 1) % 5), 0.5f, 0, 0, false});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace velmorin::pdf

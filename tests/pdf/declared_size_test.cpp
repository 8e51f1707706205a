// Declared design sizes: the lines of text that declare a size, and how the
// glyphs of the pages become lines.

#include "engine/pdf/interpreter/declared_size.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmorin {
namespace {

using Sizes = std::vector<DeclaredSize>;

TEST(DeclaredSizeTest, LinesThatDeclareASize) {
  struct Case {
    std::u32string line;
    Sizes sizes;
  };
  const Case cases[] = {
      {U"120 x 80 stitches", {{120, 80}}},
      {U"Stitch count: 120 × 80", {{120, 80}}},
      {U"120w x 80h", {{120, 80}}},
      {U"80h x 120w", {{120, 80}}},
      {U"80 x 120w", {{120, 80}}},
      {U"Design size 120 x 80", {}},
      {U"120x80 stitches", {}},
      {U"120 x 80 cm stitches", {}},
      {U"8.6 x 5.7 in, 120 x 80 stitches", {{120, 80}}},
      {U"5 x 8 stitches", {}},
      {U"2500 x 100 stitches", {}},
      {U"120wx80h", {}},
      {U"10 x 20 x 30 stitches", {{10, 20}}},
      // Beyond the examples.
      {U"120x 80 stitches", {{120, 80}}},
      {U"120×80 stitches", {{120, 80}}},
      {U"120 x80 stitches", {}},
      {U"120 X 80 STITCHES", {{120, 80}}},
      {U"Cross-Stitch 100 x 60", {{100, 60}}},
      {U"10 x 2000 stitches", {{10, 2000}}},
      {U"9 x 100 stitches", {}},
      {U"100 x 2001 stitches", {}},
      {U"120 x 80\" stitches", {}},
      {U"120 x 80″ stitches", {{120, 80}}},
      {U"120 x 80” stitches", {{120, 80}}},
      {U"120 x 80 inches stitches", {}},
      {U"120 x 80 mm", {}},
      {U"12345678901 x 80 stitches", {}},
      {U"120 x 80 stitches, 120 x 80 again", {{120, 80}}},
      {U"120 x 80 and 100 x 100 stitches", {{120, 80}, {100, 100}}},
      {U"120H x 80 stitches", {{80, 120}}},
      {U"120 h x 80", {{80, 120}}},
      {U"120 x 80 w", {{80, 120}}},
      {U"120 x 80 wide", {}},
      {U"2/10 x 20 stitches", {}},
      {U"10-12 x 20 stitches", {}},
      {U"a120 x 80 stitches", {}},
      {U"é120 x 80 stitches", {}},
      {U"(120 x 80) stitches", {{120, 80}}},
      {U"120 x 80.5 stitches", {}},
      {U"120 x 80", {}},
      {U"120w x 80", {{120, 80}}},
      {U"120\u00A0x\u00A080 stitches", {{120, 80}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    EXPECT_EQ(declared_sizes_in_line(c.line), c.sizes);
  }
}

PageScan page_of(std::vector<pdf::PageGlyph> glyphs) {
  PageScan page;
  page.glyphs = page_glyph_list(std::move(glyphs));
  return page;
}

// One glyph per character, 5 points apart from x, on baseline y.
std::vector<pdf::PageGlyph> text_at(std::u32string_view text, float x, float y) {
  std::vector<pdf::PageGlyph> out;
  for (char32_t c : text) {
    out.emplace_back(pdf::FontName("F1"), c, x, y, 10.0f, 0.0f, 0.0f, 0.0f, false);
    x += 5;
  }
  return out;
}

std::vector<pdf::PageGlyph> concat_glyphs(std::vector<pdf::PageGlyph> a, const std::vector<pdf::PageGlyph>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DeclaredSizeTest, PagesBecomeLines) {
  EXPECT_TRUE(find_declared_size({}).empty());
  EXPECT_TRUE(find_declared_size({page_of({})}).empty());
  // Two pages in order, the same size once.
  EXPECT_EQ(find_declared_size({page_of(text_at(U"120 x 80 stitches", 0, 700)),
                                page_of(text_at(U"Legend", 0, 700)),
                                page_of(concat_glyphs(text_at(U"100 x 100 stitches", 0, 700),
                                             text_at(U"120 x 80 stitches", 0, 600)))}),
            (Sizes{{120, 80}, {100, 100}}));
  // Lines from the top of the page down, whatever the drawing order.
  EXPECT_EQ(find_declared_size({page_of(concat_glyphs(text_at(U"30 x 40 stitches", 0, 100), text_at(U"50 x 60 stitches", 0, 700)))}),
            (Sizes{{50, 60}, {30, 40}}));
  // Glyphs drawn out of order on one baseline are read left to right.
  auto shuffled = text_at(U"120 x 80 stitches", 0, 700);
  std::reverse(shuffled.begin(), shuffled.end());
  EXPECT_EQ(find_declared_size({page_of(shuffled)}), (Sizes{{120, 80}}));
  // Left of and below the page origin the order holds as well.
  auto negative = text_at(U"120 x 80 stitches", -300, -20);
  std::reverse(negative.begin(), negative.end());
  EXPECT_EQ(find_declared_size({page_of(negative)}), (Sizes{{120, 80}}));
  // Glyphs at one and the same point keep their drawing order.
  auto stacked = text_at(U"120 x 80 stitches", 0, 700);
  for (auto& g : stacked) g.x = 10;
  EXPECT_EQ(find_declared_size({page_of(stacked)}), (Sizes{{120, 80}}));
  std::reverse(stacked.begin(), stacked.end());
  EXPECT_TRUE(find_declared_size({page_of(stacked)}).empty());
  // Left to right across negative positions and both zeros; glyphs drawn at
  // one position keep their drawing order.
  EXPECT_EQ(find_declared_size({page_of(text_at(U"120 x 80 stitches", -30, -0.0f))}), (Sizes{{120, 80}}));
  auto same_place = text_at(U"120 x 80 stitches", 0, 0.0f);
  same_place[1].x = same_place[0].x;  // "1" then "2" at one place: still 12...
  EXPECT_EQ(find_declared_size({page_of(same_place)}), (Sizes{{120, 80}}));
  std::swap(same_place[0], same_place[1]);  // "2" drawn first: 21...
  EXPECT_EQ(find_declared_size({page_of(same_place)}), (Sizes{{210, 80}}));
  // Without space glyphs the words run together.
  EXPECT_TRUE(find_declared_size({page_of(text_at(U"120x80stitches", 0, 700))}).empty());
  // Within 3 points of the line's first glyph: one line, but sorted by y
  // first, so a separator half a point lower comes after its numbers.
  auto low_separator = text_at(U"120 x 80 stitches", 0, 700);
  low_separator[4].y = 699.5f;
  EXPECT_TRUE(find_declared_size({page_of(low_separator)}).empty());
  // "stitches" 2.5 points below the numbers joins their line; more than 3
  // points below it is a line of its own.
  auto lowered = concat_glyphs(text_at(U"120 x 80 ", 0, 700), text_at(U"stitches", 45, 697.5f));
  EXPECT_EQ(find_declared_size({page_of(lowered)}), (Sizes{{120, 80}}));
  lowered = concat_glyphs(text_at(U"120 x 80 ", 0, 700), text_at(U"stitches", 45, 696.5f));
  EXPECT_TRUE(find_declared_size({page_of(lowered)}).empty());
  // 2.5 points above, it sorts first and runs into the number: nothing.
  const auto raised = concat_glyphs(text_at(U"120 x 80 ", 0, 700), text_at(U"stitches", 45, 702.5f));
  EXPECT_TRUE(find_declared_size({page_of(raised)}).empty());
  // A line starts at its first height even where that height holds no
  // digit: numbers 2 points below a heading join it, numbers 3.5 points
  // below it (1.5 below the first numbers) start a line of their own.
  const auto under_heading = concat_glyphs(concat_glyphs(text_at(U"Size: ", 0, 700), text_at(U"120 x 80 stitches", 30, 698)),
                                  text_at(U"30 x 40 stitches", 200, 696.5f));
  EXPECT_EQ(find_declared_size({page_of(under_heading)}), (Sizes{{120, 80}, {30, 40}}));
  // A glyph at a height that is not a finite number reads as a line of its
  // own, before the page's lines or after them; the rest reads as before.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float odd : {nan, inf, -inf}) {
    EXPECT_EQ(find_declared_size({page_of(concat_glyphs(text_at(U"7", 0, odd), text_at(U"120 x 80 stitches", 0, 700)))}),
              (Sizes{{120, 80}}))
        << odd;
    EXPECT_TRUE(find_declared_size({page_of(concat_glyphs(text_at(U"120 x 80 ", 0, 700), text_at(U"stitches", 0, odd)))}).empty())
        << odd;
  }
}

TEST(DeclaredSizeTest, TraceForm) { EXPECT_EQ(to_string(DeclaredSize{120, 80}), "DeclaredSize { cols: 120, rows: 80 }"); }

}  // namespace
}  // namespace velmorin

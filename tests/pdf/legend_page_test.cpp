// A small legend page written as PDF content, interpreted and read end to end.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/interpreter/page_content.h"
#include "engine/pdf/legend/legend_region.h"
#include "engine/pdf/legend/symbol_rows.h"
#include "tests/support/page_content_support.h"

namespace velmorin::pdf {
namespace {

// Two legend rows: a swatch, a symbol in a symbol font, then number and name
// in a text font with fixed widths.
constexpr const char* kLegendContent =
    "0.1 0.1 0.1 rg 36 698 8 8 re f "
    "0.8 0 0 rg 36 684 8 8 re f "
    "0 0 0 rg "
    "BT /F2 10 Tf 1 0 0 1 50 700 Tm (#) Tj ET "
    "BT /F1 10 Tf 1 0 0 1 70 700 Tm (310 Black) Tj ET "
    "BT /F2 10 Tf 1 0 0 1 50 686 Tm (+) Tj ET "
    "BT /F1 10 Tf 1 0 0 1 70 686 Tm (321 Red) Tj ET";

// A simple font over the codes 32 to 122, every glyph `width` thousandths wide.
std::string simple_font_object(std::string_view base_font, int width) {
  std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(base_font) +
                     " /FirstChar 32 /LastChar 122 /Widths [";
  // The loop writes one width per code from 32 to 122, 91 in all, so that the array agrees with
  // FirstChar and LastChar. Changing either bound means changing the loop as well.
  for (int code = 32; code <= 122; ++code) font += std::to_string(width) + " ";
  return font + "] >>";
}

// Runs the content through the interpreter and carries its glyphs and rectangles over into a scan.
// A failed read is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The scan then comes back empty and the size checks of the tests stop them.
PageScan legend_page() {
  const std::string text_font = simple_font_object("Helvetica", 556);
  const std::string symbol_font = simple_font_object("Courier", 600);
  // The resources name F1 as object 5 and F2 as object 6, so the order of the two fonts in the
  // list matters: text first, symbols second.
  const auto doc = test_support::page_document(kLegendContent, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>",
                                          {text_font, symbol_font});
  auto content = read_page_content(doc.document, doc.page, PdfBudgets{});
  EXPECT_TRUE(content.ok());
  PageScan scan;
  if (content.ok() && content->has_value()) {
    scan.glyphs = std::move((*content)->glyphs);
    scan.rects = std::move((*content)->rects);
  }
  scan.page_number = 1;
  scan.width = 612;
  scan.height = 792;
  return scan;
}

TEST(LegendPage, RegionOfAnInterpretedPageReadsItsRows) {
  const auto scan = legend_page();
  ASSERT_EQ(scan.rects.size(), 2u);
  UserGrid region;
  // Corners run from the top left clockwise, with y pointing up. The box from 660 to 760 takes in
  // both baselines, 700 and 686, and both swatches.
  region.corners = {GridPoint{20, 760}, GridPoint{300, 760}, GridPoint{300, 660}, GridPoint{20, 660}};
  region.cols = region.rows = 1;
  const auto rows = read_legend(scan, region);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_EQ(rows[0].code_point, static_cast<std::uint32_t>('#'));
  EXPECT_TRUE(rows[0].has_swatch);
  // The text is drawn in black, so a red part of 0.1 can only come from the swatch.
  EXPECT_FLOAT_EQ(rows[0].r, 0.1f);
  EXPECT_EQ(rows[1].number, "321");
  EXPECT_EQ(rows[1].name, "Red");
  EXPECT_FLOAT_EQ(rows[1].r, 0.8f);
}

TEST(LegendPage, SymbolLedLinesOfAnInterpretedPage) {
  const auto scan = legend_page();
  std::vector<GlyphRefs> lines(2);
  // 693 lies midway between the baselines 700 and 686. The pointers refer into the scan, which
  // must outlive the lines.
  for (const auto& g : scan.glyphs) lines[g.y > 693 ? 0 : 1].push_back(&g);
  const auto rows = symbol_rows_from_lines(lines, rect_refs(scan.rects));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_TRUE(rows[0].has_swatch);
  EXPECT_EQ(rows[1].number, "321");
}

}  // namespace
}  // namespace velmorin::pdf

// The content interpreter over content streams built here: the graphics
// state stack and CTM, text matrices and glyph positions, colours, clipping,
// rectangles and shapes from paths, and the page budgets.

#include "engine/pdf/interpreter/interpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/page_content_support.h"

namespace velmorin::pdf {
namespace {

using test_support::run_content;

// Runs short page content strings through run_content and compares the ContentState that comes
// back with hand-worked results. Drawn output is read from state.out, the final graphics and text
// state from state.graphics and state.text, open q levels from state.saved, and a broken budget
// from state.error. Most tests are tables whose rows each start from a fresh state, so a row must
// set up all it needs within its own content. Small builders make the expected glyphs, rectangles
// and segments with black as the default colour. The budget tests pass their own PdfBudgets, and a
// few checks call the matrix and colour helpers directly.
PageFontMap test_fonts() {
  // The three fonts cover three ways to an advance or code. F1 has no widths, so a glyph advances
  // by half the font size. F2 has 500 for each code below 128, in thousandths of the size, which
  // also gives half. C1 reads two-byte codes and, having no map, yields 0xF0000 plus the code, so
  // <0041> becomes 0xF0041.
  return {{"F1", test_support::simple_font_without_widths()},
          {"F2", test_support::simple_font_with_widths(std::vector<float>(128, 500.0f))},
          {"C1", test_support::composite_font_without_map()}};
}

// One row of the glyph table: the content to run and the full list of glyphs it must leave.
struct GlyphCase {
  const char* name;
  const char* content;
  // In showing order. An empty list means the content must show nothing at all.
  PageGlyphList glyphs;
};

// x and y are the glyph origin after rise, text matrix and CTM. The height is the plain Tf size,
// which neither matrix scales: with size 10 under a CTM of scale 2 it stays 10. The font is the
// resource name, empty when no Tf came before.
PageGlyph glyph(const char* font, char32_t cp, float x, float y, float height, Rgb c = {}, bool invisible = false) {
  return {font, cp, x, y, height, c.r, c.g, c.b, invisible};
}

// Each row isolates one rule of text showing, and the second glyph of a string is what reveals the
// advance.
TEST(InterpreterTest, GlyphPositionsSizesAndColours) {
  // The advance is (width x size + Tc, + Tw for a one-byte space) x Tz / 100. At size 10 with 2 Tc
  // and 50 Tz that is (5 + 2) x 0.5 = 3.5; a space with 4 Tw takes 5 + 4 = 9. A TJ number moves
  // back by number / 1000 x size: after A ends at 5, -1000 adds 10 and puts B at 15; B ends at 20
  // and 500 takes off 5, so C is at 15 too.
  const GlyphCase cases[] = {
      {"TdMovesTheLineAdvanceIsHalfTheSize", "BT /F1 12 Tf 100 700 Td (AB) Tj ET",
       {glyph("F1", 'A', 100, 700, 12), glyph("F1", 'B', 106, 700, 12)}},
      {"TextMatrixScalesAdvanceNotHeight", "BT /F1 1 Tf 12 0 0 12 100 700 Tm (AB) Tj ET",
       {glyph("F1", 'A', 100, 700, 1), glyph("F1", 'B', 106, 700, 1)}},
      {"WidthsGiveTheAdvance", "BT /F2 10 Tf (AB) Tj ET", {glyph("F2", 'A', 0, 0, 10), glyph("F2", 'B', 5, 0, 10)}},
      {"CharacterSpacingAndScale", "BT /F1 10 Tf 2 Tc 50 Tz (AB) Tj ET",
       {glyph("F1", 'A', 0, 0, 10), glyph("F1", 'B', 3.5f, 0, 10)}},
      {"WordSpacingOnOneByteSpace", "BT /F1 10 Tf 4 Tw ( A) Tj ET",
       {glyph("F1", ' ', 0, 0, 10), glyph("F1", 'A', 9, 0, 10)}},
      {"NoWordSpacingOnTwoByteSpace", "BT /C1 10 Tf 4 Tw <00200041> Tj ET",
       {glyph("C1", 0xF0020, 0, 0, 10), glyph("C1", 0xF0041, 5, 0, 10)}},
      {"CompositeCodeOfThreeBytesIsOneGlyph", "BT /C1 10 Tf <004100> Tj ET", {glyph("C1", 0xF0041, 0, 0, 10)}},
      {"UnknownFontShowsOneByteCodes", "BT /Nope 10 Tf <41D800> Tj ET",
       {glyph("Nope", 'A', 0, 0, 10), glyph("Nope", 0xD8, 5, 0, 10), glyph("Nope", 0, 10, 0, 10)}},
      {"NoFontSelected", "BT (A) Tj ET", {glyph("", 'A', 0, 0, 0)}},
      {"TjOutsideTextObjectShowsNothing", "/F1 10 Tf (A) Tj", {}},
      {"QuoteOutsideTextObjectStillMovesTheLine", "/F1 10 Tf 12 TL (A) ' BT (B) Tj ET",
       {glyph("F1", 'B', 0, 0, 10)}},
      {"QuoteInsideMovesThenShows", "BT /F1 10 Tf 0 100 Td 12 TL (A) ' ET", {glyph("F1", 'A', 0, 88, 10)}},
      {"DoubleQuoteSetsSpacings", "BT /F1 10 Tf 0 100 Td 12 TL 3 1 ( A) \" ET",
       {glyph("F1", ' ', 0, 88, 10), glyph("F1", 'A', 9, 88, 10)}},
      {"TDSetsTheLeading", "BT /F1 10 Tf 10 100 TD T* (A) Tj ET", {glyph("F1", 'A', 10, 200, 10)}},
      {"TJNumbersMoveBack", "BT /F1 10 Tf [(A) -1000 (B) 500 (C)] TJ ET",
       {glyph("F1", 'A', 0, 0, 10), glyph("F1", 'B', 15, 0, 10), glyph("F1", 'C', 15, 0, 10)}},
      {"RiseRaisesTheOrigin", "BT /F1 10 Tf 3 Ts 5 5 Td (A) Tj ET", {glyph("F1", 'A', 5, 8, 10)}},
      {"CtmMovesGlyphs", "2 0 0 2 10 20 cm BT /F1 10 Tf 5 5 Td (AB) Tj ET",
       {glyph("F1", 'A', 20, 30, 10), glyph("F1", 'B', 30, 30, 10)}},
      {"FillColourAtShowing", "BT /F1 10 Tf 1 0 0 rg (A) Tj 0 0 1 RG 0.5 g (B) Tj ET",
       {glyph("F1", 'A', 0, 0, 10, {1, 0, 0}), glyph("F1", 'B', 5, 0, 10, {0.5f, 0.5f, 0.5f})}},
      {"CmykFill", "BT /F1 10 Tf 0 1 1 0 k (A) Tj ET", {glyph("F1", 'A', 0, 0, 10, {1, 0, 0})}},
      {"InvisibleRenderMode", "BT /F1 10 Tf 3 Tr (A) Tj 9 Tr (B) Tj 2 Tr (C) Tj ET",
       {glyph("F1", 'A', 0, 0, 10, {}, true), glyph("F1", 'B', 5, 0, 10, {}, true), glyph("F1", 'C', 10, 0, 10)}},
      {"TfNameNotUtf8KeepsTheFont", "BT /F1 10 Tf /#FF 20 Tf (A) Tj ET", {glyph("F1", 'A', 0, 0, 20)}},
      {"BTResetsTheMatrices", "BT /F1 10 Tf 50 50 Td ET BT (A) Tj ET", {glyph("F1", 'A', 0, 0, 10)}},
      {"TooFewOperandsDoNothing", "BT /F1 10 Tf 50 Td 1 0 0 Tm (A) Tj ET", {glyph("F1", 'A', 0, 0, 10)}},
      // The font selected again or another one: each string shows through
      // the font selected last, a code below 256 of a two-byte font too.
      {"FontsSelectedAgainAndInTurn",
       "BT /C1 10 Tf <0041> Tj /C1 10 Tf <0041> Tj /F1 10 Tf (A) Tj /C1 10 Tf <0041> Tj ET",
       {glyph("C1", 0xF0041, 0, 0, 10), glyph("C1", 0xF0041, 5, 0, 10), glyph("F1", 'A', 10, 0, 10),
        glyph("C1", 0xF0041, 15, 0, 10)}},
      {"TwoByteCodesAboveAndBelow256", "BT /C1 10 Tf <01410041014100410241> Tj ET",
       {glyph("C1", 0xF0141, 0, 0, 10), glyph("C1", 0xF0041, 5, 0, 10), glyph("C1", 0xF0141, 10, 0, 10),
        glyph("C1", 0xF0041, 15, 0, 10), glyph("C1", 0xF0241, 20, 0, 10)}},
      {"EscapedFontName", "BT /F#31 10 Tf (A) Tj ET", {glyph("F1", 'A', 0, 0, 10)}},
      // Looks that come back, after more others than the page keeps at hand
      // and in another size or render mode only.
      {"LooksComeBackInTurn",
       "BT /F1 10 Tf 0.1 g (A) Tj 0.2 g (A) Tj 0.3 g (A) Tj 0.4 g (A) Tj 0.5 g (A) Tj 0.6 g (A) Tj 0.7 g (A) Tj "
       "0.8 g (A) Tj 0.9 g (A) Tj 0.1 g (B) Tj 0.9 g (B) Tj /F1 20 Tf (C) Tj 3 Tr (C) Tj ET",
       {glyph("F1", 'A', 0, 0, 10, {0.1f, 0.1f, 0.1f}), glyph("F1", 'A', 5, 0, 10, {0.2f, 0.2f, 0.2f}),
        glyph("F1", 'A', 10, 0, 10, {0.3f, 0.3f, 0.3f}), glyph("F1", 'A', 15, 0, 10, {0.4f, 0.4f, 0.4f}),
        glyph("F1", 'A', 20, 0, 10, {0.5f, 0.5f, 0.5f}), glyph("F1", 'A', 25, 0, 10, {0.6f, 0.6f, 0.6f}),
        glyph("F1", 'A', 30, 0, 10, {0.7f, 0.7f, 0.7f}), glyph("F1", 'A', 35, 0, 10, {0.8f, 0.8f, 0.8f}),
        glyph("F1", 'A', 40, 0, 10, {0.9f, 0.9f, 0.9f}), glyph("F1", 'B', 45, 0, 10, {0.1f, 0.1f, 0.1f}),
        glyph("F1", 'B', 50, 0, 10, {0.9f, 0.9f, 0.9f}), glyph("F1", 'C', 55, 0, 20, {0.9f, 0.9f, 0.9f}),
        glyph("F1", 'C', 65, 0, 20, {0.9f, 0.9f, 0.9f}, true)}},
      // Hex strings: white space inside, and an odd digit taken as if a 0 followed.
      {"HexStringSpacesAndOddDigit", "BT /F1 10 Tf < 4 1 4> Tj ET",
       {glyph("F1", 'A', 0, 0, 10), glyph("F1", '@', 5, 0, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContentState state = run_content(c.content, test_fonts());
    // Malformed or incomplete text operators are skipped without an error, so these rows must
    // finish cleanly as well.
    EXPECT_FALSE(state.error);
    // Compares whole lists, so an extra glyph, a missing one or a changed order fails the row.
    EXPECT_EQ(state.out.glyphs, c.glyphs);
  }
}

// Looks at the state left after the last operator, not at drawn output. The font is read from
// state.text, which Q does not restore, while the fill colour and CTM in state.graphics do come
// back.
TEST(InterpreterTest, GraphicsStateStack) {
  struct Case {
    const char* name;
    const char* content;
    Rgb fill;
    // Left empty where the content has no cm. In NestedCtm the shift by 5 runs through the outer
    // scale of 2 and gives 10; the later scale of 3 is undone by Q.
    Matrix ctm;
    std::string font;
    // Count of q operators still open at the end: two q and one Q leave 1. A Q on an empty stack
    // must not take it below 0.
    std::size_t saved;
  };
  const Case cases[] = {
      {"QRestoresTheColour", "q 1 0 0 rg Q", {}, {}, "", 0},
      {"QKeepsTheFont", "q /F2 1 Tf Q", {}, {}, "F2", 0},
      {"NestedCtm", "2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm q 3 0 0 3 0 0 cm Q", {}, {2, 0, 0, 2, 10, 10}, "", 1},
      {"CmPremultiplies", "1 0 0 1 5 0 cm 2 0 0 2 0 0 cm", {}, {2, 0, 0, 2, 5, 0}, "", 0},
      {"UnbalancedQIsIgnored", "Q Q 0 1 0 rg", {0, 1, 0}, {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No fonts are passed, yet Tf still records the name it was given.
    const ContentState state = run_content(c.content);
    EXPECT_EQ(state.graphics.fill, c.fill);
    EXPECT_EQ(state.graphics.ctm, c.ctm);
    EXPECT_EQ(state.text.font, c.font);
    EXPECT_EQ(state.saved.size(), c.saved);
  }
}

// cs and CS choose how many numbers the next sc, scn, SC or SCN takes, for fill and stroke apart.
// The shortcuts g and rg also set the kind: after 0.5 g, an scn with four numbers is still read as
// gray and uses only the first.
TEST(InterpreterTest, ColourSpacesAndComponents) {
  struct Case {
    const char* content;
    Rgb fill;
    Rgb stroke;
  };
  const Case cases[] = {
      {"/DeviceCMYK cs 0 0 0 1 sc", {0, 0, 0}, {}},
      {"/DeviceCMYK cs 0 1 1 0 scn", {1, 0, 0}, {}},
      {"/CS0 cs 0.5 sc", {0, 0, 0}, {}},
      {"/CS0 cs 0.1 0.2 0.3 scn", {0.1f, 0.2f, 0.3f}, {}},
      {"/Pattern cs /P0 scn", {0, 0, 0}, {}},
      {"/DeviceGray CS 0.25 SC", {}, {0.25f, 0.25f, 0.25f}},
      {"/CalGray cs 0.5 sc 1 0 0 rg", {1, 0, 0}, {}},
      {"0.5 g 0.2 0.3 0.4 0.9 /P1 scn", {0.2f, 0.2f, 0.2f}, {}},  // the gray kind takes the first component
      {"cs 0.1 0.2 0.3 sc", {0.1f, 0.2f, 0.3f}, {}},             // no operand: RGB
      {"2 -1 0 RG", {}, {2, -1, 0}},                              // never clamped
      // Fewer numbers than the kind needs give black, more are left over;
      // the numbers end at the first operand of another kind.
      {"1 1 1 rg /DeviceRGB cs 0.1 0.2 scn", {0, 0, 0}, {}},
      {"/DeviceRGB cs 0.1 0.2 0.3 0.4 scn", {0.1f, 0.2f, 0.3f}, {}},
      {"1 1 1 rg /DeviceRGB cs 0.1 /X 0.3 scn", {0, 0, 0}, {}},
      {"1 1 1 rg /DeviceGray cs /X 0.5 scn", {0, 0, 0}, {}},
      {"/DeviceGray cs 0.5 0.9 scn", {0.5f, 0.5f, 0.5f}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const ContentState state = run_content(c.content);
    // Both colours are checked in each row, so an operator for one that leaks into the other is
    // caught.
    EXPECT_EQ(state.graphics.fill, c.fill);
    EXPECT_EQ(state.graphics.stroke, c.stroke);
  }
  // A family name with no fixed component count here falls to RGB, as /CS0 does in the table, and
  // the short names map like the long ones.
  EXPECT_EQ(colour_space_kind("ICCBased"), ColourSpaceKind::Rgb);
  EXPECT_EQ(colour_space_kind("CMYK"), ColourSpaceKind::Cmyk);
  EXPECT_EQ(colour_space_kind("G"), ColourSpaceKind::Gray);
}

// Expected rectangle from a filled path: lower left corner and size, with kPathFillSource as its
// source. Sizes are never negative, so 30 30 -20 -20 re is expected as rect(10, 10, 20, 20).
FilledRect rect(float x, float y, float w, float h, Rgb c = {}) {
  return {kPathFillSource, x, y, w, h, c.r, c.g, c.b};
}

// The direction counts: a segment runs from the point the path was at to the next one, so swapped
// ends do not compare equal.
LineSegment seg(float x0, float y0, float x1, float y1, Rgb c = {}) { return {x0, y0, x1, y1, c.r, c.g, c.b}; }

// One fill can give a rectangle, a shape, both or neither. A rectangle made by re stays one at any
// size tried here, 500 x 300 included. A path of lines depends on its bounding box: the triangle
// 20 wide gives its box and a shape, the one 50 wide only a shape, the one 80 wide nothing.
// Stroking adds segments on its own, and a curve adds just the chord from its start to its end
// point.
TEST(InterpreterTest, PathsBecomeRectanglesShapesAndSegments) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<FilledRect> rects;
    // Stroked segments only, in page coordinates: the CTM is applied as the path is built, so 100
    // under a scale of 2 gives 200.
    std::vector<LineSegment> segments;
    // Only the count is compared here; the content of a shape has its own test below.
    std::size_t shapes;
  };
  const Case cases[] = {
      {"FilledRe", "0 0 1 rg 10 10 20 20 re f", {rect(10, 10, 20, 20, {0, 0, 1})}, {}, 0},
      {"StrokedRe", "1 0 0 RG 10 10 20 20 re S", {},
       {seg(10, 10, 30, 10, {1, 0, 0}), seg(30, 10, 30, 30, {1, 0, 0}), seg(30, 30, 10, 30, {1, 0, 0}),
        seg(10, 30, 10, 10, {1, 0, 0})}, 0},
      {"FillAndStrokeRe", "10 10 20 20 re B", {rect(10, 10, 20, 20)},
       {seg(10, 10, 30, 10), seg(30, 10, 30, 30), seg(30, 30, 10, 30), seg(10, 30, 10, 10)}, 0},
      {"LargeReStillARectangle", "0 0 500 300 re f*", {rect(0, 0, 500, 300)}, {}, 0},
      {"NegativeReIsNormalised", "30 30 -20 -20 re f", {rect(10, 10, 20, 20)}, {}, 0},
      {"ReUnderCtm", "2 0 0 3 1 1 cm 0 0 10 10 re f", {rect(1, 1, 20, 30)}, {}, 0},
      {"OpenTriangle", "10 10 m 30 10 l 20 30 l f", {rect(10, 10, 20, 20)}, {}, 1},
      {"TriangleTooWideForARect", "10 10 m 60 10 l 35 30 l f", {}, {}, 1},
      {"TriangleTooWideForAShape", "10 10 m 90 10 l 50 30 l f", {}, {}, 0},
      {"ClosedTriangleFilledWithb", "10 10 m 30 10 l 20 30 l b", {rect(10, 10, 20, 20)},
       {seg(10, 10, 30, 10), seg(30, 10, 20, 30), seg(20, 30, 10, 10)}, 1},
      {"TwoSegmentsNoClosingPointIsNoRect", "10 10 m 30 10 l 10 10 l f", {}, {}, 1},
      {"CurveIsOneSegment", "0 0 m 5 50 15 50 20 0 c S", {}, {seg(0, 0, 20, 0)}, 0},
      {"VAndYCurves", "0 0 m 9 9 10 0 v 9 9 20 0 y S", {}, {seg(0, 0, 10, 0), seg(10, 0, 20, 0)}, 0},
      {"StrokeAfterCtm", "2 0 0 2 0 0 cm 0 0 m 100 0 l S", {}, {seg(0, 0, 200, 0)}, 0},
      {"LineWithoutMoveStartsAtOrigin", "5 5 l S", {}, {seg(0, 0, 5, 5)}, 0},
      {"AfterNTheCurrentPointStays", "0 0 m 5 5 l n 10 10 l S", {}, {seg(5, 5, 10, 10)}, 0},
      {"ClosePathAddsTheClosingSegment", "0 0 m 10 0 l 10 10 l h S", {},
       {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(10, 10, 0, 0)}, 0},
      {"ZeroWidthReWithoutClip", "10 10 0 20 re f", {rect(10, 10, 0, 20)}, {}, 0},
      {"ZeroWidthReUnderClip", "0 0 100 100 re W n 10 10 0 20 re f", {}, {}, 0},
      {"InlineImageDrawsNothing", "q 20 0 0 20 0 0 cm BI /W 1 /H 1 /IM true /BPC 1 ID \x80 EI Q", {}, {}, 0},
      {"UnknownOperatorsIgnored", "1 w 0 J [1 2] 0 d /GS0 gs 10 10 20 20 re f", {rect(10, 10, 20, 20)}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContentState state = run_content(c.content);
    EXPECT_EQ(state.out.rects, c.rects);
    EXPECT_EQ(state.out.segments, c.segments);
    EXPECT_EQ(state.out.shapes.size(), c.shapes);
  }
}

TEST(InterpreterTest, ShapeKeepsItsSegmentsAndFillColour) {
  const ContentState state = run_content("0 1 0 rg 10 10 m 30 10 l 20 30 l f");
  ASSERT_EQ(state.out.shapes.size(), 1u);
  // The path is left open, so two segments are kept and no closing edge is added. They stay black
  // although the fill is green: the fill colour belongs to the shape, not to its segments.
  EXPECT_EQ(state.out.shapes[0].segments, (std::vector<LineSegment>{seg(10, 10, 30, 10), seg(30, 10, 20, 30)}));
  EXPECT_EQ((Rgb{state.out.shapes[0].r, state.out.shapes[0].g, state.out.shapes[0].b}), (Rgb{0, 1, 0}));
}

TEST(InterpreterTest, ShapesStopAtThePageLimit) {
  std::string content;
  // A triangle 50 wide is narrow enough for a shape but too wide for a rectangle, so each line
  // adds exactly one candidate. The five past the limit must leave the count unchanged.
  for (std::size_t i = 0; i < kPageShapeLimit + 5; ++i) content += "0 0 m 50 0 l 25 20 l f\n";
  const ContentState state = run_content(content);
  EXPECT_EQ(state.out.shapes.size(), kPageShapeLimit);
}

// The clip is a box that each W narrows. A clip of 10..110 cuts a rectangle of 0..50 to 10..50,
// hence 40 x 40. W takes effect only after the painting operator that follows it, so the fill in
// "re W f" is drawn whole and the next one is cut. A clip path of no height is ignored, which
// differs from two real boxes that miss each other.
TEST(InterpreterTest, Clipping) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<FilledRect> rects;
    // Glyphs are only counted, since a clip either keeps them as they are or, when empty, drops
    // them all.
    std::size_t glyphs;
  };
  const Case cases[] = {
      {"ClipCutsARectangle", "10 10 100 100 re W n 0 0 50 50 re f", {rect(10, 10, 40, 40)}, 0},
      {"ClipDoesNotCutGlyphs", "10 10 100 100 re W n BT 0 0 Td (AB) Tj ET", {}, 2},
      {"RectangleOutsideTheClipIsDropped", "10 10 10 10 re W n 50 50 10 10 re f", {}, 0},
      {"ClipsIntersect", "0 0 50 50 re W n 25 25 50 50 re W n 0 0 100 100 re f", {rect(25, 25, 25, 25)}, 0},
      {"ClipAppliedByTheFillItself", "0 0 20 20 re W f 10 10 20 20 re f", {rect(0, 0, 20, 20), rect(10, 10, 10, 10)},
       0},
      {"ClipRestoredByQ", "q 0 0 10 10 re W n Q 0 0 50 50 re f", {rect(0, 0, 50, 50)}, 0},
      {"FlatClipPathIsIgnored", "0 0 m 100 0 l W n 0 0 50 50 re f", {rect(0, 0, 50, 50)}, 0},
      {"ClipCutsAFilledPathsBox", "0 0 100 100 re W n 90 90 m 110 90 l 100 110 l f", {rect(90, 90, 10, 10)}, 0},
      // Boxes that do not overlap leave an empty clip: nothing shows through
      // it, rectangles and glyphs alike, until Q.
      {"EmptyIntersectionDropsRectangles", "0 0 10 10 re W n 20 20 10 10 re W n 0 0 50 50 re f", {}, 0},
      {"EmptyIntersectionDropsGlyphs", "0 0 10 10 re W n 20 20 10 10 re W n BT (AB) Tj ET", {}, 0},
      {"EmptyClipStaysEmpty", "0 0 10 10 re W n 20 20 10 10 re W n 0 0 100 100 re W n 0 0 50 50 re f", {}, 0},
      {"EmptyClipEndsAtQ", "q 0 0 10 10 re W n 20 20 10 10 re W n Q 0 0 50 50 re f BT (A) Tj ET",
       {rect(0, 0, 50, 50)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContentState state = run_content(c.content);
    EXPECT_EQ(state.out.rects, c.rects);
    EXPECT_EQ(state.out.glyphs.size(), c.glyphs);
  }
}

TEST(InterpreterTest, PageOperationAndGlyphBudgets) {
  PdfBudgets budgets;
  // Each n is one operation, so the fourth breaks the limit and is the value reported; the fifth
  // is not reached.
  budgets.page_operations = 3;
  ContentState state = run_content("n n n n n", {}, budgets);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->to_string(), PdfImportError::too_complex("page_operations", 4, 3).to_string());

  // Resets the operation limit as well. The last run below has four operations and would fail
  // under the limit of 3.
  budgets = {};
  budgets.page_glyphs = 2;
  state = run_content("BT (ABC) Tj (D) Tj ET", {}, budgets);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->to_string(), PdfImportError::too_complex("page_glyphs", 3, 2).to_string());
  // The glyphs shown before the failure stay in the output: A and B are kept, C breaks the budget
  // and D is never shown.
  EXPECT_EQ(state.out.glyphs.size(), 2u);

  // Exactly at the limit is fine.
  state = run_content("BT (AB) Tj ET n", {}, budgets);
  EXPECT_FALSE(state.error);
}

// The count is checked glyph by glyph, not once per string. One string of 200,001 letters must
// therefore report exactly one more than the limit.
TEST(InterpreterTest, DefaultGlyphBudgetFailsAtTheNextGlyph) {
  PdfBudgets budgets;
  budgets.page_glyphs = 200'000;
  const std::string shown(200'001, 'A');
  const ContentState state = run_content("BT (" + shown + ") Tj ET", {}, budgets);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->detail, "page_glyphs");
  EXPECT_EQ(state.error->value, 200'001u);
  EXPECT_EQ(state.error->limit, 200'000u);
}

TEST(InterpreterTest, DeadlineIsCheckedEvery4096Operations) {
  PdfBudgets budgets;
  // Already past when the run starts, so the first look at the clock must fail.
  budgets.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  std::string content;
  // 4,095 operations stop one short of the check, so this run ends without an error despite the
  // expired deadline.
  for (int i = 0; i < 4'095; ++i) content += "n\n";
  EXPECT_FALSE(run_content(content, {}, budgets).error);
  // The 4,096th operation triggers the check.
  content += "n\n";
  const ContentState state = run_content(content, {}, budgets);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->kind, PdfImportError::Kind::Timeout);
}

TEST(InterpreterTest, MatrixHelpers) {
  const std::vector<PdfValue> short_list{std::int64_t{2}, PdfName{"x"}, 3.5f};
  // Operands keep their places: the name counts as 0 in the second, and the three missing ones
  // come from the identity matrix, which gives the 1 in fourth place. The Tm operator is stricter
  // and does nothing with too few operands.
  EXPECT_EQ(matrix_from_operands(short_list), (Matrix{2, 0, 3.5f, 1, 0, 0}));
  // The first matrix applies first: the shift by 5 is then scaled by 2, giving 10. With the
  // arguments swapped the shift would stay 5. This order is what makes cm act inside the existing
  // CTM.
  EXPECT_EQ(concat_matrix({1, 0, 0, 1, 5, 5}, {2, 0, 0, 2, 0, 0}), (Matrix{2, 0, 0, 2, 10, 10}));
  const float rgb[] = {0.1f, 0.2f};
  // Two components are too few for RGB, so the result is black rather than a partly filled colour.
  EXPECT_EQ(pdf_colour_to_rgb(ColourSpaceKind::Rgb, rgb), (Rgb{}));
}

}  // namespace
}  // namespace velmorin::pdf

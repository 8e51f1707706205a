// Do over hand-laid documents: forms run in place with their matrix, box,
// resources and fonts, the depth limit and recursion, the form budgets, image
// masks and small images, and the merge of resources.

#include "engine/pdf/interpreter/xobjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/interpreter/page_content.h"
#include "tests/support/page_content_support.h"

namespace velmorin::pdf {
namespace {

using test_support::page_document;
using test_support::stream_object;

// Reads the page and returns its content by value. A failed read is recorded as a test failure and
// gives empty content, so the caller's checks still run; a page that yields no content gives the
// same empty value without a failure. A null images means that no image can be decoded.
PageContent read(const test_support::PageDocument& doc, const PdfBudgets& budgets = {},
                 ImageColourSource* images = nullptr) {
  auto result = read_page_content(doc.document, doc.page, budgets, images);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().to_string());
  if (!result.ok() || !result->has_value()) return {};
  // One dereference opens the result and the other the optional inside it; both were checked on
  // the line above.
  return std::move(**result);
}

// The counterpart of read for pages that must fail. If the read succeeds after all, a default
// error comes back, because a successful result has no error to take.
PdfImportError read_error(const test_support::PageDocument& doc, const PdfBudgets& budgets) {
  auto result = read_page_content(doc.document, doc.page, budgets);
  EXPECT_FALSE(result.ok());
  return result.ok() ? PdfImportError{} : result.error();
}

// The default source marks a rectangle filled by a path. Image tests pass their own source, since
// the comparison covers that field too.
FilledRect rect_of(float x, float y, float w, float h, Rgb c = {}, std::uint32_t source = kPathFillSource) {
  return {source, x, y, w, h, c.r, c.g, c.b};
}

// Page resources naming form 5 as /X1.
constexpr const char* kOneForm = "/Resources << /XObject << /X1 5 0 R >> >>";

// The entries go into the stream's dictionary next to the form's type, so a case can add a matrix,
// a box or resources of its own.
std::string form(std::string_view entries, std::string_view content) {
  return stream_object("/Type /XObject /Subtype /Form " + std::string(entries), content);
}

TEST(FormXObjectTest, FormRunsInPlace) {
  struct Case {
    const char* name;
    const char* page;
    std::string form;
    std::vector<FilledRect> rects;
  };
  // A box is measured in form space: in BBoxUnderTheMatrix a box of 5 under a scale of 2 cuts the
  // 40-wide rectangle to 10. In FormPoppingMoreRestoresAnOlderState the saved colours are black,
  // blue and green when the form starts; its two Q take green and blue, and the pop after the form
  // takes black.
  const Case cases[] = {
      {"MatrixPlacesTheForm", "/X1 Do", form("/Matrix [2 0 0 2 10 10]", "0 0 10 10 re f"), {rect_of(10, 10, 20, 20)}},
      {"BBoxClipsRectangles", "/X1 Do", form("/BBox [0 0 5 5]", "0 0 10 10 re f"), {rect_of(0, 0, 5, 5)}},
      {"BBoxUnderTheMatrix", "/X1 Do", form("/BBox [0 0 5 5] /Matrix [2 0 0 2 0 0]", "0 0 20 20 re f"),
       {rect_of(0, 0, 10, 10)}},
      {"BBoxMeetsThePageClip", "0 0 3 3 re W n /X1 Do", form("/BBox [0 0 5 5]", "0 0 10 10 re f"), {rect_of(0, 0, 3, 3)}},
      {"BBoxOutsideThePageClipLeavesNothing", "0 0 3 3 re W n /X1 Do", form("/BBox [10 10 20 20]", "0 0 50 50 re f"),
       {}},
      {"ClipEndsWithTheForm", "/X1 Do 0 0 10 10 re f", form("/BBox [0 0 5 5]", ""), {rect_of(0, 0, 10, 10)}},
      {"ColourRestoredAfterTheForm", "/X1 Do 0 0 10 10 re f", form("", "1 0 0 rg"), {rect_of(0, 0, 10, 10)}},
      {"FormInheritsTheColour", "0 1 0 rg /X1 Do", form("", "0 0 10 10 re f"), {rect_of(0, 0, 10, 10, {0, 1, 0})}},
      // Only one saved state is popped after the form: its own last one.
      {"FormLeavingExtraStatesPopsItsOwn", "/X1 Do 0 0 10 10 re f", form("", "q 1 0 0 rg q"),
       {rect_of(0, 0, 10, 10, {1, 0, 0})}},
      {"FormPoppingMoreRestoresAnOlderState", "q 0 0 1 rg q 0 1 0 rg /X1 Do 0 0 10 10 re f", form("", "Q Q"),
       {rect_of(0, 0, 10, 10)}},
      {"PathIsSharedWithTheForm", "0 0 10 10 re /X1 Do", form("", "f"), {rect_of(0, 0, 10, 10)}},
      {"MatrixByReferenceIsIgnored", "/X1 Do", form("/Matrix 6 0 R", "0 0 10 10 re f"), {rect_of(0, 0, 10, 10)}},
      {"NotAReferenceIsIgnored", "/X2 Do", form("", "0 0 10 10 re f"), {}},
      {"UnknownSubtypeIsIgnored", "/X1 Do", stream_object("/Subtype /PS", "0 0 10 10 re f"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The listed objects are numbered from 5: the form is 5, and the array is 6, which only the
    // case with a matrix by reference uses. X2 is a direct dictionary in place of a reference.
    const auto doc = page_document(c.page, "/Resources << /XObject << /X1 5 0 R /X2 << >> >> >>",
                                   {c.form, "[9 0 0 9 0 0]"});
    EXPECT_EQ(read(doc).rects, c.rects);
  }
}

TEST(FormXObjectTest, ShapesAndSegmentsAreNotCutByTheBox) {
  // The form strokes a line to x 20 and fills a triangle, both reaching far beyond its box of 5.
  // The stroke gives one segment and the fill one shape.
  const auto doc = page_document("/X1 Do", kOneForm,
                                 {form("/BBox [0 0 5 5]", "0 0 m 20 0 l S 0 0 m 20 0 l 10 20 l f")});
  const PageContent content = read(doc);
  ASSERT_EQ(content.segments.size(), 1u);
  // The end stays at 20: the box trims filled rectangles, as the cases above show, but leaves a
  // segment at full length.
  EXPECT_EQ(content.segments[0].x1, 20.0f);
  EXPECT_EQ(content.shapes.size(), 1u);
}

TEST(FormXObjectTest, AFormNeverRunsInsideItself) {
  // The form's own resources name the form itself as X1. The inner Do is skipped without an error,
  // so its rectangle appears once.
  const auto doc = page_document("/X1 Do", kOneForm,
                                 {form("/Resources << /XObject << /X1 5 0 R >> >>", "0 0 10 10 re f /X1 Do")});
  EXPECT_EQ(read(doc).rects.size(), 1u);
}

TEST(FormXObjectTest, FormsNestTwelveDeep) {
  // Forms 5..17, each filling one rectangle and invoking the next.
  std::vector<std::string> forms;
  for (int i = 0; i < 13; ++i) {
    // Form i is object 5 + i, so the form it invokes is 6 + i; the last pass, i = 12, names object
    // 18.
    const std::string next = "/Resources << /XObject << /N " + std::to_string(6 + i) + " 0 R >> >>";
    forms.push_back(form(next, std::to_string(i) + " 0 1 1 re f /N Do"));
  }
  // Object 18 ends the chain. Its x of 99 would stand out if the depth limit let it run.
  forms.push_back(form("", "99 0 1 1 re f"));
  const auto doc = page_document("/X1 Do", kOneForm, forms);
  const PageContent content = read(doc);
  // The rectangles at x 0 to 11 come from objects 5 to 16. Object 17 is one level too deep, so it
  // is skipped, and the read still succeeds.
  ASSERT_EQ(content.rects.size(), kFormDepthLimit);
  EXPECT_EQ(content.rects.back().x, 11.0f);
}

TEST(FormXObjectTest, FormBudgets) {
  // Every Do counts as a form run, although all three name the same object.
  const auto doc = page_document("/X1 Do /X1 Do /X1 Do", kOneForm, {form("", "0 0 10 10 re f")});
  PdfBudgets budgets;
  budgets.page_forms = 3;
  EXPECT_EQ(read(doc, budgets).rects.size(), 3u);
  // The limit itself is allowed; the third run is the first one beyond it, and the error carries
  // that count together with the limit.
  budgets.page_forms = 2;
  EXPECT_EQ(read_error(doc, budgets).to_string(), PdfImportError::too_complex("page_forms", 3, 2).to_string());

  // Executed operations count every run; the form is pre-counted once.
  budgets = {};
  budgets.page_operations = 9;  // 3 Do + 3 × 2 form operations
  EXPECT_EQ(read(doc, budgets).rects.size(), 3u);
  // With one operation less allowed, the ninth is refused and reported.
  budgets.page_operations = 8;
  EXPECT_EQ(read_error(doc, budgets).to_string(), PdfImportError::too_complex("page_operations", 9, 8).to_string());
}

TEST(FormXObjectTest, FormsAreJudgedAsTheirCountBeforeRunningWouldJudgeThem) {
  // The page reads in one pass and counts each form on its first run; what
  // it gives must be what counting each form before its run gives.
  struct Case {
    const char* name;
    std::string page;
    std::string form_content;
    PdfBudgets budgets;
    std::string expected;  // an error's text, else the rectangles' x
  };
  PdfBudgets four_elements;
  // The four operands of re fit this budget, while the dash array of four numbers is reported as
  // five elements.
  four_elements.operand_elements = 4;
  PdfBudgets ten_operations;
  ten_operations.page_operations = 10;
  // An inline image that never ends drops its form whole, including the rectangle at x 0 drawn
  // before it, and the page goes on to x 5. One that does end but has no colour space fails the
  // whole page.
  const Case cases[] = {
      {"an unfit form is not run", "/X1 Do 5 0 1 1 re f /X1 Do", "0 0 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID abc",
       PdfBudgets{}, "5"},
      {"a malformed inline image fails the page", "/X1 Do 5 0 1 1 re f", "0 0 1 1 re f BI /W 1 /H 1 /BPC 8 ID x EI",
       PdfBudgets{}, PdfImportError::too_complex("malformed_inline_images", 1, kMalformedInlineImagesLimit).to_string()},
      {"too many elements in a form", "/X1 Do", "0 0 1 1 re f [1 2 3 4] d", four_elements,
       PdfImportError::too_complex("operand_elements", 5, 4).to_string()},
      // Counting first sees the page's 6 operations, and the form's 5 when
      // it is first fetched: 11 pass 10.
      {"the page's count and the form's", "/X1 Do n n n n /X1 Do", "0 0 1 1 re f n n n", ten_operations,
       PdfImportError::too_complex("page_operations", 11, 10).to_string()},
      {"within the budgets", "/X1 Do 5 0 1 1 re f /X1 Do", "0 0 1 1 re f", PdfBudgets{}, "0 5 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = page_document(c.page, kOneForm, {form("", c.form_content)});
    auto result = read_page_content(doc.document, doc.page, c.budgets);
    // An error's text and the list of x positions share one string, so a single comparison also
    // catches a page that fails where it should read, or the reverse.
    std::string got;
    if (!result.ok()) {
      got = result.error().to_string();
    } else if (result->has_value()) {
      // The x values are whole numbers, so the cast loses nothing; they are joined by spaces in
      // drawing order.
      for (const FilledRect& r : (*result)->rects) got += (got.empty() ? "" : " ") + std::to_string(static_cast<int>(r.x));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FormXObjectTest, DefaultBudgetsCountEveryRun) {
  const PdfBudgets budgets = pdf_budgets_from_options(default_pdf_import_options());
  std::string page;
  for (int i = 0; i < 1'000; ++i) page += "/X1 Do\n";
  std::string body;
  for (int i = 0; i < 2'000; ++i) body += "n\n";
  // The pre-counts see 1,000 + 2,000 operations; the runs execute 2,001,000.
  auto doc = page_document(page, kOneForm, {form("", body)});
  // Both pre-counts are far below the limit, so only the count of executed operations can stop
  // this page. It stops at the first operation past 1,200,000 and does not run all 2,001,000.
  EXPECT_EQ(read_error(doc, budgets).to_string(),
            PdfImportError::too_complex("page_operations", 1'200'001, 1'200'000).to_string());

  page.clear();
  // Each run costs the Do and one n, about 200,000 operations in all. That stays within the
  // operation budget, so the form budget is the one that trips.
  for (int i = 0; i < 100'001; ++i) page += "/X1 Do\n";
  doc = page_document(page, kOneForm, {form("", "n")});
  EXPECT_EQ(read_error(doc, budgets).to_string(),
            PdfImportError::too_complex("page_forms", 100'001, 100'000).to_string());
}

TEST(FormXObjectTest, FormContentBytesAgainstTheBudgets) {
  const std::string body(600, ' ');
  const auto doc = page_document("/X1 Do", kOneForm, {form("", body + "0 0 10 10 re f")});
  PdfBudgets budgets;
  budgets.page_content_bytes = 700;  // the page's 6 bytes plus the form's 614
  budgets.stream_bytes = 2'000;
  EXPECT_EQ(read(doc, budgets).rects.size(), 1u);
  // The page's 6 bytes fit, but the form's 614 pass the limit. The error names 601, one past the
  // limit, and not the full 620.
  budgets.page_content_bytes = 600;
  EXPECT_EQ(read_error(doc, budgets).to_string(),
            PdfImportError::too_complex("page_content_bytes", 601, 600).to_string());
  // The page budget is raised out of the way so that the limit on a single stream is the one that
  // trips, again reported as one past it.
  budgets.page_content_bytes = 10'000;
  budgets.stream_bytes = 300;
  EXPECT_EQ(read_error(doc, budgets).to_string(), PdfImportError::too_complex("stream_bytes", 301, 300).to_string());
}

TEST(FormXObjectTest, AFormsFontsReplaceThePagesWhileItRuns) {
  // FirstChar 65 is the letter A, so the single width belongs to the only character the test
  // shows.
  const char* font = "<< /Type /Font /Subtype /Type1 /FirstChar 65 /Widths [%d] >>";
  auto font_with = [&](int width) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, font, width);
    return std::string(buffer);
  };
  // The form is object 5, the page's F1 is object 6 with width 100, and the form's F1 is object 7
  // with width 300. The form runs between BT and ET and its text continues at the page's text
  // position.
  const auto doc = page_document(
      "BT /F1 10 Tf (A) Tj /X1 Do (A) Tj (A) Tj ET",
      "/Resources << /XObject << /X1 5 0 R >> /Font << /F1 6 0 R >> >>",
      {form("/Resources << /Font << /F1 7 0 R >> >>", "(A) Tj"), font_with(100), font_with(300)});
  const PageContent content = read(doc);
  ASSERT_EQ(content.glyphs.size(), 4u);
  EXPECT_EQ(content.glyphs[1].x, 1.0f);  // the page's F1: 100/1000 × 10
  EXPECT_EQ(content.glyphs[2].x, 4.0f);  // the form's F1: 300/1000 × 10
  EXPECT_EQ(content.glyphs[3].x, 5.0f);  // the page's F1 again once the form has run
}

TEST(ImageXObjectTest, ImageMaskIsOneRectangleInTheFillColour) {
  const auto doc = page_document("1 0 0 rg 100 0 0 100 0 0 cm /X1 Do", kOneForm,
                                 {stream_object("/Subtype /Image /ImageMask true /Width 1 /Height 1", "\x80")});
  // The unit square under the 100-fold scale gives 100 by 100 points. A mask needs no decoder, and
  // its source is the base plus its object number, 5, unlike the hashed source of a coloured
  // image.
  EXPECT_EQ(read(doc).rects, (std::vector<FilledRect>{rect_of(0, 0, 100, 100, {1, 0, 0}, kImageSourceBase + 5)}));
}

TEST(ImageXObjectTest, SmallImagesTakeTheirDominantColour) {
  // Twelve bytes are 2 × 2 pixels of three components.
  const std::string image = stream_object("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB", "abcdefghijkl");
  struct Case {
    const char* name;
    const char* page;
    std::size_t rects;
  };
  // The matrix scales the unit square, so its first and fourth numbers are the placed width and
  // height in points. The size on the page decides here, not the pixel count, which is the same in
  // each case.
  const Case cases[] = {
      {"TwentyByTwenty", "q 20 0 0 20 5 5 cm /X1 Do Q", 1},
      {"TooWide", "q 50 0 0 20 0 0 cm /X1 Do Q", 0},
      {"TooTall", "q 20 0 0 60 0 0 cm /X1 Do Q", 0},
      {"TooSlim", "q 4 0 0 20 0 0 cm /X1 Do Q", 0},
      {"PlacedTwice", "q 20 0 0 20 0 0 cm /X1 Do Q q 10 0 0 10 40 40 cm /X1 Do Q", 2},
      {"CutByTheClip", "0 0 10 10 re W n q 20 0 0 20 5 5 cm /X1 Do Q", 1},
      {"OutsideTheClip", "0 0 3 3 re W n q 20 0 0 20 5 5 cm /X1 Do Q", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = page_document(c.page, kOneForm, {image});
    test_support::FixedImageColours colours(Rgb8{255, 0, 51});
    PdfBudgets budgets;
    // An unusual value, so that finding it in last_limit proves that the stream budget reaches the
    // decoder.
    budgets.stream_bytes = 12'345;
    const PageContent content = read(doc, budgets, &colours);
    ASSERT_EQ(content.rects.size(), c.rects);
    // PlacedTwice draws two rectangles from one call. The bound is an upper one because the cases
    // that draw nothing do not fix whether the decoder is asked.
    EXPECT_LE(colours.calls, 1);  // once per image and page
    if (c.rects) {
      EXPECT_EQ(colours.last_limit, 12'345u);
      const FilledRect& r = content.rects[0];
      EXPECT_GE(r.source, kImageSourceBase);
      EXPECT_LE(r.source, kImageSourceBase + 0xFFFF);
      // The decoder's bytes are divided by 255: 51 / 255 is 0.2.
      EXPECT_EQ((Rgb{r.r, r.g, r.b}), (Rgb{1, 0, 0.2f}));
      for (const FilledRect& other : content.rects) EXPECT_EQ(other.source, r.source);
    }
  }
  const auto doc = page_document("0 0 10 10 re W n q 20 0 0 20 5 5 cm /X1 Do Q", kOneForm, {image});
  test_support::FixedImageColours colours(Rgb8{0, 0, 0});
  // The image spans 5 to 25 on both axes and the clip ends at 10, which leaves 5 by 5 points at
  // (5, 5). The source is taken from a second read, because this check is about the geometry and
  // colour only.
  EXPECT_EQ(read(doc, {}, &colours).rects[0], rect_of(5, 5, 5, 5, {}, read(doc, {}, &colours).rects[0].source));
}

TEST(ImageXObjectTest, AnImageIsDecodedOnceEvenWhenThePageIsReadAgain) {
  // The form's unfinished inline image makes the first read give up; the
  // image drawn after it was decoded by then already.
  const auto doc = page_document("/X1 Do 20 0 0 20 0 0 cm /I Do", "/Resources << /XObject << /X1 5 0 R /I 6 0 R >> >>",
                                 {form("/BBox [0 0 100 100]", "BI"),
                                  stream_object("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB", "abc")});
  test_support::FixedImageColours colours(Rgb8{10, 20, 30});
  const PageContent content = read(doc, {}, &colours);
  // The count spans both reads of the page: the colour found in the first serves the second.
  EXPECT_EQ(colours.calls, 1);
  // One rectangle, so nothing from the abandoned read is left in the content.
  ASSERT_EQ(content.rects.size(), 1u);
  EXPECT_EQ((Rgb{content.rects[0].r, content.rects[0].g, content.rects[0].b}), (Rgb{10 / 255.0f, 20 / 255.0f, 30 / 255.0f}));
}

TEST(ImageXObjectTest, ImageWithoutAColourGivesNothing) {
  const auto doc = page_document("q 20 0 0 20 0 0 cm /X1 Do /X1 Do Q", kOneForm,
                                 {stream_object("/Subtype /Image /Width 1 /Height 1", "abc")});
  test_support::FixedImageColours none(std::nullopt);
  EXPECT_TRUE(read(doc, {}, &none).rects.empty());
  // The missing colour is remembered like a found one: the second Do does not ask the decoder
  // again.
  EXPECT_EQ(none.calls, 1);
  EXPECT_TRUE(read(doc).rects.empty());  // no decoder at all
}

TEST(ImageXObjectTest, ImageIdentityFollowsBytesAndSize) {
  // Objects 5 and 6 are identical. Object 7 has the same bytes and pixel count in another shape,
  // and object 8 adds object 9 as its soft mask; either difference must change the source.
  const auto doc = page_document("", "", {stream_object("/Subtype /Image /Width 2 /Height 2", "abcd"),
                                          stream_object("/Subtype /Image /Width 2 /Height 2", "abcd"),
                                          stream_object("/Subtype /Image /Width 4 /Height 1", "abcd"),
                                          stream_object("/Subtype /Image /Width 2 /Height 2 /SMask 9 0 R", "abcd"),
                                          stream_object("", "mask")});
  auto source = [&](std::uint32_t object) {
    return image_rect_source(doc.document.object({object, 0}), {}).source;
  };
  EXPECT_EQ(source(5), source(6));
  EXPECT_NE(source(5), source(7));
  EXPECT_NE(source(5), source(8));
  // FNV-1a of "abcd", then Width and Height as 8 little-endian bytes each.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The explicit length of 8 is needed because the text holds zero bytes, where a string built
  // from the bare literal would end.
  const std::string bytes = std::string("abcd") + std::string("\x02\0\0\0\0\0\0\0", 8) + std::string("\x02\0\0\0\0\0\0\0", 8);
  // Reading the bytes as unsigned char keeps values from 0x80 up from being sign-extended into the
  // hash.
  for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
  // Only the low 16 bits are kept, which gives the range up to kImageSourceBase + 0xFFFF.
  // Different images can therefore share a source.
  EXPECT_EQ(source(5), kImageSourceBase + (hash & 0xFFFF));
}

TEST(ResolveResourcesTest, MergesDirectDictionariesAndReplacesTheRest) {
  // The page holds Font as a direct dictionary and XObject as a reference to object 6. Object 7 is
  // itself the resource dictionary laid over them.
  const auto doc = page_document(
      "", "/Resources << /Font << /F1 5 0 R /F2 5 0 R >> /XObject 6 0 R /ProcSet [/PDF] >>",
      {"<< /Type /Font /Subtype /Type1 >>", "<< /X1 5 0 R >>",
       "<< /Font << /F2 7 0 R /F3 7 0 R >> /XObject << /X2 5 0 R >> /ExtGState << >> >>"});
  const ResourceDict page = ResourceDict::from_dictionary(doc.document.object(doc.page).get("Resources"));
  const ResourceDict merged = resolve_resources(page, doc.document.object({7, 0}));
  // The order shows how each entry was handled: Font was merged where it stood, while XObject,
  // second on the page, was replaced and now follows ProcSet. ExtGState is new and comes last.
  EXPECT_EQ(merged.keys(), (std::vector<std::string>{"Font", "ProcSet", "XObject", "ExtGState"}));
  const auto fonts = merged.sub_dictionary("Font");
  ASSERT_TRUE(fonts);
  // F1 comes from the page alone, F2 from both and F3 from the overlay alone.
  ASSERT_EQ(fonts->size(), 3u);
  EXPECT_EQ((*fonts)[0].first, "F1");
  EXPECT_EQ((*fonts)[1].first, "F2");
  EXPECT_EQ((*fonts)[1].second.id()->number, 7u);  // replaced in place
  EXPECT_EQ((*fonts)[2].first, "F3");
  // The page's XObject was a reference: replaced whole.
  EXPECT_TRUE(merged.sub_entry("XObject", "X1").is_null());
  EXPECT_EQ(merged.sub_entry("XObject", "X2").id()->number, 5u);
  // The parent is unchanged.
  EXPECT_EQ(page.sub_dictionary("Font")->size(), 2u);
}

}  // namespace
}  // namespace velmorin::pdf

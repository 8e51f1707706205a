// Reading a page's content: rotation and media box into page space, the
// resources walk, the byte budgets of the fetch, the deadline, and pages that
// cannot be read or are unfit to be interpreted.

#include "engine/pdf/interpreter/page_content.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/page_content_support.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

using test_support::page_document;
using test_support::stream_object;

// Both a failed read and a page without content come back as an empty PageContent. Only the failed
// read is recorded as a test failure here, so callers must check sizes themselves, and tests that
// tell "no content" from "empty page" call read_page_content directly.
PageContent read_page(const test_support::PageDocument& doc, const PdfBudgets& budgets = {}) {
  auto result = read_page_content(doc.document, doc.page, budgets);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().to_string());
  if (!result.ok() || !result->has_value()) return {};
  // The first dereference opens the result and the second the optional inside it; moving is fine
  // because the result is a local that ends here.
  return std::move(**result);
}

constexpr const char* kGlyphAt100x700 = "BT 100 700 Td (A) Tj ET";

// With a page W wide and H high, (x, y) becomes (y, W − x) at 90, (W − x, H − y) at 180 and (H −
// y, x) at 270. For (100, 700) on 612 × 792 that gives (700, 512), (512, 92) and (92, 100).
TEST(PageContentTest, RotatedPagesInPageSpace) {
  struct Case {
    const char* name;
    const char* page_entries;
    float x, y;
  };
  // Without a box the reader falls back to 612 × 792. A box given by reference gets the same
  // fallback: object 5 is 300 wide, so following it would give y 200 instead of 512.
  const Case cases[] = {
      {"Unrotated", "/MediaBox [0 0 612 792]", 100, 700},
      {"UnrotatedMediaBoxOriginNotSubtracted", "/MediaBox [100 100 712 892]", 100, 700},
      {"Rotate90", "/Rotate 90 /MediaBox [0 0 612 792]", 700, 512},
      {"Rotate180", "/Rotate 180 /MediaBox [0 0 612 792]", 512, 92},
      {"Rotate270", "/Rotate 270 /MediaBox [0 0 612 792]", 92, 100},
      {"Rotate270WithoutMediaBox", "/Rotate 270", 92, 100},
      {"Rotate90WithMediaBoxByReference", "/Rotate 90 /MediaBox 5 0 R", 700, 512},
      {"Rotate90SmallMediaBox", "/Rotate 90 /MediaBox [0 0 300 400]", 700, 200},
      {"RotateMinus90", "/Rotate -90 /MediaBox [0 0 612 792]", 92, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = page_document(kGlyphAt100x700, c.page_entries, {"[0 0 300 400]"});
    const PageContent content = read_page(doc);
    ASSERT_EQ(content.glyphs.size(), 1u);
    // Exact float comparison works because these coordinates are whole numbers that a float holds
    // without rounding.
    EXPECT_EQ(content.glyphs[0].x, c.x);
    EXPECT_EQ(content.glyphs[0].y, c.y);
  }
}

// The corner (10, 20) lands on (20, 602), which is no longer the lower left one. The rectangle
// therefore has to be rebuilt from its turned corners, and width and height change places.
TEST(PageContentTest, RectanglesOnRotatedPages) {
  const auto doc = page_document("10 20 30 5 re f", "/Rotate 90 /MediaBox [0 0 612 792]");
  const PageContent content = read_page(doc);
  ASSERT_EQ(content.rects.size(), 1u);
  const FilledRect& r = content.rects[0];
  // (x, y) goes to (y, 612 − x): the box spans x 20..25, y 572..602.
  EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{20, 572, 5, 30}));
}

TEST(PageContentTest, RotationValues) {
  struct Case {
    const char* rotate;
    std::uint32_t rotation;
  };
  // Whole turns drop out (450 gives 90) and anything but a quarter turn counts as 0. A fraction
  // written directly is cut off, yet the real number behind 6 0 R gives 0, while the integer
  // behind 5 0 R is followed. 4294967386 is 2^32 + 90: only its low 32 bits give 90, as the full
  // value modulo 360 is 346.
  const Case cases[] = {{"0", 0},     {"90", 90},    {"-90", 270},        {"450", 90},     {"45", 0},
                        {"90.7", 90}, {"-180.2", 180}, {"/Ninety", 0},    {"5 0 R", 180},  {"6 0 R", 0},
                        {"4294967386", 90}, {"1e12", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    // The two extra objects become 5 and 6, the targets of the references in the table.
    const auto doc = page_document("", std::string("/Rotate ") + c.rotate, {"180", "90.0"});
    EXPECT_EQ(page_rotation(doc.document, doc.page), c.rotation);
  }
}

// A chain of `depth` page-tree dictionaries above the page (objects 5..),
// the last holding `top_entries`.
std::vector<std::string> ancestors(int depth, const std::string& top_entries) {
  std::vector<std::string> out;
  for (int i = 0; i < depth; ++i) {
    const bool last = i + 1 == depth;
    // Entry i is object 5 + i, so its parent is 6 + i. The last one has no /Parent, which ends the
    // chain.
    out.push_back("<< /Type /Pages " + (last ? top_entries : "/Parent " + std::to_string(6 + i) + " 0 R") + " >>");
  }
  return out;
}

// The page itself is the first of the sixteen dictionaries, so fifteen ancestors are still
// searched. At depth 16 the entries sit in the seventeenth and count as absent.
TEST(PageContentTest, InheritedEntriesWithinSixteenDictionaries) {
  for (const int depth : {1, 15, 16}) {
    SCOPED_TRACE(depth);
    const auto doc = page_document("", "/Parent 5 0 R", ancestors(depth, "/Rotate 90 /MediaBox [0 0 10 20]"));
    // Rotation and media box are held to the same depth, one falling back to 0 and the other to no
    // value.
    const bool seen = depth <= 15;
    EXPECT_EQ(page_rotation(doc.document, doc.page), seen ? 90u : 0u);
    EXPECT_EQ(page_media_box(doc.document, doc.page), seen ? std::optional(std::pair{10.0f, 20.0f}) : std::nullopt);
  }
}

TEST(PageContentTest, MediaBoxValues) {
  struct Case {
    const char* box;
    std::optional<std::pair<float, float>> size;
  };
  // Corners may come in either order, since the size is the distance between them. An element that
  // is not a number counts as 0 and a fifth is ignored: [10 /x 110.5 50 99] reads as 10, 0, 110.5,
  // 50, hence 100.5 × 50. Fewer than four elements, a reference or a name give no size.
  const Case cases[] = {
      {"[0 0 612 792]", std::pair{612.0f, 792.0f}},
      {"[612 792 0 0]", std::pair{612.0f, 792.0f}},
      {"[10 /x 110.5 50 99]", std::pair{100.5f, 50.0f}},
      {"[0 0 612]", std::nullopt},
      {"5 0 R", std::nullopt},
      {"/Letter", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    const auto doc = page_document("", std::string("/MediaBox ") + c.box, {"[0 0 10 10]"});
    EXPECT_EQ(page_media_box(doc.document, doc.page), c.size);
  }
}

// The position of the second A shows whether the font was found, because it equals the advance of
// the first one.
TEST(PageContentTest, ResourcesFoundOnThePageOrItsAncestors) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /FirstChar 65 /Widths [200] >>";
  const std::string resources = "/Resources << /Font << /F1 6 0 R >> >>";
  const char* content = "BT /F1 10 Tf (AA) Tj ET";
  struct Case {
    const char* name;
    std::string page_entries;
    std::vector<std::string> objects;
  };
  // Extra objects are numbered from 5, so the "null" in the first case only keeps the font at 6,
  // where the resources point. A /Resources that is a number does not end the search; the walk
  // goes on to the parent.
  const Case cases[] = {
      {"OnThePage", resources, {"null", font}},
      {"OnTheGrandparent", "/Parent 5 0 R",
       {"<< /Type /Pages /Parent 7 0 R >>", font, "<< /Type /Pages " + resources + " >>"}},
      {"NumberOnThePagePassedOver", "/Resources 3 /Parent 5 0 R", {"<< " + resources + " >>", font}},
      {"ByReference", "/Resources 5 0 R", {"<< /Font << /F1 6 0 R >> >>", font}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = page_document(content, c.page_entries, c.objects);
    const PageContent got = read_page(doc);
    ASSERT_EQ(got.glyphs.size(), 2u);
    EXPECT_EQ(got.glyphs[1].x, 2.0f);  // the font's width: 200/1000 × 10
  }
  const auto without = page_document(content, "");
  // With no resources anywhere the text is still read, at a width of 500/1000: 0.5 × 10 = 5.
  EXPECT_EQ(read_page(without).glyphs.at(1).x, 5.0f);
}

// Whichever limit is exceeded is named in the error, and with both at 1,000 it is the stream's.
// The reported value is 1,001, one past the limit, and not the full 1,494 bytes.
TEST(PageContentTest, FetchBudgets) {
  const std::string content = std::string(1'480, ' ') + "0 0 10 10 re f";  // 1,494 bytes
  const auto doc = page_document(content, "");
  PdfBudgets budgets;
  budgets.page_content_bytes = 1'000;
  budgets.stream_bytes = 2'000;
  auto result = read_page_content(doc.document, doc.page, budgets);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), PdfImportError::too_complex("page_content_bytes", 1'001, 1'000).to_string());
  budgets.stream_bytes = 1'000;
  result = read_page_content(doc.document, doc.page, budgets);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), PdfImportError::too_complex("stream_bytes", 1'001, 1'000).to_string());
  budgets.page_content_bytes = budgets.stream_bytes = 2'000;
  EXPECT_EQ(read_page(doc, budgets).rects.size(), 1u);
}

// A page whose stream fails to inflate still has a value, only with nothing in it. This differs
// from content that cannot be interpreted, which gives no value at all.
TEST(PageContentTest, UndecodableContentIsAnEmptyPage) {
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  raw.add(stream_object("/Filter /FlateDecode", "this is not deflated"));
  auto document = PdfDocument::open(raw.finish(), {});
  ASSERT_TRUE(document.ok());
  // The page is the third object added, hence number 3, generation 0.
  auto result = read_page_content(*document, {3, 0}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE((*result)->glyphs.empty() && (*result)->rects.empty() && (*result)->segments.empty() &&
              (*result)->shapes.empty());
}

TEST(PageContentTest, StreamWhoseFiltersFailGivesItsStoredBytes) {
  // The second stream names a filter the reader does not have; its stored
  // bytes are the content. Joined with a line feed after the first stream.
  const auto document_with = [](const std::string& stored) {
    test_support::RawPdf raw;
    raw.add("<< /Type /Catalog /Pages 2 0 R >>");
    raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    raw.add("<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] >>");
    raw.add(stream_object("", "1 0 0 rg 0 0 10 10 re"));
    raw.add(stream_object("/Filter /NoSuchDecode", stored));
    auto document = PdfDocument::open(raw.finish(), {});
    // A non-fatal check is needed here, since the ASSERT macros return without a value and this
    // lambda returns a document.
    EXPECT_TRUE(document.ok());
    return std::move(document).value();
  };
  // The leading f paints the rectangle whose path the first stream left open, so two rectangles
  // appear only if both streams are read as one. Without the line feed between them, "re" and "f"
  // would run together as one word.
  const std::string stored = "f 20 20 5 5 re f";
  const PdfDocument document = document_with(stored);
  auto result = read_page_content(document, {3, 0}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  ASSERT_EQ((*result)->rects.size(), 2u);
  EXPECT_EQ((*result)->rects[1].x, 20.0f);

  // Stored bytes that do not fit in what is left pass the limit.
  auto bytes = document.page_contents(document.pages().at(0), 21 + 1 + stored.size());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "1 0 0 rg 0 0 10 10 re\n" + stored);
  // One byte less, 37, leaves 15 for the 16 stored bytes; the call fails rather than returning a
  // shortened text.
  auto over = document.page_contents(document.pages().at(0), 21 + stored.size());
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), StreamDecodeFailure::CapExceeded);
}

// The rectangle painted before the broken image is dropped as well: the result is a success
// holding no value, not an error and not a partial page.
TEST(PageContentTest, UnfitContentIsNoContent) {
  // An inline image without its data's end cannot be interpreted.
  const auto doc = page_document("0 0 10 10 re f BI /W 1 /H 1 /CS /G /BPC 8 ID abc", "");
  auto result = read_page_content(doc.document, doc.page, {});
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->has_value());
}

TEST(PageContentTest, DeadlinePassedFailsBeforeCounting) {
  const auto doc = page_document("0 0 10 10 re f", "");
  PdfBudgets budgets;
  // A deadline one second in the past has expired before the read starts, so the outcome does not
  // depend on the speed of the machine.
  budgets.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto result = read_page_content(doc.document, doc.page, budgets);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, PdfImportError::Kind::Timeout);
}

TEST(PageContentTest, PageFontEntriesLimit) {
  // Mappings and widths of every font of the page count together: a
  // composite font whose ToUnicode CMap maps 65,536 codes (to characters
  // from U+E000 on, none of them a surrogate, which would be left out), then
  // simple fonts of 65,536 widths each (FirstChar at its limit, one width).
  // Thirty-two fonts make the page's entries exactly, thirty-three pass them.
  constexpr std::uint64_t kEntriesPerFont = 65'536;
  const std::string cmap = "1 beginbfrange <00000000> <0000FFFF> <E000> endbfrange";
  for (const int fonts : {32, 33}) {
    SCOPED_TRACE(fonts);
    std::vector<std::string> objects{stream_object("", cmap),
                                     "<< /Type /Font /Subtype /Type0 /ToUnicode 5 0 R >>"};
    std::string names = "/F0 6 0 R ";
    for (int i = 1; i < fonts; ++i) {
      // A single width at code 65535 makes a table of 65,536 entries, because the codes below
      // FirstChar count too.
      objects.push_back("<< /Type /Font /Subtype /Type1 /FirstChar 65535 /Widths [500] >>");
      // Objects 5 and 6 are the CMap and the composite font, so simple font i is object 6 + i.
      names += "/F" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
    }
    // The text uses F0 alone, so the other fonts count merely by being listed in the resources.
    const auto doc = page_document("BT /F0 1 Tf (A) Tj ET", "/Resources << /Font << " + names + ">> >>", objects);
    auto result = read_page_content(doc.document, doc.page, {});
    if (fonts == 32) {
      EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().to_string());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().detail, "page_font_entries");
      EXPECT_EQ(result.error().value, 33 * kEntriesPerFont);
      EXPECT_EQ(result.error().limit, 2'097'152u);
    }
  }
}

// Every error case but the first also passes the one-glyph limit early on, so the expected text
// shows which outcome takes precedence.
TEST(PageContentTest, BudgetsJudgeTheWholeStreamBeforeWhatItDraws) {
  // The page is read in one pass, yet each outcome is the one of counting
  // the whole stream first: a limit found late in the stream wins over one
  // that drawing reached earlier, and unfit content draws nothing.
  struct Case {
    const char* name;
    std::string content;
    PdfBudgets budgets;
    std::string expected;  // the error's text, "none" for no content, else the glyph count
  };
  PdfBudgets one_glyph;
  one_glyph.page_glyphs = 1;
  PdfBudgets six_operations = one_glyph;
  six_operations.page_operations = 6;
  PdfBudgets four_elements = one_glyph;
  four_elements.operand_elements = 4;
  const std::string two_glyphs = "BT 1 1 Td (AB) Tj ET ";
  // The text holds four operations (BT, Td, Tj, ET); five n make 9, and the count runs on past the
  // limit of 6. The array counts as an element beside its five numbers, giving 6. An unfit end
  // outranks even the glyph error.
  const Case cases[] = {
      {"page glyphs", two_glyphs + "n", one_glyph, PdfImportError::too_complex("page_glyphs", 2, 1).to_string()},
      {"operations counted to the end", two_glyphs + "n n n n n", six_operations,
       PdfImportError::too_complex("page_operations", 9, 6).to_string()},
      {"elements of a late operation", two_glyphs + "[1 2 3 4 5] TJ", four_elements,
       PdfImportError::too_complex("operand_elements", 6, 4).to_string()},
      {"malformed inline image at the end", two_glyphs + "BI /W 1 /H 1 /BPC 8 ID x EI", one_glyph,
       PdfImportError::too_complex("malformed_inline_images", 1, kMalformedInlineImagesLimit).to_string()},
      {"unfit end after a glyph error", two_glyphs + "BI /W 1 /H 1 /CS /G /BPC 8 ID abc", one_glyph, "none"},
      {"unfit end", "BT 1 1 Td (A) Tj ET [[[", PdfBudgets{}, "none"},
      {"within every budget", two_glyphs + "n", PdfBudgets{}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string nested = c.content;
    // Three brackets from the table plus 120 make 123 open arrays.
    if (nested.ends_with("[[[")) nested += std::string(120, '[');  // more open arrays than an operand may have
    const auto doc = page_document(nested, "");
    auto result = read_page_content(doc.document, doc.page, c.budgets);
    // Error, no content and content are folded into one string, so a single comparison covers all
    // three.
    const std::string got = !result.ok()             ? result.error().to_string()
                            : !result->has_value()   ? "none"
                                                     : std::to_string((*result)->glyphs.size());
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace velmorin::pdf

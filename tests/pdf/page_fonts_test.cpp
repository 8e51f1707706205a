// Decoding the fonts of a page's resources from hand-laid PDF font
// dictionaries: sharing, what is left out, simple and composite fonts, the
// ToUnicode stream and its limit, and the page's entry limit.

#include "engine/pdf/fonts/page_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

// A one-page document whose page resources are object 4 (`resources`);
// `objects` follow from object 5.
struct FontDocument {
  PdfDocument document;
  PdfObject resources;
};

FontDocument font_document(const std::string& resources, const std::vector<std::string>& objects) {
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R >>");
  raw.add(resources);
  for (const auto& object : objects) raw.add(object);
  auto opened = PdfDocument::open(raw.finish(), {});
  EXPECT_TRUE(opened.ok());
  PdfDocument document = std::move(opened).value();
  PdfObject page_resources = document.pages().at(0).get("Resources");
  return {std::move(document), std::move(page_resources)};
}

std::string cmap_stream(const std::string& body, bool compress) {
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + body +
                           "\nendcmap CMapName currentdict /CMap defineresource pop end end";
  if (!compress) return "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream";
  const std::string packed = test_support::deflate_bytes(cmap);
  return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
         "\nendstream";
}

TEST(PageFontsTest, DecodesASimpleFont) {
  auto doc = font_document("<< /Font << /F1 5 0 R >> >>",
                           {"<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FirstChar 32 /Widths [500 600]"
                            " /Encoding << /Differences [65 /A /B 200 /uni00E9 /g7 /bullet] >> /ToUnicode 6 0 R >>",
                            cmap_stream("1 beginbfchar <41> <005A> endbfchar", true)});
  FontCache cache;
  const PageFontMap fonts = decode_page_fonts(doc.resources, cache);
  ASSERT_EQ(fonts.size(), 1u);
  const DecodedFont& font = *fonts.at("F1");
  EXPECT_FALSE(font.composite);
  EXPECT_EQ(font.code_bytes, 1);
  EXPECT_EQ(glyph_char(&font, 65), U'Z');  // ToUnicode wins over Differences
  EXPECT_EQ(glyph_char(&font, 66), U'B');
  EXPECT_EQ(glyph_char(&font, 200), 0xE9u);
  EXPECT_EQ(glyph_char(&font, 201), 201u);
  EXPECT_EQ(glyph_char(&font, 202), 0x2022u);
  EXPECT_EQ(glyph_width(font, 32), 500.0f);
  EXPECT_EQ(glyph_width(font, 33), 600.0f);
  EXPECT_EQ(glyph_width(font, 31), std::nullopt);
  EXPECT_EQ(glyph_width(font, 34), std::nullopt);
  EXPECT_EQ(cache.entries, 34u + 4u);
}

TEST(PageFontsTest, SharesOneDecodedFontAmongNamesAndCalls) {
  auto doc = font_document("<< /Font 5 0 R >>", {"<< /F1 6 0 R /F2 6 0 R /F3 << /Type /Font /Subtype /Type1 >> >>",
                                                 "<< /Type /Font /Subtype /Type1 /FirstChar 0 /Widths [1 2 3] >>"});
  FontCache cache;
  const PageFontMap page = decode_page_fonts(doc.resources, cache);
  ASSERT_EQ(page.size(), 2u);  // F3 is written directly, not by reference
  EXPECT_EQ(page.at("F1"), page.at("F2"));
  EXPECT_EQ(page.count("F3"), 0u);
  // A form naming the same font object, read with the page's cache.
  const PageFontMap form = decode_page_fonts(doc.resources, cache);
  EXPECT_EQ(form.at("F1"), page.at("F1"));
  EXPECT_EQ(cache.decoded.size(), 1u);
  EXPECT_EQ(cache.entries, 3u);
}

struct LeftOutCase {
  const char* what;
  std::string font_dictionary;
  std::vector<std::string> objects;
  std::vector<std::string> names;
};

TEST(PageFontsTest, LeavesOutWhatCannotBeDecoded) {
  const LeftOutCase cases[] = {
      {"no Font entry", "<< >>", {}, {}},
      {"Font not a dictionary", "<< /Font [5 0 R] >>", {"<< /Type /Font >>"}, {}},
      {"font not a dictionary", "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {"42", "<< /Type /Font >>"}, {"F2"}},
      {"unresolvable reference", "<< /Font << /F1 99 0 R /F2 5 0 R >> >>", {"<< /Type /Font >>"}, {"F2"}},
      {"names read as UTF-8", "<< /Font << /F#FF 5 0 R >> >>", {"<< /Type /Font >>"}, {"F\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = font_document(c.font_dictionary, c.objects);
    FontCache cache;
    std::vector<std::string> names;
    for (const auto& [name, font] : decode_page_fonts(doc.resources, cache)) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }
}

TEST(PageFontsTest, DecodesCompositeFonts) {
  auto doc = font_document(
      "<< /Font << /C0 5 0 R /C1 6 0 R /C2 9 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>",
       "<< /Type /Font /Subtype /Type0 /DescendantFonts 7 0 R /ToUnicode 10 0 R >>",
       "[8 0 R]",
       "<< /Type /Font /Subtype /CIDFontType2 /DW 250 /W [1 [500 600] 10 20 300] >>",
       "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /DW /Wide /W [5 3 400] >>] >>",
       cmap_stream("1 beginbfrange <0020> <0022> <0041> endbfrange", false)});
  FontCache cache;
  const PageFontMap fonts = decode_page_fonts(doc.resources, cache);
  ASSERT_EQ(fonts.size(), 3u);

  const DecodedFont& bare = *fonts.at("C0");
  EXPECT_TRUE(bare.composite);
  EXPECT_EQ(bare.code_bytes, 2);
  EXPECT_EQ(bare.default_width, 1000.0f);
  EXPECT_TRUE(bare.cid_widths.empty());
  EXPECT_EQ(glyph_char(&bare, 0x41), 0xF0041u);

  const DecodedFont& full = *fonts.at("C1");
  EXPECT_EQ(full.default_width, 250.0f);
  EXPECT_EQ(glyph_width(full, 2), 600.0f);
  EXPECT_EQ(glyph_width(full, 15), 300.0f);
  EXPECT_EQ(glyph_width(full, 9), 250.0f);
  EXPECT_EQ(glyph_char(&full, 0x21), U'B');
  EXPECT_EQ(glyph_char(&full, 0x23), 0xF0023u);

  const DecodedFont& odd = *fonts.at("C2");
  EXPECT_EQ(odd.default_width, 0.0f);  // DW that is not a number
  EXPECT_TRUE(odd.cid_widths.empty());
  EXPECT_EQ(glyph_width(odd, 5), std::nullopt);

  ASSERT_TRUE(first_descendant_font(doc.resources.get("Font").get("C1")));
  EXPECT_EQ(first_descendant_font(doc.resources.get("Font").get("C1"))->get("DW").as_integer(), 250);
  EXPECT_FALSE(first_descendant_font(doc.resources.get("Font").get("C0")));
}

TEST(PageFontsTest, ReadsOnlyToUnicodeStreamsWithinTheLimit) {
  auto doc = font_document(
      "<< /Font << /A 5 0 R /B 6 0 R /N 8 0 R /T 9 0 R >> >>",
      {"<< /Type /Font /Encoding << /Differences [65 /A] >> /ToUnicode 7 0 R >>",
       "<< /Type /Font /Encoding 10 0 R /ToUnicode /Identity-H >>",
       cmap_stream("1 beginbfchar <42> <0043> endbfchar", true),
       "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type3 /ToUnicode 11 0 R >>",
       "<< /Differences [66 /B] >>",
       "<< /Length 5 /Filter /FlateDecode >>\nstream\nbroke\nendstream"});
  FontCache cache;
  cache.stream_limit = 64;  // smaller than the CMap's decoded bytes
  const PageFontMap fonts = decode_page_fonts(doc.resources, cache);
  ASSERT_EQ(fonts.size(), 4u);
  EXPECT_EQ(glyph_char(fonts.at("A").get(), 65), U'A');  // Differences stay
  EXPECT_EQ(glyph_char(fonts.at("A").get(), 66), 66u);   // the CMap was too large
  EXPECT_EQ(glyph_char(fonts.at("B").get(), 66), U'B');  // Encoding by reference
  EXPECT_TRUE(fonts.at("N")->to_unicode.empty());        // a named encoding is not read
  EXPECT_EQ(glyph_char(fonts.at("N").get(), 0x80), 0x80u);
  EXPECT_FALSE(fonts.at("T")->composite);                // Type3 is a simple font
  EXPECT_TRUE(fonts.at("T")->to_unicode.empty());        // undecodable stream

  FontCache roomy;
  const PageFontMap again = decode_page_fonts(doc.resources, roomy);
  EXPECT_EQ(glyph_char(again.at("A").get(), 66), U'C');
}

// Type 3 widths are in glyph space: cairo writes its Type 3 fonts with
// FontMatrix [1 0 0 -1 0 0] and widths of 1, a glyph one font size wide.
// Read as thousandths they would advance a thousandth of the size, and a run
// of symbols shown with one TJ would pile up in the run's first cells.
TEST(PageFontsTest, ScalesType3WidthsByTheFontMatrix) {
  auto doc = font_document(
      "<< /Font << /C 5 0 R /G 6 0 R /N 7 0 R /B 8 0 R /T 9 0 R >> >>",
      {"<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 -1 0 0] /FirstChar 0 /Widths [1 0.5] >>",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 0 /Widths [600] >>",
       "<< /Type /Font /Subtype /Type3 /FirstChar 0 /Widths [600] >>",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 /x 0 0] /FirstChar 0 /Widths [600] >>",
       "<< /Type /Font /Subtype /TrueType /FontMatrix [1 0 0 1 0 0] /FirstChar 0 /Widths [600] >>"});
  FontCache cache;
  const PageFontMap fonts = decode_page_fonts(doc.resources, cache);
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_EQ(glyph_width(*fonts.at("C"), 0), 1000.0f);
  EXPECT_EQ(glyph_width(*fonts.at("C"), 1), 500.0f);
  EXPECT_NEAR(*glyph_width(*fonts.at("G"), 0), 600.0f, 1e-3f);
  EXPECT_EQ(glyph_width(*fonts.at("N"), 0), 600.0f);  // no matrix: thousandths
  EXPECT_EQ(glyph_width(*fonts.at("B"), 0), 600.0f);  // a matrix that is not six numbers
  EXPECT_EQ(glyph_width(*fonts.at("T"), 0), 600.0f);  // only Type 3 fonts have one
}

TEST(PageFontsTest, StopsOncePastThePageEntryLimit) {
  auto doc = font_document("<< /Font << /F0 5 0 R /F1 6 0 R /F2 5 0 R >> >>",
                           {"<< /Type /Font /FirstChar 0 /Widths [1] >>", "<< /Type /Font >>"});
  FontCache cache;
  const PageFontMap first = decode_page_fonts(doc.resources, cache);
  EXPECT_EQ(first.size(), 3u);
  FontCache over;
  over.entries = kPageFontEntriesLimit + 1;
  over.decoded.emplace(PdfObjectId{5, 0}, first.at("F0"));
  // F0 is cached; F1 is not, so decoding stops there and F2 (cached) is missing too.
  const PageFontMap fonts = decode_page_fonts(doc.resources, over);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts.count("F0"), 1u);
  EXPECT_TRUE(over.over_entry_limit());
  // At the limit itself, decoding goes on: F0's one entry brings the count to
  // the limit, and F1 is still decoded.
  FontCache at_limit;
  at_limit.entries = kPageFontEntriesLimit - 1;
  EXPECT_EQ(decode_page_fonts(doc.resources, at_limit).size(), 3u);
}

// Later pages take the fonts earlier pages decoded, counted as their own;
// a font decoded under another stream limit is decoded again, and a full
// store keeps no more.
TEST(PageFontsTest, TakesTheDocumentsFontsForLaterPages) {
  auto doc = font_document("<< /Font << /A 5 0 R /W 6 0 R >> >>",
                           {"<< /Type /Font /ToUnicode 7 0 R >>", "<< /Type /Font /FirstChar 0 /Widths [1 2 3] >>",
                            cmap_stream("1 beginbfchar <42> <0043> endbfchar", true)});
  DocumentFonts document;
  FontCache first;
  first.document = &document;
  const PageFontMap on_first = decode_page_fonts(doc.resources, first);
  EXPECT_EQ(document.decoded.size(), 2u);

  FontCache later;
  later.document = &document;
  const PageFontMap on_later = decode_page_fonts(doc.resources, later);
  EXPECT_EQ(on_later.at("A"), on_first.at("A"));
  EXPECT_EQ(on_later.at("W"), on_first.at("W"));
  FontCache alone;
  decode_page_fonts(doc.resources, alone);
  EXPECT_EQ(later.entries, alone.entries);
  EXPECT_EQ(later.decoded.size(), alone.decoded.size());

  FontCache tight;
  tight.stream_limit = 64;  // smaller than the CMap's decoded bytes
  tight.document = &document;
  const PageFontMap on_tight = decode_page_fonts(doc.resources, tight);
  EXPECT_NE(on_tight.at("A"), on_first.at("A"));
  EXPECT_EQ(glyph_char(on_tight.at("A").get(), 66), 66u);
  EXPECT_EQ(glyph_char(on_first.at("A").get(), 66), U'C');

  DocumentFonts full;
  full.entries = kDocumentFontEntriesLimit;
  FontCache into_full;
  into_full.document = &full;
  EXPECT_EQ(decode_page_fonts(doc.resources, into_full).size(), 2u);
  EXPECT_TRUE(full.decoded.empty());
}

}  // namespace
}  // namespace velmorin::pdf

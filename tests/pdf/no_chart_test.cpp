// The no-chart result and the document's title and author.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/oxs.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "tests/pdf/grid_builders.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

TEST(NoChartMessage, SaysWhetherAnyPageHadALattice) {
  PageScan text_page;
  text_page.glyphs.assign(3000, test_support::glyph_at(U'a', 1, 1));
  text_page.segments.assign(4, test_support::segment(0, 0, 1, 0));
  // The counts in the message are sums over the pages, so the empty second page adds only to the
  // page count.
  const Chart none = no_chart_message({text_page, PageScan{}});
  EXPECT_EQ(none.properties.copyright,
            "No cross-stitch chart detected in this PDF (2 page(s), 3000 text glyph(s), 4 line segment(s)). This may "
            "be a cover page, instruction sheet, supply list, or other non-chart document.");
  EXPECT_EQ(none.properties.chartwidth, 0u);
  EXPECT_TRUE(none.palette.palette_item.empty());
  EXPECT_TRUE(none.fullstitches.stitch.empty());
  EXPECT_EQ(none.properties.software, "velmorin-pdf");

  // A copy of the text page keeps its 3000 glyphs, so the lattice alone switches the message to
  // the failed reconstruction.
  PageScan gridded = text_page;
  gridded.lattice = test_support::lattice_of(0, 0, 10, 10, 4, 4);
  gridded.cluster_count = 5;
  EXPECT_EQ(no_chart_message({gridded, PageScan{}}).properties.copyright,
            "Chart detected (1 grid(s) across 2 page(s), 3000 glyph(s), 5 cluster(s)) but reconstruction failed. "
            "The chart may use vector-fill cells without text symbols, or the grid bounds may not match where the "
            "symbols are placed.");
  EXPECT_NE(no_chart_message({}).properties.copyright.find("(0 page(s), 0 text glyph(s), 0 line segment(s))"),
            std::string::npos);
}

TEST(PdfTextString, DecodesUtf16Utf8AndPdfDocEncoding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The leading bytes choose the decoding: FE FF means big-endian UTF-16, EF BB BF means UTF-8,
  // and anything else is read as PDFDocEncoding, one character per byte. Strings holding zero
  // bytes are built with an explicit length, since they would otherwise end at the first zero. One
  // literal is split before its letter a because the hex escape would swallow that letter.
  const Case cases[] = {
      {"Rose", "Rose"},
      {"\xE9", "\xC3\xA9"},                                    // é
      {"\x93le \x80", "\xEF\xAC\x81le \xE2\x80\xA2"},          // ﬁle •
      {"\xA0 \x9F", "\xE2\x82\xAC \xEF\xBF\xBD"},              // € and an undefined byte
      {"\xC3\xA9", "\xC3\x83\xC2\xA9"},                        // UTF-8 without mark is PDFDocEncoding
      {"\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},                    // UTF-8 with its mark
      {std::string("\xFE\xFF\x00R\x00o", 6), "Ro"},
      {std::string("\xFE\xFF\x00\x1B\x00j\x00" "a\x00\x1B\x00R", 12), "R"},  // language escape removed
      {std::string("\xFE\xFF\x00\x1B\x00R", 6), "R"},                     // a lone escape goes alone
      {std::string("\xFE\xFF\xD8\x00\x00R", 6), "\xEF\xBF\xBDR"},         // unpaired surrogate
      {std::string("\xFE\xFF\x00R\x41", 5), "R\xE4\x84\x80"},             // odd last byte: high half (U+4100)
      {std::string("\xFF\xFE" "R", 3), "\xC3\xBF\xC3\xBER"},              // little-endian mark: not UTF-16
  };
  for (const Case& c : cases) EXPECT_EQ(decode_pdf_text_string(c.bytes), c.text) << c.bytes;
}

TEST(PdfInfo, ReadsTheInfoDictionaryOfTheTrailer) {
  auto open = [](const std::string& bytes) {
    auto document = PdfDocument::open(bytes, {});
    // EXPECT is used because ASSERT needs a function that returns void, and this lambda returns
    // the document.
    EXPECT_TRUE(document.ok());
    return std::move(document).value();
  };
  test_support::RawPdf referenced = test_support::minimal_raw_pdf();
  const std::uint32_t title = referenced.add("(Hidden)");
  // The trailer below names object 5, so this dictionary must be the fifth object; adding another
  // before it would break the reference. The hex title is UTF-16 with its mark, the octal escape
  // 351 is the byte E9, and Producer is a number, from which no text is taken.
  referenced.add("<< /Title <FEFF0052006F00730065> /Author (Ann \\351) /Subject " + std::to_string(title) +
                 " 0 R /Producer 12 >>");
  const DocumentInfo info = read_pdf_info(open(referenced.finish("/Info 5 0 R")));
  EXPECT_EQ(info.title, "Rose");
  EXPECT_EQ(info.author, "Ann \xC3\xA9");
  EXPECT_EQ(info.subject, "");  // a reference is not followed
  EXPECT_EQ(info.producer, "");

  // A dictionary written straight into the trailer is not read, so Info has to be a reference,
  // while the entries inside it must be direct strings.
  const DocumentInfo direct = read_pdf_info(open(test_support::minimal_raw_pdf().finish("/Info << /Title (x) >>")));
  EXPECT_EQ(direct.title, "");
}

TEST(PdfInfo, TitleAndAuthorReachTheChartAndItsOxsFile) {
  Chart chart = no_chart_message({});
  chart.properties.author = "kept";
  // The control character U+0001 cannot stand in XML 1.0, so the title read back from the written
  // file has U+FFFD in its place. The author set beforehand must survive this call.
  apply_pdf_title_author(chart, DocumentInfo{decode_pdf_text_string("Rose\x01 Garden"), "", "", "", ""});
  EXPECT_EQ(chart.properties.author, "kept");
  const auto oxs = write_oxs_string(chart);
  ASSERT_TRUE(oxs.ok());
  const auto read_back = parse_oxs(*oxs);
  ASSERT_TRUE(read_back.ok());
  EXPECT_EQ(read_back->properties.charttitle, "Rose\xEF\xBF\xBD Garden");
}

}  // namespace
}  // namespace velmorin::pdf

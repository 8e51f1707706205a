// The font that drew a document's chart symbols: which resource counts as
// dominant, the coverage the import report gives it, and the program that
// becomes the chart's sidecar font.

#include "engine/pdf/driver/symbol_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/pdf/driver/pdf_import_pipeline.h"
#include "tests/pdf/driver_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/render/test_font.h"

namespace velmorin::pdf {
namespace {

using test_support::FakeReadings;

// The lattice is a 100 x 100 square at the origin in cells of 10, so a glyph at (15, 5) is in the
// second column and the first row. The fields must agree with each other by hand: cols and rows
// are the extent divided by the pitch.
PageLattice ten_by_ten() {
  PageLattice lattice;
  lattice.x0 = 0;
  lattice.y0 = 0;
  lattice.x1 = 100;
  lattice.y1 = 100;
  lattice.pitch_x = 10;
  lattice.pitch_y = 10;
  lattice.cols = 10;
  lattice.rows = 10;
  return lattice;
}

// Size and colour are fixed, so tests built on this helper vary only the font, the code point and
// the position.
PageGlyph font_glyph(std::string font, char32_t cp, float x, float y) {
  return PageGlyph(FontName(font), cp, x, y, 8.0f, 0.0f, 0.0f, 0.0f, false);
}

// A page needs both a lattice and glyphs before its glyphs count towards the dominant font, so
// this helper sets the two together.
PageScan chart_page(std::vector<PageGlyph> glyphs) {
  PageScan page;
  page.lattice = ten_by_ten();
  page.glyphs = page_glyph_list(std::move(glyphs));
  return page;
}

// The right edge and the top edge differ because a glyph must lie in the closed rectangle and
// below the last row, while its column has no upper check.
TEST(SymbolFontTest, GlyphOnTheRightEdgeCountsOneOnTheTopEdgeDoesNot) {
  const PageLattice lattice = ten_by_ten();
  // x = 100 gives column 10, one past the last of 0 to 9, and the glyph still counts because x
  // does not exceed x1.
  EXPECT_TRUE(glyph_in_chart_grid(lattice, font_glyph("F1", 'A', 100, 50)));
  EXPECT_TRUE(glyph_in_chart_grid(lattice, font_glyph("F1", 'A', 0, 0)));
  // y = 100 is inside the closed rectangle, but its row is floor(100 / 10) = 10, which is not
  // below the 10 rows.
  EXPECT_FALSE(glyph_in_chart_grid(lattice, font_glyph("F1", 'A', 50, 100)));
  EXPECT_FALSE(glyph_in_chart_grid(lattice, font_glyph("F1", 'A', 100.5f, 50)));
  EXPECT_FALSE(glyph_in_chart_grid(lattice, font_glyph("F1", 'A', -0.1f, 50)));
}

// Against the cell arithmetic it stands for (floor of the quotients, NaN as
// cell 0, saturated to 32 bits), on lattices with odd pitches as well.
TEST(SymbolFontTest, GlyphInChartGridAgreesWithTheFlooredCell) {
  auto floored = [](const PageLattice& l, const PageGlyph& g) {
    // The negated conjunction also refuses NaN coordinates and bounds, since any comparison with
    // NaN is false.
    if (!(l.x0 <= g.x && g.x <= l.x1 && l.y0 <= g.y && g.y <= l.y1)) return false;
    // NaN is handled before the clamp, and the clamp comes before the cast, because converting a
    // NaN or an out-of-range double to an integer is undefined. With pitch 0, x = 0 gives 0 / 0
    // and cell 0, while x = 50 gives infinity and cell INT32_MAX.
    auto cell = [](float v) {
      const double f = std::floor(v);
      if (std::isnan(f)) return std::int64_t{0};
      return static_cast<std::int64_t>(std::clamp(f, double{INT32_MIN}, double{INT32_MAX}));
    };
    // Only the column's lower bound and the row's upper bound are tested. With pitch -10, a glyph
    // at (50, 50) falls in column -5 and is refused, while one at (0, 50) has column 0 and row -5
    // and is accepted. The rows widen to 64 bits so that 4'000'000'000 stays positive beside a
    // signed cell.
    return cell((g.x - l.x0) / l.pitch_x) >= 0 && cell((g.y - l.y0) / l.pitch_y) < std::int64_t{l.rows};
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both pitches take the same value. Zero brings NaN and infinite quotients, a negative pitch
  // negative cells, and 1e-30 quotients far beyond 32 bits.
  for (const float pitch : {10.0f, 3.3f, 0.0f, -10.0f, nan, 1e-30f}) {
    // The rows vary while y1 stays at 100, so with 7 rows of pitch 10 a glyph at y = 70 or above
    // is inside the rectangle but past the last row. 4'000'000'000 exceeds INT32_MAX, so even a
    // saturated row is below it.
    for (const std::uint32_t rows : {0u, 1u, 7u, 10u, 4'000'000'000u}) {
      PageLattice lattice = ten_by_ten();
      lattice.pitch_x = pitch;
      lattice.pitch_y = pitch;
      lattice.rows = rows;
      // Steps of a quarter are exact in float, so the walk lands precisely on the edges 0 and 100
      // and on the row boundaries of pitch 10.
      for (float y = -1; y <= 101; y += 0.25f) {
        for (const float x : {0.0f, 0.1f, 50.0f, 100.0f}) {
          const PageGlyph g = font_glyph("F1", 'A', x, y);
          EXPECT_EQ(glyph_in_chart_grid(lattice, g), floored(lattice, g)) << pitch << " " << rows << " " << y;
        }
      }
    }
  }
}

// Fonts are ranked by the number of their glyphs inside the lattice of a page. Pages without a
// lattice and glyphs outside it add nothing, and with no glyph left there is no dominant font at
// all.
TEST(SymbolFontTest, DominantFontIsTheMostUsedInsideTheLattices) {
  EXPECT_FALSE(dominant_chart_font({}));
  PageScan no_lattice;
  no_lattice.glyphs = {font_glyph("F1", 'A', 5, 5)};
  EXPECT_FALSE(dominant_chart_font({no_lattice}));
  // This page does have a lattice, but x = 500 is far beyond its right edge at 100.
  EXPECT_FALSE(dominant_chart_font({chart_page({font_glyph("F1", 'A', 500, 5)})}));

  // Outside the lattice F2 would win; inside, F1 and F3 tie and the
  // byte-wise smaller name is taken.
  auto dominant = dominant_chart_font({chart_page({font_glyph("F3", 'B', 5, 5), font_glyph("F1", 'C', 5, 5),
                                                   font_glyph("F1", 'A', 15, 5), font_glyph("F3", 'B', 25, 5),
                                                   font_glyph("F2", 'x', 500, 5), font_glyph("F2", 'x', 500, 5),
                                                   font_glyph("F2", 'x', 500, 5)})});
  ASSERT_TRUE(dominant);
  // F1 has two glyphs inside ('C' and 'A') and F3 has two ('B' twice); the three of F2 at x = 500
  // are not counted.
  EXPECT_EQ(dominant->name, "F1");
  // The code points come back in ascending order, although 'C' was listed before 'A'.
  EXPECT_EQ(dominant->code_points, (std::vector<char32_t>{'A', 'C'}));

  // Looks of one font in several colours count as that font, and a run of
  // one look switching font between its glyphs' looks still counts by font.
  const auto coloured = [](std::string font, char32_t cp, float r) {
    return PageGlyph(FontName(font), cp, 5, 5, 8.0f, r, 0.0f, 0.0f, false);
  };
  // F1 has three glyphs in three colours against two of F2 in one colour. Counting each look
  // separately would put F2 first with its two equal glyphs.
  dominant = dominant_chart_font({chart_page({coloured("F2", 'B', 0.5f), coloured("F1", 'A', 0.1f),
                                              coloured("F1", 'D', 0.2f), coloured("F2", 'B', 0.5f),
                                              coloured("F1", 'A', 0.3f)})});
  ASSERT_TRUE(dominant);
  EXPECT_EQ(dominant->name, "F1");
  // 'A' appears in two colours and is listed once.
  EXPECT_EQ(dominant->code_points, (std::vector<char32_t>{'A', 'D'}));
}

// A TrueType program mapping 'A' (and nothing else) to a glyph.
std::string symbol_program() {
  velmorin::test_support::TestFontLayout layout;
  layout.glyphs = {{}, {0, 0, 500, 500}};
  // 'A' maps to glyph 1 because TrueType keeps glyph 0 for characters the font lacks. 'B' stays
  // unmapped, which the coverage test relies on.
  layout.cmaps = {velmorin::test_support::TestCmap{3, 1, 4, {{'A', 1}}}};
  const auto bytes = velmorin::test_support::build_test_font(layout);
  return std::string(bytes.begin(), bytes.end());
}

// A document of one page per entry, each page's Resources being the entry
// (empty: none), with `objects` numbered from 3 + the page count.
std::string document(const std::vector<std::string>& page_resources, const std::vector<std::string>& objects,
                     const std::string& inherited = "") {
  // Objects are numbered in the order they are added: the catalog is 1, the page tree 2, the pages
  // start at 3, and the given objects follow. The references written into the strings depend on
  // this order.
  velmorin::test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < page_resources.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  // Inherited resources are written on the page tree node, not on a page, and the key is left out
  // when none are given.
  raw.add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_resources.size()) +
          (inherited.empty() ? "" : " /Resources " + inherited) + " >>");
  for (const std::string& resources : page_resources) {
    raw.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
            (resources.empty() ? std::string() : " /Resources " + resources) + " >>");
  }
  for (const std::string& object : objects) {
    // An object text of the form "stream:ENTRIES|DATA" becomes a stream; other texts are added as
    // they stand. The split is at the first '|', so the data may contain that byte but the entries
    // must not.
    if (object.rfind("stream:", 0) == 0) {
      const auto split = object.find('|');
      raw.add_stream(object.substr(7, split - 7), object.substr(split + 1));
    } else {
      raw.add(object);
    }
  }
  return raw.finish();
}

// Object texts for a simple font `F1` at object n with its descriptor at n+1
// and the descriptor's entries given.
std::vector<std::string> simple_font(std::uint32_t n, const std::string& base_font, const std::string& descriptor) {
  // The caller must place the two texts at objects n and n + 1, so a font file comes at n + 2 at
  // the earliest. `base_font` is pasted in whole, key included: an empty string leaves /BaseFont
  // out, and further font entries can be passed along with it.
  return {"<< /Type /Font /Subtype /TrueType" + base_font + " /FontDescriptor " + std::to_string(n + 1) +
              " 0 R >>",
          "<< /Type /FontDescriptor /FontName /Sym " + descriptor + " >>"};
}

// The order of joining fixes the object numbers: for a one-page document, a simple font at 4 and 5
// followed by one file puts that file at 6.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ExtractCase {
  const char* name;
  std::string pdf;
  // When false, the name and program below are not compared.
  bool found;
  std::string font_name;
  std::string program;
};

// The dominant font comes from the readings and its program from the PDF bytes, joined by the
// resource name F1. Each case keeps the readings the same and varies only the document.
TEST(SymbolFontTest, ExtractsTheProgramOfTheDominantFont) {
  const std::string program = symbol_program();
  const std::string flate_program = velmorin::test_support::deflate_bytes(program);
  // One page: objects from 4 (font 4, descriptor 5, files from 6).
  const std::string page_font = "<< /Font << /F1 4 0 R >> >>";
  // Builds the stream form that document() splits again; empty entries give a stream without a
  // filter.
  const auto file = [](const std::string& entries, const std::string& data) {
    return "stream:" + entries + "|" + data;
  };
  // A file that is empty or cannot be opened as a font is passed over for the next one, so
  // FontFile3 is reached only after FontFile2 fails. The kept program is the decoded data, except
  // under an unknown filter, where it is the stored bytes.
  const ExtractCase cases[] = {
      {"FontFile2", document({page_font}, join(simple_font(4, " /BaseFont /SymbolA", "/FontFile2 6 0 R"),
                                               {file("", program)})),
       true, "SymbolA", program},
      {"Flate", document({page_font}, join(simple_font(4, " /BaseFont /SymbolA", "/FontFile2 6 0 R"),
                                           {file("/Filter /FlateDecode", flate_program)})),
       true, "SymbolA", program},
      {"BaseFontMissingGivesTheResourceName",
       document({page_font}, join(simple_font(4, "", "/FontFile2 6 0 R"), {file("", program)})), true, "F1", program},
      {"EmptyFontFile2ThenFontFile3",
       document({page_font}, join(simple_font(4, " /BaseFont /S", "/FontFile2 6 0 R /FontFile3 7 0 R"),
                                  {file("", ""), file("/Subtype /OpenType", program)})),
       true, "S", program},
      {"UndecodableFilterGivesTheStoredBytes",
       document({page_font}, join(simple_font(4, " /BaseFont /S", "/FontFile2 6 0 R"),
                                  {file("/Filter /NoSuchDecode", program)})),
       true, "S", program},
      {"ProgramTheFontLibraryCannotOpenIsNotKept",
       document({page_font}, join(simple_font(4, " /BaseFont /S", "/FontFile2 6 0 R"),
                                  {file("", "this is not a font program")})),
       false, "", ""},
      {"UnopenableFontFile2ThenFontFile3",
       document({page_font}, join(simple_font(4, " /BaseFont /S", "/FontFile2 6 0 R /FontFile3 7 0 R"),
                                  {file("", "junk"), file("", program)})),
       true, "S", program},
      {"NoProgram", document({page_font}, simple_font(4, " /BaseFont /S", "")), false, "", ""},
      // Pages 1 and 2 do not name F1; page 3 does (objects from 6).
      {"FontOnTheThirdPage",
       document({"<< /Font << /F2 6 0 R >> >>", "", "<< /Font << /F1 6 0 R >> >>"},
                join(simple_font(6, " /BaseFont /Third", "/FontFile2 8 0 R"), {file("", program)})),
       true, "Third", program},
      {"InheritedResourcesAreNotConsulted",
       document({""}, join(simple_font(4, " /BaseFont /S", "/FontFile2 6 0 R"), {file("", program)}),
                "<< /Font << /F1 4 0 R >> >>"),
       false, "", ""},
      {"CompositeFontYieldsNothing",
       document({page_font}, {"<< /Type /Font /Subtype /Type0 /BaseFont /C /DescendantFonts [5 0 R] >>",
                              "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 6 0 R >>",
                              "<< /Type /FontDescriptor /FontFile2 7 0 R >>", file("", program)}),
       false, "", ""},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadings readings;
    // The glyphs are on the second reading although most of these documents have one page: the
    // font is looked up by name over the document's pages, not on the page where its glyphs were
    // read.
    readings.pages.assign(3, PageScan{});
    readings.pages[1] = chart_page({font_glyph("F1", 'A', 5, 5), font_glyph("F1", 'B', 15, 5)});
    auto font = extract_symbol_font(c.pdf, readings);
    // The result has two layers: the outer one fails on an error, the inner one is empty when no
    // usable font was found.
    ASSERT_TRUE(font) << font.error().to_string();
    ASSERT_EQ(font->has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ((*font)->name, c.font_name);
    EXPECT_EQ(std::string((*font)->program.begin(), (*font)->program.end()), c.program);
  }

  // Without glyphs in a lattice there is no dominant font.
  FakeReadings empty;
  // This document does embed a program, so the empty result comes from the readings alone.
  auto none = extract_symbol_font(cases[0].pdf, empty);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // Analysis errors pass through.
  auto broken = extract_symbol_font("not a pdf", empty);
  ASSERT_FALSE(broken);
  // Bytes that cannot be read as a PDF are reported as an error of the reader, not as an empty
  // font.
  EXPECT_EQ(broken.error().kind, PdfImportError::Kind::Reader);
}

// The importer remembers the dominant font of the document it last imported
// under the default reading limits: the sidecar font of those bytes is the
// same as a fresh extraction gives, without a second page analysis.
TEST(SymbolFontTest, SidecarFontOfTheImportedDocumentNeedsNoSecondAnalysis) {
  const std::string program = symbol_program();
  // The two documents differ only in their base font name, so the name returned tells which bytes
  // were read.
  const auto font_document = [&](const std::string& base_font) {
    return document({"<< /Font << /F1 4 0 R >> >>"},
                    join(simple_font(4, " /BaseFont /" + base_font, "/FontFile2 6 0 R"), {"stream:|" + program}));
  };
  const std::string first = font_document("SymbolA");
  const std::string second = font_document("SymbolB");
  auto readings = std::make_shared<FakeReadings>();
  readings->pages = {chart_page({font_glyph("F1", 'A', 5, 5), font_glyph("F1", 'B', 15, 5)})};
  const auto importer = make_pdf_importer(readings);
  // A failure or an empty result becomes "(none)", so the comparison at the call reports it
  // instead of dereferencing nothing. The streamed error text is evaluated only when the
  // expectation fails.
  const auto name_of = [](const Result<std::optional<PdfEmbeddedFont>, PdfImportError>& font) {
    EXPECT_TRUE(font) << font.error().to_string();
    return font && font->has_value() ? (*font)->name : std::string("(none)");
  };

  (void)importer->import_pdf(first, default_pdf_import_options());
  // The count is taken after the import, so the checks below do not depend on how many analyses
  // the import itself makes.
  const int after_import = readings->analyze_calls;
  EXPECT_EQ(name_of(importer->extract_symbol_font(first)), "SymbolA");
  EXPECT_EQ(readings->analyze_calls, after_import);
  // Other bytes are analysed afresh.
  EXPECT_EQ(name_of(importer->extract_symbol_font(second)), "SymbolB");
  // Extracting from `second` does not make it the remembered document; only an import does, as the
  // last check shows.
  EXPECT_EQ(readings->analyze_calls, after_import + 1);

  // An import under other limits reads the pages otherwise: not remembered.
  PdfImportOptions tight = default_pdf_import_options();
  // This changed glyph limit alone is enough to keep the import from being remembered.
  tight.page_glyphs = 1000;
  (void)importer->import_pdf_chart(second, tight);
  const int after_tight = readings->analyze_calls;
  EXPECT_EQ(name_of(importer->extract_symbol_font(second)), "SymbolB");
  EXPECT_EQ(readings->analyze_calls, after_tight + 1);
  // The first document is still the remembered one.
  EXPECT_EQ(name_of(importer->extract_symbol_font(first)), "SymbolA");
  // The one analysis since `after_tight` was for `second`; `first` added none.
  EXPECT_EQ(readings->analyze_calls, after_tight + 1);
}

// The import that hands back its symbol font hands back what a fresh
// extraction finds in the same bytes: from the import's own page analysis
// under the default reading limits, from a second one under others, and
// none when the dominant font has no program.
TEST(SymbolFontTest, ImportWithItsSymbolFontGivesWhatAFreshExtractionGives) {
  const std::string program = symbol_program();
  const std::string embedded =
      document({"<< /Font << /F1 4 0 R >> >>"},
               join(simple_font(4, " /BaseFont /SymbolA", "/FontFile2 6 0 R"), {"stream:|" + program}));
  const std::string bare = document({"<< /Font << /F1 4 0 R >> >>"}, simple_font(4, " /BaseFont /SymbolA", ""));
  PdfImportOptions tight = default_pdf_import_options();
  tight.page_glyphs = 1000;
  struct Case {
    const char* name;
    // A reference, so `embedded` and `bare` must outlive the table.
    const std::string& pdf;
    PdfImportOptions options;
    int analyses;  // page analyses of the import with its font
  };
  const Case cases[] = {
      {"embedded, default limits", embedded, default_pdf_import_options(), 1},
      {"embedded, other limits", embedded, tight, 2},
      {"no program", bare, default_pdf_import_options(), 1},
  };
  for (const Case& c : cases) {
    auto readings = std::make_shared<FakeReadings>();
    readings->pages = {chart_page({font_glyph("F1", 'A', 5, 5), font_glyph("F1", 'B', 15, 5)})};
    // Supplies the chart the import returns; its 50 stitches are checked below.
    readings->automatic = test_support::chart_of(10, 10, 50);
    const auto importer = make_pdf_importer(readings);
    auto imported = importer->import_pdf_with_symbol_font(c.pdf, c.options);
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().to_string();
    // Checked before the fresh extraction, which uses the same readings and would change the
    // count.
    EXPECT_EQ(readings->analyze_calls, c.analyses) << c.name;
    EXPECT_EQ(imported->parsed.chart.fullstitches.stitch.size(), 50u) << c.name;

    auto fresh = extract_symbol_font(c.pdf, *readings);
    ASSERT_TRUE(fresh) << c.name;
    // Stops the test on a mismatch, so past the next line both fonts are known to be present and
    // can be dereferenced.
    ASSERT_EQ(imported->symbol_font.has_value(), fresh->has_value()) << c.name;
    if (!fresh->has_value()) continue;
    EXPECT_EQ(imported->symbol_font->name, (*fresh)->name) << c.name;
    EXPECT_EQ(imported->symbol_font->program, (*fresh)->program) << c.name;
  }
}

// Coverage is the share of the dominant font's code points that its program maps: the pages use
// 'A' and 'B', the program has only 'A', so it is 1 / 2 = 0.5.
TEST(SymbolFontTest, CoverageOfTheDominantFontsProgram) {
  const std::string program = symbol_program();
  const std::string page_font = "<< /Font << /F1 4 0 R >> >>";
  const std::vector<PageScan> pages = {chart_page({font_glyph("F1", 'A', 5, 5), font_glyph("F1", 'B', 15, 5)})};
  const auto file = "stream:|" + program;
  struct Case {
    const char* name;
    std::string pdf;
    // Empty means no record at all, which differs from a record with coverage 0.
    std::optional<SymbolFontCoverage> expected;
  };
  // Coverage 0 with `embedded` false means there is no program. Coverage -1 means a program is
  // present but was not measured, because it cannot be parsed or belongs to a composite font. For
  // /ToUnicode the first case gives a plain name, and its presence is enough to set the flag.
  const Case cases[] = {
      {"HalfTheSymbolsMapped",
       document({page_font}, join(simple_font(4, " /BaseFont /Sym /ToUnicode /Identity-H", "/FontFile2 6 0 R"), {file})),
       SymbolFontCoverage{"Sym", 0.5f, true, true}},
      {"NoDescriptor", document({page_font}, {"<< /Type /Font /Subtype /Type1 /BaseFont /Plain >>"}),
       SymbolFontCoverage{"Plain", 0.0f, false, false}},
      {"NoProgram", document({page_font}, simple_font(4, " /BaseFont /Sym", "")),
       SymbolFontCoverage{"Sym", 0.0f, false, false}},
      {"UnparsableProgram",
       document({page_font}, join(simple_font(4, " /BaseFont /Sym", "/FontFile2 6 0 R"), {"stream:|junk"})),
       SymbolFontCoverage{"Sym", -1.0f, true, false}},
      {"CompositeWithProgram",
       document({page_font}, {"<< /Type /Font /Subtype /Type0 /BaseFont /C /DescendantFonts [5 0 R] >>",
                              "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 6 0 R >>",
                              "<< /Type /FontDescriptor /FontFile2 7 0 R >>", file}),
       SymbolFontCoverage{"C", -1.0f, true, false}},
      {"CompositeWithoutDescendant",
       document({page_font}, {"<< /Type /Font /Subtype /Type0 /BaseFont /C >>"}),
       SymbolFontCoverage{"C", 0.0f, false, false}},
      {"NoPageNamesTheFont", document({"<< /Font << /F9 4 0 R >> >>"}, simple_font(4, "", "")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This local hides the document() helper inside the loop; the table above has already built
    // every PDF.
    auto document = PdfDocument::open(c.pdf, {});
    ASSERT_TRUE(document);
    auto record = symbol_font_coverage(*document, pages, std::nullopt);
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (!record) continue;
    EXPECT_EQ(record->font_name, c.expected->font_name);
    // Exact comparison works because 0.5, 0 and -1 have exact float values.
    EXPECT_EQ(record->coverage, c.expected->coverage);
    EXPECT_EQ(record->embedded, c.expected->embedded);
    EXPECT_EQ(record->has_tounicode, c.expected->has_tounicode);
  }
}

// The record is copied to pages whose role is chart; the legend page stays without one even when a
// record is given, and without a record the chart page stays empty too.
TEST(SymbolFontTest, RecordGoesOnChartPagesOnly) {
  std::vector<ImportPageReport> pages(2);
  pages[0].role = ImportPageRole::chart;
  pages[1].role = ImportPageRole::legend;
  apply_symbol_font(pages, std::nullopt);
  EXPECT_FALSE(pages[0].font);
  apply_symbol_font(pages, SymbolFontCoverage{"Sym", 0.5f, true, false});
  ASSERT_TRUE(pages[0].font);
  EXPECT_EQ(pages[0].font->base_font, "Sym");
  EXPECT_EQ(pages[0].font->glyph_coverage, 0.5f);
  EXPECT_TRUE(pages[0].font->embedded);
  EXPECT_FALSE(pages[1].font);
}

}  // namespace
}  // namespace velmorin::pdf

// The OXS document as a whole: its written form, the root's rules, the XML
// reader's error texts, namespaces and the nil mark, deep nesting and round
// trips.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/oxs.h"
#include "engine/core/oxs_values.h"
#include "tests/core/oxs_test_support.h"

namespace velmorin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test_support::chart_with;
using test_support::kDeclaration;
using test_support::kMinimalBody;
using test_support::read;
using test_support::read_error;
using test_support::rewritten;
using test_support::written_body;

// A namespace declaration to be placed inside a start tag. The reader knows the nil mark by this
// address and not by the prefix xsi, so the tests can move, rebind or leave out the declaration.
constexpr const char* kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Pins the exact bytes of the output: the declaration with its line feed, then the body with no
// line feed after it. Reading the smallest document and default-constructing a Chart must write
// the same text, which ties the reader's defaults to those of the type.
TEST(OxsDocument, WritesTheSmallestChartInItsExactForm) {
  auto text = write_oxs_string(read("<chart><properties/><palette/></chart>"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(kDeclaration) + std::string(kMinimalBody));
  EXPECT_EQ(kDeclaration.size(), 39u);  // 38 characters and the line feed
  EXPECT_NE(text->back(), '\n');
  EXPECT_EQ(write_oxs_string(Chart{}).value(), *text);
}

// The root's name, attributes and text are ignored, and so is whatever follows its end tag, even
// broken markup. The elements properties and palette must each be there exactly once, as elements
// and not as attributes. The check for properties comes first, so an empty root reports that one
// and not palette.
TEST(OxsDocument, ReadsTheRootByItsRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads and writes back as the minimal chart
  };
  const Case cases[] = {
      {"minimal", "<chart><properties/><palette/></chart>", ""},
      {"other root name", "<pattern><properties/><palette/></pattern>", ""},
      {"root attributes and text", "<chart a=\"1\">words<properties/>more<palette/>tail</chart>", ""},
      {"unknown children", "<chart><x><properties/><deep a='1'>t</deep></x><properties/><palette/><y/></chart>", ""},
      {"declaration comments pi doctype",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?><!DOCTYPE chart [<!ENTITY e \"v\">]>\n"
       "<chart><!-- inside --><properties/><?pi?><palette/></chart>",
       ""},
      {"version 1.1", "<?xml version='1.1'?><chart><properties/><palette/></chart>", ""},
      {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><chart><properties/><palette/></chart>", ""},
      {"anything after the root", "<chart><properties/><palette/></chart><more/>text<<<&bad;<!--", ""},
      {"empty text", "", "unexpected end of input"},
      {"only declaration and comments", "<?xml version=\"1.0\"?><!-- nothing -->  ", "unexpected end of input"},
      {"plain words", "just words", "invalid type: string \"just words\", expected struct Chart"},
      {"words around blank", "  some words\n<chart/>", "invalid type: string \"some words\", expected struct Chart"},
      {"palette only", "<chart><palette/></chart>", "missing field `properties`"},
      {"empty root", "<chart/>", "missing field `properties`"},
      {"empty root with end tag", "<chart></chart>", "missing field `properties`"},
      {"properties only", "<chart><properties/></chart>", "missing field `palette`"},
      {"two formats", "<chart><format/><format/><properties/><palette/></chart>", "duplicate field `format`"},
      {"two palettes", "<chart><properties/><palette/><palette/></chart>", "duplicate field `palette`"},
      {"two properties", "<chart><properties/><properties/><palette/></chart>", "duplicate field `properties`"},
      {"required element as attribute", "<chart properties=\"x\" palette=\"y\"/>", "missing field `properties`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      // The helper reads the text and writes it again, so this also shows that comments, unknown
      // elements and stray text are not kept in the chart.
      EXPECT_EQ(rewritten(c.text), kMinimalBody);
    } else {
      EXPECT_EQ(read_error(c.text), c.error);
    }
  }
}

// The full message is compared, so the wording, the quoted names and the positions are all part of
// what the reader promises. The same mistake can have two texts: a reference without its semicolon
// is reported with a byte range inside an attribute value, but as an ill-formed document inside
// element text.
TEST(OxsDocument, ReportsMalformedXmlWithTheReaderTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions count from zero over the whole text. In the first attribute case the chart tag fills
  // bytes 0 to 6, the properties tag starts at 7 and its attribute a is byte 19, so the quote that
  // should have been an equals sign is at 20. An unknown entity is reported by its name alone, as
  // 29..33 for nbsp with the ampersand at 28, while an unclosed reference runs from the ampersand
  // to the end of the value.
  const Case cases[] = {
      // Syntax.
      {"<chart><!x></chart>", "syntax error: unknown or missed symbol in markup"},
      {"<?pi never closed", "syntax error: processing instruction not closed: `?>` not found before end of input"},
      {"<?xml version=\"1.0\"", "syntax error: XML declaration not closed: `?>` not found before end of input"},
      {"<!-- never closed", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<!DOCTYPE chart [ <!ELEMENT chart ANY>", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<chart><properties/><palette/><![CDATA[ x", "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<chart><properties", "syntax error: tag not closed: `>` not found before end of input"},
      {"<chart><properties a=\"1\" b", "syntax error: tag not closed: `>` not found before end of input"},
      {"<chart></chart", "syntax error: tag not closed: `>` not found before end of input"},
      {"<chart><properties a='1", "syntax error: attribute value not closed: `'` not found before end of input"},
      {"<chart><properties a=\"1/>", "syntax error: attribute value not closed: `\"` not found before end of input"},
      // Ill-formed documents.
      {"<?xml?><chart/>", "ill-formed document: an XML declaration does not contain `version` attribute"},
      {"<?xml encoding=\"UTF-8\"?><chart/>",
       "ill-formed document: an XML declaration must start with `version` attribute, but in starts with `encoding`"},
      {"<?xml version=\"2.0\"?><chart/>", "ill-formed document: unknown XML version: either 1.0 or 1.1 is expected"},
      {"<!DOCTYPE><chart/>",
       "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      {"<chart><properties/><palette/>",
       "ill-formed document: start tag not closed: `</chart>` not found before end of input"},
      {"<chart><properties><x>", "ill-formed document: start tag not closed: `</x>` not found before end of input"},
      {"</chart>", "ill-formed document: close tag `</chart>` does not match any open tag"},
      {"<chart><properties></palette></chart>", "ill-formed document: expected `</properties>`, but `</palette>` was found"},
      {"<chart><properties/><palette/><x><y></x></y></chart>", "ill-formed document: expected `</y>`, but `</x>` was found"},
      {chart_with("<velmorin_project><velmorin_status>a &amp b</velmorin_status></velmorin_project>"),
       "ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      // Attributes; positions are byte offsets into the text.
      {"<chart><properties a\"1\"/></chart>",
       "error while parsing attribute: position 20: attribute key must be directly followed by `=` or space"},
      {"<chart><properties a/></chart>",
       "error while parsing attribute: position 20: attribute key must be directly followed by `=` or space"},
      {"<chart><properties a=/></chart>",
       "error while parsing attribute: position 21: `=` must be followed by an attribute value"},
      {"<chart><properties a=1/></chart>",
       "error while parsing attribute: position 21: attribute value must be enclosed in `\"` or `'`"},
      {"<chart><properties author=\"x\" author='y'/><palette/></chart>",
       "error while parsing attribute: position 30: duplicated attribute, previous declaration at position 19"},
      {"<chart><properties/><palette/><x a='1' a='2'/></chart>",
       "error while parsing attribute: position 39: duplicated attribute, previous declaration at position 33"},
      {"<?xml version=\"1.0/><chart/>?>",
       "error while parsing attribute: position 28: missing closing quote `\"` in attribute value"},
      // References.
      {"<chart><properties author=\"a&nbsp;b\"/><palette/></chart>", "at 29..33: unrecognized entity `nbsp`"},
      {"<chart><properties author=\"a & b\"/><palette/></chart>",
       "Error while escaping character at range 29..32: Cannot find ';' after '&'"},
      {"<chart><properties author=\"&#-1;\"/><palette/></chart>", "invalid character reference: unexpected number sign"},
      {"<chart><properties author=\"&#x110000;\"/><palette/></chart>",
       "invalid character reference: `1114112` is not a valid codepoint"},
      {"<chart><properties author=\"&#xD800;\"/><palette/></chart>",
       "invalid character reference: `55296` is not a valid codepoint"},
      {"<chart><properties author=\"&#0;\"/><palette/></chart>",
       "invalid character reference: 0x0 character is not permitted in XML"},
      {"<chart><properties author=\"&#12a;\"/><palette/></chart>",
       "invalid character reference: invalid digit found in string"},
      {"<chart><properties author=\"&#;\"/><palette/></chart>",
       "invalid character reference: cannot parse integer from empty string"},
      {"<chart><properties author=\"&#99999999999z;\"/><palette/></chart>",
       "invalid character reference: number too large to fit in target type"},
      // A reference ends at the first ';': another '&' before it leaves the
      // first one unclosed.
      {"<chart><properties author=\"a&b&lt;\"/><palette/></chart>",
       "Error while escaping character at range 28..34: Cannot find ';' after '&'"},
      {chart_with("<velmorin_project><velmorin_status>a&b&lt;</velmorin_status></velmorin_project>"),
       "ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      {chart_with("<velmorin_project><velmorin_status>&copy;</velmorin_status></velmorin_project>"),
       "at 66..70: unrecognized entity `copy`"},
      // Bytes that are not UTF-8 in a value that is read.
      {"<chart><properties author=\"a\xFF\"/><palette/></chart>",
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 28"},
      {"<chart><properties chartwidth=\"\xC3\"/><palette/></chart>",
       "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 31"},
      // Namespaces bound wrongly.
      {"<chart xmlns:xml=\"urn:x\"><properties/><palette/></chart>",
       "namespace error: the prefix `xml` cannot be bound to `urn:x`"},
      {"<chart xmlns:xmlns=\"urn:x\"><properties/><palette/></chart>",
       "namespace error: the prefix `xmlns` cannot be bound to `urn:x`"},
      {"<chart xmlns:p=\"http://www.w3.org/XML/1998/namespace\"><properties/><palette/></chart>",
       "namespace error: the namespace `http://www.w3.org/XML/1998/namespace` cannot be bound to prefix `p`"},
      {"<chart xmlns:p=\"http://www.w3.org/2000/xmlns/\"><properties/><palette/></chart>",
       "namespace error: the namespace `http://www.w3.org/2000/xmlns/` cannot be bound to prefix `p`"},
  };
  // For cases built with chart_with, the content starts at byte 30, after the chart, properties
  // and palette tags of 7, 13 and 10 bytes. The project and status tags take 35 more, so the
  // ampersand of the copy reference is at 65 and its name at 66..70.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The nbsp reference and the byte FF used here are errors in the author attribute, as the
// malformed cases show. Decoding every value up front would therefore reject documents that must
// be accepted.
TEST(OxsDocument, ReadsValuesOnlyWhereTheyFillFields) {
  // Unknown attributes, text and skipped elements are not decoded, so their
  // references and bytes do not matter.
  EXPECT_EQ(rewritten("<chart><properties other=\"&nbsp;\xFF\"/><palette>&bogus;</palette>"
                      "<skipped a=\"&#0;\">&nbsp;</skipped></chart>"),
            kMinimalBody);
}

TEST(OxsDocument, MatchesNamesByLocalNameWithPrefixes) {
  // The prefix d is declared on the properties element and is out of scope by the time
  // palette_item uses it. The item is still read, because an element or attribute is matched by
  // its local name without looking up the prefix.
  const Chart chart = read(
      "<c:chart xmlns:c=\"urn:chart\"><c:properties c:charttitle=\"Rose\" xml:lang=\"en\" xmlns:d=\"urn:d\"/>"
      "<c:palette><d:palette_item d:index=\"4\"/></c:palette></c:chart>");
  EXPECT_EQ(chart.properties.charttitle, "Rose");
  ASSERT_EQ(chart.palette.palette_item.size(), 1u);
  EXPECT_EQ(chart.palette.palette_item[0].index, 4u);
  // Names are case-sensitive, and an attribute named like a namespace
  // declaration never fills a field.
  EXPECT_EQ(read_error("<chart><Properties/><palette/></chart>"), "missing field `properties`");
  // The at sign in the message marks the missing field as an attribute; missing elements are
  // reported without it.
  EXPECT_EQ(read_error(chart_with("<fullstitches><stitch X=\"1\" y=\"2\" palindex=\"3\"/></fullstitches>")),
            "missing field `@x`");
  EXPECT_EQ(read_error(chart_with("<velmorin_photos><velmorin_photo xmlns:uri=\"a\" taken_at=\"t\"/></velmorin_photos>")),
            "missing field `@uri`");
  // An xml-prefixed attribute keeps its whole name.
  EXPECT_EQ(read_error(chart_with("<velmorin_photos><velmorin_photo xml:uri=\"a\" taken_at=\"t\"/></velmorin_photos>")),
            "missing field `@uri`");
}

// An optional record is absent when its nil attribute is exactly true or 1 and the prefix is bound
// to the schema instance namespace at that element. True with a capital, an undeclared prefix or a
// binding on an earlier sibling leave the record present. A nil record is dropped together with
// its children.
TEST(OxsDocument, ReadsNilOptionalRecordsAsAbsent) {
  struct Case {
    const char* name;
    std::string text;
    bool partstitches_present;
  };
  const std::string xsi = kXsi;
  const Case cases[] = {
      {"nil true", "<chart " + xsi + "><properties/><palette/><partstitches xsi:nil=\"true\"><partstitch/></partstitches></chart>", false},
      {"nil 1 declared on the element",
       "<chart><properties/><palette/><partstitches " + xsi + " xsi:nil=\"1\"/></chart>", false},
      {"other prefix for the namespace",
       "<chart xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><properties/><palette/>"
       "<partstitches i:nil=\"true\"/></chart>",
       false},
      {"prefix not declared", "<chart><properties/><palette/><partstitches xsi:nil=\"true\"/></chart>", true},
      {"prefix bound elsewhere", "<chart xmlns:xsi=\"urn:other\"><properties/><palette/><partstitches xsi:nil=\"true\"/></chart>", true},
      {"unprefixed nil", "<chart><properties/><palette/><partstitches nil=\"true\"/></chart>", true},
      {"nil false", "<chart " + xsi + "><properties/><palette/><partstitches xsi:nil=\"false\"/></chart>", true},
      {"nil True", "<chart " + xsi + "><properties/><palette/><partstitches xsi:nil=\"True\"/></chart>", true},
      {"declaration out of scope",
       "<chart><properties/><palette/><x " + xsi + "/><partstitches xsi:nil=\"true\"/></chart>", true},
      {"parent marked nil", "<chart " + xsi + " xsi:nil=\"true\"><properties/><palette/><partstitches/></chart>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Chart chart = read(c.text);
    EXPECT_EQ(chart.partstitches.has_value(), c.partstitches_present);
    if (chart.partstitches) {
      EXPECT_TRUE(chart.partstitches->partstitch.empty());
    }
    // Presence must survive writing too: a record that is present but has no items is still
    // written as an element, and an absent one leaves no trace.
    EXPECT_EQ(written_body(chart).find("<partstitches") != std::string::npos, c.partstitches_present);
  }
}

// The binding of xsi changes three times here. Inside the project it points elsewhere, so the mark
// on the tags means nothing and they stay present. The status element binds it back on itself, so
// its own mark counts and it is absent. After the project closes the root's binding applies again,
// which makes partstitches absent.
TEST(OxsDocument, ResolvesTheInnermostNamespaceBinding) {
  const Chart chart = read("<chart " + std::string(kXsi) +
                           "><properties/><palette/><velmorin_project xmlns:xsi=\"urn:other\">"
                           "<velmorin_tags xsi:nil=\"true\"/><velmorin_status xmlns:xsi=\"http://www.w3.org/2001/"
                           "XMLSchema-instance\" xsi:nil=\"true\"/></velmorin_project>"
                           "<partstitches xsi:nil=\"true\"/></chart>");
  ASSERT_TRUE(chart.velmorin_project);
  EXPECT_TRUE(chart.velmorin_project->velmorin_tags.has_value());
  EXPECT_FALSE(chart.velmorin_project->velmorin_status.has_value());
  EXPECT_FALSE(chart.partstitches.has_value());
}

TEST(OxsDocument, NilTouchesOnlyOptionalElements) {
  // A parent marked nil keeps its required records and lists.
  const Chart chart = read("<chart " + std::string(kXsi) +
                           " xsi:nil=\"true\"><properties chartwidth=\"3\"/><palette><palette_item index=\"1\"/></palette>"
                           "<fullstitches><stitch x=\"0\" y=\"0\" palindex=\"1\"/></fullstitches>"
                           "<velmorin_project/></chart>");
  EXPECT_EQ(chart.properties.chartwidth, 3u);
  EXPECT_EQ(chart.palette.palette_item.size(), 1u);
  EXPECT_EQ(chart.fullstitches.stitch.size(), 1u);
  // The project element has no mark of its own; being an optional child of the nil root is enough
  // to make it absent.
  EXPECT_FALSE(chart.velmorin_project.has_value());
  // A nil optional record still counts as given: a second one is a duplicate.
  EXPECT_EQ(read_error(chart_with("<backstitches " + std::string(kXsi) + " xsi:nil=\"true\"/><backstitches/>")),
            "duplicate field `backstitches`");
}

TEST(OxsDocument, SkipsDeeplyNestedUnknownElementsWithoutRecursion) {
  // A reader that used even 100 bytes of stack for each level would need 20 MB at this depth, more
  // than the usual main thread stack, so a return to recursion would crash here.
  constexpr int kDepth = 200000;
  std::string deep;
  deep.reserve(kDepth * 8 + 64);
  for (int i = 0; i < kDepth; ++i) deep += "<n a='1'>";
  deep += "text";
  for (int i = 0; i < kDepth; ++i) deep += "</n>";
  EXPECT_EQ(rewritten(chart_with(deep)), kMinimalBody);
  // The root, properties and palette each have to skip unknown children, so the deep content is
  // also placed inside the latter two.
  EXPECT_EQ(rewritten("<chart><properties>" + deep + "</properties><palette>" + deep + "</palette></chart>"),
            kMinimalBody);
  // Unclosed deep nesting fails cleanly.
  std::string open;
  for (int i = 0; i < kDepth; ++i) open += "<n>";
  EXPECT_EQ(read_error(chart_with(open)), "ill-formed document: expected `</n>`, but `</chart>` was found");
  // Here the text simply ends, so the innermost open element is named. In the check above the
  // closing chart tag arrives first and is reported as not matching that element.
  EXPECT_EQ(read_error("<chart>" + open), "ill-formed document: start tag not closed: `</n>` not found before end of input");
}

// A raw tab, line feed or carriage return in an attribute becomes a space, and a carriage return
// with its line feed becomes a single one. The same characters given as references are kept, as
// are spaces at either end. The order matters: normalizing after references were resolved would
// lose the line feed of the fifth case.
TEST(OxsDocument, DecodesAttributeValuesAsXmlPrescribes) {
  struct Case {
    std::string raw;
    std::string value;
  };
  const Case cases[] = {
      {"a\tb\nc\rd", "a b c d"},
      {"a\r\nb", "a b"},
      {"  spaced  ", "  spaced  "},
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x42;&#x1F9F5;", "AB\xF0\x9F\xA7\xB5"},
      {"line&#10;feed&#9;tab", "line\nfeed\ttab"},
      {"it's", "it's"},
  };
  for (const auto& c : cases) {
    const Chart chart = read("<chart><properties charttitle=\"" + c.raw + "\"/><palette/></chart>");
    EXPECT_EQ(chart.properties.charttitle, c.value) << c.raw;
  }
  // A line feed from a reference is written raw and reads back as a space.
  const Chart once = read("<chart><properties charttitle=\"a&#10;b\"/><palette/></chart>");
  EXPECT_THAT(written_body(once), HasSubstr("charttitle=\"a\nb\""));
  EXPECT_EQ(read(std::string(kDeclaration) + written_body(once)).properties.charttitle, "a b");
}

// A double quote would end an attribute value, so it is escaped there and left alone in element
// text. The single quote is never escaped because attributes are written in double quotes. Both
// forms must read back to the text that was set.
TEST(OxsDocument, WritesEscapesForAttributesAndElementText) {
  Chart chart;
  chart.properties.charttitle = "a<b&c\"d'e>";
  chart.velmorin_project = VelmorinProject{};
  chart.velmorin_project->velmorin_status = "a<b&c\"d'e>";
  const std::string body = written_body(chart);
  EXPECT_THAT(body, HasSubstr("charttitle=\"a&lt;b&amp;c&quot;d'e&gt;\""));
  EXPECT_THAT(body, HasSubstr("<velmorin_status>a&lt;b&amp;c\"d'e&gt;</velmorin_status>"));
  EXPECT_THAT(body, Not(HasSubstr("CDATA")));
  const Chart back = read(std::string(kDeclaration) + body);
  EXPECT_EQ(back.properties.charttitle, chart.properties.charttitle);
  EXPECT_EQ(back.velmorin_project->velmorin_status, chart.velmorin_project->velmorin_status);
}

// Pins the prediction of oxs_reads_back_exactly against a real write and read. Attributes lose raw
// tabs and line breaks but keep spaces at their ends. Element text is the other way round: it
// keeps a line break inside and loses white space at its ends.
TEST(OxsDocument, SaysWhetherAChartReadsBackAsItWasWritten) {
  struct Case {
    const char* what;
    void (*change)(Chart&);
    bool exact;
  };
  // A NaN counts as not exact although it is written and read as NaN, because the charts are
  // compared with equality and a NaN differs from itself. Infinity equals itself and passes.
  const Case cases[] = {
      {"escaped and non-ASCII texts, fractional lines", [](Chart&) {}, true},
      {"a tab in an attribute", [](Chart& c) { c.properties.charttitle = "a\tb"; }, false},
      {"a line break in an attribute", [](Chart& c) { c.palette.palette_item[0].name = "one\r\ntwo"; }, false},
      {"a character XML forbids", [](Chart& c) { c.properties.author = "a\x01z"; }, false},
      {"white space at the end of an element's text",
       [](Chart& c) { c.velmorin_project->velmorin_status = "wip "; }, false},
      {"white space at the start of a listed text",
       [](Chart& c) { c.velmorin_project->velmorin_tags->velmorin_tag.push_back("\nrose"); }, false},
      {"a line break inside an element's text",
       [](Chart& c) { c.velmorin_project->velmorin_source_path = "a\nb"; }, true},
      {"white space at the ends of an attribute", [](Chart& c) { c.properties.copyright = " (c) "; }, true},
      {"a line that is not a number", [](Chart& c) { c.backstitches->backstitch[0].x2 = std::nanf(""); }, false},
      {"an endless size", [](Chart& c) { c.properties.stitchesperinch_y = INFINITY; }, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a new chart. Its text already holds escapes, a non-ASCII letter and
    // fractional coordinates, so the unchanged first case shows that none of these alone spoils an
    // exact round trip.
    Chart chart = read(
        "<chart><properties charttitle=\"R&amp;os&#xE9; &lt;2&gt; &quot;x&quot;\" chartwidth=\"3\" "
        "chartheight=\"2\"/><palette><palette_item index=\"0\" number=\"cloth\" name=\"White\" "
        "color=\"FFFFFF\"/></palette><fullstitches><stitch x=\"1\" y=\"1\" palindex=\"0\"/></fullstitches>"
        "<backstitches><backstitch x1=\"0.1\" y1=\"0.3333333\" x2=\"2.5\" y2=\"0.0000001\" palindex=\"0\"/>"
        "</backstitches><velmorin_project><velmorin_status>wip</velmorin_status><velmorin_tags>"
        "<velmorin_tag>rose</velmorin_tag></velmorin_tags></velmorin_project></chart>");
    // The changes below go into these optional parts without testing them, so they must be present
    // before the change is applied.
    ASSERT_TRUE(chart.backstitches && chart.velmorin_project && chart.velmorin_project->velmorin_tags) << c.what;
    c.change(chart);
    EXPECT_EQ(oxs_reads_back_exactly(chart), c.exact) << c.what;
    // What it says is what a written chart gives back.
    EXPECT_EQ(read(std::string(kDeclaration) + written_body(chart)) == chart, c.exact) << c.what;
  }
}

// Control characters such as 01 and the code point U+FFFF may not appear in XML, so the writer
// puts U+FFFD, bytes EF BF BD, in their place. Tab, line feed and carriage return are allowed and
// are written as they are. The replacement cannot be undone by reading.
TEST(OxsDocument, ReplacesCharactersXmlForbidsWhenWriting) {
  Chart chart;
  chart.properties.charttitle = "a\x01z";
  chart.properties.author = "b\xEF\xBF\xBFy";
  chart.properties.copyright = "tab\tlf\ncr\r";
  const std::string body = written_body(chart);
  EXPECT_THAT(body, HasSubstr("charttitle=\"a\xEF\xBF\xBDz\""));
  EXPECT_THAT(body, HasSubstr("author=\"b\xEF\xBF\xBDy\""));
  EXPECT_THAT(body, HasSubstr("copyright=\"tab\tlf\ncr\r\""));
  // In element text and in a list's item as well, a cut UTF-8 sequence at the
  // end of a string included.
  Chart nested;
  nested.velmorin_project.emplace();
  nested.velmorin_project->velmorin_status = "s\x02t";
  PaletteItem item;
  item.index = 1;
  // The bytes E2 82 begin a three-byte character whose last byte is missing, so the string's end
  // must be recognized as a cut sequence and nothing past it may be read.
  item.name = "cut\xE2\x82";
  nested.palette.palette_item.push_back(item);
  const std::string nested_body = written_body(nested);
  EXPECT_THAT(nested_body, HasSubstr(">s\xEF\xBF\xBDt<"));
  EXPECT_THAT(nested_body, HasSubstr("name=\"cut\xEF\xBF\xBD"));
  // Scans the entire body, which also covers the parts that the two checks above do not look at.
  EXPECT_EQ(oxs_detail::find_non_xml_char(nested_body), std::string::npos);
  // A forbidden character from a reference survives reading and is replaced
  // on writing.
  EXPECT_THAT(rewritten("<chart><properties author=\"&#1;\"/><palette/></chart>"),
              HasSubstr("author=\"\xEF\xBF\xBD\""));
}

// The pieces of text around comments and CDATA sections are joined, and white space is trimmed
// only at the outer ends of plain text. Spaces inside a CDATA section are kept even at the ends.
// An empty element gives a present, empty string and not an absent one.
TEST(OxsDocument, ReadsElementTextJoinedAndTrimmed) {
  struct Case {
    std::string content;
    std::string value;
  };
  const Case cases[] = {
      {"  plain  ", "plain"},
      {"\n\t a  b \r\n", "a  b"},
      {"a<!-- c -->b", "ab"},
      {"x<![CDATA[ <&> ]]>y", "x <&> y"},
      {"<![CDATA[  kept inside  ]]>", "kept inside"},
      {"&lt;tag&gt; &amp; &#x41;", "<tag> & A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Chart chart =
        read(chart_with("<velmorin_project><velmorin_status>" + c.content + "</velmorin_status></velmorin_project>"));
    ASSERT_TRUE(chart.velmorin_project && chart.velmorin_project->velmorin_status) << c.content;
    EXPECT_EQ(*chart.velmorin_project->velmorin_status, c.value) << c.content;
  }
  // Unknown elements are skipped in records, but an element whose value is text accepts no child
  // at all.
  EXPECT_EQ(read_error(chart_with("<velmorin_project><velmorin_status>a<b/>c</velmorin_status></velmorin_project>")),
            "unexpected start tag `<b>`");
}

// The values are read as float and written with no more digits than needed to read the same value
// back. The largest float is about 3.4e38, so 1e39 is read as infinity and not rejected. White
// space around a number is ignored, and negative zero keeps its sign.
TEST(OxsDocument, WritesFloatsInTheirShortestForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"1e3", "1000"},   {"2.50", "2.5"}, {"NaN", "NaN"},     {"1e39", "inf"},
                        {"-1e39", "-inf"}, {"14.0", "14"},  {" 11.5 ", "11.5"}, {"-0", "-0"}};
  for (const auto& c : cases) {
    EXPECT_THAT(rewritten("<chart><properties stitchesperinch=\"" + std::string(c.in) + "\"/><palette/></chart>"),
                HasSubstr("stitchesperinch=\"" + std::string(c.out) + "\""))
        << c.in;
  }
}

// A chart that uses every record and optional field, for round trips.
Chart full_chart() {
  Chart chart;
  chart.format.comments = "made by hand";
  // The records here are filled by position, so adding or moving a member in one of these types
  // shifts the values that follow it.
  chart.properties = {"1.0", "velmorin-core", "0.1", 40, 30, "Rose \"garden\"", "A & B", "(c) 2026", 14.0f, 16.5f, 3};
  // Optional texts appear both absent and present but empty, since the written form must keep the
  // two apart.
  chart.palette.palette_item = {{0, "cloth", "White", "FFFFFF", std::nullopt, "", std::nullopt, std::nullopt},
                                {1, "310", "Black", "000000", 2u, "X", std::string(""), 1u},
                                {2, "666", "Red <bright>", "E31D42", std::nullopt, "\xE2\x99\xA5", std::string("FF0000"), std::nullopt}};
  // The last stitch points to palette index 7, which no palette item has. Reading and writing
  // carry such an index along without looking it up.
  chart.fullstitches.stitch = {{0, 0, 1, false}, {39, 29, 2, true}, {5, 5, 7, false}};
  chart.partstitches = PartStitches{{{1, 2, 1, std::nullopt, 3, false}, {3, 4, 2, 0u, 0, true}}};
  chart.backstitches = Backstitches{{{0, 0, 2.5f, 3, 1, "backstitch", 0, false}, {1, 1, 2, 2, 2, "", 7, true}}};
  // The value 255 is the largest that fits the eight-bit field, so a narrower or signed path would
  // change it.
  chart.ornaments_inc_knots_and_beads = Ornaments{
      {{"knot", 2.5f, 3, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, false},
       {"bead", 1, 2, 0.5f, 0.25f, std::string(""), 2, uint8_t{255}, true}}};
  chart.commentboxes = CommentBoxes{{{4, 7, std::nullopt, std::nullopt, ""}, {1, 2, 10, 3, "start here"}}};
  // The tag roses is listed twice because the list must keep duplicates and order.
  chart.velmorin_project = VelmorinProject{"in_progress", VelmorinTags{{"roses", "gift", "roses"}}, "/home/a/rose.pdf"};
  chart.velmorin_progress =
      VelmorinProgress{{{1, 2, "full", "done", "2026-03-01T10:00:00Z", std::nullopt}, {3, 4, "", "", "", std::string("")}}};
  chart.velmorin_parked = VelmorinParked{{{1, 10, 11, "2026-03-02"}}};
  chart.velmorin_photos =
      VelmorinPhotos{{{"photos/1.jpg", std::nullopt, "2026-03-03"}, {"photos/2.jpg", std::string("Done!"), "t"}}};
  VelmorinDiagnostics d;
  d.verdict = "compatible_with_caveats";
  d.confidence = 0.875f;
  d.brand_source = "DMC";
  d.design_w_in = 12;
  d.design_h_in = 8;
  VelmorinPageDiagnostic page{1, "chart", 0.9f, 5000000000ull, 1200, 3, std::nullopt, std::nullopt, std::nullopt};
  page.velmorin_geometry = VelmorinGridGeometry{120, 80, 7.2f, 10, 12, 8, "disagrees", 118u, 80u};
  page.velmorin_raster = VelmorinRasterSufficiency{300, "DeviceRGB", 8, "ok"};
  page.velmorin_font = VelmorinFontEmbedding{"Symbols", true, false, 0.5f};
  // A default page follows the filled one, so a value left over from the first page while reading
  // would show up in the second.
  d.velmorin_page = {page, VelmorinPageDiagnostic{}};
  d.velmorin_binding = {{1, "legend", std::nullopt}, {2, "nearest_dmc", 1.25f}};
  d.velmorin_overlap = VelmorinOverlapFinding{2, 3, 0.75f, "auto"};
  d.velmorin_contrast = VelmorinContrastReport{"3 17", {{3, 17, 1.5f}}};
  chart.velmorin_diagnostics = d;
  return chart;
}

TEST(OxsDocument, RoundTripsAChartWithEveryRecord) {
  const Chart chart = full_chart();
  const std::string body = written_body(chart);
  const Chart back = read(std::string(kDeclaration) + body);
  EXPECT_EQ(back, chart);
  // Writing the read chart again must give the same bytes, which also catches differences in form
  // that comparing the charts cannot see.
  EXPECT_EQ(written_body(back), body);
}

TEST(OxsDocument, RoundTripsWithTheDocumentedChanges) {
  Chart chart;
  chart.properties.charttitle = "tab\there";
  chart.properties.stitchesperinch = std::nanf("");
  // Leading and trailing spaces of element text do not survive reading, so padded comes back
  // without them.
  chart.velmorin_project = VelmorinProject{"  padded  ", std::nullopt, std::nullopt};
  const Chart back = read(std::string(kDeclaration) + written_body(chart));
  EXPECT_EQ(back.properties.charttitle, "tab here");
  // A NaN is unequal to itself, so this chart cannot be compared as a whole like the one in the
  // full round trip.
  EXPECT_TRUE(std::isnan(back.properties.stitchesperinch));
  EXPECT_EQ(back.velmorin_project->velmorin_status, "padded");
}

TEST(OxsDocument, FuzzSeedWithEveryLayerReadsAndWritesBackUnchanged) {
  // Binary mode matters because the file is later compared byte for byte with the writer's output,
  // and translated line endings would break that.
  std::ifstream file(std::string(VELMORIN_FIXTURES) + "/fuzz/fuzz_oxs/every_layer.oxs", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream content;
  content << file.rdbuf();
  const Chart chart = read(content.str());
  // Makes sure the seed still contains each optional layer. Without this check a layer could
  // disappear from the file and the comparison at the end would still pass.
  EXPECT_TRUE(chart.format.comments && chart.partstitches && chart.backstitches &&
              chart.ornaments_inc_knots_and_beads && chart.commentboxes && chart.velmorin_project &&
              chart.velmorin_project->velmorin_tags && chart.velmorin_progress && chart.velmorin_parked &&
              chart.velmorin_photos && chart.velmorin_diagnostics && chart.velmorin_diagnostics->velmorin_overlap &&
              chart.velmorin_diagnostics->velmorin_contrast);
  ASSERT_FALSE(chart.velmorin_diagnostics->velmorin_page.empty());
  const VelmorinPageDiagnostic& page = chart.velmorin_diagnostics->velmorin_page[0];
  EXPECT_TRUE(page.velmorin_geometry && page.velmorin_raster && page.velmorin_font);
  // The seed must therefore be kept in the writer's own form; an edit that only changes spacing or
  // attribute order fails here.
  EXPECT_EQ(write_oxs_string(chart).value(), content.str());
}

// Numbers below 1000 are written from a table of digit pairs, and the
// writer's buffer grows when a text outruns its first guess of the size.
TEST(OxsDocument, WritesEveryNumberAndLongTextsWhole) {
  Chart chart;
  std::string expected;
  for (std::uint32_t i = 0; i < 1200; ++i) {
    // The three values run up, run down and jump by seven. As 7 and 1200 share no factor, each
    // number from 0 to 1199 appears once in each attribute, on both sides of 1000; i of 172 gives
    // 1204 % 1200, which is 4.
    chart.fullstitches.stitch.push_back({i, 1199 - i, i * 7 % 1200, false});
    expected += "<stitch x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(1199 - i) + "\" palindex=\"" +
                std::to_string(i * 7 % 1200) + "\"/>";
  }
  EXPECT_THAT(written_body(chart), HasSubstr("<fullstitches>" + expected + "</fullstitches>"));

  Chart titled;
  // The ampersand sits between two long runs, so its five-byte escape has to land correctly in the
  // middle of a text of 600001 characters.
  titled.properties.charttitle = std::string(300'000, 'a') + "&" + std::string(300'000, 'b');
  const std::string body = written_body(titled);
  // Including the start of the next attribute shows that nothing was lost or repeated where the
  // long value ends.
  EXPECT_THAT(body, HasSubstr("charttitle=\"" + std::string(300'000, 'a') + "&amp;" + std::string(300'000, 'b') +
                                  "\" author"));
  EXPECT_EQ(read(std::string(kDeclaration) + body), titled);

  for (const Chart* written : {&chart, &titled}) {
    // This entry point returns an object that is looked at through view, and its text must be the
    // same as that of the string form.
    auto text = write_oxs_text(*written);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), write_oxs_string(*written).value());
  }
}

// The document handed over in pieces is the written document exactly, for a
// chart of many stitches (many pieces), a text longer than one piece and
// texts whose forbidden characters are replaced; no piece holds much more
// than the writer's window.
TEST(OxsDocument, WritesTheSameDocumentInPieces) {
  Chart stitched;
  // Spreads the stitches over rows of 200, so that i of 399 becomes x 199 and y 1 and no two
  // stitches share a cell.
  for (std::uint32_t i = 0; i < 40'000; ++i) stitched.fullstitches.stitch.push_back({i % 200, i / 200, i % 7, false});
  Chart titled;
  titled.properties.charttitle = std::string(300'000, 'a') + "<" + std::string(100'000, 'b');
  Chart forbidden;
  forbidden.properties.author = "b\xEF\xBF\xBFy\x01";
  forbidden.velmorin_project.emplace();
  forbidden.velmorin_project->velmorin_status = "s\x02t";
  PaletteItem cut;
  cut.index = 1;
  cut.name = "cut\xE2\x82";
  forbidden.palette.palette_item.push_back(cut);
  const struct {
    const char* what;
    const Chart* chart;
    std::size_t largest_piece;
  } cases[] = {
      {"many stitches", &stitched, 64u << 10},
      {"a long text", &titled, 3'000'000},
      {"forbidden characters", &forbidden, 64u << 10},
  };
  for (const auto& c : cases) {
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    // The callback gets the pieces in document order and returns true to ask for more. It appends
    // each one at once, so the test does not depend on a piece staying valid after the call.
    auto written = write_oxs_pieces(*c.chart, [&](std::string_view piece) {
      joined += piece;
      ++pieces;
      largest = std::max(largest, piece.size());
      return true;
    });
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(joined, write_oxs_string(*c.chart).value()) << c.what;
    // The first and third case allow at most 65536 bytes in one piece, and the long title has a
    // larger limit of its own.
    EXPECT_LE(largest, c.largest_piece) << c.what;
    if (c.chart == &stitched) {
      // A stitch takes at least 34 bytes here, so 40000 of them make 1360000 bytes or more, which
      // at 65536 bytes for each piece needs at least 21 pieces.
      EXPECT_GT(pieces, 10u) << "a chart of many stitches is never held whole";
    }
  }
}

TEST(OxsDocument, StopsHandingPiecesOnceOneIsRefused) {
  Chart chart;
  for (std::uint32_t i = 0; i < 40'000; ++i) chart.fullstitches.stitch.push_back({i % 200, i / 200, 0, false});
  int calls = 0;
  // The first call sees 1 < 2 and accepts, the second sees 2 < 2 and refuses. The count below
  // shows that the writer does not call again after a refusal, not even to hand over what remains.
  auto written = write_oxs_pieces(chart, [&](std::string_view) { return ++calls < 2; });
  ASSERT_FALSE(written);
  // A refused piece is reported as an I/O failure, so callers can tell it from a chart that could
  // not be serialized.
  EXPECT_EQ(written.error().kind, OxsError::Kind::Io);
  EXPECT_EQ(calls, 2);
}

TEST(OxsDocument, HandlesTagsWithManyAttributes) {
  std::string attrs;
  for (int i = 0; i < 5000; ++i) attrs += " a" + std::to_string(i) + "=\"v\"";
  // The two offsets are equal only if chartwidth is written at the same place as in the minimal
  // chart, so none of the 5000 unknown attributes were written before it.
  EXPECT_EQ(rewritten("<chart><properties" + attrs + " chartwidth=\"2\"/><palette/></chart>").find("chartwidth=\"2\""),
            std::string(kMinimalBody).find("chartwidth=\"0\""));
  const std::string error = read_error("<chart><properties" + attrs + " a4000=\"w\"/><palette/></chart>");
  EXPECT_THAT(error, HasSubstr("duplicated attribute, previous declaration at position"));
  // The first a1 starts at byte 19 and takes six bytes. After a space, a0 fills bytes 26 to 31,
  // and after another space the second a1 starts at 33. Duplicates are found among unknown
  // attributes too, even though their values are not used.
  EXPECT_EQ(read_error("<chart><properties a1=\"1\"" + attrs + "/><palette/></chart>"),
            "error while parsing attribute: position 33: duplicated attribute, previous declaration at position 19");
}

// Each kind of error puts its own prefix before the message, while the expected texts in the other
// tests are the bare messages.
TEST(OxsDocument, FormatsErrorKinds) {
  EXPECT_EQ(OxsError::xml("x").to_string(), "OXS XML error: x");
  EXPECT_EQ(OxsError::serialize("y").to_string(), "OXS XML serialize error: y");
  EXPECT_EQ(OxsError::io("z").to_string(), "I/O error: z");
}

}  // namespace
}  // namespace velmorin

// Each chart record read from and written to its OXS element: names, alias
// names, defaults, write rules, runs of list items and the record errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/oxs.h"
#include "engine/core/oxs_records.h"
#include "tests/core/oxs_test_support.h"

namespace velmorin {
namespace {

using ::testing::HasSubstr;
using test_support::chart_with;
using test_support::kDeclaration;
using test_support::read;
using test_support::read_error;
using test_support::rewritten;
using test_support::written_body;

// One read of a fragment: either it fails with `error`, or the written chart
// holds `written` (and, when `absent` is given, does not hold that text).
struct Case {
  // A plain pointer, not a copy, so it has to outlive the case. The cases pass string literals,
  // which last for the whole program.
  const char* name;
  std::string text;
  std::string written;
  // Also the switch between the two kinds of case: run_cases treats empty text here as a case that
  // must read successfully, so an expected failure has to carry non-empty text.
  std::string error;
  std::string absent;
};

// Takes the strings by value and moves them in. The braces fill Case by position (name, text,
// written, error, absent), so reordering the members of Case would silently put texts in the wrong
// slots, since four of the five have the same type. The empty braces leave error empty, which
// marks the case as a successful read.
Case writes(const char* name, std::string text, std::string written, std::string absent = {}) {
  return Case{name, std::move(text), std::move(written), {}, std::move(absent)};
}
// The counterpart of writes: written and absent stay empty, and run_cases looks at neither of them
// once an error is set.
Case fails(const char* name, std::string text, std::string error) {
  return Case{name, std::move(text), {}, std::move(error), {}};
}

// Runs a table of cases in order. The checks are EXPECT rather than ASSERT, so one failing case
// does not hide the results of those after it.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // All cases of a table share the same few lines of checks, so a failure message could not tell
    // them apart by line. The trace adds the case name and is dropped at the end of each turn of
    // the loop.
    SCOPED_TRACE(c.name);
    if (!c.error.empty()) {
      // The whole message is compared, not a part of it, so field names, quoting and type words in
      // the error texts are all pinned by the tables.
      EXPECT_EQ(read_error(c.text), c.error);
      continue;
    }
    // Reads the fragment and writes the resulting chart again. The written cases therefore check
    // both directions at once, with the XML text as the only evidence.
    const std::string body = rewritten(c.text);
    // A substring match lets a case quote just the part it is about. To prove that nothing stands
    // between two elements, a case must quote across the join, as in "<fullstitches/></chart>",
    // which leaves no room for an optional container after the stitches.
    EXPECT_THAT(body, HasSubstr(c.written));
    // The guard is needed because every string contains the empty string: without it,
    // Not(HasSubstr("")) would fail each case that gives no absent text.
    if (!c.absent.empty()) {
      EXPECT_THAT(body, ::testing::Not(HasSubstr(c.absent)));
    }
  }
}

// Builds the whole chart itself because the items go inside the palette element. The argument is
// raw XML and is not escaped, which lets cases pass comments, stray text and unknown elements.
std::string with_palette(std::string items) { return "<chart><properties/><palette>" + items + "</palette></chart>"; }
// Wraps raw stitch markup in its container and leaves the rest of the chart to chart_with.
std::string with_stitches(std::string items) { return chart_with("<fullstitches>" + items + "</fullstitches>"); }

// Covers the two records at the head of a chart. A chart without a format element is still written
// with an empty one, whereas a comments attribute is written only if it was read, even when it is
// empty.
TEST(OxsRecords, FormatAndProperties) {
  // Attributes are read in any order and written in one fixed order, and unknown ones are dropped.
  // Numbers may have surrounding spaces or a plus sign, so " 20 " is written as 20, "+10" as 10
  // and "14.0" as 14. An empty number is an error, not a default. In the case with a tab and a
  // newline the message shows " 12a ": both characters have become spaces, and the message quotes
  // the value before trimming.
  run_cases({
      writes("no format element", "<chart><properties/><palette/></chart>", "<chart><format/><properties"),
      writes("comments", "<chart><format comments=\"note &amp; more\"/><properties/><palette/></chart>",
             "<format comments=\"note &amp; more\"/>"),
      writes("empty comments stay present", "<chart><format comments=\"\"/><properties/><palette/></chart>",
             "<format comments=\"\"/>"),
      writes("every property",
             "<chart><properties palettecount=\"4\" stitchesperinch_y=\"18\" stitchesperinch=\"14.0\" copyright=\"c\" "
             "author=\"b\" charttitle=\"a\" chartheight=\" 20 \" chartwidth=\"+10\" software_version=\"2\" "
             "software=\"s\" oxs_version=\"1.1\" extra=\"dropped\"/><palette/></chart>",
             "<properties oxs_version=\"1.1\" software=\"s\" software_version=\"2\" chartwidth=\"10\" "
             "chartheight=\"20\" charttitle=\"a\" author=\"b\" copyright=\"c\" stitchesperinch=\"14\" "
             "stitchesperinch_y=\"18\" palettecount=\"4\"/>"),
      writes("empty oxs_version stays empty", "<chart><properties oxs_version=\"\"/><palette/></chart>",
             "<properties oxs_version=\"\" software"),
      writes("child named like a field is ignored",
             "<chart><properties><chartwidth>9</chartwidth></properties><palette/></chart>", "chartwidth=\"0\""),
      fails("empty stitchesperinch_y", "<chart><properties stitchesperinch_y=\"\"/><palette/></chart>",
            "invalid type: string \"\", expected f32"),
      fails("negative width", "<chart><properties chartwidth=\"-5\"/><palette/></chart>",
            "invalid type: string \"-5\", expected u32"),
      fails("fractional width", "<chart><properties chartwidth=\"5.0\"/><palette/></chart>",
            "invalid type: string \"5.0\", expected u32"),
      fails("empty width", "<chart><properties chartwidth=\"\"/><palette/></chart>",
            "invalid type: string \"\", expected u32"),
      fails("width with decoded spaces", "<chart><properties chartwidth=\"\t12a\n\"/><palette/></chart>",
            "invalid type: string \" 12a \", expected u32"),
      fails("bad float", "<chart><properties stitchesperinch=\"fourteen\"/><palette/></chart>",
            "invalid type: string \"fourteen\", expected f32"),
  });
}

// Only index is required of an item. Missing number, name, color and symbol are written as empty
// attributes, while strands, bscolor and bsstrands are left out unless they were read. An empty
// bscolor therefore differs from a missing one and must survive a round trip.
TEST(OxsRecords, PaletteItems) {
  // Items have to form one unbroken run. A comment or white space between two items does not end
  // it, but another element or real text does: in item 1, other, item 2 the second item opens a
  // new run and is reported as a duplicate field. The unknown element alone does no harm, as the
  // case with nothing after it shows. The bytes E2 99 A5 are the UTF-8 form of the character
  // reference &#x2665;.
  run_cases({
      writes("empty palette", with_palette(""), "<palette/>"),
      writes("only index", with_palette("<palette_item index=\"3\"/>"),
             "<palette><palette_item index=\"3\" number=\"\" name=\"\" color=\"\" symbol=\"\"/></palette>"),
      writes("every field in any order",
             with_palette("<palette_item bsstrands=\"1\" bscolor=\"FF0000\" symbol=\"&#x2665;\" strands=\"2\" "
                          "color=\"E31D42\" name=\"Red\" number=\"666\" index=\"7\" other=\"x\"><child/>text"
                          "</palette_item>"),
             "<palette_item index=\"7\" number=\"666\" name=\"Red\" color=\"E31D42\" strands=\"2\" "
             "symbol=\"\xE2\x99\xA5\" bscolor=\"FF0000\" bsstrands=\"1\"/>"),
      writes("empty bscolor stays present", with_palette("<palette_item index=\"1\" bscolor=\"\"/>"),
             "symbol=\"\" bscolor=\"\"/>"),
      writes("texts are not trimmed", with_palette("<palette_item index=\"1\" name=\" a \"/>"), "name=\" a \""),
      writes("adjacent items", with_palette("<palette_item index=\"1\"/><!-- c -->\n  <palette_item index=\"1\"/>"),
             "<palette_item index=\"1\" number=\"\" name=\"\" color=\"\" symbol=\"\"/><palette_item index=\"1\""),
      writes("unknown child after the run is skipped", with_palette("<palette_item index=\"1\"/><other/>"),
             "symbol=\"\"/></palette>"),
      fails("missing index", with_palette("<palette_item number=\"1\" name=\"n\" color=\"c\" symbol=\"s\"/>"),
            "missing field `@index`"),
      fails("index as a child element", with_palette("<palette_item><index>3</index></palette_item>"),
            "missing field `@index`"),
      fails("empty strands", with_palette("<palette_item index=\"1\" strands=\"\"/>"),
            "invalid type: string \"\", expected u32"),
      fails("second run", with_palette("<palette_item index=\"1\"/><other/><palette_item index=\"2\"/>"),
            "duplicate field `palette_item`"),
      fails("text ends the run", with_palette("<palette_item index=\"1\"/>words<palette_item index=\"2\"/>"),
            "duplicate field `palette_item`"),
  });
}

// Looks at the read palette directly instead of through its written form. The items have the
// indexes 0, 5, 5 and 2, which gives one repeated index and one entry that does not count as a
// thread.
TEST(OxsRecords, PaletteLookups) {
  // Kept in a named variable because the lookups below return pointers into its palette, which
  // would dangle if the chart were a temporary.
  const Chart chart =
      read(with_palette("<palette_item index=\"0\"/><palette_item index=\"5\" name=\"first\"/>"
                        "<palette_item index=\"5\" name=\"second\"/><palette_item index=\"2\"/>"));
  // Index 0 is not counted, and the repeated index 5 counts twice: 0, 5, 5, 2 gives 3. The count
  // is of items, not of distinct indexes.
  EXPECT_EQ(count_thread_items(chart.palette), 3u);
  // ASSERT stops the test here on null, because the next line goes through the pointer.
  ASSERT_NE(find_palette_item(chart.palette, 5), nullptr);
  // With a repeated index the earlier item wins, so the order of items in the document decides
  // which one a stitch resolves to.
  EXPECT_EQ(find_palette_item(chart.palette, 5)->name, "first");
  // Compares addresses: the result is the second element of the vector itself, not a copy.
  // Changing the vector may therefore invalidate a pointer obtained earlier.
  EXPECT_EQ(find_palette_item(chart.palette, 5), &chart.palette.palette_item[1]);
  EXPECT_EQ(find_palette_item(chart.palette, 9), nullptr);
  // Together with the next check this rules out a count made by subtracting one from the size.
  // That would wrap around for an empty palette, and the count must also be 0 when the only entry
  // has index 0.
  EXPECT_EQ(count_thread_items(Palette{}), 0u);
  EXPECT_EQ(count_thread_items(read(with_palette("<palette_item index=\"0\"/>")).palette), 0u);
  // Index 0 gets no special treatment in the lookup: if the palette has no such entry, the answer
  // is null.
  EXPECT_EQ(find_palette_item(Palette{}, 0), nullptr);
}

// Covers the one stitch container that is written even when the chart read had none. The part
// stitch and back stitch containers, by contrast, stay away if they were absent.
TEST(OxsRecords, FullStitches) {
  // Reading does not check a stitch against the chart or the palette: a cell at x 900, a palindex
  // with no entry and the same cell twice are all kept. With several attributes missing, the error
  // names the first in the order x, y, palindex, so a stitch with only y reports x. Names are
  // case-sensitive, so X does not count as x. The digits case runs from 0 up to 4294967295, the
  // largest 32-bit value, to cover each length a number can be written in.
  run_cases({
      writes("no fullstitches element", "<chart><properties/><palette/></chart>", "<fullstitches/></chart>"),
      writes("empty fullstitches", with_stitches(""), "<fullstitches/>"),
      writes("unworked stitch", with_stitches("<stitch palindex=\"3\" y=\"2\" x=\"1\"/>"),
             "<fullstitches><stitch x=\"1\" y=\"2\" palindex=\"3\"/></fullstitches>"),
      writes("worked from true", with_stitches("<stitch x=\"1\" y=\"2\" palindex=\"3\" marked=\"true\"/>"),
             "<stitch x=\"1\" y=\"2\" palindex=\"3\" marked=\"1\"/>"),
      writes("off the chart, unknown palette entry and repeated cell",
             with_stitches("<stitch x=\"900\" y=\"0\" palindex=\"99\"/><stitch x=\"900\" y=\"0\" palindex=\"99\"/>"),
             "<stitch x=\"900\" y=\"0\" palindex=\"99\"/><stitch x=\"900\" y=\"0\" palindex=\"99\"/>"),
      writes("numbers of one to ten digits",
             with_stitches("<stitch x=\"0\" y=\"9\" palindex=\"10\"/><stitch x=\"99\" y=\"100\" palindex=\"999\"/>"
                           "<stitch x=\"1000\" y=\"65536\" palindex=\"4294967295\"/>"),
             "<stitch x=\"0\" y=\"9\" palindex=\"10\"/><stitch x=\"99\" y=\"100\" palindex=\"999\"/>"
             "<stitch x=\"1000\" y=\"65536\" palindex=\"4294967295\"/>"),
      fails("missing x and palindex", with_stitches("<stitch y=\"2\"/>"), "missing field `@x`"),
      fails("missing y and palindex", with_stitches("<stitch x=\"1\"/>"), "missing field `@y`"),
      fails("missing palindex", with_stitches("<stitch x=\"1\" y=\"2\"/>"), "missing field `@palindex`"),
      fails("capital X", with_stitches("<stitch X=\"1\" y=\"2\" palindex=\"3\"/>"), "missing field `@x`"),
      fails("second run", with_stitches("<stitch x=\"1\" y=\"2\" palindex=\"3\"/><b/><stitch x=\"1\" y=\"2\" palindex=\"3\"/>"),
            "duplicate field `stitch`"),
      fails("negative x", with_stitches("<stitch x=\"-1\" y=\"2\" palindex=\"3\"/>"),
            "invalid type: string \"-1\", expected u32"),
  });
}

// The marked flag is lenient: text it does not recognise reads as false instead of failing. The
// booleans of the font record behave differently and reject such text.
TEST(OxsRecords, MarkedFlagReadingRule) {
  struct FlagCase {
    const char* value;
    bool marked;
  };
  // Four exact spellings give true: 1, true, True and TRUE. The value is not trimmed, so " 1" and
  // "1 " are false. References are decoded before the comparison: &#49; is the digit 1 and gives
  // true, while &#x20;1 becomes a space and a 1 and gives false.
  const FlagCase cases[] = {{"1", true},      {"true", true},    {"True", true},    {"TRUE", true},
                            {"0", false},     {"false", false},  {"FALSE", false},  {"yes", false},
                            {"tRUE", false},  {"", false},       {" 1", false},     {"1 ", false},
                            {"&#49;", true},  {"&#x20;1", false}};
  for (const auto& c : cases) {
    const Chart chart = read(with_stitches("<stitch x=\"0\" y=\"0\" palindex=\"1\" marked=\"" + std::string(c.value) + "\"/>"));
    // Has to be an ASSERT, since the next line indexes the first stitch and would read past the
    // end of an empty vector.
    ASSERT_EQ(chart.fullstitches.stitch.size(), 1u);
    EXPECT_EQ(chart.fullstitches.stitch[0].marked, c.marked) << c.value;
  }
  // The leniency covers values, not broken markup: an unknown entity is still an error. The range
  // 86..89 is three long and excludes its end, so it covers the letters bad without the ampersand
  // and semicolon. Adding or removing text ahead of the value shifts both numbers.
  EXPECT_EQ(read_error(with_stitches("<stitch x=\"0\" y=\"0\" palindex=\"1\" marked=\"&bad;\"/>")),
            "at 86..89: unrecognized entity `bad`");
}

// Here an absent container and an empty one are different states. The first is not written at all,
// and the second is written as an empty element.
TEST(OxsRecords, PartStitchesAndBackstitches) {
  // A part stitch may lack palindex2, but a palindex2 of 0 is a real value and is kept. Its
  // direction is limited only by its 8-bit type: 0 and 9 pass and 256 fails. A back stitch has
  // float ends, written in their shortest form, so "3.0" becomes 3 and "1e3" becomes 1000, while
  // NaN, inf and -0 pass through. The objecttype default of backstitch applies only to a missing
  // attribute, so an empty one stays empty. An element that belongs to another container counts as
  // unknown and ends the run.
  run_cases({
      writes("no containers", "<chart><properties/><palette/></chart>", "<fullstitches/></chart>", "stitches>"),
      writes("empty containers", chart_with("<partstitches/><backstitches></backstitches>"),
             "<fullstitches/><partstitches/><backstitches/></chart>"),
      writes("part stitch without palindex2", chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"4\"/></partstitches>"),
             "<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"4\"/></partstitches>"),
      writes("part stitch with palindex2 0 and marked",
             chart_with("<partstitches><partstitch marked=\"TRUE\" direction=\"9\" palindex2=\"0\" palindex1=\"3\" y=\"2\" x=\"1\" colour=\"x\"/></partstitches>"),
             "<partstitch x=\"1\" y=\"2\" palindex1=\"3\" palindex2=\"0\" direction=\"9\" marked=\"1\"/>"),
      writes("direction 0 kept", chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"0\" marked=\"yes\"/></partstitches>"),
             "direction=\"0\"/>"),
      fails("direction 256", chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"256\"/></partstitches>"),
            "invalid type: string \"256\", expected u8"),
      fails("empty palindex2", chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" palindex2=\"\" direction=\"1\"/></partstitches>"),
            "invalid type: string \"\", expected u32"),
      fails("missing direction", chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\"/></partstitches>"),
            "missing field `@direction`"),
      fails("missing palindex1", chart_with("<partstitches><partstitch x=\"1\" y=\"2\"/></partstitches>"),
            "missing field `@palindex1`"),
      fails("capital X part stitch", chart_with("<partstitches><partstitch X=\"1\" y=\"2\" palindex1=\"3\" direction=\"1\"/></partstitches>"),
            "missing field `@x`"),
      fails("back stitch between part stitch runs",
            chart_with("<partstitches><partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"1\"/><backstitch/>"
                       "<partstitch x=\"1\" y=\"2\" palindex1=\"3\" direction=\"1\"/></partstitches>"),
            "duplicate field `partstitch`"),
      writes("back stitch defaults", chart_with("<backstitches><backstitch x1=\"3.0\" y1=\"2.5\" x2=\"NaN\" y2=\"-0\" palindex=\"1\" color=\"red\"/></backstitches>"),
             "<backstitches><backstitch x1=\"3\" y1=\"2.5\" x2=\"NaN\" y2=\"-0\" palindex=\"1\" objecttype=\"backstitch\" sequence=\"0\"/></backstitches>"),
      writes("back stitch every field",
             chart_with("<backstitches><backstitch marked=\"1\" sequence=\"12\" objecttype=\" line \" palindex=\"2\" y2=\"inf\" x2=\"1e3\" y1=\"0.1\" x1=\"1\"/></backstitches>"),
             "<backstitch x1=\"1\" y1=\"0.1\" x2=\"1000\" y2=\"inf\" palindex=\"2\" objecttype=\" line \" sequence=\"12\" marked=\"1\"/>"),
      writes("empty objecttype kept", chart_with("<backstitches><backstitch x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" palindex=\"1\" objecttype=\"\"/></backstitches>"),
             "objecttype=\"\" sequence=\"0\"/>"),
      fails("missing y2", chart_with("<backstitches><backstitch x1=\"0\" y1=\"0\" x2=\"1\" palindex=\"1\"/></backstitches>"),
            "missing field `@y2`"),
      fails("missing x1 first", chart_with("<backstitches><backstitch/></backstitches>"), "missing field `@x1`"),
      fails("missing back stitch palindex", chart_with("<backstitches><backstitch x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/></backstitches>"),
            "missing field `@palindex`"),
      fails("bad back stitch float", chart_with("<backstitches><backstitch x1=\"one\" y1=\"0\" x2=\"1\" y2=\"1\" palindex=\"1\"/></backstitches>"),
            "invalid type: string \"one\", expected f32"),
      fails("second back stitch run",
            chart_with("<backstitches><backstitch x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" palindex=\"1\"/>text"
                       "<backstitch x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" palindex=\"1\"/></backstitches>"),
            "duplicate field `backstitch`"),
  });
}

// Both records here accept short alias names for their position, and neither writes them back. The
// cases check the alias on its own, mixed with full names, and in conflict with them.
TEST(OxsRecords, OrnamentsAndCommentBoxes) {
  // x and y are read as x1 and y1 of an object and as boxleft and boxtop of a comment box. Giving
  // an alias together with its full name is a duplicate even if the values agree, and both that
  // error and a missing position name the full form. An object needs objecttype and a position,
  // while a comment box needs nothing and falls back to 0, 0 and empty words. Width, height, words
  // and direction of an object are written only if they were read, so words="" survives.
  run_cases({
      writes("empty containers", chart_with("<ornaments_inc_knots_and_beads/><commentboxes/>"),
             "<ornaments_inc_knots_and_beads/><commentboxes/></chart>"),
      writes("knot by its short names", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"knot\" x=\"2.5\" y=\"3\"/></ornaments_inc_knots_and_beads>"),
             "<ornaments_inc_knots_and_beads><object objecttype=\"knot\" x1=\"2.5\" y1=\"3\" palindex=\"0\"/></ornaments_inc_knots_and_beads>"),
      writes("x1 with y", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"bead\" x1=\"1\" y=\"2\"/></ornaments_inc_knots_and_beads>"),
             "<object objecttype=\"bead\" x1=\"1\" y1=\"2\" palindex=\"0\"/>"),
      writes("every field",
             chart_with("<ornaments_inc_knots_and_beads><object marked=\"TRUE\" direction=\"255\" palindex=\"4\" words=\"\" height=\"0.25\" width=\"0.5\" y1=\"2\" x1=\"1\" objecttype=\"\" colour=\"x\"/></ornaments_inc_knots_and_beads>"),
             "<object objecttype=\"\" x1=\"1\" y1=\"2\" width=\"0.5\" height=\"0.25\" words=\"\" palindex=\"4\" direction=\"255\" marked=\"1\"/>"),
      writes("direction 0", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" direction=\"0\" marked=\"0\"/></ornaments_inc_knots_and_beads>"),
             "palindex=\"0\" direction=\"0\"/>"),
      fails("x and x1", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x=\"1\" x1=\"1\" y1=\"2\"/></ornaments_inc_knots_and_beads>"),
            "duplicate field `@x1`"),
      fails("y1 and y", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" y=\"2\"/></ornaments_inc_knots_and_beads>"),
            "duplicate field `@y1`"),
      fails("nothing given", chart_with("<ornaments_inc_knots_and_beads><object/></ornaments_inc_knots_and_beads>"),
            "missing field `@objecttype`"),
      fails("no position", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\"/></ornaments_inc_knots_and_beads>"),
            "missing field `@x1`"),
      fails("no y", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x=\"1\"/></ornaments_inc_knots_and_beads>"),
            "missing field `@y1`"),
      fails("direction 256", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" direction=\"256\"/></ornaments_inc_knots_and_beads>"),
            "invalid type: string \"256\", expected u8"),
      fails("empty direction", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" direction=\"\"/></ornaments_inc_knots_and_beads>"),
            "invalid type: string \"\", expected u8"),
      fails("empty width", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" width=\"\"/></ornaments_inc_knots_and_beads>"),
            "invalid type: string \"\", expected f32"),
      fails("negative palindex", chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\" palindex=\"-1\"/></ornaments_inc_knots_and_beads>"),
            "invalid type: string \"-1\", expected u32"),
      fails("second object run",
            chart_with("<ornaments_inc_knots_and_beads><object objecttype=\"k\" x1=\"1\" y1=\"2\"/><x/>"
                       "<object objecttype=\"k\" x1=\"1\" y1=\"2\"/></ornaments_inc_knots_and_beads>"),
            "duplicate field `object`"),
      writes("empty comment box", chart_with("<commentboxes><commentbox/></commentboxes>"),
             "<commentboxes><commentbox boxleft=\"0\" boxtop=\"0\" boxwords=\"\"/></commentboxes>"),
      writes("comment box by its short names", chart_with("<commentboxes><commentbox x=\"4\" y=\"7\"/></commentboxes>"),
             "<commentbox boxleft=\"4\" boxtop=\"7\" boxwords=\"\"/>"),
      writes("every comment box field",
             chart_with("<commentboxes><commentbox boxwords=\"start &lt;here&gt;\" boxheight=\"3\" boxwidth=\"10\" boxtop=\"2\" boxleft=\"1\"/></commentboxes>"),
             "<commentbox boxleft=\"1\" boxtop=\"2\" boxwidth=\"10\" boxheight=\"3\" boxwords=\"start &lt;here&gt;\"/>"),
      fails("x and boxleft", chart_with("<commentboxes><commentbox boxleft=\"1\" x=\"1\"/></commentboxes>"),
            "duplicate field `@boxleft`"),
      fails("y and boxtop", chart_with("<commentboxes><commentbox y=\"1\" boxtop=\"1\"/></commentboxes>"),
            "duplicate field `@boxtop`"),
      fails("second comment box run",
            chart_with("<commentboxes><commentbox/><other/><commentbox/></commentboxes>"), "duplicate field `commentbox`"),
  });
}

// The project record keeps its data in child elements instead of attributes, which brings rules
// that the attribute records above do not have: trimmed text, xsi:nil and errors for nested
// markup.
TEST(OxsRecords, ProjectAndPhotos) {
  // Text of a child element is trimmed, so " /a/b.pdf " loses its spaces, unlike the attribute
  // texts elsewhere. Children come in any order and are written as status, tags, source path. A
  // second status, tag list or source path is an error, while equal or empty tags within one list
  // are kept. A status marked nil reads as absent even though it has content. The photo with uri
  // and a:uri shows that a prefix does not make a different field.
  run_cases({
      writes("none", "<chart><properties/><palette/></chart>", "<fullstitches/></chart>", "velmorin_"),
      writes("empty project", chart_with("<velmorin_project/>"), "<velmorin_project/>"),
      writes("empty tags", chart_with("<velmorin_project><velmorin_tags/></velmorin_project>"),
             "<velmorin_project><velmorin_tags/></velmorin_project>"),
      writes("every project field in any order",
             chart_with("<velmorin_project a=\"1\"><velmorin_source_path> /a/b.pdf </velmorin_source_path><x/>"
                        "<velmorin_tags><velmorin_tag>roses</velmorin_tag><velmorin_tag/><velmorin_tag>roses</velmorin_tag><other/></velmorin_tags>"
                        "<velmorin_status>in_progress</velmorin_status></velmorin_project>"),
             "<velmorin_project><velmorin_status>in_progress</velmorin_status><velmorin_tags><velmorin_tag>roses</velmorin_tag>"
             "<velmorin_tag/><velmorin_tag>roses</velmorin_tag></velmorin_tags><velmorin_source_path>/a/b.pdf</velmorin_source_path></velmorin_project>"),
      writes("nil status", chart_with("<velmorin_project xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><velmorin_status xsi:nil=\"true\">x</velmorin_status></velmorin_project>"),
             "<velmorin_project/>"),
      fails("two statuses", chart_with("<velmorin_project><velmorin_status/><velmorin_status/></velmorin_project>"),
            "duplicate field `velmorin_status`"),
      fails("two tag lists", chart_with("<velmorin_project><velmorin_tags/><velmorin_tags/></velmorin_project>"),
            "duplicate field `velmorin_tags`"),
      fails("two source paths", chart_with("<velmorin_project><velmorin_source_path/><velmorin_source_path/></velmorin_project>"),
            "duplicate field `velmorin_source_path`"),
      fails("second tag run",
            chart_with("<velmorin_project><velmorin_tags><velmorin_tag>a</velmorin_tag><b/><velmorin_tag>c</velmorin_tag></velmorin_tags></velmorin_project>"),
            "duplicate field `velmorin_tag`"),
      fails("element inside a tag", chart_with("<velmorin_project><velmorin_tags><velmorin_tag>a<i>b</i></velmorin_tag></velmorin_tags></velmorin_project>"),
            "unexpected start tag `<i>`"),
      writes("empty photos", chart_with("<velmorin_photos/>"), "<velmorin_photos/>"),
      writes("photos in order",
             chart_with("<velmorin_photos><velmorin_photo taken_at=\"t1\" uri=\"p/1.jpg\" size=\"9\"><x/></velmorin_photo>"
                        "<velmorin_photo caption=\"\" uri=\"p/2.jpg\" taken_at=\"t2\"/><velmorin_photo uri=\"p/1.jpg\" caption=\"Done\" taken_at=\"t1\"/></velmorin_photos>"),
             "<velmorin_photos><velmorin_photo uri=\"p/1.jpg\" taken_at=\"t1\"/><velmorin_photo uri=\"p/2.jpg\" caption=\"\" taken_at=\"t2\"/>"
             "<velmorin_photo uri=\"p/1.jpg\" caption=\"Done\" taken_at=\"t1\"/></velmorin_photos>"),
      fails("photo without uri", chart_with("<velmorin_photos><velmorin_photo taken_at=\"t\"/></velmorin_photos>"),
            "missing field `@uri`"),
      fails("photo without taken_at", chart_with("<velmorin_photos><velmorin_photo uri=\"u\"/></velmorin_photos>"),
            "missing field `@taken_at`"),
      fails("photo without both", chart_with("<velmorin_photos><velmorin_photo caption=\"c\"/></velmorin_photos>"),
            "missing field `@uri`"),
      fails("uri under two prefixes", chart_with("<velmorin_photos><velmorin_photo xmlns:a=\"urn:a\" uri=\"u\" a:uri=\"v\" taken_at=\"t\"/></velmorin_photos>"),
            "duplicate field `@uri`"),
      fails("second photo run", chart_with("<velmorin_photos><velmorin_photo uri=\"u\" taken_at=\"t\"/>words<velmorin_photo uri=\"u\" taken_at=\"t\"/></velmorin_photos>"),
            "duplicate field `velmorin_photo`"),
  });
}

// Both records here are flat lists of attribute-only items in an optional container, so the cases
// concentrate on required fields and on what breaks a run.
TEST(OxsRecords, ProgressAndParkedThreads) {
  // Of the attributes of a progress stitch only device may be missing, and an empty device is
  // still written. The others must be present but may be empty if they are texts, as type, state
  // and at show. A child element named x does not stand in for the attribute. A container marked
  // nil is dropped, in contrast to a plainly empty one, which is written again. Numbers are
  // decimal only, so "0x1" fails.
  run_cases({
      writes("empty progress and parked", chart_with("<velmorin_progress/><velmorin_parked/>"),
             "<velmorin_progress/><velmorin_parked/></chart>"),
      writes("progress rows",
             chart_with("<velmorin_progress><velmorin_stitch at=\"t\" state=\"done\" type=\"full\" y=\"2\" x=\"1\" extra=\"e\"/>"
                        "<velmorin_stitch x=\"3\" y=\"4\" type=\"\" state=\"\" at=\"\" device=\"\"/><other/></velmorin_progress>"),
             "<velmorin_progress><velmorin_stitch x=\"1\" y=\"2\" type=\"full\" state=\"done\" at=\"t\"/>"
             "<velmorin_stitch x=\"3\" y=\"4\" type=\"\" state=\"\" at=\"\" device=\"\"/></velmorin_progress>"),
      writes("nil progress", chart_with("<velmorin_progress xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"1\"/>"),
             "<fullstitches/></chart>"),
      fails("missing at", chart_with("<velmorin_progress><velmorin_stitch x=\"1\" y=\"2\" type=\"f\" state=\"s\"/></velmorin_progress>"),
            "missing field `@at`"),
      fails("missing x and type", chart_with("<velmorin_progress><velmorin_stitch y=\"2\" state=\"s\" at=\"t\"/></velmorin_progress>"),
            "missing field `@x`"),
      fails("missing state", chart_with("<velmorin_progress><velmorin_stitch x=\"1\" y=\"2\" type=\"f\" at=\"t\"/></velmorin_progress>"),
            "missing field `@state`"),
      fails("x child element", chart_with("<velmorin_progress><velmorin_stitch y=\"2\" type=\"f\" state=\"s\" at=\"t\"><x>1</x></velmorin_stitch></velmorin_progress>"),
            "missing field `@x`"),
      fails("second stitch run",
            chart_with("<velmorin_progress><velmorin_stitch x=\"1\" y=\"2\" type=\"f\" state=\"s\" at=\"t\"/><o/>"
                       "<velmorin_stitch x=\"1\" y=\"2\" type=\"f\" state=\"s\" at=\"t\"/></velmorin_progress>"),
            "duplicate field `velmorin_stitch`"),
      fails("text between stitch runs",
            chart_with("<velmorin_progress><velmorin_stitch x=\"1\" y=\"2\" type=\"f\" state=\"s\" at=\"t\"/>x"
                       "<velmorin_stitch x=\"1\" y=\"2\" type=\"f\" state=\"s\" at=\"t\"/></velmorin_progress>"),
            "duplicate field `velmorin_stitch`"),
      fails("device under two prefixes",
            chart_with("<velmorin_progress><velmorin_stitch xmlns:p=\"urn:p\" x=\"1\" y=\"2\" type=\"f\" state=\"s\" at=\"t\" device=\"a\" p:device=\"b\"/></velmorin_progress>"),
            "duplicate field `@device`"),
      writes("parked threads", chart_with("<velmorin_parked><velmorin_thread parked_at=\"t\" y=\"3\" x=\"2\" palindex=\"1\"/></velmorin_parked>"),
             "<velmorin_parked><velmorin_thread palindex=\"1\" x=\"2\" y=\"3\" parked_at=\"t\"/></velmorin_parked>"),
      fails("parked without parked_at", chart_with("<velmorin_parked><velmorin_thread palindex=\"1\" x=\"2\" y=\"3\"/></velmorin_parked>"),
            "missing field `@parked_at`"),
      fails("parked without palindex", chart_with("<velmorin_parked><velmorin_thread x=\"2\" y=\"3\" parked_at=\"t\"/></velmorin_parked>"),
            "missing field `@palindex`"),
      fails("parked palindex not a number", chart_with("<velmorin_parked><velmorin_thread palindex=\"0x1\" x=\"2\" y=\"3\" parked_at=\"t\"/></velmorin_parked>"),
            "invalid type: string \"0x1\", expected u32"),
      fails("second thread run",
            chart_with("<velmorin_parked><velmorin_thread palindex=\"1\" x=\"2\" y=\"3\" parked_at=\"t\"/><o/>"
                       "<velmorin_thread palindex=\"1\" x=\"2\" y=\"3\" parked_at=\"t\"/></velmorin_parked>"),
            "duplicate field `velmorin_thread`"),
  });
}

// The attribute text is pasted straight after the element name, so it has to begin with a space if
// it is not empty.
std::string diagnostics(std::string content, std::string attrs = {}) {
  return chart_with("<velmorin_diagnostics" + attrs + ">" + content + "</velmorin_diagnostics>");
}

// The diagnostics record has no required attributes: an empty element is written back with its
// attributes set to zero or empty text. Its children mix two lists, pages and bindings, with two
// single elements, overlap and contrast.
TEST(OxsRecords, Diagnostics) {
  // Starts with a space so that it can follow the element name directly. It declares the prefix
  // used by xsi:nil, which ties the attribute to the XML Schema instance namespace.
  const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  // Bindings may come before pages, yet pages are written first. Each list must still be one run,
  // and a child of any other kind ends it: binding, page, binding fails on the second binding. The
  // cells value is 64 bits wide, so 5000000000 passes although it is beyond 32 bits,
  // 18446744073709551615 is the largest accepted and one more fails. For delta_e, 0 is written and
  // a missing value is not.
  run_cases({
      writes("empty diagnostics", chart_with("<velmorin_diagnostics/>"),
             "<velmorin_diagnostics verdict=\"\" confidence=\"0\" brand_source=\"\" design_w_in=\"0\" design_h_in=\"0\"/></chart>"),
      writes("nil diagnostics", chart_with("<velmorin_diagnostics" + xsi + " xsi:nil=\"true\"/>"), "<fullstitches/></chart>"),
      writes("attributes in any order",
             diagnostics("", " design_h_in=\"8\" design_w_in=\"12\" brand_source=\"DMC\" confidence=\"0.875\" verdict=\"compatible\" x=\"1\""),
             "<velmorin_diagnostics verdict=\"compatible\" confidence=\"0.875\" brand_source=\"DMC\" design_w_in=\"12\" design_h_in=\"8\"/>"),
      writes("empty page", diagnostics("<velmorin_page/>"),
             "<velmorin_page page=\"0\" role=\"\" grid_confidence=\"0\" cells=\"0\" in_grid_glyphs=\"0\" outside_glyphs=\"0\"/>"),
      writes("64-bit cells", diagnostics("<velmorin_page cells=\"5000000000\"/>"), "cells=\"5000000000\""),
      writes("largest cells", diagnostics("<velmorin_page cells=\"18446744073709551615\"/>"), "cells=\"18446744073709551615\""),
      fails("cells beyond 64 bits", diagnostics("<velmorin_page cells=\"18446744073709551616\"/>"),
            "invalid type: string \"18446744073709551616\", expected u64"),
      fails("negative cells", diagnostics("<velmorin_page cells=\"-1\"/>"), "invalid type: string \"-1\", expected u64"),
      fails("cells with a letter", diagnostics("<velmorin_page cells=\"12k\"/>"), "invalid type: string \"12k\", expected u64"),
      fails("negative page", diagnostics("<velmorin_page page=\"-1\"/>"), "invalid type: string \"-1\", expected u32"),
      fails("confidence of letters", diagnostics("", " confidence=\"high\""), "invalid type: string \"high\", expected f32"),
      writes("bindings read before pages are written after them",
             diagnostics("<velmorin_binding palindex=\"2\" source=\"nearest_dmc\" delta_e=\"0\"/><velmorin_binding palindex=\"1\"/>"
                         "<velmorin_page page=\"1\" role=\"chart\"/><velmorin_page page=\"2\"/>"),
             "<velmorin_page page=\"1\" role=\"chart\" grid_confidence=\"0\" cells=\"0\" in_grid_glyphs=\"0\" outside_glyphs=\"0\"/>"
             "<velmorin_page page=\"2\" role=\"\" grid_confidence=\"0\" cells=\"0\" in_grid_glyphs=\"0\" outside_glyphs=\"0\"/>"
             "<velmorin_binding palindex=\"2\" source=\"nearest_dmc\" delta_e=\"0\"/><velmorin_binding palindex=\"1\" source=\"\"/>"),
      fails("empty delta_e", diagnostics("<velmorin_binding delta_e=\"\"/>"), "invalid type: string \"\", expected f32"),
      fails("page after a binding ended its run",
            diagnostics("<velmorin_page/><velmorin_page/><velmorin_page/><velmorin_binding/><velmorin_page/>"),
            "duplicate field `velmorin_page`"),
      fails("binding after a page ended its run",
            diagnostics("<velmorin_binding/><velmorin_page/><velmorin_binding/>"), "duplicate field `velmorin_binding`"),
      fails("overlap between bindings",
            diagnostics("<velmorin_binding/><velmorin_overlap/><velmorin_binding/>"), "duplicate field `velmorin_binding`"),
      fails("two overlaps", diagnostics("<velmorin_overlap/><velmorin_overlap/>"), "duplicate field `velmorin_overlap`"),
      fails("two contrasts", diagnostics("<velmorin_contrast/><velmorin_contrast/>"), "duplicate field `velmorin_contrast`"),
      fails("verdict under two prefixes", diagnostics("", " xmlns:p=\"urn:p\" verdict=\"a\" p:verdict=\"b\""),
            "duplicate field `@verdict`"),
      fails("delta_e under two prefixes", diagnostics("<velmorin_binding xmlns:p=\"urn:p\" p:delta_e=\"1\" delta_e=\"2\"/>"),
            "duplicate field `@delta_e`"),
      writes("overlap, contrast and runs in any order",
             diagnostics("<velmorin_contrast/><velmorin_binding/><velmorin_overlap source=\"auto\" confidence=\"0.5\" detected_cols=\"3\" detected_rows=\"2\"/><velmorin_page/>"),
             "outside_glyphs=\"0\"/><velmorin_binding palindex=\"0\" source=\"\"/>"
             "<velmorin_overlap detected_rows=\"2\" detected_cols=\"3\" confidence=\"0.5\" source=\"auto\"/><velmorin_contrast/></velmorin_diagnostics>"),
  });
}

// Goes one level deeper, into the children of a page and of the contrast element. Several of these
// fields follow rules of their own for empty text and booleans.
TEST(OxsRecords, DiagnosticsDetails) {
  // Puts the content inside a single page without attributes, so the page itself adds only default
  // values to the output.
  auto page = [](std::string content) { return diagnostics("<velmorin_page>" + content + "</velmorin_page>"); };
  // An empty expected_agreement or low_print_contrast is not written, unlike other optional texts,
  // while expected_cols="0" is kept. Font booleans are trimmed and written as true or false, and
  // TRUE or empty text is an error. A geometry, raster or font marked nil disappears, but a page
  // marked nil stays in its list with its attributes and loses only its children. Repeating cols
  // literally is a parser error whose positions 86 and 95 are the starts of the two attributes,
  // nine characters apart, whereas cols with p:cols gets past the parser and fails as a duplicate
  // field.
  run_cases({
      writes("empty geometry", page("<velmorin_geometry/>"),
             "<velmorin_geometry cols=\"0\" rows=\"0\" cell_pitch_pt=\"0\" spi=\"0\" design_w_in=\"0\" design_h_in=\"0\"/>"),
      writes("disagreeing geometry",
             page("<velmorin_geometry expected_rows=\"80\" expected_cols=\"118\" expected_agreement=\"disagrees\" design_h_in=\"8\" "
                  "design_w_in=\"12\" spi=\"10\" cell_pitch_pt=\"7.2\" rows=\"80\" cols=\"120\" unknown=\"u\"/>"),
             "<velmorin_geometry cols=\"120\" rows=\"80\" cell_pitch_pt=\"7.2\" spi=\"10\" design_w_in=\"12\" design_h_in=\"8\" "
             "expected_agreement=\"disagrees\" expected_cols=\"118\" expected_rows=\"80\"/>"),
      writes("agreeing geometry", page("<velmorin_geometry expected_agreement=\"agrees\"/>"),
             "design_h_in=\"0\" expected_agreement=\"agrees\"/>"),
      writes("empty agreement not written, expected_cols 0 kept", page("<velmorin_geometry expected_agreement=\"\" expected_cols=\"0\"/>"),
             "design_h_in=\"0\" expected_cols=\"0\"/>"),
      writes("expected_rows alone", page("<velmorin_geometry expected_rows=\"5\"/>"), "design_h_in=\"0\" expected_rows=\"5\"/>"),
      fails("empty expected_cols", page("<velmorin_geometry expected_cols=\"\"/>"), "invalid type: string \"\", expected u32"),
      fails("negative cols", page("<velmorin_geometry cols=\"-3\"/>"), "invalid type: string \"-3\", expected u32"),
      fails("cols under two prefixes", page("<velmorin_geometry xmlns:p=\"urn:p\" cols=\"1\" p:cols=\"2\"/>"),
            "duplicate field `@cols`"),
      fails("cols twice", page("<velmorin_geometry cols=\"1\" cols=\"2\"/>"),
            "error while parsing attribute: position 95: duplicated attribute, previous declaration at position 86"),
      writes("empty raster", page("<velmorin_raster/>"), "<velmorin_raster dpi=\"0\" color_space=\"\" bit_depth=\"0\" verdict=\"\"/>"),
      writes("raster", page("<velmorin_raster verdict=\"warn\" bit_depth=\"8\" color_space=\"DeviceGray\" dpi=\"150.5\"/>"),
             "<velmorin_raster dpi=\"150.5\" color_space=\"DeviceGray\" bit_depth=\"8\" verdict=\"warn\"/>"),
      writes("empty font", page("<velmorin_font/>"),
             "<velmorin_font base_font=\"\" embedded=\"false\" has_tounicode=\"false\" glyph_coverage=\"0\"/>"),
      writes("font booleans", page("<velmorin_font embedded=\"1\" has_tounicode=\" 0 \" base_font=\"ABC+Sym\"/>"),
             "<velmorin_font base_font=\"ABC+Sym\" embedded=\"true\" has_tounicode=\"false\" glyph_coverage=\"0\"/>"),
      fails("font TRUE", page("<velmorin_font embedded=\"TRUE\"/>"), "invalid type: string \"TRUE\", expected a boolean"),
      fails("font empty boolean", page("<velmorin_font has_tounicode=\"\"/>"), "invalid type: string \"\", expected a boolean"),
      writes("details in any order are written geometry, raster, font",
             page("<velmorin_font/><velmorin_raster/><velmorin_geometry/>"),
             "<velmorin_page page=\"0\" role=\"\" grid_confidence=\"0\" cells=\"0\" in_grid_glyphs=\"0\" outside_glyphs=\"0\">"
             "<velmorin_geometry cols=\"0\" rows=\"0\" cell_pitch_pt=\"0\" spi=\"0\" design_w_in=\"0\" design_h_in=\"0\"/>"
             "<velmorin_raster dpi=\"0\" color_space=\"\" bit_depth=\"0\" verdict=\"\"/>"
             "<velmorin_font base_font=\"\" embedded=\"false\" has_tounicode=\"false\" glyph_coverage=\"0\"/></velmorin_page>"),
      fails("two geometries", page("<velmorin_geometry/><velmorin_geometry/>"), "duplicate field `velmorin_geometry`"),
      fails("two rasters", page("<velmorin_raster/><x/><velmorin_raster/>"), "duplicate field `velmorin_raster`"),
      fails("two fonts", page("<velmorin_font/><velmorin_font/>"), "duplicate field `velmorin_font`"),
      writes("nil detail of a page",
             diagnostics("<velmorin_page xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><velmorin_raster xsi:nil=\"true\"/><velmorin_font/></velmorin_page>"),
             "outside_glyphs=\"0\"><velmorin_font"),
      writes("page marked nil drops its details",
             diagnostics("<velmorin_page xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\" page=\"4\"><velmorin_font/></velmorin_page>"),
             "<velmorin_page page=\"4\" role=\"\" grid_confidence=\"0\" cells=\"0\" in_grid_glyphs=\"0\" outside_glyphs=\"0\"/>"),
      writes("overlap", diagnostics("<velmorin_overlap/>"),
             "<velmorin_overlap detected_rows=\"0\" detected_cols=\"0\" confidence=\"0\" source=\"\"/>"),
      writes("empty contrast", diagnostics("<velmorin_contrast low_print_contrast=\"\"/>"), "<velmorin_contrast/>"),
      writes("contrast with a pair", diagnostics("<velmorin_contrast low_print_contrast=\"3 17\"><velmorin_confusable delta_e2000=\"1.5\" b=\"17\" a=\"3\"/></velmorin_contrast>"),
             "<velmorin_contrast low_print_contrast=\"3 17\"><velmorin_confusable a=\"3\" b=\"17\" delta_e2000=\"1.5\"/></velmorin_contrast>"),
      writes("pairs in order", diagnostics("<velmorin_contrast><velmorin_confusable a=\"1\"/><velmorin_confusable a=\"2\"/><velmorin_confusable/></velmorin_contrast>"),
             "<velmorin_contrast><velmorin_confusable a=\"1\" b=\"0\" delta_e2000=\"0\"/><velmorin_confusable a=\"2\" b=\"0\" delta_e2000=\"0\"/>"
             "<velmorin_confusable a=\"0\" b=\"0\" delta_e2000=\"0\"/></velmorin_contrast>"),
      fails("second pair run", diagnostics("<velmorin_contrast><velmorin_confusable/><x/><velmorin_confusable/></velmorin_contrast>"),
            "duplicate field `velmorin_confusable`"),
  });
}

// Declaration-driven checks: every attribute field of every record, given
// under two prefixes, fails with its duplicate-field text; every required
// attribute, left out, fails with its missing-field text; every number that
// does not parse names its type.
struct Placement {
  // Opens each ancestor the record needs, in document order, and stops where the record's own
  // start tag belongs.
  std::string before;  // text up to the record's element
  // Closes what before left open, in reverse order. The two have to match, or the fragment would
  // fail as malformed XML before any field rule is reached.
  std::string after;
};

// Declared without a general definition, so using a record type that has no specialization below
// breaks the build instead of testing it in the wrong place.
template <class R>
Placement placement();
// The palette is the container here, so it is opened rather than written as the empty element that
// the other placements put before theirs.
template <>
Placement placement<PaletteItem>() { return {"<chart><properties/><palette>", "</palette></chart>"}; }
template <>
Placement placement<FullStitch>() { return {"<chart><properties/><palette/><fullstitches>", "</fullstitches></chart>"}; }
template <>
Placement placement<PartStitch>() { return {"<chart><properties/><palette/><partstitches>", "</partstitches></chart>"}; }
template <>
Placement placement<Backstitch>() { return {"<chart><properties/><palette/><backstitches>", "</backstitches></chart>"}; }
template <>
Placement placement<Ornament>() {
  return {"<chart><properties/><palette/><ornaments_inc_knots_and_beads>", "</ornaments_inc_knots_and_beads></chart>"};
}
template <>
Placement placement<CommentBox>() { return {"<chart><properties/><palette/><commentboxes>", "</commentboxes></chart>"}; }
template <>
Placement placement<VelmorinPhoto>() { return {"<chart><properties/><palette/><velmorin_photos>", "</velmorin_photos></chart>"}; }
template <>
Placement placement<VelmorinStitch>() { return {"<chart><properties/><palette/><velmorin_progress>", "</velmorin_progress></chart>"}; }
template <>
Placement placement<VelmorinParkedThread>() { return {"<chart><properties/><palette/><velmorin_parked>", "</velmorin_parked></chart>"}; }
// Geometry sits two levels down, inside a page inside the diagnostics. Both ancestors can be bare
// because none of their attributes is required.
template <>
Placement placement<VelmorinGridGeometry>() {
  return {"<chart><properties/><palette/><velmorin_diagnostics><velmorin_page>", "</velmorin_page></velmorin_diagnostics></chart>"};
}
// Pairs are children of the contrast element, which is itself valid without attributes, so an
// error can only come from the pair under test.
template <>
Placement placement<VelmorinConfusablePair>() {
  return {"<chart><properties/><palette/><velmorin_diagnostics><velmorin_contrast>", "</velmorin_contrast></velmorin_diagnostics></chart>"};
}
// Bindings are direct children of the diagnostics element and have no container of their own.
template <>
Placement placement<VelmorinBindingOutcome>() {
  return {"<chart><properties/><palette/><velmorin_diagnostics>", "</velmorin_diagnostics></chart>"};
}

// Maps a C++ member type to the word that the error messages use for it. The reader's messages
// name types in this form, for example f32 for float, so the test needs its own table to predict
// them.
template <class T>
std::string_view type_word() {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, uint8_t>) return "u8";
  if constexpr (std::is_same_v<V, uint32_t>) return "u32";
  if constexpr (std::is_same_v<V, uint64_t>) return "u64";
  if constexpr (std::is_same_v<V, float>) return "f32";
  if constexpr (std::is_same_v<V, bool>) return "a boolean";
  // Reached for a type that has no word. The expected message would then end after "expected ", so
  // a field of a new number type needs a line above for its check to pass.
  return {};
}

// Derives the checks from the field declarations of R, so a field added to a record is tested
// without a new case. The element name is passed separately and has to be the one that the
// placement's container expects.
template <class R>
void check_declared_attributes(std::string_view element) {
  using namespace oxs_detail;
  const Placement at = placement<R>();
  // Every attribute field with a valid value.
  std::string all;
  // The value 1 suits each kind of attribute: it parses as an integer, a float and a boolean, sets
  // a flag and is valid text. Child elements and lists are filtered out because they cannot be
  // written as attributes. Each attribute starts with a space, which the later search relies on.
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_attr_field<F>::value) all += " " + std::string(f.name) + "=\"1\"";
  });
  // The prefix p is declared in every fragment, used or not, so that the variants differ only in
  // the attributes under test.
  auto element_with = [&](const std::string& attrs) {
    return at.before + "<" + std::string(element) + " xmlns:p=\"urn:p\"" + attrs + "/>" + at.after;
  };
  SCOPED_TRACE(element);
  // The baseline: with all attributes present the record must be accepted. If this fails, the
  // errors checked below may have a cause other than the change each one makes.
  EXPECT_NE(rewritten(element_with(all)), "");
  // The second walk changes one attribute at a time against the full set. As the rest stay valid,
  // the expected error does not depend on the order in which the reader checks its fields.
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_attr_field<F>::value) {
      const std::string name(f.name);
      SCOPED_TRACE(name);
      // The prefixed copy is a different attribute name to the XML parser, so it is the field rule
      // that rejects it. Repeating the plain name would give the parser's own error instead.
      EXPECT_EQ(read_error(element_with(all + " p:" + name + "=\"1\"")), "duplicate field `@" + name + "`");
      // An alias clashes with the full name that is already in the set, and the error has to use
      // the full name. Fields without an alias have nothing to check here.
      if (!f.alias.empty()) {
        EXPECT_EQ(read_error(element_with(all + " " + std::string(f.alias) + "=\"1\"")), "duplicate field `@" + name + "`");
      }
      // Work on a copy, since the full set is needed again for the next field.
      std::string without = all;
      // The leading space and the closing ="1" make the match a whole attribute: a search for
      // x="1" alone would also hit the end of palindex="1". The length is the name plus five
      // characters, which are the space, the equals sign, two quotes and the digit.
      without.erase(without.find(" " + name + "=\"1\""), name.size() + 5);
      // The declaration decides which result is expected, so a field changed from required to
      // optional moves to the other branch by itself. Optional here includes fields that have a
      // default.
      if (f.required) {
        EXPECT_EQ(read_error(element_with(without)), "missing field `@" + name + "`");
      } else {
        EXPECT_NE(rewritten(element_with(without)), "");
      }
      using M = typename F::member_type;
      using V = std::conditional_t<is_optional_v<M>, typename held_record<M>::type, M>;
      // Texts are left out because any value is valid for them. For an optional member V is what
      // held_record gives, and the check is skipped where that is void. Both types named in the
      // conditional are formed even when only one is used, so held_record needs a type member for
      // plain members as well.
      if constexpr (!std::is_same_v<V, std::string> && !std::is_void_v<V>) {
        // Flags are skipped because unrecognised text such as x1 reads as false instead of
        // failing.
        if (!f.flag) {
          // The bad value is added to the set without the field. Adding it to the full set would
          // give the attribute twice and fail for that reason instead.
          EXPECT_EQ(read_error(element_with(without + " " + name + "=\"x1\"")),
                    "invalid type: string \"x1\", expected " + std::string(type_word<V>()));
        }
      }
    }
  });
}

// One call for each record that has a Placement. A new record needs both a specialization and a
// line here, because nothing ties the two lists together.
TEST(OxsRecords, EveryDeclaredAttributeFollowsTheFieldRules) {
  check_declared_attributes<PaletteItem>("palette_item");
  check_declared_attributes<FullStitch>("stitch");
  check_declared_attributes<PartStitch>("partstitch");
  check_declared_attributes<Backstitch>("backstitch");
  check_declared_attributes<Ornament>("object");
  check_declared_attributes<CommentBox>("commentbox");
  check_declared_attributes<VelmorinPhoto>("velmorin_photo");
  check_declared_attributes<VelmorinStitch>("velmorin_stitch");
  check_declared_attributes<VelmorinParkedThread>("velmorin_thread");
  check_declared_attributes<VelmorinGridGeometry>("velmorin_geometry");
  check_declared_attributes<VelmorinConfusablePair>("velmorin_confusable");
  check_declared_attributes<VelmorinBindingOutcome>("velmorin_binding");
}

// Builds a chart in memory with values at the limits of their types, writes it and reads it back,
// so equality is checked on the values themselves and not only on the text.
TEST(OxsRecords, HugeNumbersRoundTripOrFailCleanly) {
  Chart chart;
  chart.properties.chartwidth = 4294967295u;
  // This and the next two lines fill the records by position, so the values depend on the order of
  // the members: here x, y, palindex and marked.
  chart.fullstitches.stitch = {{4294967295u, 4294967295u, 4294967295u, true}};
  // The largest 32-bit palindex2 and the largest 8-bit direction, next to zeros, so that a mix-up
  // of neighbouring fields would show in the comparison.
  chart.partstitches = PartStitches{{{4294967295u, 0, 0, 4294967295u, 255, false}}};
  // The largest float, its negative, a value that rounds to the smallest subnormal float, and
  // negative zero. NaN is left to the table cases, because it is not equal to itself and would
  // break the comparison below.
  chart.backstitches = Backstitches{{{3.4028235e38f, -3.4028235e38f, 1e-45f, -0.0f, 4294967295u, "b", 4294967295u, false}}};
  VelmorinDiagnostics d;
  d.velmorin_page = {VelmorinPageDiagnostic{}};
  // The largest 64-bit value. A passage through a 32-bit integer or a double would change it.
  d.velmorin_page[0].cells = 18446744073709551615ull;
  chart.velmorin_diagnostics = d;
  const std::string body = written_body(chart);
  // The declaration is put in front of the written body so that the reader gets a complete
  // document.
  const Chart back = read(std::string(kDeclaration) + body);
  EXPECT_EQ(back, chart);
  // The largest float is written without an exponent: the eight digits 34028235, which are enough
  // to recover the same float, and then zeros. They are not the digits of its exact value, which
  // begins 34028234.
  EXPECT_THAT(body, HasSubstr("x1=\"340282350000000000000000000000000000000\""));
  // This number is too large even for 64 bits. It has to give the ordinary type error, not a
  // wrapped or clipped value.
  EXPECT_EQ(read_error(with_stitches("<stitch x=\"99999999999999999999999\" y=\"0\" palindex=\"0\"/>")),
            "invalid type: string \"99999999999999999999999\", expected u32");
}

}  // namespace
}  // namespace velmorin

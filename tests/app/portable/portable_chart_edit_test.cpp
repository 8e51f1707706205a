// Editing a portable chart: each operation as a case against the text it
// must give, and the refusals that leave the chart as it was.

#include <QtTest>

#include <functional>
#include <stdexcept>

#include "app/portable/portable_chart.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

using Edit = std::function<void(PortableChart&)>;

// The text of PortableChart::blank(6, 4, "Test").
const QByteArray kBlank =
    R"(<?xml version="1.0" encoding="UTF-8"?><chart><format/><properties oxs_version="1.0" software="Velmorin" )"
    R"(chartwidth="6" chartheight="4" charttitle="Test" author="" copyright="" stitchesperinch="14" palettecount="1"/>)"
    R"(<palette><palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)"
    R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X" strands="2"/></palette>)"
    R"(<fullstitches/><backstitches/></chart>)";

// Matches what addRed leaves behind: the colour goes in as lowercase "e31d42" and is written in
// capitals. The strands="2" isn't passed by the caller, so addColor supplies it.
const QByteArray kRed = R"(<palette_item index="2" number="DMC 666" name="Red" color="E31D42" symbol="O" strands="2"/>)";

// The blank text with its empty fullstitches (and, when given, backstitches) replaced.
QByteArray blankWith(const QByteArray& full, const QByteArray& rest = "<backstitches/>", bool red = false) {
  // Works on a copy, so kBlank stays intact for the next row. Both empty elements are replaced
  // together, which means `full` has to carry its own fullstitches element even when that is
  // empty.
  QByteArray text = kBlank;
  text.replace("<fullstitches/><backstitches/>", full + rest);
  // A second colour changes the text in two places, the new palette_item at the end of the palette
  // and the palettecount in the properties. Any row that calls addRed needs `red` set to true.
  if (red) text.replace("</palette>", kRed + "</palette>").replace(R"(palettecount="1")", R"(palettecount="2")");
  return text;
}

// `more` is pasted straight after the closing quote of palindex, so it has to begin with a space,
// as in " marked=\"1\"".
QByteArray stitch(int x, int y, int palindex, const char* more = "") {
  return "<stitch x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" palindex=\"" +
         QByteArray::number(palindex) + "\"" + more + "/>";
}

// Gives the blank chart its palette index 2, since index 0 is the cloth and index 1 is black. The
// edit has to call this before it paints with 2.
void addRed(PortableChart& chart) { chart.addColor(QStringLiteral("DMC 666"), QStringLiteral("Red"), QStringLiteral("e31d42"), QStringLiteral("O")); }

// A knot sits in one cell, so the same cell is passed as start and end. The 1 after the colour is
// the direction, which doesn't show up in the written knot or bead.
void addKnot(PortableChart& chart, int column, int row, int colour, const char* type = "knot") {
  chart.addDetail(PortableKind::ornament, column, row, column, row, colour, 1, QString::fromLatin1(type));
}

}  // namespace

// Lets a std::function travel through the QtTest data table. It has to stand at global scope and
// come before the first addColumn<Edit> or QFETCH of that type.
Q_DECLARE_METATYPE(Edit)

class PortableChartEditTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before the test of the same name without "_data", then runs that test once
  // per row. An empty `start` stands for the blank 6 by 4 chart.
  void editGivesTheExpectedText_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("expected");
    const Edit nothing = [](PortableChart&) {};

    QTest::newRow("blank chart") << QByteArray() << nothing << kBlank;
    QTest::newRow("add colour") << QByteArray()
                                << Edit([](PortableChart& c) {
                                     // The return value is the index of the new colour: 0 and 1
                                     // are taken, so it is 2. A failing QCOMPARE here leaves the
                                     // lambda, not the test, which is why the test asks for
                                     // currentTestFailed after the edit.
                                     QCOMPARE(c.addColor(QStringLiteral("DMC 666"), QStringLiteral("Red"),
                                                         QStringLiteral("e31d42"), QStringLiteral("O")),
                                              2);
                                   })
                                << blankWith("<fullstitches/>", "<backstitches/>", true);
    // Cells are numbered row by row, index = row * width + column. On a chart 6 wide, 20 is 3 * 6
    // + 2, so column 2, row 3. The second 1 finds its stitch already there in the same colour and
    // adds nothing.
    QTest::newRow("paint in the given order, repeats once")
        << QByteArray() << Edit([](PortableChart& c) { c.paintCells({1, 20, 1}, 1, false); })
        << blankWith("<fullstitches>" + stitch(1, 0, 1) + stitch(2, 3, 1) + "</fullstitches>");
    QTest::newRow("paint over the same colour keeps the stitch and its flag")
        << QByteArray()
        << Edit([](PortableChart& c) {
             c.paintCells({1}, 1, false);
             // The flag is set between the two paints, so the row fails if the second paint
             // removes and rewrites the stitch in cell 1 instead of leaving it alone.
             c.setMarked(c.marks().front(), true);
             c.paintCells({1, 2}, 1, false);
           })
        << blankWith("<fullstitches>" + stitch(1, 0, 1, " marked=\"1\"") + stitch(2, 0, 1) + "</fullstitches>");
    // The stitch in cell 1 is taken out and a new one appended, so it now follows the stitch in
    // cell 2. Its marked flag goes with the old stitch: a recoloured cell counts as not yet done.
    QTest::newRow("paint over another colour replaces the stitch at the end")
        << QByteArray()
        << Edit([](PortableChart& c) {
             addRed(c);
             c.paintCells({1, 2}, 1, false);
             c.setMarked(c.marks().front(), true);
             c.paintCells({1}, 2, false);
           })
        << blankWith("<fullstitches>" + stitch(2, 0, 1) + stitch(1, 0, 2) + "</fullstitches>", "<backstitches/>", true);
    // Cell 7 is column 1, row 1, and holds a full stitch, a half stitch and a knot. Erasing
    // accepts colour 0, the cloth, which painting refuses. Both detail elements are created after
    // backstitches, in the order of the calls.
    QTest::newRow("erase removes only the full stitch")
        << QByteArray()
        << Edit([](PortableChart& c) {
             c.paintCells({7}, 1, false);
             c.addDetail(PortableKind::part, 1, 1, 1, 1, 1, 1, QString());
             addKnot(c, 1, 1, 1);
             c.paintCells({7}, 0, true);
           })
        << blankWith("<fullstitches/>",
                     R"(<backstitches/><partstitches><partstitch x="1" y="1" palindex1="1" direction="1"/></partstitches>)"
                     R"(<ornaments_inc_knots_and_beads><object x1="1.5" y1="1.5" palindex="1" objecttype="knot"/></ornaments_inc_knots_and_beads>)");
    // Cells 8, 0 and 1 are (2,1), (0,0) and (1,0). The first touches (1,0) only at a corner, so it
    // keeps colour 1 and its place at the front, while the two filled cells are written again
    // after it.
    QTest::newRow("fill does not reach a diagonal neighbour")
        << QByteArray()
        << Edit([](PortableChart& c) {
             addRed(c);
             c.paintCells({8, 0, 1}, 1, false);
             c.floodFill(0, 0, 2);
           })
        << blankWith("<fullstitches>" + stitch(2, 1, 1) + stitch(0, 0, 2) + stitch(1, 0, 2) + "</fullstitches>",
                     "<backstitches/>", true);
    // The stitch at (1,0) blocks the direct way right, so the fill goes down to (0,1), along to
    // (1,1) and (2,1), and up to (2,0). The expected order is that walk, so a change in the order
    // neighbours are visited breaks this row even if the same cells are filled.
    QTest::newRow("fill of empty cells, depth first from the start")
        << chartText(3, 2, "<fullstitches>" + stitch(1, 0, 1) + "</fullstitches>")
        << Edit([](PortableChart& c) { c.floodFill(0, 0, 1); })
        << chartText(3, 2,
                     "<fullstitches>" + stitch(1, 0, 1) + stitch(0, 0, 1) + stitch(0, 1, 1) + stitch(1, 1, 1) +
                         stitch(2, 1, 1) + stitch(2, 0, 1) + "</fullstitches>");
    QTest::newRow("fill with the colour already there changes nothing")
        << chartText(3, 2, "<fullstitches>" + stitch(1, 0, 1) + "</fullstitches>")
        << Edit([](PortableChart& c) { c.floodFill(1, 0, 1); })
        << chartText(3, 2, "<fullstitches>" + stitch(1, 0, 1) + "</fullstitches>");
    // The blank chart has no partstitches element, so the first half stitch creates one behind
    // backstitches. Half stitches are written with whole cell numbers, unlike back stitches and
    // ornaments.
    QTest::newRow("half stitch makes partstitches the last child")
        << QByteArray() << Edit([](PortableChart& c) { c.addDetail(PortableKind::part, 2, 1, 2, 1, 1, 3, QString()); })
        << blankWith("<fullstitches/>",
                     R"(<backstitches/><partstitches><partstitch x="2" y="1" palindex1="1" direction="3"/></partstitches>)");
    // A cell's centre is its number plus a half, so column 2, row 3 becomes 2.5 and 3.5. The
    // direction passed in is not written for a back stitch.
    QTest::newRow("back stitch between cell centres")
        << QByteArray() << Edit([](PortableChart& c) { c.addDetail(PortableKind::back, 2, 3, 5, 3, 1, 1, QString()); })
        << blankWith("<fullstitches/>",
                     R"(<backstitches><backstitch x1="2.5" y1="3.5" x2="5.5" y2="3.5" palindex="1" objecttype="backstitch"/></backstitches>)");
    // A quarter stitch stores its direction twice, as the number 3 and as the corner name
    // bottom-right. The two have to agree.
    QTest::newRow("quarter stitch names its corner")
        << QByteArray()
        << Edit([](PortableChart& c) { c.addDetail(PortableKind::ornament, 0, 0, 0, 0, 1, 3, QStringLiteral("quarter")); })
        << blankWith("<fullstitches/>",
                     R"(<backstitches/><ornaments_inc_knots_and_beads><object x1="0.5" y1="0.5" palindex="1" )"
                     R"(objecttype="quarter" direction="3" velmorin_corner="bottom-right"/></ornaments_inc_knots_and_beads>)");
    // Four calls give three objects. The repeated black knot is dropped, while a different type or
    // a different colour in the same cell makes a new object.
    QTest::newRow("one knot per cell and colour; a bead is another object")
        << QByteArray()
        << Edit([](PortableChart& c) {
             addRed(c);
             addKnot(c, 1, 1, 1);
             addKnot(c, 1, 1, 1);
             addKnot(c, 1, 1, 1, "bead");
             addKnot(c, 1, 1, 2);
           })
        << blankWith("<fullstitches/>",
                     R"(<backstitches/><ornaments_inc_knots_and_beads>)"
                     R"(<object x1="1.5" y1="1.5" palindex="1" objecttype="knot"/>)"
                     R"(<object x1="1.5" y1="1.5" palindex="1" objecttype="bead"/>)"
                     R"(<object x1="1.5" y1="1.5" palindex="2" objecttype="knot"/></ornaments_inc_knots_and_beads>)",
                     true);
    // The same three details as the edit below asks for, spelled differently: "2.0", " 1 " and
    // "1.50" for the numbers, a half stitch without a direction, a back stitch without an
    // objecttype, and a knot placed by x and y instead of x1 and y1.
    const QByteArray written = chartText(
        6, 4,
        R"(<partstitches><partstitch x="2.0" y=" 1 " palindex1="1" palindex2="0"/></partstitches>)"
        R"(<backstitches><backstitch x1="1.50" y1=" 0.5" x2="3.5" y2="0.5" palindex="1"/></backstitches>)"
        R"(<ornaments_inc_knots_and_beads><object x="0.5" y="0.5" palindex="1" objecttype="knot" direction="1"/></ornaments_inc_knots_and_beads>)");
    // Existing details are compared by value, not by spelling: " 0.5" equals the centre of row 0,
    // and a missing direction on the half stitch counts as 1. The text must also come back as it
    // was, so finding a match may not tidy the old attributes.
    QTest::newRow("details already there, written otherwise")
        << written
        << Edit([](PortableChart& c) {
             c.addDetail(PortableKind::part, 2, 1, 2, 1, 1, 1, QString());
             c.addDetail(PortableKind::back, 1, 0, 3, 0, 1, 1, QString());
             addKnot(c, 0, 0, 1);
           })
        << written;
    // Start and end are compared in order, so swapping them is no repeat and both lines are kept.
    QTest::newRow("a back stitch drawn the other way is another stitch")
        << QByteArray()
        << Edit([](PortableChart& c) {
             c.addDetail(PortableKind::back, 0, 0, 1, 0, 1, 1, QString());
             c.addDetail(PortableKind::back, 1, 0, 0, 0, 1, 1, QString());
           })
        << blankWith("<fullstitches/>",
                     R"(<backstitches><backstitch x1="0.5" y1="0.5" x2="1.5" y2="0.5" palindex="1" objecttype="backstitch"/>)"
                     R"(<backstitch x1="1.5" y1="0.5" x2="0.5" y2="0.5" palindex="1" objecttype="backstitch"/></backstitches>)");
    // Elements the chart doesn't know keep their place, their children and even their single
    // quotes. The empty fullstitches pair is filled where it stands, not added anew.
    QTest::newRow("an unknown element stays in place")
        << chartText(6, 4, R"(<mystery a='b'><inner/></mystery><fullstitches></fullstitches>)")
        << Edit([](PortableChart& c) { c.paintCells({0}, 2, false); })
        << chartText(6, 4, "<mystery a='b'><inner/></mystery><fullstitches>" + stitch(0, 0, 2) + "</fullstitches>");
  }
  void editGivesTheExpectedText() {
    QFETCH(QByteArray, start);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, expected);
    PortableChart chart = start.isEmpty() ? PortableChart::blank(6, 4, QStringLiteral("Test")) : PortableChart::fromOxsUtf8(start);
    edit(chart);
    // Stops when a check inside the edit has already failed, so that the text comparison doesn't
    // add a second, misleading failure.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(chart.oxsUtf8(), expected);
    // The text reads back to the same text.
    QCOMPARE(PortableChart::fromOxsUtf8(chart.oxsUtf8()).oxsUtf8(), expected);
  }

  void refusedEditLeavesTheText_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    // One stitch is enough to show a loss: a refused paint, erase or fill that touched the
    // document first would change this text.
    const QByteArray plain = chartText(6, 4, "<fullstitches>" + stitch(1, 1, 1) + "</fullstitches>");
    QTest::newRow("paint with the cloth") << plain << Edit([](PortableChart& c) { c.paintCells({0}, 0, false); })
                                          << "Choose a thread color before painting.";
    QTest::newRow("paint with a missing colour") << plain << Edit([](PortableChart& c) { c.paintCells({0}, 7, false); })
                                                 << "Choose a thread color before painting.";
    // Cell 3 is valid and 24 is the first index past the end of 6 * 4 cells. Since the text must
    // stay the same, the whole list has to be checked before cell 3 is painted.
    QTest::newRow("paint off the chart") << plain << Edit([](PortableChart& c) { c.paintCells({3, 24}, 1, false); })
                                         << "A stitch lies outside the chart.";
    QTest::newRow("erase off the chart") << plain << Edit([](PortableChart& c) { c.paintCells({-1}, 0, true); })
                                         << "A stitch lies outside the chart.";
    // Column 6 is one past the last. As a flat index, row 0, column 6 would be 6, the valid cell
    // (0,1), so the column has to be checked by itself.
    QTest::newRow("fill off the chart") << plain << Edit([](PortableChart& c) { c.floodFill(6, 0, 1); })
                                        << "A stitch lies outside the chart.";
    QTest::newRow("half stitch direction 0") << plain
                                             << Edit([](PortableChart& c) { c.addDetail(PortableKind::part, 0, 0, 0, 0, 1, 0, QString()); })
                                             << "Choose a valid stitch direction.";
    QTest::newRow("half stitch direction 5") << plain
                                             << Edit([](PortableChart& c) { c.addDetail(PortableKind::part, 0, 0, 0, 0, 1, 5, QString()); })
                                             << "Choose a valid stitch direction.";
    QTest::newRow("quarter stitch direction 5")
        << plain << Edit([](PortableChart& c) { c.addDetail(PortableKind::ornament, 0, 0, 0, 0, 1, 5, QStringLiteral("quarter")); })
        << "Choose a valid stitch direction.";
    // The start is on the chart and the end is in row 4, one below the last row, so both ends need
    // the check.
    QTest::newRow("back stitch ending off the chart")
        << plain << Edit([](PortableChart& c) { c.addDetail(PortableKind::back, 0, 0, 0, 4, 1, 1, QString()); })
        << "A stitch lies outside the chart.";
    // The chart is empty, so the fill would reach all 2000 * 2000 = 4,000,000 cells. It has to
    // give up before writing any stitch.
    QTest::newRow("fill over a million squares")
        << chartText(2000, 2000, "") << Edit([](PortableChart& c) { c.floodFill(10, 10, 1); })
        << "This fill covers over a million squares. Use smaller regions to keep the editor responsive. Nothing was changed.";
  }
  void refusedEditLeavesTheText() {
    QFETCH(QByteArray, start);
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    PortableChart chart = PortableChart::fromOxsUtf8(start);
    QCOMPARE(refusal([&] { edit(chart); }), message);
    // Compares with the text the chart was read from, so this also requires that reading and
    // writing an unedited chart reproduces it exactly.
    QCOMPARE(chart.oxsUtf8(), start);
  }

  // Failures that come after the document was changed: the caller restores
  // from the text it kept.
  void failuresPartWayNameTheCause() {
    // The first stitch has fractional coordinates, which the fill trips over only after it has
    // begun to change the document. The text is therefore not compared here, only the message.
    PortableChart fill = PortableChart::fromOxsUtf8(chartText(
        6, 4, R"(<fullstitches><stitch x="1.5" y="0.5" palindex="1"/><stitch x="0" y="1" palindex="1"/></fullstitches>)"));
    QCOMPARE(refusal([&] { fill.floodFill(1, 0, 2); }), QStringLiteral("Invalid y in stitch."));
    PortableChart colour = PortableChart::blank(6, 4, QStringLiteral("Test"));
    // The palette is checked after the new colour has gone in, so the message speaks of the
    // chart's palette and not of the colour "12".
    QCOMPARE(refusal([&] { colour.addColor(QString(), QString(), QStringLiteral("12"), QString()); }),
             QStringLiteral("The chart has an invalid palette."));
  }

  void fullStitchesGoThroughPainting() {
    PortableChart chart = PortableChart::blank(6, 4, QStringLiteral("Test"));
    // A std::invalid_argument marks a wrong call by the program. Full stitches go in through
    // paintCells and floodFill, which keep a cell to one stitch.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.addDetail(PortableKind::full, 0, 0, 0, 0, 1, 1, QString()));
  }

  void blankChartChecksItsSize() {
    QCOMPARE(refusal([] { PortableChart::blank(0, 4, QStringLiteral("Test")); }),
             QStringLiteral("Chart dimensions must be between 1 and 8192."));
    QCOMPARE(refusal([] { PortableChart::blank(4, -3, QStringLiteral("Test")); }),
             QStringLiteral("Chart dimensions must be between 1 and 8192."));
    // Uses both ends of the allowed range, 1 and 8192. title() gives the trimmed title, while the
    // attribute keeps the outer spaces and writes the line break as &#xA; so that an XML reader
    // doesn't turn it into a space.
    const PortableChart odd = PortableChart::blank(1, 8192, QStringLiteral("  \"Quotes\" & <tags>\n "));
    QCOMPARE(odd.title(), QStringLiteral("\"Quotes\" & <tags>"));
    QVERIFY(odd.oxsUtf8().contains("charttitle=\"  &quot;Quotes&quot; &amp; &lt;tags>&#xA; \""));
  }

  // The fill walks its area with a stack of its own: a whole 500 × 500 chart
  // is one fill.
  void fillsAWholeLargeChart() {
    // 500 * 500 is 250,000 cells, under the limit of a million. With one nested call per cell, an
    // open area like this could exhaust the call stack.
    PortableChart chart = PortableChart::blank(500, 500, QStringLiteral("Large"));
    chart.floodFill(250, 250, 1);
    QCOMPARE(chart.marks().size(), std::size_t{250000});
    // The far corner holds exactly one stitch, so the fill reached the edge without painting a
    // cell twice.
    QCOMPARE(chart.at(499, 499).size(), 1);
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartEditTest)

#include "portable_chart_edit_test.moc"

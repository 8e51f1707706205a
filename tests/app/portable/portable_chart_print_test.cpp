// Printable copies of a portable chart: the SVG document (its elements per
// stitch kind and style, page size, symbols, grid, key and escaping, read
// back with Qt's XML reader) and the paged HTML document.

#include "app/portable/portable_chart_print.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/portable/portable_chart.h"
#include "portable_print_support.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

// Lets the enum travel through QTest::addColumn and QFETCH, which store their values in QVariant.
// Qt needs this at global scope, which is why it stands before the unnamed namespace.
Q_DECLARE_METATYPE(ChartCopyStyle)

namespace {

constexpr auto kColor = ChartCopyStyle::color;
constexpr auto kBlackAndWhite = ChartCopyStyle::blackAndWhite;

// The chart is a named local so that it outlives the call to svg(), whether or not the printer
// keeps a reference to it.
QString svgOf(const QByteArray& oxs, ChartCopyStyle style = kColor) {
  const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
  return PortableChartPrint(chart, style).svg();
}

QString htmlOf(const QByteArray& oxs, ChartCopyStyle style = kColor) {
  const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
  return PortableChartPrint(chart, style).html();
}

// The part of an SVG inside the chart group.
QString chartGroup(const QString& svg) {
  // The group is shifted down by 60 units to leave room for the heading lines, so coordinates
  // inside it count from the chart's own top left corner.
  const qsizetype begin = svg.indexOf(QStringLiteral("<g transform=\"translate(0 60)\">"));
  // Stops at the first closing tag, so the chart group must not contain a nested group, or the
  // result would be cut short.
  const qsizetype end = svg.indexOf(QStringLiteral("</g>"), begin);
  // 31 is the length of the opening tag searched for above; change both together. A missing group
  // gives an empty string, which makes the comparisons fail plainly.
  return begin < 0 || end < 0 ? QString() : svg.mid(begin + 31, end - begin - 31);
}

// The marks of the chart group: everything before the first grid line.
QString marksOf(const QString& svg) {
  const QString group = chartGroup(svg);
  // Relies on marks being written before grid lines and on no mark using a path element. Without
  // any path, left(-1) returns the whole group.
  return group.left(group.indexOf(QStringLiteral("<path ")));
}

// A palette of the cloth and colours with the given symbols, as "palette_item" elements.
QByteArray paletteWithSymbols(const QStringList& symbols) {
  // The symbols are pasted into the XML as they are, so a caller has to escape markup itself, as
  // "&lt;&amp;&gt;" for a three-character symbol. Palette indexes start at 1, one more than the
  // position in the list, and the colours are all 336699, which takes white text.
  QByteArray palette = R"(<palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)";
  for (qsizetype i = 0; i < symbols.size(); ++i) {
    palette += "<palette_item index=\"" + QByteArray::number(i + 1) + "\" number=\"DMC " + QByteArray::number(i + 1) +
               "\" name=\"Thread\" color=\"336699\" symbol=\"" + symbols[i].toUtf8() + "\"/>";
  }
  return palette;
}

// The back references demand that the viewBox repeats width and height, so one unit is one pixel
// at natural size. A mismatch yields -1, -1, which no expected size equals.
QPair<int, int> pageSizeOf(const QString& svg) {
  static const QRegularExpression size(
      QStringLiteral("^<svg xmlns=\"[^\"]+\" width=\"(\\d+)\" height=\"(\\d+)\" viewBox=\"0 0 \\1 \\2\">"));
  const QRegularExpressionMatch match = size.match(svg);
  return match.hasMatch() ? qMakePair(match.captured(1).toInt(), match.captured(2).toInt()) : qMakePair(-1, -1);
}

}  // namespace

// The definitions lie in a region that moc skips, so a test runs only if it is declared here as a
// private slot. A function with the suffix _data supplies the rows for the test of the same name.
class PortableChartPrintTest : public QObject {
  Q_OBJECT

 private slots:
  void realNumbersAreShortestWithAFraction_data();
  void realNumbersAreShortestWithAFraction();
  void marksAreDrawnByKindAndStyle_data();
  void marksAreDrawnByKindAndStyle();
  void pageSizeFollowsTheWidestItem_data();
  void pageSizeFollowsTheWidestItem();
  void symbolsAreUniqueWithinTheCopy_data();
  void symbolsAreUniqueWithinTheCopy();
  void theClothHasNoKeyRow();
  void gridLinesAreMajorEveryTenCells();
  void symbolFontSizeShrinksWithItsLength_data();
  void symbolFontSizeShrinksWithItsLength();
  void keyLabelsNameCountsAndStrands_data();
  void keyLabelsNameCountsAndStrands();
  void contrastPicksTheStrongerText_data();
  void contrastPicksTheStrongerText();
  void contrastRefusesWhatIsNoColour();
  void escapingKeepsChartTextOutOfTheMarkup_data();
  void escapingKeepsChartTextOutOfTheMarkup();
  void hostileChartTextReadsBackAsText();
  void svgReadsBackWithItsCellsAndKeyRows();
  void theSmallestAndALargeChartPrint_data();
  void theSmallestAndALargeChartPrint();
  void pagesCutTheChartIntoWindows_data();
  void pagesCutTheChartIntoWindows();
  void elementsAtAPageEdgeLieOnBothPages();
  void swatchesSizeTheirSymbols_data();
  void swatchesSizeTheirSymbols();
  void theAliasParagraphFollowsTheNotes_data();
  void theAliasParagraphFollowsTheNotes();
  void htmlHeadAndKeyEscapeTheChartText();
  void pagesDrawTheirCellsFromSharedShapes_data();
  void pagesDrawTheirCellsFromSharedShapes();
};

// Qt's moc does not read raw strings that hold "#": it skips the definitions.
#ifndef Q_MOC_RUN

void PortableChartPrintTest::realNumbersAreShortestWithAFraction_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QByteArray>("text");
  QTest::newRow("whole") << 40.0 << QByteArray("40.0");
  QTest::newRow("zero") << 0.0 << QByteArray("0.0");
  // The sign of negative zero is dropped; otherwise "-0.0" could turn up among the coordinates.
  QTest::newRow("negative zero") << -0.0 << QByteArray("0.0");
  QTest::newRow("negative") << -10.0 << QByteArray("-10.0");
  // A third is rounded before it is multiplied by 20, which gives 6.666666666666666 and not the
  // ...667 of 20.0 / 3. The expected coordinates further down carry the same last digits, so
  // reordering the arithmetic would change them.
  QTest::newRow("a third of a cell") << 20 * (1.0 / 3.0) << QByteArray("6.666666666666666");
  QTest::newRow("sixteen thirds") << 16.0 / 3 << QByteArray("5.333333333333333");
  // The nearest double to this sum needs seventeen digits; fewer would read back as 0.3, a
  // different number.
  QTest::newRow("sum that is not a tenth") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
  QTest::newRow("small, not in exponent form") << 1e-7 << QByteArray("0.0000001");
  QTest::newRow("large whole") << 163840.0 << QByteArray("163840.0");
  QTest::newRow("whole, fifteen digits") << 999999999999999.0 << QByteArray("999999999999999.0");
  // Neither very small nor very large values may switch to exponent form, and a whole number keeps
  // its ".0" at any size.
  QTest::newRow("whole, past fifteen digits") << 1e20 << QByteArray("100000000000000000000.0");
  QTest::newRow("negative fraction") << -2.5 << QByteArray("-2.5");
  QTest::newRow("below one") << 0.75 << QByteArray("0.75");
}
void PortableChartPrintTest::realNumbersAreShortestWithAFraction() {
  QFETCH(double, value);
  QFETCH(QByteArray, text);
  QCOMPARE(realNumberText(value), text);
  // QCOMPARE allows doubles a small tolerance, so this shows that the text means the number, while
  // the comparison above holds the exact digits.
  QCOMPARE(text.toDouble(), value);
}

// The rows use a cell of 20 units: a mark at x 1, y 2.5 starts at 20, 50. Coordinates are printed
// as real numbers with a fraction, while fixed sizes such as the cell's width of 20 are plain
// text, so "20" and "20.0" are not interchangeable here.
void PortableChartPrintTest::marksAreDrawnByKindAndStyle_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<ChartCopyStyle>("style");
  QTest::addColumn<QString>("expected");
  const auto row = [](const char* name, const QByteArray& body, ChartCopyStyle style, const QString& expected) {
    QTest::newRow(name) << body << style << expected;
  };
  // The placeholders are x, y, font size, fill and the symbol, with x and y as the centre of the
  // text.
  const QString symbol = QStringLiteral(
      R"(<text x="%1" y="%2" text-anchor="middle" dominant-baseline="central" font-family="sans-serif" font-size="%3" fill="%4">%5</text>)");
  // The label for thin marks in black and white. The white stroke is painted before the black
  // fill, so the letter stays readable where it crosses a line. In the colour rows such marks have
  // no label, as the colour tells the threads apart.
  const QString halo = QStringLiteral(
      R"(<text x="%1" y="%2" text-anchor="middle" dominant-baseline="central" font-family="sans-serif" font-size="8.0" fill="#000000" stroke="#FFFFFF" stroke-width="2" paint-order="stroke" stroke-linejoin="round">%3</text>)");
  const auto full = [](const char* s) { return QByteArray("<fullstitches>") + s + "</fullstitches>"; };
  const auto part = [](const char* s) { return QByteArray("<partstitches>") + s + "</partstitches>"; };
  const auto back = [](const char* s) { return QByteArray("<backstitches>") + s + "</backstitches>"; };
  const auto ornament = [](const char* s) {
    return QByteArray("<ornaments_inc_knots_and_beads>") + s + "</ornaments_inc_knots_and_beads>";
  };

  // The symbol sits at the cell's centre, half a cell from the corner: 20 + 10 and 50 + 10. Its
  // fill contrasts with the thread colour.
  row("full stitch in colour", full(R"(<stitch x="1" y="2.5" palindex="2"/>)"), kColor,
      QStringLiteral(R"(<rect x="20.0" y="50.0" width="20" height="20" fill="#E31D42"/>)") +
          symbol.arg("30.0", "60.0", "14.0", "#FFFFFF", "O"));
  // Without colour the cell is white and its symbol black, so the symbol alone names the thread.
  row("full stitch in black and white", full(R"(<stitch x="1" y="2" palindex="1"/>)"), kBlackAndWhite,
      QStringLiteral(R"(<rect x="20.0" y="40.0" width="20" height="20" fill="#FFFFFF"/>)") +
          symbol.arg("30.0", "50.0", "14.0", "#000000", "X"));
  row("back stitch in colour", back(R"(<backstitch x1="0" y1="0" x2="2" y2="1.5" palindex="2"/>)"), kColor,
      QStringLiteral(R"(<line x1="0.0" y1="0.0" x2="40.0" y2="30.0" stroke="#E31D42" stroke-width="2"/>)"));
  // A label goes 6 units above the middle of its line, but stays 4 units inside the chart. The
  // middle is 40, 0, so the height would be -6 and is raised to 4.
  row("back stitch label at the top edge", back(R"(<backstitch x1="1" y1="0" x2="3" y2="0" palindex="2"/>)"),
      kBlackAndWhite,
      QStringLiteral(R"(<line x1="20.0" y1="0.0" x2="60.0" y2="0.0" stroke="#000000" stroke-width="2"/>)") +
          halo.arg("40.0", "4.0", "O"));
  // The middle is 120, 60, which gives a height of 54. The chart is 6 cells or 120 units wide, so
  // x is pulled back to 116.
  row("back stitch label at the right edge", back(R"(<backstitch x1="6" y1="2" x2="6" y2="4" palindex="1"/>)"),
      kBlackAndWhite,
      QStringLiteral(R"(<line x1="120.0" y1="40.0" x2="120.0" y2="80.0" stroke="#000000" stroke-width="2"/>)") +
          halo.arg("116.0", "54.0", "X"));
  // Direction 3 runs from the cell's bottom left to its top right, 20, 40 to 40, 20, and direction
  // 4 from top left to bottom right.
  row("half stitch rising", part(R"(<partstitch x="1" y="1" palindex1="2" direction="3"/>)"), kColor,
      QStringLiteral(R"(<line x1="20.0" y1="40.0" x2="40.0" y2="20.0" stroke="#E31D42" stroke-width="4.4"/>)"));
  // The label moves to three quarters across and one quarter down, 15, 5, which is clear of the
  // falling line.
  row("half stitch falling, labelled", part(R"(<partstitch x="0" y="0" palindex1="2" direction="4"/>)"), kBlackAndWhite,
      QStringLiteral(R"(<line x1="0.0" y1="0.0" x2="20.0" y2="20.0" stroke="#000000" stroke-width="4.4"/>)") +
          halo.arg("15.0", "5.0", "O"));
  // Direction 1 puts the first colour below the falling diagonal and the second above it. Each
  // symbol stands at the mean of its triangle's corners: (20 + 20 + 40) / 3 is about 26.67 and (0
  // + 20 + 20) / 3 about 13.33. The symbol size drops to 8 to fit.
  row("two triangles along the falling diagonal",
      part(R"(<partstitch x="1" y="0" palindex1="1" palindex2="2" direction="1"/>)"), kColor,
      QStringLiteral(R"(<polygon points="20.0,0.0 20.0,20.0 40.0,20.0" fill="#000000"/>)") +
          symbol.arg("26.666666666666664", "13.333333333333332", "8.0", "#FFFFFF", "X") +
          QStringLiteral(R"(<polygon points="40.0,20.0 20.0,0.0 40.0,0.0" fill="#E31D42"/>)") +
          symbol.arg("33.33333333333333", "6.666666666666666", "8.0", "#FFFFFF", "O"));
  // Direction 2 cuts along the other diagonal, with the first colour at the top left. Two white
  // triangles would run together, so black and white adds a thin outline.
  row("triangles along the rising diagonal in black and white",
      part(R"(<partstitch x="0" y="0" palindex1="1" palindex2="2" direction="2"/>)"), kBlackAndWhite,
      QStringLiteral(
          R"(<polygon points="0.0,0.0 20.0,0.0 0.0,20.0" fill="#FFFFFF" stroke="#000000" stroke-width=".6"/>)") +
          symbol.arg("6.666666666666666", "6.666666666666666", "8.0", "#000000", "X") +
          QStringLiteral(
              R"(<polygon points="20.0,20.0 20.0,0.0 0.0,20.0" fill="#FFFFFF" stroke="#000000" stroke-width=".6"/>)") +
          symbol.arg("13.333333333333332", "13.333333333333332", "8.0", "#000000", "O"));
  // Palette index 0 is the cloth, so the first triangle is not drawn. A missing direction counts
  // as 1, and the second colour lands at the top right.
  row("only the second triangle has a colour", part(R"(<partstitch x="0" y="0" palindex1="0" palindex2="2"/>)"), kColor,
      QStringLiteral(R"(<polygon points="20.0,20.0 0.0,0.0 20.0,0.0" fill="#E31D42"/>)") +
          symbol.arg("13.333333333333332", "6.666666666666666", "8.0", "#FFFFFF", "O"));
  // The line runs half a cell, 10 units, from the stitch's point towards the corner. The corner
  // name wins over the direction, which would point to another corner.
  row("quarter stitch towards its named corner",
      ornament(
          R"(<object x1="1" y1="1" palindex="2" objecttype="quarter" velmorin_corner="bottom-right" direction="1"/>)"),
      kColor, QStringLiteral(R"(<line x1="20.0" y1="20.0" x2="30.0" y2="30.0" stroke="#E31D42" stroke-width="3.6"/>)"));
  // Without a corner name the direction decides: 2 points to the top right, so y falls from 20 to
  // 10.
  row("quarter stitch corner from its direction",
      ornament(R"(<object x1="1" y1="1" palindex="2" objecttype="quarter" direction="2"/>)"), kColor,
      QStringLiteral(R"(<line x1="20.0" y1="20.0" x2="30.0" y2="10.0" stroke="#E31D42" stroke-width="3.6"/>)"));
  // A corner name that is not recognised is treated as missing, and direction 4 gives the bottom
  // left.
  row("quarter stitch with an unknown corner name",
      ornament(R"(<object x1="1" y1="1" palindex="2" objecttype="quarter" velmorin_corner="middle" direction="4"/>)"),
      kColor, QStringLiteral(R"(<line x1="20.0" y1="20.0" x2="10.0" y2="30.0" stroke="#E31D42" stroke-width="3.6"/>)"));
  // The right angle lies on the object's point, 40, 40, with legs of 10 units to the left and
  // upwards.
  row("triangle ornament", ornament(R"(<object x1="2" y1="2" palindex="2" objecttype="triangle"/>)"), kColor,
      QStringLiteral(R"(<polygon points="40.0,40.0 30.0,40.0 40.0,30.0" fill="#E31D42"/>)"));
  // A tent stitch is centred on its point and reaches 5 units either way. Direction 2 makes it
  // rise; without a direction it falls, as in the next row.
  row("tent stitch the other way", ornament(R"(<object x1="2" y1="2" palindex="2" objecttype="tent" direction="2"/>)"),
      kColor, QStringLiteral(R"(<line x1="35.0" y1="45.0" x2="45.0" y2="35.0" stroke="#E31D42" stroke-width="2"/>)"));
  row("tent stitch", ornament(R"(<object x1="2" y1="2" palindex="2" objecttype="tent_stitch"/>)"), kColor,
      QStringLiteral(R"(<line x1="35.0" y1="35.0" x2="45.0" y2="45.0" stroke="#E31D42" stroke-width="2"/>)"));
  // The label of a bead or knot stands 8 units right of and 6 above its centre: 50 + 8 and 50 - 6.
  row("bead", ornament(R"(<object x1="2.5" y1="2.5" palindex="2" objecttype="seed_bead"/>)"), kBlackAndWhite,
      QStringLiteral(
          R"(<ellipse cx="50.0" cy="50.0" rx="4.5" ry="6.5" fill="#FFFFFF" stroke="#000000" stroke-width="1"/>)") +
          halo.arg("58.0", "44.0", "O"));
  row("knot", ornament(R"(<object x1="2.5" y1="2.5" palindex="2" objecttype="knot"/>)"), kColor,
      QStringLiteral(R"(<circle cx="50.0" cy="50.0" r="4" fill="#E31D42"/>)"));
  // An ornament may give its place as x and y in place of x1 and y1. At the corner the label
  // height of 0 - 6 is raised to 4, by the same limit as for back stitches.
  row("ornament without a type is a knot", ornament(R"(<object x="0" y="0" palindex="1"/>)"), kBlackAndWhite,
      QStringLiteral(R"(<circle cx="0.0" cy="0.0" r="4" fill="#FFFFFF" stroke="#000000" stroke-width="1"/>)") +
          halo.arg("8.0", "4.0", "X"));
  // A copy label needs no palette colour and is black. A coordinate that is not a number counts as
  // 0, and missing words still leave an empty text element.
  row("copy labels are text, not marks",
      ornament(
          R"(<object objecttype="copylabel" x1="1.5" y1="2" words="Start &amp; end"/><object objecttype="copylabel" x="1" y="oops"/>)"),
      kColor,
      QStringLiteral(
          R"(<text x="30.0" y="40.0" font-family="sans-serif" font-size="10" fill="#000000">Start &amp; end</text>)"
          R"(<text x="20.0" y="0.0" font-family="sans-serif" font-size="10" fill="#000000"></text>)"));
}
void PortableChartPrintTest::marksAreDrawnByKindAndStyle() {
  QFETCH(QByteArray, body);
  QFETCH(ChartCopyStyle, style);
  QFETCH(QString, expected);
  // The chart is 6 by 4 cells, 120 by 80 units. The label rows at the top and right edges depend
  // on that size.
  QCOMPARE(marksOf(svgOf(chartText(6, 4, body), style)), expected);
}

// The width is that of the widest item: the chart at 20 units a cell, a note at 10 units a
// character plus 8, a key label at 12 plus 36, or the title at 18 plus 8. With two notes and one
// colour the height is the chart's plus 180, so ten rows give 200 + 180 = 380.
void PortableChartPrintTest::pageSizeFollowsTheWidestItem_data() {
  QTest::addColumn<QByteArray>("oxs");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  const QByteArray oneColour =
      R"(<palette_item index="0" color="FFFFFF"/><palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)";
  // The second note line (86 code points) is the widest item.
  QTest::newRow("notes") << chartText(10, 10, "", oneColour) << 868 << 380;
  // The added note has 94 characters, so the width is 94 × 10 + 8 = 948, and one more note line
  // adds 14 to the height.
  QTest::newRow("replaced symbol adds a note")
      << chartText(10, 10, "", R"(<palette_item index="1" color="000000"/>)") << 948 << 394;
  // "DMC 1 ", 33 letters, the dash with its spaces and "0 stitches using this thread" make 6 + 33
  // + 3 + 28 = 70 characters. At 12 units each that is 840, and the label's start at 28 plus 8 to
  // its right give 876.
  QTest::newRow("key label of 70 code points")
      << chartText(10, 10, "",
                   R"(<palette_item index="1" number="DMC 1" name=")" + QByteArray(33, 'n') +
                       R"(" color="000000" symbol="X"/>)")
      << 876 << 380;
  // Here the chart itself is widest: 50 × 20 = 1000 is more than the 868 of the notes.
  QTest::newRow("fifty cells wide") << chartText(50, 2, "", oneColour) << 1000 << 220;
  // 60 code points: the title counts before it is escaped.
  QTest::newRow("title with markup") << QByteArray(chartText(2, 2, "", oneColour))
                                            .replace("charttitle=\"Test\"",
                                                     "charttitle=\"" + QByteArray(56, 'a') + "&lt;&amp;&quot;\u00e9\"")
                                     << 18 * 60 + 8 << 220;
  // Even a single cell gets the full width of the notes; the height is 20 + 180.
  QTest::newRow("one cell") << chartText(1, 1, "", oneColour) << 868 << 200;
}
void PortableChartPrintTest::pageSizeFollowsTheWidestItem() {
  QFETCH(QByteArray, oxs);
  QFETCH(int, width);
  QFETCH(int, height);
  QCOMPARE(pageSizeOf(svgOf(oxs)), qMakePair(width, height));
}

void PortableChartPrintTest::symbolsAreUniqueWithinTheCopy_data() {
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("printed");
  QTest::addColumn<bool>("aliases");
  QTest::newRow("kept") << QStringList{"X", "O"} << QStringList{"X", "O"} << false;
  // A no-break space and a byte order mark count as white space. Trimming alone does not make a
  // symbol an alias, so no extra note appears.
  QTest::newRow("trimmed, not replaced") << QStringList{QStringLiteral(" A \u00a0"), QStringLiteral("\ufeffB")}
                                         << QStringList{"A", "B"} << false;
  // Neither thread keeps a repeated symbol, since a reader could not tell which of the two had
  // kept it.
  QTest::newRow("a shared symbol is lost by both") << QStringList{"X", "X"} << QStringList{"A", "B"} << true;
  // "A" is unique and stays, so the search for free letters has to pass over it: the other three
  // get B, C and D in palette order.
  QTest::newRow("free letters skip stored ones")
      << QStringList{"X", "A", "X", ""} << QStringList{"B", "A", "C", "D"} << true;
  QTest::newRow("case counts") << QStringList{"a", "A"} << QStringList{"a", "A"} << false;
  QStringList all;
  // These 62 characters are the whole supply of replacement symbols, and here each is already in
  // use.
  for (const QChar c : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
    all.push_back(c);
  // The empty symbol belongs to index 63, so with no letter or digit left it becomes "P" and the
  // index.
  QTest::newRow("past the free symbols") << (all + QStringList{""}) << (all + QStringList{"P63"}) << true;
  // P63 and P63.2 are stored by indexes 64 and 65, so index 63 counts on to P63.3. Index 66 finds
  // its plain form free.
  QTest::newRow("past the free symbols, P taken")
      << (all + QStringList{"", "P63", "P63.2", ""}) << (all + QStringList{"P63.3", "P63", "P63.2", "P66"}) << true;
}
void PortableChartPrintTest::symbolsAreUniqueWithinTheCopy() {
  QFETCH(QStringList, stored);
  QFETCH(QStringList, printed);
  QFETCH(bool, aliases);
  const PortableChart chart = PortableChart::fromOxsUtf8(chartText(2, 2, "", paletteWithSymbols(stored)));
  const PortableChartPrint print(chart, kColor);
  QStringList got;
  // The list counts from 0 and the palette from 1, as index 0 is the cloth.
  for (qsizetype i = 0; i < stored.size(); ++i) got.push_back(print.symbol(static_cast<int>(i + 1)));
  QCOMPARE(got, printed);
  QCOMPARE(print.hasSymbolAliases(), aliases);
  // Two notes are in each copy; a third appears exactly when a symbol was replaced.
  QCOMPARE(print.notes().size(), aliases ? 3 : 2);
  // The cloth has no symbol, and an index without a palette entry is shown as its own number, so a
  // stitch with an unknown colour can still be labelled.
  QCOMPARE(print.symbol(0), QString());
  QCOMPARE(print.symbol(999), QStringLiteral("999"));
}

// A key swatch is 16 units wide and a cell 20, so the size alone separates the swatches from the
// stitch drawn on the chart.
void PortableChartPrintTest::theClothHasNoKeyRow() {
  const QString svg = svgOf(chartText(3, 3, R"(<fullstitches><stitch x="0" y="0" palindex="1"/></fullstitches>)"));
  // Two colours besides the cloth: two swatches.
  QCOMPARE(svg.count(QStringLiteral(R"(width="16" height="16")")), 2);
  QVERIFY(!svg.contains(QStringLiteral("cloth Cloth")));
}

void PortableChartPrintTest::gridLinesAreMajorEveryTenCells() {
  const QByteArray oxs = chartText(25, 3, "");
  const QString colour = chartGroup(svgOf(oxs, kColor));
  // A chart of 25 by 3 cells has one line more than cells in each direction, as both outer edges
  // are drawn: 26 upright and 4 level ones.
  QCOMPARE(colour.count(QRegularExpression(QStringLiteral(R"(<path d="M\d+ 0V60")"))), 26);
  QCOMPARE(colour.count(QRegularExpression(QStringLiteral(R"(<path d="M0 \d+H500")"))), 4);
  // Heavy lines stand at columns 0, 10 and 20, or 0, 200 and 400 units. The last edge at 500 is
  // not a multiple of ten cells and stays light, as does the bottom edge at row 3 below.
  for (const int x : {0, 200, 400}) {
    QVERIFY(colour.contains(QStringLiteral(R"(<path d="M%1 0V60" stroke="#555555" stroke-width="1"/>)").arg(x)));
  }
  QVERIFY(colour.contains(QStringLiteral(R"(<path d="M20 0V60" stroke="#AAAAAA" stroke-width=".3"/>)")));
  QVERIFY(colour.contains(QStringLiteral(R"(<path d="M0 60H500" stroke="#AAAAAA" stroke-width=".3"/>)")));
  const QString blackAndWhite = chartGroup(svgOf(oxs, kBlackAndWhite));
  // Four heavy lines are the three upright ones and the top edge; the other 26 of the 30 are
  // light. In black and white the width alone tells them apart.
  QCOMPARE(blackAndWhite.count(QStringLiteral(R"(stroke="#000000" stroke-width="1"/>)")), 4);
  QCOMPARE(blackAndWhite.count(QStringLiteral(R"(stroke="#000000" stroke-width=".3"/>)")), 26);
  QVERIFY(!blackAndWhite.contains(QStringLiteral("#AAAAAA")) && !blackAndWhite.contains(QStringLiteral("#555555")));
}

// The size is 16 divided by the number of characters, with a limit of 14 in a cell and 12 in the
// key. Two characters give 8 and three give 5.33, below both limits, so cell and key agree.
void PortableChartPrintTest::symbolFontSizeShrinksWithItsLength_data() {
  QTest::addColumn<QString>("symbol");
  QTest::addColumn<QString>("cell");
  QTest::addColumn<QString>("key");
  QTest::newRow("one character") << QStringLiteral("X") << QStringLiteral("14.0") << QStringLiteral("12.0");
  // This character takes two UTF-16 units but must count as one, or it would shrink to 8.
  QTest::newRow("astral character") << QStringLiteral("\U0001F33C") << QStringLiteral("14.0") << QStringLiteral("12.0");
  QTest::newRow("two characters") << QStringLiteral("XY") << QStringLiteral("8.0") << QStringLiteral("8.0");
  QTest::newRow("three characters") << QStringLiteral("XYZ") << QStringLiteral("5.333333333333333")
                                    << QStringLiteral("5.333333333333333");
}
void PortableChartPrintTest::symbolFontSizeShrinksWithItsLength() {
  QFETCH(QString, symbol);
  QFETCH(QString, cell);
  QFETCH(QString, key);
  const QString svg = svgOf(chartText(2, 2, R"(<fullstitches><stitch x="0" y="0" palindex="1"/></fullstitches>)",
                                      paletteWithSymbols({symbol})));
  const QString text = QStringLiteral(
      R"(<text x="%1" y="%2" text-anchor="middle" dominant-baseline="central" font-family="sans-serif" font-size="%3" fill="#FFFFFF">%4</text>)");
  // The stitch is in the first cell, so its symbol is centred at 10, 10. The surrounding text
  // matches in both places, and only position and size differ.
  QVERIFY(svg.contains(text.arg("10.0", "10.0", cell, symbol)));
  // The key row's symbol: x 12, y 8 above the baseline at 20 × 2 + 84.
  QVERIFY(svg.contains(text.arg("12.0", "116.0", key, symbol)));
}

void PortableChartPrintTest::keyLabelsNameCountsAndStrands_data() {
  QTest::addColumn<QByteArray>("item");
  QTest::addColumn<int>("stitches");
  QTest::addColumn<QString>("label");
  const QString dash = QStringLiteral(" \u2014 ");
  QTest::newRow("one stitch") << QByteArray(R"(<palette_item index="1" number="DMC 310" name="Black" color="000000"/>)")
                              << 1 << "DMC 310 Black" + dash + "1 stitch using this thread";
  // The strand count is trimmed before use, and a count of 1 takes the singular.
  QTest::newRow("no stitches, one strand")
      << QByteArray(R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" strands=" 1 "/>)") << 0
      << "DMC 310 Black" + dash + "0 stitches using this thread; 1 strand";
  // A strands attribute that is present but blank is reported as not specified, while the first
  // row has no attribute and says nothing about strands.
  QTest::newRow("blank strands and back stitch strands")
      << QByteArray(R"(<palette_item index="1" number="A" name="B" color="000000" strands=" " bsstrands="2"/>)") << 2
      << "A B" + dash + "2 stitches using this thread; strands not specified; backstitch: 2 strands";
  // The parts of a blend take the place of the entry's own strands="3", which is not printed. A
  // part is named by its trimmed number or, without one, by its name; an empty part still appears,
  // as an unnamed thread.
  QTest::newRow("blend")
      << QByteArray(
             R"(<palette_item index="1" number="Blend" name="Mix" color="000000" strands="3"><blend number=" DMC 310 " strands="2"/>)"
             R"(<blend name=" Light " strands="1"/><blend/></palette_item>)")
      << 0
      << "Blend Mix" + dash +
             "0 stitches using this thread; blend: DMC 310 (2 strands) + Light (1 strand) + unnamed thread (strands "
             "not specified)";
}
void PortableChartPrintTest::keyLabelsNameCountsAndStrands() {
  QFETCH(QByteArray, item);
  QFETCH(int, stitches);
  QFETCH(QString, label);
  QByteArray body = "<fullstitches>";
  // The stitches go side by side in the one row, so a new data row can ask for at most the chart's
  // four columns.
  for (int i = 0; i < stitches; ++i) body += "<stitch x=\"" + QByteArray::number(i) + "\" y=\"0\" palindex=\"1\"/>";
  body += "</fullstitches>";
  const PortableChart chart = PortableChart::fromOxsUtf8(chartText(4, 1, body, item));
  const PortableChartPrint print(chart, kColor);
  QCOMPARE(print.keyLabel(chart.paletteEntries().front()), label);
  // The raw label can be searched for in the SVG because no data row holds a character that would
  // be escaped.
  QVERIFY(
      print.svg().contains(QStringLiteral(R"(font-size="12" fill="#000000">)") + label + QStringLiteral("</text>")));
}

void PortableChartPrintTest::contrastPicksTheStrongerText_data() {
  QTest::addColumn<QString>("colour");
  QTest::addColumn<QString>("text");
  QTest::newRow("black") << "000000"
                         << "#FFFFFF";
  QTest::newRow("white") << "ffffff"
                         << "#000000";
  QTest::newRow("mid grey") << "777777"
                            << "#000000";
  QTest::newRow("dark red") << "E31D42"
                            << "#FFFFFF";
  QTest::newRow("yellow") << "FFEE00"
                          << "#000000";
}
void PortableChartPrintTest::contrastPicksTheStrongerText() {
  QFETCH(QString, colour);
  QFETCH(QString, text);
  QCOMPARE(PortableChartPrint::contrast(colour), text);
}
// Length alone is not enough: "+12345", "0x1234" and " 12345" have six characters, and Qt's number
// parsing would accept them in base 16. The last string has six Arabic-Indic digits, which are
// digits to Unicode but not hexadecimal ones.
void PortableChartPrintTest::contrastRefusesWhatIsNoColour() {
  for (const char* bad : {"", "12345", "GGGGGG", "+12345", "#12345", "0x1234", " 12345", "1234567",
                          "\u0661\u0662\u0663\u0664\u0665\u0666"}) {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PortableChartPrint::contrast(QString::fromUtf8(bad)));
  }
}

void PortableChartPrintTest::escapingKeepsChartTextOutOfTheMarkup_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("escaped");
  QTest::newRow("markup") << QStringLiteral(R"(</svg><script>alert("x")</script>&)")
                          << QStringLiteral("&lt;/svg&gt;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;");
  // Tabs and line breaks become character references, because an XML reader would otherwise turn
  // them into spaces inside an attribute.
  QTest::newRow("line breaks") << QStringLiteral("a\tb\nc\rd") << QStringLiteral("a&#9;b&#10;c&#13;d");
  // XML 1.0 cannot hold these characters even as references, so they are replaced and not escaped.
  QTest::newRow("control characters") << QStringLiteral("a\u0001b\u001Fc\uFFFEd\uFFFF")
                                      << QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd\uFFFD");
  // An apostrophe needs no escaping, as the attributes in this output stand in double quotes.
  // U+007F is allowed in XML and stays.
  QTest::newRow("apostrophe and others stay")
      << QStringLiteral("it's \u00e9 \U0001F33C \u007F") << QStringLiteral("it's \u00e9 \U0001F33C \u007F");
}
void PortableChartPrintTest::escapingKeepsChartTextOutOfTheMarkup() {
  QFETCH(QString, text);
  QFETCH(QString, escaped);
  QCOMPARE(PortableChartPrint::escape(text), escaped);
}

// Title, author, copyright, thread names, symbols and copy labels full of
// markup and control characters: the SVG still reads back as XML and every
// text comes back as it was (characters XML cannot hold as U+FFFD).
void PortableChartPrintTest::hostileChartTextReadsBackAsText() {
  const QByteArray oxs = hostileChartText(3, 2);
  const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
  const PortableChartPrint print(chart, kColor);
  const QString svg = print.svg();
  QXmlStreamReader reader(svg);
  QStringList texts;
  int scripts = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    // A script element here would mean that chart text had become markup.
    if (reader.isStartElement() && reader.name() == QLatin1String("script")) ++scripts;
    // readElementText reports an error if it meets a child element, so a stray tag inside a text
    // would also show up in hasError below.
    if (reader.isStartElement() && reader.name() == QLatin1String("text")) texts.push_back(reader.readElementText());
  }
  QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
  QCOMPARE(scripts, 0);
  // The title cannot come back exactly: its U+0001 was replaced on the way out, so the expected
  // text gets the same replacement.
  const QString readable = QString(chart.title()).replace(QChar(0x0001), QChar(0xFFFD));
  QVERIFY(texts.contains(readable));
  QVERIFY(texts.contains(chart.author() + QLatin1Char(' ') + chart.copyright()));
  QVERIFY(texts.contains(print.keyLabel(chart.paletteEntries().front())));
  QVERIFY(texts.contains(QStringLiteral("<&>")));                        // the symbol
  QVERIFY(texts.contains(QStringLiteral("</text><script>x</script>")));  // the copy label
  // The writer puts no line breaks of its own between elements, and those in the chart text are
  // references, so a raw one would be unescaped text.
  QVERIFY(!svg.contains(QChar(0x0001)) && !svg.contains(QLatin1Char('\n')));
}

// Qt's XML reader finds one cell per full stitch in the chart group and one
// key row per colour.
void PortableChartPrintTest::svgReadsBackWithItsCellsAndKeyRows() {
  const QByteArray oxs = denseChartText(12, 9, 5);
  const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
  const PortableChartPrint print(chart, kColor);
  QXmlStreamReader reader(print.svg());
  int depth = 0;
  // -1 means that the reader is outside the chart group; inside, this holds the depth of the group
  // element itself.
  int groupDepth = -1;
  int cells = 0;
  int gridLines = 0;
  int swatches = 0;
  QStringList labels;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isEndElement()) {
      // Closing a child brings the depth back to the group's own, which is not below it. Closing
      // the group goes one lower and ends it.
      if (--depth < groupDepth) groupDepth = -1;
      continue;
    }
    if (!reader.isStartElement()) continue;
    ++depth;
    const auto name = reader.name();
    const QXmlStreamAttributes attributes = reader.attributes();
    if (name == QLatin1String("g")) groupDepth = depth;
    const bool inGroup = groupDepth >= 0 && depth > groupDepth;
    if (inGroup && name == QLatin1String("rect")) ++cells;
    if (inGroup && name == QLatin1String("path")) ++gridLines;
    // Outside the group the 16-unit width picks the key's swatches from the other rectangles.
    if (!inGroup && name == QLatin1String("rect") && attributes.value(QLatin1String("width")) == QLatin1String("16"))
      ++swatches;
    // Key labels begin at x 28, to the right of their swatch, which separates them from the title,
    // the notes and the key's symbols.
    if (!inGroup && name == QLatin1String("text") && attributes.value(QLatin1String("x")) == QLatin1String("28")) {
      labels.push_back(reader.readElementText());
      // readElementText has already consumed the closing tag, so the loop will not see it and the
      // depth must be lowered here.
      --depth;
    }
  }
  QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
  QCOMPARE(cells, 12 * 9);
  // 12 columns have 13 lines and 9 rows have 10.
  QCOMPARE(gridLines, 13 + 10);
  QCOMPARE(swatches, 5);
  QStringList expected;
  for (const PaletteEntry& entry : chart.paletteEntries()) expected.push_back(print.keyLabel(entry));
  // Comparing whole lists also requires the key to follow the palette's order.
  QCOMPARE(labels, expected);
}

void PortableChartPrintTest::theSmallestAndALargeChartPrint_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("pages");
  QTest::newRow("1 x 1") << 1 << 1 << 1;
  // A page holds 50 columns and 70 rows: 500 columns need 10 pages across and 500 rows need 8
  // down, the last one partly filled.
  QTest::newRow("500 x 500") << 500 << 500 << 80;
}
void PortableChartPrintTest::theSmallestAndALargeChartPrint() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, pages);
  // A stitch in each corner and a back stitch across the whole chart.
  const QByteArray body = "<fullstitches><stitch x=\"0\" y=\"0\" palindex=\"1\"/><stitch x=\"" +
                          QByteArray::number(width - 1) + "\" y=\"" + QByteArray::number(height - 1) +
                          "\" palindex=\"2\"/></fullstitches>" + "<backstitches><backstitch x1=\"0\" y1=\"0\" x2=\"" +
                          QByteArray::number(width) + "\" y2=\"" + QByteArray::number(height) +
                          "\" palindex=\"2\"/></backstitches>";
  const PortableChart chart = PortableChart::fromOxsUtf8(chartText(width, height, body));
  for (const ChartCopyStyle style : {kColor, kBlackAndWhite}) {
    const PortableChartPrint print(chart, style);
    QXmlStreamReader reader(print.svg());
    while (!reader.atEnd()) reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    const QString html = print.html();
    QCOMPARE(html.count(QStringLiteral("<section class=\"page\">")), pages);
    QVERIFY(html.endsWith(QStringLiteral("</section></body></html>")));
    // The page as a whole is HTML with an unclosed meta tag and would not pass an XML reader, so
    // each page's drawing is read on its own.
    for (const QString& fragment : chartPageFragments(html)) {
      QXmlStreamReader page(fragment);
      while (!page.atEnd()) page.readNext();
      QVERIFY2(!page.hasError(), qPrintable(page.errorString()));
    }
  }
}

// HTML pages.

void PortableChartPrintTest::pagesCutTheChartIntoWindows_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<QStringList>("headings");
  QTest::addColumn<QStringList>("viewBoxes");
  const QString dash = QStringLiteral(" \u2014 columns ");
  // Takes first and last column, then first and last row, counted from 1 with both ends included.
  const auto heading = [dash](int c1, int c2, int r1, int r2) {
    return QStringLiteral("Test") + dash +
           QStringLiteral("%1\u2013%2, rows %3\u2013%4").arg(c1).arg(c2).arg(r1).arg(r2);
  };
  QTest::newRow("one page") << 50 << 70 << QStringList{heading(1, 50, 1, 70)} << QStringList{"0 0 1000 1400"};
  // Column 51 opens a second page whose heading ends at the chart's edge. Its viewBox keeps the
  // full 1000 by 1400 units, so the cells print at the same scale on both pages.
  QTest::newRow("a column more") << 51 << 70 << QStringList{heading(1, 50, 1, 70), heading(51, 51, 1, 70)}
                                 << QStringList{"0 0 1000 1400", "1000 0 1000 1400"};
  // Pages go across before they go down: the first three share rows 1 to 70. The fourth starts at
  // row 71, which is 70 × 20 = 1400 units.
  QTest::newRow("nine pages") << 120 << 150 << QStringList{heading(1, 50, 1, 70),      heading(51, 100, 1, 70),
                                                           heading(101, 120, 1, 70),   heading(1, 50, 71, 140),
                                                           heading(51, 100, 71, 140),  heading(101, 120, 71, 140),
                                                           heading(1, 50, 141, 150),   heading(51, 100, 141, 150),
                                                           heading(101, 120, 141, 150)}
                              << QStringList{"0 0 1000 1400",    "1000 0 1000 1400",    "2000 0 1000 1400",
                                             "0 1400 1000 1400", "1000 1400 1000 1400", "2000 1400 1000 1400",
                                             "0 2800 1000 1400", "1000 2800 1000 1400", "2000 2800 1000 1400"};
}
void PortableChartPrintTest::pagesCutTheChartIntoWindows() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(QStringList, headings);
  QFETCH(QStringList, viewBoxes);
  const QString html = htmlOf(chartText(width, height, ""));
  static const QRegularExpression page(
      QStringLiteral("<section class=\"page\"><h2>([^<]*)</h2><p>([^<]*)</p><svg class=\"chart\" "
                     "xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"([^\"]*)\">"));
  QStringList gotHeadings;
  QStringList gotBoxes;
  for (const QRegularExpressionMatch& match : page.globalMatch(html)) {
    gotHeadings.push_back(match.captured(1));
    gotBoxes.push_back(match.captured(3));
    QCOMPARE(match.captured(2), QStringLiteral(" "));
  }
  // Matches are taken in document order, so the lists also fix the number and the order of the
  // pages.
  QCOMPARE(gotHeadings, headings);
  QCOMPARE(gotBoxes, viewBoxes);
}

void PortableChartPrintTest::elementsAtAPageEdgeLieOnBothPages() {
  // Stitches in the last column of the first page and the one before it.
  const QString html = htmlOf(chartText(
      51, 3, R"(<fullstitches><stitch x="48" y="0" palindex="1"/><stitch x="49" y="1" palindex="2"/></fullstitches>)"));
  const QStringList pages = chartPageFragments(html);
  QCOMPARE(pages.size(), 2);
  // Page one shows 0 to 1000 and page two starts at 1000. Column 49 covers 980 to 1000 and touches
  // that edge, so its cell and symbol are on both pages, like the line at 1000. Positions stay in
  // chart units on both; the viewBox does the shifting.
  for (const char* both : {R"(<path d="M1000 0V60")", R"(<use href="#c1" x="980.0" y="20.0"/>)",
                           R"(<use href="#s1" x="990.0" y="30.0"/>)", R"(<path d="M0 20H1020")"}) {
    QVERIFY2(pages[0].contains(QLatin1String(both)) && pages[1].contains(QLatin1String(both)), both);
  }
  // Column 48 ends at 980, short of the edge, and belongs to the first page alone.
  for (const char* first : {R"(<path d="M0 0V60")", R"(<path d="M980 0V60")", R"(<use href="#c0" x="960.0" y="0.0"/>)",
                            R"(<use href="#s0" x="970.0" y="10.0"/>)"}) {
    QVERIFY2(pages[0].contains(QLatin1String(first)) && !pages[1].contains(QLatin1String(first)), first);
  }
  QVERIFY(pages[1].contains(QLatin1String(R"(<path d="M1020 0V60")")));
  QVERIFY(!pages[0].contains(QLatin1String(R"(<path d="M1020 0V60")")));
}

// The sizes follow the rule for cells, 16 over the number of characters with a limit of 14. The
// escaped symbol counts as its three characters and not as thirteen, hence 5.33. The limit itself
// is written "14", computed sizes with a fraction.
void PortableChartPrintTest::swatchesSizeTheirSymbols_data() {
  QTest::addColumn<ChartCopyStyle>("style");
  QTest::addColumn<QStringList>("swatches");
  QTest::newRow("colour") << kColor
                          << QStringList{
                                 R"(font-size:14px;background:#336699;color:#FFFFFF">X)",
                                 R"(font-size:8.0px;background:#336699;color:#FFFFFF">XY)",
                                 R"(font-size:5.333333333333333px;background:#336699;color:#FFFFFF">&lt;&amp;&gt;)"};
  QTest::newRow("black and white")
      << kBlackAndWhite
      << QStringList{R"(font-size:14px;background:#FFFFFF;color:#000000">X)",
                     R"(font-size:8.0px;background:#FFFFFF;color:#000000">XY)",
                     R"(font-size:5.333333333333333px;background:#FFFFFF;color:#000000">&lt;&amp;&gt;)"};
}
void PortableChartPrintTest::swatchesSizeTheirSymbols() {
  QFETCH(ChartCopyStyle, style);
  QFETCH(QStringList, swatches);
  const QString html = htmlOf(chartText(2, 2, "", paletteWithSymbols({"X", "XY", "&lt;&amp;&gt;"})), style);
  // The capture ends at the first "<", so a symbol written without escaping would be cut off or
  // not match.
  static const QRegularExpression swatch(QStringLiteral(R"(<li><span class="swatch" style="([^<]*)</span>)"));
  QStringList got;
  for (const QRegularExpressionMatch& match : swatch.globalMatch(html)) got.push_back(match.captured(1));
  QCOMPARE(got, swatches);
}

void PortableChartPrintTest::theAliasParagraphFollowsTheNotes_data() {
  QTest::addColumn<QStringList>("symbols");
  QTest::newRow("unique") << QStringList{"X", "O"};
  QTest::newRow("repeated") << QStringList{"X", "X"};
  QTest::newRow("missing") << QStringList{"X", ""};
}
void PortableChartPrintTest::theAliasParagraphFollowsTheNotes() {
  QFETCH(QStringList, symbols);
  const PortableChart chart = PortableChart::fromOxsUtf8(chartText(2, 2, "", paletteWithSymbols(symbols)));
  const PortableChartPrint print(chart, kColor);
  const QString alias =
      QStringLiteral("Missing or repeated symbols use unique symbols in this copy. Your editable chart is unchanged.");
  // Comparing two truth values checks both directions: the sentence appears with a third note and
  // is absent without one.
  QCOMPARE(print.svg().contains(alias), print.notes().size() == 3);
  QCOMPARE(print.html().contains(QStringLiteral("<p>") + alias + QStringLiteral("</p>")), print.notes().size() == 3);
}

void PortableChartPrintTest::htmlHeadAndKeyEscapeTheChartText() {
  const QByteArray oxs = hostileChartText(3, 2);
  const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
  const PortableChartPrint print(chart, kBlackAndWhite);
  const QString html = print.html();
  const QString title = PortableChartPrint::escape(chart.title());
  QVERIFY(html.startsWith(QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>") +
                          title + QStringLiteral(" \u2014 printable chart</title><style>body{")));
  QVERIFY(html.contains(QStringLiteral("<p>Black and white. These pages include the whole pattern")));
  QVERIFY(html.contains(QStringLiteral("<section class=\"legend\"><h2>") + title +
                        QStringLiteral(" \u2014 thread key</h2><p>")));
  // The title and names contain script tags, which may appear in the page only in escaped form.
  QCOMPARE(html.count(QStringLiteral("<script")), 0);
  // The shapes' definitions and the one page.
  QCOMPARE(html.count(QStringLiteral("</svg>")), 2);
  // The shared shapes hold chart text too; the last definition is the symbol, escaped like the
  // rest.
  QVERIFY(html.contains(QStringLiteral(R"(fill="#000000">&lt;&amp;&gt;</text></defs></svg>)")));
  QVERIFY(!html.contains(QChar(0x0001)) && !html.contains(QLatin1Char('\n')));
}

void PortableChartPrintTest::pagesDrawTheirCellsFromSharedShapes_data() {
  // Ids count from 0 in palette order, one less than the index. The shapes carry no position,
  // because the pages supply it. Black and white adds h1 for the back stitch label of the second
  // colour; the first colour has no such mark, so there is no h0.
  QTest::addColumn<ChartCopyStyle>("style");
  QTest::addColumn<QStringList>("definitions");
  QTest::newRow("colour") << kColor
                          << QStringList{R"(<rect id="c0" width="20" height="20" fill="#336699"/>)",
                                         R"(<text id="s0" text-anchor="middle" dominant-baseline="central" )"
                                         R"(font-family="sans-serif" font-size="14.0" fill="#FFFFFF">X</text>)",
                                         R"(<rect id="c1" width="20" height="20" fill="#336699"/>)",
                                         R"(<text id="s1" text-anchor="middle" dominant-baseline="central" )"
                                         R"(font-family="sans-serif" font-size="8.0" fill="#FFFFFF">XY</text>)"};
  QTest::newRow("black and white")
      << kBlackAndWhite
      << QStringList{R"(<rect id="c0" width="20" height="20" fill="#FFFFFF"/>)",
                     R"(<text id="s0" text-anchor="middle" dominant-baseline="central" )"
                     R"(font-family="sans-serif" font-size="14.0" fill="#000000">X</text>)",
                     R"(<rect id="c1" width="20" height="20" fill="#FFFFFF"/>)",
                     R"(<text id="s1" text-anchor="middle" dominant-baseline="central" )"
                     R"(font-family="sans-serif" font-size="8.0" fill="#000000">XY</text>)",
                     R"(<text id="h1" text-anchor="middle" dominant-baseline="central" font-family="sans-serif" )"
                     R"(font-size="8.0" fill="#000000" stroke="#FFFFFF" stroke-width="2" paint-order="stroke" )"
                     R"(stroke-linejoin="round">XY</text>)"};
}
void PortableChartPrintTest::pagesDrawTheirCellsFromSharedShapes() {
  QFETCH(ChartCopyStyle, style);
  QFETCH(QStringList, definitions);
  // Three cells in two colours and a back stitch in the second; the page
  // window reaches below the chart, where the SVG has its thread key.
  const QByteArray body =
      R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="2"/>)"
      R"(<stitch x="2" y="1" palindex="2"/></fullstitches>)"
      R"(<backstitches><backstitch x1="0" y1="1" x2="3" y2="2" palindex="2"/></backstitches>)";
  const QString html = htmlOf(chartText(3, 2, body, paletteWithSymbols({"X", "XY"})), style);
  const qsizetype body0 = html.indexOf(QStringLiteral("<body>"));
  const qsizetype controls = html.indexOf(QStringLiteral("<div class=\"controls\">"));
  QVERIFY(body0 >= 0 && controls > body0);
  // The shapes have to come before the controls and the pages, and comparing this stretch as a
  // whole rules out extra or unused definitions.
  const QString shapes = html.mid(body0, controls - body0);
  QVERIFY2(shapes.startsWith(QStringLiteral(
               R"(<body><svg xmlns="http://www.w3.org/2000/svg" width="0" height="0" style="position:absolute" )"
               R"(aria-hidden="true"><defs>)")),
           qPrintable(shapes));
  QCOMPARE(shapes, QStringLiteral("<body><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\" "
                                  "style=\"position:absolute\" aria-hidden=\"true\"><defs>") +
                       definitions.join(QString()) + QStringLiteral("</defs></svg>"));
  const QStringList pages = chartPageFragments(html);
  QCOMPARE(pages.size(), 1);
  const QString& page = pages[0];
  // As in the SVG, the marks precede the grid, so the text up to the first path holds the page's
  // opening tag and its marks.
  const QString marks = page.left(page.indexOf(QStringLiteral("<path ")));
  // Each cell is placed by its corner and its symbol by the centre, 10 units further both ways:
  // the stitch at column 2, row 1 has 40, 20 and 50, 30. The back stitch is written out in place,
  // since its shape is not shared.
  QString expected = QStringLiteral(
      R"(<use href="#c0" x="0.0" y="0.0"/><use href="#s0" x="10.0" y="10.0"/>)"
      R"(<use href="#c1" x="20.0" y="0.0"/><use href="#s1" x="30.0" y="10.0"/>)"
      R"(<use href="#c1" x="40.0" y="20.0"/><use href="#s1" x="50.0" y="30.0"/>)"
      R"(<line x1="0.0" y1="20.0" x2="60.0" y2="40.0" stroke="{C}" stroke-width="2"/>)");
  expected.replace(QStringLiteral("{C}"), style == kColor ? QStringLiteral("#336699") : QStringLiteral("#000000"));
  // The line's middle is 30, 30 and the label goes 6 above it, at 24. It is far enough from the
  // edges not to be moved.
  if (style == kBlackAndWhite) expected += QStringLiteral(R"(<use href="#h1" x="30.0" y="24.0"/>)");
  QCOMPARE(marks, page.left(page.indexOf(QStringLiteral(">")) + 1) + expected);
  // Only the chart group is cut into pages: the key's swatches and symbols stay off them.
  QCOMPARE(page.count(QStringLiteral("<text")), 0);
  // Cells and symbols appear on a page as references, so a rectangle or text element here could
  // only be one that escaped the sharing or came from the key.
  QCOMPARE(page.count(QStringLiteral("<rect")), 0);
}

#endif  // Q_MOC_RUN

// The class is declared in a source file, so the moc output has to be included below for its
// meta-object code to be compiled.
VELMORIN_PORTABLE_SUITE(PortableChartPrintTest)
#include "portable_chart_print_test.moc"

// Reading OXS text into the portable chart model: refusals and their
// messages, what becomes a mark, the cell index and the palette rows.

#include <QtTest>

#include "app/portable/portable_chart.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

// Feeds chart text to the PortableChart readers and checks what comes out: the exact refusal
// message for bad input, or the marks, cells and palette rows for good input. The refusal cases
// form a table that one slot replays through both the byte reader and the string reader. The other
// slots start from chartText, literal XML or a fixture and query the parsed model, and two of them
// also write the model back and compare the bytes. The slots share no state, so their order does
// not matter.
class PortableChartReadTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before the slot of the same name without _data, then runs that slot once
  // per row. The column names and types have to match its QFETCH lines.
  void refusesWithAFinishedSentence_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, const QByteArray& text, const char* message) {
      QTest::newRow(name) << text << QString::fromUtf8(message);
    };
    row("root of another name", "<pattern><properties/></pattern>", "This file is not an OXS chart.");
    row("no properties", "<chart><palette/></chart>", "Chart properties are missing.");
    // A dimension has to be a whole number, so even 40.0 is refused. Stitch coordinates are
    // looser: readsMarksInKindOrder reads an x of 2.7.
    row("real chart width", R"(<chart><properties chartwidth="40.0" chartheight="4"/></chart>)",
        "Invalid chartwidth in properties.");
    row("missing chart height", R"(<chart><properties chartwidth="4"/></chart>)", "Invalid chartheight in properties.");
    row("negative width", R"(<chart><properties chartwidth="-1" chartheight="4"/></chart>)",
        "Invalid chartwidth in properties.");
    // 99999999999 is above 2147483647, so reading it as an int fails. The result is the
    // unreadable-value message, not the one about the 1 to 8192 range.
    row("width past int", R"(<chart><properties chartwidth="99999999999" chartheight="4"/></chart>)",
        "Invalid chartwidth in properties.");
    // Zero reads as a number and fails the range check afterwards, whereas -1 above is already
    // refused as unreadable. The two messages keep these stages apart.
    row("zero width", R"(<chart><properties chartwidth="0" chartheight="4"/></chart>)",
        "Chart dimensions must be between 1 and 8192.");
    row("too tall", R"(<chart><properties chartwidth="4" chartheight="8193"/></chart>)",
        "Chart dimensions must be between 1 and 8192.");
    row("no palette element", R"(<chart><properties chartwidth="4" chartheight="4"/></chart>)",
        "The chart has no palette.");
    // The empty fourth argument gives a palette without items, which is refused with the same
    // message as a chart that has no palette element.
    row("palette without items", chartText(4, 4, "", ""), "The chart has no palette.");
    row("repeated index", chartText(4, 4, "", R"(<palette_item index="3" color="000000"/><palette_item index="3" color="FFFFFF"/>)"),
        "The chart has an invalid palette.");
    row("colour with #", chartText(4, 4, "", "<palette_item index=\"1\" color=\"#000000\"/>"), "The chart has an invalid palette.");
    row("colour missing", chartText(4, 4, "", R"(<palette_item index="1"/>)"), "The chart has an invalid palette.");
    // An index that is no number names its field, while a repeated index or a bad colour gives the
    // general palette message.
    row("index unreadable", chartText(4, 4, "", R"(<palette_item index="one" color="000000"/>)"),
        "Invalid index in palette_item.");
    // Columns of a chart 4 wide run from 0 to 3, so a full stitch at x 4 is the first one outside.
    // A back stitch end may lie on that line, as backStitchOnTheEdgeIsFiledUnderTheLastCell shows.
    row("full stitch at the width", chartText(4, 4, R"(<fullstitches><stitch x="4" y="0" palindex="1"/></fullstitches>)"),
        "A stitch lies outside the chart.");
    row("negative coordinate", chartText(4, 4, R"(<fullstitches><stitch x="-1" y="0" palindex="1"/></fullstitches>)"),
        "Invalid x in stitch.");
    // "inf" and "nan" are spellings that some number parsers accept, so these two rows pin that a
    // coordinate must be finite.
    row("infinite coordinate", chartText(4, 4, R"(<fullstitches><stitch x="1" y="inf" palindex="1"/></fullstitches>)"),
        "Invalid y in stitch.");
    row("coordinate not a number", chartText(4, 4, R"(<fullstitches><stitch x="nan" y="1" palindex="1"/></fullstitches>)"),
        "Invalid x in stitch.");
    row("back stitch past the edge",
        chartText(4, 4, R"(<backstitches><backstitch x1="0" y1="0" x2="4.5" y2="1" palindex="1"/></backstitches>)"),
        "A stitch lies outside the chart.");
    // The message names x1 although an ornament may give x instead, as the knot in
    // readsMarksInKindOrder does. It appears when neither is present.
    row("ornament without any x", chartText(4, 4, R"(<ornaments_inc_knots_and_beads><object y1="1" palindex="1"/></ornaments_inc_knots_and_beads>)"),
        "Invalid x1 in object.");
    // An unreadable palindex on a full stitch counts as a colour the palette lacks. A part stitch
    // without palindex1 is reported as an invalid field instead.
    row("unreadable colour", chartText(4, 4, R"(<fullstitches><stitch x="0" y="0" palindex="abc"/></fullstitches>)"),
        "A stitch refers to a missing palette color.");
    row("colour not in the palette", chartText(4, 4, R"(<fullstitches><stitch x="0" y="0" palindex="99"/></fullstitches>)"),
        "A stitch refers to a missing palette color.");
    row("part stitch without a first colour", chartText(4, 4, R"(<partstitches><partstitch x="0" y="0"/></partstitches>)"),
        "Invalid palindex1 in partstitch.");
    row("part stitch second colour missing",
        chartText(4, 4, R"(<partstitches><partstitch x="0" y="0" palindex1="1" palindex2="7"/></partstitches>)"),
        "A stitch refers to a missing palette color.");
    // Accepted spellings elsewhere in these tests are "1", "true" and "TRUE"; another word is
    // refused rather than read as unmarked.
    row("progress flag yes", chartText(4, 4, R"(<fullstitches><stitch x="0" y="0" palindex="1" marked="yes"/></fullstitches>)"),
        "A stitch has an invalid progress flag.");
    // The column points at the start of the wrong end tag: <chart> takes 7 characters and
    // <properties> 12, so </chart> begins at column 20.
    row("not XML", "<chart><properties></chart>",
        "The text is not well-formed XML: the end tag </chart> does not match <properties> (line 1, column 20).");
  }
  // Both entry points must refuse with the same sentence, so a check added to one reader has to be
  // reached from the other as well.
  void refusesWithAFinishedSentence() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QCOMPARE(refusal([&] { PortableChart::fromOxsUtf8(text); }), message);
    QCOMPARE(refusal([&] { PortableChart::fromOxs(QString::fromUtf8(text)); }), message);
  }

  void sizeLimitIsFiftyMebibytes() {
    // A chart padded with a comment to exactly the limit.
    QByteArray prefix = chartText(2, 2, "");
    // sizeof counts the terminating null, so 9 - 1 = 8 characters go: the closing tag. This relies
    // on chartText ending in exactly </chart>, with nothing after it.
    prefix.chop(int(sizeof "</chart>") - 1);
    prefix += "<!--";
    const QByteArray suffix = "--></chart>";
    // The filler is the limit less prefix and suffix, so the text comes out at exactly
    // kMaxTextBytes. Plain x characters keep the comment valid, since "--" may not occur inside
    // one.
    QByteArray text = prefix + QByteArray(PortableChart::kMaxTextBytes - prefix.size() - suffix.size(), 'x') + suffix;
    QCOMPARE(text.size(), PortableChart::kMaxTextBytes);
    QCOMPARE(PortableChart::fromOxsUtf8(text).width(), 2);
    // A space after the root element is still well-formed XML, so the size is the one reason left
    // for refusing this text.
    text.append(' ');
    QCOMPARE(refusal([&] { PortableChart::fromOxsUtf8(text); }), QStringLiteral("The chart exceeds the 50 MB import limit."));
  }

  // The root is matched by its local name, so the c: prefix does no harm. Index 0 alone is enough
  // of a palette, and a chart without a title gets a placeholder.
  void acceptsAPrefixedRootAndAClothOnlyPalette() {
    const PortableChart chart = PortableChart::fromOxsUtf8(
        R"(<c:chart xmlns:c="urn:c"><properties chartwidth="3" chartheight="2"/><palette><palette_item index="0" color="ffffff"/></palette></c:chart>)");
    QCOMPARE(chart.width(), 3);
    QCOMPARE(chart.height(), 2);
    QCOMPARE(chart.paletteIndices(), QList<int>{0});
    QVERIFY(chart.marks().empty());
    QCOMPARE(chart.title(), QStringLiteral("Untitled chart"));
  }

  void readsMarksInKindOrder() {
    // The layers stand in the reverse of the expected order, so the result cannot simply follow
    // the file. Nine elements yield five marks: the copylabel, the stitch without palindex, the
    // stitch with palindex 0 and the second fullstitches block are left out.
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        6, 5,
        R"(<ornaments_inc_knots_and_beads><object objecttype="copylabel"/><object objecttype="knot" x="1.5" y="1.5" palindex="2"/></ornaments_inc_knots_and_beads>)"
        R"(<backstitches><backstitch x1="1" y1="1" x2="6" y2="5" palindex="1"/></backstitches>)"
        R"(<partstitches><partstitch x="0" y="0" palindex1="4" palindex2="4"/><partstitch x="1" y="0" palindex1="0" palindex2="5"/></partstitches>)"
        R"(<fullstitches><stitch x="2.7" y="0.2" palindex="1" marked="TRUE"/><stitch x="3" y="0"/><stitch x="4" y="0" palindex="0"/></fullstitches>)"
        R"(<fullstitches><stitch x="5" y="4" palindex="1"/></fullstitches>)",
        R"(<palette_item index="0" color="FFFFFF"/><palette_item index="1" color="000000"/><palette_item index="2" color="FF0000"/>)"
        R"(<palette_item index="4" color="00FF00"/><palette_item index="5" color="0000FF"/>)"));
    const std::vector<PortableMark>& marks = chart.marks();
    QCOMPARE(marks.size(), std::size_t{5});
    const PortableKind kinds[] = {PortableKind::full, PortableKind::part, PortableKind::part, PortableKind::back,
                                  PortableKind::ornament};
    for (std::size_t i = 0; i < marks.size(); ++i) QCOMPARE(marks[i].kind(), kinds[i]);
    // A full stitch at 2.7, 0.2 lies in column 2, row 0, and counts as marked.
    QCOMPARE(chart.cellOf(marks[0]), 2);
    QVERIFY(marks[0].marked());
    // Equal colours 4 and 4 collapse to one index.
    QCOMPARE(std::vector<int>(marks[1].indices().begin(), marks[1].indices().end()), std::vector<int>{4});
    // Index 0 is dropped from a part stitch, so 0 and 5 leave just 5.
    QCOMPARE(std::vector<int>(marks[2].indices().begin(), marks[2].indices().end()), std::vector<int>{5});
    // A back stitch is filed under its first point; an ornament at 1.5, 1.5 in cell (1, 1).
    QCOMPARE(chart.cellOf(marks[3]), 1 * 6 + 1);
    // The end point keeps its value on the chart's far edge, 6.0 for a width of 6; it is not
    // pulled back into the last column.
    QCOMPARE(marks[3].x2(), 6.0);
    QCOMPARE(chart.cellOf(marks[4]), 1 * 6 + 1);
    // The partstitch element has no direction attribute, so 1 is the default.
    QCOMPARE(marks[1].direction(), 1);
    QCOMPARE(chart.at(1, 1).size(), 2);
    // The third argument narrows the cell to one palette index: the back stitch there has colour 1
    // and the ornament colour 2.
    QCOMPARE(chart.at(1, 1, 2).size(), 1);
    QCOMPARE(chart.at(1, 1, 2).front()->kind(), PortableKind::ornament);
    QVERIFY(chart.at(5, 4).isEmpty());  // the second fullstitches is not read
    QVERIFY(chart.at(-1, 0).isEmpty());
    QCOMPARE(chart.completed(), 1);
  }

  // The first point (4, 3) lies on the outer corner of a 4 by 3 chart, where no cell begins. It is
  // held to column 3, row 2, which gives cell 2 * 4 + 3 = 11.
  void backStitchOnTheEdgeIsFiledUnderTheLastCell() {
    const PortableChart chart = PortableChart::fromOxsUtf8(
        chartText(4, 3, R"(<backstitches><backstitch x1="4" y1="3" x2="4" y2="0" palindex="1"/></backstitches>)"));
    QCOMPARE(chart.cellOf(chart.marks().front()), 2 * 4 + 3);
  }

  void paletteRowsCountStitches() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 4,
        R"(<fullstitches><stitch x="0" y="0" palindex="1" marked="1"/><stitch x="1" y="0" palindex="1"/></fullstitches>)"
        R"(<partstitches><partstitch x="2" y="0" palindex1="1" palindex2="2" marked="true"/></partstitches>)",
        R"(<palette_item index="0" number="cloth" color="FFFFFF"/><palette_item index="2" number="DMC 666" name="Red" color="e31d42" symbol="O"/>)"
        R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/><palette_item index="3" color="00FF00"/>)"));
    // Rows keep the order of the file, 2, 1, 3, and leave out index 0. The last two values are
    // stitches and finished stitches: colour 1 has two full stitches and a share in the part
    // stitch, so 3, of which 2 are marked. A part stitch counts for both of its colours.
    const QList<PaletteEntry> expected{
        PaletteEntry(2, QStringLiteral("DMC 666"), QStringLiteral("Red"), QStringLiteral("e31d42"), QStringLiteral("O"), 1, 1),
        PaletteEntry(1, QStringLiteral("DMC 310"), QStringLiteral("Black"), QStringLiteral("000000"), QStringLiteral("X"), 3, 2),
        PaletteEntry(3, QString(), QString(), QStringLiteral("00FF00"), QString(), 0, 0)};
    QCOMPARE(chart.paletteEntries(), expected);
  }

  void suppliesSplitBlends() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 4, R"(<fullstitches><stitch x="0" y="0" palindex="2"/></fullstitches>)",
        R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)"
        R"(<palette_item index="2" number="blend" name="Mix" color="808080" symbol="M">)"
        R"(<blend number="DMC 310" name="Black" color="000000" strands="1"/><blend number="DMC B5200" name="White" color="white"/></palette_item>)"));
    // The blend with index 2 becomes one row per strand colour, numbered on as 2 and 3, each with
    // the blend's symbol and its one stitch. "white" is no six-digit colour, so that row falls
    // back to the blend's 808080, and missing strands show as "?".
    const QList<PaletteEntry> expected{
        PaletteEntry(1, QStringLiteral("DMC 310"), QStringLiteral("Black"), QStringLiteral("000000"), QStringLiteral("X"), 0, 0),
        PaletteEntry(2, QStringLiteral("DMC 310"), QStringLiteral("Black (blend: 1 strand(s))"), QStringLiteral("000000"),
                     QStringLiteral("M"), 1, 0),
        PaletteEntry(3, QStringLiteral("DMC B5200"), QStringLiteral("White (blend: ? strand(s))"), QStringLiteral("808080"),
                     QStringLiteral("M"), 1, 0)};
    QCOMPARE(chart.suppliesEntries(), expected);
  }

  void readsTheFilesTheEngineWrites() {
    const PortableChart chart = PortableChart::fromOxsUtf8(fixture("fuzz/fuzz_oxs/every_layer.oxs"));
    QCOMPARE(chart.title(), QStringLiteral("All \"layers\""));
    QCOMPARE(chart.author(), QStringLiteral("A & B"));
    QCOMPARE(chart.marks().size(), std::size_t{8});
    QCOMPARE(chart.completed(), 4);
    // Reading and writing without an edit in between must give back the very same bytes.
    QCOMPARE(chart.oxsUtf8(), fixture("fuzz/fuzz_oxs/every_layer.oxs"));
  }

  // Comments, CDATA, a document type, both quote styles, unknown elements
  // and attributes: after an edit, everything but the edit is as it was.
  void editKeepsWhatTheModelDoesNotKnow() {
    const QByteArray text = fixture("portable/every_node_kind.oxs");
    PortableChart chart = PortableChart::fromOxsUtf8(text);
    QCOMPARE(chart.oxsUtf8(), text);
    QCOMPARE(chart.title(), QStringLiteral("Garden & bees"));
    // Cell 1 is column 1, row 0, because cells are numbered row by row from 0.
    chart.paintCells({1}, 1, false);
    QByteArray expected = text;
    // The new stitch goes directly before the closing tag, behind the line break and indent
    // already there, and the CRLF endings stay. If this pattern were not found, expected would
    // remain the unedited text and the comparison below would fail.
    expected.replace("extra=\"\"/>\r\n  </fullstitches>",
                     "extra=\"\"/>\r\n  <stitch x=\"1\" y=\"0\" palindex=\"1\"/></fullstitches>");
    QCOMPARE(chart.oxsUtf8(), expected);
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartReadTest)

#include "portable_chart_read_test.moc"

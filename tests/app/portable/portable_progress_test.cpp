// Progress of a portable chart: marking areas, finding the next unfinished
// stitch, the identity that ignores progress, and the progress backup.

#include <QCryptographicHash>
#include <QtTest>

#include "app/portable/portable_chart.h"
#include "app/portable/xml_document.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Three full stitches (the second complete) and one knot.
const QByteArray kTracked = chartText(
    4, 3,
    R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="1" palindex="2" marked="1"/>)"
    R"(<stitch x="3" y="2" palindex="1"/></fullstitches>)"
    R"(<ornaments_inc_knots_and_beads><object x1="2.5" y1="0.5" palindex="1" objecttype="knot"/></ornaments_inc_knots_and_beads>)"
    R"(<velmorin_progress marked="whatever"><velmorin_stitch x="1" y="1" marked="1"/></velmorin_progress>)");

// The identity as its definition reads: write, read again, remove every
// `marked` attribute at every depth, write, hash.
QString identityByDefinition(const PortableChart& chart) {
  // Works on a fresh parse of the written text, so the chart under test keeps its marks.
  XmlDocument doc = XmlDocument::parse(chart.oxsUtf8());
  const XmlName marked = doc.intern("marked");
  // An explicit stack reaches every depth without recursion. It visits siblings in reverse, which
  // doesn't matter because attributes are only removed and doc.write() decides the order of the
  // output.
  std::vector<XmlNode> pending{doc.documentNode()};
  while (!pending.empty()) {
    const XmlNode node = pending.back();
    pending.pop_back();
    if (doc.kind(node) == XmlNodeKind::element) doc.removeAttribute(node, marked);
    for (XmlNode child = doc.firstChild(node); child != kNoXmlNode; child = doc.nextSibling(child)) pending.push_back(child);
  }
  return QString::fromLatin1(QCryptographicHash::hash(doc.write(), QCryptographicHash::Sha256).toHex());
}

// Joins the stored `marked` values in the order of chart.marks(), with "-" where a mark has no
// such attribute. The raw text is kept, so a missing flag and a written "0" stay distinguishable:
// kTracked starts as "-1--". The document must know the name "marked", since the result of
// findName is used unchecked.
QByteArray flagsOf(const PortableChart& chart) {
  QByteArray flags;
  for (const PortableMark& mark : chart.marks()) {
    const auto value = chart.document().attribute(mark.element(), *chart.document().findName("marked"));
    flags += value ? QByteArray(value->data(), static_cast<qsizetype>(value->size())) : QByteArray("-");
  }
  return flags;
}

}  // namespace

class PortableProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void markAreaTakesCornersInAnyOrder() {
    PortableChart chart = PortableChart::blank(8, 8, QStringLiteral("Area"));
    chart.floodFill(0, 0, 1);
    // The corners are given from bottom right to top left, and both belong to the area: columns 3
    // to 5 and rows 2 to 5 make 3 × 4 = 12 stitches.
    QCOMPARE(chart.markArea(5, 5, 3, 2, true), 12);
    for (const PortableMark& mark : chart.marks()) {
      const bool inside = mark.x() >= 3 && mark.x() <= 5 && mark.y() >= 2 && mark.y() <= 5;
      QCOMPARE(mark.marked(), inside);
    }
    // Again: nothing changes and nothing is written.
    const QByteArray before = chart.oxsUtf8();
    QCOMPARE(chart.markArea(3, 2, 5, 5, true), 0);
    QCOMPARE(chart.oxsUtf8(), before);
    QCOMPARE(chart.completed(), 12);
    // The area covers all 64 stitches, but the result counts only the marks that changed, which
    // are the 12 done before.
    QCOMPARE(chart.markArea(0, 0, 7, 7, false), 12);
    QCOMPARE(chart.completed(), 0);
  }

  void backStitchNeedsBothEndsInside() {
    PortableChart chart = PortableChart::blank(8, 8, QStringLiteral("Back"));
    chart.addDetail(PortableKind::back, 2, 3, 6, 3, 1, 1, QString());
    // The stitch runs from x = 2 to x = 6, so an area ending at 5 holds only one of its ends.
    // Widened to 6 it counts, as an end lying on the edge is inside.
    QCOMPARE(chart.markArea(2, 3, 5, 3, true), 0);
    QCOMPARE(chart.markArea(2, 3, 6, 3, true), 1);
  }

  void markAreaByColour() {
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    // Colour 1 has two stitches and the knot, which gives 3. The stitch of colour 2 is left out
    // and shows "1" only because the chart came with it marked.
    QCOMPARE(chart.markArea(0, 0, 3, 2, true, 1), 3);
    QCOMPARE(flagsOf(chart), QByteArray("1111"));
    QCOMPARE(chart.markArea(0, 0, 3, 2, false, 2), 1);
    QCOMPARE(flagsOf(chart), QByteArray("1011"));
  }

  void upperCaseTrueCountsAndUnmarkingWritesZero() {
    PortableChart chart = PortableChart::fromOxsUtf8(
        chartText(2, 2, R"(<fullstitches><stitch x="0" y="0" palindex="1" marked="TRUE"/></fullstitches>)"));
    QCOMPARE(chart.completed(), 1);
    QCOMPARE(chart.markArea(0, 0, 0, 0, false), 1);
    QCOMPARE(flagsOf(chart), QByteArray("0"));
  }

  // The search follows cell numbers, counted along the rows of this chart four cells wide, and not
  // the order of the marks: the knot is the last mark, yet in cell 2 it comes right after the
  // stitch in cell 0. The finished stitch in cell 5 is passed over.
  void nextUnfinishedFollowsCells() {
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    const std::vector<PortableMark>& marks = chart.marks();  // cells 0, 5, 11 and the knot in 2
    // Turns the found mark into its cell number, with -1 for no mark left, so that each case below
    // is a single comparison.
    const auto cellOfNext = [&](std::optional<int> colour, std::optional<int> cursor, std::optional<XmlNode> current) {
      const PortableMark* next = chart.nextUnfinished(colour, cursor, current);
      return next ? chart.cellOf(*next) : -1;
    };
    QCOMPARE(cellOfNext(std::nullopt, std::nullopt, std::nullopt), 0);
    // The search starts beyond the cursor's cell, so the unfinished stitch in cell 0 itself is not
    // the answer.
    QCOMPARE(cellOfNext(std::nullopt, 0, std::nullopt), 2);
    QCOMPARE(cellOfNext(std::nullopt, 11, std::nullopt), 0);  // nothing beyond: the first
    QCOMPARE(cellOfNext(std::nullopt, std::nullopt, marks[2].element()), 0);  // wraps round
    QCOMPARE(cellOfNext(std::nullopt, std::nullopt, marks[0].element()), 2);
    QCOMPARE(cellOfNext(2, std::nullopt, std::nullopt), -1);  // its one stitch is done
    // With an unknown current mark the cursor still counts: the next stitch of colour 1 beyond
    // cell 5 is in cell 11, whereas a search without a starting point would give cell 0.
    QCOMPARE(cellOfNext(1, 5, kNoXmlNode - 1), 11);           // a mark no longer there
    chart.markArea(0, 0, 3, 2, true);
    // Once everything is done, wrapping round must end with no mark instead of returning the
    // current one.
    QCOMPARE(cellOfNext(std::nullopt, std::nullopt, marks[2].element()), -1);
  }

  void identityIgnoresProgressOnly() {
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    const QString identity = chart.identity();
    QCOMPARE(identity.size(), 64);
    QCOMPARE(identity, identity.toLower());
    // The chart's own result is held against the slow, literal computation, so a faster way of
    // getting the hash can't drift from the definition.
    QCOMPARE(identity, identityByDefinition(chart));
    chart.markArea(0, 0, 3, 2, true);
    QCOMPARE(chart.identity(), identity);
    // Unmarking leaves a written "0" where the original had no attribute at all, and the identity
    // must ignore that difference too.
    chart.setMarked(chart.marks().front(), false);
    QCOMPARE(chart.identity(), identity);
    // Any other change of the text does change it: a colour's name, white space.
    PortableChart renamed = PortableChart::fromOxsUtf8(QByteArray(kTracked).replace("name=\"Red\"", "name=\"Crimson\""));
    QVERIFY(renamed.identity() != identity);
    PortableChart spaced = PortableChart::fromOxsUtf8(QByteArray(kTracked).replace("<palette>", "<palette> "));
    QVERIFY(spaced.identity() != identity);
    // On a file with every kind of node, by its definition.
    const PortableChart kept = PortableChart::fromOxsUtf8(fixture("portable/every_node_kind.oxs"));
    QCOMPARE(kept.identity(), identityByDefinition(kept));
  }

  void backupCarriesOneFlagPerMark() {
    const PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    // The backup is compared as exact bytes, so the order of the fields and the lack of white
    // space are fixed here. The refused backups below depend on it, as they are made by replacing
    // pieces of this text. Marks without a `marked` attribute are saved as 0.
    QCOMPARE(chart.progressBackup(), R"({"format":"velmorin-progress","version":1,"identity":")" + chart.identity().toLatin1() +
                                         R"(","title":"Test","marked":[0,1,0,0]})");
  }

  void backupRestoresOntoACopy() {
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    chart.markArea(0, 0, 0, 0, true);
    const QByteArray backup = chart.progressBackup();
    PortableChart copy = PortableChart::fromOxsUtf8(kTracked);
    // The copy accepts the backup although its own marks differ, because the identity leaves
    // progress out. Restoring sets every flag: the last two marks had no attribute before and now
    // hold "0".
    copy.restoreProgress(backup);
    QCOMPARE(flagsOf(copy), QByteArray("1100"));
    // All zeros writes "0" on every mark.
    copy.restoreProgress(QByteArray(backup).replace("[1,1,0,0]", "[0,0,0,0.0]"));
    QCOMPARE(flagsOf(copy), QByteArray("0000"));
  }

  // Each row replaces `from` with `to` in a good backup; an empty `from` means that `to` is the
  // whole backup. The messages follow two stages: a wrong format, version or shape counts as not
  // matching the chart, while a matching backup with a wrong number of entries, or an entry other
  // than the numbers 0 and 1, counts as damaged.
  void refusedBackupChangesNothing_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");
    const QString other = QStringLiteral("This progress backup does not match this chart.");
    const QString damaged = QStringLiteral("The progress backup is damaged. Nothing was changed.");
    QTest::newRow("version 2") << QByteArray(R"("version":1)") << QByteArray(R"("version":2)") << other;
    QTest::newRow("version as text") << QByteArray(R"("version":1)") << QByteArray(R"("version":"1")") << other;
    QTest::newRow("other format") << QByteArray("velmorin-progress") << QByteArray("velmorin-library") << other;
    QTest::newRow("no marked array") << QByteArray(R"("marked":[0,1,0,0])") << QByteArray(R"("marked":"0100")") << other;
    QTest::newRow("not an object") << QByteArray() << QByteArray("[0,1,0,0]") << other;
    QTest::newRow("one entry short") << QByteArray("[0,1,0,0]") << QByteArray("[0,1,0]") << damaged;
    QTest::newRow("one entry too many") << QByteArray("[0,1,0,0]") << QByteArray("[0,1,0,0,1]") << damaged;
    QTest::newRow("true") << QByteArray("[0,1,0,0]") << QByteArray("[0,true,0,0]") << damaged;
    QTest::newRow("text") << QByteArray("[0,1,0,0]") << QByteArray(R"([0,"1",0,0])") << damaged;
    QTest::newRow("two") << QByteArray("[0,1,0,0]") << QByteArray("[0,2,0,0]") << damaged;
    QTest::newRow("null") << QByteArray("[0,1,0,0]") << QByteArray("[0,null,0,0]") << damaged;
    // Only the fixed start of this message is given, since the parser's own reason follows it.
    QTest::newRow("not JSON") << QByteArray() << QByteArray("{\"format\":") << "The progress backup is not valid JSON: ";
  }
  void refusedBackupChangesNothing() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    const QByteArray backup = from.isEmpty() ? to : chart.progressBackup().replace(from, to);
    const QByteArray before = chart.oxsUtf8();
    const QString failure = refusal([&] { chart.restoreProgress(backup); });
    QVERIFY2(failure.startsWith(message), qPrintable(failure));
    // Equal bytes show that a refusal leaves no flag half restored, even when the bad entry comes
    // after good ones, as in "[0,2,0,0]".
    QCOMPARE(chart.oxsUtf8(), before);
  }

  // A chart changed in any way after its backup refuses that backup.
  void backupOfAnotherChartIsRefused() {
    PortableChart chart = PortableChart::fromOxsUtf8(kTracked);
    const QByteArray backup = chart.progressBackup();
    // Painting cell 1, which was empty, changes more of the text than progress, so the identity no
    // longer fits the one in the backup. The refusal must say that the backup doesn't match, not
    // that it is damaged.
    chart.paintCells({1}, 1, false);
    const QByteArray before = chart.oxsUtf8();
    QCOMPARE(refusal([&] { chart.restoreProgress(backup); }), QStringLiteral("This progress backup does not match this chart."));
    QCOMPARE(chart.oxsUtf8(), before);
  }
};

VELMORIN_PORTABLE_SUITE(PortableProgressTest)

#include "portable_progress_test.moc"

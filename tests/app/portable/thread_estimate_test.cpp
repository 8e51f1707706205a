// The thread estimate: its figures and validity as a table, its copied text,
// what it takes from a chart, and its page.

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/documents/thread_estimate.h"
#include "app/screens/thread_estimate_screen.h"
#include "app/widgets/form_field.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Each entry shares the colour 000000 and the symbol X, so tests can tell entries apart only by
// index, number and name.
PaletteEntry entry(int index, const char* number, const char* name) {
  return PaletteEntry(index, QString::fromUtf8(number), QString::fromUtf8(name), QStringLiteral("000000"),
                      QStringLiteral("X"), 0, 0);
}

// Builds inputs for one colour whose palette index and remainingCrosses key are both 1, the index
// that skeins(1) and setStrands(1, ...) then address. A `remaining` of 0 still leaves the key in
// the map, which differs from a colour that has no entry.
ThreadEstimateInputs inputs(qint64 remaining) {
  ThreadEstimateInputs in;
  in.title = QStringLiteral("Fox");
  in.palette = {entry(1, "DMC 310", "Black")};
  in.remainingCrosses[1] = remaining;
  return in;
}

}  // namespace

// Qt Test runs each private slot as a test function, and a slot ending in _data fills the table
// for the slot of the same name without that ending.
class ThreadEstimateTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows vary one input or a few around 14 count, over 1, 8 m, 30 percent and 2 strands, where
  // 1000 crosses take about 0.4745 skeins. The figure grows in proportion to crosses, `over`,
  // strands and 1 + allowance / 100, and falls as the count or the skein length grows. Figures are
  // rounded to two decimals only when they become text.
  void skeinsFollowTheInputs_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("over");
    QTest::addColumn<QString>("metres");
    QTest::addColumn<QString>("allowance");
    QTest::addColumn<int>("strands");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("skeins");  // empty: the inputs do not read
    QTest::newRow("defaults, 100") << "14" << 1 << "8" << "30" << 2 << qint64(100) << "0.05";
    QTest::newRow("defaults, 1000") << "14" << 1 << "8" << "30" << 2 << qint64(1000) << "0.47";
    // 28 threads over 2 make the same cross size as 14 over 1, so this is 2.5 times the 1000-cross
    // figure: 2.5 * 0.4745 = 1.19.
    QTest::newRow("28 over 2, 2500") << "28" << 2 << "8" << "30" << 2 << qint64(2500) << "1.19";
    // 18 over 2 acts as a count of 9: 0.4745 * 14/9, halved for one strand and halved again for
    // 500 crosses, gives 0.18.
    QTest::newRow("18 over 2, 1 strand, 500") << "18" << 2 << "8" << "30" << 1 << qint64(500) << "0.18";
    // A figure that rounds to 0.00 is still a valid answer, unlike the empty text of inputs that
    // do not read.
    QTest::newRow("one cross") << "14" << 1 << "8" << "30" << 2 << qint64(1) << "0.00";
    QTest::newRow("over 2 doubles") << "14" << 2 << "8" << "30" << 2 << qint64(1000) << "0.95";
    QTest::newRow("6 strands triple") << "14" << 1 << "8" << "30" << 6 << qint64(1000) << "1.42";
    QTest::newRow("allowance 0") << "14" << 1 << "8" << "0" << 2 << qint64(1000) << "0.37";
    // The highest allowance accepted. It multiplies the bare 0.365 skeins by 1 + 1000/100 = 11,
    // giving 4.02, while 1000.5 below is already refused.
    QTest::newRow("allowance 1000") << "14" << 1 << "8" << "1000" << 2 << qint64(1000) << "4.02";
    // The same values as the 1000-cross default in other spellings: outer white space, an
    // exponent, a trailing point and a leading point all read, so the result is again 0.47.
    QTest::newRow("white space and exponent") << " 1.4e1 " << 1 << "8." << ".3e2" << 2 << qint64(1000) << "0.47";
    QTest::newRow("allowance 1000.5") << "14" << 1 << "8" << "1000.5" << 2 << qint64(1000) << "";
    QTest::newRow("negative allowance") << "14" << 1 << "8" << "-1" << 2 << qint64(1000) << "";
    QTest::newRow("count 0") << "0" << 1 << "8" << "30" << 2 << qint64(1000) << "";
    QTest::newRow("skein length 0") << "14" << 1 << "0" << "30" << 2 << qint64(1000) << "";
    QTest::newRow("empty field") << "" << 1 << "8" << "30" << 2 << qint64(1000) << "";
    // Numbers are read with a point as the decimal sign; a comma makes the whole estimate invalid
    // instead of being read as 1 or 15.
    QTest::newRow("comma decimal") << "14" << 1 << "1,5" << "30" << 2 << qint64(1000) << "";
    QTest::newRow("Infinity") << "Infinity" << 1 << "8" << "30" << 2 << qint64(1000) << "";
    QTest::newRow("too large to be finite") << "1e999" << 1 << "8" << "30" << 2 << qint64(1000) << "";
  }
  void skeinsFollowTheInputs() {
    QFETCH(QString, count);
    QFETCH(int, over);
    QFETCH(QString, metres);
    QFETCH(QString, allowance);
    QFETCH(int, strands);
    QFETCH(qint64, remaining);
    QFETCH(QString, skeins);
    ThreadEstimate estimate(inputs(remaining));
    estimate.setFabricCountText(count);
    estimate.setOver(over);
    estimate.setSkeinMetresText(metres);
    estimate.setAllowanceText(allowance);
    estimate.setStrands(1, strands);
    const std::optional<double> figure = estimate.skeins(1);
    // Validity and figure are checked separately, so a row with an empty `skeins` needs both
    // valid() to be false and no figure to show.
    QCOMPARE(estimate.valid(), !skeins.isEmpty());
    QCOMPARE(figure ? ThreadEstimate::skeinsText(*figure) : QString(), skeins);
  }

  // Colour 2 is in the palette but has no remaining crosses, so it gets no line. The percent sign
  // in the title must survive as it is, and the allowance appears as typed, 30.0 and not 30.
  // Colour 3 at one strand takes 0.4745 / 10 / 2, about 0.02 skeins.
  void theCopiedTextListsEveryColourRemaining() {
    ThreadEstimateInputs in;
    in.title = QStringLiteral("Garden 50% off");
    in.palette = {entry(1, "DMC 310", "Black"), entry(2, "DMC 666", "Red"), entry(3, "DMC 3865", "Winter white")};
    in.remainingCrosses = {{1, 1000}, {3, 100}};
    in.otherUnfinished = 7;
    ThreadEstimate estimate(in);
    estimate.setAllowanceText(QStringLiteral("30.0"));
    estimate.setStrands(3, 1);
    QCOMPARE(estimate.colorsRemaining().size(), 2);
    QCOMPARE(estimate.text(),
             QStringLiteral("Garden 50% off\n"
                            "Remaining full-cross thread estimate\n"
                            "14 fabric count, stitched over 1; 8 m per six-strand skein; 30.0% extra.\n"
                            "DMC 310: 1000 full crosses, 2 strands, about 0.47 skeins.\n"
                            "DMC 3865: 100 full crosses, 1 strands, about 0.02 skeins.\n"
                            "7 other unfinished stitch objects excluded. Add thread for fractions, backstitch, knots, "
                            "beads and blends separately.\n"
                            "This approximation depends on your stitching route, tails, tension and thread. Check the "
                            "designer\u2019s requirements and your stash before buying."));
  }

  void inputsComeFromTheChartsUnfinishedStitches() {
    // Colour 2 only in a half stitch and a back stitch; one cross complete.
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 4,
        R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="1" marked="1"/>)"
        R"(<stitch x="2" y="0" palindex="1"/></fullstitches>)"
        R"(<partstitches><partstitch x="0" y="1" palindex1="2" palindex2="1"/></partstitches>)"
        R"(<backstitches><backstitch x1="0" y1="0" x2="1" y2="1" palindex="2"/>)"
        R"(<backstitch x1="1" y1="1" x2="2" y2="2" palindex="2" marked="true"/></backstitches>)"));
    // Of the three crosses the one at x=1 is marked, which leaves two for colour 1. The half
    // stitch and the unmarked back stitch make the 2 other unfinished objects. The palette drops
    // from three items to two because the cloth at index 0 is left out, and colour 2 does not
    // count as remaining since it has no full cross.
    const ThreadEstimateInputs in = ThreadEstimateInputs::fromChart(chart);
    QCOMPARE(in.title, QStringLiteral("Test"));
    QCOMPARE(in.palette.size(), 2);
    QCOMPARE(in.remainingCrosses, (QMap<int, qint64>{{1, 2}}));
    QCOMPARE(in.otherUnfinished, 2);
    QCOMPARE(ThreadEstimate(in).colorsRemaining().size(), 1);
  }

  // The widgets of the one card are fetched once and used to the end, so the page has to update
  // them in place when a field changes; rebuilding the cards would leave these pointers dangling.
  void thePageFollowsItsFieldsAndCopiesTheEstimate() {
    ThreadEstimateInputs in;
    in.title = QStringLiteral("Fox");
    in.palette = {entry(1, "DMC 310", "Black"), entry(2, "DMC 666", "Red")};
    in.remainingCrosses = {{2, 1000}};
    ThreadEstimateScreen screen(in);
    screen.resize(420, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.colorCards().size(), 1);
    const ThreadEstimateScreen::ColorCard card = screen.colorCards().front();
    QCOMPARE(card.index, 2);
    QCOMPARE(card.skeins->text(), QStringLiteral("About 0.47 skeins"));
    QVERIFY(screen.invalidLine()->isHidden());

    // The entry at position 5 stands for 6 strands, three times the default 2, so 0.4745 becomes
    // 1.42.
    card.strands->setCurrentIndex(5);
    QCOMPARE(card.skeins->text(), QStringLiteral("About 1.42 skeins"));
    screen.overSelector()->setCurrentIndex(1);
    // Twice the unrounded 1.4234 is 2.85; doubling the rounded 1.42 would show 2.84, so rounding
    // must stay in the display.
    QCOMPARE(card.skeins->text(), QStringLiteral("About 2.85 skeins"));

    // One unreadable field hides the figure and disables copying until it reads again.
    screen.skeinMetresField()->edit()->setText(QStringLiteral("1,5"));
    QVERIFY(!screen.invalidLine()->isHidden());
    QVERIFY(card.skeins->isHidden());
    QVERIFY(!screen.copyButton()->isEnabled());
    screen.skeinMetresField()->edit()->setText(QStringLiteral("8"));
    QVERIFY(screen.copyButton()->isEnabled());

    QTest::mouseClick(screen.copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), screen.state().text());
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("DMC 666: 1000 full crosses, 6 strands")));
    QCOMPARE(currentSnackBarText(&screen), QStringLiteral("Thread estimate copied"));
  }

  void aChartWithEveryCrossDoneShowsNoCard() {
    // The colour has an entry with a count of 0 here, which must be treated like no entry at all:
    // no card and no colour line.
    ThreadEstimateInputs in = inputs(0);
    in.otherUnfinished = 3;
    ThreadEstimateScreen screen(in);
    QVERIFY(screen.colorCards().isEmpty());
    QVERIFY(!screen.findChildren<QLabel*>().isEmpty());
    bool shown = false;
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
      shown = shown || label->text() == QStringLiteral("No unfinished full crosses remain.");
    }
    QVERIFY(shown);
    const QStringList lines = screen.state().text().split(QLatin1Char('\n'));
    // Without colour lines the text has the title, the heading, the settings, the other stitches
    // and the closing advice, so the line about other stitches is at index 3.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[3].startsWith(QStringLiteral("3 other unfinished stitch objects excluded.")));
  }

  void itsRouteOpensIt() {
    ThreadEstimateScreen::registerRoutes();
    QVERIFY(Router::canOpen<ThreadEstimateRoute>());
  }
};

// Must follow the complete class, because the macro's factory constructs it. The factory is added
// during static initialisation, and the object itself is made only when the runner calls it.
VELMORIN_PORTABLE_SUITE(ThreadEstimateTest)
#include "thread_estimate_test.moc"

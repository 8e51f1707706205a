// The planning pages: the fabric calculator's plan and page (results as a
// table of cases, its fields' rules, reading the size from a chart file
// through the built engine library), the project plan page over known,
// unknown and missing stock, and both opened from a chart in the viewer.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <limits>
#include <stdexcept>

#include "app/controllers/fabric_plan.h"
#include "app/navigation/app_routes.h"
#include "app/screens/chart_viewer_actions.h"
#include "app/screens/fabric_calculator_screen.h"
#include "app/screens/project_plan_screen.h"
#include "app/screens/tools_screen.h"
#include "app/services/engine_services.h"
#include "app/widgets/form_field.h"
#include "app/widgets/router.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"
#include "app_test_support.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// The symbol is always X here, so the page's label for a row without a usable thread number can be
// predicted, as in "Unidentified color #6 (symbol X)".
PaletteEntry planRow(qint64 palindex, const QString& number, qint64 stitches, qint64 marked,
                     const QString& name = QStringLiteral("Black"), const QString& hex = QStringLiteral("000000")) {
  return PaletteEntry(palindex, number, name, hex, QStringLiteral("X"), stitches, marked);
}

PaletteInventoryStatus stockOf(qint64 palindex, bool owned, bool low, bool wishlist, double quantity) {
  return PaletteInventoryStatus(palindex, owned, low, wishlist, quantity);
}

// A calculator without a chart service that must not be asked.
std::unique_ptr<FabricCalculatorScreen> calculator(std::optional<qint64> width = std::nullopt,
                                                   std::optional<qint64> height = std::nullopt,
                                                   std::optional<QString> title = std::nullopt,
                                                   ChartFilePicker pick = {}) {
  return std::make_unique<FabricCalculatorScreen>(width, height, title, engineServices().chart, std::move(pick));
}

// The top-level page of type T opened since, or null.
template <class T>
T* openedPage() {
  // Pages open as top-level windows, so they are searched for by type. Hidden ones are skipped
  // because a closed page may still await deletion. With two visible pages of one type either
  // could be returned, so the tests close one before opening the next.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* page = qobject_cast<T*>(widget); page != nullptr && page->isVisible()) return page;
  }
  return nullptr;
}

}  // namespace

// The bed's chart has 80 stitches. The first two cells of the top row use palette entry 3, the
// rest of the five left columns entry 1 (40 - 2 = 38), and the five right columns entry 2 (40).
// The viewer test's checklist counts come from this.
class PlanningTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{10, 8, 3, QStringLiteral("Roses"), QStringLiteral("planning test"),
                                  [](int x, int y) { return y == 0 && x < 2 ? 3 : x < 5 ? 1 : 2; }}};

 private slots:
  void initTestCase() {
    registerAppRoutes();
    // Set before the bed starts, so that anything kept under the user's data folder goes to the
    // bed's own directory.
    qputenv("XDG_DATA_HOME", m_bed.path(QStringLiteral("support")).toUtf8());
    QVERIFY(m_bed.start());
  }

  // --- The fabric plan ---------------------------------------------------------

  void fabricResultsFollowTheFields() {
    // First row: 140 / 14 = 10.00 in and 100 / 14 = 7.14 in; a 3 in margin on both sides adds 6,
    // giving 16.00 by 13.14. Centimetres come from the unrounded inches: 1 / 18 in is 0.141 cm and
    // shows as 0.1, where the displayed 0.06 would have given 0.2. The overlong height does not
    // fit an integer and counts as unreadable.
    const struct {
      const char* width;
      const char* height;
      const char* count;
      // The count is divided by this: 28 over 2 gives the same 14 stitches an inch as 14 over 1,
      // so the first two rows match, while 14 over 2 gives 7 and doubles the design.
      int over;
      MarginUnit unit;
      const char* margin;
      QStringList results;  // design in, design cm, cut in, cut cm; empty: no results card
    } cases[] = {
        {"140", "100", "14", 1, MarginUnit::inches, "3",
         {"10.00″ × 7.14″", "25.4 cm × 18.1 cm", "16.00″ × 13.14″", "40.6 cm × 33.4 cm"}},
        {"140", "100", "28", 2, MarginUnit::inches, "3",
         {"10.00″ × 7.14″", "25.4 cm × 18.1 cm", "16.00″ × 13.14″", "40.6 cm × 33.4 cm"}},
        {"140", "100", "14", 2, MarginUnit::inches, "0",
         {"20.00″ × 14.29″", "50.8 cm × 36.3 cm", "20.00″ × 14.29″", "50.8 cm × 36.3 cm"}},
        {"140", "100", "14", 1, MarginUnit::centimetres, "5",
         {"10.00″ × 7.14″", "25.4 cm × 18.1 cm", "13.94″ × 11.08″", "35.4 cm × 28.1 cm"}},
        {" 99 ", "1", "18", 1, MarginUnit::inches, "1.5",
         {"5.50″ × 0.06″", "14.0 cm × 0.1 cm", "8.50″ × 3.06″", "21.6 cm × 7.8 cm"}},
        {"1000000000", "1000000000", "14", 1, MarginUnit::inches, "3",
         {"71428571.43″ × 71428571.43″", "181428571.4 cm × 181428571.4 cm", "71428577.43″ × 71428577.43″",
          "181428586.7 cm × 181428586.7 cm"}},
        {"140", "100", "14", 1, MarginUnit::inches, "-1", {}},
        {"140", "100", "0", 1, MarginUnit::inches, "3", {}},
        {"140", "100", "-14", 1, MarginUnit::inches, "3", {}},
        {"140", "100", "abc", 1, MarginUnit::inches, "3", {}},
        {"140", "100", "inf", 1, MarginUnit::inches, "3", {}},
        {"140", "100", "14", 1, MarginUnit::inches, "nan", {}},
        {"", "100", "14", 1, MarginUnit::inches, "3", {}},
        {"0", "100", "14", 1, MarginUnit::inches, "3", {}},
        {"140", "99999999999999999999999", "14", 1, MarginUnit::inches, "3", {}},
    };
    // One screen serves all the rows, so a result card left over from a valid row would show up in
    // the invalid rows that follow.
    auto screen = calculator();
    for (const auto& c : cases) {
      screen->setMarginUnit(MarginUnit::inches);
      screen->widthField()->setText(QString::fromUtf8(c.width));
      screen->heightField()->setText(QString::fromUtf8(c.height));
      screen->countField()->setText(QString::fromUtf8(c.count));
      screen->setOver(c.over);
      // The unit goes before the margin text. Changing it converts whatever the field holds, so a
      // 5 typed first as inches would become 12.7.
      screen->setMarginUnit(c.unit);
      screen->marginField()->setText(QString::fromUtf8(c.margin));
      const QString label = QStringLiteral("%1 x %2 on %3 over %4, margin %5").arg(c.width, c.height, c.count).arg(c.over).arg(c.margin);
      // This screen is never shown, so isVisible would be false for the card in any case; isHidden
      // tells whether the screen itself hid it.
      QVERIFY2(screen->resultsCard()->isHidden() == c.results.isEmpty(), qPrintable(label));
      QCOMPARE(screen->plan().valid(), !c.results.isEmpty());
      if (c.results.isEmpty()) continue;
      // The fifth text is the note about the margin in the cut, which other tests check.
      QCOMPARE(screen->resultTexts().mid(0, 4), c.results);
    }
  }

  void measurementsAreTheSevenLines() {
    // The values are width, height, count, threads stitched over, and the margin in inches,
    // whatever unit the page displays.
    FabricPlan plan{140, 100, 14, 1, 3};
    const QString lines =
        "Chart: 140 × 100 stitches\nFabric: 14 count, stitched over 1 (14 stitches/inch)\n"
        "Design: 10.00 × 7.14 in / 25.4 × 18.1 cm\nFabric cut: 16.00 × 13.14 in / 40.6 × 33.4 cm\n"
        "Margin on each edge: 3.00 in / 7.6 cm\nCheck your fabric’s actual count and finishing needs before cutting.";
    QCOMPARE(plan.measurements(), "Velmorin fabric plan\n" + lines);
    // A title of spaces counts as none and the default heading is used, but a title with some text
    // keeps its outer spaces, as the next line shows.
    QCOMPARE(plan.measurements(QStringLiteral("   ")), "Velmorin fabric plan\n" + lines);
    QCOMPARE(plan.measurements(QStringLiteral(" Roses ")), " Roses \n" + lines);
    // 14.5 / 2 = 7.25, so both the count and the stitches per inch have to print their fractions.
    FabricPlan half{140, 100, 14.5, 2, 0};
    QVERIFY(half.measurements().contains(QStringLiteral("Fabric: 14.5 count, stitched over 2 (7.25 stitches/inch)")));

    // Numbers are written in the shortest form that reads back as the same value: whole numbers
    // without a point, minus zero as 0, 0.1 + 0.2 with its full tail, and 1e20 in plain digits
    // without an exponent.
    const struct {
      double value;
      const char* text;
    } numbers[] = {{14, "14"}, {3, "3"}, {0, "0"}, {-0.0, "0"}, {7.62, "7.62"}, {14.5, "14.5"}, {7.25, "7.25"},
                   {0.1 + 0.2, "0.30000000000000004"}, {1e20, "100000000000000000000"}};
    for (const auto& n : numbers) QCOMPARE(formatFabricNumber(n.value), QString::fromLatin1(n.text));
  }

  void fieldsChipsAndUnits() {
    // A width of zero is treated like a missing one and leaves the field empty, and a blank title
    // hides the line naming the chart.
    auto screen = calculator(0, std::nullopt, QStringLiteral("  "));
    QVERIFY(screen->widthField()->text().isEmpty());
    QVERIFY(screen->heightField()->text().isEmpty());
    QVERIFY(screen->fromLine()->isHidden());
    QCOMPARE(screen->countField()->text(), QStringLiteral("14"));
    QCOMPARE(screen->marginField()->text(), QStringLiteral("3"));
    QVERIFY(screen->resultsCard()->isHidden());
    // The tests pick chips by position: index 1 is 14 count and index 6 is 28, so a change to the
    // list of counts has to be followed here.
    QCOMPARE(screen->countChips().size(), 10);
    QCOMPARE(screen->countChips()[1]->text(), QStringLiteral("14ct"));
    QVERIFY(screen->countChips()[1]->isChecked());

    // Count errors and chips.
    for (const char* bad : {"0", "abc", "", "-3"}) {
      screen->countField()->setText(QString::fromLatin1(bad));
      QCOMPARE(screen->countField()->errorText(), QStringLiteral("Enter a fabric count greater than zero"));
      // No chip may stay lit while the text does not name a count, or the row would contradict the
      // field.
      for (QPushButton* chip : screen->countChips()) QVERIFY(!chip->isChecked());
      QVERIFY(screen->stitchesPerInchLine()->isHidden());
    }
    // Chips are matched by value and not by text, so 14.0 lights the same chip as 14.
    screen->countField()->setText(QStringLiteral("14.0"));
    QVERIFY(screen->countField()->errorText().isEmpty());
    QVERIFY(screen->countChips()[1]->isChecked());
    screen->countChips()[6]->click();
    QCOMPARE(screen->countField()->text(), QStringLiteral("28"));
    screen->overButton(2)->click();
    QCOMPARE(screen->over(), 2);
    // 28 threads an inch over 2 gives 14. The 14.5 below gives 7.25 with the same setting.
    QCOMPARE(screen->stitchesPerInchLine()->text(), QStringLiteral("14 stitches per inch."));
    screen->countField()->setText(QStringLiteral("14.5"));
    QCOMPARE(screen->stitchesPerInchLine()->text(), QStringLiteral("7.25 stitches per inch."));

    // The margin's unit: the value converted, an unreadable text kept.
    screen->unitButton(MarginUnit::centimetres)->click();
    // 3 x 2.54 = 7.62. Going back must give exactly 3 and not a value with rounding digits behind
    // it.
    QCOMPARE(screen->marginField()->text(), QStringLiteral("7.62"));
    QCOMPARE(screen->marginSuffix()->text(), QStringLiteral("cm"));
    screen->unitButton(MarginUnit::inches)->click();
    QCOMPARE(screen->marginField()->text(), QStringLiteral("3"));
    screen->marginField()->setText(QStringLiteral("-1"));
    QCOMPARE(screen->marginField()->errorText(), QStringLiteral("Enter a margin of zero or more"));
    // Text that is not a number cannot be converted, so a change of unit leaves it as typed and
    // the error stays.
    screen->marginField()->setText(QStringLiteral("x"));
    screen->setMarginUnit(MarginUnit::centimetres);
    QCOMPARE(screen->marginField()->text(), QStringLiteral("x"));
    QCOMPARE(screen->marginField()->errorText(), QStringLiteral("Enter a margin of zero or more"));
    // The unit is still centimetres from the step above, so this is 5 cm: 5 / 2.54 = 1.97 in, as
    // the note is expected to say.
    screen->marginField()->setText(QStringLiteral("5"));
    screen->widthField()->setText(QStringLiteral("140"));
    screen->heightField()->setText(QStringLiteral("100"));
    screen->countField()->setText(QStringLiteral("14"));
    screen->overButton(1)->click();
    QVERIFY(!screen->resultsCard()->isHidden());
    QVERIFY(screen->resultTexts()[4].startsWith(QStringLiteral("Cut includes 1.97″ (5.0 cm) on each edge.")));

    // Digits only in the size fields.
    screen->widthField()->edit()->clear();
    // The text is typed key by key because a refused key is dropped while the next one still gets
    // through: of 1, e, 9 and the minus sign, 1 and 9 remain.
    QTest::keyClicks(screen->widthField()->edit(), QStringLiteral("1e9-"));
    QCOMPARE(screen->widthField()->text(), QStringLiteral("19"));
  }

  void copiesTheMeasurementsWithTheTitle() {
    auto screen = calculator(140, 100, QStringLiteral("Roses"));
    screen->show();
    // The page is shown for this test because it clicks the copy button and checks real
    // visibility.
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    QCOMPARE(screen->fromLine()->text(), QStringLiteral("From Roses."));
    QVERIFY(screen->fromLine()->isVisible());
    QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
    // The expected text is built from the page's defaults, 14 count over 1 with a 3 inch margin,
    // so a change to those defaults also shows here.
    QCOMPARE(QGuiApplication::clipboard()->text(), FabricPlan({140, 100, 14, 1, 3}).measurements(QStringLiteral("Roses")));
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Fabric measurements copied"));
    QCOMPARE(screen->resultTexts()[4],
             QStringLiteral("Cut includes 3.00″ (7.6 cm) on each edge. Check your fabric’s actual count and finishing "
                            "needs before cutting."));
  }

  void readsTheSizeFromAChartFile() {
    const QString chart = m_bed.newChart();
    const QString broken = m_bed.path(QStringLiteral("broken.oxs"));
    {
      // The file is cut off in the middle of a tag. The block closes it, so its bytes are on disk
      // before the reader opens it.
      QFile out(broken);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write("<chart><properties");
    }
    // The picker reads these two through references, so one screen can go through a cancelled, a
    // good, a broken and a throwing choice in turn.
    std::optional<QString> next;
    bool throws = false;
    auto screen = calculator(std::nullopt, std::nullopt, QStringLiteral("Given"), [&](QWidget*) -> std::optional<QString> {
      if (throws) throw std::runtime_error("The file dialog could not open.");
      return next;
    });
    // Cancelled: nothing changes.
    screen->fillFromChartFile();
    // An empty choice must return before the page turns busy, as no read will come to end that
    // state.
    QVERIFY(!screen->busyText());
    QVERIFY(screen->widthField()->text().isEmpty());

    next = chart;
    screen->fillFromChartFile();
    // No events run between the call and this check, so the busy text must already be set when
    // fillFromChartFile returns, with the read ending later.
    QCOMPARE(screen->busyText(), std::optional<QString>(QStringLiteral("Reading chart…")));
    QVERIFY(!screen->fromChartButton()->isEnabled());
    QVERIFY(waitUntil([&] { return !screen->busyText(); }, 10000));
    QCOMPARE(screen->widthField()->text(), QStringLiteral("10"));
    QCOMPARE(screen->heightField()->text(), QStringLiteral("8"));
    QVERIFY(screen->errorBox()->text().isEmpty());
    // The title given on opening stays, although the chart file has the name Roses of its own.
    QCOMPARE(screen->fromLine()->text(), QStringLiteral("From Given."));

    next = broken;
    screen->fillFromChartFile();
    QVERIFY(waitUntil([&] { return !screen->busyText(); }, 10000));
    // Engine errors begin with a code in square brackets. The bracket is all that is checked, so
    // the parser's wording may change.
    QVERIFY2(screen->errorBox()->text().startsWith(QLatin1Char('[')), qPrintable(screen->errorBox()->text()));
    // A failed read leaves the size from the earlier good one in the fields.
    QCOMPARE(screen->widthField()->text(), QStringLiteral("10"));
    QVERIFY(screen->fromChartButton()->isEnabled());

    throws = true;
    screen->fillFromChartFile();
    // The picker threw before any read began. Its message goes to the error box, and the page does
    // not become busy.
    QCOMPARE(screen->errorBox()->text(), QStringLiteral("The file dialog could not open."));
    QVERIFY(!screen->busyText());

    // A read that ends after the page closed changes nothing.
    throws = false;
    next = chart;
    screen->fillFromChartFile();
    screen.reset();
    // Gives the read time to finish after its page is gone. Its completion must not reach into the
    // deleted screen; if it did, the failure would show up during this wait.
    QTest::qWait(200);
  }

  void toolsTabOpensTheCalculatorWithoutAChart() {
    ToolsScreen tools;
    tools.resize(800, 600);
    tools.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tools));
    QCOMPARE(tools.toolCards().size(), 2);
    QCOMPARE(tools.toolCards()[0]->accessibleName(), QStringLiteral("Fabric calculator"));
    QVERIFY(tools.toolCards()[0]->isEnabled());
    QVERIFY(tools.toolCards()[1]->isEnabled());
    QTest::mouseClick(tools.toolCards()[0], Qt::LeftButton);
    FabricCalculatorScreen* fabric = nullptr;
    // The predicate also stores the page it finds, so the pointer is set once the wait succeeds
    // and stays null if it does not.
    QVERIFY(waitUntil([&] { return (fabric = openedPage<FabricCalculatorScreen>()) != nullptr; }));
    QVERIFY(fabric->widthField()->text().isEmpty());
    QVERIFY(fabric->fromLine()->isHidden());
    QVERIFY(fabric->resultsCard()->isHidden());
    closePage(fabric);
    // Waiting until the page is gone keeps a later search by type from finding this one.
    QVERIFY(waitUntil([&] { return openedPage<FabricCalculatorScreen>() == nullptr; }));
  }

  // --- The project plan page ----------------------------------------------------

  void planPageSetsTheThreadsAgainstTheStash() {
    // Entry 0 is the cloth and takes no part in the totals. The others have 230 stitches with 75
    // marked, leaving 155. DMC 699 is finished, so five colors remain. DMC 797 has a hex value
    // that is no color and must still get its card.
    const QList<PaletteEntry> palette{
        planRow(0, "cloth", 0, 0, "White"),
        planRow(1, "DMC 310", 100, 40, "Black"),
        planRow(2, "DMC 321", 50, 0, "Christmas Red", "C72B3B"),
        planRow(3, "DMC 699", 30, 30, "Green"),
        planRow(4, "DMC 797", 20, 5, "Royal Blue", "not a colour"),
        planRow(5, "DMC 3865", 20, 0, "Winter White"),
        planRow(6, " ", 10, 0, "Kreinik"),
    };
    // The five entries cover the stock states in turn: in stash, low, on the wishlist and not
    // owned. Entry 6 is recorded as owned, but its thread number is blank, so its stock still
    // counts as unknown.
    const QList<PaletteInventoryStatus> stash{stockOf(1, true, false, false, 3), stockOf(2, true, true, false, 0.5),
                                              stockOf(4, false, false, true, 0), stockOf(5, false, false, false, 0),
                                              stockOf(6, true, false, false, 2)};
    int reloads = 0;
    bool failReload = false;
    // The first statuses are passed in directly; the callback runs on a refresh, so reloads stays
    // at 0 until the button is pressed. The callback refers to local variables, which therefore
    // have to be declared before the screen.
    ProjectPlanScreen screen(ProjectPlanInputs{QStringLiteral("Roses"), 140, 100, palette, stash, [&] {
                                                 ++reloads;
                                                 if (failReload) {
                                                   return engineFailure<QList<PaletteInventoryStatus>>(
                                                       QStringLiteral("[io_error] disk gone"));
                                                 }
                                                 // A successful reload answers with an empty list.
                                                 // The final warning is therefore the one about
                                                 // unrecorded stock and not the one about a failed
                                                 // check.
                                                 return QtFuture::makeReadyFuture(QList<PaletteInventoryStatus>{});
                                               }});
    screen.resize(700, 900);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.remainingLine()->text(), QStringLiteral("155 stitches using these threads remaining"));
    QCOMPARE(screen.progressLine()->text(), QStringLiteral("75 of 230 complete · 140 × 100 chart"));
    // The bar counts in thousandths: 75 / 230 = 0.326.
    QCOMPARE(screen.progressBar()->value(), 326);
    // DMC 310 and 321 are the two. The color without a number is among the five remaining, but its
    // record is not counted.
    QCOMPARE(screen.stashLine()->text(), QStringLiteral("2 of 5 remaining colors recorded in your stash."));
    QVERIFY(screen.warningLine()->isVisible());
    QCOMPARE(screen.warningLine()->text(),
             QStringLiteral("Stock is not recorded for some colors. Check your stash, or refresh to try loading it again."));
    auto cardTexts = [&] {
      QStringList out;
      for (const auto& card : screen.colorCards()) out << card.label + " | " + card.counts + " | " + card.stash;
      return out;
    };
    // Cards are ordered by remaining stitches, largest first: 60, 50, 20, 15, 10. That puts 3865
    // ahead of 797 although it comes later in the palette.
    QCOMPARE(cardTexts(), (QStringList{"DMC 310 | 60 remaining · 40/100 complete | In stash · 3.0 skeins recorded",
                                       "DMC 321 | 50 remaining · 0/50 complete | Low stock · 0.5 skeins recorded",
                                       "DMC 3865 | 20 remaining · 0/20 complete | No owned thread recorded",
                                       "DMC 797 | 15 remaining · 5/20 complete | On wishlist",
                                       "Unidentified color #6 (symbol X) | 10 remaining · 0/10 complete | "
                                       "Stock unknown · check your stash"}));
    // Taken before any filter is set, so the copy below can be compared with the full list.
    const QString checklist = screen.plan().checklist(QStringLiteral("Roses"));

    // The view's filters leave the totals and the checklist alone.
    QTest::mouseClick(screen.checkStockChip(), Qt::LeftButton);
    // DMC 310 is in stash and not low, so it is the one that drops out; low, wishlisted, unowned
    // and unknown colors stay.
    QCOMPARE(screen.colorCards().size(), 4);
    QCOMPARE(screen.colorCards().first().stash, QStringLiteral("Low stock · 0.5 skeins recorded"));
    QTest::mouseClick(screen.checkStockChip(), Qt::LeftButton);
    // Outer spaces are ignored in the search. The next search ignores case and looks at the
    // color's name too, since the label DMC 797 does not contain the word.
    screen.searchField()->setText(QStringLiteral(" 310"));
    QCOMPARE(screen.colorCards().size(), 1);
    screen.searchField()->setText(QStringLiteral("ROYAL"));
    QCOMPARE(screen.colorCards().size(), 1);
    QCOMPARE(screen.colorCards().first().label, QStringLiteral("DMC 797"));
    screen.searchField()->setText(QStringLiteral("nothing like it"));
    QVERIFY(screen.colorCards().isEmpty());
    QVERIFY(screen.emptyLine()->isVisible());
    QCOMPARE(screen.emptyLine()->text(), QStringLiteral("No colors match this view."));
    QTest::mouseClick(screen.copyButton(), Qt::LeftButton);
    // The search matches nothing at this point, yet the copied text still lists the remaining
    // colors.
    QCOMPARE(QGuiApplication::clipboard()->text(), checklist);
    QCOMPARE(currentSnackBarText(&screen), QStringLiteral("Project checklist copied"));
    // Cleared so that the cards are back for the checks after the reload; with none shown, the
    // loop over them would pass without testing anything.
    screen.searchField()->clear();

    // A failed reload clears the statuses; a good one brings them back.
    failReload = true;
    QTest::mouseClick(screen.refreshButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !screen.loading(); }));
    QCOMPARE(reloads, 1);
    QCOMPARE(screen.warningLine()->text(), QStringLiteral("Your stash could not be checked. Refresh to try again."));
    // After a failure the old statuses must not linger: a color that was in stash a moment ago now
    // reads as unknown.
    for (const auto& card : screen.colorCards()) QCOMPARE(card.stash, QStringLiteral("Stock unknown · check your stash"));
    QCOMPARE(screen.stashLine()->text(), QStringLiteral("0 of 5 remaining colors recorded in your stash."));
    failReload = false;
    QTest::mouseClick(screen.refreshButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !screen.loading(); }));
    QCOMPARE(reloads, 2);
    QVERIFY(!screen.stashError());
    QCOMPARE(screen.warningLine()->text(),
             QStringLiteral("Stock is not recorded for some colors. Check your stash, or refresh to try loading it again."));
  }

  void planPageWithNothingRemaining() {
    // In the first case 9 stitches are marked out of 5, and neither the remaining count nor the
    // bar may run past its end. In the second the total is zero, which must give an empty bar and
    // not a division by zero.
    const struct {
      QList<PaletteEntry> palette;
      int progress;
    } cases[] = {
        {{planRow(1, "DMC 310", 10, 10), planRow(2, "DMC 321", 5, 9)}, 1000},
        {{planRow(0, "cloth", 0, 0), planRow(1, "DMC 310", 0, 0)}, 0},
    };
    for (const auto& c : cases) {
      // No statuses and no reload callback are given. With nothing left to stitch, the missing
      // stock raises no warning.
      ProjectPlanScreen screen(ProjectPlanInputs{QStringLiteral("Done"), 10, 10, c.palette, std::nullopt, {}});
      QCOMPARE(screen.remainingLine()->text(), QStringLiteral("0 stitches using these threads remaining"));
      QCOMPARE(screen.progressBar()->value(), c.progress);
      QVERIFY(screen.colorCards().isEmpty());
      // The page is not shown here, so the test asks whether the line was hidden and not whether
      // it is visible.
      QVERIFY(!screen.emptyLine()->isHidden());
      QCOMPARE(screen.emptyLine()->text(), QStringLiteral("No stitches remaining for these threads."));
      QVERIFY(screen.warningLine()->isHidden());
    }
  }

  // --- From the chart viewer -------------------------------------------------------

  void viewerOpensThePlanAndTheCalculator() {
    StashService& stash = *engineServices().stash;
    // DMC 310 is put into the stash before the chart opens, so one of the three threads is found
    // there and the other two are not.
    auto added = stash.add(InventoryItem(QStringLiteral("DMC"), QStringLiteral("310"), QStringLiteral("Black"),
                                         QStringLiteral("000000"), 4, QString(), 1, QString(), false, 0));
    QVERIFY(waitFor(added) && !failureOf(added));
    const QString path = m_bed.newChart();
    auto viewer = openViewer(path);
    // The viewer loads on its own time. The palette has to be there as well, since the plan is
    // built from it.
    QVERIFY(waitUntil([&] { return settled(*viewer) && !viewer->document()->palette().isEmpty(); }, 10000));
    QAction* planAction = viewer->actions()->action(ViewerMenuAction::projectPlan);
    QVERIFY(waitUntil([&] { return planAction->isEnabled(); }));
    planAction->trigger();
    ProjectPlanScreen* plan = nullptr;
    QVERIFY(waitUntil([&] { return (plan = openedPage<ProjectPlanScreen>()) != nullptr; }, 10000));
    QCOMPARE(plan->progressLine()->text(), QStringLiteral("0 of 80 complete · 10 × 8 chart"));
    QTest::mouseClick(plan->copyButton(), Qt::LeftButton);
    // The order is by stitches remaining, 40, 38 and 2, so 321 stands before 310. For an owned
    // thread the list says to check the quantity and does not claim there is enough.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Roses\n0 of 80 stitches using these threads complete; 80 remaining.\n"
                            "Threads for the remaining stitches:\n"
                            "[ ] DMC 321: 40 remaining — no owned thread recorded\n"
                            "[ ] DMC 310: 38 remaining — in stash; check quantity\n"
                            "[ ] DMC 699: 2 remaining — no owned thread recorded\n"
                            "Check the designer’s thread requirements against what you have. Counts include full and "
                            "fractional stitches, backstitch, knots and beads. A blended stitch counts once for each "
                            "thread it uses."));
    // The plan's fabric button opens the calculator with the chart's size.
    QVERIFY(plan->fabricButton()->isEnabled());
    QTest::mouseClick(plan->fabricButton(), Qt::LeftButton);
    FabricCalculatorScreen* fabric = nullptr;
    QVERIFY(waitUntil([&] { return (fabric = openedPage<FabricCalculatorScreen>()) != nullptr; }));
    QCOMPARE(fabric->widthField()->text(), QStringLiteral("10"));
    QCOMPARE(fabric->heightField()->text(), QStringLiteral("8"));
    QCOMPARE(fabric->fromLine()->text(), QStringLiteral("From Roses."));
    closePage(fabric);
    closePage(plan);
    // Both pages have to be gone before the next step, which looks for a calculator by type and
    // could otherwise find the one just closed.
    QVERIFY(waitUntil([&] { return openedPage<ProjectPlanScreen>() == nullptr && openedPage<FabricCalculatorScreen>() == nullptr; }));

    QAction* fabricAction = viewer->actions()->action(ViewerMenuAction::fabricCalculator);
    QVERIFY(fabricAction->isEnabled());
    fabricAction->trigger();
    QVERIFY(waitUntil([&] { return (fabric = openedPage<FabricCalculatorScreen>()) != nullptr; }));
    QCOMPARE(fabric->widthField()->text(), QStringLiteral("10"));
    closePage(fabric);
    QVERIFY(waitUntil([&] { return openedPage<FabricCalculatorScreen>() == nullptr; }));
  }

  void shoppingListWithUnknownStockOpensThePlan() {
    // A thread without a number has no stock the stash can tell.
    const QString path = m_bed.path(QStringLiteral("unnumbered.oxs"));
    {
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      // Blanking the number of DMC 321 leaves palette entry 2 without an identity. Entries 1 and 2
      // cover three columns of four rows each, so both have 12 stitches to do.
      out.write(viewerChartXml(ViewerChart{6, 4, 2, QStringLiteral("Unnumbered"), QStringLiteral("planning test"),
                                           [](int x, int) { return x < 3 ? 1 : 2; }})
                    .replace("number=\"DMC 321\"", "number=\"\""));
    }
    auto viewer = openViewer(path);
    QVERIFY(waitUntil([&] { return settled(*viewer) && !viewer->document()->palette().isEmpty(); }, 10000));
    QAction* list = viewer->actions()->action(ViewerMenuAction::shoppingList);
    QVERIFY(waitUntil([&] { return list->isEnabled(); }));
    // The shopping list action leads to the plan page here, because the stock of one thread is
    // unknown.
    list->trigger();
    ProjectPlanScreen* plan = nullptr;
    QVERIFY(waitUntil([&] { return (plan = openedPage<ProjectPlanScreen>()) != nullptr; }, 10000));
    QVERIFY(plan->plan().hasUnknownStock());
    QVERIFY(plan->warningLine()->isVisible());
    // Both threads still have stitches left, so both get a card. The unnumbered one comes last and
    // is named by its palette index and symbol.
    QCOMPARE(plan->colorCards().size(), 2);
    QCOMPARE(plan->colorCards().last().label, QStringLiteral("Unidentified color #2 (symbol O)"));
    closePage(plan);
    QVERIFY(waitUntil([&] { return openedPage<ProjectPlanScreen>() == nullptr; }));
  }
};

// The test class is declared in this .cpp file, so its moc output has to be included here, after
// the class, for its slots to be found and run.
VELMORIN_APP_SUITE_MAIN("planning", PlanningTest)
#include "planning_test.moc"

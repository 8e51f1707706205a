// The import errors' vocabulary and the report's views: the kind read out of
// any error text, the sentence of each kind, the reason lines, percentages
// and grouped counts, and what the card, the details and the sheet show.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QtTest>

#include "app/controllers/error_messages.h"
#include "app/controllers/import_errors.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/parse_report.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

#include <optional>

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Plain, settable inputs for one AnalysisReport. Each case changes only the fields it is about.
// The defaults describe a report with verdict "compatible", no error, no pages and zero counts, so
// reportOf({}) is a valid report on its own.
struct ReportShape {
  QString verdict = QStringLiteral("compatible");
  // A fraction, not a percentage: 0.91 is shown as 91%. Unset means that nothing was measured.
  std::optional<double> confidence;
  std::optional<QString> note;
  QList<PageDiagnostic> pages;
  LegendSummary legend{QString(), 0, 0, 0};
  // In order: all colors, those matched from the legend, those matched to a nearby shade, those
  // not matched. So (5, 3, 0, 2) reads as 3 of 5 matched.
  BindingSummary binding{0, 0, 0, 0};
  QList<WarningDto> warnings;
  // Once set, this outranks the rest: the reason lines shrink to the error sentence and the
  // overall confidence disappears.
  std::optional<QString> errorKind;
};

// The arguments are positional, so this order must follow the constructor. Every report in these
// tests is built here, which leaves one place to change.
AnalysisReport reportOf(const ReportShape& s) {
  return AnalysisReport(s.verdict, s.confidence, s.note, s.pages, s.legend, s.binding, s.warnings, s.errorKind);
}

// Confidence has no default, so each case must say whether the page was measured. The values fixed
// here are ones that no case varies.
PageDiagnostic pageOf(qint64 number, const QString& role, std::optional<double> confidence, quint64 cells = 0) {
  return PageDiagnostic(number, role, std::nullopt, confidence, cells, 0, 0);
}

// Numbers the warnings from 0, so their ids and texts differ. A count of 0 gives an empty list.
QList<WarningDto> warningsOf(int count) {
  QList<WarningDto> list;
  for (int i = 0; i < count; ++i) {
    list << WarningDto(QStringLiteral("w%1").arg(i), QStringLiteral("warn"), QStringLiteral("Warning %1").arg(i), std::nullopt);
  }
  return list;
}

// Searches all descendants by object name and returns one text per label. Comparing the whole list
// therefore checks the number of labels too: a missing label gives an empty list, while a label
// without text gives a list holding one empty string.
QStringList labelTexts(const QWidget* root, const QString& name) {
  QStringList texts;
  for (const QLabel* label : root->findChildren<QLabel*>(name)) texts << label->text();
  return texts;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The slots share no members, so each builds
// its own reports and widgets and none depends on the order.
class ImportErrorsTest : public QObject {
  Q_OBJECT

 private slots:
  // A kind is the first bracketed word that starts with a lower-case letter and goes on with
  // lower-case letters, digits or underscores. Brackets that don't fit are skipped rather than
  // ending the search: "[a-b] hyphen [c_d]" gives c_d.
  void findsTheKindAnywhereInAnErrorText() {
    const struct {
      const char* text;
      std::optional<QString> kind;
    } cases[] = {
        {"[timeout] took too long", QStringLiteral("timeout")},
        {"NativeCallError: parsing PDF /a/b.pdf: [io_error] No such file", QStringLiteral("io_error")},
        {"import_chart_auto failed: [not_a_pdf2] x [timeout]", QStringLiteral("not_a_pdf2")},
        {"[Timeout] capitalised", std::nullopt},
        {"[9lives] digit first", std::nullopt},
        {"[a-b] hyphen [c_d]", QStringLiteral("c_d")},
        {"[] empty", std::nullopt},
        {"no kind at all", std::nullopt},
    };
    // A failed QCOMPARE returns from the slot, so the rows after the first mismatch are not
    // checked.
    for (const auto& c : cases) QCOMPARE(importErrorKind(QString::fromUtf8(c.text)), c.kind);
  }

  // Kinds without a sentence of their own, an empty kind and no kind at all share one general
  // sentence, so the user is never shown a raw kind.
  void explainsEachKindInOneSentence() {
    const struct {
      std::optional<QString> kind;
      const char* sentence;
    } cases[] = {
        {QStringLiteral("bad_option"), "This is already a Velmorin chart — open it directly."},
        {QStringLiteral("not_a_pdf"), "This file isn't a PDF we can read."},
        {QStringLiteral("unsupported_feature"), "Velmorin cannot read part of this PDF yet."},
        {QStringLiteral("no_chart_found"), "We couldn't find a chart grid in this file."},
        {QStringLiteral("not_an_image"), "Could not open this image. Try another image file."},
        {QStringLiteral("io_error"), "Could not open the file. Check that it is still available."},
        {QStringLiteral("too_large"), "This file is too large to check."},
        {QStringLiteral("too_complex"), "This PDF is too complex to read automatically."},
        {QStringLiteral("timeout"), "This file took too long to read."},
        {QStringLiteral("unsupported_format"), "Velmorin cannot read this file type."},
        {QStringLiteral("not_an_oxs"), "Could not read this file automatically."},
        {QStringLiteral("encode_failed"), "Could not read this file automatically."},
        {QString(), "Could not read this file automatically."},
        {std::nullopt, "Could not read this file automatically."},
    };
    // The expected text goes through fromUtf8 because the first sentence holds a dash outside
    // ASCII.
    for (const auto& c : cases) QCOMPARE(importErrorExplanation(c.kind), QString::fromUtf8(c.sentence));
    // The report's own sentences have no already-a-chart sentence.
    QCOMPARE(parseErrorExplanation(QStringLiteral("bad_option")), QStringLiteral("Could not read this file automatically."));
    // Opening a file anywhere speaks the same vocabulary.
    QCOMPARE(errorMessage(EngineError::fromText(QStringLiteral("[timeout] slow")), Operation::open),
             QStringLiteral("This file took too long to read."));
    // Text without a bracketed kind ends at the general sentence; the raw failure text is not
    // shown.
    QCOMPARE(errorMessage(EngineError::fromText(QStringLiteral("plain failure")), Operation::open),
             QStringLiteral("Could not read this file automatically."));
  }

  void reasonLinesSayHowTheReadingWent() {
    // Carries a chart page and a fully matched legend on purpose: with an error kind set, neither
    // may add a line.
    ReportShape failed;
    failed.errorKind = QStringLiteral("no_chart_found");
    failed.pages = {pageOf(1, "chart", 0.9)};
    failed.legend = LegendSummary(QString(), 4, 4, 0);

    // With nothing counted there is still one line, so the reason is never blank.
    ReportShape bare;

    // No color came from the legend and one from a nearby shade, which selects the "no legend
    // read" wording and the singular "color".
    ReportShape estimated;
    estimated.binding = BindingSummary(1, 0, 1, 0);

    ReportShape partial;
    partial.binding = BindingSummary(5, 3, 0, 2);

    // Three pages but only two with the role "chart", so the cover must not be counted: "Grid
    // found on 2 pages".
    ReportShape full;
    full.pages = {pageOf(1, "cover", std::nullopt), pageOf(2, "chart", 0.8), pageOf(3, "chart", 0.7)};
    full.legend = LegendSummary(QStringLiteral("symbol_and_code"), 12, 11, 1);
    full.binding = BindingSummary(12, 11, 1, 0);

    ReportShape onePage;
    onePage.pages = {pageOf(1, "chart", 0.8)};
    onePage.binding = BindingSummary(3, 0, 3, 0);

    const struct {
      ReportShape shape;
      QStringList lines;
    } cases[] = {
        {failed, {"We couldn't find a chart grid in this file."}},
        {bare, {"Chart read. Check the details below."}},
        {estimated, {"1 color matched to the nearest thread shade (no legend read)"}},
        {partial, {"3 of 5 colors matched"}},
        {full, {"Grid found on 2 pages", "Legend matched 11 of 12 colors"}},
        {onePage, {"Grid found on 1 page", "3 colors matched to the nearest thread shade (no legend read)"}},
    };
    for (const auto& c : cases) QCOMPARE(parseReasonLines(reportOf(c.shape)), c.lines);
  }

  // Percentages are clamped to 0 to 100 and halves round up: 0.125 is 12.5 and becomes 13%, where
  // rounding halves to even would give 12%.
  void confidenceAndCountsAreWrittenForPeople() {
    const struct {
      double fraction;
      const char* text;
    } percents[] = {{0.875, "88%"}, {1.2, "100%"}, {0.004, "0%"}, {0.125, "13%"}, {-0.3, "0%"}, {0.5, "50%"}};
    for (const auto& c : percents) QCOMPARE(percentText(c.fraction), QString::fromUtf8(c.text));

    // The last row is the largest quint64, which would come out wrong if the count passed through
    // a signed or floating-point type.
    const struct {
      quint64 count;
      const char* text;
    } counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : counts) QCOMPARE(groupedCount(c.count), QString::fromUtf8(c.text));

    // Only chart pages show a confidence. The legend page has the same 0.875 and still gets a
    // dash, as does a chart page that was not measured.
    QCOMPARE(pageConfidenceText(pageOf(1, "chart", 0.875)), QStringLiteral("88%"));
    QCOMPARE(pageConfidenceText(pageOf(2, "legend", 0.875)), QStringLiteral("—"));
    QCOMPARE(pageConfidenceText(pageOf(3, "chart", std::nullopt)), QStringLiteral("—"));

    // The steps below build on one another in the same shape, so their order matters.
    ReportShape s;
    QCOMPARE(overallConfidenceText(reportOf(s)), std::optional<QString>(QStringLiteral("Confidence not measured")));
    // A note that is present but null counts as no note, so no colon is left dangling.
    s.note = QString();
    QCOMPARE(overallConfidenceText(reportOf(s)), std::optional<QString>(QStringLiteral("Confidence not measured")));
    s.note = QStringLiteral("picture import");
    QCOMPARE(overallConfidenceText(reportOf(s)),
             std::optional<QString>(QStringLiteral("Confidence not measured: picture import")));
    // The note is still set here: a measured confidence replaces it.
    s.confidence = 0.91;
    QCOMPARE(overallConfidenceText(reportOf(s)), std::optional<QString>(QStringLiteral("Overall confidence 91%")));
    // The confidence of 0.91 is still set too, yet a failed reading gives no line at all.
    s.errorKind = QStringLiteral("timeout");
    QCOMPARE(overallConfidenceText(reportOf(s)), std::nullopt);
  }

  // The card stops at three rows and counts the remainder, so 5 warnings give 3 rows and "2 more".
  // With exactly 3 the extra label must not exist. The details show every warning.
  void cardShowsThreeWarningsAndCountsTheRest() {
    const struct {
      int warnings;
      int rows;
      const char* more;
    } cases[] = {{5, 3, "2 more warnings. See Import details."}, {4, 3, "1 more warnings. See Import details."}, {3, 3, nullptr}, {0, 0, nullptr}};
    for (const auto& c : cases) {
      ReportShape s;
      s.warnings = warningsOf(c.warnings);
      ParseReportCard card(reportOf(s));
      QCOMPARE(card.findChildren<QWidget*>(QStringLiteral("warningRow")).size(), c.rows);
      QCOMPARE(labelTexts(&card, QStringLiteral("moreWarnings")), c.more ? QStringList{QString::fromUtf8(c.more)} : QStringList{});
      ParseReportDetails details(reportOf(s));
      QCOMPARE(details.findChildren<QWidget*>(QStringLiteral("warningRow")).size(), c.warnings);
    }
  }

  // The card offers the hint for caveats and for failures, the details only for failures. The
  // failed shape keeps the default "compatible" verdict, so its hint comes from the error kind
  // alone.
  void hintShowsWhereManualSetupHelps() {
    ReportShape caveats;
    caveats.verdict = QStringLiteral("caveats");
    ReportShape failed;
    failed.errorKind = QStringLiteral("no_chart_found");  // whatever the verdict
    ReportShape good;
    const struct {
      ReportShape shape;
      bool onCard;
      bool inDetails;
    } cases[] = {{caveats, true, false}, {failed, true, true}, {good, false, false}};
    for (const auto& c : cases) {
      ParseReportCard card(reportOf(c.shape));
      QCOMPARE(card.findChild<QLabel*>(QStringLiteral("manualHint")) != nullptr, c.onCard);
      ParseReportDetails details(reportOf(c.shape));
      QCOMPARE(details.findChild<QLabel*>(QStringLiteral("manualHint")) != nullptr, c.inDetails);
    }
    ParseReportCard card(reportOf(failed));
    QCOMPARE(labelTexts(&card, QStringLiteral("reasonLines")), QStringList{"We couldn't find a chart grid in this file."});
    ParseReportDetails details(reportOf(failed));
    QVERIFY(details.findChild<QLabel*>(QStringLiteral("overallConfidence")) == nullptr);
  }

  // Without a callback the button is not created at all, so callers of detailsButton() must expect
  // null.
  void cardOffersDetailsOnlyWithAnAction() {
    ParseReportCard quiet(reportOf({}));
    QVERIFY(quiet.detailsButton() == nullptr);
    // Declared before the card, whose callback holds a reference to it, so it outlives the card.
    int asked = 0;
    ParseReportCard card(reportOf({}), [&asked] { ++asked; });
    QVERIFY(card.detailsButton() != nullptr);
    card.detailsButton()->click();
    QCOMPARE(asked, 1);
    QCOMPARE(labelTexts(&card, QStringLiteral("verdictLabel")), QStringList{"Chart found"});
  }

  void detailsListPagesLegendAndMatches() {
    ReportShape s;
    s.confidence = 0.875;
    // The legend page has a confidence of 0.5 that must show as a dash. The cell counts 999 and
    // 1000 sit on either side of the first thousands separator.
    s.pages = {pageOf(1, "legend", 0.5, 999), pageOf(2, "chart", 0.875, 1000)};
    // One entry selects the singular "entry", and a zero unmatched count is left out of the legend
    // line. The color matches line below keeps its zeros.
    s.legend = LegendSummary(QStringLiteral("symbol_and_code"), 1, 1, 0);
    s.binding = BindingSummary(1, 1, 0, 0);
    ParseReportDetails details(reportOf(s));
    QCOMPARE(labelTexts(&details, QStringLiteral("overallConfidence")), QStringList{"Overall confidence 88%"});
    auto* table = details.findChild<QTableWidget*>(QStringLiteral("pageTable"));
    // Leaves the slot when the table is missing, before the lines below use the pointer.
    QVERIFY(table != nullptr);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Legend"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("—"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("999"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("88%"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("1,000"));
    QCOMPARE(labelTexts(&details, QStringLiteral("legendSummary")), QStringList{"1 entry found  ·  1 matched"});
    QCOMPARE(labelTexts(&details, QStringLiteral("matchingMethod")), QStringList{"Matching method: symbol and code"});
    QCOMPARE(labelTexts(&details, QStringLiteral("bindingSummary")),
             QStringList{"1 from legend  ·  0 matched to a nearby DMC shade  ·  0 not matched"});
    QCOMPARE(labelTexts(&details, QStringLiteral("bindingTotal")), QStringList{"1 color total"});
    QStringList sections = labelTexts(&details, QStringLiteral("sectionLabel"));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(sections, (QStringList{"PAGES", "LEGEND", "COLOR MATCHES"}));

    // An empty method removes the matching method label altogether, and a nonzero unmatched count
    // adds the third part of the line.
    s.legend = LegendSummary(QString(), 3, 1, 2);
    ParseReportDetails unmatched(reportOf(s));
    QCOMPARE(labelTexts(&unmatched, QStringLiteral("legendSummary")), QStringList{"3 entries found  ·  1 matched  ·  2 not matched"});
    QVERIFY(unmatched.findChild<QLabel*>(QStringLiteral("matchingMethod")) == nullptr);
  }

  // Takes the sheet through both outcomes, a report that arrives late and a future that has
  // already failed. In both, the returned future finishes when the sheet is dismissed.
  void sheetWaitsForTheReportThenShowsItOrSaysItFailed() {
    QWidget window;
    window.resize(800, 700);
    window.show();
    auto pending = std::make_shared<QPromise<AnalysisReport>>();
    // The promise is started but left unfinished, which holds the sheet in its loading state for
    // the check below.
    pending->start();
    QFuture<void> closed = showParseReportSheet(&window, pending->future());
    auto* body = ModalOverlay::openPanel<ParseReportSheetBody>(&window);
    QVERIFY(body != nullptr);
    QCOMPARE(labelTexts(body, QStringLiteral("sheetStatus")), QStringList{"Loading import details…"});
    pending->addResult(reportOf({}));
    pending->finish();
    // The details are polled for, since the sheet need not have built them by the time finish()
    // returns.
    QVERIFY(waitUntil([&] { return body->details() != nullptr; }));
    // The arrival of the report must not count as closing.
    QVERIFY(!closed.isFinished());
    ModalOverlay::of(body)->dismiss();
    QVERIFY(waitUntil([&] { return closed.isFinished(); }));

    QFuture<void> again = showParseReportSheet(
        &window, QtFuture::makeExceptionalFuture<AnalysisReport>(std::make_exception_ptr(std::runtime_error("gone"))));
    // The panel is looked up afresh on each try, because the earlier body belongs to the dismissed
    // sheet and the lookup can return null.
    QVERIFY(waitUntil([&] {
      auto* failed = ModalOverlay::openPanel<ParseReportSheetBody>(&window);
      return failed && !labelTexts(failed, QStringLiteral("sheetFailure")).isEmpty();
    }));
    auto* failed = ModalOverlay::openPanel<ParseReportSheetBody>(&window);
    QCOMPARE(labelTexts(failed, QStringLiteral("sheetFailure")),
             QStringList{"Could not load the import details. Close this panel and try again."});
    ModalOverlay::of(failed)->dismiss();
    QVERIFY(waitUntil([&] { return again.isFinished(); }));
  }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file;
// without it the class would lack its meta-object code and fail to link.
VELMORIN_APP_SUITE_MAIN("import_errors", ImportErrorsTest)
#include "import_errors_test.moc"

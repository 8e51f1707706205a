// The side dialogs of the portable chart screen: the inspect sheet with its
// one-step changes, project details, chart appearance, the source review with
// the import review lines, and the tour.

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

#include "app/widgets/form_field.h"
#include "app/widgets/portable_chart_view.h"
#include "app/widgets/portable_source_native.h"
#include "app/widgets/snack_bar.h"
#include "portable_screen_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Four by two cells: a black stitch at (0, 0), a red one at (1, 0) completed.
QByteArray inspectChart() {
  return chartText(4, 2,
                   R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="2" marked="1"/></fullstitches>)");
}

// Lets a test look for a line without knowing which label holds it. The dialog must be open, as a
// null pointer is not handled, and labels without text are left out.
QStringList dialogTexts(QFrame* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

QByteArray pngBytes() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkRed);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

QByteArray pdfBytes() {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner block ends the painter first and then the writer, in reverse order of declaration.
    // The PDF is complete only after that, so the buffer must not be read earlier.
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawRect(100, 100, 2000, 2000);
  }
  return buffer.data();
}

}  // namespace

// Each test opens a screen through its own PortableScreenFixture, works the dialogs through their
// object names and reads the outcome from screen->state(). The fixture is a local variable and
// goes away when the test ends, so tests that change a stored project first wait until saving() is
// false. QTRY checks stand where the result arrives through the event loop, such as a sheet
// closing.
class PortableChartDialogsTest : public QObject {
  Q_OBJECT

  static QFrame* sheet(PortableChartScreen* screen) {
    // Null when no sheet is open, which the tests use to check that it has closed.
    return PortableScreenFixture::dialog(screen, QStringLiteral("inspectSheet"));
  }
  static QToolButton* sheetButton(PortableChartScreen* screen) {
    // Needs an open sheet, since the result of sheet() is used without a check. The same button
    // marks, unmarks or removes, so tests read its tooltip before they click.
    return sheet(screen)->findChild<QToolButton*>(QStringLiteral("inspectAction"));
  }
  static void cursorAt(PortableChartScreen* screen, int column, int row) {
    // The pan tool comes first because the tap that follows is a pan tap: it places the cursor and
    // does not stitch.
    screen->state().setTool(PortableTool::pan);
    // Cells are 24 units wide here and the half aims at the middle: column 1, row 0 gives the
    // point (36, 12).
    screen->state().panTap(QPointF((column + 0.5) * 24, (row + 0.5) * 24));
  }

 private slots:
  void inspectNeedsASquareAndTellsOfAnEmptyOne() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart()));
    // No square has been tapped yet, so this call may show just the message and no sheet.
    screen->inspect();
    QCOMPARE(currentSnackBarText(screen), QStringLiteral("Select a square first."));
    QVERIFY(sheet(screen) == nullptr);
    cursorAt(screen, 0, 0);
    // The square at (0, 0) holds colour 1. With colour 2 selected the sheet must report no stitch
    // for that colour, although the square is not empty.
    screen->state().selectColor(2);
    screen->inspect();
    QVERIFY(sheet(screen) != nullptr);
    // The sheet counts from one, the state from zero.
    QVERIFY(dialogTexts(sheet(screen)).contains(QStringLiteral("Row 1, column 1")));
    QVERIFY(dialogTexts(sheet(screen)).contains(QStringLiteral("No stitch at this square for the selected color.")));
  }

  void markingFromTheSheetIsOneUndoableStep() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart()));
    // The whole chart text is kept, so the comparison after undo covers the entire chart and not
    // just the one mark.
    const QString before = screen->state().chart().oxs();
    // This stitch is stored as completed, so the sheet must offer the reverse step, "Unmark".
    cursorAt(screen, 1, 0);
    screen->inspect();
    QVERIFY(dialogTexts(sheet(screen)).contains(QStringLiteral("Full cross: DMC 666")));
    QVERIFY(dialogTexts(sheet(screen)).contains(QStringLiteral("Completed")));
    QCOMPARE(sheetButton(screen)->toolTip(), QStringLiteral("Unmark"));
    sheetButton(screen)->click();
    // The sheet closes through the event loop, so its absence is waited for and not checked at
    // once.
    QTRY_VERIFY(sheet(screen) == nullptr);
    QVERIFY(!screen->state().chart().at(1, 0).front()->marked());
    // history(false) undoes one step; a single call must bring the old text back.
    screen->state().history(false);
    QCOMPARE(screen->state().chart().oxs(), before);
    // The black stitch is not completed, so the same button now has to offer "Mark".
    cursorAt(screen, 0, 0);
    screen->inspect();
    QCOMPARE(sheetButton(screen)->toolTip(), QStringLiteral("Mark"));
    sheetButton(screen)->click();
    QVERIFY(screen->state().chart().at(0, 0).front()->marked());
    QTRY_VERIFY(!screen->state().saving());
  }

  void removingFromTheSheetIsOneUndoableStep() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart()));
    const QString before = screen->state().chart().oxs();
    // In editing mode the sheet's button removes the stitch; outside it, as in the test above, it
    // marks.
    screen->state().enterEditing();
    // With no colour selected the sheet takes the stitch that is there, so the red one is found
    // without being chosen first.
    screen->state().selectColor(std::nullopt);
    cursorAt(screen, 1, 0);
    // Counted after editing has begun, so that the difference at the end comes from the removal
    // alone.
    const int steps = screen->state().undoStack().count();
    screen->inspect();
    QCOMPARE(sheetButton(screen)->toolTip(), QStringLiteral("Remove this stitch or detail"));
    sheetButton(screen)->click();
    QVERIFY(screen->state().chart().at(1, 0).isEmpty());
    // Of the two stitches the black one must stay.
    QCOMPARE(screen->state().chart().marks().size(), std::size_t(1));
    QCOMPARE(screen->state().undoStack().count(), steps + 1);
    screen->state().history(false);
    QCOMPARE(screen->state().chart().oxs(), before);
    QTRY_VERIFY(!screen->state().saving());
  }

  void detailsStartFromTheShownTitleAndStoreEmptyFields() {
    PortableScreenFixture f;
    QByteArray oxs = inspectChart().replace("charttitle=\"Test\"", "charttitle=\"\" author=\"Ann\"");
    PortableChartScreen* screen = f.open(f.storedProject(oxs, QJsonObject{{QStringLiteral("notes"), QStringLiteral("old")}}));
    screen->metadata();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("projectDetailsDialog"));
    QVERIFY(dialog != nullptr);
    // The field holds the title as the screen shows it, not the empty attribute. Saving therefore
    // writes "Untitled chart" into the file even though nobody typed it, as the check after the
    // save confirms.
    QCOMPARE(dialog->findChild<FormField*>(QStringLiteral("detailsTitle"))->text(), QStringLiteral("Untitled chart"));
    QCOMPARE(dialog->findChild<FormField*>(QStringLiteral("detailsAuthor"))->text(), QStringLiteral("Ann"));
    QVERIFY(dialogTexts(dialog).contains(QStringLiteral("Keep the designer\u2019s attribution when sharing an edited chart.")));
    // A cleared field is stored as author="", not dropped from the chart.
    dialog->findChild<FormField*>(QStringLiteral("detailsAuthor"))->setText(QString());
    dialog->findChild<FormField*>(QStringLiteral("detailsCopyright"))->setText(QStringLiteral("  \u00A9 Ann 2026 "));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("detailsNotes"))->setPlainText(QStringLiteral(" line one\nline two "));
    PortableScreenFixture::press(dialog, "detailsSave");
    const QString text = screen->state().chart().oxs();
    QVERIFY(text.contains(QStringLiteral("charttitle=\"Untitled chart\"")));
    QVERIFY(text.contains(QStringLiteral("author=\"\"")));
    QCOMPARE(screen->state().chart().copyright(), QStringLiteral("\u00A9 Ann 2026"));
    QCOMPARE(screen->state().settings().value(QStringLiteral("notes")).toString(), QStringLiteral(" line one\nline two "));
    // The author lives in the chart and the notes in the settings, yet one undo must restore both,
    // so the dialog's save has to be a single step across the two.
    screen->state().history(false);
    QCOMPARE(screen->state().settings().value(QStringLiteral("notes")).toString(), QStringLiteral("old"));
    QCOMPARE(screen->state().chart().author(), QStringLiteral("Ann"));
    // Cancel changes nothing.
    screen->metadata();
    dialog = PortableScreenFixture::dialog(screen, QStringLiteral("projectDetailsDialog"));
    // A title is typed and then cancelled, so "Other" must not reach the chart.
    dialog->findChild<FormField*>(QStringLiteral("detailsTitle"))->setText(QStringLiteral("Other"));
    PortableScreenFixture::press(dialog, "detailsCancel");
    QCOMPARE(screen->state().chart().title(), QStringLiteral("Untitled chart"));
    QTRY_VERIFY(!screen->state().saving());
  }

  void appearanceShowsAtOnceIsSavedAndAddsNoStep() {
    PortableScreenFixture f;
    const PortableProject project = f.storedProject(inspectChart());
    PortableChartScreen* screen = f.open(project);
    screen->preferences();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("appearanceDialog"));
    QVERIFY(dialog != nullptr);
    auto* completed = dialog->findChild<QComboBox*>(QStringLiteral("appearanceCompleted"));
    // "gray" is the style of a project whose settings say nothing about it.
    QCOMPARE(completed->currentData().toString(), QStringLiteral("gray"));
    // Picks the entry by its stored value, so the test does not depend on the visible label or on
    // the order of entries.
    completed->setCurrentIndex(completed->findData(QStringLiteral("hide")));
    dialog->findChild<QCheckBox*>(QStringLiteral("appearanceGrid"))->setChecked(false);
    // Checked before Done is pressed: the change has to show while the dialog is still open.
    QCOMPARE(screen->state().completedStyle(), QStringLiteral("hide"));
    QVERIFY(!screen->state().showGrid());
    PortableScreenFixture::press(dialog, "appearanceDone");
    // Appearance belongs to the settings and must not put a step between the user and the last
    // chart edit.
    QVERIFY(!screen->state().canUndo());
    QTRY_VERIFY(!screen->state().saving());
    // Read from the store and not from the screen, to show that the change was really written.
    const PortableProject saved = f.stored(project.id);
    QCOMPARE(saved.settings.value(QStringLiteral("completed")).toString(), QStringLiteral("hide"));
    QCOMPARE(saved.settings.value(QStringLiteral("grid")), QJsonValue(false));
    // The symbols option was not touched, but its current value is saved along with the changed
    // ones.
    QCOMPARE(saved.settings.value(QStringLiteral("symbols")), QJsonValue(true));
    // Reopened, the screen shows it so.
    PortableChartScreen* again = f.open(saved);
    QCOMPARE(again->state().completedStyle(), QStringLiteral("hide"));
    QVERIFY(!again->state().showGrid());
  }

  void sourceReviewWithoutASourceSaysSo() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart()));
    screen->sourceReview();
    QCOMPARE(currentSnackBarText(screen),
             QStringLiteral("This project has no attached source. Its OXS chart is the original editable content."));
    // Just the message appears; no overlay may be left over the screen.
    QVERIFY(ModalOverlay::overlaysOf(screen).isEmpty());
  }

  void sourceReviewOfAPictureListsTheReviewAndSavesTheBytes() {
    PortableScreenFixture f;
    const QByteArray png = pngBytes();
    // Leaves out the confidence on purpose, which leads to the "not measured" line. The warnings
    // mix a string with the number 7, as a list from a parser may hold either.
    const QJsonObject review{{QStringLiteral("verdict"), QStringLiteral("needs review")},
                             {QStringLiteral("legendFound"), 5},
                             {QStringLiteral("legendBound"), 4},
                             {QStringLiteral("unbound"), 1},
                             {QStringLiteral("estimated"), 2},
                             {QStringLiteral("warnings"), QJsonArray{QStringLiteral("grid: uneven"), 7}}};
    // The source is kept in the settings as Base64 text, with its name and extension stored apart.
    const QJsonObject settings{{QStringLiteral("sourceBytes"), QString::fromLatin1(png.toBase64())},
                               {QStringLiteral("sourceExtension"), QStringLiteral("png")},
                               {QStringLiteral("sourceName"), QStringLiteral("scan")},
                               {QStringLiteral("importReview"), review}};
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart(), settings));
    screen->sourceReview();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("sourceReviewDialog"));
    QVERIFY(dialog != nullptr);
    const QStringList texts = dialogTexts(dialog);
    QVERIFY(texts.contains(QStringLiteral("Import: needs review")));
    QVERIFY(texts.contains(QStringLiteral(
        "Legend: 4/5 colors identified; 1 not matched to thread numbers; 2 estimated from nearest thread shades.")));
    QVERIFY(texts.contains(QStringLiteral("Confidence not measured: the parser did not provide a measurement")));
    QVERIFY(texts.contains(QStringLiteral("grid: uneven")));
    // A warning that is a number is shown as its text and not skipped.
    QVERIFY(texts.contains(QStringLiteral("7")));
    QVERIFY(texts.contains(QStringLiteral("Colors estimated from an image are suggestions. Grid lines, shading or uneven "
                                          "squares can create extra shades. Compare the chart with the source before "
                                          "choosing thread.")));
    // The extension "png" has to lead to the image widget, and the PDF one must not be created as
    // well.
    QVERIFY(dialog->findChild<PortableImageSource*>() != nullptr);
    QVERIFY(dialog->findChild<PortablePdfSource*>() == nullptr);
    PortableScreenFixture::press(dialog, "downloadOriginalSource");
    // Lets the download finish first; the written bytes can be looked up only after that.
    f.settleDownloads();
    // The file name is joined from "scan" and "png", and the bytes must equal the source exactly
    // after the trip through Base64.
    QCOMPARE(f.downloads.written.at(QStringLiteral("scan.png")), png);
    PortableScreenFixture::press(dialog, "sourceClose");
    QVERIFY(ModalOverlay::overlaysOf(screen).isEmpty());
  }

  void sourceReviewOfAPdfShowsItsPages() {
    PortableScreenFixture f;
    // No source name is given here, so the download at the end must fall back to "Original.pdf".
    // The confidence is a float widened to double, 0.8500000238418579, and the dialog prints it
    // with all its digits.
    const QJsonObject settings{{QStringLiteral("sourceBytes"), QString::fromLatin1(pdfBytes().toBase64())},
                               {QStringLiteral("sourceExtension"), QStringLiteral("pdf")},
                               {QStringLiteral("importReview"), QJsonObject{{QStringLiteral("confidence"), double(0.85f)}}}};
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart(), settings));
    screen->sourceReview();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("sourceReviewDialog"));
    const QStringList texts = dialogTexts(dialog);
    QVERIFY(texts.contains(QStringLiteral("If the embedded preview is blank, open or download the original to review it.")));
    QVERIFY(texts.contains(
        QStringLiteral("Parser confidence: 0.8500000238418579 (a grid signal, not a guarantee of chart accuracy)")));
    auto* pdf = dialog->findChild<PortablePdfSource*>();
    QVERIFY(pdf != nullptr);
    // The document is loaded after the dialog opens, so both its presence and its page count are
    // waited for.
    QTRY_VERIFY(pdf->document() != nullptr);
    // The writer draws on its first page and starts no other.
    QTRY_COMPARE(pdf->document()->pageCount(), 1);
    PortableScreenFixture::press(dialog, "downloadOriginalSource");
    f.settleDownloads();
    QCOMPARE(f.downloads.offered.back(), QStringLiteral("Original.pdf"));
  }

  void aDamagedOrOversizedSourceIsRefusedWithAMessage_data() {
    QTest::addColumn<QString>("encoded");
    // "@" is outside the Base64 alphabet, so decoding itself must fail.
    QTest::newRow("not Base64") << QStringLiteral("@@not base64@@");
    // Four characters decode to three bytes: 70,000,000 make 52,500,000 bytes, above 50 MB whether
    // a megabyte is counted as 1,000,000 or 1,048,576 bytes. The text is valid Base64, so size
    // alone is the reason to refuse it.
    QTest::newRow("past 50 MB") << QString(70'000'000, QLatin1Char('A'));
  }
  void aDamagedOrOversizedSourceIsRefusedWithAMessage() {
    QFETCH(QString, encoded);
    PortableScreenFixture f;
    // Not stored: the screen saves only after a change.
    PortableProject project = PortableProject::create(PortableChart::fromOxsUtf8(inspectChart()));
    project.settings = QJsonObject{{QStringLiteral("sourceBytes"), encoded}, {QStringLiteral("sourceExtension"), QStringLiteral("png")}};
    PortableChartScreen* screen = f.open(project);
    screen->sourceReview();
    // Asks for some message without fixing its wording, as the two rows fail for different
    // reasons.
    QVERIFY(!currentSnackBarText(screen).isEmpty());
    QVERIFY(ModalOverlay::overlaysOf(screen).isEmpty());
  }

  void tourWalksSixPagesAndStartsAgainOnPageOne() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(inspectChart()));
    screen->help();
    QFrame* tour = PortableScreenFixture::dialog(screen, QStringLiteral("portableTourDialog"));
    QVERIFY(tour != nullptr);
    // Looks the label up on each call, so it gives the heading of the page shown at that moment.
    const auto title = [&] { return tour->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(); };
    auto* back = tour->findChild<QPushButton*>(QStringLiteral("tourBack"));
    auto* next = tour->findChild<QPushButton*>(QStringLiteral("tourNext"));
    QCOMPARE(title(), QStringLiteral("Take a tour \u00B7 1/6"));
    QCOMPARE(tour->findChild<QLabel*>(QStringLiteral("tourPageTitle"))->text(), QStringLiteral("Mark your stitching"));
    // There is no page before the first, so the back button is hidden there and must return on
    // later pages.
    QVERIFY(back->isHidden());
    // Five clicks lead from page 1 to page 6, where the button turns into "Finish".
    for (int i = 0; i < 5; ++i) next->click();
    QCOMPARE(title(), QStringLiteral("Take a tour \u00B7 6/6"));
    QCOMPARE(next->text(), QStringLiteral("Finish"));
    QVERIFY(!back->isHidden());
    back->click();
    QCOMPARE(title(), QStringLiteral("Take a tour \u00B7 5/6"));
    QVERIFY(tour->findChild<QLabel*>(QStringLiteral("tourPageText"))->text().startsWith(QStringLiteral("Project actions has")));
    // The first click goes from page 5 back to page 6, and the second, now on "Finish", closes the
    // tour.
    next->click();
    next->click();
    QTRY_VERIFY(PortableScreenFixture::dialog(screen, QStringLiteral("portableTourDialog")) == nullptr);
    // Focus has to return to the chart, so that the keyboard works there again without a click.
    QTRY_VERIFY(screen->chartView()->hasFocus());
    screen->help();
    // The first tour has closed, so the dialog is looked up afresh and the old pointer is not used
    // again.
    tour = PortableScreenFixture::dialog(screen, QStringLiteral("portableTourDialog"));
    // The first tour was left on page 6; its position must not carry over.
    QCOMPARE(tour->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Take a tour \u00B7 1/6"));
    PortableScreenFixture::press(tour, "tourClose");
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartDialogsTest)
#include "portable_chart_dialogs_test.moc"

// The portable chart screen's downloads and printable copies, written through
// a save target in memory and read back, and the progress restore with its
// refusals and its one undoable step.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "app/portable/portable_chart_print.h"
#include "app/widgets/portable_print_native.h"
#include "app/widgets/snack_bar.h"
#include "engine/core/oxs.h"
#include "portable_screen_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Six by three cells, titled `title`: black stitches in row 0 (column 1
// marked), a red one in row 1.
QByteArray exportSampleChart(const QByteArray& title = "Rose &amp; Thistle") {
  // The stitch order matters to the tests below: a progress backup lists one flag per stitch in
  // this order, which gives [0,1,0,0].
  QByteArray oxs = chartText(6, 3,
                             R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="1" marked="1"/>)"
                             R"(<stitch x="2" y="0" palindex="1"/><stitch x="0" y="1" palindex="2"/></fullstitches>)");
  // The title is put into the XML as it stands, so callers pass it already escaped, as the default
  // does with &amp;.
  return oxs.replace("charttitle=\"Test\"", "charttitle=\"" + title + "\"");
}

}  // namespace

// Each case opens a PortableScreenFixture of its own, so stored projects, downloads and messages
// don't carry over from one case to the next.
class PortableChartExportsTest : public QObject {
  Q_OBJECT

  static void chooseCopy(PortableChartScreen* screen, const char* button) {
    // The export or print call has to come first, since it opens the dialog looked up here. This
    // helper stands outside the private slots so that QtTest doesn't run it as a test.
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("copyStyleDialog"));
    QVERIFY(dialog != nullptr);
    PortableScreenFixture::press(dialog, button);
  }

 private slots:
  void oxsExportReadsBackThroughBothReaders() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    screen->exportChart(QStringLiteral("oxs"));
    // The download finishes after exportChart returns, so the written files may be read only once
    // this has waited for them.
    f.settleDownloads();
    // The space, the ampersand and the space of "Rose & Thistle" each become an underscore, hence
    // three in a row.
    QCOMPARE(f.downloads.offered, std::vector<QString>{QStringLiteral("Rose___Thistle.oxs")});
    const QByteArray written = f.downloads.written.at(QStringLiteral("Rose___Thistle.oxs"));
    QCOMPARE(written, screen->state().chart().oxsUtf8());
    QCOMPARE(PortableChart::fromOxsUtf8(written).completed(), 1);
    // The engine's own reader parses the same bytes, which ties the two readers to one format. The
    // view doesn't own its text, so `written` has to stay alive during the call.
    const auto engine = velmorin::parse_oxs(std::string_view(written.constData(), std::size_t(written.size())));
    QVERIFY(engine.ok());
    QCOMPARE(engine->properties.charttitle, std::string("Rose & Thistle"));
    QCOMPARE(engine->fullstitches.stitch.size(), std::size_t(4));
    QVERIFY(engine->fullstitches.stitch.at(1).marked);
    QVERIFY(!engine->fullstitches.stitch.at(0).marked);
  }

  void progressAndProjectBackupsReadBack() {
    PortableScreenFixture f;
    PortableProject project = f.storedProject(exportSampleChart(), QJsonObject{{QStringLiteral("sourceName"), QStringLiteral("rose.pdf")},
                                                                         {QStringLiteral("notes"), QStringLiteral("for Ann")}});
    PortableChartScreen* screen = f.open(project);
    screen->exportChart(QStringLiteral("progress"));
    screen->exportChart(QStringLiteral("project"));
    f.settleDownloads();
    const QByteArray progress = f.downloads.written.at(QStringLiteral("Rose___Thistle.progress.json"));
    const QJsonObject backup = QJsonDocument::fromJson(progress).object();
    QCOMPARE(backup.value(QStringLiteral("format")).toString(), QStringLiteral("velmorin-progress"));
    // One number per stitch in document order, 1 for a marked one. The positions carry no cell, so
    // a backup makes sense only with the chart it came from.
    QCOMPARE(backup.value(QStringLiteral("marked")).toArray(), (QJsonArray{0, 1, 0, 0}));
    PortableChart copy = PortableChart::fromOxsUtf8(exportSampleChart());
    // Clears the flags of all six columns and three rows, as both corners count as part of the
    // area. The single completed stitch found afterwards can then come only from the backup.
    copy.markArea(0, 0, 5, 2, false);
    copy.restoreProgress(progress);
    QCOMPARE(copy.completed(), 1);

    const QByteArray whole = f.downloads.written.at(QStringLiteral("Rose___Thistle.project.json"));
    // Compares raw bytes because the order of the keys matters here. A QJsonObject sorts its keys
    // and would put "projects" before "version", so parsing the file would hide a change.
    QVERIFY(whole.startsWith(R"({"format":"velmorin-library","version":1,"projects":[{"id":)"));
    const QJsonArray projects = QJsonDocument::fromJson(whole).object().value(QStringLiteral("projects")).toArray();
    QCOMPARE(projects.size(), 1);
    const PortableProject read = PortableProject::fromJson(QJsonDocument(projects.at(0).toObject()).toJson(QJsonDocument::Compact));
    QCOMPARE(read.id, project.id);
    QCOMPARE(read.oxs, screen->state().chart().oxsUtf8());
    QCOMPARE(read.revision, 1);
    QCOMPARE(read.settings.value(QStringLiteral("sourceName")).toString(), QStringLiteral("rose.pdf"));
    QCOMPARE(read.settings.value(QStringLiteral("notes")).toString(), QStringLiteral("for Ann"));
  }

  void svgAndPrintableCopiesInTheChosenStyle() {
    PortableScreenFixture f;
    // An empty title makes the file names fall back to "Untitled_chart".
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart("")));
    // Completed stitches hidden on screen are still in the copies.
    screen->state().setCompletedStyle(QStringLiteral("hide"));
    screen->exportChart(QStringLiteral("svg"));
    // Nothing is saved yet at this point: exportChart("svg") opens the style dialog, and the
    // button pressed there starts the download.
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("copyStyleDialog"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Download SVG chart"));
    chooseCopy(screen, "copyColor");
    screen->exportChart(QStringLiteral("svg"));
    chooseCopy(screen, "copyBlackAndWhite");
    screen->print();
    dialog = PortableScreenFixture::dialog(screen, QStringLiteral("copyStyleDialog"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Print chart"));
    chooseCopy(screen, "copyColor");
    f.settleDownloads();
    const PortableChart& chart = screen->state().chart();
    // The style is part of the file name, so the colour and the black-and-white copy of one chart
    // don't overwrite each other.
    QCOMPARE(f.downloads.written.at(QStringLiteral("Untitled_chart.color.chart.svg")),
             PortableChartPrint(chart, ChartCopyStyle::color).svgUtf8());
    QCOMPARE(f.downloads.written.at(QStringLiteral("Untitled_chart.black-and-white.chart.svg")),
             PortableChartPrint(chart, ChartCopyStyle::blackAndWhite).svgUtf8());
    // The printable copy has a fixed name that doesn't use the title. It is the plain page with
    // the print script added, so it is compared with that script in place.
    QCOMPARE(f.downloads.written.at(QStringLiteral("Velmorin-printable-chart.html")),
             withPrintScript(PortableChartPrint(chart, ChartCopyStyle::color).html()).toUtf8());
    QVERIFY(currentSnackBarText(screen).isEmpty());
  }

  void cancellingTheCopyOrTheSaveDialogSavesAndSaysNothing() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    screen->exportChart(QStringLiteral("svg"));
    chooseCopy(screen, "copyCancel");
    screen->print();
    // Dismissing the overlay is the second way out of the dialog and has to act like its Cancel
    // button.
    ModalOverlay::overlaysOf(screen).front()->dismiss();
    QVERIFY(f.downloads.offered.empty());
    // Now the user backs out one step later, in the save dialog. The name has been offered once by
    // then, but no bytes may be written and no message shown.
    f.downloads.cancel = true;
    screen->exportChart(QStringLiteral("oxs"));
    f.settleDownloads();
    QCOMPARE(f.downloads.offered.size(), std::size_t(1));
    QVERIFY(f.downloads.written.empty());
    QVERIFY(currentSnackBarText(screen).isEmpty());
  }

  void aFailedWriteSaysDownloadFailed() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    // The target is a pair of functions: the first returns the chosen name, the second writes the
    // bytes. Here the name is accepted and the write throws, so the exception's text has to reach
    // the snack bar.
    screen->setSaveTarget({[](const QString& name) { return std::optional<QString>(name); },
                           [](const QString&, const QByteArray&) { throw std::runtime_error("The disk is full."); }});
    screen->exportChart(QStringLiteral("progress"));
    QTRY_COMPARE(currentSnackBarText(screen), QStringLiteral("Download failed: The disk is full."));
  }

  void confirmedRestoreIsOneUndoableStep() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    PortableChartScreenState& state = screen->state();
    // Taken while one stitch is marked. The next step marks all four, so a successful restore is
    // visible as the count falling back to 1.
    const QByteArray backup = state.chart().progressBackup();
    state.mutate([](PortableChart& chart, QJsonObject&) { chart.markArea(0, 0, 5, 2, true); });
    const QString before = state.chart().oxs();
    screen->setFilePicker([backup] { return std::optional<QByteArray>(backup); });
    // Cancel changes nothing.
    screen->restoreProgress();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("restoreProgressDialog"));
    QVERIFY(dialog != nullptr);
    PortableScreenFixture::press(dialog, "confirmCancel");
    QCOMPARE(state.chart().oxs(), before);
    screen->restoreProgress();
    PortableScreenFixture::press(PortableScreenFixture::dialog(screen, QStringLiteral("restoreProgressDialog")),
                                 "confirmAccept");
    QCOMPARE(state.chart().completed(), 1);
    // history(false) steps back. One step has to bring back all four marks; if the restore were
    // recorded stitch by stitch, the text would still differ from `before`.
    state.history(false);
    QCOMPARE(state.chart().oxs(), before);
    // Waits for the save that the edits started, so that the screen isn't torn down while it is
    // still running.
    QTRY_VERIFY(!state.saving());
  }

  void refusedBackupsChangeNothing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    const QByteArray own = PortableChart::fromOxsUtf8(exportSampleChart()).progressBackup();
    // The same stitches under another title. The number of flags fits, so the refusal shows that a
    // backup is tied to more than the stitch count.
    const QByteArray other = PortableChart::fromOxsUtf8(exportSampleChart("Another")).progressBackup();
    const QString noMatch = QStringLiteral("This progress backup does not match this chart.");
    QTest::newRow("another chart") << other << noMatch;
    QTest::newRow("wrong format name") << QByteArray(own).replace("velmorin-progress", "velmorin-library") << noMatch;
    // Three flags for four stitches. The backup does belong to this chart, so it gets the message
    // about damage and not the one about a mismatch.
    QTest::newRow("a flag short") << QByteArray(own).replace("[0,1,0,0]", "[0,1,0]")
                                  << QStringLiteral("The progress backup is damaged. Nothing was changed.");
    QTest::newRow("truncated") << own.left(own.size() / 2) << QStringLiteral("The progress backup is not valid JSON");
    // The byte C3 opens a two-byte UTF-8 character, but 28 can't continue one. The encoding is
    // checked before the JSON, so this message comes first.
    QTest::newRow("not UTF-8") << QByteArray("{\"format\":\"\xC3\x28\"}") << QStringLiteral("This backup is not UTF-8 text.");
    // 50 * 1024 * 1024 is 52,428,800, so this is the first size refused. Spaces are valid UTF-8,
    // which leaves the length as the only reason.
    QTest::newRow("one byte past 50 MB") << QByteArray(52'428'801, ' ')
                                         << QStringLiteral("This backup exceeds the 50 MB import limit.");
    // Exactly at the limit the file is read (and refused only as JSON).
    QTest::newRow("exactly 50 MB") << QByteArray(52'428'800, ' ') << QStringLiteral("The progress backup is not valid JSON");
  }
  void refusedBackupsChangeNothing() {
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    const QString before = screen->state().chart().oxs();
    screen->setFilePicker([file] { return std::optional<QByteArray>(file); });
    screen->restoreProgress();
    // Only the beginning is compared, so a message may go on with details, such as where the JSON
    // broke off.
    QVERIFY2(currentSnackBarText(screen).startsWith(shown), qPrintable(currentSnackBarText(screen)));
    // The file is checked before the question is asked, so a refused backup opens no dialog. It
    // leaves no undo step either.
    QVERIFY(ModalOverlay::overlaysOf(screen).isEmpty());
    QCOMPARE(screen->state().chart().oxs(), before);
    QVERIFY(!screen->state().canUndo());
  }

  void noFileChosenDoesNothing() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(exportSampleChart()));
    screen->setFilePicker([] { return std::optional<QByteArray>(); });
    screen->restoreProgress();
    // An empty file is treated like a closed picker: no dialog and no message, where any other
    // content that isn't JSON would be refused aloud.
    screen->setFilePicker([] { return std::optional<QByteArray>(QByteArray()); });
    screen->restoreProgress();
    QVERIFY(ModalOverlay::overlaysOf(screen).isEmpty());
    QVERIFY(currentSnackBarText(screen).isEmpty());
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartExportsTest)
#include "portable_chart_exports_test.moc"

// The portable library screen and the opening of files as portable
// projects, against the built engine library: the library backup and its
// restore (with the backups that must change nothing), removal, search and
// the blank chart; a pattern PDF, a chart picture and a photo opened through
// their options and the review; an OXS file and the viewer's portable copy.

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/navigation/app_routes.h"
#include "app/portable/portable_library_backup.h"
#include "app/screens/portable_chart_screen.h"
#include "app/screens/portable_library_screen.h"
#include "app/screens/portable_open.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/snack_bar.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Builds a small OXS document: palette entry 0 is the cloth, entry 1 a black thread, and two full
// stitches sit at (0,0) and (1,0), the second one marked. The title goes into the attribute as it
// is, so it must hold no quote, ampersand or angle bracket. With `stitched` false the stitches
// element is left out altogether. Charts narrower than two columns would need other stitches.
QByteArray libraryChart(const QByteArray& title, int width = 4, int height = 3, bool stitched = true) {
  const QByteArray stitches =
      stitched ? QByteArray(R"(<fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="1" marked="1"/></fullstitches>)")
               : QByteArray();
  return R"(<?xml version="1.0" encoding="UTF-8"?><chart><properties chartwidth=")" + QByteArray::number(width) +
         R"(" chartheight=")" + QByteArray::number(height) + R"(" charttitle=")" + title +
         R"("/><palette><palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)"
         R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/></palette>)" +
         stitches + "</chart>";
}

// Writes one project entry as it stands in a backup. A QJsonDocument holds an array or an object,
// so each string is wrapped in a one-item array to get its escaping, and the brackets are cut off
// again: ["a"] becomes "a". The settings are pasted in raw and have to be valid JSON. The fixed
// revision 4 and the old date let a test see that restoring replaces both.
QByteArray projectJson(const QString& id, const QByteArray& oxs, const QByteArray& settings = "{}") {
  QByteArray out = "{\"id\":" + QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
                   ",\"oxs\":" + QJsonDocument(QJsonArray{QString::fromUtf8(oxs)}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
                   ",\"revision\":4,\"updatedAt\":\"2024-03-05T14:07:09.123\",\"settings\":" + settings + "}";
  return out;
}

// Joins the entries by hand and does not parse them, so a test can put a faulty project between
// sound ones. An empty list gives "projects":[], a valid backup of nothing.
QByteArray backupOf(const QList<QByteArray>& projects) {
  QByteArray out = R"({"format":"velmorin-library","version":1,"projects":[)";
  for (qsizetype i = 0; i < projects.size(); ++i) out += (i ? "," : "") + projects[i];
  return out + "]}";
}

// Turns the outcome of reading a backup into a string that a data row can compare: the text of the
// error, or an empty string when the backup is accepted. Other exception types are not caught here
// and end the test that called it.
QString refusalOf(QByteArrayView backup) {
  try {
    restoredPortableProjects(backup);
  } catch (const PortableChartError& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

// The bytes are a complete PNG file held in memory, as the file picker would deliver them.
QByteArray pngOf(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

// Red grows with x, green with y, and blue stays at 90. In a picture 120 wide the last column has
// red 119 * 255 / 120 = 252. The picture therefore has far more colors than the photo test asks
// for, and a small palette can come only from a real reduction.
QImage photoGradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 90));
  }
  return image;
}

// An item that has not been generated gives an empty path, which lets the caller skip its test
// instead of failing it.
QString smallCorpusItem(const char* name) {
  const QString path =
      QDir(QStringLiteral(VELMORIN_SMALL_CORPUS_DIR)).filePath(QStringLiteral("items/") + QLatin1String(name));
  return QFileInfo::exists(path) ? path : QString();
}

// A file that cannot be opened gives the same empty array as an empty file, so callers that need
// the difference must check for it themselves.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True as soon as the future is finished, and a future that ended in an exception counts as
// finished. Callers that care about success ask futureFailure() as well. The default wait is two
// minutes, as a real conversion may be behind the future.
template <class T>
bool futureSettled(const QFuture<T>& future, int ms = 120000) {
  return waitUntil([&] { return future.isFinished(); }, ms);
}

// Reads every file as the blank chart `oxs`, without a report, and finds
// `brand` named in every PDF.
class BlankReadingImports final : public ImportService {
 public:
  // Handed back for each bytesToOxs() call, whatever bytes were sent. Set it before the file is
  // opened.
  QByteArray oxs;
  // The answer to both brand questions; nullopt means that no brand was found.
  std::optional<QString> brand;
  // Each conversion request in the order it came, so a test can check which options reached the
  // service.
  QList<ChartBytesConversion> conversions;

  QFuture<QString> convertToOxs(const ChartConversion&) override { return refusedWith<QString>(); }
  QFuture<ImportResult> importChart(const ChartImport&) override { return refusedWith<ImportResult>(); }
  QFuture<AnalysisReport> analyze(const AnalysisRequest&) override { return refusedWith<AnalysisReport>(); }
  QFuture<std::optional<AnalysisReport>> storedReport(const QString&) override {
    return refusedWith<std::optional<AnalysisReport>>();
  }
  // The future is already finished when it is returned, so the caller needs no worker thread or
  // engine.
  QFuture<std::optional<QString>> detectBrand(const QString&) override { return QtFuture::makeReadyFuture(brand); }
  QFuture<std::optional<QString>> detectBrandInBytes(const QByteArray&) override {
    return QtFuture::makeReadyFuture(brand);
  }
  // Records the request first, then answers with the canned chart. The nullopt in second place is
  // the missing report, which is why the review shows no report card with this service.
  QFuture<ChartBytesImport> bytesToOxs(const ChartBytesConversion& conversion) override {
    conversions << conversion;
    return QtFuture::makeReadyFuture(ChartBytesImport(QString::fromUtf8(oxs), std::nullopt));
  }
  QFuture<QString> readWithHints(const HintedPdfRead&) override { return refusedWith<QString>(); }
  QFuture<ChartSummary> readUserGrid(const UserGridRead&) override { return refusedWith<ChartSummary>(); }
  QFuture<QByteArray> previewUserGrid(const UserGridRead&) override { return refusedWith<QByteArray>(); }
  QFuture<QString> userGridToOxs(const UserGridRead&, const QString&) override { return refusedWith<QString>(); }
  QFuture<QString> regionsToOxs(const RegionsRead&) override { return refusedWith<QString>(); }
  QFuture<QString> multiSourceToOxs(const MultiSourceRead&) override { return refusedWith<QString>(); }
  QFuture<QByteArray> fileBytes(const QString&) override { return refusedWith<QByteArray>(); }

 private:
  // Gives a future that has already failed. If the code under test takes a path the fake does not
  // serve, the error arrives where a real service error would, and no exception leaves the call
  // itself.
  template <class T>
  static QFuture<T> refusedWith() {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::runtime_error("not in this test")));
  }
};

}  // namespace

// Qt Test runs the private slots: initTestCase() once at the start, cleanup() after each test, and
// a slot ending in _data as the table for the slot of the same name. A test usually calls
// showLibrary(), seeds the store, reloads the screen and sets m_pick before it imports or
// restores. The screens belong to m_navigator, so a screen pointer is good until cleanup() resets
// it.
class PortableLibraryTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // True once the engine has started and accepted its data directory. Tests that need a real
  // conversion skip themselves while it is false; the others run without it.
  bool m_engine = false;
  // Counted up for each library screen, which gives each one a file that no earlier test has
  // written.
  int m_libraries = 0;
  std::unique_ptr<PageNavigator> m_navigator;
  // Set by showLibrary(); store() is of use only after that.
  QString m_libraryPath;
  // Name and bytes of each file the screen "saved", oldest first.
  QList<QPair<QString, QByteArray>> m_saved;
  // What the picker answers next. An empty optional is a picker closed without a choice; a
  // PickedFile whose bytes are nullopt is a chosen file that could not be read.
  std::optional<PortableLibraryScreen::PickedFile> m_pick;
  // The extensions from the latest picker call, kept so that a test can tell the chart picker from
  // the photo picker.
  QStringList m_pickedExtensions;

  // Makes a fresh store object on the current path each time. What ties the screen, seed() and
  // storedProjects() together is the file, not a shared object.
  PortableProjectStore store() const { return PortableProjectStore(m_libraryPath); }

  // Reads the library back from its file, so a test can compare what was stored with what the
  // screen lists. result() throws again if loading failed.
  QList<PortableProject> storedProjects() const {
    const QFuture<PortableLibrary> loaded = store().load();
    futureSettled(loaded);
    return loaded.result().projects;
  }

  // Stands in for the save dialog and the writing of the file. The first function accepts the
  // suggested name as the path, the second keeps the bytes in m_saved and touches no disk.
  TextSaveTarget catchingTarget() {
    return TextSaveTarget{[](const QString& name) -> std::optional<QString> { return name; },
                          [this](const QString& path, const QByteArray& bytes) {
                            // Runs the append on the thread of this object, whichever thread the
                            // writer is called on. When it is queued, it happens only once events
                            // are processed, so tests wait for m_saved to fill.
                            QMetaObject::invokeMethod(this, [this, path, bytes] { m_saved.append({path, bytes}); });
                          }};
  }

  // A library screen on a navigator of its own, on a new library file.
  PortableLibraryScreen* showLibrary() {
    // The counter is raised first, so the first library is portable1/library.json.
    m_libraryPath = m_dir.filePath(QStringLiteral("portable%1/library.json").arg(++m_libraries));
    m_navigator = std::make_unique<PageNavigator>();
    auto* screen = new PortableLibraryScreen(store());
    screen->setSaveTarget(catchingTarget());
    // The lambda reads m_pick when the picker is called, not now, so a test may set or change it
    // after the screen is shown.
    screen->setFilePicker([this](const QStringList& extensions) {
      m_pickedExtensions = extensions;
      return m_pick;
    });
    m_navigator->push(screen);
    m_navigator->resize(900, 700);
    m_navigator->show();
    // A window that is not exposed gives a warning and no failure, so the tests can go on where
    // the platform reports no exposure.
    if (!QTest::qWaitForWindowExposed(m_navigator.get())) qWarning("window not exposed");
    // The first load has to be over before a test seeds projects or starts an action, as the tests
    // wait on busy() to learn when their own action is done.
    waitUntil([&] { return !screen->busy(); });
    return screen;
  }

  // Writes a project straight to the store without going through the screen. Tests therefore call
  // reload() and wait for the project count before they use the list.
  PortableProject seed(const QByteArray& oxs, const QJsonObject& settings = {}) {
    PortableProject project = PortableProject::create(PortableChart::fromOxsUtf8(oxs));
    project.revision = 1;
    project.settings = settings;
    futureSettled(store().save(project, 0));
    return project;
  }

  // Finds a dialog by the object name of its panel among the overlays on the navigator. Null means
  // that it is not open, or that the panel is not a QFrame.
  QFrame* openDialog(const QString& name) const {
    for (ModalOverlay* overlay : ModalOverlay::overlaysOf(m_navigator.get())) {
      if (overlay->panel()->objectName() == name) return qobject_cast<QFrame*>(overlay->panel());
    }
    return nullptr;
  }
  bool waitForDialog(const QString& name, int ms = 120000) const {
    return waitUntil([&] { return openDialog(name) != nullptr; }, ms);
  }
  // Clicks a button in an open dialog. A failed QVERIFY2 returns from this helper alone: the
  // failure is recorded, but the test goes on with its next line.
  void tap(const QString& dialog, const char* button) const {
    QFrame* panel = openDialog(dialog);
    QVERIFY2(panel != nullptr, qPrintable(dialog));
    auto* found = panel->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(found != nullptr, button);
    found->click();
  }
  // The dialog must be open already, since the result of openDialog() is used without a check. The
  // text replaces what the field held.
  void type(const QString& dialog, const char* field, const QString& text) const {
    auto* found = openDialog(dialog)->findChild<FormField*>(QLatin1String(field));
    QVERIFY2(found != nullptr, field);
    found->setText(text);
  }
  // A missing or hidden label gives an empty string, so comparing with a message also proves that
  // the message is shown. Like type(), it needs the dialog to be open.
  QString dialogText(const QString& dialog, const char* label) const {
    auto* found = openDialog(dialog)->findChild<QLabel*>(QLatin1String(label));
    return found && found->isVisibleTo(openDialog(dialog)) ? found->text() : QString();
  }
  // With VELMORIN_SCREENSHOT_DIR set, the window as a picture there, to look at.
  void snapshot(const char* name) const {
    if (!qEnvironmentVariableIsSet("VELMORIN_SCREENSHOT_DIR")) return;
    m_navigator->grab().save(QDir(qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR")).filePath(QLatin1String(name) + ".png"));
  }
  // Null unless a chart screen is the top page, which makes it usable as the condition of a wait
  // both for opening and for closing.
  PortableChartScreen* chartScreen() const { return qobject_cast<PortableChartScreen*>(m_navigator->top()); }
  // Leaves the chart screen once its saves are done.
  void leaveChart() {
    QPointer<PortableChartScreen> chart = chartScreen();
    QVERIFY(chart);
    // The store has to finish first, then events are processed so that the results of those saves
    // reach the screen. Only after both is the screen asked to leave, so leaving does not meet a
    // save that is still running.
    PortableProjectStore::waitForIdle();
    QCoreApplication::processEvents();
    chart->requestLeave();
    QVERIFY(waitUntil([&] { return !qobject_cast<PortableChartScreen*>(m_navigator->top()); }));
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // The data and cache locations are moved into the temporary directory before the engine
    // starts, so that on platforms that use these variables the tests leave the user's own folders
    // alone.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("data"))));
    registerAppRoutes();
    auto initialised = NativeLib::instance().init();
    // futureFailure() is asked only when the wait succeeded, because && stops at the first false.
    // An engine that does not load fails nothing here; m_engine just stays false.
    m_engine = waitUntil([&] { return initialised.isFinished(); }, 30000) && futureFailure(initialised) == nullptr;
    if (m_engine) {
      const QFuture<void> set = setDataDir(m_dir.filePath(QStringLiteral("data")));
      m_engine = futureSettled(set, 30000) && futureFailure(set) == nullptr;
    }
  }

  // The order matters: the screens go first so that they start no more work, then the store
  // finishes what they had begun, and only then are the recorded results cleared for the next
  // test.
  void cleanup() {
    if (m_navigator) hideSnackBars(m_navigator.get());
    m_navigator.reset();
    PortableProjectStore::waitForIdle();
    // Objects given to deleteLater() go away when this event is delivered. Sending it here keeps
    // the widgets of one test from living on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_saved.clear();
    m_pick.reset();
  }

  // --- Reading a backup ---------------------------------------------------------------

  void refusesBackupsThatAreNotSound_data() {
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QString>("message");
    const QString notBackup = QStringLiteral("This is not a supported Velmorin library backup. Nothing was changed.");
    // A sound project that stands beside the faulty ones below, so that a refusal must come from
    // the fault and shows that one bad entry rejects the whole backup.
    const QByteArray good = projectJson(QStringLiteral("a"), libraryChart("One"));
    QTest::newRow("another format") << QByteArray(R"({"format":"velmorin-progress","version":1,"projects":[]})") << notBackup;
    QTest::newRow("newer version") << QByteArray(R"({"format":"velmorin-library","version":2,"projects":[]})") << notBackup;
    QTest::newRow("no projects") << QByteArray(R"({"format":"velmorin-library","version":1})") << notBackup;
    QTest::newRow("projects not a list") << QByteArray(R"({"format":"velmorin-library","version":1,"projects":{}})") << notBackup;
    QTest::newRow("an array") << QByteArray("[]") << notBackup;
    // The text ends in "settings":{}}]} and loses its last 7 bytes, so it stops inside the key,
    // right after the letters of settings, and is not complete JSON.
    QTest::newRow("cut short") << backupOf({good}).chopped(7)
                               << QStringLiteral("This backup is damaged or incomplete. Nothing was changed.");
    // The byte 0xFF cannot occur in UTF-8. The backslash that follows ends the hex escape, so the
    // quote after it is a character of its own.
    QTest::newRow("not UTF-8") << QByteArray("{\"format\":\"velmorin-library\xff\"}")
                               << QStringLiteral("This backup is not readable text. Nothing was changed.");
    // The fault is in the last of three entries, after two that can be read.
    QTest::newRow("third without id")
        << backupOf({good, projectJson(QStringLiteral("b"), libraryChart("Two")), projectJson(QString(), libraryChart("Three"))})
        << QStringLiteral("Invalid project backup.");
    QTest::newRow("a chart that is not OXS")
        << backupOf({good, projectJson(QStringLiteral("b"), "<pattern/>")}) << QStringLiteral("This file is not an OXS chart.");
    // The wording for broken XML is not pinned. The star tells the test to ask only that there is
    // some message.
    QTest::newRow("a chart that does not parse")
        << backupOf({good, projectJson(QStringLiteral("b"), "<chart><properties")}) << QString("*");
  }
  void refusesBackupsThatAreNotSound() {
    QFETCH(QByteArray, backup);
    QFETCH(QString, message);
    const QString refused = refusalOf(backup);
    if (message == u"*") {
      QVERIFY(!refused.isEmpty());
    } else {
      QCOMPARE(refused, message);
    }
  }

  // Restoring gives copies: contents and settings are kept and so is the order, while id, revision
  // and time are set anew.
  void restoresEveryProjectAsANewCopy() {
    const QByteArray settings = R"({"notes":"Keep","symbols":false})";
    // Two projects under one id: both come back, each under an id of its own.
    const QList<PortableProject> restored = restoredPortableProjects(
        backupOf({projectJson(QStringLiteral("same"), libraryChart("One"), settings),
                  projectJson(QStringLiteral("same"), libraryChart("Two"))}));
    QCOMPARE(restored.size(), 2);
    QVERIFY(restored[0].id != restored[1].id);
    for (const PortableProject& project : restored) {
      QVERIFY(project.id != u"same");
      // The entries carry revision 4; a copy starts over at 1.
      QCOMPARE(project.revision, 1);
      // The limit is 60,000,000 microseconds, one minute before now. The entries are dated
      // 2024-03-05, so this holds only if the time of the restore replaced that date.
      QVERIFY(project.updatedAt.microseconds() > ProjectTime::now().microseconds() - 60'000'000);
    }
    QCOMPARE(restored[0].settings.value(QStringLiteral("notes")).toString(), QStringLiteral("Keep"));
    QCOMPARE(PortableChart::fromOxsUtf8(restored[1].oxs).title(), QStringLiteral("Two"));
    // An empty backup gives an empty list and raises no error.
    QVERIFY(restoredPortableProjects(backupOf({})).isEmpty());
  }

  // --- The library screen ---------------------------------------------------------------

  void backupAndRestoreMakeCopiesBesideTheLibrary() {
    PortableLibraryScreen* screen = showLibrary();
    seed(libraryChart("Roses"), QJsonObject{{QStringLiteral("notes"), QStringLiteral("Row 12")}});
    seed(libraryChart("Tulips"));
    screen->reload();
    QVERIFY(waitUntil([&] { return screen->projects().size() == 2; }));
    screen->downloadLibraryBackup();
    // Both conditions are needed, since the screen becoming free and the saved bytes arriving in
    // m_saved may happen in different turns of the event loop.
    QVERIFY(waitUntil([&] { return !screen->busy() && !m_saved.isEmpty(); }));
    QCOMPARE(m_saved.front().first, QStringLiteral("Velmorin-library.json"));
    const QByteArray backup = m_saved.front().second;
    // Pins the start of the file byte for byte, including the order of the keys and the lack of
    // spaces. A change to how the backup is written shows up here.
    QVERIFY(backup.startsWith(R"({"format":"velmorin-library","version":1,"projects":[{"id":)"));

    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("Velmorin-library.json"), backup};
    screen->restoreBackup();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    QCOMPARE(m_pickedExtensions, QStringList{QStringLiteral("json")});
    QVERIFY2(!screen->error(), qPrintable(screen->error().value_or(QString())));
    // Two projects were there and two copies came in beside them, which makes four.
    QCOMPARE(screen->projects().size(), 4);
    QStringList titles, ids;
    for (const PortableProject& project : storedProjects()) {
      titles << PortableChart::fromOxsUtf8(project.oxs).title();
      ids << project.id;
    }
    titles.sort();
    QCOMPARE(titles, (QStringList{"Roses", "Roses", "Tulips", "Tulips"}));
    // A set drops duplicates, so a size of four proves that no copy shares an id with its original
    // or with another copy.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
  }

  void aBackupThatIsNotSoundChangesNothing() {
    PortableLibraryScreen* screen = showLibrary();
    seed(libraryChart("Kept"));
    screen->reload();
    QVERIFY(waitUntil([&] { return screen->projects().size() == 1; }));
    // Taken after the seeding, for the comparison once the refused restores are done.
    const QByteArray before = fileBytes(m_libraryPath);
    const struct {
      QByteArray backup;
      const char* message;
    } cases[] = {
        {R"({"format":"velmorin-library","version":2,"projects":[]})",
         "This is not a supported Velmorin library backup. Nothing was changed."},
        {backupOf({projectJson("x", libraryChart("A")), projectJson("y", libraryChart("B")), projectJson("", libraryChart("C"))}),
         "Invalid project backup."},
        {backupOf({projectJson("x", libraryChart("A"))}).chopped(3),
         "This backup is damaged or incomplete. Nothing was changed."},
    };
    // The cases run on one screen, so each message also has to replace the one before it. The last
    // case loses its final three bytes, }]}, which leaves the project object open.
    for (const auto& c : cases) {
      m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("backup.json"), c.backup};
      screen->restoreBackup();
      QVERIFY(waitUntil([&] { return !screen->busy(); }));
      QCOMPARE(screen->error().value_or(QString()), QString::fromUtf8(c.message));
      QCOMPARE(screen->errorLabel()->text(), QString::fromUtf8(c.message));
      QCOMPARE(screen->projects().size(), 1);
    }
    // Compares bytes, not projects: even rewriting the same library in another form would fail.
    QCOMPARE(fileBytes(m_libraryPath), before);
    // An empty library's backup restores nothing, and that is no failure.
    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("backup.json"), backupOf({})};
    screen->restoreBackup();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    // The last refused case left an error on the screen, so this also shows that a successful
    // restore clears it.
    QVERIFY(!screen->error());
    QCOMPARE(screen->projects().size(), 1);
  }

  void removalAsksFirst() {
    PortableLibraryScreen* screen = showLibrary();
    seed(libraryChart("Gone"));
    screen->reload();
    QVERIFY(waitUntil([&] { return screen->projects().size() == 1; }));
    auto* remove = screen->findChild<QToolButton*>(QStringLiteral("removeSavedProject"));
    QVERIFY(remove);
    remove->click();
    // No wait here: the dialog has to be open by the time click() returns.
    QVERIFY(openDialog(QStringLiteral("removeProjectDialog")));
    tap(QStringLiteral("removeProjectDialog"), "removeCancel");
    QVERIFY(waitUntil([&] { return !openDialog(QStringLiteral("removeProjectDialog")); }));
    // Cancelling is checked against the stored file, not just against the list on the screen.
    QCOMPARE(storedProjects().size(), 1);
    // The button is looked up again and the earlier pointer is not reused, so the test does not
    // depend on the list keeping its widgets.
    screen->findChild<QToolButton*>(QStringLiteral("removeSavedProject"))->click();
    tap(QStringLiteral("removeProjectDialog"), "removeConfirm");
    QVERIFY(waitUntil([&] { return !screen->busy() && screen->projects().isEmpty(); }));
    QVERIFY(storedProjects().isEmpty());
    QVERIFY(screen->emptyLabel()->isVisible());
  }

  void searchIgnoresCase() {
    PortableLibraryScreen* screen = showLibrary();
    seed(libraryChart("winter owl"));
    seed(libraryChart("Summer Garden"));
    screen->reload();
    QVERIFY(waitUntil([&] { return screen->projects().size() == 2; }));
    snapshot("library");
    screen->searchField()->setText(QStringLiteral("OWL"));
    // "OWL" finds "winter owl" and leaves out "Summer Garden".
    QCOMPARE(screen->shownProjects().size(), 1);
    QVERIFY(!screen->emptyLabel()->isVisible());
    screen->searchField()->setText(QStringLiteral("lighthouse"));
    QVERIFY(screen->shownProjects().isEmpty());
    // The library still holds two projects here; the label appears because the search shows none
    // of them.
    QVERIFY(screen->emptyLabel()->isVisible());
    QCOMPARE(screen->emptyLabel()->text(), QStringLiteral("Import or create a chart to start stitching."));
  }

  void blankChartChecksItsSizeAndKeepsTheScreenBusyWhileOpen() {
    PortableLibraryScreen* screen = showLibrary();
    screen->createBlank();
    const QString dialog = QStringLiteral("blankChartDialog");
    QVERIFY(openDialog(dialog));
    // One below the range, one above it, and a text that is no number. The rows are left as the
    // dialog set them, so the columns alone cause the refusal.
    for (const char* columns : {"0", "8193", "ten"}) {
      type(dialog, "blankColumns", QString::fromLatin1(columns));
      tap(dialog, "blankCreate");
      // A refused size leaves the dialog open, so the user can correct the entry.
      QVERIFY2(openDialog(dialog), columns);
      QCOMPARE(dialogText(dialog, "blankError"), QStringLiteral("Enter dimensions from 1 to 8192."));
    }
    // The spaces around the title have to be gone in the chart; see the comparison with "Big
    // sampler" below.
    type(dialog, "blankTitle", QStringLiteral("  Big sampler  "));
    // The largest size allowed on both sides, 8192 * 8192 = 67,108,864 cells, hence the longer
    // waits in this test.
    type(dialog, "blankColumns", QStringLiteral("8192"));
    type(dialog, "blankRows", QStringLiteral("8192"));
    tap(dialog, "blankCreate");
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 60000));
    // The library stays busy for as long as the chart it opened is on top, and becomes free after
    // the user leaves it.
    QVERIFY(screen->busy());
    QCOMPARE(chartScreen()->state().chart().width(), 8192);
    QCOMPARE(chartScreen()->state().chart().title(), QStringLiteral("Big sampler"));
    leaveChart();
    QVERIFY(waitUntil([&] { return !screen->busy(); }, 60000));
    QCOMPARE(screen->projects().size(), 1);
    // The new project is stored even though nothing was painted, and still has its first revision.
    QCOMPARE(screen->projects().front().revision, 1);
  }

  void trySampleOpensItWithoutDialogs() {
    PortableLibraryScreen* screen = showLibrary();
    screen->trySample();
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 30000));
    const PortableProject project = chartScreen()->state().project();
    // The sample was not picked from a file, so no source bytes are kept with it.
    QVERIFY(!project.settings.contains(QStringLiteral("sourceBytes")));
    leaveChart();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    QCOMPARE(screen->projects().size(), 1);
  }

  void anUnreadablePickIsReported() {
    PortableLibraryScreen* screen = showLibrary();
    // A file was chosen, but its bytes are missing: the picker's way to say that reading failed.
    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("chart.pdf"), std::nullopt};
    screen->importChart();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    QCOMPARE(screen->error().value_or(QString()), QStringLiteral("The selected file could not be read."));
    QCOMPARE(m_pickedExtensions.first(), QStringLiteral("oxs"));
    // Now the picker is closed without a choice. That is no error, and the message from the first
    // attempt has to be gone as well.
    m_pick.reset();
    screen->importChart(true);
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    // importChart(true) is the photo import, which must not offer chart files or PDFs.
    QVERIFY(!m_pickedExtensions.contains(QStringLiteral("oxs")) && !m_pickedExtensions.contains(QStringLiteral("pdf")));
    QVERIFY(!screen->error());
  }

  // --- Opening files ----------------------------------------------------------------------

  void refusesFilesAboveTheLimit() {
    PortableLibraryScreen* screen = showLibrary();
    const QString limit = QStringLiteral("The file exceeds the 50 MB import limit.");
    // One byte over the limit. The spaces are no chart, so the refusal has to come from the size
    // check before anything is parsed.
    QByteArray bytes(kMaxPortableSourceBytes + 1, ' ');
    PortableOpening opening;
    opening.store = store();
    QFuture<void> opened = openPortableBytes(screen, bytes, QStringLiteral("oxs"), opening);
    QVERIFY(futureSettled(opened));
    QCOMPARE(exceptionText(futureFailure(opened)), limit);
    // At the limit the file is read (and here refused as no chart).
    bytes.chop(1);
    opened = openPortableBytes(screen, bytes, QStringLiteral("OXS"), opening);
    QVERIFY(futureSettled(opened));
    QVERIFY(futureFailure(opened) != nullptr);
    // Any other message will do. It shows that a file of exactly the limit passes the size check.
    QVERIFY(exceptionText(futureFailure(opened)) != limit);
  }

  void optionsAreCheckedBeforeReading_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("colors");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<bool>("accepted");
    // The kind goes into the table as an int and is cast back in the test.
    const int photo = int(PortableSourceKind::photo), pdf = int(PortableSourceKind::pdf);
    QTest::newRow("photo start") << photo << "80" << "" << "24" << "0" << true;
    QTest::newRow("photo 301 columns") << photo << "301" << "" << "24" << "0" << false;
    QTest::newRow("photo 65 colors") << photo << "80" << "" << "65" << "0" << false;
    // The upper ends of both photo ranges, 300 columns and 64 colors; the 64 in the row's name is
    // the number of colors, not of rows.
    QTest::newRow("photo 300 by 64") << photo << "300" << "" << "64" << "0" << true;
    QTest::newRow("pdf start") << pdf << "" << "" << "24" << "0" << true;
    QTest::newRow("pdf only columns") << pdf << "100" << "" << "24" << "0" << false;
    // A single space is not a blank field, so this counts as columns without rows and is refused.
    QTest::newRow("pdf spaces count as filled") << pdf << " " << "" << "24" << "0" << false;
    // Given together, both dimensions are accepted up to 8192; the next row goes one above.
    QTest::newRow("pdf both") << pdf << "100" << "8192" << "24" << "3" << true;
    QTest::newRow("pdf 8193 rows") << pdf << "100" << "8193" << "24" << "3" << false;
    QTest::newRow("pdf overlap -1") << pdf << "" << "" << "24" << "-1" << false;
    // None of the four fields holds a usable number, yet the options pass: for a chart picture
    // these values are not checked.
    QTest::newRow("picture") << int(PortableSourceKind::picture) << "x" << "y" << "z" << "-5" << true;
  }
  void optionsAreCheckedBeforeReading() {
    QFETCH(int, kind);
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(QString, colors);
    QFETCH(QString, overlap);
    QFETCH(bool, accepted);
    PortableImportOptions options{columns, rows, colors, overlap, QStringLiteral("DMC")};
    QCOMPARE(!portableOptionsProblem(PortableSourceKind(kind), options).has_value(), accepted);
  }

  void aPatternPdfBecomesAProjectThroughTheReview() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    PortableLibraryScreen* screen = showLibrary();
    const std::string pdf = velmorin::test_support::small_pattern_pdf();
    const QByteArray bytes(pdf.data(), qsizetype(pdf.size()));
    // The capitals in the extension are on purpose: the project must keep the name as it was
    // picked, but store the extension as "pdf".
    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("Garden.PDF"), bytes};
    screen->importChart();
    const QString options = QStringLiteral("portableOptionsDialog");
    QVERIFY(waitForDialog(options, 30000));
    snapshot("pdf-options");
    QCOMPARE(openDialog(options)->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Read this chart"));
    QCOMPARE(openDialog(options)->findChild<QComboBox*>(QStringLiteral("portableBrand"))->currentText(), QStringLiteral("DMC"));
    // Columns without rows, which the dialog refuses. The field is cleared again below, and with
    // both blank the size is left to the reading.
    type(options, "portableColumns", QStringLiteral("20"));
    tap(options, "portableOptionsConfirm");
    QCOMPARE(dialogText(options, "portableOptionsError"),
             QStringLiteral("Enter both known dimensions or leave both blank, and a non-negative overlap."));
    type(options, "portableColumns", QString());
    tap(options, "portableOptionsConfirm");
    const QString review = QStringLiteral("portableReviewDialog");
    QVERIFY(waitForDialog(review));
    // 20 * 15 = 300, so each cell of the test chart carries a stitch and all of them were read.
    QCOMPARE(openDialog(review)->findChild<QLabel*>(QStringLiteral("portableReviewSize"))->text(),
             QStringLiteral("20 columns \u00d7 15 rows \u00b7 300 stitches and details \u00b7 3 thread colors"));
    QVERIFY(openDialog(review)->findChild<ParseReportCard*>() != nullptr);
    snapshot("pdf-review");
    // Adjusting starts again from the start values.
    tap(review, "portableReviewAdjust");
    QVERIFY(waitForDialog(options, 30000));
    QCOMPARE(openDialog(options)->findChild<FormField*>(QStringLiteral("portableColumns"))->text(), QString());
    tap(options, "portableOptionsConfirm");
    QVERIFY(waitForDialog(review));
    tap(review, "portableReviewKeep");
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 30000));
    const PortableProject project = chartScreen()->state().project();
    QCOMPARE(project.revision, 1);
    QCOMPARE(project.settings.value(QStringLiteral("sourceName")).toString(), QStringLiteral("Garden.PDF"));
    QCOMPARE(project.settings.value(QStringLiteral("sourceExtension")).toString(), QStringLiteral("pdf"));
    // The picked file is kept whole inside the project, and must come back with the same bytes.
    QCOMPARE(project.sourceFile(), std::optional<QByteArray>(bytes));
    const QJsonObject report = project.settings.value(QStringLiteral("importReview")).toObject();
    // Pins the shape of the stored report. A field added to or taken from it changes this number.
    QCOMPARE(report.keys().size(), 8);
    QVERIFY(report.value(QStringLiteral("verdict")).isString());
    QVERIFY(report.value(QStringLiteral("warnings")).isArray());
    leaveChart();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
    QCOMPARE(screen->projects().size(), 1);
  }

  void aCorpusPatternAndChartPictureOpenThroughTheReview() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString pdf = smallCorpusItem("cairo-v01.pdf");
    const QString png = smallCorpusItem("i01-cairo-v02.png");
    if (pdf.isEmpty() || png.isEmpty()) QSKIP("the small import corpus has not been generated (ctest runs corpus_small_generate)");
    PortableLibraryScreen* screen = showLibrary();
    // Both files go through one library, one after the other, so the second has to be stored
    // beside the first.
    for (const QString& path : {pdf, png}) {
      m_pick = PortableLibraryScreen::PickedFile{QFileInfo(path).fileName(), fileBytes(path)};
      screen->importChart();
      QVERIFY(waitForDialog(QStringLiteral("portableOptionsDialog"), 30000));
      tap(QStringLiteral("portableOptionsDialog"), "portableOptionsConfirm");
      // If the review does not appear, the failure names the error on the screen, or the file when
      // there is none.
      QVERIFY2(waitForDialog(QStringLiteral("portableReviewDialog")), qPrintable(screen->error().value_or(path)));
      tap(QStringLiteral("portableReviewDialog"), "portableReviewKeep");
      QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 30000));
      QVERIFY2(!chartScreen()->state().chart().marks().empty(), qPrintable(path));
      QCOMPARE(chartScreen()->state().project().sourceFile(), std::optional<QByteArray>(fileBytes(path)));
      leaveChart();
      QVERIFY(waitUntil([&] { return !screen->busy(); }));
    }
    QCOMPARE(screen->projects().size(), 2);
  }

  void aPhotoBecomesAChartOfItsOwn() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    PortableLibraryScreen* screen = showLibrary();
    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("meadow.png"), pngOf(photoGradient(120, 90))};
    screen->importChart(true);
    const QString options = QStringLiteral("portableOptionsDialog");
    QVERIFY(waitForDialog(options, 30000));
    QCOMPARE(openDialog(options)->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Create a chart from a photo"));
    type(options, "portableColumns", QStringLiteral("301"));
    tap(options, "portableOptionsConfirm");
    QCOMPARE(dialogText(options, "portableOptionsError"), QStringLiteral("Enter 1\u2013300 columns and 2\u201364 colors."));
    type(options, "portableColumns", QStringLiteral("40"));
    type(options, "portableColors", QStringLiteral("6"));
    tap(options, "portableOptionsConfirm");
    const QString review = QStringLiteral("portableReviewDialog");
    QVERIFY(waitForDialog(review));
    QCOMPARE(openDialog(review)->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Review your photo chart"));
    // The review of a photo chart offers no way back to the options, unlike the review of a PDF.
    QVERIFY(!openDialog(review)->findChild<QPushButton*>(QStringLiteral("portableReviewAdjust")));
    QVERIFY(drawsSomething(m_navigator.get()));
    snapshot("photo-review");
    tap(review, "portableReviewKeep");
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 30000));
    // A reference into the state of the chart screen, so it must not be used after leaveChart().
    const PortableChart& chart = chartScreen()->state().chart();
    QCOMPARE(chart.width(), 40);
    // The height follows from the shape of the photo: 90 * 40 / 120 = 30 rows.
    QCOMPARE(chart.height(), 30);
    QVERIFY(chart.paletteEntries().size() <= 6);
    // isNull() is false for a key that is missing, so the settings must hold importReview with an
    // explicit null.
    QVERIFY(chartScreen()->state().project().settings.value(QStringLiteral("importReview")).isNull());
    leaveChart();
    QVERIFY(waitUntil([&] { return !screen->busy(); }));
  }

  // Needs no engine, since the fake service answers each request. It covers a reading that
  // succeeds but has no stitches in it: the review and the project still come, together with a
  // hint.
  void aReadingWithoutStitchesIsStillKept() {
    PortableLibraryScreen* screen = showLibrary();
    BlankReadingImports imports;
    imports.oxs = libraryChart("Empty", 10, 8, false);
    // A detected brand that is not in the list must leave the choice at DMC.
    imports.brand = QStringLiteral("Brand the engine does not list");
    PortableOpening opening;
    opening.filename = QStringLiteral("faint.pdf");
    opening.store = store();
    // A plain pointer to a local object, so the opening has to be finished before this test
    // returns; the wait near the end sees to that.
    opening.services.import = &imports;
    // These bytes are only a PDF signature. That is enough, because the fake does not look at
    // them.
    const QFuture<void> opened = openPortableBytes(screen, QByteArray("%PDF-1.7"), QStringLiteral("pdf"), opening);
    const QString options = QStringLiteral("portableOptionsDialog");
    QVERIFY(waitForDialog(options, 30000));
    QCOMPARE(openDialog(options)->findChild<QComboBox*>(QStringLiteral("portableBrand"))->currentText(), QStringLiteral("DMC"));
    type(options, "portableColumns", QStringLiteral("10"));
    type(options, "portableRows", QStringLiteral("8"));
    type(options, "portableOverlap", QStringLiteral("2"));
    tap(options, "portableOptionsConfirm");
    QVERIFY(waitForDialog(QStringLiteral("portableReviewDialog")));
    QCOMPARE(imports.conversions.size(), 1);
    // The typed texts reach the service as numbers, each in its own field. The three values
    // differ, so a mix-up would show.
    QCOMPARE(imports.conversions[0].columns, std::optional<qint64>(10));
    QCOMPARE(imports.conversions[0].rows, std::optional<qint64>(8));
    QCOMPARE(imports.conversions[0].overlapRows, 2);
    QVERIFY(!openDialog(QStringLiteral("portableReviewDialog"))->findChild<ParseReportCard*>());
    tap(QStringLiteral("portableReviewDialog"), "portableReviewKeep");
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }, 30000));
    QCOMPARE(currentSnackBarText(m_navigator.get()),
             QStringLiteral("No stitches were read. You can inspect the blank chart, paint corrections or try reading a "
                            "clearer source."));
    QVERIFY(chartScreen()->state().project().settings.value(QStringLiteral("importReview")).isNull());
    // Checked before the chart is left: the project is stored when it is opened, not when it is
    // closed.
    QCOMPARE(storedProjects().size(), 1);
    leaveChart();
    QVERIFY(futureSettled(opened));
    QVERIFY(futureFailure(opened) == nullptr);
  }

  void aConversionThatFindsNoChartIsReported() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    PortableLibraryScreen* screen = showLibrary();
    // Starts like a PDF but has no content that could be read, so the options dialog still opens
    // and the failure comes from the conversion.
    m_pick = PortableLibraryScreen::PickedFile{QStringLiteral("notes.pdf"), QByteArray("%PDF-1.4 this is not a pdf")};
    screen->importChart();
    QVERIFY(waitForDialog(QStringLiteral("portableOptionsDialog"), 30000));
    tap(QStringLiteral("portableOptionsDialog"), "portableOptionsConfirm");
    QVERIFY(waitUntil([&] { return !screen->busy(); }, 60000));
    QVERIFY(screen->error().has_value());
    // The message is meant for the user and must hold no bracketed part.
    QVERIFY2(!screen->error()->contains(QLatin1Char('[')), qPrintable(*screen->error()));
    // The busy dialog must be gone after a failure too, or it would go on covering the screen.
    QVERIFY(!openDialog(QStringLiteral("portableBusyDialog")));
    QVERIFY(storedProjects().isEmpty());
  }

  void theViewersPortableCopyOpensAsANewProject() {
    // Called for the navigator and the library path; the returned screen is not needed.
    showLibrary();
    const QFuture<void> opened = openRoute(m_navigator->top(), PortableCopyRoute{QStringLiteral("/x/chart.oxs"), libraryChart("Copy"), store()});
    QVERIFY(futureSettled(opened));
    QVERIFY(waitUntil([&] { return chartScreen() != nullptr; }));
    QCOMPARE(chartScreen()->state().chart().title(), QStringLiteral("Copy"));
    // The first chart is still on top, so the second copy is opened from there. Its refusal comes
    // back through the future, which the caller has to ask.
    const QFuture<void> refused = openRoute(m_navigator->top(), PortableCopyRoute{QStringLiteral("/x/b.oxs"), "<pattern/>", store()});
    QVERIFY(futureSettled(refused));
    QCOMPARE(exceptionText(futureFailure(refused)), QStringLiteral("This file is not an OXS chart."));
  }
};

// The test class is declared in a .cpp file, so its moc code has to be included below; without it
// the Q_OBJECT class would not link.
VELMORIN_APP_SUITE_MAIN("portable_library", PortableLibraryTest)
#include "portable_library_test.moc"

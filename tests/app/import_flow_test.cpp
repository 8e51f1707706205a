// The way from a picked file to a chart in the viewer, against the built
// engine library: routing by file type, the start-up file, pictures
// converted to PNG in the private folder, the automatic import screen's
// success, saved-progress and failure views, and what stays true when the
// screen is left while the engine works.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest>

#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/controllers/error_messages.h"
#include "app/controllers/import_errors.h"
#include "app/platform/app_folders.h"
#include "app/navigation/app_shell.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/velmorin_app.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/screens/import_screen.h"
#include "app/util/platform_paths.h"
#include "app/documents/chart_source.h"
#include "app/services/image_transcode.h"
#include "app/services/incoming_files.h"
#include "app/util/parse_brand.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/snack_bar.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "support/app_suites.h"

#include <cstring>
#include <memory>
#include <optional>

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Runs the event loop through waitUntil until the future is done, so work that needs this thread
// can go on meanwhile. A timeout and a thrown exception both come back as nullopt, so a test that
// must know which failure it was waits on the future itself. T needs a value: futures without one
// are first mapped with then([] { return true; }).
template <class T>
std::optional<T> awaited(QFuture<T> future, int ms = 120000) {
  if (!waitUntil([&] { return future.isFinished(); }, ms)) return std::nullopt;
  try {
    // result() rethrows what the work threw. It is called only after isFinished(), so it does not
    // block the event loop.
    return future.result();
  } catch (...) {
    return std::nullopt;
  }
}

// Replaces what the file held and fails on a short write. An empty array writes 0 bytes, equals
// its size of 0 and so succeeds, which is how the empty PDF below is made. The folder must exist
// already.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// A picture encoded by libheif: HEVC (HEIC) or AV1 (AVIF) of `image`; empty
// when this libheif has no encoder for the format.
QByteArray heifEncoded(const QImage& source, heif_compression_format format) {
  if (!heif_have_encoder_for_format(format)) return {};
  // Three bytes a pixel without alpha, the same layout as the interleaved RGB plane filled below;
  // another format would make the row copy wrong.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  QByteArray bytes;
  heif_image* picture = nullptr;
  // Each step runs only if the one before it succeeded. After a failure bytes stays empty, which
  // callers take as a reason to skip, and whatever was not created is still null for the releases
  // at the end.
  if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok &&
      heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code ==
          heif_error_Ok &&
      heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8).code == heif_error_Ok) {
    heif_encoder_set_lossy_quality(encoder, 95);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    // Copied row by row because the two sides pad differently: QImage rounds a row up to a
    // multiple of four bytes, while libheif reports its own stride. A 33 pixel row, for example,
    // has 99 bytes of colour but takes 100 in the QImage.
    for (int y = 0; y < image.height(); ++y) memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
    if (heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok) {
      heif_writer writer{};
      writer.writer_api_version = 1;
      // Without a capture the lambda converts to the plain function pointer libheif expects, so
      // the target array arrives through userdata. Appending keeps the result right even if the
      // data comes in several pieces.
      writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
      };
      heif_context_write(context, &writer, &bytes);
    }
  }
  // Reached on success and failure alike, since nothing above returns early once the context
  // exists.
  if (picture) heif_image_release(picture);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// Red grows to the right and green downwards, with blue fixed. As x stays below width, 255 is
// never reached: at width 64 the last column has 63 * 255 / 64 = 251. It has no grid lines, so it
// is a picture but not a chart.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 128));
  }
  return image;
}

// A null string stands for an item that is not on disk, so the caller can skip instead of failing
// on a missing file.
QString corpusItem(const char* name) {
  const QString path = QDir(QStringLiteral(VELMORIN_SMALL_CORPUS_DIR)).filePath(QStringLiteral("items/") + QLatin1String(name));
  return QFileInfo::exists(path) ? path : QString();
}

// Each reading asked for, answered when the test says: the brand it was
// asked in and its answer; and the brand's question, answered the same way.
class HeldImports final : public RefusingImports {
 public:
  struct Reading {
    QString brand;
    Answer<ImportResult> answer;
  };
  // In the order asked for. Its size is what the tests count to show that a file was read once, or
  // not at all.
  QList<Reading> readings;
  // The PDFs whose brand was asked for, and the answer they all get.
  QStringList asked;
  // One answer shared by every detectBrand call, so a HeldImports serves one question and the
  // tests make a new one for each case.
  Answer<std::optional<QString>> detected;
  QFuture<std::optional<QString>> detectBrand(const QString& pdfPath) override {
    asked << pdfPath;
    return detected.future();
  }
  QFuture<ImportResult> importChart(const ChartImport& i) override {
    readings.append({i.brand, {}});
    // Taken from the element now in the list, so that giving readings[n].answer settles the very
    // future the screen is waiting on.
    return readings.back().answer.future();
  }
  // A successful answer in the given brand. Nothing here writes the chart it names, so tests using
  // it can check that the viewer takes over, but not what the viewer loads.
  static ImportResult writtenIn(const QString& brand) {
    const AnalysisReport report(QStringLiteral("compatible"), 0.9, std::nullopt, {}, LegendSummary(QString(), 0, 0, 0),
                                BindingSummary(1, 0, 1, 0), {}, std::nullopt);
    return ImportResult(QStringLiteral("/library/rose.oxs"), ChartSummary(brand, {}, {}, 5, 5, 25, 1, {}), report);
  }
};

class ImportFlowTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // Stays false unless the engine loads and accepts its data folder in initTestCase. Tests that
  // need the engine skip when it is false; the others run either way.
  bool m_engine = false;
  // One window for the whole suite, so pages and messages would carry over between tests without
  // cleanup(). Being declared after m_dir, it is destroyed before the scratch folder is removed.
  std::unique_ptr<VelmorinApp> m_window;

  PageNavigator* navigator() const { return m_window->navigator(); }
  template <class T>
  T* top() const {
    // Null when another kind of page is on top, which makes top<ChartViewerScreen>() != nullptr
    // the test for the viewer having taken over.
    return qobject_cast<T*>(navigator()->top());
  }
  QString scratch(const QString& name) const { return m_dir.filePath(name); }
  QString library() const { return libraryDir(applicationSupportDir()); }

  // Pushes the import screen for `path` and waits until it has finished:
  // the viewer took its place, or it shows its failure view.
  ImportScreen* importThroughScreen(const QString& path, std::optional<QString> reimport = std::nullopt) {
    // openRoute takes only the navigator and the route, so this way uses the application's own
    // services; tests with doubles push an ImportScreen themselves.
    openRoute(navigator(), ImportRoute{path, std::move(reimport)});
    // Becomes null when the screen is deleted, which can happen during the wait below. Callers
    // therefore read a null return as a screen that is gone, not as a failure.
    QPointer<ImportScreen> screen = top<ImportScreen>();
    if (!screen) return nullptr;
    // The first condition must come first, since it guards the call to running(). A timeout is not
    // reported here: the screen comes back still running and the caller's own checks fail.
    waitUntil([&] { return !screen || !screen->running() || top<ChartViewerScreen>() != nullptr; }, 120000);
    return screen;
  }

  bool viewerShows(const QString& oxs) {
    // The viewer is pushed once the engine or the library has answered.
    waitUntil([&] { return top<ChartViewerScreen>() != nullptr; }, 60000);
    auto* viewer = top<ChartViewerScreen>();
    // Being on top is not enough: the document must also have its summary loaded. The path is
    // compared as plain text, so oxs has to be spelled the way the import or the route spells it.
    return viewer && waitUntil([&] {
             return viewer->document()->summary().has_value() && viewer->document()->path() == oxs;
           }, 60000);
  }

  // The chart's entry in the pattern library, once the registration that
  // goes on after the import has answered (none within kEngineAnswerMs).
  std::optional<PatternEntry> registered(const QString& oxs) {
    // One limit for all the rounds together. The do loop lists the library at least once, even if
    // the time is already up.
    const QDeadlineTimer deadline(kEngineAnswerMs);
    do {
      if (const auto listed = awaited(engineServices().library->patterns())) {
        for (const PatternEntry& entry : *listed) {
          // Canonical paths make two spellings of one file equal, for instance when the temporary
          // folder is reached through a link. The canonical path of a missing file is empty, so
          // the chart should exist before this is asked.
          if (QFileInfo(entry.oxsPath()).canonicalFilePath() == QFileInfo(oxs).canonicalFilePath()) return entry;
        }
      }
      // Waits with the event loop running, so the registration being waited for can move on
      // between two listings.
      QTest::qWait(50);
    } while (!deadline.hasExpired());
    return std::nullopt;
  }

  // With VELMORIN_SCREENSHOT_DIR set, the window as shown now, for a look by eye.
  void screenshot(const QString& name) const {
    const QString folder = qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR");
    // The result of save is ignored, so a picture that can't be written does not fail a test.
    if (!folder.isEmpty()) m_window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
  }

  QStringList libraryCharts() const { return QDir(library()).entryList({QStringLiteral("*.oxs")}, QDir::Files); }

  // Pages closed are deleted later, as the application's event loop does.
  static void deleteClosedPages() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // A chart picture of `columns` x `rows` cells of three thread colours on
  // white paper, ruled every cell and boldly every tenth, as charts print.
  static QImage chartPicture(int columns, int rows) {
    constexpr int kCell = 16;
    // A margin of 20 pixels on each side and one more for the closing line: 30 columns give 30 *
    // 16 + 41 = 521 pixels, with the ruling from x = 20 to x = 500.
    QImage picture(columns * kCell + 41, rows * kCell + 41, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const QColor threads[] = {QColor(0xC8, 0x10, 0x2E), QColor(0x1F, 0x4E, 0x9A), QColor(0x2E, 0x8B, 0x3A)};
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        // Leaves out every fifth cell of a row, one column further right in each row: x = 0, 5, 10
        // in row 0 and x = 1, 6, 11 in row 1.
        if ((x * 7 + y * 3) % 5 == 0) continue;  // bare cloth
        // Colours come in blocks four cells wide and three high. Cell (5, 4) gives 5 / 4 + 4 / 3 =
        // 2 and takes the third colour.
        painter.fillRect(20 + x * kCell, 20 + y * kCell, kCell, kCell, threads[(x / 4 + y / 3) % 3]);
      }
    }
    // Ruled after the cells are filled, otherwise the fills would cover the lines. The last line
    // is bold even when the count is no multiple of ten, so the chart has a closed border.
    for (int i = 0; i <= columns; ++i) {
      painter.setPen(QPen(Qt::black, i % 10 == 0 || i == columns ? 3 : 1));
      painter.drawLine(20 + i * kCell, 20, 20 + i * kCell, 20 + rows * kCell);
    }
    for (int i = 0; i <= rows; ++i) {
      painter.setPen(QPen(Qt::black, i % 10 == 0 || i == rows ? 3 : 1));
      painter.drawLine(20, 20 + i * kCell, 20 + columns * kCell, 20 + i * kCell);
    }
    return picture;
  }

  // Viewers that no page holds: the one an import builds ahead must be
  // shown or deleted with its screen, never left over.
  static int strayViewers() {
    int stray = 0;
    // A viewer held by the navigator is a child of the window and not listed here, so what is
    // found has no parent. One that is closed but not yet deleted may still count, which is why
    // some callers run deleteClosedPages() first.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<ChartViewerScreen*>(widget) != nullptr) ++stray;
    }
    return stray;
  }

  // False while no viewer is on top too, so it can be polled from the moment an import starts.
  bool settledViewer() {
    auto* viewer = top<ChartViewerScreen>();
    return viewer && !viewer->document()->busy() && !viewer->document()->rendering();
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // The library, the engine's data and the converted pictures in scratch folders.
    qputenv("XDG_DATA_HOME", scratch(QStringLiteral("share")).toUtf8());
    // Set before the routes, the engine and the window come up, so that what they look up from the
    // environment lies under m_dir and not in the user's own folders.
    qputenv("XDG_CACHE_HOME", scratch(QStringLiteral("cache")).toUtf8());
    qputenv("TMPDIR", scratch(QStringLiteral("tmp")).toUtf8());
    // TMPDIR only names a folder; it has to exist before temporary files can be made in it.
    QVERIFY(QDir().mkpath(scratch(QStringLiteral("tmp"))));
    QVERIFY(QDir().mkpath(scratch(QStringLiteral("data"))));
    registerAppRoutes();
    auto initialised = NativeLib::instance().init();
    // A timeout and a failed start both leave m_engine false instead of failing the suite, so the
    // tests that need no engine still run.
    m_engine = waitUntil([&] { return initialised.isFinished(); }, 30000) && futureFailure(initialised) == nullptr;
    // The then gives the future a value for awaited, and value_or(false) covers a timeout.
    // Whichever way setting the folder goes wrong, the engine tests are skipped.
    if (m_engine) m_engine = awaited(recovered(setDataDir(scratch(QStringLiteral("data"))).then([] { return true; }), false)).value_or(false);
    m_window = std::make_unique<VelmorinApp>(new QWidget());
    m_window->resize(1000, 760);
    m_window->show();
  }

  // Qt Test runs this after each test; tests with several rounds also call it between them.
  // Messages are hidden so the next round can't read an old text, and closed pages are deleted
  // only once the navigator is back at its first page.
  void cleanup() {
    hideSnackBars(m_window.get());
    navigator()->popToFirst();
    waitUntil([&] { return navigator()->depth() == 1; });
    deleteClosedPages();
  }

  void routesEachFileByItsType() {
    // open is where a file goes by itself, manual where the setup by hand starts. Letter case
    // doesn't matter, and the text is compared whole: "pdf.zip" is not taken for a PDF.
    const struct {
      const char* ext;
      OpenRoute open;
      OpenRoute manual;
    } cases[] = {
        {"oxs", OpenRoute::oxsViewer, OpenRoute::oxsViewer},      {"OXS", OpenRoute::oxsViewer, OpenRoute::oxsViewer},
        {"pdf", OpenRoute::autoImport, OpenRoute::pdfSetup},      {"Pdf", OpenRoute::autoImport, OpenRoute::pdfSetup},
        {"png", OpenRoute::autoImport, OpenRoute::rasterSetup},   {"JPEG", OpenRoute::autoImport, OpenRoute::rasterSetup},
        {"tiff", OpenRoute::autoImport, OpenRoute::rasterSetup},  {"heic", OpenRoute::autoImport, OpenRoute::rasterSetup},
        {"AVIF", OpenRoute::autoImport, OpenRoute::rasterSetup},  {"svg", OpenRoute::unsupported, OpenRoute::unsupported},
        {"", OpenRoute::unsupported, OpenRoute::unsupported},     {"pdf.zip", OpenRoute::unsupported, OpenRoute::unsupported},
    };
    for (const auto& c : cases) {
      // Compared as text so that a failure prints the names of the routes.
      QCOMPARE(openRouteText(resolveOpenRoute(QLatin1String(c.ext))), openRouteText(c.open));
      QCOMPARE(openRouteText(manualRouteFor(QLatin1String(c.ext))), openRouteText(c.manual));
    }
    // Only the file name's own ending counts, in lower case. The dot in the folder a.b must not
    // give README a type.
    QCOMPARE(incomingExt(QStringLiteral("/a.b/Photo.HEIC")), QStringLiteral("heic"));
    QCOMPARE(incomingExt(QStringLiteral("/a.b/README")), QString());
    QVERIFY(importNeedsTranscode(QStringLiteral("/x/p.Heif")));
    QVERIFY(!importNeedsTranscode(QStringLiteral("/x/p.png")));
    QCOMPARE(importExt(QStringLiteral("chart.PDF")), QStringLiteral("pdf"));
  }

  void handsOutTheStartUpFileOnce() {
    IncomingFileService& service = IncomingFileService::instance();
    // The leading option is passed over and the first plain argument is the start-up file. The
    // second one is not kept for a later call.
    service.setArguments({QStringLiteral("--quit-after-start"), QStringLiteral("pattern.pdf"), QStringLiteral("other.png")});
    // Two levels of optional: the outer one tells whether the callback has run, the inner one is
    // its answer. Without the outer one, no answer yet and no file would look alike.
    std::optional<std::optional<QString>> first;
    service.takeInitialFile(this, [&](std::optional<QString> path) { first = path; });
    QVERIFY(waitUntil([&] { return first.has_value(); }));
    // The relative argument comes back as an absolute path, resolved against the current folder.
    QCOMPARE(*first, std::optional<QString>(QDir::current().absoluteFilePath(QStringLiteral("pattern.pdf"))));
    std::optional<std::optional<QString>> second;
    service.takeInitialFile(this, [&](std::optional<QString> path) { second = path; });
    QVERIFY(waitUntil([&] { return second.has_value(); }));
    QCOMPARE(*second, std::nullopt);
  }

  void incomingFilesOpenWhereTheirTypeSays() {
    // The file doesn't exist and need not: the refusal depends on the file type alone.
    openIncomingPath(navigator(), QStringLiteral("/somewhere/notes.txt"));
    QCOMPARE(currentSnackBarText(m_window.get()), QStringLiteral("Velmorin can't open .txt files."));
    openIncomingPath(navigator(), QStringLiteral("/somewhere/README"));
    QCOMPARE(currentSnackBarText(m_window.get()), QStringLiteral("Velmorin can't open that file — it has no file type."));
    if (!m_engine) QSKIP("the engine library could not be loaded");
    // A path with the long-path prefix opens the same chart as without it.
    const QString chart = QDir(QStringLiteral(VELMORIN_APP_SAMPLE_DIR)).filePath(QStringLiteral("sample.oxs"));
    // The viewer is given a copy, so the sample itself stays as it is whatever the viewer does
    // with its chart.
    const QString copy = scratch(QStringLiteral("incoming.oxs"));
    QVERIFY(QFile::copy(chart, copy));
    openIncomingPath(navigator(), QStringLiteral("\\\\?\\") + copy);
    QVERIFY(viewerShows(copy));
  }

  void choosesTheBrandThePdfNames() {
    // A detected brand is trimmed and matched against this list without regard to case, but keeps
    // its own spelling: " anchor " gives "anchor", not "Anchor". An unknown, blank or absent brand
    // gives DMC.
    const QStringList known = {"DMC", "Anchor", "Madeira"};
    const struct {
      std::optional<QString> detected;
      const char* brand;
    } cases[] = {{QStringLiteral(" anchor "), "anchor"}, {QStringLiteral("Madeira"), "Madeira"}, {QStringLiteral("Cosmo"), "DMC"},
                 {QStringLiteral("   "), "DMC"},          {std::nullopt, "DMC"}};
    for (const auto& c : cases) QCOMPARE(resolveParseBrand(known, c.detected), QString::fromUtf8(c.brand));
    // Pictures are read in DMC without asking the engine.
    QCOMPARE(awaited(pickImportBrand(QStringLiteral("/x/chart.png"), EngineServices{})), std::optional<QString>("DMC"));
  }

  // The brand question is held open to show that no reading starts before it is answered, then
  // answered or failed to show that exactly one reading follows, in the right brand. A failed
  // question must not stop the import: it is read in DMC.
  void readsThePdfOnceInTheBrandItNamesOnceThatIsKnown() {
    const struct {
      const char* name;
      std::optional<QString> detected;  // none: the question fails
      const char* readIn;
    } cases[] = {
        {"Anchor named", QStringLiteral(" anchor "), "anchor"},
        {"DMC named", QStringLiteral("DMC"), "DMC"},
        {"an unknown brand", QStringLiteral("Cosmo"), "DMC"},
        {"no answer", std::nullopt, "DMC"},
    };
    int round = 0;
    for (const auto& c : cases) {
      HeldImports imports;
      // The screen uses imports and doubles, which live only for this round. The cleanup() at the
      // end of the loop closes the screen before they are destroyed.
      EngineDoubles doubles;
      EngineServices services = doubles.services();
      services.import = &imports;
      // A new name in each round, so that no round meets another round's chart in the library. The
      // file is not written, as the doubles do not read it.
      const QString pdf = scratch(QStringLiteral("Held pattern %1.pdf").arg(++round));
      navigator()->push(new ImportScreen(ImportRoute{pdf, std::nullopt}, services));
      QPointer<ImportScreen> screen = top<ImportScreen>();
      QVERIFY2(waitUntil([&] { return !imports.asked.isEmpty(); }, 5000), c.name);
      QCOMPARE(imports.asked, QStringList{pdf});
      // Nothing is read before the brand is known.
      QTest::qWait(20);
      QVERIFY2(imports.readings.isEmpty(), c.name);
      if (c.detected) {
        imports.detected.give(*c.detected);
      } else {
        imports.detected.fail(QStringLiteral("[not_a_pdf] ") + pdf);
      }
      QVERIFY2(waitUntil([&] { return !imports.readings.isEmpty(); }, 5000), c.name);
      QCOMPARE(imports.readings.size(), 1);
      QCOMPARE(imports.readings[0].brand, QString::fromUtf8(c.readIn));
      QCOMPARE(screen ? screen->brand() : QString(), QString::fromUtf8(c.readIn));
      imports.readings[0].answer.give(HeldImports::writtenIn(imports.readings[0].brand));
      QVERIFY2(waitUntil([&] { return !screen || top<ChartViewerScreen>() != nullptr; }, 5000), c.name);
      // Checked again after the viewer has come, so a second reading started by the first one's
      // answer would show.
      QCOMPARE(imports.readings.size(), 1);
      cleanup();
    }
  }

  // Two questions run side by side here: which brand the PDF names, and whether the saved chart
  // came from this PDF. Each round answers the brand first, to show that this alone starts
  // nothing, and then lets the source decide between opening the saved chart and reading the PDF.
  void asksTheBrandWhileTheLibrarysPlaceIsChosenAndReadsOnlyOnceItIs() {
    // A chart of the same name is in the library; whether it is this PDF's
    // is held back, so the library's place stays undecided.
    const struct {
      const char* name;
      bool savedIsThisPdf;  // the saved chart opens instead of a reading
    } cases[] = {{"another source", false}, {"the same source", true}};
    int round = 0;
    for (const auto& c : cases) {
      HeldImports imports;
      EngineDoubles doubles;
      Answer<std::optional<QString>> recorded;
      // The hook refers to recorded, which belongs to this round, so the screen must be gone
      // before the round ends, as cleanup() sees to.
      doubles.charts.onSourcePath = [&](const QString&) { return recorded.future(); };
      EngineServices services = doubles.services();
      services.import = &imports;
      const QString pdf = scratch(QStringLiteral("Undecided %1.pdf").arg(++round));
      // Worked out by the same function that places imported charts, so the file lands on the very
      // path this import would use.
      const QString saved = libraryOxsPath(applicationSupportDir(), pdf);
      QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
      // Its content plays no part: the file only has to exist for the screen to ask where it came
      // from.
      QVERIFY(writeBytes(saved, QByteArrayLiteral("<chart/>")));
      navigator()->push(new ImportScreen(ImportRoute{pdf, std::nullopt}, services));
      QPointer<ImportScreen> screen = top<ImportScreen>();
      QVERIFY2(waitUntil([&] { return doubles.charts.calls.contains("sourcePath " + saved); }, 5000), c.name);
      // Asked while the source is still open, so detecting the brand doesn't wait for the
      // library's place.
      QCOMPARE(imports.asked, QStringList{pdf});
      imports.detected.give(QStringLiteral("Anchor"));
      QTest::qWait(20);
      QVERIFY2(imports.readings.isEmpty(), c.name);
      // The path of this PDF makes the saved chart its own, so it opens. Any other path makes it
      // another file's chart of the same name, and the PDF is read.
      recorded.give(c.savedIsThisPdf ? std::optional<QString>(pdf) : std::optional<QString>(QStringLiteral("/elsewhere.pdf")));
      if (c.savedIsThisPdf) {
        QVERIFY2(waitUntil([&] { return top<ChartViewerScreen>() != nullptr; }, 5000), c.name);
        QCOMPARE(currentSnackBarText(m_window.get()), QStringLiteral("Opened your saved progress"));
        // Gives a reading that should not happen time to show up before the list is checked.
        QTest::qWait(20);
        QVERIFY2(imports.readings.isEmpty(), c.name);
      } else {
        QVERIFY2(waitUntil([&] { return !imports.readings.isEmpty(); }, 5000), c.name);
        QCOMPARE(imports.readings.size(), 1);
        QCOMPARE(imports.readings[0].brand, QStringLiteral("Anchor"));
        imports.readings[0].answer.give(HeldImports::writtenIn(imports.readings[0].brand));
        QVERIFY2(waitUntil([&] { return !screen || top<ChartViewerScreen>() != nullptr; }, 5000), c.name);
      }
      // Left in place, the file would be one more chart in the library, and a later test compares
      // the whole list of charts there.
      QFile::remove(saved);
      cleanup();
    }
  }

  void summarisesASuccessfulImport() {
    // Varies only what the message depends on in these two cases; the confidence, the legend and
    // the rest stay fixed.
    const auto report = [](const char* verdict, QList<PageDiagnostic> pages, BindingSummary binding) {
      return AnalysisReport(QString::fromUtf8(verdict), 0.9, std::nullopt, pages, LegendSummary(QString(), 0, 0, 0), binding, {},
                            std::nullopt);
    };
    const ChartSummary summary(QStringLiteral("Rose"), {}, {}, 50, 70, 3500, 1, {});
    const QList<PageDiagnostic> onePage = {PageDiagnostic(1, QStringLiteral("chart"), std::nullopt, 0.9, 3500, 0, 0)};
    // With the verdict "compatible" the message adds how the colours were matched. With "caveats"
    // it opens with the call for a review and leaves that part out, although pages and colours are
    // the same.
    QCOMPARE(importSnackbarText(report("compatible", onePage, BindingSummary(1, 0, 1, 0)), summary),
             QStringLiteral("Opened 50×70 · 1 color · Grid found on 1 page · 1 color matched to the nearest thread shade "
                            "(no legend read)"));
    QCOMPARE(importSnackbarText(report("caveats", onePage, BindingSummary(1, 0, 1, 0)), summary),
             QStringLiteral("Some details need review · Opened 50×70 · 1 color · Grid found on 1 page"));
  }

  void importsAPatternPdfIntoTheLibraryAndShowsIt() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString pdf = scratch(QStringLiteral("Small pattern.pdf"));
    QVERIFY(writeBytes(pdf, QByteArray::fromStdString(velmorin::test_support::small_pattern_pdf())));
    importThroughScreen(pdf);
    // The message is read, and its action pressed, as the viewer takes the
    // import screen's place: the message closes itself after six seconds,
    // which the viewer's opening on a busy machine can outlast.
    QVERIFY2(top<ChartViewerScreen>() != nullptr, qPrintable(libraryCharts().join(", ")));
    // The replaced import screen must really be gone before strays are counted, since a viewer it
    // had built and not shown would go with it.
    deleteClosedPages();
    QCOMPARE(strayViewers(), 0);
    QVERIFY(currentSnackBarText(m_window.get()).contains(QStringLiteral("Opened 20×15")));
    QCOMPARE(currentSnackBarActionLabel(m_window.get()), QStringLiteral("Details"));
    QVERIFY(triggerSnackBarAction(m_window.get()));
    QVERIFY(waitUntil([&] { return ModalOverlay::openPanel<ParseReportSheetBody>(m_window.get()) != nullptr; }));
    QTest::qWait(100);
    screenshot(QStringLiteral("import-details"));
    ModalOverlay::of(ModalOverlay::openPanel<ParseReportSheetBody>(m_window.get()))->dismiss();
    const QString written = QDir(library()).filePath(QStringLiteral("Small pattern.oxs"));
    QVERIFY2(viewerShows(written), qPrintable(libraryCharts().join(", ")));
    // The summary on show is compared with one the engine reads afresh from the written file, so
    // the import's answer and the saved chart have to agree.
    QCOMPARE(top<ChartViewerScreen>()->document()->summary(), awaited(engineServices().chart->summary(ChartRef{written})));
    screenshot(QStringLiteral("imported-viewer"));
    const auto entry = registered(written);
    QVERIFY(entry.has_value());
    // The entry keeps the source's file name without its folder.
    QCOMPARE(entry->source(), QFileInfo(pdf).fileName());
    QCOMPARE(entry->status(), QStringLiteral("active"));

    // The same file again opens the saved progress instead of a second copy.
    ImportScreen* again = importThroughScreen(pdf);
    // The screen may be gone by now, so the pointer is not used; the checks look at the viewer
    // instead.
    static_cast<void>(again);
    QVERIFY(top<ChartViewerScreen>() != nullptr);
    QCOMPARE(currentSnackBarText(m_window.get()), QStringLiteral("Opened your saved progress"));
    QVERIFY(viewerShows(written));
    // The list must hold exactly this one chart, so tests that run earlier may leave none behind
    // in the library.
    QCOMPARE(libraryCharts(), QStringList{"Small pattern.oxs"});
  }

  void aLibraryChartShowsWhatItsImportFoundWhenOpenedAgain() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString picture = scratch(QStringLiteral("Tulips.png"));
    QVERIFY(chartPicture(30, 20).save(picture));
    ImportScreen* screen = importThroughScreen(picture);
    // A screen that is gone, or still running while the viewer replaces it, is fine. One that has
    // stopped shows its failure view, and its error becomes the test's message.
    QVERIFY2(!screen || screen->running(), qPrintable(screen ? screen->error().value_or(QString()) : QString()));
    const QString written = QDir(library()).filePath(QStringLiteral("Tulips.oxs"));
    QVERIFY(viewerShows(written));
    // Closes the viewer the import opened. The next one starts from the chart's path alone, so its
    // report can't come from the import's own result.
    cleanup();

    // Opened again from the library, the chart still tells how it was read.
    openRoute(navigator(), ChartViewerRoute{written});
    QVERIFY(viewerShows(written));
    auto* viewer = top<ChartViewerScreen>();
    QVERIFY(waitUntil([&] { return viewer->importReportCard() != nullptr; }, 20000));
    QVERIFY(viewer->importReportBox()->isVisibleTo(viewer));
    const AnalysisReport shown = viewer->importReportCard()->report();
    QCOMPARE(shown.confidenceNote(),
             std::optional<QString>("the chart was read from an image, so colors were matched to the nearest thread "
                                    "shade instead of a legend"));
    QVERIFY(viewer->importReportChecks()->text().startsWith(QStringLiteral("The chart was read from an image")));
    QVERIFY(viewer->importReportCard()->detailsButton() != nullptr);
    QTest::qWait(100);
    screenshot(QStringLiteral("library-chart-import-report"));
    viewer->importReportCard()->detailsButton()->click();
    QVERIFY(waitUntil([&] { return ModalOverlay::openPanel<ParseReportSheetBody>(m_window.get()) != nullptr; }));
    ModalOverlay::of(ModalOverlay::openPanel<ParseReportSheetBody>(m_window.get()))->dismiss();
    cleanup();

    // A chart read without caveats, and one no import wrote, show no card.
    const QString pdf = scratch(QStringLiteral("Clean pattern.pdf"));
    QVERIFY(writeBytes(pdf, QByteArray::fromStdString(velmorin::test_support::small_pattern_pdf())));
    importThroughScreen(pdf);
    const QString clean = QDir(library()).filePath(QStringLiteral("Clean pattern.oxs"));
    QVERIFY(viewerShows(clean));
    // The outer optional tells that the engine answered, the inner one that a report is stored for
    // this chart.
    const auto stored = awaited(engineServices().import->storedReport(clean));
    QVERIFY(stored.has_value() && stored->has_value());
    // That a card is missing means something only once loading is over; checked earlier, a card
    // still to come would pass as none.
    QVERIFY(waitUntil([&] { return settledViewer(); }, 20000));
    // The expectation is taken from the stored report, so the test asks for agreement with
    // importReportNeedsReview and not for a fixed outcome.
    QCOMPARE(top<ChartViewerScreen>()->importReportCard() != nullptr, importReportNeedsReview(**stored));
    cleanup();
  }

  void importsChartsOfTheImportCorpus() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString pdf = corpusItem("cairo-v01.pdf");
    const QString png = corpusItem("i01-cairo-v02.png");
    if (pdf.isEmpty() || png.isEmpty()) QSKIP("the small import corpus has not been generated (ctest runs corpus_small_generate)");
    for (const QString& source : {pdf, png}) {
      ImportScreen* screen = importThroughScreen(source);
      QVERIFY2(!screen || screen->running(), qPrintable(screen ? screen->error().value_or(QString()) : QString()));
      // completeBaseName drops only the last ending, as the library does when it names the chart
      // after its source.
      const QString written = QDir(library()).filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".oxs"));
      QVERIFY2(viewerShows(written), qPrintable(source));
      // The summary can be dereferenced because viewerShows returned true only after it was
      // present.
      QVERIFY(top<ChartViewerScreen>()->document()->summary()->width() > 0);
      // The viewer shows the import's own summary: the one the written chart reads back to.
      QVERIFY(waitUntil([&] { return settledViewer(); }, 60000));
      QCOMPARE(top<ChartViewerScreen>()->document()->summary(), awaited(engineServices().chart->summary(ChartRef{written})));
      QVERIFY(registered(written).has_value());
      cleanup();
    }
  }

  void explainsEachFailureInOneSentence() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString empty = scratch(QStringLiteral("empty.pdf"));
    QVERIFY(writeBytes(empty, {}));
    const QString textOnly = scratch(QStringLiteral("letter.pdf"));
    velmorin::test_support::PdfFixture letter;
    letter.fonts = {"Helvetica"};
    // A valid page with text and no lines: it opens as a PDF and fails only when a chart grid is
    // looked for, unlike the empty file above.
    letter.page_contents = {"BT /F1 12 Tf 72 700 Td (Dear stitcher, no chart here.) Tj ET\n"};
    QVERIFY(writeBytes(textOnly, QByteArray::fromStdString(velmorin::test_support::write_pdf(letter))));
    const QString blank = scratch(QStringLiteral("blank.png"));
    QImage white(400, 300, QImage::Format_RGB888);
    white.fill(Qt::white);
    QVERIFY(white.save(blank));
    const QString chart = scratch(QStringLiteral("chart.oxs"));
    QVERIFY(QFile::copy(QDir(QStringLiteral(VELMORIN_APP_SAMPLE_DIR)).filePath(QStringLiteral("sample.oxs")), chart));

    const struct {
      QString path;
      const char* sentence;
      bool manualEnabled;
    } cases[] = {
        {empty, "This file isn't a PDF we can read.", Router::canOpen<PdfSetupRoute>()},
        {textOnly, "We couldn't find a chart grid in this file.", Router::canOpen<PdfSetupRoute>()},
        {blank, "We couldn't find a chart grid in this file.", Router::canOpen<ManualCornerRoute>()},
        // Nothing to set up by hand for a chart; the button stays as the failure view always has it.
        {chart, "This is already a Velmorin chart — open it directly.", true},
    };
    for (const auto& c : cases) {
      ImportScreen* screen = importThroughScreen(c.path);
      QVERIFY(screen != nullptr);
      QVERIFY2(!screen->running(), qPrintable(c.path));
      // A failure shows in one of two forms: a card when there is an analysis report, otherwise a
      // plain label. In both the whole text must equal the one sentence, so an extra reason fails
      // too.
      const QString shown = screen->reportCard() ? parseReasonLines(screen->reportCard()->report()).join(" ")
                                                 : screen->errorLabel()->text();
      screenshot(QStringLiteral("failure-") + QFileInfo(c.path).fileName());
      QCOMPARE(shown, QString::fromUtf8(c.sentence));
      QCOMPARE(screen->manualButton()->isEnabled(), c.manualEnabled);
      // A failed import has no use for a viewer built ahead, so none may be left while the failure
      // view is up.
      QCOMPARE(strayViewers(), 0);
      screen->backButton()->click();
      QVERIFY(waitUntil([&] { return navigator()->depth() == 1; }));
    }
    QVERIFY(libraryCharts().filter(QStringLiteral("empty")).isEmpty());

    // A PDF that only a password opens.
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    // A skip here drops only the password case; the failures above have been checked by then.
    if (qpdf.isEmpty()) QSKIP("qpdf is not installed to encrypt a PDF");
    const QString plain = scratch(QStringLiteral("plain.pdf"));
    const QString locked = scratch(QStringLiteral("locked.pdf"));
    QVERIFY(writeBytes(plain, QByteArray::fromStdString(velmorin::test_support::small_pattern_pdf())));
    QCOMPARE(QProcess::execute(qpdf, {"--encrypt", "secret", "owner", "256", "--", plain, locked}), 0);
    ImportScreen* screen = importThroughScreen(locked);
    QVERIFY(screen != nullptr && !screen->running());
    QCOMPARE(screen->errorLabel()->text(), QStringLiteral("This file isn't a PDF we can read."));
  }

  void convertsHeicPicturesInAPrivateFolder() {
    const QByteArray heic = heifEncoded(gradient(64, 48), heif_compression_HEVC);
    if (heic.isEmpty()) QSKIP("Debian's libheif here has no HEVC encoder to make a HEIC file");
    const QString picture = scratch(QStringLiteral("Holiday photo.heic"));
    QVERIFY(writeBytes(picture, heic));
    const auto png = awaited(transcodeToPng(picture));
    QVERIFY(png.has_value());
    QCOMPARE(QFileInfo(*png).fileName(), QStringLiteral("Holiday photo.png"));
    QCOMPARE(QFileInfo(*png).absolutePath(), transcodeDir());
    struct stat st {};
    // lstat and not stat: it looks at the entry itself, so a link put in the folder's place would
    // fail the directory check instead of being followed.
    QCOMPARE(::lstat(QFile::encodeName(transcodeDir()).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The mask keeps the nine permission bits. 0700 means the owner has full access, and group and
    // others have none.
    QCOMPARE(st.st_mode & 0777, 0700u);
    const QImage decoded(*png);
    QCOMPARE(decoded.size(), QSize(64, 48));
    // A second picture of the same name gets a name of its own.
    const auto second = awaited(transcodeToPng(picture));
    // The first PNG is still there, so the second must not overwrite it; two imports of equally
    // named pictures can then run side by side.
    QVERIFY(second && *second != *png);
    awaited(removeTranscoded(*second).then([] { return true; }));
    QVERIFY(!QFileInfo::exists(*second));
    // Outside the folder nothing is removed.
    awaited(removeTranscoded(picture).then([] { return true; }));
    QVERIFY(QFileInfo::exists(picture));

    // Through the import screen: the engine is handed the PNG; the PNG goes with the screen.
    if (!m_engine) QSKIP("the engine library could not be loaded");
    ImportScreen* screen = importThroughScreen(picture);
    // The gradient has no chart grid, so the import ends in the failure view and the screen is
    // still there to be asked for its path.
    QVERIFY(screen != nullptr);
    QCOMPARE(QFileInfo(screen->parsePath()).absolutePath(), transcodeDir());
    // Kept as a copy because cleanup() deletes the screen.
    const QString used = screen->parsePath();
    cleanup();
    // Removed once the engine has answered for it.
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(used); }, kEngineAnswerMs));
  }

  void refusesAConversionFolderOthersCouldTouch() {
    const QByteArray heic = heifEncoded(gradient(32, 32), heif_compression_HEVC);
    if (heic.isEmpty()) QSKIP("Debian's libheif here has no HEVC encoder to make a HEIC file");
    const QString picture = scratch(QStringLiteral("open.heic"));
    QVERIFY(writeBytes(picture, heic));
    // Clears away the folder left by earlier conversions; otherwise the link below could not be
    // made under its name.
    awaited(sweepTranscodeDir().then([] { return true; }));
    const QString elsewhere = scratch(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(QFileInfo(transcodeDir()).absolutePath()));
    // The link bears the conversion folder's name and leads to a folder elsewhere. The conversion
    // must fail, and elsewhere must stay empty, so nothing was written through the link first.
    QVERIFY(QFile::link(elsewhere, transcodeDir()));
    auto viaLink = transcodeToPng(picture);
    QVERIFY(waitUntil([&] { return viaLink.isFinished(); }, kEngineAnswerMs));
    QVERIFY(futureFailure(viaLink) != nullptr);
    QVERIFY(QDir(elsewhere).isEmpty());
    // Removes the link only, not the folder it points to, and so makes room for a real folder.
    QVERIFY(QFile::remove(transcodeDir()));
    QVERIFY(QDir().mkdir(transcodeDir()));
    // This is mode 0705: a real folder of the same owner that others can list and enter. It is set
    // explicitly because the mode mkdir leaves depends on the umask.
    QVERIFY(QFile::setPermissions(transcodeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
    auto openToOthers = transcodeToPng(picture);
    QVERIFY(waitUntil([&] { return openToOthers.isFinished(); }, kEngineAnswerMs));
    try {
      // Rethrows what the conversion threw. QFAIL is reached only if nothing was thrown, and the
      // handler then checks the message the user would see.
      openToOthers.waitForFinished();
      QFAIL("a folder open to others was used");
    } catch (const ImageTranscodeException& refused) {
      QCOMPARE(refused.message(), QStringLiteral("This image format couldn't be decoded on this device."));
    }
    // The sweep takes away even a folder that conversions refuse to use, so later ones can start
    // with a new one.
    awaited(sweepTranscodeDir().then([] { return true; }));
    QVERIFY(!QFileInfo::exists(transcodeDir()));
    // Not a picture at all, and a file that is not there.
    const QString garbage = scratch(QStringLiteral("garbage.avif"));
    QVERIFY(writeBytes(garbage, "not a picture"));
    // The two sentences tell the causes apart: bytes that are there but can't be decoded, and a
    // file that can't be read at all.
    const struct {
      QString path;
      const char* sentence;
    } failures[] = {{garbage, "This image format couldn't be decoded on this device."},
                    {scratch(QStringLiteral("missing.heic")), "The file couldn't be read from disk."}};
    for (const auto& f : failures) {
      auto converted = transcodeToPng(f.path);
      QVERIFY(waitUntil([&] { return converted.isFinished(); }, kEngineAnswerMs));
      try {
        converted.waitForFinished();
        QFAIL("converted");
      } catch (const ImageTranscodeException& refused) {
        QCOMPARE(refused.message(), QString::fromUtf8(f.sentence));
      }
    }
  }

  void recordsTheChosenFileAsTheChartsSource() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    const QString pdf = scratch(QStringLiteral("source.pdf"));
    QVERIFY(writeBytes(pdf, QByteArray::fromStdString(velmorin::test_support::small_pattern_pdf())));
    const QString oxs = scratch(QStringLiteral("source.oxs"));
    // Asks the engine directly, without the import screen, so the only source recorded afterwards
    // is the one this test sets.
    QVERIFY(awaited(engineServices().import->importChart(ChartImport{pdf, oxs})).has_value());
    // Has characters that XML text must escape, & and <. The > may stand as it is, and the
    // expected text below leaves it so.
    const QString original = QStringLiteral("/photos/Rose & <Tulip>.heic");
    QVERIFY(awaited(recordChartSource(oxs, original).then([] { return true; })).has_value());
    // The chart file names the chosen picture (escaped), and still reads.
    QFile written(oxs);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("<velmorin_source_path>/photos/Rose &amp; &lt;Tulip>.heic</velmorin_source_path>"));
    QVERIFY(awaited(engineServices().chart->summary(ChartRef{oxs})).has_value());
  }

  void aPatternNamingAnotherBrandIsReadInItEvenWhenLeftEarly() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    velmorin::test_support::PatternPage page;
    page.threads = {{"403", "Black", 0, 0, 0, 'A'}, {"46", "Red", 0.78f, 0.1f, 0.2f, 'B'}, {"134", "Blue", 0.1f, 0.3f, 0.7f, 'C'}};
    page.cols = 20;
    page.rows = 15;
    page.pitch = 12;
    page.x0 = 100;
    page.y0 = 300;
    page.legend_x = 100;
    page.legend_y = 700;
    // The words on the page that name the brand. The thread numbers in the legend alone are not
    // what this test relies on.
    page.extra = "BT /F1 9 Tf 0 g 1 0 0 1 300 760 Tm (Threads: Anchor) Tj ET\n";
    velmorin::test_support::PdfFixture fixture;
    fixture.fonts = {"Helvetica"};
    fixture.page_contents.push_back(velmorin::test_support::pattern_chart_page(page));
    const QByteArray bytes = QByteArray::fromStdString(velmorin::test_support::write_pdf(fixture));
    const QString written = QDir(library()).filePath(QStringLiteral("Anchor pattern.oxs"));
    const auto textOf = [](const QString& path) {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Reads the file anew on each call, and gives empty bytes while it doesn't exist yet, so it
    // can be polled until the engine has written the chart.
    const auto readIn = [&] { return textOf(written); };
    // Read in Anchor, the legend's 403 takes the brand's own colour for it; read in DMC, the ink's.
    const QByteArray inAnchor = R"(number="403" name="Black" color="121312")";
    const QString dmcPdf = scratch(QStringLiteral("Anchor pattern in DMC.pdf"));
    const QString dmcOxs = scratch(QStringLiteral("Anchor pattern in DMC.oxs"));
    QVERIFY(writeBytes(dmcPdf, bytes));
    // The counter-check: the same bytes read in DMC give 403 another colour, so finding the Anchor
    // colour later proves which brand was used.
    QVERIFY(awaited(importChartAuto(dmcPdf, dmcOxs, QStringLiteral("DMC"))).has_value());
    QVERIFY(textOf(dmcOxs).contains(R"(number="403" name="Black" color="000000")"));
    for (const bool leaveEarly : {false, true}) {
      // Both rounds write to the same library path. Without this the second round would find the
      // first one's chart, and its wait would end before anything new was read.
      QFile::remove(written);
      // The folder differs but not the file name, so both sources lead to "Anchor pattern.oxs".
      const QString pdf = scratch(leaveEarly ? QStringLiteral("left/Anchor pattern.pdf") : QStringLiteral("Anchor pattern.pdf"));
      QVERIFY(QDir().mkpath(QFileInfo(pdf).path()));
      QVERIFY(writeBytes(pdf, bytes));
      openRoute(navigator(), ImportRoute{pdf, std::nullopt});
      QPointer<ImportScreen> screen = top<ImportScreen>();
      QVERIFY(screen);
      if (leaveEarly) {
        // Left as soon as the first reading is asked for: at once, since a
        // one-page chart can be read, and the viewer shown in the screen's
        // place, within one turn of the event loop that a test waits in.
        bool left = false;
        // The screen is also the connection's context, so the lambda can't run after the screen is
        // deleted.
        QObject::connect(screen.data(), &ImportScreen::changed, screen.data(), [&] {
          // The brand is empty until it is settled. left stops a later signal from closing the
          // page a second time.
          if (left || !screen || screen->brand().isEmpty()) return;
          left = true;
          closePage(screen.data());
        });
        QVERIFY(waitUntil([&] { return left; }, 60000));
        deleteClosedPages();
        // Proves the screen is really gone, so the Anchor chart awaited next is finished without
        // it.
        QVERIFY(!screen);
        QVERIFY(waitUntil([&] { return readIn().contains(inAnchor); }, 60000));
      } else {
        QVERIFY(viewerShows(written));
        // After a success the screen may already be deleted; its brand is compared only while it
        // still exists.
        QCOMPARE(screen ? screen->brand() : QStringLiteral("Anchor"), QStringLiteral("Anchor"));
        // On a failure the start of the chart file is printed, cut to 2000 bytes to keep the log
        // readable.
        QVERIFY2(readIn().contains(inAnchor), readIn().left(2000).constData());
      }
      const auto entry = registered(written);
      QVERIFY(entry.has_value());
      cleanup();
    }
  }

  void leavingWhileTheEngineWorksStillRegistersTheChart() {
    if (!m_engine) QSKIP("the engine library could not be loaded");
    // Sixteen pages, which the engine reads for a while: a one-page chart can
    // be read, and the viewer opened in the screen's place, within the turns
    // of a busy machine's event loop that come before the test leaves it.
    const QString pdf = scratch(QStringLiteral("Left early.pdf"));
    // Four by four pages make the sixteen.
    QVERIFY(writeBytes(pdf, QByteArray::fromStdString(velmorin::test_support::tiled_pattern_pdf(4, 4, 40, 50))));
    openRoute(navigator(), ImportRoute{pdf, std::nullopt});
    QPointer<ImportScreen> screen = top<ImportScreen>();
    QVERIFY(screen);
    // Left as soon as the engine has the file.
    QVERIFY(waitUntil([&] { return screen && !screen->brand().isEmpty(); }, 60000));
    // If the viewer had already replaced the screen, closing it would prove nothing about leaving
    // early, so the test stops here with that message.
    QVERIFY2(top<ImportScreen>() == screen.data(), "the engine had answered before the screen could be left");
    screenshot(QStringLiteral("import-running"));
    closePage(screen.data());
    deleteClosedPages();
    QVERIFY(!screen);
    QCOMPARE(strayViewers(), 0);
    const QString written = QDir(library()).filePath(QStringLiteral("Left early.oxs"));
    // The file and the library entry are awaited one after the other, because registration follows
    // the writing and both happen without the screen.
    QVERIFY(waitUntil([&] { return QFileInfo::exists(written); }, 60000));
    QVERIFY(registered(written).has_value());
    // Lets late answers arrive, so a viewer or message wrongly opened for the closed page would be
    // there for the checks below.
    QTest::qWait(200);
    // Nothing is opened for the page that was left (the page shown is named
    // where something was).
    QVERIFY2(navigator()->depth() == 1, navigator()->top()->metaObject()->className());
    QCOMPARE(currentSnackBarText(m_window.get()), QString());
  }
};

}  // namespace

// The test class is declared in this source file with Q_OBJECT, so the moc output has to be
// included after it; without that include its meta-object code would be missing and the suite
// would not link.
VELMORIN_APP_SUITE_MAIN("import_flow", ImportFlowTest)
#include "import_flow_test.moc"

// The bridge client against the built engine library, loaded from the folder
// named by NATIVE_LIB_DIR: loading, initialisation, one call of every wrapper
// on a scratch data folder and a generated chart, error and panic replies,
// and many calls in flight at once.

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <set>

#include "app/bridge/api_wrappers.h"
#include "app/services/engine_services.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// A small chart: 4 x 3 cells, cloth and two threads, four full stitches.
const char kChart[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<chart><format comments="bridge client test"/><properties oxs_version="1.0" software="velmorin-core" software_version="0.1" chartwidth="4" chartheight="3" charttitle="Bridge" author="Test" copyright="" stitchesperinch="14" stitchesperinch_y="14" palettecount="2"/><palette><palette_item index="0" number="cloth" name="White" color="FFFFFF" symbol=""/><palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/><palette_item index="2" number="DMC 321" name="Red" color="C72B3B" symbol="O"/></palette><fullstitches><stitch x="0" y="0" palindex="1"/><stitch x="1" y="0" palindex="2"/><stitch x="2" y="1" palindex="1"/><stitch x="3" y="2" palindex="2"/></fullstitches></chart>
)";

// Waits for a call; "" when it succeeded and `check` accepts the value, else
// the failure.
template <class T, class Check>
QString outcome(QFuture<T> future, Check check) {
  // The checks go in this order because result() on an unanswered future would block and on a
  // failed one would rethrow the failure; both are turned into text first.
  if (!waitFor(future)) return QStringLiteral("no answer");
  if (auto error = failureOf(future)) return describe(error);
  // QFuture<void> has no result(), so the branch that reads one must not be compiled for it, and
  // check takes no argument then.
  if constexpr (std::is_void_v<T>) {
    return check();
  } else {
    return check(future.result());
  }
}
template <class T>
QString outcome(QFuture<T> future) {
  if constexpr (std::is_void_v<T>) {
    return outcome(future, [] { return QString(); });
  } else {
    return outcome(future, [](const T&) { return QString(); });
  }
}

// Same convention as outcome(): the empty string is success, any other text the reason for the
// failure.
QString expect(bool ok, const char* what) { return ok ? QString() : QString::fromUtf8(what); }

}  // namespace

// The slots share one process-wide bridge and run in the order of declaration. Those that need
// NativeLib uninitialised or the folder variable changed come first,
// initLoadsTheLibraryAndRunsInitApp initialises it for good, and the slots after it depend on
// that.
class NativeLibTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // Kept from the start of the run, since folderWithoutTheLibraryFallsBackToTheBareName overwrites
  // the variable and has to restore it.
  QString m_libraryDir;

  QString file(const QString& name) const { return m_dir.filePath(name); }

 private slots:
  // Qt Test calls this once before the other slots, and a failure here keeps them from running, so
  // a missing variable shows as one clear message instead of a failure in slot after slot.
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_libraryDir = qEnvironmentVariable(kNativeLibDirVariable);
    QVERIFY2(!m_libraryDir.isEmpty(), "NATIVE_LIB_DIR must name the built engine library's folder");
  }

  void folderWithoutTheLibraryFallsBackToTheBareName() {
    QTemporaryDir empty;
    qputenv(kNativeLibDirVariable, empty.path().toUtf8());
    // The bare name is not on the system's search path here, so the loader's
    // own error reaches the caller.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, loadEngineLibrary());
    // QVERIFY_THROWS_EXCEPTION checks the type alone, so the load is tried a second time to look
    // at the message, which must name the library.
    try {
      loadEngineLibrary();
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("libvelmorin_native.so")), e.what());
    }
    // The initialisation slot takes the folder from this variable, so the real one must be back
    // before it runs.
    qputenv(kNativeLibDirVariable, m_libraryDir.toUtf8());
  }

  void wrapperBeforeInitFails() {
    auto future = listBrands();
    QVERIFY(holds<NativeStateError>(failureOf(future)));
  }

  void initLoadsTheLibraryAndRunsInitApp() {
    // NATIVE_LIB_DIR wins over the stand-in library that lies beside this program.
    EngineLibrary opened = loadEngineLibrary();
    // The description tells which route the loader took: the full path under NATIVE_LIB_DIR and
    // not the bare name.
    QCOMPARE(opened.description, QStringLiteral("by open(%1/libvelmorin_native.so)").arg(m_libraryDir));
    auto initialised = NativeLib::instance().init();
    QVERIFY(waitFor(initialised));
    QVERIFY2(!failureOf(initialised), qPrintable(describe(failureOf(initialised))));
    QVERIFY(NativeLib::instance().isInitialised());

    auto again = NativeLib::instance().init();
    QVERIFY(holds<NativeStateError>(failureOf(again)));
  }

  void emptyDataDirIsAnError() {
    auto future = setDataDir(QString());
    QVERIFY(waitFor(future));
    QVERIFY2(holds<NativeCallError>(failureOf(future)), qPrintable(describe(failureOf(future))));
  }

  void everyWrapperAnswers() {
    QString chart = file(QStringLiteral("bridge.oxs"));
    {
      // The block closes the file, and so flushes it, before the engine opens the chart by its
      // path.
      QFile out(chart);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(kChart);
    }
    // A picture with a 4 x 3 grid, for the image routes.
    QImage grid(41, 31, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background has to be painted first. The size
    // leaves room for the closing lines: 4 cells of 10 pixels end at x = 40, which needs 41
    // columns, and 3 cells end at y = 30, which needs 31 rows.
    grid.fill(Qt::white);
    {
      QPainter painter(&grid);
      painter.setPen(Qt::black);
      // x takes 0, 10, 20, 30 and 40: five lines bound four columns. The loop for y draws four
      // lines for three rows.
      for (int x = 0; x <= 40; x += 10) painter.drawLine(x, 0, x, 30);
      for (int y = 0; y <= 30; y += 10) painter.drawLine(0, y, 40, y);
    }
    QString png = file(QStringLiteral("grid.png"));
    QVERIFY(grid.save(png));
    QByteArray pngBytes;
    {
      QFile in(png);
      QVERIFY(in.open(QIODevice::ReadOnly));
      pngBytes = in.readAll();
    }
    // Nothing in this test writes to this path; the two photo cases pass just the name and still
    // have to succeed.
    QString photo = file(QStringLiteral("photo.jpg"));
    // Pixel positions of the outer grid lines, clockwise from the top left, so they match the 4
    // columns and 3 rows given with them below.
    QList<QPointF> corners{{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    const QString dmc = QStringLiteral("DMC");
    InventoryItem skein(dmc, QStringLiteral("310"), QStringLiteral("Black"), QStringLiteral("000000"), 1.0,
                        QStringLiteral("box"), 0.5, QString(), false, 1700000000);
    PatternEntry pattern(QString(), QStringLiteral("Bridge"), QStringLiteral("Me"), QString(),
                         QStringLiteral("active"), QStringList{QStringLiteral("test")}, QString(), chart, QString(),
                         QString(), QString(), QString(), 0);
    // The hex escape ends at P, which is no hex digit, so the text compared is the byte 0x89
    // followed by PNG, the start of the PNG signature.
    auto isPng = [](const QByteArray& bytes) { return expect(bytes.startsWith("\x89PNG"), "not a PNG"); };

    // Every wrapper, in an order where each edit finds what it needs. `true`:
    // the call must succeed; `false`: any answer of the engine will do (the
    // import routes may find no chart in the little picture).
    struct Case {
      const char* name;
      bool mustSucceed;
      std::function<QString()> run;
    };
    // setDataDir comes first, so the stash, pattern and recent-file counts start from an empty
    // folder. Clusters, tags and photos are added, checked and removed again. The import routes
    // come last, and those that write a chart each use a file name of their own.
    const std::vector<Case> cases = {
        {"setDataDir", true, [&] { return outcome(setDataDir(file(QStringLiteral("data")))); }},
        {"listBrands", true,
         [&] { return outcome(listBrands(), [&](const QStringList& l) { return expect(l.contains(dmc), "no DMC"); }); }},
        {"listThreadBrands", true, [&] { return outcome(listThreadBrands()); }},
        {"parseChart", true,
         [&] {
           return outcome(parseChart(chart, 0, dmc), [](const ChartSummary& s) {
             // kChart lists three palette items, but index 0 is the cloth and does not count,
             // which leaves 2 threads.
             return expect(s.width() == 4 && s.height() == 3 && s.fullStitchCount() == 4 && s.paletteSize() == 2,
                           "wrong summary");
           });
         }},
        {"getOxsSourcePath", true, [&] { return outcome(getOxsSourcePath(chart)); }},
        {"inspectCell", true,
         [&] {
           return outcome(inspectCell(chart, 0, 0, dmc), [](const CellInspection& c) {
             // Cell (0, 0) has palindex 1 in kChart, whose colour is 000000. The hex text is
             // expected without a leading #; the case of its letters is left open.
             return expect(c.occupied() && c.palindex() == 1 && c.hex().compare("000000", Qt::CaseInsensitive) == 0,
                           "wrong cell");
           });
         }},
        {"listPalette", true,
         [&] {
           return outcome(listPalette(chart, 0, dmc),
                          [](const QList<PaletteEntry>& p) { return expect(p.size() >= 2, "short palette"); });
         }},
        {"markStitch", true,
         [&] { return outcome(markStitch(chart, 0, 0), [](bool marked) { return expect(marked, "not marked"); }); }},
        {"setStitchMarked", true, [&] { return outcome(setStitchMarked(chart, 1, 0, true)); }},
        {"markColor", true, [&] { return outcome(markColor(chart, 1, true)); }},
        {"markRect", true, [&] { return outcome(markRect(chart, 0, 0, 3, 2, false)); }},
        {"markRectFiltered", true, [&] { return outcome(markRectFiltered(chart, 0, 0, 3, 2, 2, true)); }},
        {"stitchesAtCells", true,
         [&] {
           // Cell (1, 0) has palette index 2. markRect has cleared the marks from (0, 0) to (3,
           // 2), the whole chart, and markRectFiltered has set them again for index 2, so this
           // stitch must come back marked.
           return outcome(stitchesAtCells(chart, {Cell{1, 0}}), [](const QList<StitchAtCell>& s) {
             return expect(s.size() == 1 && s[0].palindex() == 2 && s[0].marked(), "wrong stitch");
           });
         }},
        {"stitchesByPalindex", true,
         [&] {
           // Index 1 is used at (0, 0) and (2, 1) in kChart, and the edits so far changed marks,
           // not stitches.
           return outcome(stitchesByPalindex(chart, 1),
                          [](const QList<Cell>& c) { return expect(c.contains(Cell{2, 1}), "cell missing"); });
         }},
        {"reassignCell", true, [&] { return outcome(reassignCell(chart, 1, 1, 2)); }},
        {"unsetCell", true, [&] { return outcome(unsetCell(chart, 3, 2)); }},
        {"addCluster", true,
         [&] {
           // The chart's highest index is 2, so the new thread gets 3. removeCluster below takes
           // out that same index, which no stitch uses.
           return outcome(addCluster(chart, dmc, QStringLiteral("666"), QStringLiteral("M")),
                          [](qint64 index) { return expect(index == 3, "wrong new index"); });
         }},
        {"updateCluster", true,
         [&] {
           return outcome(updateCluster(chart, 1, std::nullopt, QStringLiteral("Y"), QStringLiteral("Black"),
                                        QStringLiteral("000000")));
         }},
        {"removeCluster", true, [&] { return outcome(removeCluster(chart, 3, std::nullopt)); }},
        {"rebindPaletteToBrand", true, [&] { return outcome(rebindPaletteToBrand(chart, dmc)); }},
        {"projectSetStatus", true, [&] { return outcome(projectSetStatus(chart, QStringLiteral("active"))); }},
        {"projectAddTags", true,
         [&] {
           return outcome(projectAddTags(chart, {QStringLiteral("gift")}),
                          [](const QStringList& t) { return expect(t.contains("gift"), "tag missing"); });
         }},
        {"projectRemoveTag", true, [&] { return outcome(projectRemoveTag(chart, QStringLiteral("gift"))); }},
        {"projectAddPhoto", true,
         [&] {
           return outcome(projectAddPhoto(chart, photo, QStringLiteral("start"), QStringLiteral("2026-01-01T00:00:00Z")),
                          [](const QList<ProjectPhoto>& p) { return expect(p.size() == 1, "photo missing"); });
         }},
        {"projectShow", true,
         [&] {
           // Needs the status from projectSetStatus and the photo from projectAddPhoto, and
           // therefore stands before projectRemovePhoto.
           return outcome(projectShow(chart), [](const ProjectMetadata& m) {
             return expect(m.status() == "active" && m.photos().size() == 1, "wrong metadata");
           });
         }},
        {"projectRemovePhoto", true, [&] { return outcome(projectRemovePhoto(chart, photo)); }},
        {"readFileBytes", true,
         [&] {
           return outcome(readFileBytes(chart), [](const QByteArray& b) { return expect(b.contains("<chart"), "no chart"); });
         }},
        {"storedImportReport", true,
         [&] {
           return outcome(storedImportReport(chart), [](const std::optional<AnalysisReport>& r) {
             return expect(!r.has_value(), "a report for a chart no import wrote");
           });
         }},
        {"renderChartPreview", true, [&] { return outcome(renderChartPreview(chart, 4, 0, dmc, true, true, false), isPng); }},
        {"renderChartPreviewFiltered", true,
         [&] { return outcome(renderChartPreviewFiltered(chart, 1, 4, 0, dmc, true, true, false), isPng); }},
        {"inventoryList", true, [&] { return outcome(inventoryList()); }},
        {"inventoryAdd", true,
         [&] {
           return outcome(inventoryAdd(skein), [](const QList<InventoryItem>& l) { return expect(l.size() == 1, "not added"); });
         }},
        {"inventoryUpsert", true, [&] { return outcome(inventoryUpsert(skein)); }},
        {"inventoryMatchPalette", true,
         [&] {
           return outcome(inventoryMatchPalette(chart, 0, dmc), [](const QList<PaletteInventoryStatus>& l) {
             // Palette index 1 is DMC 310, the same brand and code as the skein. The search result
             // is compared with end() before it is dereferenced.
             auto black = std::find_if(l.begin(), l.end(), [](const auto& s) { return s.palindex() == 1; });
             // inventoryUpsert replaced the added skein: one held.
             return expect(black != l.end() && black->owned() && black->quantity() == 1.0, "stash not matched");
           });
         }},
        {"inventoryRemove", true, [&] { return outcome(inventoryRemove(dmc, QStringLiteral("310"))); }},
        {"patternUpsert", true,
         [&] {
           return outcome(patternUpsert(pattern), [](const QList<PatternEntry>& l) {
             return expect(l.size() == 1 && l[0].id().size() == 32, "no id given");
           });
         }},
        {"patternList", true, [&] { return outcome(patternList()); }},
        {"patternRemove", true, [&] { return outcome(patternRemove(QStringLiteral("no-such-id"))); }},
        {"recentFilesPush", true,
         [&] {
           return outcome(recentFilesPush(chart),
                          [](const QList<RecentFileEntry>& l) { return expect(l.size() == 1, "not pushed"); });
         }},
        {"recentFilesList", true, [&] { return outcome(recentFilesList()); }},
        {"recentFilesRemove", true, [&] { return outcome(recentFilesRemove(chart)); }},
        {"recentFilesClear", true, [&] { return outcome(recentFilesClear()); }},
        {"searchBrandCodes", true,
         [&] {
           return outcome(searchBrandCodes(dmc, QStringLiteral("31"), 3), [](const QList<BrandCodeInfo>& l) {
             return expect(!l.isEmpty() && l.size() <= 3, "wrong search");
           });
         }},
        {"lookupHandDyedSubstitutions", true, [&] { return outcome(lookupHandDyedSubstitutions(QStringLiteral("150"))); }},
        {"analyzePdf", false, [&] { return outcome(analyzePdf(png, dmc)); }},
        {"detectPdfBrand", false, [&] { return outcome(detectPdfBrand(png)); }},
        {"detectPdfBrandBytes", false, [&] { return outcome(detectPdfBrandBytes(pngBytes)); }},
        {"chartBytesToOxs", false,
         [&] { return outcome(chartBytesToOxs(pngBytes, QStringLiteral("png"), 0, dmc, std::nullopt, std::nullopt)); }},
        {"convertToOxs", false, [&] { return outcome(convertToOxs(png, file("c1.oxs"), 0, dmc)); }},
        {"importChartAuto", false, [&] { return outcome(importChartAuto(png, file("c2.oxs"), dmc)); }},
        {"parseChartWithHintsToOxs", false,
         [&] { return outcome(parseChartWithHintsToOxs(png, file("c3.oxs"), std::nullopt, std::nullopt, {}, 0, dmc)); }},
        {"parseChartWithMultiSourceRegionsToOxs", false,
         [&] {
           return outcome(parseChartWithMultiSourceRegionsToOxs(file("c4.oxs"), SourceRegion(png, corners, 4, 3, 0), {},
                                                                dmc, true));
         }},
        {"parseChartWithRegionsToOxs", false,
         [&] { return outcome(parseChartWithRegionsToOxs(png, file("c5.oxs"), UserRegion(corners, 4, 3, 0), {}, dmc, true)); }},
        {"parseChartWithUserGrid", false, [&] { return outcome(parseChartWithUserGrid(png, corners, 4, 3, 0, dmc, true)); }},
        {"parseChartWithUserGridToOxs", false,
         [&] { return outcome(parseChartWithUserGridToOxs(png, file("c6.oxs"), corners, 4, 3, 0, dmc, true)); }},
        {"renderChartPreviewWithUserGrid", false,
         [&] { return outcome(renderChartPreviewWithUserGrid(png, corners, 4, 3, 0, dmc, 20, true, true, true, false)); }},
    };
    // Counted before anything is sent. A set drops duplicates, so a name entered twice in place of
    // another, or a wrapper left out, makes the count fall short of kWrapperCount.
    std::set<QString> names;
    for (const Case& c : cases) names.insert(QString::fromUtf8(c.name));
    QCOMPARE(int(names.size()), kWrapperCount);

    for (const Case& c : cases) {
      QString result = c.run();
      // A failing case ends the slot, as later ones would build on an edit that did not happen.
      // Where success is not demanded, an error reported by the engine passes, but a panic or a
      // missing answer does not, as their texts start differently.
      if (c.mustSucceed) {
        QVERIFY2(result.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(c.name, result)));
      } else {
        // Answered by the engine: a result or its error, never a fault.
        QVERIFY2(result.isEmpty() || result.startsWith(QStringLiteral("NativeCallError(")),
                 qPrintable(QStringLiteral("%1: %2").arg(c.name, result)));
      }
    }
  }

  void engineErrorsAndFaultsReachTheCaller() {
    auto missing = parseChart(file(QStringLiteral("missing.oxs")), 0, QStringLiteral("DMC"));
    QVERIFY(waitFor(missing));
    auto error = failureOf(missing);
    QVERIFY2(holds<NativeCallError>(error), qPrintable(describe(error)));

    // A request with a stray byte is malformed: the engine answers that call
    // with its fault status.
    std::exception_ptr fault;
    bool answered = false;
    // The request is put together by hand because a wrapper would write a correct one. list_brands
    // takes no arguments, so a single byte is already one too many.
    PendingReply pending;
    // openReply() throws when the status reports a fault. The callback catches that and keeps it
    // for the checks below, so the exception does not leave through the code that delivers the
    // reply.
    pending.onReply = [&](const NativeMessage& message) {
      answered = true;
      try {
        openReply(message, false);
      } catch (...) {
        fault = std::current_exception();
      }
    };
    pending.onFailure = [&](std::exception_ptr e) {
      answered = true;
      fault = e;
    };
    NativeLib::instance().api().send(static_cast<int>(ApiId::list_brands), "list_brands",
                                     [](RequestBuffer& out) { out.writeByte(7); }, std::move(pending));
    // Runs the event loop while it waits, which the reply needs to be delivered on this thread.
    QTRY_VERIFY(answered);
    QVERIFY2(holds<NativeCallPanic>(fault), qPrintable(describe(fault)));
  }

  void threadCatalogueIsTheBrandsWholeTable() {
    ChartService& charts = *engineServices().chart;
    auto catalogue = charts.threadCatalogue(QStringLiteral("DMC"));
    // An empty search text matches every code of the brand, and the limit is set high enough not
    // to cut the list.
    auto searched = searchBrandCodes(QStringLiteral("DMC"), QString(), 1'000'000);
    QVERIFY(waitFor(catalogue) && waitFor(searched));
    // The size is checked too, since two empty lists would also be equal.
    QVERIFY(catalogue.result().size() > 400);
    QCOMPARE(catalogue.result(), searched.result());
    auto unknown = charts.threadCatalogue(QStringLiteral("No such brand"));
    QVERIFY(waitFor(unknown));
    QVERIFY(unknown.result().isEmpty());
  }

  void conversionNumbersThatCannotBeSentAreRefusedWithASentence() {
    ImportService& imports = *engineServices().import;
    // 2^32 is 4294967296, one above the largest number the first sentence allows, and -1 is one
    // below the smallest. The chart size has a tighter limit, 8192, which 2^40 exceeds.
    const struct {
      qint64 overlap;
      std::optional<qint64> columns;
      const char* sentence;
    } cases[] = {
        {qint64(1) << 32, std::nullopt, "The rows repeated between PDF chart pages must be a whole number from 0 to 4294967295."},
        {-1, std::nullopt, "The rows repeated between PDF chart pages must be a whole number from 0 to 4294967295."},
        {0, qint64(1) << 40, "The known chart size must be whole numbers from 1 to 8192."},
    };
    for (const auto& c : cases) {
      // columns is passed for both sides of the known size, so both are absent or both too large.
      ChartBytesConversion conversion{QByteArray("%PDF-1.4"), QStringLiteral("pdf"), c.overlap, QStringLiteral("DMC"),
                                      c.columns, c.columns};
      auto converted = imports.bytesToOxs(conversion);
      QVERIFY(waitFor(converted));
      const std::exception_ptr error = failureOf(converted);
      // RequestRefused shows that the service turned the number down itself, with a sentence for
      // the user; the call layer would have raised a NativeArgumentError.
      QVERIFY(holds<RequestRefused>(error));
      QCOMPARE(describe(error), QString::fromUtf8(c.sentence));
    }
  }

  void thousandConcurrentCallsAreEachAnsweredOnceOnTheUiThread() {
    constexpr int kCalls = 1000;
    // One counter for each call, sized before the first is sent: a lost reply leaves 0 and a reply
    // delivered twice gives 2, which a single total could hide.
    std::vector<int> answers(kCalls, 0);
    int offThread = 0;
    QThread* ui = QThread::currentThread();
    std::vector<QFuture<void>> pending;
    pending.reserve(kCalls);
    // i % 40 repeats the searches 0 to 39, 25 times each, so equal requests can be in flight
    // together and must be told apart by their port.
    for (int i = 0; i < kCalls; ++i) {
      // A continuation without a context runs where the call completes.
      pending.push_back(searchBrandCodes(QStringLiteral("DMC"), QString::number(i % 40), 2)
                            .then([&answers, &offThread, ui, i](const QList<BrandCodeInfo>&) {
                              if (QThread::currentThread() != ui) ++offThread;
                              ++answers[i];
                            }));
    }
    // These are the futures of the continuations, so the counters are final when all have
    // finished.
    for (auto& f : pending) QVERIFY(waitFor(f));
    QCOMPARE(offThread, 0);
    for (int i = 0; i < kCalls; ++i) QCOMPARE(answers[i], 1);
    // Zero and not a difference from a starting count: this also requires that the calls of the
    // earlier slots have given up their ports.
    QCOMPARE(ReplyPorts::instance().openCount(), 0);
  }
};

VELMORIN_APP_SUITE_MAIN("native_lib", NativeLibTest)
#include "native_lib_test.moc"

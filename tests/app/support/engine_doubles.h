/*
 * Each call comes back as a QFuture that has already finished, holding either a value or an
 * exception, so callers run their continuations without an engine thread. A chart call is first
 * written to a log and then goes to the test's handler if one is set. A handler that returns the
 * future of an Answer leaves the call pending until the test completes it, which lets a test look
 * at the state in between. The stash, library and import doubles need no setup, and one aggregate
 * owns all four and hands out pointers to them.
 */
#pragma once
// Doubles of the typed engine services, for documents and screens tested
// without the engine library: each call is recorded and answered by the
// test's handler, or failed as the engine fails a call it cannot serve.

#include <QPromise>
#include <QStringList>

#include <functional>

#include "app/bridge/native_errors.h"
#include "app/services/engine_services.h"

namespace velmorin::apptest {

// A failed answer as the engine gives it: its error text.
template <class T>
QFuture<T> engineFailure(const QString& text) {
  // The future is finished on return and rethrows the NativeCallError when its result is read, so
  // a caller meets it through onFailed or a catch, as with a late failure.
  return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(app::NativeCallError(text)));
}

// A future the test answers when it says so.
template <class T>
struct Answer {
  // QPromise can only be moved, while a std::function needs a copyable handler. Through the shared
  // pointer a handler can capture a copy of the Answer and the test can complete the same promise
  // from its own copy.
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  // Started here so that the future counts as running before any answer. If the last copy goes
  // away unanswered, QPromise cancels the future.
  Answer() { promise->start(); }
  QFuture<T> future() const { return promise->future(); }
  // Completes the future with one result. A second give or fail has no effect, since a finished
  // future takes no more results. T cannot be void, because it is the type of this parameter.
  void give(T value) {
    promise->addResult(std::move(value));
    promise->finish();
  }
  // The exception has to be set before finish, as a finished future would ignore it and end
  // without a result.
  void fail(const QString& text) {
    promise->setException(std::make_exception_ptr(app::NativeCallError(text)));
    promise->finish();
  }
};

// Methods with a handler go through answer(), those without one mostly through unscripted(). A few
// have a fixed successful answer, and the brand and thread look-ups among them leave no entry in
// the log.
class ScriptedCharts final : public app::ChartService {
 public:
  // Entries are a word and the chart's path in call order, such as "preview /a.oxs". The word can
  // differ from the method, as toggleStitch logs "toggle", and cells or colours are not logged.
  QStringList calls;
  std::function<QFuture<app::ChartSummary>(const app::ChartRef&)> onSummary;
  std::function<QFuture<QByteArray>(const app::PreviewRequest&)> onPreview;
  std::function<QFuture<QList<app::PaletteEntry>>(const app::ChartRef&)> onPalette;
  std::function<QFuture<qint64>(const app::RectMark&)> onMarkRect;
  std::function<QFuture<bool>(const app::CellRef&)> onToggle;
  // None: every chart records no source.
  std::function<QFuture<std::optional<QString>>(const QString&)> onSourcePath;

  // Both template arguments of answer() are deduced from the handler's type, so a handler and a
  // request that do not match fail to compile.
  QFuture<app::ChartSummary> summary(const app::ChartRef& chart) override {
    return answer("summary " + chart.path, onSummary, chart);
  }
  QFuture<QByteArray> preview(const app::PreviewRequest& request) override {
    return answer("preview " + request.path, onPreview, request);
  }
  QFuture<QList<app::PaletteEntry>> palette(const app::ChartRef& chart) override {
    return answer("palette " + chart.path, onPalette, chart);
  }
  // Does not use answer(), because a missing handler here means a successful empty optional, where
  // answer() would give a failure.
  QFuture<std::optional<QString>> sourcePath(const QString& path) override {
    calls << "sourcePath " + path;
    return onSourcePath ? onSourcePath(path) : QtFuture::makeReadyFuture(std::optional<QString>());
  }
  // The requested cells are dropped, so the log shows that a look-up took place but not where.
  QFuture<QList<app::StitchAtCell>> stitchesAt(const QString& path, const QList<app::Cell>&) override {
    calls << "stitchesAt " + path;
    return QtFuture::makeReadyFuture(QList<app::StitchAtCell>());
  }
  // The result type is spelled out because unscripted() takes only a path and has nothing to
  // deduce it from.
  QFuture<QList<app::Cell>> cellsOfColor(const QString& path, qint64) override {
    return unscripted<QList<app::Cell>>(path);
  }
  QFuture<app::CellInspection> inspect(const app::CellInspectionRequest& r) override {
    return unscripted<app::CellInspection>(r.at.path);
  }
  QFuture<bool> toggleStitch(const app::CellRef& at) override { return answer("toggle " + at.path, onToggle, at); }
  QFuture<bool> setStitchMarked(const app::StitchMark& m) override { return unscripted<bool>(m.at.path); }
  QFuture<qint64> markRect(const app::RectMark& mark) override {
    return answer("markRect " + mark.path, onMarkRect, mark);
  }
  QFuture<qint64> markColor(const app::ColorMark& m) override { return unscripted<qint64>(m.path); }
  QFuture<void> reassignCell(const app::CellColor& c) override { return unscripted<void>(c.at.path); }
  QFuture<void> unsetCell(const app::CellRef& at) override { return unscripted<void>(at.path); }
  QFuture<qint64> addCluster(const app::ClusterAddition& a) override { return unscripted<qint64>(a.path); }
  QFuture<QList<app::PaletteEntry>> updateCluster(const app::ClusterUpdate& u) override {
    return unscripted<QList<app::PaletteEntry>>(u.path);
  }
  QFuture<QList<app::PaletteEntry>> removeCluster(const app::ClusterRemoval& r) override {
    return unscripted<QList<app::PaletteEntry>>(r.path);
  }
  QFuture<QList<app::PaletteEntry>> rebindPalette(const app::ChartRef& c) override {
    return unscripted<QList<app::PaletteEntry>>(c.path);
  }
  QFuture<QStringList> brands() override { return QtFuture::makeReadyFuture(QStringList{"DMC", "Anchor"}); }
  QFuture<QStringList> threadBrands() override { return brands(); }
  QFuture<QList<app::BrandCodeInfo>> searchBrandCodes(const app::BrandCodeQuery&) override {
    return QtFuture::makeReadyFuture(QList<app::BrandCodeInfo>());
  }
  QFuture<QList<app::BrandCodeInfo>> threadCatalogue(const QString&) override {
    return QtFuture::makeReadyFuture(QList<app::BrandCodeInfo>());
  }
  QFuture<QList<app::HandDyedSuggestion>> handDyedSubstitutes(const QString&) override {
    return QtFuture::makeReadyFuture(QList<app::HandDyedSuggestion>());
  }

 private:
  // For methods without a handler. The log gets "unscripted /a.oxs" whichever method was called,
  // so a test that must tell them apart needs a handler of its own.
  template <class T>
  QFuture<T> unscripted(const QString& path) {
    calls << "unscripted " + path;
    return engineFailure<T>(QStringLiteral("[bad_option] not scripted for ") + path);
  }
  // Logs before calling the handler, so a handler already finds its own call in the list. Without
  // onSummary, a summary of /a.oxs fails with "[bad_option] not scripted: summary /a.oxs".
  template <class T, class Request>
  QFuture<T> answer(const QString& call, const std::function<QFuture<T>(const Request&)>& handler,
                    const Request& request) {
    calls << call;
    return handler ? handler(request) : engineFailure<T>(QStringLiteral("[bad_option] not scripted: ") + call);
  }
};

// The stash, the library and the importer: answers that change nothing.
class QuietStash final : public app::StashService {
 public:
  QFuture<QList<app::InventoryItem>> threads() override {
    return QtFuture::makeReadyFuture(QList<app::InventoryItem>());
  }
  // The list returned after a change is the same empty one as before it, so an added item does not
  // show up in the answer.
  QFuture<QList<app::InventoryItem>> add(const app::InventoryItem&) override { return threads(); }
  QFuture<QList<app::InventoryItem>> upsert(const app::InventoryItem&) override { return threads(); }
  QFuture<QList<app::InventoryItem>> remove(const QString&, const QString&) override { return threads(); }
  QFuture<QList<app::PaletteInventoryStatus>> matchPalette(const app::ChartRef&) override {
    return QtFuture::makeReadyFuture(QList<app::PaletteInventoryStatus>());
  }
};

class QuietLibrary final : public app::LibraryService {
 public:
  // Keeps each pushed path in order, duplicates included. Removing or clearing recents leaves it
  // alone, and recentFiles() never reports it.
  QStringList pushed;
  QFuture<void> setDataDir(const QString&) override { return QtFuture::makeReadyFuture(); }
  QFuture<QList<app::RecentFileEntry>> recentFiles() override { return none(); }
  QFuture<QList<app::RecentFileEntry>> pushRecent(const QString& path) override {
    pushed << path;
    return none();
  }
  QFuture<QList<app::RecentFileEntry>> removeRecent(const QString&) override { return none(); }
  QFuture<void> clearRecents() override { return QtFuture::makeReadyFuture(); }
  // The pattern library's answers; none: an empty library that takes every entry.
  std::function<QFuture<QList<app::PatternEntry>>()> onPatterns;
  std::function<QFuture<QList<app::PatternEntry>>(const app::PatternEntry&)> onUpsert;
  QList<app::PatternEntry> upserted;
  // Also the fallback for upserts and the answer to removals, so setting onPatterns alone decides
  // what all three return.
  QFuture<QList<app::PatternEntry>> patterns() override {
    return onPatterns ? onPatterns() : QtFuture::makeReadyFuture(QList<app::PatternEntry>());
  }
  // The entry is recorded before the answer is chosen, so it stays in upserted even when onUpsert
  // returns a failure.
  QFuture<QList<app::PatternEntry>> upsertPattern(const app::PatternEntry& entry) override {
    upserted << entry;
    return onUpsert ? onUpsert(entry) : patterns();
  }
  QFuture<QList<app::PatternEntry>> removePattern(const QString&) override { return patterns(); }

 private:
  static QFuture<QList<app::RecentFileEntry>> none() {
    return QtFuture::makeReadyFuture(QList<app::RecentFileEntry>());
  }
};

// Refuses every reading, as the engine refuses a file it finds no chart in.
class RefusingImports : public app::ImportService {
 public:
  // The error text starts with a bracketed code, followed by the file concerned. The class is not
  // final, so a test can override one reading and keep the refusals of the others.
  QFuture<QString> convertToOxs(const app::ChartConversion& c) override {
    return engineFailure<QString>(QStringLiteral("[bad_option] no conversion of ") + c.source);
  }
  QFuture<app::ImportResult> importChart(const app::ChartImport& i) override {
    return engineFailure<app::ImportResult>(QStringLiteral("[no_chart_found] no chart in ") + i.source);
  }
  QFuture<app::AnalysisReport> analyze(const app::AnalysisRequest& r) override {
    return engineFailure<app::AnalysisReport>(QStringLiteral("[not_a_pdf] ") + r.path);
  }
  // A failure rather than an empty optional, so callers take their error path and not the one for
  // a file without a report.
  QFuture<std::optional<app::AnalysisReport>> storedReport(const QString& oxsPath) override {
    return engineFailure<std::optional<app::AnalysisReport>>(QStringLiteral("[not_an_oxs] ") + oxsPath);
  }
  QFuture<std::optional<QString>> detectBrand(const QString& pdfPath) override {
    return engineFailure<std::optional<QString>>(QStringLiteral("[not_a_pdf] ") + pdfPath);
  }
  QFuture<std::optional<QString>> detectBrandInBytes(const QByteArray&) override {
    return engineFailure<std::optional<QString>>(QStringLiteral("[not_a_pdf] bytes"));
  }
  // The message supplies the dot, so extension "xyz" reads "no reading of .xyz".
  QFuture<app::ChartBytesImport> bytesToOxs(const app::ChartBytesConversion& c) override {
    return engineFailure<app::ChartBytesImport>(QStringLiteral("[unsupported_format] no reading of .") + c.extension);
  }
  QFuture<QString> readWithHints(const app::HintedPdfRead& r) override {
    return engineFailure<QString>(QStringLiteral("[no_chart_found] no chart in ") + r.source);
  }
  QFuture<app::ChartSummary> readUserGrid(const app::UserGridRead& r) override {
    return engineFailure<app::ChartSummary>(QStringLiteral("[no_chart_found] no chart in ") + r.source);
  }
  QFuture<QByteArray> previewUserGrid(const app::UserGridRead& r) override {
    return engineFailure<QByteArray>(QStringLiteral("[no_chart_found] no chart in ") + r.source);
  }
  QFuture<QString> userGridToOxs(const app::UserGridRead& r, const QString&) override {
    return engineFailure<QString>(QStringLiteral("[no_chart_found] no chart in ") + r.source);
  }
  QFuture<QString> regionsToOxs(const app::RegionsRead& r) override {
    return engineFailure<QString>(QStringLiteral("[no_chart_found] no chart in ") + r.source);
  }
  QFuture<QString> multiSourceToOxs(const app::MultiSourceRead& r) override {
    return engineFailure<QString>(QStringLiteral("[no_chart_found] no chart in ") + r.pattern.path());
  }
  QFuture<QByteArray> fileBytes(const QString& path) override {
    return engineFailure<QByteArray>(QStringLiteral("[io_error] ") + path + QStringLiteral(": not scripted"));
  }
};

// One double of each service.
struct EngineDoubles {
  ScriptedCharts charts;
  QuietStash stash;
  QuietLibrary library;
  RefusingImports imports;
  // The pointers refer to this object's members, so it must outlive whatever uses the services and
  // must not be moved meanwhile. They are matched by position with EngineServices, whose order
  // differs from the declarations above.
  app::EngineServices services() { return {&charts, &imports, &library, &stash}; }
};

}  // namespace velmorin::apptest

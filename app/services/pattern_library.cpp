/*
 * Records an imported chart in the pattern library, updating the entry it already has instead of
 * adding a second. registerImportedChart puts each registration behind the one before; registerNow
 * then lists the entries, finds the chart's own by path, merges the new facts into it and writes
 * it back. Listeners are told through patternLibraryRevision after a successful write. A failed
 * engine call is only logged, so the returned future finishes normally in either case.
 */
#include "app/services/pattern_library.h"

#include "app/services/library_events.h"
#include "app/util/future_watch.h"
#include "app/util/platform_paths.h"

#include <QDebug>
#include <QPromise>

#include <memory>
#include <utility>

namespace velmorin::app {
namespace {

// A value of nothing but spaces counts as missing, but a kept value is returned untrimmed.
QString keptOr(const QString& kept, const QString& otherwise) {
  return kept.trimmed().isEmpty() ? otherwise : kept;
}

void noteFailure(const QString& chart, std::exception_ptr error) {
  qDebug().noquote() << QStringLiteral("pattern library: %1 not registered: %2").arg(chart, exceptionText(error));
}

// Lists the library, then adds the chart's entry or updates the one it has.
void registerNow(const ImportedChart& chart, LibraryService* library, QObject* context,
                 std::shared_ptr<QPromise<void>> done) {
  whenFinished(library->patterns(), context,
               [chart, library, context, done](std::exception_ptr error, const QFuture<QList<PatternEntry>>& listed) {
                 if (error) {
                   noteFailure(chart.chartPath, error);
                   // Finished without an exception, so a caller waiting on it carries on and the
                   // next registration in line can start.
                   return done->finish();
                 }
                 const QList<PatternEntry> entries = listed.result();
                 std::optional<QString> id;
                 // The earlier path goes first: a chart saved under a new path then updates its
                 // old entry, which mergedPatternEntry points at the new file.
                 if (chart.previousOxsPath) id = existingPatternIdFor(entries, *chart.previousOxsPath);
                 if (!id) id = existingPatternIdFor(entries, chart.chartPath);
                 std::optional<PatternEntry> existing;
                 for (const PatternEntry& entry : entries) {
                   if (id && entry.id() == *id) {
                     existing = entry;
                     break;
                   }
                 }
                 const PatternEntry entry = mergedPatternEntry(existing, chart.chartPath, chart.sourcePath, chart.chartTitle);
                 whenFinished(library->upsertPattern(entry), context,
                              [chart, done](std::exception_ptr error, const QFuture<QList<PatternEntry>>&) {
                                if (error) {
                                  noteFailure(chart.chartPath, error);
                                } else {
                                  // Raised before done finishes, so code waiting on the future
                                  // finds the count already risen.
                                  patternLibraryRevision().raise();
                                }
                                done->finish();
                              });
               });
}

}  // namespace

// A title of only spaces counts as none: with the source rose.pdf the pattern is then called
// "rose".
QString patternTitleFor(const std::optional<QString>& chartTitle, const QString& sourcePath) {
  const QString title = chartTitle.value_or(QString()).trimmed();
  if (!title.isEmpty()) return title;
  const QString stem = pathStem(sourcePath).trimmed();
  return stem.isEmpty() ? QStringLiteral("Untitled pattern") : stem;
}

std::optional<QString> existingPatternIdFor(const QList<PatternEntry>& entries, const QString& path) {
  if (path.trimmed().isEmpty()) return std::nullopt;
  for (const PatternEntry& entry : entries) {
    if (!entry.oxsPath().trimmed().isEmpty() && samePath(entry.oxsPath(), path)) return entry.id();
  }
  return std::nullopt;
}

// An existing entry keeps its id, and also its title, source and status unless they are blank,
// while the chart path is replaced by the new one. An entry titled "Gift" stays "Gift" when its
// chart, titled "Rose", is imported again.
PatternEntry mergedPatternEntry(const std::optional<PatternEntry>& existing, const QString& chartPath,
                                const QString& sourcePath, const std::optional<QString>& chartTitle) {
  const QString title = patternTitleFor(chartTitle, sourcePath);
  const QString source = pathFileName(sourcePath);
  const QString active = QStringLiteral("active");
  if (!existing) {
    return PatternEntry(QString(), title, QString(), source, active, {}, QString(), chartPath, QString(), QString(),
                        QString(), QString(), 0);
  }
  const PatternEntry& e = *existing;
  return PatternEntry(e.id(), keptOr(e.title(), title), e.designer(), keptOr(e.source(), source),
                      keptOr(e.status(), active), e.tags(), e.notes(), chartPath, e.photoPath(), e.dateAcquired(),
                      e.fabric(), e.finishedSize(), e.updatedAtEpoch());
}

QFuture<void> registerImportedChart(const ImportedChart& chart, EngineServices services) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> finished = done->future();
  LibraryService* library = services.library;
  // The counter lives as long as the application and on its UI thread.
  QObject* context = &patternLibraryRevision();
  // Registrations run one after another, each reading the library once the
  // one before has written its entry: two of the same chart at once (an
  // import's, and that of a re-import of its saved progress started before
  // it ended) otherwise both found no entry and each added its own.
  static QFuture<void> previous = QtFuture::makeReadyFuture();
  // Each call takes the last future and leaves its own in its place: with A, B and C started
  // together, B waits for A and C waits for B.
  const QFuture<void> before = std::exchange(previous, finished);
  if (before.isFinished()) {
    registerNow(chart, library, context, done);
  } else {
    whenFinished(before, context, [chart, library, context, done](std::exception_ptr, const QFuture<void>&) {
      registerNow(chart, library, context, done);
    });
  }
  return finished;
}


}  // namespace velmorin::app

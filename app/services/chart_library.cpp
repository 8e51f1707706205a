/*
 * Picks the path for a chart made from some source file and enters a finished chart in the pattern
 * library. findLibraryTarget gathers the files sharing the chart's stem, asks the chart service
 * for each one's recorded source, one after another, and answers with the first match or else a
 * free name. registerImportedChart reads the pattern list, builds a new or merged entry and raises
 * the revision once that is stored. Both work through futures, so the services passed in must
 * outlive those futures.
 */
#include "app/services/chart_library.h"

#include "app/bridge/engine_error.h"
#include "app/platform/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>

#include <memory>

namespace velmorin::app {

QFuture<std::optional<QString>> oxsPathToOpen(const QString& path) {
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

QFuture<std::optional<QString>> savedChartPathToOpen(const QString& path) {
  if (path.toLower().endsWith(QLatin1String(".oxs"))) return oxsPathToOpen(path);
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

namespace {

// Resolves links and dots, so that two spellings of one file compare equal. canonicalFilePath is
// empty for a file that does not exist; the absolute path then stands in, so a chart whose source
// has been deleted can still be matched.
QString canonicalOrAbsolute(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The library files named after `stem`: "<stem>.oxs" first, then "<stem>-N.oxs".
QStringList copiesNamed(const QDir& library, const QString& stem) {
  QStringList plain;
  QStringList numbered;
  // The stem is escaped because a name such as "rose (1)" holds characters with a meaning in a
  // pattern. For "rose" this takes "rose-2.oxs" but not "rose-red.oxs".
  const QRegularExpression numberedName(QStringLiteral("^") + QRegularExpression::escape(stem) + QStringLiteral("-\\d+\\.oxs$"),
                                        QRegularExpression::CaseInsensitiveOption);
  for (const QString& name : library.entryList(QDir::Files | QDir::NoSymLinks)) {
    if (name.compare(stem + QStringLiteral(".oxs"), Qt::CaseInsensitive) == 0) {
      plain << library.filePath(name);
    } else if (numberedName.match(name).hasMatch()) {
      numbered << library.filePath(name);
    }
  }
  return plain + numbered;
}

// Compares without case, so the name is also free on a file system that ignores case: with
// "Rose.oxs" and "rose-2.oxs" present, the stem "rose" gives "rose-3.oxs". Folders count as taken
// too. The name is not reserved.
QString freeName(const QDir& library, const QString& stem) {
  const QStringList taken = library.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
  auto isTaken = [&](const QString& name) {
    for (const QString& t : taken) {
      if (t.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  if (!isTaken(stem + QStringLiteral(".oxs"))) return library.filePath(stem + QStringLiteral(".oxs"));
  for (int n = 2;; ++n) {
    const QString name = stem + QStringLiteral("-%1.oxs").arg(n);
    if (!isTaken(name)) return library.filePath(name);
  }
}

// Asks each copy in turn for its recorded source; `found` gets the first that
// records `source`, or none.
void findSameSource(ChartService* charts, QStringList copies, QString source,
                    std::shared_ptr<QPromise<std::optional<QString>>> found) {
  if (copies.isEmpty()) {
    found->addResult(std::nullopt);
    found->finish();
    return;
  }
  const QString copy = copies.takeFirst();
  charts->sourcePath(copy).then(QtFuture::Launch::Sync, [=](QFuture<std::optional<QString>> recorded) {
    std::optional<QString> path;
    try {
      path = recorded.result();
    } catch (...) {
      // A copy that cannot be read records nothing.
    }
    // `source` must already have gone through canonicalOrAbsolute, since only the recorded path is
    // resolved here.
    if (path && canonicalOrAbsolute(*path) == source) {
      found->addResult(copy);
      found->finish();
      return;
    }
    findSameSource(charts, copies, source, found);
  });
}

}  // namespace

QFuture<LibraryTarget> findLibraryTarget(const QString& base, const QString& source, const QString& nameSource,
                                         EngineServices services) {
  const QDir library(libraryDir(base));
  // Only the last suffix goes: "rose.v2.pdf" gives "rose.v2".
  QString stem = QFileInfo(nameSource).completeBaseName();
  if (stem.isEmpty()) stem = QStringLiteral("chart");
  auto found = std::make_shared<QPromise<std::optional<QString>>>();
  found->start();
  QFuture<std::optional<QString>> same = found->future();
  findSameSource(services.chart, copiesNamed(library, stem), canonicalOrAbsolute(source), found);
  return same.then(QtFuture::Launch::Sync, [library, stem](const std::optional<QString>& copy) {
    if (copy) return LibraryTarget{*copy, true};
    return LibraryTarget{freeName(library, stem), false};
  });
}

void registerImportedChart(const QString& oxsPath, const QString& sourcePath, std::optional<QString> chartTitle,
                           EngineServices services) {
  Revision* revision = &patternLibraryRevision();
  LibraryService* library = services.library;
  // With `revision` as context the continuation runs in that object's thread. A failed listing
  // skips it, so nothing is stored or raised.
  library->patterns().then(revision, [=](const QList<PatternEntry>& listed) {
    const QString stem = QFileInfo(oxsPath).completeBaseName();
    QString title = chartTitle.value_or(QString()).trimmed();
    if (title.isEmpty()) title = stem.isEmpty() ? QStringLiteral("Untitled pattern") : stem;
    PatternEntry entry(QString(), title, QString(), sourcePath, QStringLiteral("active"), {}, QString(), oxsPath, QString(),
                       QString(), QString(), QString(), 0);
    const QString wanted = canonicalOrAbsolute(oxsPath);
    for (const PatternEntry& existing : listed) {
      // A stored path may be relative to the application support folder, so it is tried both as it
      // stands and under that folder; filePath leaves an absolute path unchanged.
      if (canonicalOrAbsolute(existing.oxsPath()) != wanted &&
          canonicalOrAbsolute(QDir(applicationSupportDir()).filePath(existing.oxsPath())) != wanted) {
        continue;
      }
      // Merged into the entry the library already has for this chart.
      entry = PatternEntry(existing.id(), existing.title().isEmpty() ? title : existing.title(), existing.designer(),
                           sourcePath, existing.status().isEmpty() ? QStringLiteral("active") : existing.status(),
                           existing.tags(), existing.notes(), oxsPath, existing.photoPath(), existing.dateAcquired(),
                           existing.fabric(), existing.finishedSize(), 0);
      break;
    }
    library->upsertPattern(entry).then(revision, [revision](const QList<PatternEntry>&) { revision->raise(); });
  });
}

}  // namespace velmorin::app

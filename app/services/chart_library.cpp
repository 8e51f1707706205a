#include "app/services/chart_library.h"

#include "app/bridge/api_wrappers.h"
#include "app/bridge/engine_error.h"
#include "app/platform/app_folders.h"
#include "app/util/future_watch.h"
#include "app/widgets/palette_widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <memory>
#include <stdexcept>

namespace velmorin::app {

QString libraryDir(const QString& base) { return QDir(base).filePath(QStringLiteral("velmorin/library")); }

QString sampleOxsPath(const QString& base) { return QDir(libraryDir(base)).filePath(QStringLiteral("sample.oxs")); }

QString normalizeForOpen(const QString& path) {
  return path.startsWith(QLatin1String("\\\\?\\")) ? path.mid(4) : path;
}

void ensureDirectory(const QString& folder) {
  if (!QDir().mkpath(folder)) throw KindedError(ErrorKind::ioError, QStringLiteral("could not create the folder ") + folder);
}

QFuture<std::optional<QString>> oxsPathToOpen(QWidget*, const QString& path, bool) {
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

QFuture<std::optional<QString>> savedChartPathToOpen(QWidget* context, const QString& path) {
  if (path.toLower().endsWith(QLatin1String(".oxs"))) return oxsPathToOpen(context, path, false);
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

namespace {

QString canonicalOrAbsolute(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The library files named after `stem`: "<stem>.oxs" first, then "<stem>-N.oxs".
QStringList copiesNamed(const QDir& library, const QString& stem) {
  QStringList plain;
  QStringList numbered;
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
void findSameSource(QPointer<QWidget> context, QStringList copies, QString source,
                    std::function<void(std::optional<QString>)> found) {
  if (copies.isEmpty() || !context) return found(std::nullopt);
  const QString copy = copies.takeFirst();
  whenFinished(getOxsSourcePath(copy), context.data(),
               [=](std::exception_ptr error, const QFuture<std::optional<QString>>& recorded) {
                 if (!error && recorded.result() && canonicalOrAbsolute(*recorded.result()) == source) return found(copy);
                 findSameSource(context, copies, source, found);
               });
}

}  // namespace

void chooseLibraryTarget(QWidget* context, const QString& base, const QString& source, const QString& nameSource,
                         bool replaceWhenSame, std::function<void(LibraryTarget)> answer) {
  const QDir library(libraryDir(base));
  QString stem = QFileInfo(nameSource).completeBaseName();
  if (stem.isEmpty()) stem = QStringLiteral("chart");
  QPointer<QWidget> guard(context);
  findSameSource(guard, copiesNamed(library, stem), canonicalOrAbsolute(source),
                 [=](std::optional<QString> same) {
                   if (!guard) return answer(LibraryCancelled{});
                   if (!same) return answer(LibraryWrite{freeName(library, stem)});
                   if (!replaceWhenSame) return answer(LibraryOpenSaved{*same});
                   confirmReplaceSaved(guard, QFileInfo(*same).fileName(), [=](bool replace) {
                     answer(replace ? LibraryTarget(LibraryWrite{*same}) : LibraryTarget(LibraryCancelled{}));
                   });
                 });
}

void registerImportedChart(const QString& oxsPath, const QString& sourcePath, std::optional<QString> chartTitle) {
  auto* guard = &patternLibraryRevision();
  whenFinished(patternList(), guard, [=](std::exception_ptr error, const QFuture<QList<PatternEntry>>& listed) {
    if (error) return;
    const QString stem = QFileInfo(oxsPath).completeBaseName();
    QString title = chartTitle.value_or(QString()).trimmed();
    if (title.isEmpty()) title = stem.isEmpty() ? QStringLiteral("Untitled pattern") : stem;
    PatternEntry entry(QString(), title, QString(), sourcePath, QStringLiteral("active"), {}, QString(), oxsPath, QString(),
                       QString(), QString(), QString(), 0);
    const QString wanted = canonicalOrAbsolute(oxsPath);
    for (const PatternEntry& existing : listed.result()) {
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
    whenFinished(patternUpsert(entry), guard, [guard](std::exception_ptr error, const QFuture<QList<PatternEntry>>&) {
      if (!error) guard->raise();
    });
  });
}

Revision& patternLibraryRevision() {
  static Revision* revision = new Revision();
  return *revision;
}

Revision& recentChartsRevision() {
  static Revision* revision = new Revision();
  return *revision;
}

}  // namespace velmorin::app

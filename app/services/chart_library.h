// The chart library's paths and the choices made when a chart is opened or
// saved into it; the revision counters that tell screens to reload.
#pragma once

#include "app/services/engine_services.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace velmorin::app {

// The per-user application-support folder, the library's base, answered
// asynchronously; fails only when the system cannot name it.
QFuture<QString> libraryBaseDir();
// The chart library folder under a base: <base>/velmorin/library.
QString libraryDir(const QString& base);
// The sample chart's place in the library: <library>/sample.oxs.
QString sampleOxsPath(const QString& base);
// The path without a leading "\\?\" long-path prefix.
QString normalizeForOpen(const QString& path);
// Makes the folder and its missing parents; throws KindedError (io_error) when it cannot.
void ensureDirectory(const QString& folder);

// The path under which a chosen OXS chart is opened (none: the user
// cancelled). Charts are opened where they lie, so this is the path itself.
QFuture<std::optional<QString>> oxsPathToOpen(const QString& path);
// For an ".oxs" path the answer of oxsPathToOpen; any other path as it is.
QFuture<std::optional<QString>> savedChartPathToOpen(const QString& path);

// Where a chart made from `source` goes in the library: a file named after
// `nameSource`'s stem. A copy there that records `source` as its source is
// the same chart (`sameSource`: the caller opens it, or asks before writing
// over it); any other file under the name makes a new numbered name.
struct LibraryTarget {
  QString path;
  bool sameSource = false;
};
QFuture<LibraryTarget> findLibraryTarget(const QString& base, const QString& source, const QString& nameSource,
                                         EngineServices services = engineServices());

// Records the chart in the pattern library (title from `chartTitle`, else the
// file stem); errors are swallowed. Raises patternLibraryRevision.
void registerImportedChart(const QString& oxsPath, const QString& sourcePath,
                           std::optional<QString> chartTitle = std::nullopt,
                           EngineServices services = engineServices());

// A process-wide counter that screens watch for a reason to reload.
class Revision : public QObject {
  Q_OBJECT
 public:
  int value() const { return m_value; }
  void raise() { emit changed(++m_value); }
 signals:
  void changed(int value);

 private:
  int m_value = 0;
};
// Raised whenever the pattern library changed.
Revision& patternLibraryRevision();
// Raised whenever the recent-charts list may have changed.
Revision& recentChartsRevision();

}  // namespace velmorin::app

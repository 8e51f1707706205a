// The chart library's paths and the choices made when a chart is opened or
// saved into it; the revision counters that tell screens to reload.
#pragma once

#include "app/services/engine_services.h"
#include "app/services/library_events.h"
#include "app/services/library_location.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace velmorin::app {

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

}  // namespace velmorin::app

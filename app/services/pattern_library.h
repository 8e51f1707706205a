// Registering a chart written into the library in the pattern library: the
// entry already kept for that chart is updated, or a new one is made, and
// patternLibraryRevision rises.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace velmorin::app {

struct ImportedChart {
  QString chartPath;   // the chart the engine wrote
  QString sourcePath;  // the file it was read from
  std::optional<QString> chartTitle;
  // Where the chart was kept before (a re-read into a new file): its entry
  // moves to the new path.
  std::optional<QString> previousOxsPath;
};

// Registers the chart; never fails towards the caller (a chart that could not
// be registered is still in the library folder). The future ends after the
// counter has risen, or quietly after a failure.
QFuture<void> registerImportedChart(const ImportedChart& chart, EngineServices services = engineServices());

// The entry to save for the chart: a new one ("active", titled after the
// chart or its source file), or `existing` with its own non-blank title,
// source and status kept and the chart path replaced.
PatternEntry mergedPatternEntry(const std::optional<PatternEntry>& existing, const QString& chartPath,
                                const QString& sourcePath, const std::optional<QString>& chartTitle);
// The chart title trimmed, else the source file's stem trimmed, else
// "Untitled pattern".
QString patternTitleFor(const std::optional<QString>& chartTitle, const QString& sourcePath);
// The id of the first entry whose chart is at `path` (as paths), or none.
std::optional<QString> existingPatternIdFor(const QList<PatternEntry>& entries, const QString& path);

}  // namespace velmorin::app

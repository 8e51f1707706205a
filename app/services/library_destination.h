// Where a chart about to be written into the chart library goes: a new file
// with a free name, the chart already saved from the same source file (whose
// marked stitches stay), or, after confirmation, over that saved chart. The
// questions are asked through LibraryQuestions, so this service shows no UI
// itself; app/widgets/library_dialogs.h asks them over a screen.
//
//   Task(this, chooseLibraryTarget(libraryQuestions(this), {base, source, picked}))
//       .then([this](const LibraryTarget& target) {
//         if (const auto* write = std::get_if<LibraryWrite>(&target)) importInto(write->path);
//         else if (const auto* saved = std::get_if<LibraryOpenSaved>(&target)) open(saved->path);
//       });
#pragma once

#include "app/services/chart_service.h"
#include "app/services/engine_services.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace velmorin::app {

// The caller has the engine write the chart at `path` in the library folder
// (a new file, or over the saved chart when replacing was confirmed).
struct LibraryWrite {
  QString path;
  bool operator==(const LibraryWrite&) const = default;
};
// The caller opens the chart already in the library at `path` instead.
struct LibraryOpenSaved {
  QString path;
  bool operator==(const LibraryOpenSaved&) const = default;
};
// The caller stops.
struct LibraryCancelled {
  bool operator==(const LibraryCancelled&) const = default;
};
using LibraryTarget = std::variant<LibraryCancelled, LibraryWrite, LibraryOpenSaved>;
inline constexpr LibraryCancelled kLibraryCancelled{};

enum class ImportDestination { writeUnique, openSaved, ask };

// The questions the choice may put to the stitcher, and the screen that asks.
struct LibraryQuestions {
  // Once the asking screen is gone, every pending choice ends as LibraryCancelled.
  QPointer<QObject> screen;
  // "This chart is already saved" about the saved chart's path: writeUnique
  // ("Import as a copy"), openSaved ("Open saved progress"), or none
  // ("Cancel", dismissed).
  std::function<QFuture<std::optional<ImportDestination>>(const QString& savedPath)> askAboutSaved;
  // "Replace saved progress?" about a file name: true only for "Replace".
  std::function<QFuture<bool>(const QString& fileName)> confirmReplaceSaved;
};

struct LibraryTargetRequest {
  QString base;                       // the library's base folder
  std::optional<QString> sourcePath;  // the file the chart is read from
  QString sourceName;                 // a path or file name whose stem names the chart
  // A saved chart from the same source is written over after confirmation
  // (a re-read, the viewer's editable copy), rather than opened.
  bool replaceWhenSame = false;
};

// Decides where a chart goes. A file-system failure while testing the
// library's names fails the future; a failed engine call counts as a chart
// that records no source.
QFuture<LibraryTarget> chooseLibraryTarget(const LibraryQuestions& questions, const LibraryTargetRequest& request,
                                           ChartService* charts = engineServices().chart);

// The rule behind the choice: no saved chart, write a new one; a saved chart
// recording no source, ask; recording this source (as paths), open it;
// recording another, write a new one.
ImportDestination decideImportDestination(bool savedExists, const QString& sourcePath,
                                          const std::optional<QString>& recordedSource);

// The first numbered copy (<stem>-2.oxs, -3, … up to the first gap) whose
// recorded source is `sourcePath`, or none.
QFuture<std::optional<QString>> numberedCopyRecording(const QString& base, const QString& sourceName,
                                                      const QString& sourcePath,
                                                      ChartService* charts = engineServices().chart);

// The path under which a chosen OXS file is opened: charts open where they
// lie, so the path itself. Never fails.
QFuture<std::optional<QString>> oxsPathToOpen(const QString& path);
// For a path ending in ".oxs" (any case) the answer of oxsPathToOpen; any
// other path as it is.
QFuture<std::optional<QString>> savedChartPathToOpen(const QString& path);

}  // namespace velmorin::app

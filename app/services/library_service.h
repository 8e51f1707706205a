// The engine's lists of the user's charts: the recent files and the pattern
// library, and the data folder they are kept in.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace velmorin::app {

class LibraryService {
 public:
  virtual ~LibraryService() = default;
  virtual QFuture<void> setDataDir(const QString& path) = 0;

  virtual QFuture<QList<RecentFileEntry>> recentFiles() = 0;
  // Each answers the list as it is afterwards.
  virtual QFuture<QList<RecentFileEntry>> pushRecent(const QString& path) = 0;
  virtual QFuture<QList<RecentFileEntry>> removeRecent(const QString& path) = 0;
  virtual QFuture<void> clearRecents() = 0;

  virtual QFuture<QList<PatternEntry>> patterns() = 0;
  virtual QFuture<QList<PatternEntry>> upsertPattern(const PatternEntry& entry) = 0;
  // Removes every entry with that id (letters in any case); the chart file
  // an entry links to stays where it is.
  virtual QFuture<QList<PatternEntry>> removePattern(const QString& id) = 0;
};

}  // namespace velmorin::app

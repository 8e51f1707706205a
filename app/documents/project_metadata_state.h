// The project information of one OXS chart as the project info screen shows
// it: what the engine last answered (progress, status, tags, photos), the
// load's error and the changes made through the engine's project calls. The
// chart file is the only copy: every change is followed by a load. Photos
// are first copied into the application's photos folder; removing a photo
// deletes only the application's own copy.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"
#include "app/util/task.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmorin::app {

// The statuses of a chart's own project, in the order shown: wishlist, stash,
// active, paused, finished, frogged (the pattern library has its own).
const QStringList& projectStatuses();

// A tag or caption as it is stored: control characters (line breaks and tabs
// among them) become blanks, surrounding white space goes.
QString cleanProjectText(const QString& text);

class ProjectMetadataState : public QObject {
  Q_OBJECT
 public:
  // Microseconds since 1970 (UTC) now; tests give a fixed clock.
  using Clock = std::function<qint64()>;

  explicit ProjectMetadataState(QString chartPath, EngineServices services = engineServices(), Clock clock = {},
                                QObject* parent = nullptr);

  const QString& chartPath() const { return m_chartPath; }
  // The metadata of the last load that answered; none before the first.
  const std::optional<ProjectMetadata>& metadata() const { return m_metadata; }
  // Set when the last load failed.
  const std::optional<QString>& error() const { return m_error; }
  bool loading() const { return m_loading; }
  // A change (or its load) is still under way.
  bool busy() const { return m_busy.isSet() || m_loading; }

  void load();
  void setStatus(const QString& status);
  // Adds the text as one tag (commas included); an empty text adds nothing.
  void addTag(const QString& text);
  void removeTag(const QString& tag);
  // Copies the picked photo into the photos folder and attaches the copy.
  void addPhoto(const QString& pickedPath, const QString& caption);
  // Detaches the photo (its path as loaded) and deletes it when it is the
  // application's own copy.
  void removePhoto(const QString& photoPath);

 signals:
  void changed();
  // A change failed: the sentence to show.
  void failed(const QString& message);

 private:
  // Runs `work` and then loads; its failure shows `message`.
  template <class T, class Step>
  void change(QFuture<T> work, Step afterwards, const QString& message);

  QString m_chartPath;
  EngineServices m_services;
  Clock m_clock;
  std::optional<ProjectMetadata> m_metadata;
  std::optional<QString> m_error;
  bool m_loading = false;
  quint64 m_loadGeneration = 0;
  BusyFlag m_busy;
};

}  // namespace velmorin::app

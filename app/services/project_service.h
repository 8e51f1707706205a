// The project information an OXS chart carries in its own records: its
// status, tags and progress photos, and how far the stitching has come. The
// engine edits the chart file in place; every change answers the list as it
// is afterwards.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmorin::app {

struct PhotoAttachment {
  QString chartPath;
  QString photoPath;
  QString caption;
  QString takenAt;
};

class ProjectService {
 public:
  virtual ~ProjectService() = default;

  virtual QFuture<ProjectMetadata> show(const QString& chartPath) = 0;
  // Statuses outside the project vocabulary are refused by the engine.
  virtual QFuture<void> setStatus(const QString& chartPath, const QString& status) = 0;
  // A tag equal to one the chart has (letter case included) is skipped.
  virtual QFuture<QStringList> addTags(const QString& chartPath, const QStringList& tags) = 0;
  virtual QFuture<QStringList> removeTag(const QString& chartPath, const QString& tag) = 0;
  virtual QFuture<QList<ProjectPhoto>> addPhoto(const PhotoAttachment& photo) = 0;
  // `photoPath` as show() delivered it.
  virtual QFuture<QList<ProjectPhoto>> removePhoto(const QString& chartPath, const QString& photoPath) = 0;
};

}  // namespace velmorin::app

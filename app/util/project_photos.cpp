#include "app/util/project_photos.h"

#include "app/util/platform_paths.h"

#include <QDir>
#include <QFileInfo>

namespace velmorin::app {
namespace {

// The path with "." and ".." resolved and, as far as it exists, its links.
QString resolved(const QString& path) {
  const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  const QString real = QFileInfo(clean).canonicalFilePath();
  if (!real.isEmpty()) return real;
  // A missing file: its folder resolved, its name as given.
  const QFileInfo info(clean);
  const QString folder = QFileInfo(info.path()).canonicalFilePath();
  return folder.isEmpty() ? clean : joinPath(folder, info.fileName());
}

}  // namespace

QString projectPhotoDest(const QString& base, const QString& pickedPath, qint64 microseconds) {
  const QString name = pathFileName(pickedPath);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  return joinPath(projectPhotosDir(base), QString::number(microseconds) + extension);
}

bool isAppOwnedPhoto(const QString& base, const QString& photoPath) {
  if (photoPath.trimmed().isEmpty()) return false;
  const QString folder = resolved(projectPhotosDir(base));
  const QString photo = resolved(photoPath);
  if (photo == folder) return false;
  return photo.startsWith(folder + QLatin1Char('/'));
}

}  // namespace velmorin::app

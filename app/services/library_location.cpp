/*
 * Passes the two base folders on as ready futures and hands the other work to the FileStore. The
 * photo functions do their tests and changes inside one piece of such work and change only the
 * photos folder of the given base: copying builds a hidden file there and renames it, while
 * removal resolves links and tests the result again before deleting.
 */
#include "app/services/library_location.h"

#include "app/bridge/engine_error.h"
#include "app/platform/app_folders.h"
#include "app/platform/file_io.h"
#include "app/services/file_store.h"
#include "app/util/project_photos.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <system_error>

namespace velmorin::app {
namespace {

QFuture<QString> folderNamed(const QString& folder, const char* what) {
  if (folder.isEmpty()) {
    return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(
        KindedError(ErrorKind::ioError, QStringLiteral("the system names no per-user %1 folder").arg(QLatin1String(what)))));
  }
  return QtFuture::makeReadyFuture(folder);
}

// Runs file work in the file store's order, its system errors as io_error.
template <class Work>
auto inFileStore(Work work) {
  // The work runs later, so it is moved into the task and its lambdas capture their paths by
  // value; references to the caller's arguments could be gone by then.
  return FileStore::instance().run([work = std::move(work)] {
    try {
      return work();
    } catch (const std::system_error& e) {
      throw KindedError(ErrorKind::ioError, QString::fromLocal8Bit(e.what()));
    }
  });
}

// Names tried for a photo copy, a microsecond apart, before giving up.
constexpr qint64 kNameAttempts = 1000;

}  // namespace

QFuture<QString> libraryBaseDir() { return folderNamed(applicationSupportDir(), "application-support"); }

QFuture<QString> legacyLibraryBaseDir() { return folderNamed(documentsDir(), "documents"); }

QFuture<void> writeFileBytes(const QString& path, const QByteArray& bytes) {
  return FileStore::instance().write(path, bytes);
}

QFuture<bool> fileExists(const QString& path) {
  return inFileStore([path] { return fileExistsAt(path); });
}

QFuture<void> ensureDirectory(const QString& path) {
  return inFileStore([path] { makeFolders(path); });
}

QFuture<QString> copyProjectPhoto(const QString& base, const QString& pickedPath, qint64 microseconds) {
  return inFileStore([base, pickedPath, microseconds] {
    const QFileInfo picked(pickedPath);
    // This and the tests after it come before a folder is made or a byte copied, so a refused pick
    // leaves nothing behind.
    if (!picked.isFile()) {
      throw KindedError(ErrorKind::ioError, QStringLiteral("cannot read %1: no such file").arg(pickedPath));
    }
    if (picked.size() > kMaxProjectPhotoBytes) {
      throw KindedError(ErrorKind::tooLarge, QStringLiteral("%1 is larger than %2 bytes")
                                                 .arg(pickedPath)
                                                 .arg(kMaxProjectPhotoBytes));
    }
    QFile file(pickedPath);
    if (!file.open(QIODevice::ReadOnly)) {
      throw KindedError(ErrorKind::ioError, QStringLiteral("cannot read %1: %2").arg(pickedPath, file.errorString()));
    }
    // The first 64 bytes decide, not the file's extension.
    if (!isPictureHeader(file.read(64))) {
      throw KindedError(ErrorKind::notAnImage, QStringLiteral("%1 is not a picture").arg(pickedPath));
    }
    file.close();
    const QString folder = projectPhotosDir(base);
    makeFolders(folder);
    // A hidden name no photo has, so a copy cut short is never taken for one.
    const QString partial =
        joinPath(folder, QStringLiteral(".incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    copyToNewFileVerified(pickedPath, partial);
    try {
      // With microseconds at 5000, the names for 5000 to 5999 are tried; a false from
      // renameToNewName means the name is taken, and the loop goes on to the next.
      for (qint64 at = microseconds; at < microseconds + kNameAttempts; ++at) {
        const QString target = projectPhotoDest(base, pickedPath, at);
        if (renameToNewName(partial, target)) return target;
      }
      throw KindedError(ErrorKind::ioError, QStringLiteral("no free photo name in %1").arg(folder));
    } catch (...) {
      // Reached when the names run out as well as when a rename throws; the hidden copy is removed
      // in both cases.
      removeFile(partial);
      throw;
    }
  });
}

QFuture<bool> removeAppOwnedPhoto(const QString& base, const QString& photoPath) {
  return inFileStore([base, photoPath] {
    if (!isAppOwnedPhoto(base, photoPath) || !fileExistsAt(photoPath)) return false;
    // The resolved file itself: the link that led to it stays.
    const QString real = QFileInfo(photoPath).canonicalFilePath();
    // canonicalFilePath() is empty for a file that no longer exists. The resolved path is tested
    // again because it is the one deleted, and a link inside the photos folder may lead out of it.
    if (real.isEmpty() || !isAppOwnedPhoto(base, real)) return false;
    removeFile(real);
    return true;
  });
}

}  // namespace velmorin::app

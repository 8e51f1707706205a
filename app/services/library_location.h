// Where the chart library lies, and the three file helpers of the library's
// callers. The path rules themselves are in app/util/platform_paths.h.
//
//   Task(this, libraryBaseDir())
//       .then([](const QString& base) { return ensureDirectory(libraryDir(base)); })
//       .then([] { ... });
//
// Every answer completes later; failures are KindedError (io_error) whose
// text names the path and the system's reason.
#pragma once

#include "app/util/platform_paths.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace velmorin::app {

// The per-user application-support folder: the library's base folder and the
// engine's data directory. Fails only when the system names none.
QFuture<QString> libraryBaseDir();
// The user's documents folder, where earlier versions kept the library.
QFuture<QString> legacyLibraryBaseDir();

// Replaces the file at `path` with `bytes` through the file store: whole or
// not at all.
QFuture<void> writeFileBytes(const QString& path, const QByteArray& bytes);
// Whether a file (not a folder) is at the path.
QFuture<bool> fileExists(const QString& path);
// Makes the folder and every missing parent; an existing folder is no
// failure, a file or a broken link in the way is.
QFuture<void> ensureDirectory(const QString& path);

// Copies a picked photo into the photos folder of `base` (made when missing)
// under the name projectPhotoDest gives for `microseconds`, or the next
// microsecond when that name is taken: a photo already there is never
// replaced. The copy is written under a temporary name, flushed and renamed,
// so the photos folder never holds part of a photo. Answers the copy's path.
// Fails with not_an_image when the file is no picture, too_large above
// kMaxProjectPhotoBytes, io_error when it cannot be read or written.
QFuture<QString> copyProjectPhoto(const QString& base, const QString& pickedPath, qint64 microseconds);

// Deletes the application's copy of a project photo: only a file that lies
// inside the photos folder of `base` once "..", "." and links are resolved
// (isAppOwnedPhoto); answers whether a file was deleted. A photo elsewhere
// is never touched.
QFuture<bool> removeAppOwnedPhoto(const QString& base, const QString& photoPath);

}  // namespace velmorin::app

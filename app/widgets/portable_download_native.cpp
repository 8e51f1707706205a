/*
 * Text becomes UTF-8 and takes the same path as bytes: a path is asked for first, and only a
 * chosen path starts a background write.
 */
#include "app/widgets/portable_download_native.h"

#include <QPromise>

#include <exception>

#include "app/services/background_task.h"

namespace velmorin::app {

namespace {

// Makes a future that is already finished, for outcomes that need no write. An error takes
// precedence over `written` and is thrown when the result is read.
QFuture<bool> finished(bool written, std::exception_ptr error = nullptr) {
  QPromise<bool> promise;
  QFuture<bool> future = promise.future();
  promise.start();
  if (error) {
    promise.setException(error);
  } else {
    promise.addResult(written);
  }
  promise.finish();
  return future;
}

}  // namespace

QFuture<bool> downloadText(const QString& fileName, const QString& text, const TextSaveTarget& target) {
  return downloadBytes(fileName, text.toUtf8(), target);
}

QFuture<bool> downloadBytes(const QString& fileName, const QByteArray& bytes, const TextSaveTarget& target) {
  std::optional<QString> path;
  try {
    path = target.askSavePath(fileName);
  } catch (...) {
    return finished(false, std::current_exception());
  }
  if (!path) return finished(false);
  // Everything is captured by value, as the caller's references may be gone when the task runs.
  return runInBackground([write = target.writeAtomically, path = *path, bytes] {
    write(path, bytes);
    return true;
  });
}

QFuture<bool> downloadText(const QString& fileName, const QString& text) {
  return downloadText(fileName, text, desktopTextSaveTarget());
}

}  // namespace velmorin::app

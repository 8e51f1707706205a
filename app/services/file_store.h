// Every file the application writes goes through the file store: whole or not
// at all, never through a link it did not mean, and off the UI thread. The
// store's writes run one after another in the order they were asked for, so a
// later write of a file always lands after an earlier one.
//
//   Task(this, FileStore::instance().write(path, bytes)).then([this] { ... });
//
// Failures are KindedError (io_error) whose text names the file and the
// system's reason ("Permission denied", "No such file or directory").
#pragma once

#include "app/services/background_task.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <span>

namespace velmorin::app {

class FileStore {
 public:
  static FileStore& instance();

  // Replaces `path` with `bytes`: a temporary file in the same folder,
  // flushed to disk, renamed over the target, then the folder flushed.
  QFuture<void> write(const QString& path, const QByteArray& bytes);
  // Writes `bytes` to `path` only when nothing is there yet; answers whether
  // it wrote. Atomic as write().
  QFuture<bool> create(const QString& path, const QByteArray& bytes);
  // Copies `source` to the new file `target` (readable by this user only),
  // which must not exist; answers the bytes copied. Leaves no partial copy.
  QFuture<qint64> copyToNew(const QString& source, const QString& target);
  // Deletes a file; a file that is already gone is no failure.
  QFuture<void> remove(const QString& path);
  // Deletes a folder with its contents; links inside are removed, never
  // followed. Failures are ignored.
  QFuture<void> removeTree(const QString& folder);
  // Runs other file work of the application (made of the functions below)
  // in the store's order.
  template <class Work>
  auto run(Work work) {
    return runInBackground(m_pool, std::move(work));
  }

  // Waits until every operation asked for so far has ended.
  void waitForIdle();

 private:
  FileStore();
  QThreadPool m_pool;
};

// The store's operations for work already running off the UI thread; each
// throws KindedError as the store's futures fail.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// Replaces `path` (or, when it is a link, the file it leads to) with the
// pieces one after another, through the temporary file of the same name with
// ".tmp" appended: written, flushed to disk, renamed over the target, then
// the folder flushed. A temporary file left behind by a writer that was
// stopped is overwritten. For files whose writers take a lock across
// processes first, so that one fixed temporary name serves them all; the
// target must be a regular file where there is one.
void replaceFileThroughTemporary(const QString& path, std::span<const QByteArrayView> pieces);
bool createFileAtomically(const QString& path, const QByteArray& bytes);
// Removes the file `path` (nothing when there is none) and flushes its
// folder, so that the removal survives a crash; throws as the others.
void removeFileDurably(const QString& path);
qint64 copyToNewFile(const QString& source, const QString& target);
// Copies `source` to the new file `target` (which must not exist) with the
// source's permissions, flushed to disk, read back and compared with the
// source, then the folder flushed. Leaves no partial copy.
void copyToNewFileVerified(const QString& source, const QString& target);
// Renames `from` to `to` unless something has that name, then flushes both
// folders; answers false when the name is taken.
bool renameToNewName(const QString& from, const QString& to);
void removeFile(const QString& path);
void removeFolderTree(const QString& folder);

}  // namespace velmorin::app

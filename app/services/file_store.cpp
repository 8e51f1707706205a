/*
 * Writes, creates, copies, moves and removes files without leaving a half-written target behind.
 * Replacing and creating go through a temporary file in the target's own folder, which is flushed
 * and then renamed or linked into place; the folder is flushed last to make the new name durable.
 * Exclusive copies write straight into the new file and remove it on failure. The free functions
 * work in the calling thread, while FileStore queues some of them on its one worker and answers
 * with futures.
 */
#include "app/services/file_store.h"

#include "app/bridge/engine_error.h"
#include "app/platform/file_identity.h"
#include "app/services/background_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

[[noreturn]] void fail(const QString& what, int error) {
  throw KindedError(ErrorKind::ioError, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void fail(const QString& what, const QString& reason) {
  throw KindedError(ErrorKind::ioError, what + QStringLiteral(": ") + reason);
}

// Flushes the folder's entries, so that a rename in it survives a crash.
void flushFolder(const QString& file) {
  const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the change in the folder has been made by now, so a folder that cannot be opened
  // is not reported as a failure.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The process's file-creation mask, read without changing it (umask() both
// reads and sets it, which other threads would see).
mode_t creationMask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Umask:")) {
        bool ok = false;
        // The digits are octal: "0022" reads as 022, which turns 0666 into 0644 for a new file. A
        // missing or unreadable line falls through to 022.
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return mode_t(mask);
      }
    }
  }
  return 022;
}

bool writeAll(int fd, const char* data, qint64 size) {
  for (qint64 written = 0; written < size;) {
    const ssize_t n = ::write(fd, data + written, size_t(size - written));
    if (n < 0 && errno == EINTR) continue;
    // write() may take only part of the data, so the loop goes on from `written`. A return of 0
    // counts as failure too but need not set errno, hence the EIO that callers put in place of 0.
    if (n <= 0) return false;
    written += n;
  }
  return true;
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(QStringLiteral("cannot write %1").arg(path), file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(QStringLiteral("cannot write %1").arg(path), reason);
  }
  // commit() flushes the temporary file to disk and renames it over the target.
  if (!file.commit()) fail(QStringLiteral("cannot write %1").arg(path), file.errorString());
  flushFolder(path);
}

// The temporary name is fixed, "<target>.tmp", so calls for one target must not overlap. A
// leftover from an interrupted run is truncated and reused.
void replaceFileThroughTemporary(const QString& path, std::span<const QByteArrayView> pieces) {
  QString target = path;
  const QFileInfo info(path);
  // A rename over a link would replace the link itself, so the file it leads to becomes the target
  // and the link stays.
  if (info.isSymLink()) {
    target = info.canonicalFilePath();
    if (target.isEmpty()) fail(QStringLiteral("cannot write %1").arg(path), QStringLiteral("the link leads nowhere"));
  }
  const QByteArray nativeTarget = QFile::encodeName(target);
  struct stat st {};
  if (::lstat(nativeTarget.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(QStringLiteral("cannot write %1").arg(path), QStringLiteral("it is not a regular file"));
  }
  const QByteArray temporary = nativeTarget + ".tmp";
  // O_NOFOLLOW refuses a link under the temporary name, and O_NONBLOCK keeps the open from waiting
  // on a pipe there; the fstat check below then lets only a regular file through.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) fail(QStringLiteral("cannot write %1").arg(path), errno);
  const auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.constData());
    fail(QStringLiteral("cannot write %1").arg(path), error);
  };
  if (::fstat(fd, &st) != 0) abandon(errno);
  if (!S_ISREG(st.st_mode)) abandon(EINVAL);
  for (const QByteArrayView piece : pieces) {
    if (!writeAll(fd, piece.data(), piece.size())) abandon(errno == 0 ? EIO : errno);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the new name with
  // missing contents.
  if (::fsync(fd) != 0) abandon(errno);
  // The descriptor is given up even when close fails, so `abandon`, which closes it, must not be
  // used from here on.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    fail(QStringLiteral("cannot write %1").arg(path), error);
  }
  if (::rename(temporary.constData(), nativeTarget.constData()) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    fail(QStringLiteral("cannot write %1").arg(path), error);
  }
  flushFolder(target);
}

void removeFileDurably(const QString& path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0) {
    if (errno == ENOENT) return;
    fail(QStringLiteral("cannot remove %1").arg(path), errno);
  }
  flushFolder(path);
}

bool createFileAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  // Made in the target's folder because a hard link cannot cross file systems. For "rose.oxs" the
  // name is like ".rose.oxs.Ab12Cd".
  QTemporaryFile temporary(QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
  if (!temporary.open()) fail(QStringLiteral("cannot write %1").arg(path), temporary.errorString());
  // A new file of the user's, made as any other program of theirs makes one.
  if (::fchmod(temporary.handle(), 0666 & ~creationMask()) != 0 ||
      !writeAll(temporary.handle(), bytes.constData(), bytes.size()) || ::fsync(temporary.handle()) != 0) {
    fail(QStringLiteral("cannot write %1").arg(path), errno);
  }
  // A hard link appears whole and refuses a name that is taken; the
  // temporary name goes when `temporary` does.
  const QByteArray from = QFile::encodeName(temporary.fileName());
  const QByteArray to = QFile::encodeName(target.absoluteFilePath());
  if (::link(from.constData(), to.constData()) != 0) {
    if (errno == EEXIST) return false;
    fail(QStringLiteral("cannot write %1").arg(path), errno);
  }
  flushFolder(path);
  return true;
}

namespace {

// Copies `source` into the new file `target`, created exclusively with `mode`
// (never an existing file or a link planted under the name); with `verify`
// the copy is flushed to disk and read back against the source. A failure
// removes the partial copy.
qint64 copyIntoNewFile(const QString& source, const QString& target, mode_t mode, bool verify) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(source), in.errorString());
  const QByteArray native = QFile::encodeName(target);
  // Opened for reading as well, because the check below reads the copy back through this same
  // descriptor.
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) fail(QStringLiteral("cannot create %1").arg(target), errno);
  const auto abandon = [&](const QString& reason) {
    ::close(fd);
    ::unlink(native.constData());
    fail(QStringLiteral("cannot write %1").arg(target), reason);
  };
  const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
  qint64 copied = 0;
  char buffer[1 << 16];
  while (true) {
    const qint64 got = in.read(buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) abandon(in.errorString());
    if (!writeAll(fd, buffer, got)) abandon(reason(errno == 0 ? EIO : errno));
    copied += got;
  }
  if (verify) {
    if (::fsync(fd) != 0) abandon(reason(errno));
    // What the disk gives back must be what the source holds.
    char copy[1 << 16];
    in.seek(0);
    if (::lseek(fd, 0, SEEK_SET) != 0) abandon(reason(errno));
    qint64 compared = 0;
    while (true) {
      const qint64 got = in.read(buffer, sizeof buffer);
      if (got < 0) abandon(in.errorString());
      qint64 have = 0;
      while (have < got) {
        const ssize_t n = ::read(fd, copy + have, size_t(got - have));
        if (n < 0 && errno == EINTR) continue;
        // An early end of the copy leaves `have` short of `got`, which the comparison below
        // reports as a difference.
        if (n <= 0) break;
        have += n;
      }
      if (have != got || std::memcmp(buffer, copy, size_t(got)) != 0) abandon(QStringLiteral("the copy differs from the source"));
      compared += got;
      if (got == 0) break;
    }
    // Catches a source that shrank: with 100 bytes copied and only 60 left to compare, each block
    // would still match. A source that grew fails above, where the copy runs out first.
    if (compared != copied) abandon(QStringLiteral("the source changed while it was copied"));
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(native.constData());
    fail(QStringLiteral("cannot write %1").arg(target), error);
  }
  if (verify) flushFolder(target);
  return copied;
}

}  // namespace

qint64 copyToNewFile(const QString& source, const QString& target) {
  return copyIntoNewFile(source, target, 0600, false);
}

void copyToNewFileVerified(const QString& source, const QString& target) {
  struct stat st {};
  // The mask keeps the permission bits and drops the file type: 0100644 gives 0644. The process's
  // creation mask still applies when the copy is opened. If stat fails, the mode is 0600, for the
  // user alone.
  const mode_t mode = ::stat(QFile::encodeName(source).constData(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  copyIntoNewFile(source, target, mode, true);
}

bool renameToNewName(const QString& from, const QString& to) {
  bool renamed = false;
  try {
    renamed = renameUnlessTaken(from, to);
  } catch (const std::system_error& e) {
    fail(QStringLiteral("cannot move %1 to %2").arg(from, to), e.code().value());
  }
  if (renamed) {
    // A move changes two folders. The one with the new name is flushed first, so the loss of the
    // old name is not forced to disk ahead of it.
    flushFolder(to);
    flushFolder(from);
  }
  return renamed;
}

void removeFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::unlink(native.constData()) != 0 && errno != ENOENT) fail(QStringLiteral("cannot delete %1").arg(path), errno);
}

void removeFolderTree(const QString& folder) {
  // removeRecursively deletes a link inside the folder as a link.
  QDir(folder).removeRecursively();
}

FileStore::FileStore() {
  // One worker: the store's operations run in the order they were asked for.
  m_pool.setMaxThreadCount(1);
  m_pool.setExpiryTimeout(-1);
}

FileStore& FileStore::instance() {
  // Never deleted, so it stays usable while other static objects are destroyed. Jobs still queued
  // at exit are waited for only if someone calls waitForIdle.
  static FileStore* store = new FileStore();
  return *store;
}

QFuture<void> FileStore::write(const QString& path, const QByteArray& bytes) {
  // Path and bytes are captured by value because the job may run after this call has returned;
  // what it throws becomes the future's exception. As jobs keep their order, a write followed by a
  // remove of the same path leaves no file.
  return runInBackground(m_pool, [path, bytes] { writeFileAtomically(path, bytes); });
}

QFuture<bool> FileStore::create(const QString& path, const QByteArray& bytes) {
  return runInBackground(m_pool, [path, bytes] { return createFileAtomically(path, bytes); });
}

QFuture<qint64> FileStore::copyToNew(const QString& source, const QString& target) {
  return runInBackground(m_pool, [source, target] { return copyToNewFile(source, target); });
}

QFuture<void> FileStore::remove(const QString& path) {
  return runInBackground(m_pool, [path] { removeFile(path); });
}

QFuture<void> FileStore::removeTree(const QString& folder) {
  return runInBackground(m_pool, [folder] { removeFolderTree(folder); });
}

// Blocks the calling thread until the queue is empty. A job of the store must not call it, as it
// would wait for itself.
void FileStore::waitForIdle() { m_pool.waitForDone(); }

}  // namespace velmorin::app

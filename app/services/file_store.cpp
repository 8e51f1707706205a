#include "app/services/file_store.h"

#include "app/bridge/engine_error.h"
#include "app/services/background_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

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

void replaceFileThroughTemporary(const QString& path, std::span<const QByteArrayView> pieces) {
  QString target = path;
  const QFileInfo info(path);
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
  if (::fsync(fd) != 0) abandon(errno);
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

bool createFileAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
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

qint64 copyToNewFile(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(source), in.errorString());
  const QByteArray native = QFile::encodeName(target);
  // Created here, exclusively: never an existing file or a link planted under the name.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(QStringLiteral("cannot create %1").arg(target), errno);
  qint64 copied = 0;
  char buffer[1 << 16];
  while (true) {
    const qint64 got = in.read(buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 || !writeAll(fd, buffer, got)) {
      const int error = got < 0 ? EIO : errno;
      ::close(fd);
      ::unlink(native.constData());
      fail(QStringLiteral("cannot write %1").arg(target), error);
    }
    copied += got;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(native.constData());
    fail(QStringLiteral("cannot write %1").arg(target), error);
  }
  return copied;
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
  static FileStore* store = new FileStore();
  return *store;
}

QFuture<void> FileStore::write(const QString& path, const QByteArray& bytes) {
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

void FileStore::waitForIdle() { m_pool.waitForDone(); }

}  // namespace velmorin::app

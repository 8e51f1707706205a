/*
 * Copies chart files for undo and backup into folders that only the current user can enter, and
 * clears away old ones. When the caller names no folder, an undo copy first gets a fresh one, made
 * inside a root whose owner and mode have been checked. Copies are queued on the file store, while
 * the sweep runs as a background task and recognises snapshot folders by name prefix and age.
 */
#include "app/services/undo_snapshots.h"

#include "app/services/background_task.h"
#include "app/services/file_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

constexpr qint64 kSnapshotMaxAgeSeconds = 6 * 60 * 60;

[[noreturn]] void failWith(const QString& what, int error) {
  throw std::runtime_error((what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

}  // namespace

QString undoSnapshotRoot() {
  return QDir(QDir::tempPath()).filePath(QStringLiteral("velmorin_undo-%1").arg(::geteuid()));
}

void ensurePrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  QDir().mkpath(QFileInfo(path).absolutePath());
  // An existing name is accepted here because the checks below decide whether it may be used. A
  // failed mkpath also shows up here, as mkdir then has no parent folder to work in.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    failWith(QStringLiteral("cannot create the folder %1").arg(path), errno);
  }
  // Open without following a link, then check what was opened: another user
  // may have put a folder or a link of theirs under this name first.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) failWith(QStringLiteral("%1 is not a folder of this user").arg(path), errno);
  struct stat status {};
  const bool statted = ::fstat(fd, &status) == 0;
  const int statError = errno;
  if (!statted) {
    ::close(fd);
    failWith(QStringLiteral("cannot read the status of %1").arg(path), statError);
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    throw std::runtime_error(QStringLiteral("%1 belongs to another user; undo snapshots are not kept").arg(path).toStdString());
  }
  // The mode is changed through the descriptor, so it lands on the very folder that was checked.
  // For example, 0755 & 0077 leaves 0055 and is narrowed, while 0700 leaves 0 and is kept.
  if ((status.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int chmodError = errno;
    ::close(fd);
    failWith(QStringLiteral("cannot make %1 private").arg(path), chmodError);
  }
  ::close(fd);
}

QString createSnapshotFolder(const QString& root) {
  ensurePrivateFolder(root);
  // mkdtemp replaces the six X in this buffer, so the buffer itself holds the final name
  // afterwards. The prefix must stay the one the sweep looks for.
  QByteArray pattern = QFile::encodeName(QDir(root).filePath(QStringLiteral("chart_XXXXXX")));
  // mkdtemp makes the folder with mode 0700 under a name no one else has.
  if (::mkdtemp(pattern.data()) == nullptr) failWith(QStringLiteral("cannot create a snapshot folder in %1").arg(root), errno);
  return QFile::decodeName(pattern);
}

QFuture<TakenSnapshot> takeUndoSnapshot(const QString& chart, std::optional<QString> folder, int seq) {
  // In the store's order, so that a folder deleted with the history is not written into meanwhile.
  return FileStore::instance().run([chart, folder, seq] {
    TakenSnapshot taken;
    taken.folder = folder ? *folder : createSnapshotFolder(undoSnapshotRoot());
    taken.path = QDir(taken.folder).filePath(QStringLiteral("undo_%1.oxs").arg(seq));
    try {
      taken.bytes = copyToNewFile(chart, taken.path);
    } catch (...) {
      // A folder made for this copy alone goes with it.
      if (!folder) removeFolderTree(taken.folder);
      throw;
    }
    return taken;
  });
}

QFuture<qint64> takeBackup(const QString& chart, const QString& backup) {
  return FileStore::instance().run([chart, backup] {
    // An existing folder around the backup is narrowed to 0700 as well, or refused when another
    // user owns it.
    ensurePrivateFolder(QFileInfo(backup).absolutePath());
    return copyToNewFile(chart, backup);
  });
}

int sweepUndoSnapshotsIn(const QString& root, const QDateTime& now) {
  // With now at 12:00 the limit is 06:00: a folder modified at 05:59 goes, one modified at exactly
  // 06:00 stays.
  const QDateTime limit = now.addSecs(-kSnapshotMaxAgeSeconds);
  QFileInfo rootInfo(root);
  // isDir follows links, so a link has to be ruled out separately; a missing root means nothing to
  // remove.
  if (rootInfo.isSymLink() || !rootInfo.isDir()) return 0;
  int removed = 0;
  QDir folder(root);
  const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir() || !entry.fileName().startsWith(QLatin1String("chart_"))) continue;
    if (entry.lastModified() < limit) {
      removeFolderTree(entry.absoluteFilePath());
      ++removed;
    }
  }
  return removed;
}

QFuture<void> sweepUndoSnapshots() {
  return runInBackground([] { sweepUndoSnapshotsIn(undoSnapshotRoot(), QDateTime::currentDateTimeUtc()); });
}

}  // namespace velmorin::app

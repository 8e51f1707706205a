#include "app/services/library_migration.h"

#include "app/platform/file_io.h"
#include "app/services/file_store.h"
#include "app/services/library_location.h"
#include "app/util/future_watch.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>

#include <exception>
#include <system_error>

namespace velmorin::app {
namespace {

void say(const QString& line) { qDebug().noquote() << QStringLiteral("library migration: ") + line; }

QString reasonOf(std::exception_ptr error) { return exceptionText(error); }

// Deletes the file when one is there; a failure is only reported.
void deleteQuietly(const QString& path, const MoveOps& ops) {
  try {
    if (nameTakenAt(path)) ops.remove(path);
  } catch (...) {
    say(QStringLiteral("could not remove %1 (%2)").arg(path, reasonOf(std::current_exception())));
  }
}

void removeIfEmpty(const QString& folder) {
  try {
    removeFolderIfEmpty(folder);
  } catch (...) {
    say(QStringLiteral("keeping %1 (%2)").arg(folder, reasonOf(std::current_exception())));
  }
}

[[noreturn]] void taken(const QString& target) {
  throw std::system_error(EEXIST, std::generic_category(), ("a file is already at " + target).toStdString());
}

// Across file systems: a verified copy under a name of its own, put in place
// without replacing anything, then the source deleted.
void moveByCopy(const LibraryMove& move, const MoveOps& ops) {
  const QString part = move.target + QStringLiteral(".part");
  // A copy left by a migration that was stopped is stale: the source is still there.
  deleteQuietly(part, ops);
  try {
    ops.copy(move.source, part);
    if (!ops.rename(part, move.target)) taken(move.target);
  } catch (...) {
    deleteQuietly(part, ops);
    throw;
  }
  try {
    ops.remove(move.source);
  } catch (...) {
    // The file stays only at its old place.
    deleteQuietly(move.target, ops);
    throw;
  }
}

int migrate(const QString& legacyBase, const QString& base, const MoveOps& ops) {
  const QString oldLibrary = libraryDir(legacyBase);
  const QString oldPhotos = projectPhotosDir(legacyBase);
  const bool hasLibrary = folderExistsAt(oldLibrary);
  const bool hasPhotos = folderExistsAt(oldPhotos);
  if (!hasLibrary && !hasPhotos) return 0;
  const QStringList libraryNames = hasLibrary ? plainFileNames(oldLibrary) : QStringList();
  const QStringList photoNames = hasPhotos ? plainFileNames(oldPhotos) : QStringList();
  const LibraryMigrationPlan plan =
      planLibraryMigration(&nameTakenAt, base, legacyBase, libraryNames, photoNames);

  int moved = 0;
  QSet<QString> failed;
  for (const LibraryMove& move : plan) {
    // A chart's symbol font stays with a chart that stayed.
    if (move.source.endsWith(QLatin1String(".font.ttf")) && failed.contains(move.source.chopped(9))) continue;
    if (moveLibraryFile(move, ops)) {
      ++moved;
    } else {
      failed.insert(move.source);
    }
  }
  removeIfEmpty(oldLibrary);
  removeIfEmpty(oldPhotos);
  removeIfEmpty(QFileInfo(oldLibrary).path());
  if (moved > 0) say(QStringLiteral("moved %1 file(s) from %2 to %3").arg(moved).arg(legacyBase, base));
  return moved;
}

}  // namespace

MoveOps MoveOps::standard() {
  return {&renameToNewName, &copyToNewFileVerified, &removeFile};
}

bool moveLibraryFile(const LibraryMove& move, const MoveOps& ops) {
  try {
    makeFolders(QFileInfo(move.target).path());
    bool renamed = false;
    try {
      renamed = ops.rename(move.source, move.target);
    } catch (...) {
      // Between volumes a rename cannot be made; a copy can.
      moveByCopy(move, ops);
      return true;
    }
    if (!renamed) taken(move.target);
    return true;
  } catch (...) {
    say(QStringLiteral("leaving %1 in place (%2)").arg(move.source, reasonOf(std::current_exception())));
    return false;
  }
}

QFuture<int> migrateLibrary(const QString& legacyBase, const QString& base, MoveOps ops) {
  return FileStore::instance().run([legacyBase, base, ops = std::move(ops)] { return migrate(legacyBase, base, ops); });
}

QFuture<int> migrateLegacyLibrary() {
  return libraryBaseDir().then([](const QString& base) {
    return legacyLibraryBaseDir().then([base](const QString& legacy) { return migrateLibrary(legacy, base); }).unwrap();
  }).unwrap();
}

}  // namespace velmorin::app

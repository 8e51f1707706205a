// Moving a chart library left in the legacy place (the documents folder) to
// the application-support folder, at start-up. Reported only by debug lines
// beginning "library migration: ".
#pragma once

#include "app/util/library_migration_plan.h"

#include <QFuture>
#include <QString>

#include <functional>

namespace velmorin::app {

// The file operations of one move; each throws on failure.
struct MoveOps {
  // Renames a file unless its new name is taken (answers false then).
  std::function<bool(const QString& from, const QString& to)> rename;
  // Copies a file to a new one, flushed and compared with the source.
  std::function<void(const QString& from, const QString& to)> copy;
  // Deletes a file; one already gone is no failure.
  std::function<void(const QString& path)> remove;

  // The file store's operations.
  static MoveOps standard();
};

// Moves the library and photos of the documents folder to those of the
// application-support folder; answers the number of files moved. Fails only
// when a base folder cannot be had or an old folder cannot be listed.
QFuture<int> migrateLegacyLibrary();
// The same between two given base folders, in the file store's order.
QFuture<int> migrateLibrary(const QString& legacyBase, const QString& base, MoveOps ops = MoveOps::standard());

// Moves one file, never over an existing one: a rename, or across file
// systems a copy to "<target>.part" renamed to the target, then the source
// deleted. True when the file now lies only at its target; otherwise it is
// left only at its old place, with a debug line. Runs on the calling thread.
bool moveLibraryFile(const LibraryMove& move, const MoveOps& ops = MoveOps::standard());

}  // namespace velmorin::app

// Which files of a library left in the legacy place move where: a pure plan,
// carried out by app/services/library_migration.h.
#pragma once

#include "app/util/platform_paths.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmorin::app {

// One planned move of a file from its old place to its new one.
struct LibraryMove {
  QString source;
  QString target;
  bool operator==(const LibraryMove&) const = default;
  // "LibraryMove(<source> -> <target>)"
  QString toString() const;
};
using LibraryMigrationPlan = QList<LibraryMove>;

// The moves of the files named in the old library and photos folders of
// `legacyBase` into those of `base`, charts first, each chart's symbol font
// ("<chart>.font.ttf") right after it. No move is planned onto a target that
// `exists` reports or that another move already takes (letter case aside);
// a chart whose font cannot move stays with it. Files of the library folder
// other than charts and their fonts stay; photos of every kind move. The
// same folder as both bases plans nothing.
LibraryMigrationPlan planLibraryMigration(const PathTest& exists, const QString& base, const QString& legacyBase,
                                          const QStringList& libraryNames, const QStringList& photoNames);

}  // namespace velmorin::app

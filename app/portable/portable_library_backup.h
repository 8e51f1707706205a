// The backup of the whole portable library (and of one project: the same
// form with one project): one compact JSON object
//   {"format":"velmorin-library","version":1,"projects":[<project>, ...]}
// each project as PortableProject::toJson writes it.
//
// Reading a backup checks all of it before anything is kept: a restore
// either gives every project as a new copy or fails with a sentence for
// the user, so nothing half-restored ever reaches the library.
#pragma once

#include "app/portable/portable_project_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace velmorin::app {

// The name a library backup is offered under.
inline constexpr QLatin1StringView kLibraryBackupFileName{"Velmorin-library.json"};

// The backup of `projects`, in the order given.
QByteArray portableLibraryBackup(const QList<PortableProject>& projects);

// The projects of a backup as new copies: each with a new id, its chart as
// written again from the parsed chart, revision 1, the time now and the
// backup's settings (the backup's ids, revisions and times are not used).
// Refuses (PortableChartError) text that is not UTF-8 or not JSON, a value
// that is not a backup of format "velmorin-library" version 1 with a
// "projects" array, and any project that does not read, with the reason of
// the first one refused.
QList<PortableProject> restoredPortableProjects(QByteArrayView backup);

}  // namespace velmorin::app

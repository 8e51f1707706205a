// Where the chart viewer keeps its undo snapshots: a private folder of the
// user's own under the system's temporary folder, one "chart_" folder per
// viewer inside it, and the start-up sweep of folders older than six hours.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <optional>

namespace velmorin::app {

// "<temporary folder>/velmorin_undo-<user id>": the root of every viewer's
// snapshot folders. Only this user can enter it.
QString undoSnapshotRoot();

// Makes `path` (with its parents) a folder that only this user can use:
// created with mode 0700, or, when it exists, checked to be a real folder
// (not a link) owned by this user, its mode narrowed to 0700. Throws
// std::runtime_error with the reason otherwise.
void ensurePrivateFolder(const QString& path);

// A new uniquely named "chart_…" folder in the root (made private first).
QString createSnapshotFolder(const QString& root);

// A copy of a chart taken for undo.
struct TakenSnapshot {
  QString folder;  // the folder it lies in
  QString path;
  qint64 bytes = 0;
};
// Copies `chart` to "undo_<seq>.oxs" in `folder`, or, without one, in a new
// "chart_…" folder of the root; off the UI thread, through the file store.
QFuture<TakenSnapshot> takeUndoSnapshot(const QString& chart, std::optional<QString> folder, int seq);
// Copies `chart` to the new file `backup`, whose folder is made private
// first; answers the bytes copied.
QFuture<qint64> takeBackup(const QString& chart, const QString& backup);

// Removes the "chart_" folders of `root` modified before `now` minus six
// hours. Plain files, links and other folders are left alone; a failure for
// one entry does not stop the others. Answers the number removed.
int sweepUndoSnapshotsIn(const QString& root, const QDateTime& now);

// The start-up sweep of the real root, on a worker thread.
QFuture<void> sweepUndoSnapshots();

}  // namespace velmorin::app

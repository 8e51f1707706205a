// The chart viewer's undo history: single-stitch marks undone by setting the
// stitch back, larger edits by a snapshot of the whole chart file. Bounded by
// a number of entries and by the total size of the snapshots; the newest
// entry always stays.
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace velmorin::app {

// A single stitch whose marked flag was flipped. Label "Mark".
struct TapUndoEntry {
  qint64 x = 0;
  qint64 y = 0;
  bool wasMarked = false;
};

// A copy of the chart file taken just before the edit.
struct SnapshotUndoEntry {
  QString snapshotPath;
  qint64 bytes = 0;
};

struct UndoEntry {
  QString label;
  std::variant<TapUndoEntry, SnapshotUndoEntry> change;

  static UndoEntry tap(qint64 x, qint64 y, bool wasMarked) {
    return {QStringLiteral("Mark"), TapUndoEntry{x, y, wasMarked}};
  }
  static UndoEntry snapshot(QString label, QString path, qint64 bytes) {
    return {std::move(label), SnapshotUndoEntry{std::move(path), bytes}};
  }
  const SnapshotUndoEntry* asSnapshot() const { return std::get_if<SnapshotUndoEntry>(&change); }
  const TapUndoEntry* asTap() const { return std::get_if<TapUndoEntry>(&change); }
  qint64 snapshotBytes() const { return asSnapshot() ? asSnapshot()->bytes : 0; }
};

class UndoStack {
 public:
  static constexpr int kDefaultMaxEntries = 200;
  static constexpr qint64 kDefaultMaxBytes = 64LL * 1024 * 1024;

  explicit UndoStack(int maxEntries = kDefaultMaxEntries, qint64 maxBytes = kDefaultMaxBytes)
      : m_maxEntries(maxEntries), m_maxBytes(maxBytes) {}

  // Adds `entry`; answers the entries evicted by the limits, oldest first.
  QList<UndoEntry> push(UndoEntry entry);
  // Removes and answers the newest entry.
  std::optional<UndoEntry> pop();
  // Empties the history; answers what it held.
  QList<UndoEntry> clear();

  bool isEmpty() const { return m_entries.isEmpty(); }
  int size() const { return int(m_entries.size()); }
  std::optional<QString> topLabel() const;
  qint64 snapshotBytes() const { return m_snapshotBytes; }
  const QList<UndoEntry>& entries() const { return m_entries; }

 private:
  int m_maxEntries;
  qint64 m_maxBytes;
  QList<UndoEntry> m_entries;  // oldest first
  qint64 m_snapshotBytes = 0;
};

}  // namespace velmorin::app

/*
 * Keeps a running byte total in step with the entries, so the size limit is checked without
 * summing them. Removed entries are handed back because the stack itself deletes no snapshot
 * files.
 */
#include "app/controllers/undo_stack.h"

namespace velmorin::app {

QList<UndoEntry> UndoStack::push(UndoEntry entry) {
  m_snapshotBytes += entry.snapshotBytes();
  m_entries.append(std::move(entry));
  QList<UndoEntry> evicted;
  // With a limit of 64, pushing 30 onto 40 makes 70: the 40 goes, leaving 30. A lone 70 stays.
  while (m_entries.size() > 1 && (m_entries.size() > m_maxEntries || m_snapshotBytes > m_maxBytes)) {
    UndoEntry oldest = m_entries.takeFirst();
    m_snapshotBytes -= oldest.snapshotBytes();
    evicted.append(std::move(oldest));
  }
  return evicted;
}

std::optional<UndoEntry> UndoStack::pop() {
  if (m_entries.isEmpty()) return std::nullopt;
  UndoEntry newest = m_entries.takeLast();
  m_snapshotBytes -= newest.snapshotBytes();
  return newest;
}

QList<UndoEntry> UndoStack::clear() {
  QList<UndoEntry> held = std::move(m_entries);
  m_entries.clear();
  m_snapshotBytes = 0;
  return held;
}

std::optional<QString> UndoStack::topLabel() const {
  if (m_entries.isEmpty()) return std::nullopt;
  return m_entries.last().label;
}

}  // namespace velmorin::app

#include "app/documents/undo_history.h"

#include <vector>

namespace velmorin::app {

UndoHistory::UndoHistory(QObject* parent, int maxEntries, qint64 maxBytes) : QUndoStack(parent), m_maxBytes(maxBytes) {
  // The stack drops its oldest command itself past this many.
  setUndoLimit(maxEntries);
}

qint64 UndoHistory::snapshotBytes() const {
  qint64 bytes = 0;
  for (int i = 0; i < index(); ++i) bytes += edit(i)->snapshotBytes();
  return bytes;
}

void UndoHistory::pushMade(std::unique_ptr<UndoableEdit> made) {
  ++m_pushes;
  push(made.release());
  qint64 bytes = snapshotBytes();
  if (bytes <= m_maxBytes || index() <= 1) return;
  // A QUndoStack cannot drop its oldest command alone: keep the newest edits
  // within the limit and move them, holding the same copies, into the emptied
  // stack. The copies of the dropped edits go with their last holder.
  int first = 0;
  while (bytes > m_maxBytes && index() - first > 1) bytes -= edit(first++)->snapshotBytes();
  std::vector<std::unique_ptr<UndoableEdit>> kept;
  for (int i = first; i < index(); ++i) kept.push_back(edit(i)->clone());
  clear();
  for (auto& edit : kept) push(edit.release());
}

}  // namespace velmorin::app

// The undo history of a document: a QUndoStack of edits that the engine has
// already made when they are pushed, bounded by a number of edits and by the
// total size of the chart copies that undo them. The oldest edits go first;
// the newest always stays, even when its copy alone is over the limit.
#pragma once

#include <QUndoCommand>
#include <QUndoStack>

#include <memory>
#include <utility>

namespace velmorin::app {

// One edit in the history. It was made before it was pushed, so its first
// redo() does nothing; undo() reverses it, a later redo() makes it again.
class UndoableEdit : public QUndoCommand {
 public:
  explicit UndoableEdit(const QString& label) { setText(label); }
  void redo() final {
    if (std::exchange(m_made, true)) remake();
  }
  // The bytes of the chart copy this edit is undone from (0 for none).
  virtual qint64 snapshotBytes() const { return 0; }
  // The same edit holding the same copy: the history moves its edits into a
  // new stack when it drops the oldest copies.
  virtual std::unique_ptr<UndoableEdit> clone() const = 0;

 protected:
  // Makes the edit again after it was undone.
  virtual void remake() = 0;

 private:
  bool m_made = false;
};

class UndoHistory : public QUndoStack {
  Q_OBJECT
 public:
  static constexpr int kDefaultMaxEntries = 200;
  static constexpr qint64 kDefaultMaxBytes = 64LL * 1024 * 1024;

  explicit UndoHistory(QObject* parent = nullptr, int maxEntries = kDefaultMaxEntries,
                       qint64 maxBytes = kDefaultMaxBytes);

  // Adds an edit the engine has made, then drops the oldest edits beyond the limits.
  void pushMade(std::unique_ptr<UndoableEdit> edit);
  // The edits that can be undone, oldest first.
  int size() const { return index(); }
  bool isEmpty() const { return index() == 0; }
  const UndoableEdit* edit(int i) const { return static_cast<const UndoableEdit*>(command(i)); }
  const UndoableEdit* newest() const { return isEmpty() ? nullptr : edit(index() - 1); }
  // The bytes of the copies the undoable edits hold.
  qint64 snapshotBytes() const;
  // Edits pushed since the history was made: with size(), which edit is the
  // newest (a push, an undo or a clearing changes one of the two).
  quint64 pushes() const { return m_pushes; }

 private:
  qint64 m_maxBytes;
  quint64 m_pushes = 0;
};

}  // namespace velmorin::app

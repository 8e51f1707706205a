// The edits of a chart as its undo history holds them, one class per kind:
// a single stitch marked (undone by setting it back) and every larger edit,
// undone from a copy of the chart file taken just before it. Their undo and
// redo run through the document's edit queue.
#pragma once

#include "app/documents/undo_history.h"
#include "app/services/chart_service.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace velmorin::app {

class ChartDocument;

// A copy of a chart file; the file is deleted once no edit holds the copy.
class ChartSnapshot {
 public:
  ChartSnapshot(QString path, qint64 bytes) : m_path(std::move(path)), m_bytes(bytes) {}
  ~ChartSnapshot();
  ChartSnapshot(const ChartSnapshot&) = delete;
  ChartSnapshot& operator=(const ChartSnapshot&) = delete;

  const QString& path() const { return m_path; }
  qint64 bytes() const { return m_bytes; }
  // Deletes the file now; the copy no longer holds it.
  QFuture<void> discard();

 private:
  QString m_path;
  qint64 m_bytes;
  bool m_held = true;
};

class ChartEdit : public UndoableEdit {
 protected:
  ChartEdit(ChartDocument& document, const QString& label) : UndoableEdit(label), m_document(document) {}
  ChartDocument& m_document;
};

// A single full stitch whose marked flag was flipped. Label "Mark".
class MarkStitchEdit final : public ChartEdit {
 public:
  MarkStitchEdit(ChartDocument& document, Cell cell, bool wasMarked);
  Cell cell() const { return m_cell; }
  bool wasMarked() const { return m_wasMarked; }
  void undo() override;
  std::unique_ptr<UndoableEdit> clone() const override;

 protected:
  void remake() override;

 private:
  Cell m_cell;
  bool m_wasMarked;
};

// What an edit with a copy asks of the engine: a rectangle or a whole colour
// marked, a cell given another colour or cleared, the palette re-matched to
// another brand (ChartRef's brand).
using SnapshotRequest = std::variant<RectMark, ColorMark, CellColor, CellRef, ChartRef>;

// An edit undone by writing back the copy of the chart taken just before it.
// Labels "Rectangle mark", "Rectangle unmark", "Mark all", "Unmark all",
// "Reassign cell", "Clear cell", "Re-match".
class SnapshotEdit final : public ChartEdit {
 public:
  SnapshotEdit(ChartDocument& document, const QString& label, SnapshotRequest request,
               std::optional<QString> brandBefore = std::nullopt);
  const SnapshotRequest& request() const { return m_request; }
  // The copy, once taken (none: the edit cannot be undone).
  const std::shared_ptr<ChartSnapshot>& snapshot() const { return m_snapshot; }
  void setSnapshot(std::shared_ptr<ChartSnapshot> snapshot) { m_snapshot = std::move(snapshot); }
  // The brand the palette was listed in before (a re-match's undo lists it so again).
  const std::optional<QString>& brandBefore() const { return m_brandBefore; }
  // Asks the engine for the edit; answers the stitches changed (1 for a cell, 0 for a re-match).
  QFuture<qint64> makeWith(ChartService& charts) const;

  qint64 snapshotBytes() const override;
  void undo() override;
  std::unique_ptr<UndoableEdit> clone() const override;
  // False once the history has let go of the edit (a late answer for it is dropped).
  std::weak_ptr<const bool> alive() const { return m_alive; }

 protected:
  void remake() override;

 private:
  SnapshotRequest m_request;
  std::optional<QString> m_brandBefore;
  std::shared_ptr<ChartSnapshot> m_snapshot;
  std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

}  // namespace velmorin::app

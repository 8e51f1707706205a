/*
 * Undo and redo of chart edits, carried out by calls on the document rather than on the chart file
 * directly. A marked stitch holds all it needs to be flipped back and forth, while a larger edit
 * keeps its request, to be asked again, and a shared copy of the chart, to be written back. The
 * copy's file goes with its last holder, or sooner through discard().
 */
#include "app/documents/chart_edits.h"

#include "app/documents/chart_document.h"
#include "app/services/file_store.h"

namespace velmorin::app {

ChartSnapshot::~ChartSnapshot() {
  // The removal is started and its answer dropped. After discard() the flag is false, so the same
  // path is not removed twice.
  if (m_held) FileStore::instance().remove(m_path);
}

QFuture<void> ChartSnapshot::discard() {
  m_held = false;
  return recovered(FileStore::instance().remove(m_path));
}

MarkStitchEdit::MarkStitchEdit(ChartDocument& document, Cell cell, bool wasMarked)
    : ChartEdit(document, QStringLiteral("Mark")), m_cell(cell), m_wasMarked(wasMarked) {}

void MarkStitchEdit::undo() { m_document.restoreStitch(m_cell, m_wasMarked); }

// The flag is the state before the edit: with it false, undo() unmarks the cell and this marks it.
void MarkStitchEdit::remake() { m_document.restoreStitch(m_cell, !m_wasMarked); }

std::unique_ptr<UndoableEdit> MarkStitchEdit::clone() const {
  return std::make_unique<MarkStitchEdit>(m_document, m_cell, m_wasMarked);
}

SnapshotEdit::SnapshotEdit(ChartDocument& document, const QString& label, SnapshotRequest request,
                           std::optional<QString> brandBefore)
    : ChartEdit(document, label), m_request(std::move(request)), m_brandBefore(std::move(brandBefore)) {}

QFuture<qint64> SnapshotEdit::makeWith(ChartService& charts) const {
  struct Call {
    ChartService& charts;
    QFuture<qint64> operator()(const RectMark& mark) const { return charts.markRect(mark); }
    QFuture<qint64> operator()(const ColorMark& mark) const { return charts.markColor(mark); }
    QFuture<qint64> operator()(const CellColor& change) const {
      return charts.reassignCell(change).then(QtFuture::Launch::Sync, [] { return qint64(1); });
    }
    QFuture<qint64> operator()(const CellRef& cell) const {
      return charts.unsetCell(cell).then(QtFuture::Launch::Sync, [] { return qint64(1); });
    }
    QFuture<qint64> operator()(const ChartRef& chart) const {
      return charts.rebindPalette(chart).then(QtFuture::Launch::Sync,
                                              [](const QList<PaletteEntry>&) { return qint64(0); });
    }
  };
  return std::visit(Call{charts}, m_request);
}

qint64 SnapshotEdit::snapshotBytes() const { return m_snapshot ? m_snapshot->bytes() : 0; }

// Leaves m_snapshot null, so snapshotBytes() answers 0 until a new copy is set.
void SnapshotEdit::undo() {
  // The copy is written back and then deleted: a redo takes a new one.
  m_document.restoreSnapshot(std::exchange(m_snapshot, nullptr), m_brandBefore);
}

void SnapshotEdit::remake() { m_document.remakeSnapshotEdit(*this); }

std::unique_ptr<UndoableEdit> SnapshotEdit::clone() const {
  auto copy = std::make_unique<SnapshotEdit>(m_document, text(), m_request, m_brandBefore);
  // The clone shares the copy, not a second file, but has its own m_alive.
  copy->m_snapshot = m_snapshot;
  return copy;
}

}  // namespace velmorin::app

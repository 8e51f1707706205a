// What the viewer knows of the full stitches under cells, as the engine last
// answered, so that a tap can show its outcome before the engine has made it.
// Only reads taken while no edit ran are kept; every edit the viewer queues
// bumps the edit serial, and an answer asked under an older serial is dropped.
#pragma once

#include "app/controllers/chart_view_model.h"

#include <QHash>
#include <QList>

#include <optional>

namespace velmorin::app {

// The full stitch of one cell as the engine reported it.
struct KnownStitch {
  qint64 palindex = 0;
  bool marked = false;
};

class KnownStitches {
 public:
  // Forgets every cell (another kind of edit, a new chart).
  void clear();
  // An edit is about to be queued: reads asked before it are dropped.
  void noteEdit() { ++m_serial; }
  quint64 serial() const { return m_serial; }

  // Keeps the answer of a read of `asked` taken under `serialAtAsk`: cells
  // in `found` hold that stitch, the other asked cells hold none. Nothing is
  // kept when an edit was noted since. Returns whether it was kept.
  bool store(quint64 serialAtAsk, const QList<Cell>& asked, const QHash<Cell, KnownStitch>& found);

  bool knows(Cell cell) const { return m_cells.contains(cell); }
  // The cell's stitch when the cell is known to hold one.
  std::optional<KnownStitch> stitchAt(Cell cell) const { return m_cells.value(cell); }
  // The engine's answer of an edit of one stitch: its new marked state. An
  // unknown cell stays unknown.
  void setMarked(Cell cell, bool marked);
  void forget(Cell cell) { m_cells.remove(cell); }

  // The cells of `rect` not known yet, row by row, at most `limit` of them.
  QList<Cell> unknownIn(const CellRect& rect, qsizetype limit) const;
  qsizetype size() const { return m_cells.size(); }

  // The state a tap on the cell will give, when it can be told now: the cell
  // holds a known stitch (of the filtered colour, with a filter on).
  std::optional<bool> tapOutcome(Cell cell, std::optional<qint64> filter) const;

 private:
  QHash<Cell, std::optional<KnownStitch>> m_cells;
  quint64 m_serial = 0;
};

}  // namespace velmorin::app

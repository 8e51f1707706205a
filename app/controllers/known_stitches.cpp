/*
 * Remembers stitch lookups by cell, keeping cells found empty apart from cells not yet asked
 * about, and answers taps from that memory.
 */
#include "app/controllers/known_stitches.h"

namespace velmorin::app {

void KnownStitches::clear() {
  m_cells.clear();
  ++m_serial;
}

bool KnownStitches::store(quint64 serialAtAsk, const QList<Cell>& asked, const QHash<Cell, KnownStitch>& found) {
  // clear() raises the serial, so an answer requested before it is dropped instead of refilling
  // the store.
  if (serialAtAsk != m_serial) return false;
  for (const Cell& cell : asked) {
    const auto it = found.constFind(cell);
    // An asked cell missing from the answer is stored as empty, so unknownIn() doesn't list it
    // again.
    m_cells.insert(cell, it == found.constEnd() ? std::optional<KnownStitch>() : std::optional<KnownStitch>(*it));
  }
  return true;
}

void KnownStitches::setMarked(Cell cell, bool marked) {
  const auto it = m_cells.find(cell);
  if (it != m_cells.end() && it->has_value()) (*it)->marked = marked;
}

QList<Cell> KnownStitches::unknownIn(const CellRect& rect, qsizetype limit) const {
  QList<Cell> out;
  for (qint64 y = rect.minY; y <= rect.maxY && out.size() < limit; ++y) {
    for (qint64 x = rect.minX; x <= rect.maxX && out.size() < limit; ++x) {
      if (!m_cells.contains(Cell{x, y})) out.append(Cell{x, y});
    }
  }
  return out;
}

std::optional<bool> KnownStitches::tapOutcome(Cell cell, std::optional<qint64> filter) const {
  const std::optional<KnownStitch> stitch = stitchAt(cell);
  if (!stitch || (filter && stitch->palindex != *filter)) return std::nullopt;
  // A tap flips the mark, so a marked stitch gives false.
  return !stitch->marked;
}

}  // namespace velmorin::app

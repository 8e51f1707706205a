// The chart viewer's pure computations: where the preview lies in its
// viewport, which cell a point hits, preview and cell sizes, zoom limits,
// zooming onto cells, the keyboard cursor, optimistic marks, groups of cells
// of one colour and the progress labels. Nothing here holds state or calls out.
#pragma once

#include "app/bridge/wire_values.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace velmorin::app {

// An inclusive rectangle of cells.
struct CellRect {
  qint64 minX = 0;
  qint64 minY = 0;
  qint64 maxX = 0;
  qint64 maxY = 0;
  qint64 cellCount() const { return (maxX - minX + 1) * (maxY - minY + 1); }
  bool contains(const Cell& c) const { return c.x >= minX && c.x <= maxX && c.y >= minY && c.y <= maxY; }
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

inline size_t qHash(const Cell& cell, size_t seed = 0) noexcept {
  return ::qHash(QPair<qint64, qint64>(cell.x, cell.y), seed);
}

// The rectangle where an image of that pixel size is drawn, scaled to fit and
// centred in the viewport; none without a positive image or viewport size.
std::optional<QRectF> fittedImageRect(QSizeF viewport, std::optional<int> imageWidth, std::optional<int> imageHeight);

// The cell under `point` (in the viewport's own coordinates), or none when it
// lies outside the fitted image (right and bottom edges are outside).
std::optional<Cell> hitTestCell(QSizeF viewport, qint64 columns, qint64 rows, QPointF point,
                                std::optional<int> imageWidth, std::optional<int> imageHeight);

// The width and height from a PNG header; none for fewer than 24 bytes.
std::optional<QSize> decodePngSize(const QByteArray& bytes);

// The largest cell size in [4, maxCell] whose preview fits `pixelBudget`
// pixels, and 4 when even that does not fit.
int largestCellWithin(qint64 columns, qint64 rows, int maxCell, qint64 pixelBudget);
// The cell size a chart opens with (at most 20 pixels, 12,000,000 pixels).
int initialCellSize(qint64 columns, qint64 rows);
// The ceiling of larger cells (at most 60 pixels, 30,000,000 pixels).
int maxCellSizeFor(qint64 columns, qint64 rows);

// The cell size of the preview drawn first when a chart opens: `cellSize`,
// unless the view (in device pixels) shows that preview at less than half
// its size; then the smallest cell of at least 4 pixels that still fills the
// view as the fitted preview does, and the preview at `cellSize` follows.
int firstPreviewCellSize(qint64 columns, qint64 rows, int cellSize, std::optional<QSize> viewPixels);

// How far the user may zoom: until a cell is about 36 pixels wide, within [8, 40].
double maxViewerScale(std::optional<QSizeF> viewport, qint64 columns, std::optional<int> imageWidth,
                      std::optional<int> imageHeight);

struct ViewerFocus {
  double scale = 1;
  QPointF offset;
};
// The scale and offset that bring `cells` to the middle of the viewport.
std::optional<ViewerFocus> viewerFocusOnCells(QSizeF viewport, qint64 columns, qint64 rows,
                                              std::optional<int> imageWidth, std::optional<int> imageHeight,
                                              CellRect cells, double maxScale);

// The keyboard cursor moved by (dx, dy) and kept inside the chart; (0, 0)
// without a cursor; none for a chart without cells.
std::optional<Cell> moveGridCursor(std::optional<Cell> cursor, int dx, int dy, qint64 columns, qint64 rows);

// Whether a chart title is a placeholder that the program which made the
// file wrote instead of a name: empty, "document", "Untitled-1", a file name
// ("rose.docx"), "Microsoft Word - rose.docx" and the like.
bool isPlaceholderTitle(const QString& title);

// The title a chart is shown under: its own, trimmed, or the name of its
// file without the extension when the title is a placeholder.
QString chartDisplayTitle(const QString& title, const std::optional<QString>& path);

// "<marked> / <total> stitches  ·  <p>%".
QString progressLabel(qint64 marked, qint64 total);
// The marked count with optimistic changes, kept within [0, total].
qint64 clampMarked(qint64 marked, qint64 delta, qint64 total);
// Whether the chart is read again after the re-parse screen closes.
bool shouldReloadAfterReparse(std::optional<qint64> modifiedBefore, std::optional<qint64> modifiedAfter,
                              std::optional<bool> result);

// Records a stitch's new state in the optimistic sets; +1 for marked, -1 for unmarked.
int applyOptimisticToggle(const Cell& cell, QSet<Cell>& markedSet, bool marked, QSet<Cell>& unmarkedSet);

// The bounding rectangles of the 8-connected groups of `cells`, sorted by
// top row, then left column.
QList<CellRect> computeClusters(const QList<Cell>& cells);

// Whether a dragged rectangle is large enough (20 cells or more) to be confirmed.
bool spanNeedsConfirm(const CellRect& rect);

// The rectangle being dragged in area marking: the anchor and current cells
// and the points (in the preview's own coordinates) where they were touched.
class SpanDrag {
 public:
  SpanDrag() = default;
  static SpanDrag begin(Cell cell, QPointF point) { return SpanDrag(cell, cell, point, point); }
  SpanDrag extend(Cell cell, QPointF point) const { return SpanDrag(m_anchor, cell, m_anchorPoint, point); }

  std::optional<Cell> anchor() const { return m_anchor; }
  std::optional<Cell> current() const { return m_current; }
  std::optional<QPointF> anchorPoint() const { return m_anchorPoint; }
  std::optional<QPointF> currentPoint() const { return m_currentPoint; }
  // The rectangle between the two cells, whichever way it was dragged.
  std::optional<CellRect> rect() const;

 private:
  SpanDrag(std::optional<Cell> anchor, std::optional<Cell> current, std::optional<QPointF> anchorPoint,
           std::optional<QPointF> currentPoint)
      : m_anchor(anchor), m_current(current), m_anchorPoint(anchorPoint), m_currentPoint(currentPoint) {}
  std::optional<Cell> m_anchor;
  std::optional<Cell> m_current;
  std::optional<QPointF> m_anchorPoint;
  std::optional<QPointF> m_currentPoint;
};

}  // namespace velmorin::app

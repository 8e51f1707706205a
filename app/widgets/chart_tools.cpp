/*
 * Turns taps and drags in preview coordinates into edits of the document, asking the canvas which
 * cell lies under a point and whether cells are large enough to aim at. A tap flips one cell,
 * while a drag grows a span from press to release, and commit then marks or unmarks its rectangle.
 * Committing may wait for a confirmation, so the span is copied first and the document's state is
 * tested again when the answer arrives.
 */
#include "app/widgets/chart_tools.h"

#include "app/documents/chart_document.h"
#include "app/theme/app_theme.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"

#include <QPainter>
#include <QPointer>

namespace velmorin::app {
namespace {

void markCellAt(ChartCanvas& canvas, ChartDocument& document, QPointF point) {
  const auto cell = canvas.cellAt(point);
  if (!cell) return;
  canvas.selectCell(*cell);
  document.toggleStitch(*cell);
}

// A tap selects the cell under it and, once cells are large enough, flips its stitch.
void tapToMark(ChartCanvas& canvas, ChartDocument& document, QPointF point) {
  // Selecting comes before the zoom test, so a tap on cells too small to mark still moves the
  // cursor.
  if (const auto cell = canvas.cellAt(point)) canvas.selectCell(*cell);
  if (canvas.cellsLargeEnough()) {
    markCellAt(canvas, document, point);
  } else {
    showSnackBar(&canvas, QStringLiteral("Zoom in to mark stitches"), 1200);
  }
}

}  // namespace

void TapMarkTool::tap(QPointF point) { tapToMark(m_canvas, m_document, point); }

void TapMarkTool::markAt(QPointF point) { markCellAt(m_canvas, m_document, point); }

QString TapMarkTool::hint(bool large) const {
  return large ? QStringLiteral("Tap to mark") : QStringLiteral("Zoom in to mark");
}

void AreaMarkTool::setUnmarks(bool unmark) {
  m_unmark = unmark;
  // A rectangle begun for marking must not be committed as unmarking, so the switch drops it.
  clearDrag();
}

void AreaMarkTool::clearDrag() {
  m_drag = SpanDrag();
  m_canvas.update();
}

bool AreaMarkTool::press(QPointF point) {
  if (!m_canvas.cellsLargeEnough()) return false;
  const auto cell = m_canvas.cellAt(point);
  if (!cell) return false;
  m_drag = SpanDrag::begin(*cell, point);
  return true;
}

void AreaMarkTool::drag(QPointF point) {
  // Points off the chart change nothing.
  if (const auto cell = m_canvas.cellAt(point)) m_drag = m_drag.extend(*cell, point);
}

// The release point is not used: the span ends at the last cell that drag() reached.
void AreaMarkTool::release(QPointF) { commit(); }

void AreaMarkTool::tap(QPointF point) { tapToMark(m_canvas, m_document, point); }

void AreaMarkTool::commit() {
  const auto rect = m_drag.rect();
  if (!rect || !m_document.editable() || m_document.busy() || m_document.rendering()) return clearDrag();
  const Cell anchor = *m_drag.anchor();
  const Cell current = *m_drag.current();
  const bool unmark = m_unmark;
  QPointer<ChartCanvas> canvas(&m_canvas);
  ChartDocument* document = &m_document;
  auto apply = [this, canvas, document, anchor, current, unmark](bool yes) {
    // The answer can arrive after the canvas is destroyed; the guarded pointer is then null and
    // nothing is applied.
    if (!canvas) return;
    clearDrag();
    if (!yes || document->busy() || document->rendering()) return;
    document->markRect(anchor, current, unmark);
  };
  if (spanNeedsConfirm(*rect)) return confirmLargeSpan(&m_canvas, rect->cellCount(), unmark, apply);
  apply(true);
}

void AreaMarkTool::paint(QPainter& painter) const {
  if (!m_drag.anchorPoint() || !m_drag.currentPoint()) return;
  // The rectangle follows the pointer rather than the cell borders. Normalizing swaps the corners
  // of a drag that ran up or to the left.
  const QRectF area =
      QRectF(m_canvas.toWidget(*m_drag.anchorPoint()), m_canvas.toWidget(*m_drag.currentPoint())).normalized();
  QColor color = currentTheme().color(m_unmark ? ColorRole::error : ColorRole::primary);
  QColor fill = color;
  fill.setAlphaF(0.18);
  painter.fillRect(area, fill);
  color.setAlphaF(0.85);
  QPen pen(color, 2);
  pen.setDashPattern({2, 2});  // 4 pixels drawn every 8 at a width of 2
  painter.setPen(pen);
  const QPointF corners[] = {area.topLeft(), area.topRight(), area.bottomRight(), area.bottomLeft()};
  for (int i = 0; i < 4; ++i) {
    const QLineF edge(corners[i], corners[(i + 1) % 4]);
    // A drag along one axis leaves two edges without length, which are skipped.
    if (edge.length() >= 0.001) painter.drawLine(edge);
  }
}

QString AreaMarkTool::hint(bool large) const {
  if (!large) return QStringLiteral("Zoom in to mark an area");
  return m_unmark ? QStringLiteral("Drag rectangle to unmark") : QStringLiteral("Drag rectangle to mark");
}

}  // namespace velmorin::app

/*
 * Shows the chart held by a shared screen state and feeds input back into that state. The widget
 * itself keeps only the progress of the current press; the transform, tool, cursor and stroke live
 * in the state, whose signals ask for the repaint. A press stays pending until it moves far enough
 * to become a pan or a gesture, or is released as a tap. Panning and zooming each read the state's
 * transform, work out a limited one and hand it back.
 */
#include "app/widgets/portable_chart_view.h"

#include "app/theme/app_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmorin::app {

// The state is kept by reference, so it must outlive the view.
PortableChartView::PortableChartView(PortableChartScreenState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  setObjectName(QStringLiteral("portableChartGrid"));
  setFocusPolicy(Qt::StrongFocus);
  // Qt then leaves the background unpainted, so paintEvent has to fill the whole exposed rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMouseTracking(false);
  setAccessibleName(QStringLiteral("Portable chart grid"));
  setAccessibleDescription(QStringLiteral(
      "Click the chart to focus. Arrow keys move, Space applies the selected tool, N finds the next unfinished stitch."));
  connect(&state, &PortableChartScreenState::changed, this, [this] {
    setAccessibleName(m_state.chartDescription());
    update();
  });
  connect(&state, &PortableChartScreenState::transformChanged, this, qOverload<>(&QWidget::update));
  connect(&state, &PortableChartScreenState::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// The result points at the state's own chart instead of copying it, so use it at once and do not
// keep it.
PortableChartPainter PortableChartView::framePainter() const {
  PortableChartPainter frame;
  frame.chart = &m_state.chart();
  frame.cellSize = PortableChartScreenState::kCellSize;
  frame.colorFilter = m_state.selectedColor();
  frame.paintColor = m_state.selectedColor();
  frame.cursor = m_state.cursor();
  frame.dragStart = m_state.dragStart();
  frame.dragEnd = m_state.dragEnd();
  frame.showSymbols = m_state.showSymbols();
  frame.showGrid = m_state.showGrid();
  frame.showGuides = m_state.showGuides();
  frame.completedStyle = m_state.completedStyle();
  frame.strokeCells = m_state.stroke();
  frame.settings = m_state.settings();
  frame.tool = m_state.tool();
  return frame;
}

QSizeF PortableChartView::chartSize() const {
  const double d = PortableChartScreenState::kCellSize;
  return {m_state.chart().width() * d, m_state.chart().height() * d};
}

// With scale 2 and offset (10, 20), the view point (58, 68) maps to (24, 24), the corner where the
// first four cells meet.
QPointF PortableChartView::chartPoint(QPointF point) const { return m_state.transform().inverted().map(point); }
QPointF PortableChartView::viewPoint(QPointF point) const { return m_state.transform().map(point); }

bool PortableChartView::onChart(QPointF point) const {
  return QRectF(QPointF(0, 0), chartSize()).contains(chartPoint(point));
}

void PortableChartView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QColor background = currentTheme().color(ColorRole::surfaceContainerLowest);
  if (!background.isValid()) background = currentTheme().color(ColorRole::surface);
  painter.fillRect(event->rect(), background);
  const QTransform transform = m_state.transform();
  painter.setTransform(transform);
  const QRectF area(QPointF(0, 0), chartSize());
  // The exposed rectangle is mapped back to chart units and cut to the chart, so a small update
  // redraws only the part it touches.
  const QRectF visible = transform.inverted().mapRect(QRectF(event->rect())).intersected(area);
  if (visible.isEmpty()) return;
  painter.setClipRect(area);
  framePainter().paint(painter, area.size(), visible);
}

void PortableChartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_state.setViewport(QSizeF(size()));
}

void PortableChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  m_pressAt = m_lastAt = event->position();
  // Taps and drags that start off the painted chart pan the view only.
  m_press = Press::pending;
  event->accept();
}

void PortableChartView::mouseMoveEvent(QMouseEvent* event) {
  if (m_press == Press::none) return;
  const QPointF at = event->position();
  if (m_press == Press::pending) {
    // Below the platform's drag distance the press may still be a tap. With a distance of 10, a
    // move by (6, 3) adds up to 9 and stays pending.
    if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    if (m_state.tool() == PortableTool::pan || !onChart(m_pressAt)) {
      m_press = Press::panning;
    } else {
      m_press = Press::gesture;
      // The gesture begins where the button went down, not where the threshold was passed, so no
      // cells are lost at its start. The current point follows below as its first update.
      m_state.gestureStart(chartPoint(m_pressAt));
    }
  }
  if (m_press == Press::panning) {
    // On the first pan step m_lastAt is still the press point, so the distance spent on the
    // threshold is made up.
    panBy(at - m_lastAt);
  } else {
    m_state.gestureUpdate(chartPoint(at));
  }
  m_lastAt = at;
}

void PortableChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_press == Press::none) return QWidget::mouseReleaseEvent(event);
  // The press is cleared before the state is called, so a focus loss during that call finds no
  // gesture to cancel.
  const Press press = std::exchange(m_press, Press::none);
  if (press == Press::pending) {
    if (!onChart(m_pressAt)) return;
    const QPointF point = chartPoint(m_pressAt);
    if (m_state.tool() == PortableTool::pan) {
      m_state.panTap(point);
    } else {
      m_state.tap(point);
    }
  } else if (press == Press::gesture) {
    m_state.gestureEnd();
  }
}

// Only a running gesture is reported to the state. A pan stays where it got to, and a pending
// press is dropped, so its release makes no tap.
void PortableChartView::cancelDrag() {
  if (std::exchange(m_press, Press::none) == Press::gesture) m_state.gestureCancel();
}

void PortableChartView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason) cancelDrag();
}

void PortableChartView::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units. Two notches up give 1.1 squared, 1.21, and two down undo them
  // exactly; finer wheels give fractional steps.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  zoomAbout(event->position(), std::pow(1.1, steps));
  event->accept();
}

bool PortableChartView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture's value is a change in scale, so 0.05 means a factor of 1.05.
      zoomAbout(gesture->position(), 1.0 + gesture->value());
      return true;
    }
  }
  return QWidget::event(event);
}

void PortableChartView::zoomAbout(QPointF viewAt, double factor) {
  const QTransform transform = m_state.transform();
  const double scale = std::hypot(transform.m11(), transform.m12());
  if (scale <= 0 || factor <= 0) return;
  // The factor that is really applied once the limits are kept: at scale 6 a factor of 2 would
  // reach 12, so it becomes 8 / 6.
  const double kept = std::clamp(scale * factor, kMinScale, kMaxScale) / scale;
  // The chart point under the pointer stays under it.
  const QPointF anchor = chartPoint(viewAt);
  QTransform zoomed = QTransform::fromScale(kept, kept) * transform;
  const QPointF moved = zoomed.map(anchor);
  zoomed = zoomed * QTransform::fromTranslate(viewAt.x() - moved.x(), viewAt.y() - moved.y());
  m_state.setTransform(zoomed);
}

void PortableChartView::panBy(QPointF delta) {
  QTransform transform = m_state.transform() * QTransform::fromTranslate(delta.x(), delta.y());
  // The chart, with a margin round it, stays in reach.
  const double scale = std::hypot(transform.m11(), transform.m12());
  const QSizeF chart = chartSize() * scale;
  const double margin = kPanMargin * scale;
  // The offset is where the chart's edge lies in the view. At scale 1, a 2400 wide chart in an 800
  // wide view may range from -1700 to 100. A 300 wide chart gives 400 and 100, so the bounds are
  // put in order, as std::clamp requires.
  const auto clampAxis = [margin](double offset, double view, double content) {
    const double low = view - content - margin, high = margin;
    return std::clamp(offset, std::min(low, high), std::max(low, high));
  };
  const double dx = clampAxis(transform.dx(), width(), chart.width()) - transform.dx();
  const double dy = clampAxis(transform.dy(), height(), chart.height()) - transform.dy();
  m_state.setTransform(transform * QTransform::fromTranslate(dx, dy));
}

void PortableChartView::keyPressEvent(QKeyEvent* event) {
  // Escape ends a press in progress before the state's key handling can give it another meaning.
  if (event->key() == Qt::Key_Escape && m_press != Press::none) {
    cancelDrag();
    return event->accept();
  }
  if (m_state.key(event->key(), event->modifiers(), event->isAutoRepeat())) return event->accept();
  QWidget::keyPressEvent(event);
}

}  // namespace velmorin::app

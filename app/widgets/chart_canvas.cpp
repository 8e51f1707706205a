#include "app/widgets/chart_canvas.h"

#include "app/documents/chart_document.h"
#include "app/theme/app_theme.h"
#include "app/widgets/chart_tools.h"
#include "app/widgets/velmorin_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

// The stitches of the shown cells are read this long after the view settles.
constexpr int kShownStitchesDelayMs = 60;
constexpr double kMinScale = 0.1;
constexpr int kLongPressMs = 500;
constexpr double kTapSlop = 6;
const QColor kMarkInk(0x1F, 0x2C, 0x49);

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

QColor themeColor(ColorRole role) { return currentTheme().color(role); }

double largestScale(const QTransform& t) {
  return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

qint64 columnsOf(const ChartDocument& document) { return document.summary() ? document.summary()->width() : 0; }
qint64 rowsOf(const ChartDocument& document) { return document.summary() ? document.summary()->height() : 0; }

std::optional<int> widthOf(const std::optional<QSize>& size) {
  return size ? std::optional<int>(size->width()) : std::nullopt;
}
std::optional<int> heightOf(const std::optional<QSize>& size) {
  return size ? std::optional<int>(size->height()) : std::nullopt;
}

}  // namespace

ChartCanvas::ChartCanvas(ChartDocument& document, QWidget* parent) : QWidget(parent), m_document(document) {
  setObjectName(QStringLiteral("chart-grid-focus"));
  setAccessibleName(QStringLiteral("Chart grid"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 160);
  m_longPress.setSingleShot(true);
  m_longPress.setInterval(kLongPressMs);
  connect(&m_longPress, &QTimer::timeout, this, [this] {
    if (!m_pressPoint || m_moved || m_toolDragging) return;
    m_longPressed = true;
    emit longPressed(mapToGlobal(*m_pressPoint), toPreview(*m_pressPoint));
  });
  m_knownTimer.setSingleShot(true);
  m_knownTimer.setInterval(kShownStitchesDelayMs);
  connect(&m_knownTimer, &QTimer::timeout, this, [this] {
    if (!cellsLargeEnough()) return;
    if (const auto shown = visibleCells()) m_document.readStitchesIn(*shown);
  });
  connect(&document, &ChartDocument::changed, this, qOverload<>(&QWidget::update));
  connect(&document, &ChartDocument::previewStored, this, &ChartCanvas::readShownStitchesSoon);
  connect(&document, &ChartDocument::readStitchesLater, this, &ChartCanvas::readShownStitchesSoon);
}

ChartCanvas::~ChartCanvas() {
  m_longPress.stop();
  m_knownTimer.stop();
}

void ChartCanvas::setTool(ChartTool* tool) {
  if (m_tool == tool) return;
  if (m_tool) m_tool->cancel();
  m_tool = tool;
  update();
}

void ChartCanvas::setViewTransform(const QTransform& transform) {
  m_transform = transform;
  update();
  readShownStitchesSoon();
}

std::optional<QRectF> ChartCanvas::fittedRect() const {
  const std::optional<QSize> size = m_document.previewSize();
  return fittedImageRect(m_viewport, widthOf(size), heightOf(size));
}

std::optional<Cell> ChartCanvas::cellAt(QPointF preview) const {
  const std::optional<QSize> size = m_document.previewSize();
  return hitTestCell(m_viewport, columnsOf(m_document), rowsOf(m_document), preview, widthOf(size), heightOf(size));
}

double ChartCanvas::devicePxPerCell() const {
  const double scale = largestScale(m_transform);
  const auto fitted = fittedRect();
  if (!fitted || columnsOf(m_document) <= 0) return m_document.cellSize() * scale;
  return fitted->width() / double(columnsOf(m_document)) * scale;
}

double ChartCanvas::maxScale() const {
  const std::optional<QSize> size = m_document.previewSize();
  return maxViewerScale(m_viewport, columnsOf(m_document), widthOf(size), heightOf(size));
}

std::optional<CellRect> ChartCanvas::visibleCells() const {
  const auto fitted = fittedRect();
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  if (!fitted || columns <= 0 || rows <= 0) return std::nullopt;
  const QRectF shown = m_transform.inverted().mapRect(QRectF(QPointF(0, 0), m_viewport)).intersected(*fitted);
  if (shown.isEmpty()) return std::nullopt;
  const double cellWidth = fitted->width() / double(columns);
  const double cellHeight = fitted->height() / double(rows);
  auto column = [&](double px) {
    return std::clamp<qint64>(qint64(std::floor((px - fitted->left()) / cellWidth)), 0, columns - 1);
  };
  auto row = [&](double py) {
    return std::clamp<qint64>(qint64(std::floor((py - fitted->top()) / cellHeight)), 0, rows - 1);
  };
  return CellRect{column(shown.left()), row(shown.top()), column(shown.right()), row(shown.bottom())};
}

void ChartCanvas::zoomToChartRect(const CellRect& cells) {
  if (!m_document.summary() || m_viewport.isEmpty()) return;
  const std::optional<QSize> size = m_document.previewSize();
  const auto focus = viewerFocusOnCells(m_viewport, columnsOf(m_document), rowsOf(m_document), widthOf(size),
                                        heightOf(size), cells, maxScale());
  if (!focus) return;
  setViewTransform(QTransform::fromScale(focus->scale, focus->scale) *
                   QTransform::fromTranslate(focus->offset.x(), focus->offset.y()));
}

void ChartCanvas::keepCellVisible(Cell cell) {
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  const auto fitted = fittedRect();
  if (!fitted || m_viewport.isEmpty() || columns <= 0 || rows <= 0) return;
  const double cw = fitted->width() / double(columns);
  const double ch = fitted->height() / double(rows);
  const QRectF box = m_transform.mapRect(QRectF(fitted->left() + cell.x * cw, fitted->top() + cell.y * ch, cw, ch));
  constexpr double kMargin = 12;
  const double w = m_viewport.width();
  const double h = m_viewport.height();
  const double dx = box.left() < kMargin        ? kMargin - box.left()
                    : box.right() > w - kMargin ? (w - kMargin) - box.right()
                                                : 0;
  const double dy = box.top() < kMargin          ? kMargin - box.top()
                    : box.bottom() > h - kMargin ? (h - kMargin) - box.bottom()
                                                 : 0;
  if (dx == 0 && dy == 0) return;
  const double s = largestScale(m_transform);
  const double tx = std::clamp(m_transform.dx() + dx, std::min(w * (1 - s), 0.0), std::max(w * (1 - s), 0.0));
  const double ty = std::clamp(m_transform.dy() + dy, std::min(h * (1 - s), 0.0), std::max(h * (1 - s), 0.0));
  QTransform moved = m_transform;
  moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), tx, ty, moved.m33());
  setViewTransform(moved);
}

QString ChartCanvas::hintText() const { return m_tool ? m_tool->hint(cellsLargeEnough()) : QString(); }

void ChartCanvas::selectCell(Cell cell) {
  setFocus(Qt::OtherFocusReason);
  m_gridCursor = cell;
  m_lastCell = cell;
  update();
  emit cursorChanged();
}

void ChartCanvas::clearCursor() {
  m_gridCursor.reset();
  m_lastCell.reset();
  update();
  emit cursorChanged();
}

// --- Painting -----------------------------------------------------------------

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), themeColor(ColorRole::surfaceContainerLow));
  const auto fitted = fittedRect();
  if (fitted && !m_document.previewImage().isNull()) {
    painter.save();
    painter.setTransform(m_transform);
    // No smoothing: cells stay sharp at every zoom.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(*fitted, m_document.previewImage());
    paintMarks(painter, *fitted);
    if (hasFocus()) paintGridCursor(painter, *fitted);
    painter.restore();
  }
  if (m_tool) m_tool->paint(painter);
  if (m_document.summary() && m_tool) paintHintPill(painter);
  if ((m_document.busy() || m_document.rendering()) && !m_document.previewPng().isEmpty()) {
    painter.fillRect(QRectF(0, 0, width(), 3), themeColor(ColorRole::primary));
  }
}

void ChartCanvas::paintMarks(QPainter& painter, const QRectF& fitted) const {
  const ChartDocument& d = m_document;
  const qint64 columns = columnsOf(d);
  const qint64 rows = rowsOf(d);
  if (columns <= 0 || rows <= 0) return;
  if (d.optimisticMarked().isEmpty() && d.optimisticUnmarked().isEmpty() && !d.optimisticRect()) return;
  const double cw = fitted.width() / double(columns);
  const double ch = fitted.height() / double(rows);
  auto cellRect = [&](qint64 x, qint64 y) { return QRectF(fitted.left() + x * cw, fitted.top() + y * ch, cw, ch); };
  for (const Cell& cell : d.optimisticUnmarked()) painter.fillRect(cellRect(cell.x, cell.y), Qt::white);
  if (const auto& r = d.optimisticRect()) {
    const QRectF area = cellRect(r->minX, r->minY).united(cellRect(r->maxX, r->maxY));
    painter.fillRect(area, d.optimisticRectUnmark() ? withAlpha(Qt::white, 0.75) : withAlpha(kMarkInk, 0.22));
  }
  const double step = std::clamp(cw / 3, 3.0, 10.0);
  painter.setPen(QPen(withAlpha(kMarkInk, 0.85), 1.5 / std::max(largestScale(m_transform), 1e-6)));
  for (const Cell& cell : d.optimisticMarked()) {
    const QRectF box = cellRect(cell.x, cell.y);
    painter.save();
    painter.setClipRect(box);
    for (double w = -ch; w < cw; w += step) {
      painter.drawLine(QPointF(box.left() + w, box.top()), QPointF(box.left() + w + ch, box.top() + ch));
    }
    painter.restore();
  }
}

void ChartCanvas::paintGridCursor(QPainter& painter, const QRectF& fitted) const {
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  if (!m_gridCursor || columns <= 0 || rows <= 0) return;
  const double cw = fitted.width() / double(columns);
  const double ch = fitted.height() / double(rows);
  const double inset = std::min(cw / 8, 1.0);
  const QRectF box(fitted.left() + m_gridCursor->x * cw + inset, fitted.top() + m_gridCursor->y * ch + inset,
                   cw - 2 * inset, ch - 2 * inset);
  const double scale = std::max(largestScale(m_transform), 1e-6);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 4 / scale));
  painter.drawRect(box);
  painter.setPen(QPen(Qt::black, 2 / scale));
  painter.drawRect(box);
}

void ChartCanvas::paintHintPill(QPainter& painter) const {
  QColor fill = themeColor(ColorRole::surfaceContainerHigh);
  QColor ink = themeColor(ColorRole::onSurface);
  if (cellsLargeEnough()) {
    const bool unmark = m_tool->removesMarks();
    fill = themeColor(unmark ? ColorRole::errorContainer : ColorRole::primaryContainer);
    ink = themeColor(unmark ? ColorRole::onErrorContainer : ColorRole::onPrimaryContainer);
  }
  const QString text = hintText();
  const QFont font = textStyle(TextStyle::labelLarge);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const double w = std::min(metrics.horizontalAdvance(text) + 28, width() - 24.0);
  const QRectF pill((width() - w) / 2, 12, w, metrics.height() + 12);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  painter.setPen(ink);
  painter.drawText(pill, Qt::AlignCenter, text);
}

// --- Gestures -------------------------------------------------------------------

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  m_pressPoint = event->position();
  m_lastPoint = event->position();
  m_moved = false;
  m_longPressed = false;
  m_toolDragging = m_tool && m_tool->press(toPreview(event->position()));
  if (!m_toolDragging) m_longPress.start();
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!m_pressPoint) return;
  if (QLineF(*m_pressPoint, event->position()).length() > kTapSlop) m_moved = true;
  if (m_toolDragging) {
    m_tool->drag(toPreview(event->position()));
    update();
    return;
  }
  if (m_moved && !m_longPressed) {
    m_longPress.stop();
    const QPointF delta = event->position() - m_lastPoint;
    QTransform moved = m_transform;
    moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(),
                    moved.m31() + delta.x(), moved.m32() + delta.y(), moved.m33());
    setViewTransform(moved);
  }
  m_lastPoint = event->position();
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressPoint) return;
  m_longPress.stop();
  const QPointF point = toPreview(event->position());
  const bool tap = !m_moved && !m_longPressed;
  m_pressPoint.reset();
  if (std::exchange(m_toolDragging, false)) {
    m_tool->release(point);
    update();
    return;
  }
  if (tap && m_tool && m_document.summary()) m_tool->tap(point);
}

void ChartCanvas::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const double current = largestScale(m_transform);
  const double wanted = std::clamp(current * std::pow(1.2, steps), kMinScale, maxScale());
  const double factor = wanted / current;
  // Keep the point under the pointer where it is.
  const QPointF at = event->position();
  setViewTransform(m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(factor, factor) *
                   QTransform::fromTranslate(at.x(), at.y()));
  event->accept();
}

void ChartCanvas::keyPressEvent(QKeyEvent* event) {
  event->ignore();
  emit keyPressed(event);
  if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

void ChartCanvas::resizeEvent(QResizeEvent*) {
  m_viewport = QSizeF(size());
  update();
}

void ChartCanvas::focusInEvent(QFocusEvent*) {
  update();
  emit cursorChanged();
}

void ChartCanvas::focusOutEvent(QFocusEvent*) {
  update();
  emit cursorChanged();
}

}  // namespace velmorin::app

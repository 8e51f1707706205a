/*
 * Shows a page picture fitted into the widget with the regions outlined over it, and turns
 * left-button drags into rectangles. The points of a drag are held in picture pixels: press, move
 * and release convert through toPicture, painting converts back through toWidget, and both rest on
 * pictureRect. A finished rectangle is only reported through regionDrawn; it joins the outlines
 * once it comes in again through setRegions.
 */
#include "app/widgets/region_sketch.h"

#include "app/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace velmorin::app {
namespace {

// A drag shorter than this (in picture pixels) on either side draws nothing.
constexpr double kSmallestSide = 3;

QColor roleColor(PageRole role) {
  return currentTheme().color(role == PageRole::legend ? ColorRole::tertiary : ColorRole::primary);
}

}  // namespace

RegionSketch::RegionSketch(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("regionSketch"));
  setMinimumSize(240, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setCursor(Qt::CrossCursor);
}

void RegionSketch::setPicture(const QImage& picture) {
  // Images sharing the same data have the same key, so setting the same picture again leaves a
  // drag in progress alone. A different one ends the drag, whose points are pixels of the old
  // picture.
  if (picture.cacheKey() == m_picture.cacheKey()) return;
  m_picture = picture;
  m_dragFrom.reset();
  update();
}

void RegionSketch::setRegions(const QList<ParseRegion>& regions, int activeIndex) {
  m_regions = regions;
  m_active = activeIndex;
  update();
}

// An 800×400 picture in a 640×480 widget is scaled to 640×320 and centred at (0, 80).
QRectF RegionSketch::pictureRect() const {
  if (m_picture.isNull()) return {};
  const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QPointF RegionSketch::toWidget(QPointF p) const {
  const QRectF area = pictureRect();
  if (area.isEmpty()) return {};
  return area.topLeft() + QPointF(p.x() * area.width() / m_picture.width(), p.y() * area.height() / m_picture.height());
}

// Clamps to the picture, so a drag that leaves it ends at its edge: in that example the widget
// point (320, 60) gives (400, -25), returned as (400, 0).
QPointF RegionSketch::toPicture(QPointF p) const {
  const QRectF area = pictureRect();
  if (area.isEmpty()) return {};
  const double x = (p.x() - area.left()) * m_picture.width() / area.width();
  const double y = (p.y() - area.top()) * m_picture.height() / area.height();
  return QPointF(std::clamp(x, 0.0, double(m_picture.width())), std::clamp(y, 0.0, double(m_picture.height())));
}

void RegionSketch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), currentTheme().color(ColorRole::surfaceContainerHigh));
  if (m_picture.isNull()) {
    p.setPen(currentTheme().color(ColorRole::onSurfaceVariant));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a PDF or a picture of a chart"));
    return;
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(pictureRect(), m_picture);
  p.setRenderHint(QPainter::Antialiasing);
  for (qsizetype i = 0; i < m_regions.size(); ++i) {
    const ParseRegion& region = m_regions[i];
    // Skipped regions still count, so the numbers painted and the active index keep to positions
    // in the list.
    if (!region.drawn()) continue;
    QPolygonF outline;
    for (const QPointF& corner : region.corners) outline << toWidget(corner);
    QColor fill = roleColor(region.role);
    fill.setAlphaF(0.12);
    p.setBrush(fill);
    p.setPen(QPen(roleColor(region.role), i == m_active ? 3 : 1.5));
    p.drawPolygon(outline);
    p.drawText(outline.boundingRect().adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(i + 1));
  }
  if (m_dragFrom) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(currentTheme().color(ColorRole::secondary), 2, Qt::DashLine));
    p.drawRect(QRectF(toWidget(*m_dragFrom), toWidget(m_dragTo)).normalized());
  }
}

void RegionSketch::mousePressEvent(QMouseEvent* event) {
  // Without a picture the rectangle is empty and contains no point, so no drag starts.
  if (event->button() != Qt::LeftButton || !pictureRect().contains(event->position())) return;
  m_dragFrom = toPicture(event->position());
  m_dragTo = *m_dragFrom;
  update();
}

void RegionSketch::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragFrom) return;
  m_dragTo = toPicture(event->position());
  update();
}

void RegionSketch::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_dragFrom || event->button() != Qt::LeftButton) return;
  // Normalizing gives the same corner order whichever way the drag went: (100, 50) to (40, 90)
  // reports (40, 50), (100, 50), (100, 90), (40, 90).
  const QRectF drawn = QRectF(*m_dragFrom, toPicture(event->position())).normalized();
  // Cleared before the size check, so the dashed rectangle goes away even when the drag is too
  // small to report.
  m_dragFrom.reset();
  update();
  if (drawn.width() < kSmallestSide || drawn.height() < kSmallestSide) return;
  emit regionDrawn({drawn.topLeft(), drawn.topRight(), drawn.bottomRight(), drawn.bottomLeft()});
}

}  // namespace velmorin::app

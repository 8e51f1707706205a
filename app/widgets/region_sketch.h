// A plain drawing surface for marking regions on a page picture: the picture
// fitted into the widget, every region outlined in its role's colour (the
// active one thicker), and a drag that draws a new rectangle.
#pragma once

#include "app/documents/manual_corner_state.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace velmorin::app {

class RegionSketch : public QWidget {
  Q_OBJECT
 public:
  explicit RegionSketch(QWidget* parent = nullptr);

  void setPicture(const QImage& picture);
  void setRegions(const QList<ParseRegion>& regions, int activeIndex);

  // Where the picture lies in the widget, and a point's place either way.
  QRectF pictureRect() const;
  QPointF toWidget(QPointF picturePoint) const;
  QPointF toPicture(QPointF widgetPoint) const;

  QSize sizeHint() const override { return QSize(640, 480); }

 signals:
  // Four corners in picture pixels: top-left, top-right, bottom-right, bottom-left.
  void regionDrawn(const QList<QPointF>& corners);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage m_picture;
  QList<ParseRegion> m_regions;
  int m_active = -1;
  std::optional<QPointF> m_dragFrom;  // picture pixels
  QPointF m_dragTo;
};

}  // namespace velmorin::app

// The pan-and-zoom view of the portable chart screen: draws the state's
// chart with the portable chart painter at 24 units a cell under the view's
// transform, and turns the pointer, the wheel and the keys into the state's
// gestures and key handling. With the pan tool a drag pans the view; with any
// other tool it is the tool's gesture. The wheel and a pinch zoom about the
// pointer, between scales 0.02 and 8.
#pragma once

#include "app/documents/portable_chart_state.h"
#include "app/widgets/portable_chart_painter.h"

#include <QPointF>
#include <QWidget>

namespace velmorin::app {

class PortableChartView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinScale = 0.02;
  static constexpr double kMaxScale = 8.0;
  // How far the view pans beyond each edge of the chart, in chart units.
  static constexpr double kPanMargin = 100;

  explicit PortableChartView(PortableChartScreenState& state, QWidget* parent = nullptr);

  // The painter of the present state (what the next frame draws).
  PortableChartPainter framePainter() const;
  // A point of the view in the painted chart's own units.
  QPointF chartPoint(QPointF viewPoint) const;
  QPointF viewPoint(QPointF chartPoint) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QSizeF chartSize() const;
  bool onChart(QPointF viewPoint) const;
  void panBy(QPointF delta);
  // Scales by `factor` within the view's range, about a point of the view.
  void zoomAbout(QPointF viewAt, double factor);
  void cancelDrag();

  PortableChartScreenState& m_state;
  enum class Press { none, pending, panning, gesture };
  Press m_press = Press::none;
  QPointF m_pressAt;
  QPointF m_lastAt;
};

}  // namespace velmorin::app

// The quick wheel: a ring of round buttons that opens where the user long-
// pressed the chart, chosen by a tap or by dragging from the centre onto a
// button and letting go.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin::app {

struct QuickWheelAction {
  QString label;  // may hold a line break
  std::function<void()> onSelected;
  // The button's fill while set (the touched colour may arrive late).
  std::shared_ptr<std::optional<QColor>> highlight;
};

struct QuickWheelLayout {
  QPointF center;
  double ringRadius = 0;
  double wedgeRadius = 0;
  double hubRadius = 0;
  // The centre of button `index` of `count`, clockwise from straight up.
  QPointF wedgeCenter(int index, int count) const;
};

// Sizes and places the wheel for a press at `position` inside `bounds`,
// shrinking it to fit and keeping it wholly inside.
QuickWheelLayout layoutQuickWheel(QPointF position, QRectF bounds, int count, double labelLineHeight);
// The button a point hovers when dragging (none inside the hub).
std::optional<int> quickWheelHoverIndex(const QuickWheelLayout& layout, QPointF point, int count);

// `top` laid over an opaque `bottom` by its alpha.
QColor composedOver(const QColor& top, const QColor& bottom);
// Near-black or white, whichever contrasts more with an opaque fill.
QColor readableInkOn(const QColor& fill);

class QuickWheelOverlay : public QWidget {
  Q_OBJECT
 public:
  QuickWheelOverlay(QWidget* window, QPointF position, QList<QuickWheelAction> actions);
  const QuickWheelLayout& wheelLayout() const { return m_layout; }
  std::optional<int> hovered() const { return m_hovered; }
  // Closes the wheel and runs the action of button `index` (none: no action).
  void choose(std::optional<int> index);

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<int> buttonAt(QPointF point) const;
  void relayout();
  QPointF m_position;
  QList<QuickWheelAction> m_actions;
  QuickWheelLayout m_layout;
  std::optional<int> m_hovered;
  std::optional<int> m_pressedButton;
  bool m_dragged = false;
  bool m_closed = false;
};

// Opens the wheel over `context`'s window at `globalPosition`; `closed` runs
// when it closes, however it closes.
QuickWheelOverlay* showQuickWheel(QWidget* context, QPointF globalPosition, QList<QuickWheelAction> actions,
                                  std::function<void()> closed = {});

}  // namespace velmorin::app

/*
 * Lays out, paints and runs a ring of round buttons laid over a window. One layout, worked out
 * from the asked position, the overlay's size and the number of actions, serves both painting and
 * hit testing and is renewed on resize. A press that moves picks by direction from the centre; one
 * that does not move picks the button it lands on. Choosing and cancelling both end in choose,
 * which closes the overlay once and then runs the action, if there is one.
 */
#include "app/widgets/quick_wheel.h"

#include "app/theme/app_theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

constexpr double kSmallLabelSize = 11;
constexpr double kSmallLabelLineFactor = 16.0 / 11.0;

double labelLineHeight() { return kSmallLabelSize * kSmallLabelLineFactor; }

QColor role(ColorRole r) { return currentTheme().scheme.color(r); }

}  // namespace

// Angles run clockwise from the top, and the half step puts a button in the middle of its sector.
// With four buttons, index 0 lies up and to the right. quickWheelHoverIndex divides the circle the
// same way, so the two must change together.
QPointF QuickWheelLayout::wedgeCenter(int index, int count) const {
  const double angle = (index + 0.5) * 2 * M_PI / count - M_PI / 2;
  return center + ringRadius * QPointF(std::cos(angle), std::sin(angle));
}

QuickWheelLayout layoutQuickWheel(QPointF position, QRectF bounds, int count, double lineHeight) {
  double wedge = std::max((2 * lineHeight + 20 + 10) / 2, 36.0);
  // Neighbouring centres lie 2 * ring * sin(pi / count) apart, so this radius keeps the circles
  // from overlapping. Twelve buttons of radius 36 need about 139; eight need only 94 and get the
  // minimum of 110. Counts below two are raised to avoid dividing by zero.
  double ring = std::max(wedge / std::sin(M_PI / std::max(count, 2)), 110.0);
  const double half = std::min(bounds.width(), bounds.height()) / 2;
  const double outer = ring + wedge;
  double extent = outer;
  // In a tight space both radii shrink alike: with a shorter side of 200, the outer radius of 146
  // becomes 100, the ring about 75 and the buttons about 25.
  if (half > 0 && half < outer) {
    ring *= half / outer;
    wedge *= half / outer;
    extent = half;
  }
  // Moves the centre inward until the wheel fits, so with an extent of 146 a position of 20
  // becomes 146. An axis too short for the wheel gets its middle.
  auto place = [extent](double value, double low, double high) {
    return high - low >= 2 * extent ? std::clamp(value, low + extent, high - extent) : (low + high) / 2;
  };
  QuickWheelLayout layout;
  layout.center = QPointF(place(position.x(), bounds.left(), bounds.right()), place(position.y(), bounds.top(), bounds.bottom()));
  layout.ringRadius = ring;
  layout.wedgeRadius = wedge;
  layout.hubRadius = std::min(0.7 * wedge, 24.0);
  return layout;
}

// There is no outer limit, so a drag may run past the ring and still pick by direction. Only the
// hub, or an empty wheel, gives nothing.
std::optional<int> quickWheelHoverIndex(const QuickWheelLayout& layout, QPointF point, int count) {
  const QPointF v = point - layout.center;
  if (std::hypot(v.x(), v.y()) < layout.hubRadius || count <= 0) return std::nullopt;
  // Measures clockwise from the top. With four buttons, an offset of (-30, -30) gives -45 degrees,
  // then 315, then 3.5, which is index 3.
  double angle = std::atan2(v.x(), -v.y());
  if (angle < 0) angle += 2 * M_PI;
  return std::clamp(int(std::floor(angle / (2 * M_PI) * count)), 0, count - 1);
}

QuickWheelOverlay::QuickWheelOverlay(QWidget* window, QPointF position, QList<QuickWheelAction> actions)
    : QWidget(window), m_position(position), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("quickWheel"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setGeometry(window->rect());
  relayout();
}

void QuickWheelOverlay::relayout() {
  m_layout = layoutQuickWheel(m_position, QRectF(rect()), int(m_actions.size()), labelLineHeight());
  update();
}

void QuickWheelOverlay::resizeEvent(QResizeEvent*) { relayout(); }

std::optional<int> QuickWheelOverlay::buttonAt(QPointF point) const {
  const int n = int(m_actions.size());
  for (int i = 0; i < n; ++i) {
    const QPointF d = point - m_layout.wedgeCenter(i, n);
    if (std::hypot(d.x(), d.y()) <= m_layout.wedgeRadius) return i;
  }
  return std::nullopt;
}

// Later calls do nothing, so the signal and the action each happen at most once. An empty index
// cancels.
void QuickWheelOverlay::choose(std::optional<int> index) {
  if (m_closed) return;
  m_closed = true;
  hide();
  std::function<void()> action;
  // Copied out first, so running it last needs nothing from the overlay, which by then is hidden
  // and due for deletion.
  if (index && *index >= 0 && *index < m_actions.size()) action = m_actions[*index].onSelected;
  emit closed();
  deleteLater();
  if (action) action();
}

// Treats `bottom` as opaque, and the result is opaque too: white at half alpha over black gives
// middle grey.
QColor composedOver(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  auto mix = [a](double over, double under) { return over * a + under * (1 - a); };
  return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                          float(mix(top.blueF(), bottom.blueF())));
}

QColor readableInkOn(const QColor& fill) {
  // Relative luminance (sRGB), and the ink of higher contrast against it.
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto luminance = [&](const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const QColor dark(0x1C, 0x1B, 0x1F);
  const double l = luminance(fill);
  // Both are contrast ratios, the second taking the fill as the lighter colour. They meet at a
  // luminance of about 0.2; brighter fills, and ties, get the dark ink.
  const double onWhite = 1.05 / (l + 0.05);
  const double onDark = (l + 0.05) / (luminance(dark) + 0.05);
  return onDark >= onWhite ? dark : QColor(Qt::white);
}

void QuickWheelOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
  QColor hub = role(ColorRole::surface);
  hub.setAlphaF(0.85);
  painter.setPen(Qt::NoPen);
  painter.setBrush(hub);
  painter.drawEllipse(m_layout.center, m_layout.hubRadius, m_layout.hubRadius);
  const int n = int(m_actions.size());
  QFont font = textStyle(TextStyle::bodySmall);
  font.setPixelSize(int(kSmallLabelSize));
  painter.setFont(font);
  for (int i = 0; i < n; ++i) {
    const QPointF c = m_layout.wedgeCenter(i, n);
    const bool hovered = m_hovered == i;
    const auto& highlight = m_actions[i].highlight;
    QColor fill = hovered ? role(ColorRole::primaryContainer) : role(ColorRole::surfaceContainerHighest);
    // A see-through highlight lies over the button's own fill, not over the
    // dark barrier, and the label takes whichever ink reads on the result.
    if (highlight && *highlight) fill = composedOver(**highlight, fill);
    painter.setBrush(fill);
    painter.setPen(hovered ? QPen(role(ColorRole::primary), 2.5) : QPen(role(ColorRole::outlineVariant), 1));
    painter.drawEllipse(c, m_layout.wedgeRadius, m_layout.wedgeRadius);
    painter.setPen(readableInkOn(fill));
    const double r = m_layout.wedgeRadius;
    // At radius 36 the label box is 72 by about 43, room for two lines of 16.
    painter.drawText(QRectF(c.x() - r, c.y() - r * 0.6, 2 * r, r * 1.2), Qt::AlignCenter | Qt::TextWordWrap,
                     m_actions[i].label);
  }
}

void QuickWheelOverlay::mousePressEvent(QMouseEvent* event) {
  m_pressedButton = buttonAt(event->position());
  m_dragged = false;
  m_hovered = quickWheelHoverIndex(m_layout, event->position(), int(m_actions.size()));
  update();
}

void QuickWheelOverlay::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is off, so moves arrive only while a button is held, and a single one turns the
  // press into a drag.
  m_dragged = true;
  const auto index = quickWheelHoverIndex(m_layout, event->position(), int(m_actions.size()));
  if (index != m_hovered) {
    m_hovered = index;
    update();
  }
}

void QuickWheelOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragged) {
    // The hover index is empty over the hub, so a drag released there cancels.
    choose(m_hovered);
    return;
  }
  // A tap counts only when pressed and released on the same button.
  if (const auto button = buttonAt(event->position()); button && button == m_pressedButton) {
    choose(button);
    return;
  }
  const QPointF v = event->position() - m_layout.center;
  // A tap beyond the ring's outer edge cancels; one on the hub or between buttons leaves the wheel
  // open.
  if (std::hypot(v.x(), v.y()) > m_layout.ringRadius + m_layout.wedgeRadius) choose(std::nullopt);
}

void QuickWheelOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    choose(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(event);
}

// The overlay belongs to the window and deletes itself after a choice, so callers must not keep
// the returned pointer past `closed`.
QuickWheelOverlay* showQuickWheel(QWidget* context, QPointF globalPosition, QList<QuickWheelAction> actions,
                                  std::function<void()> closed) {
  QWidget* window = context->window();
  auto* overlay = new QuickWheelOverlay(window, window->mapFromGlobal(globalPosition), std::move(actions));
  // With `context` as the receiver, Qt drops the callback if that widget is destroyed first.
  if (closed) QObject::connect(overlay, &QuickWheelOverlay::closed, context, closed);
  overlay->show();
  overlay->raise();
  // Focus is needed for Escape to reach the overlay.
  overlay->setFocus();
  return overlay;
}

}  // namespace velmorin::app

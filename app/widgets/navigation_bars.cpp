/*
 * Draws the app's main navigation as a vertical rail with a logo or as a horizontal bar, using the
 * same checkable items for both. A click on an item does not move the selection: the bar puts the
 * old one back and emits destinationChosen, and the owner calls setSelectedIndex once it accepts
 * the change. m_selected holds the shown index, and the items' checked states are derived from it.
 */
#include "app/widgets/navigation_bars.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/velmorin_logo.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmorin::app {
namespace {

constexpr int kIconSize = 24;
constexpr int kIndicatorWidth = 56;
constexpr int kIndicatorHeight = 32;
constexpr int kRailWidth = 88;
constexpr int kRailLogo = 40;
constexpr int kRailLogoSpace = 12;

QFont labelFont(bool selected) {
  QFont font = textStyle(TextStyle::bodySmall);
  font.setPixelSize(13);
  font.setWeight(selected ? QFont::Bold : QFont::Medium);
  return font;
}

}  // namespace

NavigationItem::NavigationItem(const NavigationDestination& destination, QWidget* parent)
    : QAbstractButton(parent), m_destination(destination) {
  setCheckable(true);
  setText(destination.label);
  setAccessibleName(destination.label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QSize NavigationItem::sizeHint() const {
  // Measured in the bold face used for the selected state, so the size hint stays the same when
  // the selection moves. A label 60 wide gives 60 + 16 = 76, while a short one falls back to the
  // indicator's 56 + 16 = 72.
  const QFontMetrics metrics(labelFont(true));
  return QSize(std::max(kIndicatorWidth, metrics.horizontalAdvance(text())) + 16, kIndicatorHeight + 8 + metrics.height() + 12);
}

void NavigationItem::paintEvent(QPaintEvent*) {
  const VelmorinTheme& theme = currentTheme();
  const bool selected = isChecked();
  const QColor foreground = selected ? theme.color(ColorRole::primary) : theme.color(ColorRole::onSurfaceVariant);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(labelFont(selected));
  const int contentHeight = kIndicatorHeight + 4 + metrics.height();
  // Centres icon and label as one block: in an item 72 high with a text height of 16 the block is
  // 52 high and starts at 10.
  const int top = (height() - contentHeight) / 2;
  const QRect indicator((width() - kIndicatorWidth) / 2, top, kIndicatorWidth, kIndicatorHeight);
  if (selected) {
    QColor fill = theme.color(ColorRole::primary);
    fill.setAlphaF(0.14f);
    QPainterPath pill;
    pill.addRoundedRect(indicator, 12, 12);
    painter.fillPath(pill, fill);
  }
  if (hasFocus()) {
    painter.setPen(QPen(theme.color(ColorRole::primary), 1.5));
    // The inset is half the pen's width, which keeps the whole outline inside the indicator.
    painter.drawRoundedRect(QRectF(indicator).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
  }
  const QPixmap icon =
      materialIconPixmap(m_destination.icon, kIconSize, foreground, !selected, devicePixelRatioF());
  // QRect::center rounds down for even sizes, and the + 1 makes up for it: in an indicator 56 wide
  // starting at 0 the centre is 27, so the icon starts at 16 and leaves 16 on both sides.
  painter.drawPixmap(indicator.center().x() - kIconSize / 2 + 1, indicator.center().y() - kIconSize / 2 + 1, icon);
  painter.setFont(labelFont(selected));
  painter.setPen(foreground);
  painter.drawText(QRect(0, indicator.bottom() + 4, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                   text());
}

NavigationBar::NavigationBar(Shape shape, const QList<NavigationDestination>& destinations, QWidget* parent)
    : QWidget(parent), m_shape(shape) {
  QBoxLayout* layout = nullptr;
  if (shape == Shape::rail) {
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kRailLogoSpace, 0, kRailLogoSpace);
    layout->setSpacing(4);
    auto* logo = new VelmorinHeroLogo(kRailLogo, VelmorinLogoVariant::square, this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kRailLogoSpace);
    setFixedWidth(kRailWidth);
  } else {
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    setFixedHeight(80);
  }
  for (int i = 0; i < destinations.size(); ++i) {
    auto* item = new NavigationItem(destinations[i], this);
    if (shape == Shape::rail) {
      item->setFixedSize(kRailWidth, 72);
      layout->addWidget(item, 0, Qt::AlignHCenter);
    } else {
      item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      layout->addWidget(item, 1);
    }
    // A checkable button has already toggled itself when clicked arrives. The old selection is
    // restored before the signal goes out, so a slot that calls setSelectedIndex has the last
    // word.
    connect(item, &NavigationItem::clicked, this, [this, i] {
      setSelectedIndex(m_selected);  // a click must not change the shown selection by itself
      emit destinationChosen(i);
    });
    m_items.append(item);
  }
  // The rail's spare height goes below the items; in the bar the items share the width equally
  // instead.
  if (shape == Shape::rail) layout->addStretch(1);
  setSelectedIndex(0);
  followTheme(this, [this] { update(); });
}

// An index that matches no item, such as -1, leaves every item unchecked.
void NavigationBar::setSelectedIndex(int index) {
  m_selected = index;
  for (int i = 0; i < m_items.size(); ++i) m_items[i]->setChecked(i == index);
  update();
}

void NavigationBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), currentTheme().color(ColorRole::surface));
}

}  // namespace velmorin::app

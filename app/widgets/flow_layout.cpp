/*
 * Wraps items into rows, with one routine, arrange, both measuring and placing them.
 * heightForWidth runs it without placing and setGeometry runs it with placing, so the height asked
 * for matches the rows laid out. The items in m_items belong to the layout.
 */
#include "app/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace velmorin::app {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items, not the widgets they refer to; takeAt answers null once the list is
// empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : m_items) {
    if (item->widget() != nullptr && item->widget()->isHidden()) continue;
    // An item wider than the row is given the row's width.
    QSize size = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
    size = size.expandedTo(item->minimumSize().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX)));
    // The first test keeps an item at the row's start from wrapping again. With width 100, gap 8
    // and items 40 wide, two fit (0 and 48) and the third, at 96, wraps.
    if (x > area.x() && x + size.width() > area.x() + area.width()) {
      x = area.x();
      y += rowHeight + m_gap;
      rowHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + m_gap;
    rowHeight = std::max(rowHeight, size.height());
  }
  const QMargins margins = contentsMargins();
  return y + rowHeight - rect.y() + margins.bottom();
}

}  // namespace velmorin::app

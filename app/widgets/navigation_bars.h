// The shell's two navigation controls: the side rail of wide windows and the
// bottom bar of narrow ones. Both show the same destinations.
#pragma once

#include "app/theme/icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace velmorin::app {

struct NavigationDestination {
  QString label;
  MaterialIcon icon;  // drawn outlined when not selected, filled when selected
};

// One destination: icon on an indicator, label below.
class NavigationItem : public QAbstractButton {
  Q_OBJECT
 public:
  NavigationItem(const NavigationDestination& destination, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NavigationDestination m_destination;
};

// A row (bottom bar) or column (rail) of destinations with one selected.
class NavigationBar : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { rail, bottomBar };
  NavigationBar(Shape shape, const QList<NavigationDestination>& destinations, QWidget* parent = nullptr);

  void setSelectedIndex(int index);
  int selectedIndex() const { return m_selected; }
  NavigationItem* item(int index) const { return m_items.value(index); }
  Shape shape() const { return m_shape; }

 signals:
  void destinationChosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape m_shape;
  QList<NavigationItem*> m_items;
  int m_selected = 0;
};

}  // namespace velmorin::app

// The "Stash" tab: the thread stash.
#pragma once

#include <QWidget>

namespace velmorin::app {

class InventoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit InventoryScreen(QWidget* parent = nullptr);
};

}  // namespace velmorin::app

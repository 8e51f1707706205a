// The "Patterns" tab: the pattern library.
#pragma once

#include <QWidget>

namespace velmorin::app {

class PatternInventoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PatternInventoryScreen(QWidget* parent = nullptr);
};

}  // namespace velmorin::app

// The "Tools" tab: the planning tools.
#pragma once

#include <QWidget>

namespace velmorin::app {

class ToolsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ToolsScreen(QWidget* parent = nullptr);
};

}  // namespace velmorin::app

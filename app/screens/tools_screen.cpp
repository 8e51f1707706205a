#include "app/screens/tools_screen.h"

#include "app/screens/tab_placeholder.h"

namespace velmorin::app {

ToolsScreen::ToolsScreen(QWidget* parent) : QWidget(parent) {
  buildTabPlaceholder(this, QStringLiteral("Tools"), QStringLiteral("Planning tools will appear here."));
}

}  // namespace velmorin::app

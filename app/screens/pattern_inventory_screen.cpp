#include "app/screens/pattern_inventory_screen.h"

#include "app/screens/tab_placeholder.h"

namespace velmorin::app {

PatternInventoryScreen::PatternInventoryScreen(QWidget* parent) : QWidget(parent) {
  buildTabPlaceholder(this, QStringLiteral("Patterns"), QStringLiteral("Your pattern library will appear here."));
}

}  // namespace velmorin::app

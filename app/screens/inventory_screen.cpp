#include "app/screens/inventory_screen.h"

#include "app/screens/tab_placeholder.h"

namespace velmorin::app {

InventoryScreen::InventoryScreen(QWidget* parent) : QWidget(parent) {
  buildTabPlaceholder(this, QStringLiteral("Stash"), QStringLiteral("Your thread stash will appear here."));
}

}  // namespace velmorin::app

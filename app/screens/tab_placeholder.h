// The common frame of a tab screen whose content is still to come: its app
// bar and one centred line.
#pragma once

#include <QString>

class QWidget;

namespace velmorin::app {

void buildTabPlaceholder(QWidget* screen, const QString& title, const QString& message);

}  // namespace velmorin::app

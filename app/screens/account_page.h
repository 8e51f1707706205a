// The common frame of the account pages: an app bar with a back button and a
// scrolling column at most 400 pixels wide, centred.
#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace velmorin::app {

class AppBar;

struct AccountPageParts {
  AppBar* appBar;
  QVBoxLayout* column;
};

AccountPageParts buildAccountPage(QWidget* screen, const QString& title);

}  // namespace velmorin::app

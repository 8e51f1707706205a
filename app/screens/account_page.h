// The common frame of the account pages: an app bar with a back button and a
// scrolling column at most 400 pixels wide, centred.
#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace velmorin::app {

class AppBar;

class FormField;

struct AccountPageParts {
  AppBar* appBar;
  QVBoxLayout* column;
  QLabel* heading;  // small headline, bold, centred
  QLabel* line;     // medium body, centred
  FormField* email; // the email field with its rule
};

// The page with the letter-mark logo `logoSize` pixels wide, the heading, the
// line and the email field; the screen adds the rest to `column`.
AccountPageParts buildAccountPage(QWidget* screen, const QString& title, int logoSize);

}  // namespace velmorin::app

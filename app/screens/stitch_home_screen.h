// The "Stitch" tab, where work begins. Its app bar carries the tour button and
// the account chip.
#pragma once

#include <QWidget>

class QToolButton;

namespace velmorin::app {

class AccountChip;
class AuthService;

class StitchHomeScreen : public QWidget {
  Q_OBJECT
 public:
  // Over the process's account service.
  explicit StitchHomeScreen(QWidget* parent = nullptr);
  StitchHomeScreen(AuthService& service, QWidget* parent = nullptr);

  QToolButton* tourButton() const { return m_tourButton; }
  AccountChip* accountChip() const { return m_chip; }

 private:
  QToolButton* m_tourButton;
  AccountChip* m_chip;
};

}  // namespace velmorin::app

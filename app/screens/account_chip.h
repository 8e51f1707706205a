// The account chip of the home app bar: who is signed in, and the way to the
// sign-in page or the account dialog.
#pragma once

#include <QPushButton>

namespace velmorin::app {

class AuthService;

class AccountChip : public QPushButton {
  Q_OBJECT
 public:
  static constexpr int kMaxLabelWidth = 220;
  explicit AccountChip(AuthService& service, QWidget* parent = nullptr);
  // The label before it is cut to fit.
  QString fullLabel() const { return m_label; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void onClicked();

  AuthService& m_service;
  QString m_label;
  QObject* m_watchedWindow = nullptr;
};

}  // namespace velmorin::app

// The account dialog: who is signed in, the plan, and signing out.
#pragma once

#include "app/services/auth_service.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace velmorin::app {

class AccountDialog : public QFrame {
  Q_OBJECT
 public:
  AccountDialog(AuthService& service, const AuthSession& session, QWidget* parent = nullptr);

  QPushButton* signOutButton() const { return m_signOut; }
  QPushButton* closeButton() const { return m_close; }
  // The value shown in the row labelled `label` ("Email", "Account ID", "Plan", "Cloud sync").
  QString rowValue(const QString& label) const;

  void signOut();
  void closeDialog();

 private:
  AuthService& m_service;
  QPushButton* m_signOut;
  QPushButton* m_close;
  bool m_busy = false;
};

// Opens the account dialog of the current session over `context`'s window.
AccountDialog* openAccountDialog(QWidget* context, AuthService& service);

}  // namespace velmorin::app

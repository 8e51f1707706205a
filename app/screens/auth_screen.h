// The sign-in and create-account page.
#pragma once

#include "app/services/auth_service.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmorin::app {

// The header names these types through pointers alone, so declaring them is enough; code that uses
// what an accessor returns must include that type's own header.
class AppBar;
class FormField;
class MessageBox;

class AuthScreen : public QWidget {
  Q_OBJECT
 public:
  AuthScreen(bool createAccount, AuthService& service, QWidget* parent = nullptr);
  // The page of AuthRoute.
  static void registerRoutes();

  bool createAccountMode() const { return m_createMode; }
  bool isBusy() const { return m_busy; }
  QString errorText() const;
  FormField* emailField() const { return m_email; }
  FormField* passwordField() const { return m_password; }
  FormField* displayNameField() const { return m_displayName; }
  QPushButton* submitButton() const { return m_submit; }
  QPushButton* forgotButton() const { return m_forgot; }
  QPushButton* switchButton() const { return m_switch; }

  void submit();
  void switchMode();
  void openPasswordReset();

 signals:
  // Signed in or up; the page closes itself right after.
  void signedIn(const velmorin::app::AuthSession& session);

 private:
  void applyMode();
  void setBusy(bool busy);

  // Held by reference and not owned: the service given to the constructor must outlive the page.
  AuthService& m_service;
  bool m_createMode;
  bool m_busy = false;
  // The pointers from here down have no default value, unlike m_busy, so the constructor has to
  // set them before an accessor such as emailField() reads one.
  AppBar* m_appBar;
  QLabel* m_heading;
  QLabel* m_line;
  FormField* m_email;
  FormField* m_password;
  FormField* m_displayName;
  MessageBox* m_error;
  QPushButton* m_submit;
  QPushButton* m_forgot;
  QPushButton* m_switch;
};

}  // namespace velmorin::app

// The three-step password reset page: ask for a code, set a new password, done.
#pragma once

#include "app/services/auth_service.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace velmorin::app {

class FormField;
class MessageBox;

enum class PasswordResetStep { enterEmail, enterCode, done };

class PasswordResetScreen : public QWidget {
  Q_OBJECT
 public:
  PasswordResetScreen(std::optional<QString> initialEmail, AuthService& service, QWidget* parent = nullptr);
  // The page of PasswordResetRoute.
  static void registerRoutes();

  PasswordResetStep step() const { return m_step; }
  bool isBusy() const { return m_busy; }
  QString errorText() const;
  QString infoText() const;
  FormField* emailField() const { return m_email; }
  FormField* codeField() const { return m_code; }
  FormField* newPasswordField() const { return m_newPassword; }
  QPushButton* mainButton() const { return m_main; }
  QPushButton* newCodeButton() const { return m_newCode; }

  // The main button of the step: request a code, confirm, or back to sign-in.
  void runMainAction();
  void sendNewCode();

 private:
  void requestCode();
  void confirm();
  void applyStep();
  void setBusy(bool busy);
  void finishCall(const std::optional<AuthError>& error, PasswordResetStep next, const QString& info);

  AuthService& m_service;
  PasswordResetStep m_step = PasswordResetStep::enterEmail;
  bool m_busy = false;
  QLabel* m_heading;
  QLabel* m_line;
  FormField* m_email;
  FormField* m_code;
  FormField* m_newPassword;
  MessageBox* m_info;
  MessageBox* m_error;
  QPushButton* m_main;
  QPushButton* m_newCode;
};

}  // namespace velmorin::app

/*
 * Builds a panel from one session's values and lets the user sign out or close it.
 * openAccountDialog() is the entry: it needs a current session, reuses a panel that is already
 * open and otherwise hands a new one to a modal overlay. Signing out is asynchronous: success
 * closes the overlay, while failure leaves the dialog open for another try.
 */
#include "app/screens/account_dialog.h"

#include "app/theme/app_theme.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmorin::app {

// The session is read only while the rows are built, so the values shown are a snapshot: a later
// session change does not alter an open dialog.
AccountDialog::AccountDialog(AuthService& service, const AuthSession& session, QWidget* parent)
    : QFrame(parent), m_service(service) {
  setProperty("velmorinRole", QStringLiteral("dialog"));
  setAttribute(Qt::WA_StyledBackground, true);
  setAccessibleName(QStringLiteral("Account"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(16);
  layout->addWidget(makeLabel(QStringLiteral("Account"), TextStyle::headlineSmall, this));

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->setColumnMinimumWidth(0, 90);
  struct Row {
    QString label;
    QString value;
    bool highlighted;
  };
  // The cloud row's text comes from an exact comparison: "pro+cloud" gives "Included in plan", and
  // any other entitlement, "pro" for example, gives "Not included in plan".
  const Row rows[] = {
      {QStringLiteral("Email"), session.email, false},
      {QStringLiteral("Account ID"), session.userId, false},
      {QStringLiteral("Plan"), session.entitlement, session.isPro()},
      {QStringLiteral("Cloud sync"),
       session.entitlement == QLatin1String("pro+cloud") ? QStringLiteral("Included in plan")
                                                        : QStringLiteral("Not included in plan"),
       session.hasCloudSync()},
  };
  int r = 0;
  for (const Row& row : rows) {
    QLabel* label = makeLabel(row.label, TextStyle::bodySmall, this);
    QFont labelFont = label->font();
    labelFont.setWeight(QFont::DemiBold);
    label->setFont(labelFont);
    label->setFixedWidth(90);
    QLabel* value = makeLabel(row.value, TextStyle::bodyMedium, this);
    // rowValue() finds the label again by this object name, "value:Email" for the first row, so
    // both places must build it the same way.
    value->setObjectName(QStringLiteral("value:") + row.label);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (row.highlighted) {
      QFont valueFont = value->font();
      valueFont.setWeight(QFont::DemiBold);
      value->setFont(valueFont);
      value->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(currentTheme().color(ColorRole::primary))));
    }
    grid->addWidget(label, r, 0, Qt::AlignTop);
    grid->addWidget(value, r, 1);
    ++r;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  m_close = makeButton(ButtonKind::text, QStringLiteral("Close"));
  m_signOut = makeButton(ButtonKind::text, QStringLiteral("Sign out"));
  connect(m_close, &QPushButton::clicked, this, &AccountDialog::closeDialog);
  connect(m_signOut, &QPushButton::clicked, this, &AccountDialog::signOut);
  buttons->addWidget(m_close);
  buttons->addWidget(m_signOut);
  layout->addLayout(buttons);
}

// Matches the row label exactly, including case; an unknown label gives an empty string.
QString AccountDialog::rowValue(const QString& label) const {
  auto* value = findChild<QLabel*>(QStringLiteral("value:") + label);
  return value ? value->text() : QString();
}

void AccountDialog::closeDialog() {
  if (ModalOverlay* overlay = ModalOverlay::of(this)) overlay->dismiss();
}

// The method is public, so disabling the button alone would not stop a second call; m_busy does,
// until the service answers.
void AccountDialog::signOut() {
  if (m_busy) return;
  m_busy = true;
  m_signOut->setEnabled(false);
  // The dialog may be destroyed before the answer arrives. The guarded pointer then turns null and
  // the callback leaves without touching its members.
  QPointer<AccountDialog> self(this);
  m_service.signOut([self](std::optional<AuthError> error) {
    if (self.isNull()) return;
    self->m_busy = false;
    self->m_signOut->setEnabled(true);
    if (error) {
      authErrorMessage(*error);  // writes the cause to the debug console
      showSnackBar(self, QStringLiteral("Couldn't sign out on this device. Please try again."), 4000);
      return;
    }
    self->closeDialog();
  });
}

// Returns null without a session, as the constructor needs one to read from. Asking again while
// the dialog is open returns that same dialog.
AccountDialog* openAccountDialog(QWidget* context, AuthService& service) {
  if (!service.currentSession()) return nullptr;
  if (auto* open = ModalOverlay::openPanel<AccountDialog>(context)) return open;
  auto* dialog = new AccountDialog(service, *service.currentSession());
  OverlayLayout layout;
  layout.maxWidth = 480;
  ModalOverlay::open(context, dialog, layout, true);
  return dialog;
}

}  // namespace velmorin::app

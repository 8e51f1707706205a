/*
 * Shows the service's current session as a button with a label and an icon, and opens the account
 * dialog on a click when there is a session, or the sign-in route when there is none. Label,
 * tooltip, accessible name and icon are rebuilt together by refresh(), which runs on session and
 * theme changes, on showing and when the window is resized.
 */
#include "app/screens/account_chip.h"

#include "app/controllers/account_rules.h"
#include "app/screens/account_dialog.h"
#include "app/services/auth_service.h"
#include "app/theme/icons.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/routes.h"

#include <QEvent>
#include <QFontMetrics>

namespace velmorin::app {

AccountChip::AccountChip(AuthService& service, QWidget* parent) : QPushButton(parent), m_service(service) {
  setProperty("velmorinRole", QStringLiteral("chip"));
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(18, 18));
  connect(&m_service, &AuthService::sessionChanged, this, &AccountChip::refresh);
  connect(this, &QPushButton::clicked, this, &AccountChip::onClicked);
  followTheme(this, [this] { refresh(); });
}

void AccountChip::refresh() {
  const auto& session = m_service.currentSession();
  const int windowWidth = window() ? window()->width() : width();
  m_label = accountChipLabel(session ? std::optional(session->email) : std::nullopt,
                             session ? std::optional(session->entitlement) : std::nullopt, windowWidth);
  // Only the painted text is cut, at 220 pixels; m_label keeps the whole label for the tooltip,
  // the accessible name and fullLabel().
  setText(fontMetrics().elidedText(m_label, Qt::ElideRight, kMaxLabelWidth));
  setToolTip(m_label);
  setAccessibleName(m_label);
  setIcon(materialIcon(session ? MaterialIcon::cloudDone : MaterialIcon::cloudQueue,
                       currentTheme().color(ColorRole::primary)));
}

void AccountChip::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  // The label depends on the window's width, and the window is known for sure only once the chip
  // is shown. A chip moved to another window takes its filter along, so it stops reacting to the
  // old one.
  if (m_watchedWindow != window()) {
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window();
    m_watchedWindow->installEventFilter(this);
  }
  refresh();
}

bool AccountChip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_watchedWindow && event->type() == QEvent::Resize) refresh();
  return QPushButton::eventFilter(watched, event);
}

void AccountChip::onClicked() {
  if (m_service.currentSession()) {
    openAccountDialog(this, m_service);
    return;
  }
  openRoute(this, AuthRoute{false, &m_service});
}

}  // namespace velmorin::app

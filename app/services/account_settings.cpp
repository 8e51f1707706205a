#include "app/services/account_settings.h"

#include <QSettings>

namespace velmorin::app {

AuthConfig accountServiceConfig() {
  // ~/.config/Velmorin/Velmorin.conf on Linux.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmorin"),
                     QStringLiteral("Velmorin"));
  AuthConfig config;
  config.baseUrl = QUrl(settings.value(QStringLiteral("account/service_url")).toString());
  bool ok = false;
  const int timeout = settings.value(QStringLiteral("account/timeout_ms")).toInt(&ok);
  // A time-out is always set: an unreadable or out-of-range value keeps the default.
  if (ok && timeout >= 1000 && timeout <= 120000) config.timeoutMs = timeout;
  return config;
}

}  // namespace velmorin::app

/*
 * Follows the desktop portal's colour-scheme setting over the session bus and turns each value
 * into a preference. start() subscribes to changes and sends one asynchronous read; both answers
 * pass through preferenceFromPortalValue into update(), which keeps the current preference and
 * signals only real changes. desktopWantsDark combines a preference with a palette, which decides
 * while the preference is unknown.
 */
#include "app/platform/desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace velmorin::app {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
constexpr int kPortalTimeoutMs = 3000;

}  // namespace

// Each round of the loop takes off one wrapper, at most four, so a 1 inside two variants needs two
// rounds and gives dark. A 0, a number above 2 or a value that does not convert to a number gives
// unknown.
ColorSchemePreference preferenceFromPortalValue(const QVariant& value) {
  QVariant inner = value;
  // Settings.Read wraps the value in a variant inside a variant.
  for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>();
       ++depth) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const uint number = inner.toUInt(&ok);
  if (!ok) return ColorSchemePreference::unknown;
  if (number == 1) return ColorSchemePreference::dark;
  if (number == 2) return ColorSchemePreference::light;
  return ColorSchemePreference::unknown;
}

// Compares the two lightness values with each other, not with a fixed limit: window 40 with text
// 220 is dark, while equal values count as light.
bool paletteLooksDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool desktopWantsDark(ColorSchemePreference portal, const QPalette& desktopPalette) {
  switch (portal) {
    case ColorSchemePreference::dark: return true;
    case ColorSchemePreference::light: return false;
    case ColorSchemePreference::unknown: break;
  }
  return paletteLooksDark(desktopPalette);
}

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent) {}

void DesktopColorScheme::start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the first read is sent, so a change made while that read is under way is
  // still reported.
  bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                     QStringLiteral("Read"));
  read << kAppearance << kColorScheme;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QVariant> reply = *call;
    if (reply.isError()) return;  // no portal: the palette decides
    update(preferenceFromPortalValue(reply.value()));
  });
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The signal is sent for other portal settings too, so those are dropped here.
  if (group != kAppearance || key != kColorScheme) return;
  update(preferenceFromPortalValue(value.variant()));
}

void DesktopColorScheme::update(ColorSchemePreference preference) {
  if (preference == m_preference) return;
  // Stored before the signal, so a receiver that calls preference() already sees the new value.
  m_preference = preference;
  emit preferenceChanged(preference);
}

}  // namespace velmorin::app

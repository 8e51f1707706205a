// The desktop's light or dark preference, read from the desktop portal over
// D-Bus where one runs.
#pragma once

#include <QObject>
#include <QPalette>
#include <QVariant>

class QDBusVariant;

namespace velmorin::app {

enum class ColorSchemePreference { unknown, dark, light };

// The portal's "color-scheme" value (1 prefer dark, 2 prefer light, 0 none),
// unwrapped from any D-Bus variants around it.
ColorSchemePreference preferenceFromPortalValue(const QVariant& value);

// Whether a palette draws light text on a dark window.
bool paletteLooksDark(const QPalette& palette);

// Dark when the portal prefers dark, light when it prefers light; otherwise as
// the desktop's own palette looks.
bool desktopWantsDark(ColorSchemePreference portal, const QPalette& desktopPalette);

// Follows the portal's colour-scheme setting. Every D-Bus call is asynchronous;
// without a session bus or portal the preference stays unknown.
class DesktopColorScheme : public QObject {
  Q_OBJECT
 public:
  explicit DesktopColorScheme(QObject* parent = nullptr);

  // Asks the portal once and subscribes to its changes.
  void start();
  ColorSchemePreference preference() const { return m_preference; }

 signals:
  void preferenceChanged(velmorin::app::ColorSchemePreference preference);

 private slots:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void update(ColorSchemePreference preference);

  ColorSchemePreference m_preference = ColorSchemePreference::unknown;
};

}  // namespace velmorin::app

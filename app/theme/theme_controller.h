// Installs the light or dark theme in the application and follows the
// desktop's preference, animating each change.
#pragma once

#include "app/platform/desktop_color_scheme.h"
#include "app/theme/app_theme.h"

#include <QObject>
#include <QPalette>

#include <functional>

class QVariantAnimation;

namespace velmorin::app {

class ThemeController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAnimationMs = 200;

  // `desktopPalette` is the desktop's own palette, read before any theme is applied.
  explicit ThemeController(const QPalette& desktopPalette, QObject* parent = nullptr);

  // The process's controller, or null before one was made.
  ~ThemeController() override;

  static ThemeController* instance();

  // Applies the theme the desktop asks for now and starts following the portal.
  void start();
  // Moves to the dark (or light) theme; animated unless `animate` is false.
  void setDark(bool dark, bool animate = true);
  bool isDark() const { return m_dark; }
  // The desktop's own palette changed while running (its theme was switched):
  // without a portal preference it decides light or dark again.
  void desktopPaletteChanged(const QPalette& desktopPalette);

 signals:
  // The theme in use changed (every step of an animation included).
  void themeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(const VelmorinTheme& theme);
  void onPreference(ColorSchemePreference preference);

  QPalette m_desktopPalette;
  DesktopColorScheme m_portal;
  QVariantAnimation* m_animation = nullptr;
  VelmorinTheme m_from;
  VelmorinTheme m_to;
  bool m_dark = false;
  bool m_desktopCheckQueued = false;
};

// Applies `theme` to the application (palette, style sheet, font) and records it
// as the current theme.
void applyThemeToApplication(const VelmorinTheme& theme);

// Runs `refresh` now and again on every theme change while `context` lives.
void followTheme(QObject* context, const std::function<void()>& refresh);

}  // namespace velmorin::app

// The application's look: the light and dark colour schemes, the three status
// colours, the text styles and the Qt palette and style sheet built from them.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

class QWidget;

namespace velmorin::app {

// The colour roles of a scheme, in the order of the role table in app_theme.cpp.
enum class ColorRole {
  primary,
  onPrimary,
  primaryContainer,
  onPrimaryContainer,
  secondary,
  onSecondary,
  secondaryContainer,
  onSecondaryContainer,
  tertiary,
  onTertiary,
  tertiaryContainer,
  onTertiaryContainer,
  error,
  onError,
  errorContainer,
  onErrorContainer,
  surface,
  onSurface,
  surfaceContainerLowest,
  surfaceContainerLow,
  surfaceContainer,
  surfaceContainerHigh,
  surfaceContainerHighest,
  onSurfaceVariant,
  outline,
  outlineVariant,
  shadow,
  scrim,
  inverseSurface,
  onInverseSurface,
  inversePrimary,
  surfaceTint,
};
inline constexpr std::size_t kColorRoleCount = static_cast<std::size_t>(ColorRole::surfaceTint) + 1;

// One colour per role.
class VelmorinColorScheme {
 public:
  QColor color(ColorRole role) const { return m_colors[static_cast<std::size_t>(role)]; }
  void setColor(ColorRole role, QColor value) { m_colors[static_cast<std::size_t>(role)] = value; }

  // Every role interpolated linearly (in RGBA) between this scheme and `other` at t.
  VelmorinColorScheme lerp(const VelmorinColorScheme& other, double t) const;
  bool operator==(const VelmorinColorScheme&) const = default;

 private:
  std::array<QColor, kColorRoleCount> m_colors{};
};

VelmorinColorScheme velmorinLightScheme();
VelmorinColorScheme velmorinDarkScheme();

// The status colours that screens use for good, doubtful and bad states.
struct VelmorinSemantics {
  QColor success;
  QColor warning;
  QColor danger;

  static VelmorinSemantics light();
  static VelmorinSemantics dark();

  // Each colour interpolated between this and `other` at t; this unchanged when
  // `other` is null (a theme that carries no status colours).
  VelmorinSemantics lerp(const VelmorinSemantics* other, double t) const;
  bool operator==(const VelmorinSemantics&) const = default;
};

// A complete theme: its scheme and the one extension it may carry.
struct VelmorinTheme {
  VelmorinColorScheme scheme;
  std::optional<VelmorinSemantics> semantics;
  bool dark = false;

  // The theme's status colours, or the light ones when it carries none.
  VelmorinSemantics semantic() const { return semantics.value_or(VelmorinSemantics::light()); }
  QColor color(ColorRole role) const { return scheme.color(role); }

  // The theme at fraction t of the way to `other` (colours and status colours).
  VelmorinTheme lerp(const VelmorinTheme& other, double t) const;
  bool operator==(const VelmorinTheme&) const = default;
};

// Builds a theme from a scheme and its status colours.
VelmorinTheme velmorinTheme(const VelmorinColorScheme& scheme, const VelmorinSemantics& semantics, bool dark);
VelmorinTheme velmorinLightTheme();
VelmorinTheme velmorinDarkTheme();

// The theme in use by the application (the light theme until one is applied).
const VelmorinTheme& currentTheme();
void setCurrentTheme(const VelmorinTheme& theme);

// The colour of `role` in the theme in use.
inline QColor themeColor(ColorRole role) { return currentTheme().color(role); }

// `color` with its alpha set to `alpha` (0 to 1), whatever it was before.
inline QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// The status colours of the theme that `context` is shown with.
VelmorinSemantics semanticOf(const QWidget* context);

// Text styles of the design system in the application's type face.
enum class TextStyle {
  headlineSmall,  // 24
  titleLarge,     // 22
  titleMedium,    // 16, weight 500
  titleSmall,     // 14, weight 500
  bodyLarge,      // 17
  bodyMedium,     // 15
  bodySmall,      // 13
  labelLarge,     // 14, weight 500
  labelMedium,    // 12, weight 500
  labelSmall,     // 11, weight 500
  appBarTitle,    // 22, weight 700, letter spacing -0.3
};
QFont textStyle(TextStyle style);

// The font families for all text: Quicksand with the symbol fallbacks.
QStringList velmorinFontFamilies();

namespace VelmorinTextStyles {
// A copy of `base` in the monospaced families used for codes, counts and measures.
QFont code(const QFont& base);
}  // namespace VelmorinTextStyles

// The Qt palette of a theme.
QPalette paletteFor(const VelmorinTheme& theme);
// The application style sheet of a theme (buttons, cards, fields, navigation).
QString styleSheetFor(const VelmorinTheme& theme);

// Colour as "#rrggbb" or "rgba(r,g,b,a)" for style sheets.
QString cssColor(const QColor& color);

}  // namespace velmorin::app

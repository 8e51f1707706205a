/*
 * Turns one table of light and dark colours into complete themes, and a theme into what Qt draws
 * with: a palette, a style sheet and fonts. The theme in use sits in a single process-wide slot
 * that setCurrentTheme overwrites and currentTheme reads. Storing a theme there restyles nothing
 * by itself; the caller still has to build the palette and style sheet from it and apply them.
 * Themes can also be blended, colour by colour, for a gradual change from one to the other.
 */
#include "app/theme/app_theme.h"

#include <QWidget>

#include <cmath>
#include <iterator>

namespace velmorin::app {
namespace {

// Colours are held as plain QRgb numbers so that the whole table can be a compile-time constant;
// schemeFromTable makes QColor values of them.
struct RoleColors {
  ColorRole role;
  QRgb light;
  QRgb dark;
};

// The one translucent colour of the table: black with alpha 138 of 255, about 54 percent, and the
// same in both schemes. The other rows use qRgb, which sets alpha to 255.
constexpr QRgb kScrim = qRgba(0, 0, 0, 0x8A);

// Every role's light and dark colour.
constexpr RoleColors kRoleColors[] = {
    {ColorRole::primary, qRgb(0x1F, 0x2C, 0x49), qRgb(0xAA, 0xB6, 0xDE)},
    {ColorRole::onPrimary, qRgb(0xFB, 0xF7, 0xEE), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::primaryContainer, qRgb(0x3C, 0x48, 0x62), qRgb(0x3C, 0x48, 0x62)},
    {ColorRole::onPrimaryContainer, qRgb(0xFB, 0xF7, 0xEE), qRgb(0xF7, 0xF2, 0xE8)},
    {ColorRole::secondary, qRgb(0xB8, 0x35, 0x2C), qRgb(0xEB, 0x6A, 0x60)},
    {ColorRole::onSecondary, qRgb(0xFB, 0xF7, 0xEE), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::secondaryContainer, qRgb(0xF2, 0xA1, 0x99), qRgb(0x5C, 0x2A, 0x28)},
    {ColorRole::onSecondaryContainer, qRgb(0x1F, 0x2C, 0x49), qRgb(0xF2, 0xA1, 0x99)},
    {ColorRole::tertiary, qRgb(0x3F, 0xA8, 0x9B), qRgb(0x57, 0xBE, 0xAF)},
    {ColorRole::onTertiary, qRgb(0x1F, 0x2C, 0x49), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::tertiaryContainer, qRgb(0x8F, 0xCF, 0xC5), qRgb(0x17, 0x45, 0x3F)},
    {ColorRole::onTertiaryContainer, qRgb(0x1F, 0x2C, 0x49), qRgb(0x8F, 0xCF, 0xC5)},
    {ColorRole::error, qRgb(0xB8, 0x35, 0x2C), qRgb(0xF2, 0x86, 0x7D)},
    {ColorRole::onError, qRgb(0xFB, 0xF7, 0xEE), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::errorContainer, qRgb(0xF2, 0xA1, 0x99), qRgb(0x5C, 0x2A, 0x28)},
    {ColorRole::onErrorContainer, qRgb(0x1F, 0x2C, 0x49), qRgb(0xF2, 0xA1, 0x99)},
    {ColorRole::surface, qRgb(0xFB, 0xF7, 0xEE), qRgb(0x1F, 0x2C, 0x49)},
    {ColorRole::onSurface, qRgb(0x1F, 0x2C, 0x49), qRgb(0xF7, 0xF2, 0xE8)},
    {ColorRole::surfaceContainerLowest, qRgb(0xFB, 0xF7, 0xEE), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::surfaceContainerLow, qRgb(0xF7, 0xF2, 0xE8), qRgb(0x14, 0x1B, 0x2E)},
    {ColorRole::surfaceContainer, qRgb(0xF7, 0xF2, 0xE8), qRgb(0x2A, 0x36, 0x54)},
    {ColorRole::surfaceContainerHigh, qRgb(0xF7, 0xF2, 0xE8), qRgb(0x2A, 0x36, 0x54)},
    {ColorRole::surfaceContainerHighest, qRgb(0xF7, 0xF2, 0xE8), qRgb(0x2A, 0x36, 0x54)},
    {ColorRole::onSurfaceVariant, qRgb(0x3C, 0x48, 0x62), qRgb(0xC7, 0xCA, 0xD6)},
    {ColorRole::outline, qRgb(0x3C, 0x48, 0x62), qRgb(0x6B, 0x76, 0x95)},
    {ColorRole::outlineVariant, qRgb(0xD7, 0xCF, 0xC0), qRgb(0x39, 0x43, 0x5E)},
    {ColorRole::shadow, qRgb(0, 0, 0), qRgb(0, 0, 0)},
    {ColorRole::scrim, kScrim, kScrim},
    {ColorRole::inverseSurface, qRgb(0x1F, 0x2C, 0x49), qRgb(0xF7, 0xF2, 0xE8)},
    {ColorRole::onInverseSurface, qRgb(0xF7, 0xF2, 0xE8), qRgb(0x1F, 0x2C, 0x49)},
    {ColorRole::inversePrimary, qRgb(0xF2, 0xA1, 0x99), qRgb(0x3C, 0x48, 0x62)},
    {ColorRole::surfaceTint, qRgb(0x1F, 0x2C, 0x49), qRgb(0xAA, 0xB6, 0xDE)},
};
// Compares only the number of rows with the number of roles. When a role is added, its row must
// name that role: a second row for an old role would satisfy the count and leave the new role
// without a colour.
static_assert(std::size(kRoleColors) == kColorRoleCount, "every colour role has its colours");

// Each row is stored under the role it names, so the order of the rows does not affect the result.
VelmorinColorScheme schemeFromTable(bool dark) {
  VelmorinColorScheme scheme;
  for (const RoleColors& row : kRoleColors) {
    // fromRgba keeps the alpha of the table; fromRgb would ignore it and make the scrim solid
    // black.
    scheme.setColor(row.role, QColor::fromRgba(dark ? row.dark : row.light));
  }
  return scheme;
}

// Mixes each channel separately and rounds to the nearest whole value. At t = 0.25, a red of 31
// going to 170 gives 31 + 139 * 0.25 = 65.75, so 66. t has to stay within 0 to 1, since a value
// beyond can push a channel out of 0 to 255, which QColor treats as an invalid colour.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                mix(a.alpha(), b.alpha()));
}

// `color` with its alpha multiplied by `opacity`.
QColor scaledAlpha(QColor color, double opacity) {
  // Scales the alpha already there, whereas withAlpha in the header replaces it. An opaque colour
  // at 0.38 ends with alpha 97 of 255.
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

// Created on first use, so it is ready even for code that asks for the theme during start-up.
// Later writes take no lock, so reading and setting the theme belong on one thread.
VelmorinTheme& themeSlot() {
  static VelmorinTheme theme = velmorinLightTheme();
  return theme;
}

}  // namespace

VelmorinColorScheme VelmorinColorScheme::lerp(const VelmorinColorScheme& other, double t) const {
  VelmorinColorScheme out;
  for (std::size_t i = 0; i < kColorRoleCount; ++i) {
    out.m_colors[i] = lerpColor(m_colors[i], other.m_colors[i], t);
  }
  return out;
}

VelmorinColorScheme velmorinLightScheme() { return schemeFromTable(false); }
VelmorinColorScheme velmorinDarkScheme() { return schemeFromTable(true); }

// The three values follow the field order success, warning, danger. Danger has the same value as
// the light error role but is written out separately, so a change to one does not reach the other;
// the dark set below is tied to the dark error role in the same way.
VelmorinSemantics VelmorinSemantics::light() {
  return {QColor(0x2E, 0x7D, 0x32), QColor(0x8A, 0x52, 0x00), QColor(0xB8, 0x35, 0x2C)};
}

VelmorinSemantics VelmorinSemantics::dark() {
  return {QColor(0x7F, 0xC7, 0x84), QColor(0xE8, 0xB4, 0x5A), QColor(0xF2, 0x86, 0x7D)};
}

VelmorinSemantics VelmorinSemantics::lerp(const VelmorinSemantics* other, double t) const {
  if (other == nullptr) return *this;
  return {lerpColor(success, other->success, t), lerpColor(warning, other->warning, t),
          lerpColor(danger, other->danger, t)};
}

// Blends the scheme for every t, but treats the optional status colours and the dark flag by rules
// of their own, since neither can simply be interpolated.
VelmorinTheme VelmorinTheme::lerp(const VelmorinTheme& other, double t) const {
  VelmorinTheme out;
  out.scheme = scheme.lerp(other.scheme, t);
  if (semantics) {
    // When the other theme has no status colours, a null pointer makes the blend keep this theme's
    // own for the whole way.
    out.semantics = semantics->lerp(other.semantics ? &*other.semantics : nullptr, t);
  } else {
    // With none on this side there is nothing to blend from, so the other theme's are taken as
    // they are at every t, and the result has none if both lack them.
    out.semantics = other.semantics;
  }
  // A flag has no middle, so it switches halfway: 0.49 still gives this theme's value, 0.5 already
  // the other's.
  out.dark = t < 0.5 ? dark : other.dark;
  return out;
}

VelmorinTheme velmorinTheme(const VelmorinColorScheme& scheme, const VelmorinSemantics& semantics, bool dark) {
  // Aggregate initialisation: the values must follow the order in which VelmorinTheme declares its
  // fields.
  return VelmorinTheme{scheme, semantics, dark};
}

VelmorinTheme velmorinLightTheme() {
  return velmorinTheme(velmorinLightScheme(), VelmorinSemantics::light(), false);
}

VelmorinTheme velmorinDarkTheme() {
  return velmorinTheme(velmorinDarkScheme(), VelmorinSemantics::dark(), true);
}

// The reference leads to the slot itself, so one that is held on to shows the new theme after the
// next setCurrentTheme. Copy the theme where the old colours are still needed, for instance as the
// start of a blend.
const VelmorinTheme& currentTheme() { return themeSlot(); }
void setCurrentTheme(const VelmorinTheme& theme) { themeSlot() = theme; }

VelmorinSemantics semanticOf(const QWidget* /*context*/) {
  // One theme serves every window of the application.
  return currentTheme().semantic();
}

QStringList velmorinFontFamilies() {
  // fontconfig names the second symbol face "Noto Sans Symbols2"; both spellings
  // are listed so either installation is found.
  return {QStringLiteral("Quicksand"), QStringLiteral("Roboto"), QStringLiteral("Noto Sans Symbols"),
          QStringLiteral("Noto Sans Symbols 2"), QStringLiteral("Noto Sans Symbols2")};
}

// Starts from the application's default font and overrides family, size and weight, so other
// attributes of that default carry over. Sizes are in pixels, not points, and so do not depend on
// the screen's reported resolution.
QFont textStyle(TextStyle style) {
  QFont font;
  font.setFamilies(velmorinFontFamilies());
  auto set = [&font](int pixels, int weight) {
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
  };
  // There is no default branch, so the compiler can warn about a style left out here; such a style
  // would keep the default font's size and weight.
  switch (style) {
    case TextStyle::headlineSmall: set(24, 400); break;
    case TextStyle::titleLarge: set(22, 400); break;
    case TextStyle::titleMedium: set(16, 500); break;
    case TextStyle::titleSmall: set(14, 500); break;
    case TextStyle::bodyLarge: set(17, 400); break;
    case TextStyle::bodyMedium: set(15, 400); break;
    case TextStyle::bodySmall: set(13, 400); break;
    case TextStyle::labelLarge: set(14, 500); break;
    case TextStyle::labelMedium: set(12, 500); break;
    case TextStyle::labelSmall: set(11, 500); break;
    case TextStyle::appBarTitle:
      set(22, 700);
      // Moves the letters closer together by 0.3 pixels, whatever the font size.
      font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
      break;
  }
  return font;
}

namespace VelmorinTextStyles {
// Only the family choice changes; size, weight and letter spacing stay those of the base. Families
// are tried in order, so the symbol faces at the end serve just the characters that the earlier
// ones lack.
QFont code(const QFont& base) {
  QFont font = base;
  // Every face on this list is monospaced, so its figures are all one width.
  font.setFamilies({QStringLiteral("Roboto Mono"), QStringLiteral("SF Mono"), QStringLiteral("Menlo"),
                    QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace"),
                    QStringLiteral("Roboto"), QStringLiteral("Noto Sans Symbols"),
                    QStringLiteral("Noto Sans Symbols 2"), QStringLiteral("Noto Sans Symbols2")});
  // The hint guides Qt's choice of a substitute when a named family is not installed.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}
}  // namespace VelmorinTextStyles

QString cssColor(const QColor& color) {
  // The hex form drops alpha, so it is used for opaque colours alone. The scrim, for example,
  // becomes rgba(0,0,0,138), with alpha written on the 0 to 255 scale.
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// setColor without a colour group writes the active, inactive and disabled groups alike, so the
// general colours come first and the disabled text colours are put over them at the end. In the
// opposite order the disabled shades would be lost.
QPalette paletteFor(const VelmorinTheme& theme) {
  auto c = [&theme](ColorRole role) { return theme.color(role); };
  QPalette p;
  p.setColor(QPalette::Window, c(ColorRole::surfaceContainerLow));
  p.setColor(QPalette::WindowText, c(ColorRole::onSurface));
  p.setColor(QPalette::Base, c(ColorRole::surface));
  p.setColor(QPalette::AlternateBase, c(ColorRole::surfaceContainer));
  p.setColor(QPalette::Text, c(ColorRole::onSurface));
  p.setColor(QPalette::Button, c(ColorRole::surfaceContainer));
  p.setColor(QPalette::ButtonText, c(ColorRole::onSurface));
  p.setColor(QPalette::BrightText, c(ColorRole::onPrimary));
  p.setColor(QPalette::Highlight, c(ColorRole::primary));
  p.setColor(QPalette::HighlightedText, c(ColorRole::onPrimary));
  p.setColor(QPalette::ToolTipBase, c(ColorRole::inverseSurface));
  p.setColor(QPalette::ToolTipText, c(ColorRole::onInverseSurface));
  p.setColor(QPalette::PlaceholderText, c(ColorRole::onSurfaceVariant));
  p.setColor(QPalette::Link, c(ColorRole::primary));
  p.setColor(QPalette::LinkVisited, c(ColorRole::primary));
  p.setColor(QPalette::Light, c(ColorRole::surfaceContainerLowest));
  p.setColor(QPalette::Midlight, c(ColorRole::outlineVariant));
  p.setColor(QPalette::Mid, c(ColorRole::outlineVariant));
  p.setColor(QPalette::Dark, c(ColorRole::outline));
  p.setColor(QPalette::Shadow, c(ColorRole::shadow));
  const QColor disabledText = scaledAlpha(c(ColorRole::onSurface), 0.38);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabledText);
  }
  return p;
}

// The rules select widgets by their dynamic property velmorinRole, so a widget without it gets
// only the plain type rules. Qt evaluates such selectors when it polishes a widget; after a later
// change of the property, the style has to be polished again for the new look to appear. The
// multi-argument arg calls fill their placeholders in a single pass, and the arguments must keep
// the order of the numbers.
QString styleSheetFor(const VelmorinTheme& theme) {
  auto c = [&theme](ColorRole role) { return cssColor(theme.color(role)); };
  // Disabled and hover shades are derived from theme colours by alpha, so they follow a change of
  // scheme without table rows of their own.
  const QString disabledFg = cssColor(scaledAlpha(theme.color(ColorRole::onSurface), 0.38));
  const QString disabledBg = cssColor(scaledAlpha(theme.color(ColorRole::onSurface), 0.12));
  const QString indicator = cssColor(scaledAlpha(theme.color(ColorRole::primary), 0.14));
  QString css;
  css += QStringLiteral(
             "QPushButton[velmorinRole=\"filled\"] { background: %1; color: %2; border: none; border-radius: 12px;"
             " padding: 14px 20px; font-size: 15px; font-weight: 600; }\n"
             "QPushButton[velmorinRole=\"filled\"]:disabled { background: %3; color: %4; }\n")
             .arg(c(ColorRole::secondary), c(ColorRole::onSecondary), disabledBg, disabledFg);
  css += QStringLiteral(
             "QPushButton[velmorinRole=\"raised\"] { background: %1; color: %2; border: none; border-radius: 12px;"
             " padding: 10px 18px; }\n"
             "QPushButton[velmorinRole=\"raised\"]:disabled { background: %3; color: %4; }\n")
             .arg(c(ColorRole::primary), c(ColorRole::onPrimary), disabledBg, disabledFg);
  // %1 appears twice and is replaced in both places, so text and border share one colour until the
  // disabled rule separates them.
  css += QStringLiteral(
             "QPushButton[velmorinRole=\"outlined\"] { background: transparent; color: %1; border: 1.5px solid %1;"
             " border-radius: 12px; padding: 14px 20px; }\n"
             "QPushButton[velmorinRole=\"outlined\"]:disabled { color: %2; border-color: %3; }\n")
             .arg(c(ColorRole::primary), disabledFg, disabledBg);
  css += QStringLiteral(
             "QPushButton[velmorinRole=\"text\"] { background: transparent; color: %1; border: none;"
             " border-radius: 12px; padding: 8px 12px; }\n"
             "QPushButton[velmorinRole=\"text\"]:hover { background: %2; }\n"
             "QPushButton[velmorinRole=\"text\"]:disabled { color: %3; }\n")
             .arg(c(ColorRole::primary), indicator, disabledFg);
  // The radius of 20px equals half the height of a button with a 24px icon and 8px padding on each
  // side, which makes its hover background a circle.
  css += QStringLiteral(
             "QToolButton[velmorinRole=\"icon\"] { background: transparent; border: none; border-radius: 20px;"
             " padding: 8px; }\n"
             "QToolButton[velmorinRole=\"icon\"]:hover { background: %1; }\n"
             "QPushButton[velmorinRole=\"chip\"] { background: %2; color: %3; border: 1px solid %4;"
             " border-radius: 8px; padding: 6px 12px; text-align: left; }\n")
             .arg(indicator, c(ColorRole::surface), c(ColorRole::onSurface), c(ColorRole::outlineVariant));
  css += QStringLiteral(
             "QFrame[velmorinRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n"
             "QFrame[velmorinRole=\"errorBox\"] { background: %3; border: none; border-radius: 8px; }\n"
             "QFrame[velmorinRole=\"errorBox\"] QLabel { color: %4; background: transparent; }\n"
             "QFrame[velmorinRole=\"infoBox\"] { background: %5; border: none; border-radius: 8px; }\n"
             "QFrame[velmorinRole=\"infoBox\"] QLabel { color: %6; background: transparent; }\n")
             .arg(c(ColorRole::surface), c(ColorRole::outlineVariant), c(ColorRole::errorContainer),
                  c(ColorRole::onErrorContainer), c(ColorRole::surfaceContainerHighest),
                  c(ColorRole::onSurfaceVariant));
  // The snack bar's button rules name the surrounding frame too, which makes them more specific
  // than the general text button rules above, so their colours win inside the bar. The frame
  // itself gets no background from this sheet.
  css += QStringLiteral(
             "QFrame[velmorinRole=\"appBar\"] { background: %1; border: none; }\n"
             "QFrame[velmorinRole=\"dialog\"] { background: %2; border: none; border-radius: 20px; }\n"
             "QFrame[velmorinRole=\"snackBar\"] QLabel { color: %3; background: transparent; }\n"
             "QFrame[velmorinRole=\"snackBar\"] QPushButton[velmorinRole=\"text\"] { color: %4; }\n"
             "QFrame[velmorinRole=\"snackBar\"] QPushButton[velmorinRole=\"text\"]:hover { background: %5; }\n"
             "QFrame[velmorinRole=\"divider\"] { background: %6; border: none; }\n")
             .arg(c(ColorRole::surfaceContainerLow), c(ColorRole::surface), c(ColorRole::onInverseSurface),
                  c(ColorRole::inversePrimary), cssColor(scaledAlpha(theme.color(ColorRole::onInverseSurface), 0.12)),
                  c(ColorRole::outlineVariant));
  // On focus the border grows from 1px to 2px while the padding shrinks from 12px to 11px. Both
  // add up to 13px, so the text does not move; change the two together. The scroll bar handle's
  // radius is half the bar's width of 8px, which rounds its ends, and zero-height line controls
  // remove the arrow buttons. The last rule clears the scroll area's viewport and the content
  // widget in it, so that the background behind shows through.
  css += QStringLiteral(
             "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 12px; }\n"
             "QLineEdit:focus { border: 2px solid %4; padding: 11px; }\n"
             "QLineEdit:disabled { color: %5; }\n"
             "QLabel[velmorinRole=\"fieldError\"] { color: %6; }\n"
             "QLabel[velmorinRole=\"fieldHint\"], QLabel[velmorinRole=\"variant\"] { color: %7; }\n"
             "QScrollArea { background: transparent; border: none; }\n"
             "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
             "QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 24px; }\n"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n"
             "QScrollArea > QWidget > QWidget { background: transparent; }\n")
             .arg(c(ColorRole::surface), c(ColorRole::onSurface), c(ColorRole::outlineVariant),
                  c(ColorRole::primary), disabledFg, c(ColorRole::error), c(ColorRole::onSurfaceVariant));
  return css;
}

}  // namespace velmorin::app

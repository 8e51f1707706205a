#include "app/theme/theme_controller.h"

#include <QApplication>
#include <QStyleHints>
#include <QTimer>
#include <QStyleFactory>
#include <QVariantAnimation>

namespace velmorin::app {
namespace {
ThemeController* g_controller = nullptr;

// The palette the desktop's theme gives now. The application's palette is
// its own; cleared for a moment, the application falls back to the
// desktop's, which is read and then replaced by ours again.
QPalette currentDesktopPalette() {
  const QPalette ours = QApplication::palette();
  QApplication::setPalette(QPalette());
  const QPalette desktop = QApplication::palette();
  QApplication::setPalette(ours);
  return desktop;
}

}  // namespace

void applyThemeToApplication(const VelmorinTheme& theme) {
  setCurrentTheme(theme);
  if (qApp == nullptr) return;
  static bool styled = false;
  if (!styled) {
    // Fusion draws everything from the palette and style sheet, the same on
    // every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setFont(textStyle(TextStyle::bodyMedium));
    styled = true;
  }
  QApplication::setPalette(paletteFor(theme));
  qApp->setStyleSheet(styleSheetFor(theme));
}

void followTheme(QObject* context, const std::function<void()>& refresh) {
  refresh();
  if (ThemeController* controller = ThemeController::instance()) {
    QObject::connect(controller, &ThemeController::themeChanged, context, refresh);
  }
}

ThemeController::ThemeController(const QPalette& desktopPalette, QObject* parent)
    : QObject(parent), m_desktopPalette(desktopPalette), m_from(velmorinLightTheme()), m_to(velmorinLightTheme()) {
  g_controller = this;
  m_animation = new QVariantAnimation(this);
  m_animation->setDuration(kAnimationMs);
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(1.0);
  connect(m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& t) { apply(m_from.lerp(m_to, t.toDouble())); });
  connect(&m_portal, &DesktopColorScheme::preferenceChanged, this, &ThemeController::onPreference);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // Qt tells of a change of the desktop's scheme itself.
  if (qGuiApp) {
    connect(qGuiApp->styleHints(), &QStyleHints::colorSchemeChanged, this, [this](Qt::ColorScheme scheme) {
      if (scheme != Qt::ColorScheme::Unknown && m_portal.preference() == ColorSchemePreference::unknown) {
        setDark(scheme == Qt::ColorScheme::Dark);
      }
    });
  }
#endif
  // A switch of the desktop's theme reaches every window as a theme change.
  if (qApp) qApp->installEventFilter(this);
}

ThemeController::~ThemeController() {
  if (g_controller == this) g_controller = nullptr;
}

ThemeController* ThemeController::instance() { return g_controller; }

void ThemeController::start() {
  m_dark = desktopWantsDark(ColorSchemePreference::unknown, m_desktopPalette);
  apply(m_dark ? velmorinDarkTheme() : velmorinLightTheme());
  m_portal.start();
}

void ThemeController::setDark(bool dark, bool animate) {
  if (dark == m_dark) return;
  m_dark = dark;
  m_from = currentTheme();
  m_to = dark ? velmorinDarkTheme() : velmorinLightTheme();
  m_animation->stop();
  if (animate) {
    m_animation->start();
  } else {
    apply(m_to);
  }
}

void ThemeController::apply(const VelmorinTheme& theme) {
  applyThemeToApplication(theme);
  emit themeChanged();
}

void ThemeController::desktopPaletteChanged(const QPalette& desktopPalette) {
  m_desktopPalette = desktopPalette;
  setDark(desktopWantsDark(m_portal.preference(), m_desktopPalette));
}

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
  // Each window hears of it: the palette is read once, after they all have.
  if (event->type() == QEvent::ThemeChange && watched->isWindowType() && !m_desktopCheckQueued) {
    m_desktopCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
      m_desktopCheckQueued = false;
      desktopPaletteChanged(currentDesktopPalette());
    });
  }
  return QObject::eventFilter(watched, event);
}

void ThemeController::onPreference(ColorSchemePreference preference) {
  setDark(desktopWantsDark(preference, m_desktopPalette));
}

}  // namespace velmorin::app

/*
 * Adds the application's font files to Qt, offers their licence texts, and draws text off screen
 * ahead of time so that glyphs are already loaded when a screen first paints. The warm-up runs on
 * the event loop as a chain of zero-delay timers that share one list of fonts and stop when their
 * context object dies. Fonts have to be registered before the warm-up, or it would load fallback
 * faces instead.
 */
#include "app/theme/app_fonts.h"

#include "app/platform/font_files.h"
#include "app/util/licence_registry.h"

#include "app/theme/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace velmorin::app {

const QList<FontLicence>& fontLicenceTable() {
  static const QList<FontLicence> table = {
      {QStringLiteral("Quicksand"), QStringLiteral("OFL.txt")},
      {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu-LICENSE.txt")},
      {QStringLiteral("Noto Sans Symbols"), QStringLiteral("NotoSansSymbols-OFL.txt")},
      {QStringLiteral("Noto Sans Symbols 2"), QStringLiteral("NotoSansSymbols2-OFL.txt")},
      {QStringLiteral("Material Icons"), QStringLiteral("MaterialIcons-LICENSE.txt")},
  };
  return table;
}

int registerApplicationFonts() {
  int added = 0;
  for (const QString& file : applicationFontFiles()) {
    // addApplicationFont answers -1 for a file it cannot load, so such a file is passed over and
    // not counted.
    if (QFontDatabase::addApplicationFont(file) >= 0) ++added;
  }
  return added;
}

namespace {

// The fonts of the text styles and the monospaced codes, in the order the
// warm-up takes them.
QList<QFont> warmedFonts() {
  QList<QFont> fonts;
  for (TextStyle style : {TextStyle::bodyMedium, TextStyle::labelLarge, TextStyle::bodySmall, TextStyle::titleMedium,
                          TextStyle::labelMedium, TextStyle::titleSmall, TextStyle::appBarTitle, TextStyle::labelSmall,
                          TextStyle::bodyLarge, TextStyle::titleLarge, TextStyle::headlineSmall}) {
    fonts << textStyle(style);
  }
  fonts << VelmorinTextStyles::code(textStyle(TextStyle::bodySmall))
        << VelmorinTextStyles::code(textStyle(TextStyle::bodyMedium));
  return fonts;
}

void drawOffScreen(const QFont& font, const QString& sample) {
  // Wide enough that every glyph of the line lands inside the picture.
  QImage scratch(2400, 40, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  QPainter painter(&scratch);
  painter.setFont(font);
  painter.drawText(QPointF(0, 30), sample);
}

void warmFont(const QFont& font) {
  // Built once: the 95 printable ASCII characters from space to tilde, then the ellipsis, the
  // middle dot and the multiplication sign.
  static const QString sample = [] {
    QString text;
    for (char16_t c = 0x20; c < 0x7f; ++c) text += QChar(c);
    return text + QStringLiteral("\u2026\u00b7\u00d7");
  }();
  drawOffScreen(font, sample);
}

// Each turn draws one font and queues the next, so input and painting get their chance in between.
// The 13 fonts take 13 turns; one more finds the list empty and ends the chain.
void warmNextFont(const std::shared_ptr<QList<QFont>>& fonts, const QPointer<QObject>& context) {
  if (!context || fonts->isEmpty()) return;
  warmFont(fonts->takeFirst());
  QTimer::singleShot(0, context.data(), [fonts, context] { warmNextFont(fonts, context); });
}

}  // namespace

void prepareTextStyles(QObject* context) {
  static bool started = false;
  // A null context leaves the flag unset, so a later call with a real one can still start the
  // warm-up.
  if (started || !context) return;
  started = true;
  auto fonts = std::make_shared<QList<QFont>>(warmedFonts());
  QPointer<QObject> guard(context);
  QTimer::singleShot(0, context, [fonts, guard] { warmNextFont(fonts, guard); });
}

void prepareFont(QObject* context, const QFont& font, const QString& sample) {
  if (!context) return;
  QTimer::singleShot(0, context, [font, sample] { drawOffScreen(font, sample); });
}

void registerFontLicences() {
  LicenceRegistry::instance().addSource([] {
    QList<LicenceEntry> entries;
    for (const FontLicence& licence : fontLicenceTable()) {
      QFile file(QStringLiteral(":/assets/fonts/") + licence.file);
      QString text;
      // A file that cannot be opened still yields an entry for its family, with an empty text.
      if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
      entries.append({licence.family, text});
    }
    return entries;
  });
}

}  // namespace velmorin::app

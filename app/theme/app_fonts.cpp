#include "app/theme/app_fonts.h"

#include "app/platform/font_files.h"
#include "app/util/licence_registry.h"

#include <QFile>
#include <QFontDatabase>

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
    if (QFontDatabase::addApplicationFont(file) >= 0) ++added;
  }
  return added;
}

void registerFontLicences() {
  LicenceRegistry::instance().addSource([] {
    QList<LicenceEntry> entries;
    for (const FontLicence& licence : fontLicenceTable()) {
      QFile file(QStringLiteral(":/assets/fonts/") + licence.file);
      QString text;
      if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
      entries.append({licence.family, text});
    }
    return entries;
  });
}

}  // namespace velmorin::app

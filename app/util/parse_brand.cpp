#include "app/util/parse_brand.h"

namespace velmorin::app {

QString resolveParseBrand(const QStringList& brands, const std::optional<QString>& detected) {
  const QString dmc = QStringLiteral("DMC");
  if (!detected) return dmc;
  const QString trimmed = detected->trimmed();
  if (trimmed.isEmpty()) return dmc;
  return brands.contains(trimmed, Qt::CaseInsensitive) ? trimmed : dmc;
}

}  // namespace velmorin::app

/*
 * Checks a detected brand against the known ones and falls back to a fixed brand when it is
 * absent, blank or unknown.
 */
#include "app/util/parse_brand.h"

namespace velmorin::app {

QString resolveParseBrand(const QStringList& knownBrands, const std::optional<QString>& detected) {
  const QString fallback = QStringLiteral("DMC");
  if (!detected) return fallback;
  const QString trimmed = detected->trimmed();
  if (trimmed.isEmpty()) return fallback;
  for (const QString& known : knownBrands) {
    if (known.compare(trimmed, Qt::CaseInsensitive) == 0) return trimmed;
  }
  return fallback;
}

}  // namespace velmorin::app

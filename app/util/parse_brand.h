// The thread brand a pattern is read in, from the brand its PDF names.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmorin::app {

// "DMC" when nothing (or only blanks) was detected; the trimmed detected
// text, as written, when a known brand has that name ignoring case; else "DMC".
QString resolveParseBrand(const QStringList& brands, const std::optional<QString>& detected);

}  // namespace velmorin::app

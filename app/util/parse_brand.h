// The thread brand a pattern is read in.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmorin::app {

// The detected brand, trimmed and as the engine wrote it, when it names one
// of the known brands ignoring case; "DMC" otherwise (and without one).
QString resolveParseBrand(const QStringList& knownBrands, const std::optional<QString>& detected);

}  // namespace velmorin::app

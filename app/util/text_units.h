// Pieces of text as people see them.
#pragma once

#include <QString>

namespace velmorin::app {

// The first user-perceived character of `text` (empty for empty text).
QString firstGrapheme(const QString& text);

}  // namespace velmorin::app

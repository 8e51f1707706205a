// Where the font files the application draws with live on this system.
#pragma once

#include <QStringList>

namespace velmorin::app {

// Paths of the installed font files the application registers at start-up
// (Quicksand, the Noto symbol faces, DejaVu Sans Mono and the Material Icons
// face), those that exist.
QStringList applicationFontFiles();

}  // namespace velmorin::app

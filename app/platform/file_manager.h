// Showing a file where it lies, in the desktop's file manager.
#pragma once

#include <QString>

namespace velmorin::app {

// Opens the folder that holds `file` in the desktop's file manager; false
// when the desktop could not be asked.
bool showInFileManager(const QString& file);

}  // namespace velmorin::app

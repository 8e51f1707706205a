// The per-user folders of the application.
#pragma once

#include <QString>

namespace velmorin::app {

// The per-user application-support folder (the base of the chart library and
// the engine's data directory); empty when the system cannot name one.
QString applicationSupportDir();

// The user's documents folder, the legacy base of the chart library; empty
// when the system cannot name one.
QString documentsDir();

// The per-user cache folder of the application (files that may be lost);
// empty when the system cannot name one.
QString cacheDir();

}  // namespace velmorin::app

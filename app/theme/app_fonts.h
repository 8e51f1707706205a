// The application's fonts: registering the installed faces and their licences.
#pragma once

#include <QList>
#include <QString>

namespace velmorin::app {

struct FontLicence {
  QString family;
  QString file;  // under the asset folder "assets/fonts/"
};

// The fonts the application draws with and their licence files, in order.
const QList<FontLicence>& fontLicenceTable();

// Adds the installed font files to the application's font database; the number added.
int registerApplicationFonts();

// Adds one licence source to the licence registry that, when read, loads each
// licence text of the table from the application's assets.
void registerFontLicences();

}  // namespace velmorin::app

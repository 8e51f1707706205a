// The application's fonts: registering the installed faces and their licences.
#pragma once

#include <QFont>
#include <QList>
#include <QObject>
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

// Loads the text styles' fonts and their glyphs into the UI thread's caches,
// one style per turn of the event loop while `context` lives, once per
// process: a screen that waits on the engine calls it, so that the first
// paint of the next screen does not load them all in one go.
void prepareTextStyles(QObject* context);

// Draws `sample` in `font` off screen once, in a later turn of the event loop
// and while `context` lives, so that the font's faces (those it falls back on
// included) and the sample's glyphs are loaded before a screen first paints
// them.
void prepareFont(QObject* context, const QFont& font, const QString& sample);

// Adds one licence source to the licence registry that, when read, loads each
// licence text of the table from the application's assets.
void registerFontLicences();

}  // namespace velmorin::app

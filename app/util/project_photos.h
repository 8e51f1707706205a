// The application's copies of project photos in the photos folder: where a
// copy goes, and which photos are the application's own to delete.
#pragma once

#include <QString>

namespace velmorin::app {

// The copy of a picked photo: <photos folder>/<microseconds><extension>, the
// extension as the picked file has it ("" when it has none).
QString projectPhotoDest(const QString& base, const QString& pickedPath, qint64 microseconds);

// Whether `photoPath` lies inside the photos folder of `base` (at any depth,
// never the folder itself) once "." and ".." and every link on the way are
// resolved: a link inside the folder that leads out of it is not the
// application's, nor is a path that climbs out with "..".
bool isAppOwnedPhoto(const QString& base, const QString& photoPath);

}  // namespace velmorin::app

// The file-system questions and folder work of the application, answered at
// once on the calling thread (the services run them off the UI thread).
// Failures throw std::system_error whose text names the path and the
// system's reason.
#pragma once

#include <QString>
#include <QStringList>

namespace velmorin::app {

// Whether a file (anything but a folder) is at the path, a link followed;
// "nothing there" (also below a missing folder) answers false, any other
// failure (a folder that cannot be searched) throws.
bool fileExistsAt(const QString& path);
// Whether anything at all has the name: a file, a folder, a link, even a link
// that leads nowhere. Throws as fileExistsAt.
bool nameTakenAt(const QString& path);
// Whether a folder is at the path, a link followed.
bool folderExistsAt(const QString& path);
// Makes the folder and every missing parent; an existing folder (or a link to
// one) is no failure. A file, or a link leading nowhere, in the way throws
// with a text that says so.
void makeFolders(const QString& path);
// The names of the plain files directly in a folder, links and folders left
// out (links are not followed), sorted by name. Throws when the folder
// cannot be listed.
QStringList plainFileNames(const QString& folder);
// Removes the folder when it is empty; answers whether it went. A folder that
// is missing or holds anything stays without a failure; any other failure
// throws.
bool removeFolderIfEmpty(const QString& folder);

}  // namespace velmorin::app

// Paths of the chart library, and the rules by which the application joins,
// cleans and compares paths. Pure functions of their arguments.
#pragma once

#include <QString>

#include <functional>

namespace velmorin::app {

// `folder` and `name` joined with the platform's separator.
QString joinPath(const QString& folder, const QString& name);
// The path without a leading long-path prefix ("\\?\"); any other path is
// answered unchanged (no change of case, separators or white space).
QString normalizeForOpen(const QString& path);
// Whether two paths name the same place by the platform's rules: "." and ".."
// segments, repeated and trailing separators resolved, a relative path taken
// from the current folder, letter case significant. Links are not followed;
// an empty path names no place.
bool samePath(const QString& a, const QString& b);
// The last component of a path (trailing separators ignored).
QString pathFileName(const QString& path);
// The last component without its last extension: "chart.final.pdf" gives
// "chart.final"; a name without a dot, or whose only dot leads it
// (".notes"), is its own stem.
QString pathStem(const QString& path);

// The library folder of a base folder: <base>/velmorin/library.
QString libraryDir(const QString& base);
// The photos folder of a base folder: <base>/velmorin/photos.
QString projectPhotosDir(const QString& base);
// The sample chart's place: "sample.oxs" in the library folder.
QString sampleOxsPath(const QString& base);

// The stem under which a chart read from `source` (a path or a file name) is
// named in the library: the source's stem, made a safe file name. Control
// characters (NUL among them) become "_", a stem longer than a file name
// allows (with room for a "-<n>" number) is cut at a character boundary, and
// a stem of nothing but dots and white space becomes "chart". The stem never
// holds a separator, so every library name lies inside the library folder.
QString libraryStem(const QString& source);
// The library chart named after a source: <library>/<stem>.oxs.
QString libraryOxsPath(const QString& base, const QString& source);
// The numbered library chart <library>/<stem>-<n>.oxs (n from 2).
QString libraryOxsPathNumbered(const QString& base, const QString& source, int n);

// Whether a path is taken; asked synchronously.
using PathTest = std::function<bool(const QString& path)>;
// The first free library name for a source: <stem>.oxs, then <stem>-2.oxs,
// <stem>-3.oxs and so on, the first for which `taken` answers false. Neither
// creates nor reserves the file.
QString libraryOxsPathUnique(const QString& base, const QString& source, const PathTest& taken);

}  // namespace velmorin::app

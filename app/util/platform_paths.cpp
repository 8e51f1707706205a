/*
 * Builds the library's paths by plain text work and compares paths after making them absolute. The
 * chart names rest on one another: the stem of the source is cleaned and shortened, a folder and
 * an extension are put around it, and a number is added while the caller's test reports the name
 * as taken.
 */
#include "app/util/platform_paths.h"

#include <QDir>
#include <QTextBoundaryFinder>

namespace velmorin::app {
namespace {

// A library name is "<stem>-<n>.oxs" at most: the stem keeps room for the
// number and the extension within the 255 bytes a file name may have.
constexpr qsizetype kMaxStemBytes = 255 - qsizetype(sizeof("-2147483647.oxs") - 1);

// Stops at one character, so the root "/" stays whole.
QString withoutTrailingSeparators(const QString& path) {
  qsizetype end = path.size();
  while (end > 1 && path[end - 1] == QLatin1Char('/')) --end;
  return path.left(end);
}

// The longest leading run of whole user-perceived characters that fits in
// `maxBytes` of UTF-8.
QString cutToBytes(const QString& text, qsizetype maxBytes) {
  if (text.toUtf8().size() <= maxBytes) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype fits = 0;
  // The finder answers -1 past the end, which ends the loop as well.
  for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
    if (QStringView(text).left(at).toUtf8().size() > maxBytes) break;
    fits = at;
  }
  // When even the first character is too long, nothing is left, and libraryStem() then falls back
  // to its own word.
  return text.left(fits);
}

}  // namespace

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

QString normalizeForOpen(const QString& path) {
  return path.startsWith(QLatin1String("\\\\?\\")) ? path.mid(4) : path;
}

bool samePath(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QDir here = QDir::current();
  return QDir::cleanPath(here.absoluteFilePath(a)) == QDir::cleanPath(here.absoluteFilePath(b));
}

QString pathFileName(const QString& path) {
  const QString trimmed = withoutTrailingSeparators(path);
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathStem(const QString& path) {
  const QString name = pathFileName(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // The name ".." has its last dot at 1 and would otherwise lose it and become ".".
  if (dot <= 0 || name == QLatin1String("..")) return name;
  return name.left(dot);
}

QString libraryDir(const QString& base) { return joinPath(joinPath(base, QStringLiteral("velmorin")), QStringLiteral("library")); }

QString projectPhotosDir(const QString& base) {
  return joinPath(joinPath(base, QStringLiteral("velmorin")), QStringLiteral("photos"));
}

QString sampleOxsPath(const QString& base) { return joinPath(libraryDir(base), QStringLiteral("sample.oxs")); }

QString libraryStem(const QString& source) {
  QString stem = pathStem(source);
  for (QChar& c : stem) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('_');
  }
  // The limit is 240 bytes: 255 less the 15 of "-2147483647.oxs". The cut comes before the test
  // below because it can leave an empty or blank stem.
  stem = cutToBytes(stem, kMaxStemBytes);
  bool meaningful = false;
  for (const QChar c : stem) meaningful = meaningful || (c != QLatin1Char('.') && !c.isSpace());
  return meaningful ? stem : QStringLiteral("chart");
}

QString libraryOxsPath(const QString& base, const QString& source) {
  return joinPath(libraryDir(base), libraryStem(source) + QStringLiteral(".oxs"));
}

QString libraryOxsPathNumbered(const QString& base, const QString& source, int n) {
  return joinPath(libraryDir(base), libraryStem(source) + QStringLiteral("-%1.oxs").arg(n));
}

QString libraryOxsPathUnique(const QString& base, const QString& source, const PathTest& taken) {
  QString candidate = libraryOxsPath(base, source);
  // The plain name counts as the first, so numbering starts at 2. The loop has no limit of its own
  // and ends only when `taken` answers false.
  for (int n = 2; taken(candidate); ++n) candidate = libraryOxsPathNumbered(base, source, n);
  return candidate;
}

}  // namespace velmorin::app

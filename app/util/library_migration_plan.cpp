/*
 * Plans, as a list of source and target pairs, how the files of one base folder go over to
 * another. The library names are walked twice, first to find the fonts that have their chart
 * beside them, then to plan each chart together with its font; the photos follow in a pass of
 * their own. One Targets object serves charts, fonts and photos alike.
 */
#include "app/util/library_migration_plan.h"

#include <QSet>

namespace velmorin::app {
namespace {

const QString kFontSuffix = QStringLiteral(".font.ttf");

bool isChartName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts no extension: ".oxs" alone is no chart, while "Rose.OXS" is one.
  return dot > 0 && name.mid(dot).toLower() == QLatin1String(".oxs");
}

// The lower-cased targets already planned: two names that differ only in
// letter case never go to one place.
class Targets {
 public:
  explicit Targets(const PathTest& exists) : m_exists(exists) {}
  bool free(const QString& target) const { return !m_planned.contains(target.toLower()) && !m_exists(target); }
  void take(const QString& target) { m_planned.insert(target.toLower()); }

 private:
  // Held by reference, so the test must outlive this object.
  const PathTest& m_exists;
  QSet<QString> m_planned;
};

}  // namespace

QString LibraryMove::toString() const {
  return QStringLiteral("LibraryMove(") + source + QStringLiteral(" -> ") + target + QLatin1Char(')');
}

LibraryMigrationPlan planLibraryMigration(const PathTest& exists, const QString& base, const QString& legacyBase,
                                          const QStringList& libraryNames, const QStringList& photoNames) {
  // The long-path prefix goes from both sides first, or the same folder written with and without
  // it would pass for two.
  if (samePath(normalizeForOpen(legacyBase), normalizeForOpen(base))) return {};
  const QString oldLibrary = libraryDir(legacyBase);
  const QString newLibrary = libraryDir(base);
  const QSet<QString> names(libraryNames.begin(), libraryNames.end());
  QSet<QString> siblings;
  for (const QString& name : libraryNames) {
    if (isChartName(name) && names.contains(name + kFontSuffix)) siblings.insert(name + kFontSuffix);
  }

  LibraryMigrationPlan plan;
  Targets targets(exists);
  for (const QString& name : libraryNames) {
    if (siblings.contains(name) || !isChartName(name)) continue;
    const QString target = joinPath(newLibrary, name);
    const bool hasFont = siblings.contains(name + kFontSuffix);
    const QString fontTarget = joinPath(newLibrary, name + kFontSuffix);
    // Both places are tested before either is taken, so a chart held back by its font reserves
    // nothing and a later name may still use the place.
    if (!targets.free(target) || (hasFont && !targets.free(fontTarget))) continue;
    targets.take(target);
    plan.append({joinPath(oldLibrary, name), target});
    if (hasFont) {
      targets.take(fontTarget);
      plan.append({joinPath(oldLibrary, name + kFontSuffix), fontTarget});
    }
  }
  const QString oldPhotos = projectPhotosDir(legacyBase);
  const QString newPhotos = projectPhotosDir(base);
  for (const QString& name : photoNames) {
    const QString target = joinPath(newPhotos, name);
    if (!targets.free(target)) continue;
    targets.take(target);
    plan.append({joinPath(oldPhotos, name), target});
  }
  return plan;
}

}  // namespace velmorin::app

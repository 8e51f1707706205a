/*
 * Pure helpers turn the palette editor's raw input into brands, codes, stash drafts, a backup
 * path, message texts and a merge decision. They share no state, so they can be called in any
 * order. What ties them together is the shape of a thread number, "<brand> <code>" with one blank:
 * detectBrandFromNumber finds the brand, stripBrandPrefix cuts it off and composeBrandCode joins
 * the two again. A change to that shape must be made in all of them.
 */
#include "app/controllers/palette_editor_controller.h"

#include "app/bridge/bridge_records.h"
#include "app/util/text_units.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace velmorin::app {

std::optional<QString> detectBrandFromNumber(const QString& number, const QStringList& brandNames) {
  if (number.isEmpty()) return std::nullopt;
  QStringList byLength = brandNames;
  // Longer names are tried first, so that a brand whose name begins with another's is not hidden
  // by it: with "Silk" and "Silk Fine" known, "Silk Fine 12" answers "Silk Fine".
  std::stable_sort(byLength.begin(), byLength.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& brand : byLength) {
    // The blank belongs to the match, so "Silk" does not claim "Silken 4". Case counts.
    if (number.startsWith(brand + QLatin1Char(' '))) return brand;
  }
  return std::nullopt;
}

QString guessBrandFromPalette(const QList<QPair<QString, qint64>>& numbersAndPalindices, const QStringList& brandNames) {
  for (const auto& [number, palindex] : numbersAndPalindices) {
    if (palindex == 0) continue;
    // The first thread alone decides: when its brand is not known the answer is "DMC", and later
    // threads are not looked at.
    return detectBrandFromNumber(number, brandNames).value_or(QStringLiteral("DMC"));
  }
  return QStringLiteral("DMC");
}

QString stripBrandPrefix(const QString& number, const QString& brand) {
  const QString prefix = brand + QLatin1Char(' ');
  return number.startsWith(prefix) ? number.mid(prefix.size()) : number;
}

std::optional<QString> composeBrandCode(const QString& brand, const QString& code) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return brand + QLatin1Char(' ') + trimmed;
}

bool shouldQueryHandDyed(const QString& brand, const QString& code) {
  return brand.toLower() == QLatin1String("dmc") && !code.trimmed().isEmpty();
}

bool isInventoryCodeValid(const QString& code) { return !code.trimmed().isEmpty(); }

InventoryDraft normalizeInventoryDraft(const QString& code, const QString& hex, const QString& name, bool wishlist) {
  QString colour = hex.trimmed();
  colour.remove(QLatin1Char('#'));
  colour = colour.toUpper();
  InventoryDraft draft;
  // The length alone decides once blanks and "#" are gone: " #a1b2c3 " becomes "A1B2C3", while
  // "#abc" has three characters and falls back to the grey.
  draft.colorHex = colour.size() == 6 ? colour : QStringLiteral("888888");
  draft.name = name.trimmed().isEmpty() ? code.trimmed() : name.trimmed();
  draft.quantity = wishlist ? 0.0 : 1.0;
  return draft;
}

QString rebindSnapshotPath(const QString& chartPath, qint64 epochMs, const QString& supportDir) {
  // Only the last suffix is cut: "My rose.v2.oxs" at 1700 ms ends as "My_rose.v2.1700.bak.oxs".
  QString stem = QFileInfo(chartPath).completeBaseName();
  for (QChar& c : stem) {
    const bool safe = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                      (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                      c == QLatin1Char('-');
    if (!safe) c = QLatin1Char('_');
  }
  // A leading dot would make the backup a hidden file on Unix.
  if (stem.isEmpty() || stem.startsWith(QLatin1Char('.'))) stem = QStringLiteral("chart");
  return QDir(QDir(supportDir).filePath(QStringLiteral("rebind_undo")))
      .filePath(stem + QLatin1Char('.') + QString::number(epochMs) + QStringLiteral(".bak.oxs"));
}

QString colorCountPhrase(qint64 count) {
  return count == 1 ? QStringLiteral("1 color") : QString::number(count) + QStringLiteral(" colors");
}

QString rebindConfirmMessage(qint64 count, const QString& brand) {
  return QStringLiteral("All ") + colorCountPhrase(count) + QStringLiteral(" will be re-matched to the nearest ") + brand +
         QStringLiteral(" equivalent. Codes you edited by hand will be replaced. This cannot be undone.");
}

QString rebindConfirmMessageWithUndo(qint64 count, const QString& brand) {
  return QStringLiteral("All ") + colorCountPhrase(count) + QStringLiteral(" will be re-matched to the nearest ") + brand +
         QStringLiteral(" equivalent. Codes you edited by hand will be replaced. You can undo this straight afterwards.");
}

QString rebindDoneMessage(qint64 count, const QString& brand) {
  return QStringLiteral("Re-matched ") + colorCountPhrase(count) + QStringLiteral(" to ") + brand + QLatin1Char('.');
}

RemoveDecision resolveMergeDialogResult(std::optional<qint64> answer) {
  // The two sentinels are tested before the answer is read as a palindex.
  if (!answer || *answer == -2) return RemoveAbort{};
  if (*answer == -1) return RemoveProceed{std::nullopt};
  return RemoveProceed{*answer};
}

QString displaySymbol(const PaletteEntry& entry) {
  if (!entry.symbol().isEmpty()) return firstGrapheme(entry.symbol());
  if (entry.number().isEmpty()) return QStringLiteral("·");
  // The text after the last blank is the code: "DMC 310" shows "3". A number that ends in a blank
  // leaves no code and shows the dot.
  const qsizetype blank = entry.number().lastIndexOf(QLatin1Char(' '));
  const QString tail = blank < 0 ? entry.number() : entry.number().mid(blank + 1);
  if (tail.isEmpty()) return QStringLiteral("·");
  return tail.left(1).toUpper();
}

}  // namespace velmorin::app

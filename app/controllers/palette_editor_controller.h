// The palette editor's rules without UI: brands read from thread numbers,
// codes composed and stripped, stash drafts, backup names, messages and the
// merge dialog's answer.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace velmorin::app {

// The brand whose name, followed by one blank, begins `number`; the longest
// such brand wins. None for an empty number or when no brand matches.
std::optional<QString> detectBrandFromNumber(const QString& number, const QStringList& brandNames);
// The brand of the first thread that is not the cloth, or "DMC".
QString guessBrandFromPalette(const QList<QPair<QString, qint64>>& numbersAndPalindices, const QStringList& brandNames);
// The number without a leading "<brand> ".
QString stripBrandPrefix(const QString& number, const QString& brand);
// "<brand> <code>", or none when the code is blank.
std::optional<QString> composeBrandCode(const QString& brand, const QString& code);
bool shouldQueryHandDyed(const QString& brand, const QString& code);
bool isInventoryCodeValid(const QString& code);

struct InventoryDraft {
  QString colorHex;
  QString name;
  double quantity = 0;
};
// A stash entry made from the edit dialog's fields.
InventoryDraft normalizeInventoryDraft(const QString& code, const QString& hex, const QString& name, bool wishlist);

// <support>/rebind_undo/<safe stem>.<ms>.bak.oxs: an OXS name, so that the
// engine itself can read the backup back over the chart.
QString rebindSnapshotPath(const QString& chartPath, qint64 epochMs, const QString& supportDir);
// "1 color" or "<n> colors".
QString colorCountPhrase(qint64 count);
QString rebindConfirmMessage(qint64 count, const QString& brand);
QString rebindConfirmMessageWithUndo(qint64 count, const QString& brand);
QString rebindDoneMessage(qint64 count, const QString& brand);

// What the merge dialog decided.
struct RemoveAbort {
  bool operator==(const RemoveAbort&) const = default;
};
struct RemoveProceed {
  std::optional<qint64> mergeInto;
  bool operator==(const RemoveProceed&) const = default;
};
using RemoveDecision = std::variant<RemoveAbort, RemoveProceed>;
// No answer or -2: abort; -1: remove the stitches; else merge into that palindex.
RemoveDecision resolveMergeDialogResult(std::optional<qint64> answer);

// The symbol shown for a thread: its own, else one read from its number.
QString displaySymbol(const PaletteEntry& entry);

}  // namespace velmorin::app

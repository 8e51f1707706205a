// The rows of a chart's palette as the viewer lists them: which are shown,
// which carry the number keys, each row's stash status, and the colours the
// thread checklist asks about.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace velmorin::app {

// The positions of the rows shown: every row, or with `remainingOnly` only
// the threads (not the cloth) with stitches left to mark.
QList<int> paletteIndicesForView(const QList<PaletteEntry>& palette, bool remainingOnly);
// The shown positions whose thread has stitches: the first nine carry the keys 1 to 9.
QList<int> paletteShortcutIndices(const QList<PaletteEntry>& palette, const QList<int>& shown);
// The first status of the palette index, or null.
const PaletteInventoryStatus* statusOf(const QList<PaletteInventoryStatus>& statuses, qint64 palindex);
// The marked count kept within [0, total].
qint64 clampedMarked(const PaletteEntry& entry);

using ThreadToCheck = QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>;
// The colours with stitches left that are not in the stash, most stitches
// left first. `unknownStock` tells whether any of them has no status (or no
// number), which sends the stitcher to the project plan instead.
QList<ThreadToCheck> threadsToCheck(const QList<PaletteEntry>& palette, const QList<PaletteInventoryStatus>& statuses,
                                    bool* unknownStock = nullptr);

// The brand and code a palette number names ("DMC 310"; a number without a
// blank is a DMC code); none without a code.
struct ThreadCode {
  QString brand;
  QString code;
};
std::optional<ThreadCode> threadCodeOf(const PaletteEntry& entry);

// The number of a palette row, or "#" and its index without one.
QString paletteEntryLabel(const PaletteEntry& entry);

}  // namespace velmorin::app

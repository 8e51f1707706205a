/*
 * Palette rows are filtered, ranked and matched with their stash statuses. Two kinds of number
 * must be kept apart: the list functions return positions in the palette, while statusOf looks up
 * a palindex. paletteShortcutIndices narrows the positions it is given, usually those of
 * paletteIndicesForView, and threadsToCheck joins rows with statuses, sorts them and drops what
 * supplyOf finds well stocked.
 */
#include "app/controllers/palette_view.h"

#include <algorithm>

namespace velmorin::app {
namespace {

// Where a colour's thread stands for the checklist.
enum class Supply { unknown, lowStock, inStash, wishlist, missing };

Supply supplyOf(const PaletteEntry& entry, const PaletteInventoryStatus* status) {
  // Without a number the thread cannot be identified, so even an existing status counts as
  // unknown.
  if (status == nullptr || entry.number().trimmed().isEmpty()) return Supply::unknown;
  if (status->owned() && status->low()) return Supply::lowStock;
  if (status->owned()) return Supply::inStash;
  if (status->wishlist()) return Supply::wishlist;
  return Supply::missing;
}

}  // namespace

QList<int> paletteIndicesForView(const QList<PaletteEntry>& palette, bool remainingOnly) {
  QList<int> shown;
  for (int i = 0; i < palette.size(); ++i) {
    const PaletteEntry& entry = palette[i];
    // A thread without stitches counts as done too, since 0 >= 0.
    if (remainingOnly && (entry.palindex() < 1 || clampedMarked(entry) >= entry.stitchCount())) continue;
    shown.append(i);
  }
  return shown;
}

QList<int> paletteShortcutIndices(const QList<PaletteEntry>& palette, const QList<int>& shown) {
  QList<int> eligible;
  for (int position : shown) {
    const PaletteEntry& entry = palette[position];
    if (entry.palindex() != 0 && entry.stitchCount() > 0) eligible.append(position);
  }
  return eligible;
}

const PaletteInventoryStatus* statusOf(const QList<PaletteInventoryStatus>& statuses, qint64 palindex) {
  for (const PaletteInventoryStatus& status : statuses) {
    // The pointer leads into the caller's list and holds only while that list lives unchanged.
    if (status.palindex() == palindex) return &status;
  }
  return nullptr;
}

qint64 clampedMarked(const PaletteEntry& entry) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. 12
  // marked of 10 gives 10.
  return std::clamp<qint64>(entry.markedCount(), 0, std::max<qint64>(entry.stitchCount(), 0));
}

QList<ThreadToCheck> threadsToCheck(const QList<PaletteEntry>& palette, const QList<PaletteInventoryStatus>& statuses,
                                    bool* unknownStock) {
  struct Planned {
    PaletteEntry entry;
    const PaletteInventoryStatus* status;
    qint64 remaining;
  };
  QList<Planned> remaining;
  for (const PaletteEntry& entry : palette) {
    if (entry.palindex() < 1 || entry.stitchCount() < 1) continue;
    const qint64 left = entry.stitchCount() - clampedMarked(entry);
    if (left > 0) remaining.append({entry, statusOf(statuses, entry.palindex()), left});
  }
  // Equal counts are ordered by label, so that the list does not depend on the palette's order.
  std::stable_sort(remaining.begin(), remaining.end(), [](const Planned& a, const Planned& b) {
    if (a.remaining != b.remaining) return a.remaining > b.remaining;
    return paletteEntryLabel(a.entry) < paletteEntryLabel(b.entry);
  });
  if (unknownStock) *unknownStock = false;
  QList<ThreadToCheck> pairs;
  for (const Planned& planned : remaining) {
    const Supply supply = supplyOf(planned.entry, planned.status);
    if (supply == Supply::unknown && unknownStock) *unknownStock = true;
    // Only well stocked threads are left out; low, wished, missing and unknown ones stay in the
    // list.
    if (supply == Supply::inStash) continue;
    pairs.append({planned.entry, planned.status ? std::optional(*planned.status) : std::nullopt});
  }
  return pairs;
}

std::optional<ThreadCode> threadCodeOf(const PaletteEntry& entry) {
  const QString number = entry.number().trimmed();
  // The last blank splits, so a brand may hold blanks itself: "Silk Fine 12" gives "Silk Fine" and
  // "12". After the trim no blank can end the number, so the code is empty only for a blank
  // number.
  const qsizetype blank = number.lastIndexOf(QLatin1Char(' '));
  ThreadCode thread{blank < 0 ? QStringLiteral("DMC") : number.left(blank).trimmed(),
                    blank < 0 ? number : number.mid(blank + 1)};
  if (thread.code.isEmpty()) return std::nullopt;
  return thread;
}

QString paletteEntryLabel(const PaletteEntry& entry) {
  return entry.number().isEmpty() ? QStringLiteral("#") + QString::number(entry.palindex()) : entry.number();
}

}  // namespace velmorin::app

/*
 * Palette rows are joined to stash statuses by palindex once, in the ProjectPlan constructor,
 * which also drops the cloth and rows without stitches and sorts the rest. After that the list
 * does not change, and totals, counts and the checklist are worked out from it on each call.
 * PlannedColor answers for one thread and ProjectPlan sums over them. checklist goes one step
 * further and merges threads with the same label into one line.
 */
#include "app/controllers/project_plan.h"

#include "app/controllers/palette_view.h"

#include <QHash>

#include <algorithm>

namespace velmorin::app {
namespace {

// The checklist's priority of a group's statuses: the first any member has.
int checklistRank(SupplyStatus status) {
  switch (status) {
    case SupplyStatus::unknown: return 0;
    case SupplyStatus::missing: return 1;
    case SupplyStatus::wishlist: return 2;
    case SupplyStatus::lowStock: return 3;
    case SupplyStatus::inStash: return 4;
  }
  // Reached only by a value outside the enum, which then ranks as unknown.
  return 0;
}

}  // namespace

PlannedColor::PlannedColor(PaletteEntry entry, std::optional<PaletteInventoryStatus> status)
    : m_entry(std::move(entry)), m_status(std::move(status)) {}

qint64 PlannedColor::marked() const { return clampedMarked(m_entry); }

// Both terms use the same floor of 0 and marked() stays within the stitch count, so the result is
// never negative.
qint64 PlannedColor::remaining() const { return std::max<qint64>(m_entry.stitchCount(), 0) - marked(); }

QString PlannedColor::label() const {
  const QString number = m_entry.number().trimmed();
  if (!number.isEmpty()) return number;
  return QStringLiteral("Unidentified color #%1 (symbol %2)").arg(m_entry.palindex()).arg(m_entry.symbol());
}

SupplyStatus PlannedColor::supplyStatus() const {
  // A thread without a number is unknown even when a status came with it, as the stash cannot be
  // matched by name.
  if (!m_status || m_entry.number().trimmed().isEmpty()) return SupplyStatus::unknown;
  // Low stock matters only for an owned thread; a wished or missing one is never reported as low.
  if (m_status->owned()) return m_status->low() ? SupplyStatus::lowStock : SupplyStatus::inStash;
  return m_status->wishlist() ? SupplyStatus::wishlist : SupplyStatus::missing;
}

ProjectPlan::ProjectPlan(const QList<PaletteEntry>& entries,
                         const std::optional<QList<PaletteInventoryStatus>>& statuses) {
  QHash<qint64, PaletteInventoryStatus> byIndex;
  if (statuses) {
    // insert replaces, so the last status of a repeated palindex wins. Without any statuses the
    // map stays empty and each thread ends up unknown.
    for (const PaletteInventoryStatus& status : *statuses) byIndex.insert(status.palindex(), status);
  }
  for (const PaletteEntry& entry : entries) {
    if (entry.palindex() < 1 || entry.stitchCount() < 1) continue;
    const auto found = byIndex.constFind(entry.palindex());
    m_colors.append(PlannedColor(entry, found == byIndex.constEnd() ? std::nullopt
                                                                    : std::optional<PaletteInventoryStatus>(*found)));
  }
  // remainingColors and the checklist rely on this order and do not sort again.
  std::stable_sort(m_colors.begin(), m_colors.end(), [](const PlannedColor& a, const PlannedColor& b) {
    if (a.remaining() != b.remaining()) return a.remaining() > b.remaining();
    return a.label() < b.label();
  });
}

qint64 ProjectPlan::total() const {
  qint64 sum = 0;
  for (const PlannedColor& color : m_colors) sum += std::max<qint64>(color.entry().stitchCount(), 0);
  return sum;
}

qint64 ProjectPlan::marked() const {
  qint64 sum = 0;
  for (const PlannedColor& color : m_colors) sum += color.marked();
  return sum;
}

QList<PlannedColor> ProjectPlan::remainingColors() const {
  QList<PlannedColor> out;
  for (const PlannedColor& color : m_colors) {
    if (color.remaining() > 0) out.append(color);
  }
  return out;
}

qsizetype ProjectPlan::inStash() const {
  qsizetype count = 0;
  // Palette rows are counted, not checklist lines: two rows with the same number count as two.
  for (const PlannedColor& color : remainingColors()) {
    const SupplyStatus status = color.supplyStatus();
    if (status == SupplyStatus::inStash || status == SupplyStatus::lowStock) ++count;
  }
  return count;
}

bool ProjectPlan::hasUnknownStock() const {
  const QList<PlannedColor> colors = remainingColors();
  // Finished threads are not asked, so a missing status on one of them does not raise the flag.
  return std::any_of(colors.begin(), colors.end(),
                     [](const PlannedColor& color) { return color.supplyStatus() == SupplyStatus::unknown; });
}

QString checklistStatusText(SupplyStatus status) {
  switch (status) {
    case SupplyStatus::inStash: return QStringLiteral("in stash; check quantity");
    case SupplyStatus::lowStock: return QStringLiteral("low stock; check before buying");
    case SupplyStatus::missing: return QStringLiteral("no owned thread recorded");
    case SupplyStatus::wishlist: return QStringLiteral("on wishlist");
    // Unknown leaves the switch and shares the last return with values outside the enum.
    case SupplyStatus::unknown: break;
  }
  return QStringLiteral("stock unknown; check stash");
}

QString ProjectPlan::checklist(const QString& title) const {
  QStringList lines;
  // The trim only tests for a blank title; a title with text is printed as given.
  lines << (title.trimmed().isEmpty() ? QStringLiteral("Velmorin project plan") : title);
  lines << QStringLiteral("%1 of %2 stitches using these threads complete; %3 remaining.")
               .arg(marked())
               .arg(total())
               .arg(remaining());
  lines << QStringLiteral("Threads for the remaining stitches:");
  struct Group {
    QString label;
    qint64 remaining = 0;
    SupplyStatus status = SupplyStatus::inStash;
  };
  QList<Group> groups;
  // Maps a lower-case label to a position in `groups`. A position stays right when append moves
  // the list's storage, where a pointer would not.
  QHash<QString, qsizetype> groupOf;
  for (const PlannedColor& color : remainingColors()) {
    // Labels that differ only in case share a line, spelled as the first of them. Threads without
    // a number carry their palindex in the label, so different ones stay apart.
    const QString key = color.label().toLower();
    auto found = groupOf.constFind(key);
    if (found == groupOf.constEnd()) {
      groupOf.insert(key, groups.size());
      groups.append(Group{color.label(), color.remaining(), color.supplyStatus()});
      continue;
    }
    Group& group = groups[*found];
    group.remaining += color.remaining();
    // The lower rank wins, so the line shows the most pressing status. Two rows of "DMC 310" with
    // 50 and 30 left, one in stash (4) and one missing (1), give 80 remaining with "no owned
    // thread recorded".
    if (checklistRank(color.supplyStatus()) < checklistRank(group.status)) group.status = color.supplyStatus();
  }
  for (const Group& group : groups) {
    lines << QStringLiteral("[ ] %1: %2 remaining \u2014 %3")
                 .arg(group.label)
                 .arg(group.remaining)
                 .arg(checklistStatusText(group.status));
  }
  // With nothing left the loop above added no rows, so this line stands in their place. An empty
  // plan gets it too.
  if (remaining() == 0) lines << QStringLiteral("No stitches remaining for these threads.");
  lines << QStringLiteral(
      "Check the designer\u2019s thread requirements against what you have. Counts include full and fractional "
      "stitches, backstitch, knots and beads. A blended stitch counts once for each thread it uses.");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace velmorin::app

// A chart's threads set against the stash: stitches, marked and remaining per
// thread of the palette, with what the stash says about each. A plain value
// computed from the palette rows and, when known, their stash statuses.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/controllers/browser_supplies_store.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmorin::app {

// One planned thread of the chart.
class PlannedColor {
 public:
  PlannedColor(PaletteEntry entry, std::optional<PaletteInventoryStatus> status);

  const PaletteEntry& entry() const { return m_entry; }
  const std::optional<PaletteInventoryStatus>& status() const { return m_status; }
  // The marked count within 0 and the stitch count.
  qint64 marked() const;
  qint64 remaining() const;
  // The trimmed thread number, or "Unidentified color #<palindex> (symbol <symbol>)".
  QString label() const;
  SupplyStatus supplyStatus() const;

 private:
  PaletteEntry m_entry;
  std::optional<PaletteInventoryStatus> m_status;
};

class ProjectPlan {
 public:
  // The threads of `entries` with stitches (the cloth left out), most
  // remaining stitches first, then by label.
  ProjectPlan(const QList<PaletteEntry>& entries, const std::optional<QList<PaletteInventoryStatus>>& statuses);

  const QList<PlannedColor>& colors() const { return m_colors; }
  qint64 total() const;
  qint64 marked() const;
  qint64 remaining() const { return total() - marked(); }
  QList<PlannedColor> remainingColors() const;
  // How many threads with stitches remaining the stash holds (low ones too).
  qsizetype inStash() const;
  bool hasUnknownStock() const;
  // The plan as a checklist to copy, headed by `title`.
  QString checklist(const QString& title) const;

 private:
  QList<PlannedColor> m_colors;
};

// The text of a status in the checklist ("in stash; check quantity", ...).
QString checklistStatusText(SupplyStatus status);

}  // namespace velmorin::app

// The engine's thread stash: the user's threads and how a chart's palette
// stands against them.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/chart_service.h"

#include <QFuture>
#include <QList>

namespace velmorin::app {

class StashService {
 public:
  virtual ~StashService() = default;
  virtual QFuture<QList<InventoryItem>> threads() = 0;
  // Answers the stash as it is afterwards.
  virtual QFuture<QList<InventoryItem>> add(const InventoryItem& item) = 0;
  // Replaces the record of the same brand and code (ASCII case ignored) in
  // place, or appends it.
  virtual QFuture<QList<InventoryItem>> upsert(const InventoryItem& item) = 0;
  // Removes every record of that brand and code (ASCII case ignored).
  virtual QFuture<QList<InventoryItem>> remove(const QString& brand, const QString& code) = 0;
  // One status per palette row of the chart.
  virtual QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef& chart) = 0;
};

}  // namespace velmorin::app

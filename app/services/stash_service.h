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
  // One status per palette row of the chart.
  virtual QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef& chart) = 0;
};

}  // namespace velmorin::app

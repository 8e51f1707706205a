// The engine's reading of charts from other files: converting a chart (or a
// copy taken of one) into an OXS file, importing a pattern PDF or picture,
// and the report of how well a source could be read.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFuture>
#include <QString>

namespace velmorin::app {

// `source` read as a chart and written as the OXS file `target`.
struct ChartConversion {
  QString source;
  QString target;
  QString brand = QStringLiteral("DMC");
};

// A pattern PDF or chart picture read into the OXS file `target`.
struct ChartImport {
  QString source;
  QString target;
  QString brand = QStringLiteral("DMC");
};

struct AnalysisRequest {
  QString path;
  QString brand = QStringLiteral("DMC");
};

class ImportService {
 public:
  virtual ~ImportService() = default;
  // Answers the path written.
  virtual QFuture<QString> convertToOxs(const ChartConversion& conversion) = 0;
  virtual QFuture<ImportResult> importChart(const ChartImport& import) = 0;
  virtual QFuture<AnalysisReport> analyze(const AnalysisRequest& request) = 0;
};

}  // namespace velmorin::app

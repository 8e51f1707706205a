// The engine's reading of charts from other files: converting a chart (or a
// copy taken of one) into an OXS file, importing a pattern PDF or picture,
// and the report of how well a source could be read.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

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

// A picked file's bytes read as a chart (by its extension: "pdf", "png",
// "jpg", ...), answered as OXS text with the engine's review of the reading.
struct ChartBytesConversion {
  QByteArray bytes;
  QString extension;
  qint64 overlapRows = 0;  // PDF: chart rows repeated between pages
  QString brand = QStringLiteral("DMC");
  std::optional<qint64> columns;  // the chart's known size, when given
  std::optional<qint64> rows;
};

struct AnalysisRequest {
  QString path;
  QString brand = QStringLiteral("DMC");
};

// A pattern PDF read into the OXS file `target` with the user's hints: the
// chart pages and the legend page (numbered from 1; none: found by the
// engine) and the chart's size in stitches when it is known.
struct HintedPdfRead {
  QString source;
  QString target;
  std::optional<QList<qint64>> pages;
  std::optional<qint64> legendPage;
  QString brand = QStringLiteral("DMC");
  std::optional<qint64> expectedCols;
  std::optional<qint64> expectedRows;
};

// A request a service refused before sending it; the message is a sentence
// for the user.
class RequestRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ImportService {
 public:
  virtual ~ImportService() = default;
  // Answers the path written.
  virtual QFuture<QString> convertToOxs(const ChartConversion& conversion) = 0;
  virtual QFuture<ImportResult> importChart(const ChartImport& import) = 0;
  virtual QFuture<AnalysisReport> analyze(const AnalysisRequest& request) = 0;
  // The thread brand a pattern PDF's text names, or none.
  virtual QFuture<std::optional<QString>> detectBrand(const QString& pdfPath) = 0;
  // The same for a pattern PDF held in memory.
  virtual QFuture<std::optional<QString>> detectBrandInBytes(const QByteArray& pdf) = 0;
  // A number that cannot be sent (an overlap or size outside 0 to
  // 4294967295) fails the call with RequestRefused; nothing is sent.
  virtual QFuture<ChartBytesImport> bytesToOxs(const ChartBytesConversion& conversion) = 0;
  // Answers the path written. A page or size outside 0 to 4294967295 fails
  // the call with RequestRefused; nothing is sent.
  virtual QFuture<QString> readWithHints(const HintedPdfRead& read) = 0;
};

}  // namespace velmorin::app

// The engine's reading of charts from other files: converting a chart (or a
// copy taken of one) into an OXS file, importing a pattern PDF or picture,
// and the report of how well a source could be read.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPointF>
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
  // Legend areas drawn on the legend pages (corners in page points).
  QList<UserRegion> legendRegions;
};

// A chart read inside four corners (top-left, top-right, bottom-right,
// bottom-left) drawn on one page of `source` (from 0; 0 for a picture):
// page points with the origin at the bottom-left for a PDF, pixels with the
// origin at the top-left for a picture.
struct UserGridRead {
  QString source;
  QList<QPointF> corners;
  qint64 cols = 0;
  qint64 rows = 0;
  qint64 page = 0;
  QString brand = QStringLiteral("DMC");
};

// A chart read from its area on one PDF page, with legend areas as its key,
// written to the OXS file `target`.
struct RegionsRead {
  QString source;
  QString target;
  UserRegion pattern;
  QList<UserRegion> legends;
  QString brand = QStringLiteral("DMC");
};

// A chart read from an area in one file with legend areas in others,
// written to the OXS file `target`.
struct MultiSourceRead {
  QString target;
  SourceRegion pattern;
  QList<SourceRegion> legends;
  QString brand = QStringLiteral("DMC");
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
  // The report of the import that wrote an OXS chart, as the chart keeps it;
  // none for a chart that was not imported.
  virtual QFuture<std::optional<AnalysisReport>> storedReport(const QString& oxsPath) = 0;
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

  // The chart inside the corners, its summary and its preview (PNG, 20
  // pixels a cell); and the same reading written to `target`, answering
  // the path written.
  virtual QFuture<ChartSummary> readUserGrid(const UserGridRead& read) = 0;
  virtual QFuture<QByteArray> previewUserGrid(const UserGridRead& read) = 0;
  virtual QFuture<QString> userGridToOxs(const UserGridRead& read, const QString& target) = 0;
  virtual QFuture<QString> regionsToOxs(const RegionsRead& read) = 0;
  virtual QFuture<QString> multiSourceToOxs(const MultiSourceRead& read) = 0;
  // A file's bytes as the engine reads them (files over 50 MiB are refused).
  virtual QFuture<QByteArray> fileBytes(const QString& path) = 0;
};

}  // namespace velmorin::app

// The engine's work on one chart file: reading it, drawing its preview,
// marking its stitches, editing its cells and palette; and the thread
// brands' tables. Every request names its fields; every answer is a future
// that completes on the UI thread, failed with the engine's error
// (EngineError reads it). The engine reads and writes the files itself.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/bridge/wire_values.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmorin::app {

// A chart and the thread brand its answers are given in.
struct ChartRef {
  QString path;
  QString brand = QStringLiteral("DMC");
};

// One cell of a chart.
struct CellRef {
  QString path;
  Cell cell;
};

struct PreviewRequest {
  QString path;
  QString brand = QStringLiteral("DMC");
  int cellPx = 20;
  std::optional<qint64> filter;  // only this palette index drawn
  bool showSymbols = true;
  bool showCellColors = true;
  bool useSourceFont = false;
  friend bool operator==(const PreviewRequest&, const PreviewRequest&) = default;
};

// A preview asked for before whoever shows it is there: what was asked, and
// the engine's answer to come.
struct PendingPreview {
  PreviewRequest request;
  QFuture<QByteArray> png;
};

struct StitchMark {
  CellRef at;
  bool marked = true;
};

// The stitches of the rectangle between two corner cells (either order),
// of every colour or of one.
struct RectMark {
  QString path;
  Cell from;
  Cell to;
  std::optional<qint64> palindex;
  bool marked = true;
};

struct ColorMark {
  QString path;
  qint64 palindex = 0;
  bool marked = true;
};

struct CellInspectionRequest {
  CellRef at;
  QString brand = QStringLiteral("DMC");  // of the nearest threads
};

struct CellColor {
  CellRef at;
  qint64 palindex = 0;
};

struct ClusterAddition {
  QString path;
  QString brand;
  QString code;
  QString symbol;
};

// Absent fields are left as they are.
struct ClusterUpdate {
  QString path;
  qint64 palindex = 0;
  std::optional<QString> brandCode;
  std::optional<QString> symbol;
  std::optional<QString> name;
  std::optional<QString> hex;
};

struct ClusterRemoval {
  QString path;
  qint64 palindex = 0;
  std::optional<qint64> mergeInto;  // none: the stitches go, leaving fabric
};

struct BrandCodeQuery {
  QString brand;
  QString query;
  qint64 limit = 8;
};

class ChartService {
 public:
  virtual ~ChartService() = default;

  virtual QFuture<ChartSummary> summary(const ChartRef& chart) = 0;
  virtual QFuture<QByteArray> preview(const PreviewRequest& request) = 0;  // PNG bytes
  virtual QFuture<QList<PaletteEntry>> palette(const ChartRef& chart) = 0;
  // The file an imported chart was read from, when it records one.
  virtual QFuture<std::optional<QString>> sourcePath(const QString& path) = 0;
  virtual QFuture<QList<StitchAtCell>> stitchesAt(const QString& path, const QList<Cell>& cells) = 0;
  virtual QFuture<QList<Cell>> cellsOfColor(const QString& path, qint64 palindex) = 0;
  virtual QFuture<CellInspection> inspect(const CellInspectionRequest& request) = 0;

  // Flips the full stitch at the cell; answers its new marked state.
  virtual QFuture<bool> toggleStitch(const CellRef& at) = 0;
  virtual QFuture<bool> setStitchMarked(const StitchMark& mark) = 0;
  // Answer the number of stitches changed.
  virtual QFuture<qint64> markRect(const RectMark& mark) = 0;
  virtual QFuture<qint64> markColor(const ColorMark& mark) = 0;

  virtual QFuture<void> reassignCell(const CellColor& change) = 0;
  virtual QFuture<void> unsetCell(const CellRef& at) = 0;
  // Answers the new palette index.
  virtual QFuture<qint64> addCluster(const ClusterAddition& addition) = 0;
  virtual QFuture<QList<PaletteEntry>> updateCluster(const ClusterUpdate& update) = 0;
  virtual QFuture<QList<PaletteEntry>> removeCluster(const ClusterRemoval& removal) = 0;
  // Every thread matched to the nearest of another brand.
  virtual QFuture<QList<PaletteEntry>> rebindPalette(const ChartRef& chart) = 0;

  virtual QFuture<QStringList> brands() = 0;
  // The built-in thread brands, as brands() gives them, from the brands' own list.
  virtual QFuture<QStringList> threadBrands() = 0;
  virtual QFuture<QList<BrandCodeInfo>> searchBrandCodes(const BrandCodeQuery& query) = 0;
  // Every thread of a brand's table, in its order (none for a brand the
  // engine does not know).
  virtual QFuture<QList<BrandCodeInfo>> threadCatalogue(const QString& brand) = 0;
  virtual QFuture<QList<HandDyedSuggestion>> handDyedSubstitutes(const QString& dmcCode) = 0;
};

}  // namespace velmorin::app

#pragma once
// Helpers of the chart viewer's tests against the built engine library: small
// generated charts in a scratch folder, a shown viewer with one of them open,
// and the engine's own view of a cell.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/wire_values.h"
#include "app/screens/chart_viewer_screen.h"

namespace velmorin::apptest {

// A generated OXS chart of `columns` x `rows` cells. `palindex` gives each
// cell's colour (0 for an empty cell); the palette holds the first
// `colours` of DMC 310, 321, 699 and 797.
struct ViewerChart {
  int columns = 10;
  int rows = 8;
  int colours = 2;
  QString title = QStringLiteral("Viewer");
  QString comment = QStringLiteral("viewer test");
  std::function<int(int x, int y)> palindex;
};

QByteArray viewerChartXml(const ViewerChart& chart);

// The file's bytes, empty when it cannot be read.
QByteArray readAll(const QString& path);

// A shown viewer with the chart open (waits for the opening to end).
std::unique_ptr<velmorin::app::ChartViewerScreen> openViewer(const QString& path, int width = 900, int height = 700);
// No load, redraw or edit runs.
bool settled(const velmorin::app::ChartViewerScreen& screen);
// The engine's marked state and colour of the cell's stitch, none without one.
std::optional<bool> markedInEngine(const QString& path, velmorin::app::Cell cell);
std::optional<qint64> palindexInEngine(const QString& path, velmorin::app::Cell cell);

// The engine, its scratch folders and the charts of one test class.
class ViewerTestBed {
 public:
  explicit ViewerTestBed(ViewerChart chart) : m_chart(std::move(chart)) {}

  // Points TMPDIR into the scratch folder, loads the engine and gives it a
  // data folder there; true when all of it worked.
  bool start();
  // A new chart file of the test class's kind.
  QString newChart();
  QString path(const QString& name) const { return m_dir.filePath(name); }

 private:
  ViewerChart m_chart;
  QTemporaryDir m_dir;
  int m_charts = 0;
};

}  // namespace velmorin::apptest

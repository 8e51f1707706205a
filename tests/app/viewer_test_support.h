#pragma once
// Helpers of the chart viewer's tests against the built engine library: small
// generated charts in a scratch folder, a shown viewer with one of them open,
// and the engine's own view of a cell.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/wire_values.h"
#include "app/screens/chart_viewer_screen.h"
#include "support/shell_test_support.h"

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
// Runs the event loop until the viewer is settled and `also` holds (when
// given), or kEngineAnswerMs have passed; true when it came to that.
bool waitSettled(const velmorin::app::ChartViewerScreen& screen, const std::function<bool()>& also = {});
// Undoes the newest edit as the viewer's Undo does it: once the document
// offers it (no edit, load or redraw running), which the redraw an edit
// starts after its answer can still put off when the viewer has looked
// settled (and an undo asked for meanwhile is not made); true when the
// edit was undone.
bool undoWhenOffered(velmorin::app::ChartViewerScreen& screen);

// Every message the viewer put up at the bottom of its window for its
// document (a notice of an edit, an engine call's failure), in order, each
// as the bar showed it at that moment: the bar's own timer may have closed
// it since, and a check made when the edit has settled may come after the
// edit's notice or, by a turn of the event loop, before it.
class ShownMessages {
 public:
  explicit ShownMessages(const velmorin::app::ChartViewerScreen& screen);
  const QStringList& texts() const { return *m_texts; }
  // Runs the event loop until `text` has been shown, or kEngineAnswerMs have
  // passed; true when it was shown.
  bool waitFor(const QString& text) const;

 private:
  QObject m_listener;
  std::shared_ptr<QStringList> m_texts = std::make_shared<QStringList>();
};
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

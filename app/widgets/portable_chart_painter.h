// Drawing of one portable chart: the cloth, every stitch in its thread
// colour, the palette symbols, copy labels, the grid, the parked-thread and
// highlight reminders, the cursor with its guides and the preview of a drag
// under way. The portable chart screen draws with it at 24 units a cell
// inside its pan-and-zoom view, PortableChartPreview at 12. It never changes
// the chart.
#pragma once

#include "app/documents/portable_tools.h"
#include "app/portable/portable_chart.h"

#include <QColor>
#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace velmorin::app {

// One frame's drawing of a chart; every field is set when it is made.
struct PortableChartPainter {
  const PortableChart* chart = nullptr;
  double cellSize = 24;                 // side of one cell in canvas units
  std::optional<int> colorFilter;       // the thread worked on; none = all threads
  std::optional<int> cursor;            // cell of the cursor
  std::optional<int> dragStart, dragEnd;  // cells of the drag under way
  std::optional<int> paintColor;        // the paint stroke's thread
  bool showSymbols = true;
  bool showGrid = true;
  bool showGuides = false;
  QString completedStyle = QStringLiteral("gray");  // "gray", "fade" or "hide"
  QSet<int> strokeCells;                // the paint or erase stroke under way
  QJsonObject settings;                 // the project settings ("parked", "highlights")
  PortableTool tool = PortableTool::pan;

  // Draws the chart on an area of `size` canvas units; only what meets
  // `clip` (canvas units; the whole area when empty) is drawn, the rest is
  // left out. The painter's transform maps canvas units to its device.
  void paint(QPainter& painter, const QSizeF& size, QRectF clip = {}) const;
};

// A thread's colour: the palette item's colour, opaque; white for a missing
// cloth (index 0), black for any other missing index.
QColor portableThreadColor(const PortableChart& chart, int index);

// A small read-only picture of a chart, drawn at 12 units a cell, scaled to
// fit inside a box 250 units high.
class PortableChartPreview : public QWidget {
  Q_OBJECT
 public:
  // `chart` must outlive the preview.
  explicit PortableChartPreview(const PortableChart& chart, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PortableChart& m_chart;
};

}  // namespace velmorin::app

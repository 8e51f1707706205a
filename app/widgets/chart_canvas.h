// The chart canvas: a document's preview under the view's pan and zoom, the
// marks shown before the engine redraws, the keyboard grid cursor, the active
// tool's drawing and the hint pill. It maps points to cells, scrolls with the
// wheel and zooms with Ctrl+wheel or a pinch, pans with drags no tool takes,
// shows cells at the document's cell size once it changes, and passes taps,
// drags and long presses on to its tool and its owner.
#pragma once

#include "app/controllers/chart_view_model.h"

#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <optional>

class QPushButton;

namespace velmorin::app {

class ChartDocument;
class ChartTool;

class ChartCanvas : public QWidget {
  Q_OBJECT
 public:
  // Cells must be at least this wide on screen to be marked by tap or drag.
  static constexpr double kMinMarkCellPixels = 24;

  explicit ChartCanvas(ChartDocument& document, QWidget* parent = nullptr);
  ~ChartCanvas() override;

  ChartDocument& document() const { return m_document; }
  ChartTool* tool() const { return m_tool; }
  void setTool(ChartTool* tool);

  // The view: the preview's own coordinates mapped through the transform.
  const QTransform& viewTransform() const { return m_transform; }
  void setViewTransform(const QTransform& transform);
  QSizeF viewportSize() const { return m_viewport; }
  QPointF toWidget(QPointF preview) const { return m_transform.map(preview); }
  QPointF toPreview(QPointF widget) const { return m_transform.inverted().map(widget); }
  // Where the preview image lies in the untransformed view.
  std::optional<QRectF> fittedRect() const;
  // The cell under a point of the preview, if any.
  std::optional<Cell> cellAt(QPointF preview) const;
  // A cell's width on screen, in logical pixels.
  double devicePxPerCell() const;
  bool cellsLargeEnough() const { return devicePxPerCell() >= kMinMarkCellPixels; }
  double maxScale() const;
  // The cells now shown, when the preview is drawn.
  std::optional<CellRect> visibleCells() const;
  void zoomToChartRect(const CellRect& cells);
  // Zooms by a factor about a point of the view, within the scale range.
  void zoomAbout(QPointF at, double factor);
  // Moves the view by a distance, keeping the preview in reach.
  void scrollBy(QPointF delta);
  // Zooms about the view's centre until a cell shows `pixels` wide.
  void showCellsAt(double pixels);
  void keepCellVisible(Cell cell);
  QString hintText() const;
  // What the canvas shows before a preview: a spinner with "Opening the
  // chart…" while the chart loads, else how to start; empty once a preview
  // is drawn.
  QString emptyStateText() const;
  // The empty state's "Open chart…" button (shown in narrow windows).
  void setEmptyStateButtonShown(bool shown);
  QPushButton* emptyStateButton() const { return m_emptyOpen; }

  // The keyboard cursor and the last cell tapped or selected.
  std::optional<Cell> gridCursor() const { return m_gridCursor; }
  std::optional<Cell> lastCell() const { return m_lastCell; }
  // Makes the cell the cursor and the last cell, and takes the focus.
  void selectCell(Cell cell);
  void clearCursor();

 signals:
  // A long press on the preview (the quick wheel opens there).
  void longPressed(QPointF globalPoint, QPointF previewPoint);
  // The cursor or the focus changed.
  void cursorChanged();
  // A key the canvas does not use itself.
  void keyPressed(QKeyEvent* event);
  // The empty state's "Open chart…" was pressed.
  void openChartRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void paintMarks(QPainter& painter, const QRectF& fitted) const;
  void paintGridCursor(QPainter& painter, const QRectF& fitted) const;
  void paintHintPill(QPainter& painter) const;
  void paintEmptyState(QPainter& painter) const;
  void placeEmptyStateButton();
  void readShownStitchesSoon() { m_knownTimer.start(); }
  // The preview, or a smaller copy of it averaged down, to draw at a scale.
  const QImage& imageForScale(double scale) const;
  // Draws `image` into `target` (painter coordinates) in bands of rows.
  void drawInBands(QPainter& painter, const QRectF& target, const QImage& image) const;

  ChartDocument& m_document;
  ChartTool* m_tool = nullptr;
  QTransform m_transform;
  QSizeF m_viewport;
  std::optional<Cell> m_gridCursor;
  std::optional<Cell> m_lastCell;
  QTimer m_longPress;
  QTimer m_knownTimer;
  std::optional<QPointF> m_pressPoint;  // widget coordinates
  QPointF m_lastPoint;
  bool m_moved = false;
  bool m_longPressed = false;
  bool m_toolDragging = false;
  // The preview halved again and again (area averaged), for views that show
  // it smaller than drawn, so that thin grid lines and symbols fade instead
  // of dropping out. Made for the preview with this cache key.
  QTimer m_spinner;  // turns the loading spinner
  int m_spinnerStep = 0;
  QPushButton* m_emptyOpen = nullptr;
  bool m_emptyOpenWanted = false;
};

}  // namespace velmorin::app

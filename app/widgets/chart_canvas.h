// The chart canvas: a document's preview under the view's pan and zoom, the
// marks shown before the engine redraws, the keyboard grid cursor, the active
// tool's drawing and the hint pill. It maps points to cells, zooms with the
// wheel, pans with drags no tool takes, and passes taps, drags and long
// presses on to its tool and its owner.
#pragma once

#include "app/controllers/chart_view_model.h"

#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <optional>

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
  void keepCellVisible(Cell cell);
  QString hintText() const;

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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void paintMarks(QPainter& painter, const QRectF& fitted) const;
  void paintGridCursor(QPainter& painter, const QRectF& fitted) const;
  void paintHintPill(QPainter& painter) const;
  void readShownStitchesSoon() { m_knownTimer.start(); }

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
};

}  // namespace velmorin::app

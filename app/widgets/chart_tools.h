// The tools of the chart canvas: objects that receive its taps and drags and
// turn them into edits of the chart. Tap-mark flips the stitch under a tap;
// area-mark drags a rectangle and marks (or unmarks) what lies in it. The
// canvas only paints and hit-tests; the active tool decides what a gesture does.
#pragma once

#include "app/controllers/chart_view_model.h"

#include <QPointF>
#include <QString>

class QPainter;

namespace velmorin::app {

class ChartCanvas;
class ChartDocument;

class ChartTool {
 public:
  ChartTool(ChartCanvas& canvas, ChartDocument& document) : m_canvas(canvas), m_document(document) {}
  virtual ~ChartTool() = default;
  ChartTool(const ChartTool&) = delete;
  ChartTool& operator=(const ChartTool&) = delete;

  // Points are in the preview's own coordinates. press() answers whether the
  // tool takes the drag that may follow (the canvas then does not pan).
  virtual bool press(QPointF) { return false; }
  virtual void drag(QPointF) {}
  virtual void release(QPointF) {}
  virtual void cancel() {}
  // A press let go where it began, before a long press.
  virtual void tap(QPointF) {}
  // What the tool draws over the preview, in the canvas's coordinates.
  virtual void paint(QPainter&) const {}
  // The hint over the preview; `large` when cells are big enough to mark.
  virtual QString hint(bool large) const = 0;
  // Whether the tool removes marks (the hint takes the error colours).
  virtual bool removesMarks() const { return false; }

 protected:
  ChartCanvas& m_canvas;
  ChartDocument& m_document;
};

// A tap marks or unmarks the full stitch under it, once cells are large
// enough on screen to aim at.
class TapMarkTool final : public ChartTool {
 public:
  using ChartTool::ChartTool;
  void tap(QPointF point) override;
  // Selects the cell under the point and flips its stitch, at any zoom.
  void markAt(QPointF point);
  QString hint(bool large) const override;
};

// A dragged rectangle marks (or unmarks) every stitch of the visible colours
// in it; a large one is confirmed first.
class AreaMarkTool final : public ChartTool {
 public:
  using ChartTool::ChartTool;
  bool unmarks() const { return m_unmark; }
  void setUnmarks(bool unmark);
  const SpanDrag& dragged() const { return m_drag; }
  void clearDrag();

  bool press(QPointF point) override;
  void drag(QPointF point) override;
  void release(QPointF point) override;
  void cancel() override { clearDrag(); }
  // A tap off a drag (cells too small to drag over) marks as tap-mark does.
  void tap(QPointF point) override;
  void paint(QPainter& painter) const override;
  QString hint(bool large) const override;
  bool removesMarks() const override { return m_unmark; }
  // Applies the dragged rectangle (asking first when it is large).
  void commit();

 private:
  bool m_unmark = false;
  SpanDrag m_drag;
};

}  // namespace velmorin::app

// The drawing surface of the manual region editor: one page picture in a
// zoomable, pannable view, where the stitcher draws four-cornered regions by
// dragging, reshapes the active one by its corner and edge handles, and picks
// another by its number label. The canvas owns no regions: it shows the list
// it is given and reports every change through its signals.
//
// Geometry is in picture pixels (origin top-left). The picture is laid out as
// a content box of picture size × fitScale(); the view maps a content point q
// to the canvas point zoom()·q + translation().
#pragma once

#include "app/documents/manual_corner_state.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace velmorin::app {

// The colour a region or page of `role` is shown in: tertiary for a legend,
// primary for any other.
QColor roleColor(PageRole role);

class CornerCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMaxZoom = 16;
  // Side of a handle's hit square in canvas pixels, whatever the zoom.
  static constexpr double kHandleHit = 44;
  // Width of the border zone that pans the view during a drag, and the top
  // speed in content units a tick.
  static constexpr double kEdgeZone = 50;
  static constexpr double kEdgeSpeed = 14;
  static constexpr int kEdgePanMs = 16;

  enum class Mode { idle, drawing, adjust, noActive };

  explicit CornerCanvas(QWidget* parent = nullptr);

  // The picture; a null image shows the placeholder. The view keeps its place
  // (the screen resets it when it loads or switches files).
  void setImage(const QImage& image);
  void setRegions(const QList<ParseRegion>& regions, int activeIndex);
  const QImage& image() const { return m_image; }

  // The view transform: zoom s and translation t in canvas pixels.
  double zoom() const { return m_zoom; }
  QPointF translation() const { return m_translation; }
  void setView(double zoom, QPointF translation);
  // Zoom 1 without translation: the picture's short side fills the canvas.
  void resetView() { setView(1, {}); }
  double fitScale() const { return m_fitScale; }
  double minScale() const { return m_minScale; }

  // A picture point in canvas pixels, and a canvas point in picture pixels
  // (clamped to the picture).
  QPointF imageToCanvas(QPointF imagePoint) const;
  QPointF canvasToImage(QPointF canvasPoint) const;

  Mode mode() const;
  // The hint pill's text, and whether the zoom pill shows (with its text and place).
  QString hintText() const;
  bool zoomChipShown() const;
  QString zoomChipText() const;
  QRectF zoomChipRect() const;
  // Where a region's number label lies in canvas pixels (empty when it shows none).
  QRectF labelRect(int index) const;
  // The label's text ("#2 · Legend").
  static QString labelText(const ParseRegion& region, int index);
  // The picture level drawn at the current zoom (0 is the picture itself,
  // each next one half the size before it).
  int drawnLevel() const;

  QSize sizeHint() const override { return QSize(720, 520); }
  QSize minimumSizeHint() const override { return QSize(240, 200); }

 signals:
  // A region's label was tapped.
  void selectRegion(int index);
  // A drawing drag made a rectangle: top-left, top-right, bottom-right, bottom-left.
  void regionDrawn(const QList<QPointF>& corners);
  // A handle drag moved the active region's corners.
  void cornersChanged(const QList<QPointF>& corners);
  // Delete or Backspace on the canvas: the active region goes.
  void removeRegion(int index);
  // The view transform changed.
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  enum class Drag { none, drawing, handle, pan, label, zoomChip };
  struct Handle {
    QPointF at;  // picture pixels
    int corner = -1;  // corner handle: 0..3
    int edge = -1;    // edge handle: edge i joins corners i and i + 1
  };

  const ParseRegion* activeRegion() const;
  bool hasPicture() const;
  QRectF contentRect() const;  // the picture's content box in canvas pixels
  void layoutView();
  void enforceMinScale();
  std::vector<Handle> handles() const;
  std::optional<Handle> handleAt(QPointF canvasPoint) const;
  int labelAt(QPointF canvasPoint) const;
  QPointF edgePanVelocity(QPointF canvasPoint) const;
  void checkEdgePan();
  void edgePanTick();
  void applyHandleDrag();
  void endDrag();
  void buildLevels();
  void paintPicture(QPainter& painter, const QRectF& dirty);
  void paintRegions(QPainter& painter);
  void paintHandles(QPainter& painter);
  void paintOverlays(QPainter& painter);

  QImage m_image;
  std::vector<QImage> m_levels;  // m_levels[k] is the picture at 1 / 2^k
  // The picture as the current view shows it, kept while only the regions
  // change (a handle drag repaints the outlines over it).
  QImage m_viewCache;
  struct ViewKey {
    qint64 picture = 0;
    double zoom = 0;
    QPointF translation;
    QSize size;
    double fit = 0;
    bool operator==(const ViewKey&) const = default;
  } m_viewKey;
  QList<ParseRegion> m_regions;
  int m_active = -1;

  double m_zoom = 1;
  QPointF m_translation;
  double m_fitScale = 1;
  double m_minScale = 0.01;
  bool m_resetPending = false;

  Drag m_drag = Drag::none;
  std::optional<QPointF> m_draftStart;  // picture pixels
  std::optional<QPointF> m_draftEnd;
  std::optional<QPointF> m_lastPointer;  // canvas pixels
  std::optional<QPointF> m_dragStartImage;
  QList<QPointF> m_dragStartCorners;
  int m_dragCorner = -1;
  int m_dragEdge = -1;
  QPointF m_panFrom;
  QPointF m_panStartTranslation;
  int m_pressedLabel = -1;
  QTimer m_edgePan;
};

}  // namespace velmorin::app

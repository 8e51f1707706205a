/*
 * Shows a picture under a zoom and a translation and lets the user outline, select and reshape
 * regions on it. Pointer positions become picture coordinates through canvasToImage, and shapes
 * are painted back through imageToCanvas, so regions keep their place at any zoom. A press picks
 * one kind of drag, moves update it, and the release ends it. Edits leave as signals and take
 * effect here once setRegions hands in the new list. The picture is drawn from halved copies into
 * a cache, with outlines, handles and overlays painted over it.
 */
#include "app/widgets/corner_canvas.h"

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/region_role_controls.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

const QString kPlaceholder = QStringLiteral("Pick a PNG, JPG, or PDF to start.");
// Pictures are halved for zoomed-out views down to this size.
constexpr int kSmallestLevel = 512;
// Padding of the label, badge and zoom pills.
constexpr double kPillPadX = 8;
constexpr double kPillPadY = 4;
constexpr double kOverlayInset = 8;

QFont pillFont(TextStyle style, int weight) {
  QFont font = textStyle(style);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// Half the picture in each direction, every pixel the mean of the 2 × 2
// block it covers (a lone last row or column stands for itself).
QImage halved(const QImage& source) {
  const int w = source.width();
  const int h = source.height();
  // Rounding up keeps an odd last row or column: a picture 5 pixels wide becomes 3 wide, not 2.
  QImage out((w + 1) / 2, (h + 1) / 2, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < out.height(); ++y) {
    const auto* top = reinterpret_cast<const QRgb*>(source.constScanLine(2 * y));
    const auto* bottom = reinterpret_cast<const QRgb*>(source.constScanLine(std::min(2 * y + 1, h - 1)));
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int x0 = 2 * x;
      const int x1 = std::min(x0 + 1, w - 1);
      const QRgb a = top[x0], b = top[x1], c = bottom[x0], d = bottom[x1];
      const auto mean = [&](int shift) {
        // Adding 2 before dividing rounds to the nearest value: 10, 10, 11 and 11 sum to 42, and
        // 44 / 4 gives 11. Without it the copies would darken a little with each halving.
        return (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF) + 2) / 4;
      };
      line[x] = (QRgb(mean(24)) << 24) | (QRgb(mean(16)) << 16) | (QRgb(mean(8)) << 8) | QRgb(mean(0));
    }
  }
  return out;
}

// A rounded pill of `text` at `topLeft` in the current painter units.
QRectF pillRect(QPointF topLeft, const QString& text, const QFont& font, double extra = 0) {
  const QFontMetricsF metrics(font);
  // A text 50 wide with the zoom chip's extra of 14 + 4 gives 50 + 16 + 18 = 84.
  return QRectF(topLeft, QSizeF(metrics.horizontalAdvance(text) + 2 * kPillPadX + extra, metrics.height() + 2 * kPillPadY));
}

void drawPill(QPainter& painter, const QRectF& rect, const QColor& fill) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

// Built on the first call and then kept, so painting and hit tests measure the text with the same
// font.
const QFont& labelFont() {
  static const QFont font = pillFont(TextStyle::labelSmall, 700);
  return font;
}

const QFont& badgeFont() {
  static const QFont font = pillFont(TextStyle::labelSmall, 600);
  return font;
}

constexpr double kZoomIcon = 14;
constexpr double kZoomIconGap = 4;

}  // namespace

QColor roleColor(PageRole role) {
  return currentTheme().color(role == PageRole::legend ? ColorRole::tertiary : ColorRole::primary);
}

CornerCanvas::CornerCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cornerCanvas"));
  setAccessibleName(QStringLiteral("Chart area canvas"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFocusPolicy(Qt::StrongFocus);
  // This tells Qt that the widget paints all its pixels itself, so paintEvent has to fill the
  // dirty area before drawing anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_edgePan.setInterval(kEdgePanMs);
  connect(&m_edgePan, &QTimer::timeout, this, &CornerCanvas::edgePanTick);
  // The cached view contains the theme's background colour, but its key does not, so a theme
  // change has to drop the cache by hand.
  followTheme(this, [this] {
    m_viewCache = QImage();
    update();
  });
}

void CornerCanvas::setImage(const QImage& image) {
  // The key identifies the pixel data without comparing it, so handing in a shared copy of the
  // same image keeps the view, the levels and a running drag.
  if (image.cacheKey() == m_image.cacheKey()) return;
  m_image = image;
  m_levels.clear();
  m_viewCache = QImage();
  // A running drag holds coordinates of the previous picture, which mean nothing in the new one.
  endDrag();
  layoutView();
  update();
}

void CornerCanvas::setRegions(const QList<ParseRegion>& regions, int activeIndex) {
  if (regions == m_regions && activeIndex == m_active) return;
  // An update that keeps the active index leaves a handle drag running, so new corners can be
  // handed in on each move.
  const bool activeChanged = activeIndex != m_active;
  m_regions = regions;
  m_active = activeIndex;
  // A handle drag belongs to the region that was active when it began.
  if (activeChanged && m_drag == Drag::handle) endDrag();
  update();
}

// Both sizes must be above zero because layoutView divides by them.
bool CornerCanvas::hasPicture() const {
  return !m_image.isNull() && m_image.width() > 0 && m_image.height() > 0 && width() > 0 && height() > 0;
}

const ParseRegion* CornerCanvas::activeRegion() const {
  return m_active >= 0 && m_active < m_regions.size() ? &m_regions[m_active] : nullptr;
}

// An active region without corners is waiting to be outlined. One that has corners but does not
// count as drawn yields noActive, so handles() offers nothing to grab.
CornerCanvas::Mode CornerCanvas::mode() const {
  if (m_regions.isEmpty()) return Mode::idle;
  const ParseRegion* active = activeRegion();
  if (active == nullptr) return Mode::noActive;
  if (active->corners.isEmpty()) return Mode::drawing;
  return active->drawn() ? Mode::adjust : Mode::noActive;
}

void CornerCanvas::setView(double zoom, QPointF translation) {
  if (zoom == m_zoom && translation == m_translation) {
    // viewChanged is left out when nothing changed, so a slot that sets the same view again does
    // not start a loop.
    enforceMinScale();
    return;
  }
  m_zoom = zoom;
  m_translation = translation;
  update();
  emit viewChanged();
  enforceMinScale();
}

void CornerCanvas::layoutView() {
  if (!hasPicture()) return;
  const double w = width();
  const double h = height();
  // Zoom 1 fills the canvas, and the minimum zoom shows the whole picture. A 1000 × 1000 picture
  // on a 400 × 600 canvas gets a fit scale of 0.6 and a minimum of 400 / 600, about 0.67, at which
  // it is 400 pixels square.
  m_fitScale = std::max(w / m_image.width(), h / m_image.height());
  m_minScale = std::min(w / (m_image.width() * m_fitScale), h / (m_image.height() * m_fitScale));
  enforceMinScale();
}

void CornerCanvas::enforceMinScale() {
  // The small tolerance keeps rounding errors from causing a reset, and the pending flag lets
  // several calls in a row queue just one.
  if (m_resetPending || !hasPicture() || m_zoom >= 0.999 * m_minScale) return;
  m_resetPending = true;
  // After this frame: the whole picture at the canvas's top-left.
  QTimer::singleShot(0, this, [this] {
    // Cleared first, because setView checks the scale again and must be able to queue another
    // reset. The minimum is read when the timer fires, so a resize in between is taken into
    // account.
    m_resetPending = false;
    setView(m_minScale, {});
  });
}

void CornerCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The fit scale follows the widget's size, so the picture grows or shrinks with it even while
  // the zoom value stays the same.
  layoutView();
}

// With a fit scale of 0.5, a zoom of 2 and a translation of (10, 0), the picture point (100, 40)
// lands on (110, 40).
QPointF CornerCanvas::imageToCanvas(QPointF p) const { return p * (m_fitScale * m_zoom) + m_translation; }

QPointF CornerCanvas::canvasToImage(QPointF p) const {
  // Without a picture there is nothing to divide by, and the result is (0, 0).
  if (!hasPicture() || m_zoom <= 0) return {};
  const QPointF q = (p - m_translation) / m_zoom / m_fitScale;
  // A pointer outside the picture gives the nearest point on its border, so a draft cannot reach
  // beyond the picture.
  return QPointF(std::clamp(q.x(), 0.0, double(m_image.width())), std::clamp(q.y(), 0.0, double(m_image.height())));
}

QRectF CornerCanvas::contentRect() const {
  return QRectF(imageToCanvas({0, 0}), imageToCanvas(QPointF(m_image.width(), m_image.height())));
}

QString CornerCanvas::hintText() const {
  switch (mode()) {
    case Mode::idle:
      return QStringLiteral("Tap + Add region to start");
    case Mode::drawing:
      return QStringLiteral("Drag around the chart or legend area");
    case Mode::adjust:
    case Mode::noActive:
      break;
  }
  return QStringLiteral("Pinch / Ctrl-scroll to zoom \u00B7 drag handles to adjust");
}

bool CornerCanvas::zoomChipShown() const {
  return hasPicture() && (mode() == Mode::drawing || mode() == Mode::adjust);
}

QString CornerCanvas::zoomChipText() const {
  return QString::number(m_zoom, 'f', 1) + QStringLiteral("\u00D7 \u00B7 tap to reset");
}

// The width follows the zoom text, so painting and hit tests both ask here instead of keeping a
// rectangle.
QRectF CornerCanvas::zoomChipRect() const {
  QRectF pill = pillRect({}, zoomChipText(), badgeFont(), kZoomIcon + kZoomIconGap);
  pill.moveBottomRight(QPointF(width() - kOverlayInset, height() - kOverlayInset));
  return pill;
}

QString CornerCanvas::labelText(const ParseRegion& region, int index) {
  return QStringLiteral("#") + QString::number(index + 1) + QStringLiteral(" \u00B7 ") +
         (region.role == PageRole::legend ? QStringLiteral("Legend") : QStringLiteral("Pattern"));
}

QRectF CornerCanvas::labelRect(int index) const {
  // The active region has no label. The empty rectangle returned contains no point, so labelAt
  // passes over it.
  if (index < 0 || index >= m_regions.size() || index == m_active || !m_regions[index].drawn()) return {};
  // Two content units in from the first corner, and as large as the zoom makes it.
  const QPointF origin = imageToCanvas(m_regions[index].corners[0]) + QPointF(2, 2) * m_zoom;
  const QRectF pill = pillRect({}, labelText(m_regions[index], index), labelFont());
  return QRectF(origin, pill.size() * m_zoom);
}

int CornerCanvas::labelAt(QPointF p) const {
  // The label drawn last lies on top.
  for (int i = int(m_regions.size()) - 1; i >= 0; --i) {
    if (labelRect(i).contains(p)) return i;
  }
  return -1;
}

std::vector<CornerCanvas::Handle> CornerCanvas::handles() const {
  std::vector<Handle> out;
  if (mode() != Mode::adjust) return out;
  const QList<QPointF>& c = activeRegion()->corners;
  // Edge i joins corners i and i + 1, and edge 3 joins corner 3 back to corner 0. Edges come first
  // because the order is also the painting order, which handleAt searches backwards.
  for (int i = 0; i < 4; ++i) out.push_back(Handle{(c[i] + c[(i + 1) % 4]) / 2, -1, i});
  for (int i = 0; i < 4; ++i) out.push_back(Handle{c[i], i, -1});
  return out;
}

std::optional<CornerCanvas::Handle> CornerCanvas::handleAt(QPointF p) const {
  const std::vector<Handle> all = handles();
  // Corner handles lie above the edge handles, the later above the earlier.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // The hit square is measured in canvas pixels, so handles are equally easy to grab at any
    // zoom.
    const QPointF at = imageToCanvas(it->at);
    if (std::abs(p.x() - at.x()) <= kHandleHit / 2 && std::abs(p.y() - at.y()) <= kHandleHit / 2) return *it;
  }
  return std::nullopt;
}

QPointF CornerCanvas::edgePanVelocity(QPointF p) const {
  const auto axis = [](double at, double size) {
    // The speed grows from 0 at the inner border of the zone to kEdgeSpeed at the widget's edge
    // and stays there beyond it; halfway in, it is half. Near the left or top edge it is positive,
    // which moves the picture right or down and brings hidden parts into view.
    if (at < kEdgeZone) return kEdgeSpeed * std::clamp((kEdgeZone - at) / kEdgeZone, 0.0, 1.0);
    if (at > size - kEdgeZone) return -kEdgeSpeed * std::clamp((at - (size - kEdgeZone)) / kEdgeZone, 0.0, 1.0);
    return 0.0;
  };
  return QPointF(axis(p.x(), width()), axis(p.y(), height()));
}

void CornerCanvas::checkEdgePan() {
  if (hasPicture() && m_lastPointer && !edgePanVelocity(*m_lastPointer).isNull()) {
    // Starting a running timer would restart its interval, and steady pointer moves could then
    // keep it from ever firing.
    if (!m_edgePan.isActive()) m_edgePan.start();
  } else {
    m_edgePan.stop();
  }
}

void CornerCanvas::edgePanTick() {
  const bool dragData = (m_drag == Drag::drawing && m_draftStart) || (m_drag == Drag::handle && !m_dragStartCorners.isEmpty());
  if (!hasPicture() || !m_lastPointer || !dragData) return m_edgePan.stop();
  const QPointF v = edgePanVelocity(*m_lastPointer);
  if (v.isNull()) return m_edgePan.stop();
  // The pointer may rest while the picture slides beneath it, so the draft's end or the handle is
  // worked out again after each step.
  setView(m_zoom, m_translation + v * m_zoom);
  if (m_drag == Drag::drawing) {
    m_draftEnd = canvasToImage(*m_lastPointer);
    update();
  } else {
    applyHandleDrag();
  }
}

void CornerCanvas::applyHandleDrag() {
  if (!m_lastPointer || !m_dragStartImage || m_dragStartCorners.size() != 4) return;
  // The offset is measured from the press and added to the corners as they were then, so rounding
  // and clamping do not build up over many moves.
  const QPointF delta = canvasToImage(*m_lastPointer) - *m_dragStartImage;
  const auto moved = [&](int i) {
    const QPointF p = m_dragStartCorners[i] + delta;
    // Each corner is clamped by itself: on a picture 1000 wide, corners at x 980 and 995 moved by
    // 10 end at 990 and 1000.
    return QPointF(std::clamp(p.x(), 0.0, double(m_image.width())), std::clamp(p.y(), 0.0, double(m_image.height())));
  };
  QList<QPointF> corners = m_dragStartCorners;
  if (m_dragCorner >= 0) corners[m_dragCorner] = moved(m_dragCorner);
  if (m_dragEdge >= 0) {
    corners[m_dragEdge] = moved(m_dragEdge);
    corners[(m_dragEdge + 1) % 4] = moved((m_dragEdge + 1) % 4);
  }
  // m_regions stays as it is until setRegions is called with the new corners.
  emit cornersChanged(corners);
}

void CornerCanvas::endDrag() {
  m_edgePan.stop();
  m_drag = Drag::none;
  m_lastPointer.reset();
  m_draftStart.reset();
  m_draftEnd.reset();
  m_dragStartImage.reset();
  m_dragStartCorners.clear();
  m_dragCorner = -1;
  m_dragEdge = -1;
  m_pressedLabel = -1;
  update();
}

void CornerCanvas::mousePressEvent(QMouseEvent* event) {
  // A second press during a drag is passed on, so it cannot replace the state the first one set
  // up.
  if (event->button() != Qt::LeftButton || !hasPicture() || m_drag != Drag::none) return QWidget::mousePressEvent(event);
  const QPointF p = event->position();
  // Overlays first, then handles, then labels: an outline never takes a press.
  if (zoomChipShown() && zoomChipRect().contains(p)) {
    m_drag = Drag::zoomChip;
  } else if (const std::optional<Handle> handle = handleAt(p)) {
    m_drag = Drag::handle;
    m_dragCorner = handle->corner;
    m_dragEdge = handle->edge;
    m_dragStartImage = canvasToImage(p);
    // A copy is needed, since setRegions may replace the regions while the drag runs.
    m_dragStartCorners = activeRegion()->corners;
    m_lastPointer = p;
  } else if (const int label = labelAt(p); label >= 0) {
    m_drag = Drag::label;
    m_pressedLabel = label;
  } else if (contentRect().contains(p)) {
    m_drag = Drag::drawing;
    // The draft's end stays empty until the pointer moves, so a plain click outlines nothing.
    m_draftStart = canvasToImage(p);
    m_lastPointer = p;
  } else if (mode() != Mode::drawing) {
    // Panning starts only beside the picture, and not while a region waits to be outlined.
    m_drag = Drag::pan;
    m_panFrom = p;
    m_panStartTranslation = m_translation;
  }
  event->accept();
}

void CornerCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  switch (m_drag) {
    case Drag::drawing:
      m_draftEnd = canvasToImage(p);
      m_lastPointer = p;
      update();
      checkEdgePan();
      break;
    case Drag::handle:
      m_lastPointer = p;
      applyHandleDrag();
      checkEdgePan();
      break;
    case Drag::pan:
      // Measured from the translation at the press, not from the last move, so the picture keeps
      // step with the pointer.
      setView(m_zoom, m_panStartTranslation + (p - m_panFrom));
      break;
    case Drag::none:
    case Drag::label:
    case Drag::zoomChip:
      break;
  }
}

void CornerCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_drag == Drag::none) return QWidget::mouseReleaseEvent(event);
  const QPointF p = event->position();
  // endDrag clears these values, so they are copied first. It runs before the signals so that a
  // slot calling back into the canvas finds no drag in progress.
  const Drag drag = m_drag;
  const int label = m_pressedLabel;
  const std::optional<QPointF> start = m_draftStart;
  const std::optional<QPointF> end = m_draftEnd;
  endDrag();
  switch (drag) {
    case Drag::drawing:
      if (start && end) {
        const double w = std::abs(end->x() - start->x());
        const double h = std::abs(end->y() - start->y());
        // The limit is in picture pixels, whatever the zoom. A drag from (50, 80) to (20, 81) is
        // only 1 high and is dropped.
        if (w >= 2 && h >= 2) {
          const double left = std::min(start->x(), end->x()), right = std::max(start->x(), end->x());
          const double top = std::min(start->y(), end->y()), bottom = std::max(start->y(), end->y());
          // The corners run clockwise from the top left whichever way the drag went: (50, 80) to
          // (20, 100) gives (20, 80), (50, 80), (50, 100), (20, 100). Handles rely on neighbours
          // in the list sharing an edge.
          emit regionDrawn({QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)});
        }
      }
      break;
    case Drag::label:
      // Letting go elsewhere cancels the selection, as with a button.
      if (labelAt(p) == label) emit selectRegion(label);
      break;
    case Drag::zoomChip:
      if (zoomChipRect().contains(p)) resetView();
      break;
    case Drag::none:
    case Drag::handle:
    case Drag::pan:
      break;
  }
  event->accept();
}

void CornerCanvas::wheelEvent(QWheelEvent* event) {
  // Accepted even without a picture, so that a surrounding scroll area does not move instead.
  event->accept();
  if (!hasPicture() || m_zoom <= 0) return;
  // Downwards positive, in about the pixels a notch scrolls a page.
  const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() / 2.0;
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
    const double factor = dy < 0 ? 1.1 : 1 / 1.1;
    // The factor may overshoot either limit. Stopping at the minimum also avoids the reset to the
    // top left that enforceMinScale would queue.
    const double zoom = std::clamp(m_zoom * factor, m_minScale, kMaxZoom);
    // The picture point under the pointer stays where it is.
    const QPointF p = event->position();
    // Zooming from 1 to 1.1 at x 100 with no translation gives 100 - 110 = -10; the point once
    // drawn at 100 is now at 110 - 10 = 100.
    setView(zoom, p - (zoom / m_zoom) * (p - m_translation));
  } else {
    // A usual notch of 120 gives a distance of 60, which moves the picture by 120 canvas pixels at
    // zoom 2.
    setView(m_zoom, m_translation - QPointF(0, m_zoom * dy));
  }
}

void CornerCanvas::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && activeRegion() != nullptr) {
    emit removeRegion(m_active);
    return event->accept();
  }
  // Escape is taken only during a drag; otherwise it goes on to the base class and can serve the
  // window around the canvas.
  if (event->key() == Qt::Key_Escape && m_drag != Drag::none) {
    endDrag();
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

bool CornerCanvas::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab walk the regions; past the last (or before the first)
  // the focus moves on as usual.
  if (hasFocus() && !m_regions.isEmpty() && m_drag == Drag::none) {
    const int count = int(m_regions.size());
    // With three regions and the last active, Tab gives 3, which is out of range, so the focus
    // leaves. With no valid active region, Tab starts at the first and Shift+Tab at the last.
    const int target = m_active < 0 || m_active >= count ? (next ? 0 : count - 1) : m_active + (next ? 1 : -1);
    if (target >= 0 && target < count) {
      emit selectRegion(target);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

int CornerCanvas::drawnLevel() const {
  const double scale = m_fitScale * m_zoom;  // canvas pixels per picture pixel
  if (scale <= 0 || scale >= 1) return 0;
  // Rounding down picks a copy that is still at least as large as needed: at a scale of 0.3 the
  // result is level 1, the half-size copy, drawn at about 0.6.
  int level = int(std::floor(std::log2(1 / scale)));
  // Levels stop once the picture is small.
  int available = 0;
  // A longest side of 2000 is halved to 1000 and then 500, so two levels are available.
  for (int w = std::max(m_image.width(), m_image.height()); w > kSmallestLevel; w = (w + 1) / 2) ++available;
  return std::clamp(level, 0, available);
}

void CornerCanvas::buildLevels() {
  if (!m_levels.empty()) return;
  QImage base = m_image;
  // halved() reads pixels as 32-bit values, so other formats are converted once here.
  // Premultiplied alpha also keeps the colour of transparent pixels out of the means.
  if (base.format() != QImage::Format_ARGB32_Premultiplied && base.format() != QImage::Format_RGB32) {
    base = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  m_levels.push_back(base);
}

void CornerCanvas::paintPicture(QPainter& painter, const QRectF& dirty) {
  buildLevels();
  const int level = drawnLevel();
  // The smaller pictures are made the first time a view needs them.
  while (int(m_levels.size()) <= level) m_levels.push_back(halved(m_levels.back()));
  const QImage& picture = m_levels[level];
  // The true ratio is used instead of a power of two, because odd sizes round up: 1001 pixels
  // halve to 501, a ratio of about 1.998.
  const double sx = double(m_image.width()) / picture.width();
  const double sy = double(m_image.height()) / picture.height();
  const double scale = m_fitScale * m_zoom;
  // Only the part of the level under the dirty area is drawn.
  const QRectF shown = dirty.intersected(contentRect());
  if (shown.isEmpty()) return;
  const QRectF inPicture((shown.left() - m_translation.x()) / scale / sx, (shown.top() - m_translation.y()) / scale / sy,
                         shown.width() / scale / sx, shown.height() / scale / sy);
  // The extra pixel on each side gives smoothing its neighbours at the border of the dirty area.
  const QRect source = inPicture.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(picture.rect());
  if (source.isEmpty()) return;
  // The target is worked out from the whole-pixel source, not from the dirty area, so the widened
  // piece lands exactly in place. QRect's right and bottom name the last pixel, hence the + 1.
  const QRectF target(imageToCanvas(QPointF(source.left() * sx, source.top() * sy)),
                      imageToCanvas(QPointF((source.right() + 1) * sx, (source.bottom() + 1) * sy)));
  // Once a drawn pixel covers 4 canvas pixels or more, smoothing is turned off and single pixels
  // show with sharp edges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale * std::min(sx, sy) < 4);
  painter.drawImage(target, picture, source);
}

void CornerCanvas::paintRegions(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  for (qsizetype i = 0; i < m_regions.size(); ++i) {
    const ParseRegion& region = m_regions[i];
    if (!region.drawn()) continue;
    const bool active = int(i) == m_active;
    const QColor role = roleColor(region.role);
    QPolygonF outline;
    for (const QPointF& corner : region.corners) outline << imageToCanvas(corner);
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    painter.strokePath(path, QPen(active ? role : withAlpha(role, 0.45), 2 * m_zoom, Qt::SolidLine, Qt::SquareCap,
                                  Qt::MiterJoin));
    painter.fillPath(path, withAlpha(role, active ? 0.08 : 0.04));
    if (active) continue;
    const QRectF label = labelRect(int(i));
    painter.save();
    painter.translate(label.topLeft());
    // The painter is scaled so that the text grows with the zoom. labelRect already includes the
    // zoom, so the pill's size is divided by it to avoid applying it twice.
    painter.scale(m_zoom, m_zoom);
    const QRectF pill(QPointF(), label.size() / m_zoom);
    drawPill(painter, pill, role);
    painter.setFont(labelFont());
    painter.setPen(inkOnRoleColor(role));
    painter.drawText(pill, Qt::AlignCenter, labelText(region, int(i)));
    painter.restore();
  }
  // The draft is painted after the regions, so it stays visible where it crosses them.
  if (m_draftStart && m_draftEnd) {
    const QRectF draft = QRectF(imageToCanvas(*m_draftStart), imageToCanvas(*m_draftEnd)).normalized();
    const QColor primary = currentTheme().color(ColorRole::primary);
    painter.fillRect(draft, withAlpha(primary, 0.15));
    painter.setPen(QPen(primary, 2 * m_zoom));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(draft);
  }
}

void CornerCanvas::paintHandles(QPainter& painter) {
  const QColor primary = currentTheme().color(ColorRole::primary);
  const QColor secondary = currentTheme().color(ColorRole::secondary);
  painter.setPen(QPen(Qt::white, 1.5));
  for (const Handle& handle : handles()) {
    // Radii are in canvas pixels and do not grow with the zoom; corner handles are slightly larger
    // than edge handles.
    const double radius = handle.corner >= 0 ? 5 : 4;
    painter.setBrush(handle.corner >= 0 ? primary : secondary);
    painter.drawEllipse(imageToCanvas(handle.at), radius, radius);
  }
}

void CornerCanvas::paintOverlays(QPainter& painter) {
  const VelmorinTheme& theme = currentTheme();
  const bool drawing = mode() == Mode::drawing;
  const QString hint = hintText();
  const QRectF badge = pillRect(QPointF(kOverlayInset, kOverlayInset), hint, badgeFont());
  drawPill(painter, badge, drawing ? theme.color(ColorRole::primary) : withAlpha(theme.color(ColorRole::surfaceContainerHighest), 0.95));
  painter.setFont(badgeFont());
  painter.setPen(theme.color(drawing ? ColorRole::onPrimary : ColorRole::onSurfaceVariant));
  painter.drawText(badge, Qt::AlignCenter, hint);
  if (!zoomChipShown()) return;
  const QRectF chip = zoomChipRect();
  const QColor ink = theme.color(ColorRole::onSurfaceVariant);
  drawPill(painter, chip, withAlpha(theme.color(ColorRole::surfaceContainerHighest), 0.95));
  painter.drawPixmap(QPointF(chip.left() + kPillPadX, chip.center().y() - kZoomIcon / 2),
                     materialIconPixmap(MaterialIcon::zoomIn, int(kZoomIcon), ink, false, devicePixelRatioF()));
  painter.setPen(ink);
  painter.drawText(chip.adjusted(kPillPadX + kZoomIcon + kZoomIconGap, 0, -kPillPadX, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   zoomChipText());
}

void CornerCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const VelmorinTheme& theme = currentTheme();
  painter.fillRect(event->rect(), theme.color(ColorRole::surfaceContainer));
  if (hasPicture()) {
    // The key holds what the picture's place and scale depend on. Regions and drags are not part
    // of it, so dragging a handle repaints the outlines without scaling the picture again.
    const ViewKey key{m_image.cacheKey(), m_zoom, m_translation, size(), m_fitScale};
    const qreal ratio = devicePixelRatioF();
    if (!(key == m_viewKey) || m_viewCache.isNull()) {
      m_viewKey = key;
      // The cache is made in device pixels to stay sharp on high-density screens: at a ratio of 2,
      // a 300 × 200 canvas needs 600 × 400.
      m_viewCache = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
      m_viewCache.setDevicePixelRatio(ratio);
      m_viewCache.fill(theme.color(ColorRole::surfaceContainer));
      QPainter cache(&m_viewCache);
      paintPicture(cache, QRectF(rect()));
    }
    // The source rectangle counts the cache's device pixels while the target counts logical ones,
    // so only the source is multiplied by the ratio.
    painter.drawImage(QRectF(event->rect()), m_viewCache,
                      QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
    paintRegions(painter);
    paintHandles(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlays(painter);
  } else {
    painter.setPen(theme.color(ColorRole::onSurfaceVariant));
    painter.setFont(textStyle(TextStyle::bodyMedium));
    // An image that is not null but cannot be shown, as when the canvas has no area, gets no
    // placeholder.
    if (m_image.isNull()) painter.drawText(rect(), Qt::AlignCenter, kPlaceholder);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(theme.color(ColorRole::outlineVariant));
  painter.setBrush(Qt::NoBrush);
  // The inset of half a pixel keeps the right and bottom lines of the frame inside the widget,
  // where they would otherwise be cut off.
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace velmorin::app

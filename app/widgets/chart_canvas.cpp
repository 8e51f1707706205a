/*
 * Draws the chart preview under a pan and zoom transform and turns mouse, wheel, touchpad and key
 * input into view changes, tool calls or signals. Preview coordinates are those of the image
 * fitted into the viewport at scale 1, and m_transform maps them to widget pixels; tools and cell
 * lookups take preview points. View changes go through setViewTransform, which repaints and asks
 * for the stitches now on screen to be read a little later. The document's signals drive the
 * spinner, the empty state and the cell size, and resizeEvent supplies the viewport that the
 * geometry rests on.
 */
#include "app/widgets/chart_canvas.h"

#include "app/documents/chart_document.h"
#include "app/theme/app_theme.h"
#include "app/widgets/chart_tools.h"
#include "app/widgets/velmorin_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

// The stitches of the shown cells are read this long after the view settles.
constexpr int kShownStitchesDelayMs = 60;
constexpr double kMinScale = 0.1;
constexpr int kLongPressMs = 500;
// Measured in widget pixels from the press point. A pointer that goes farther is dragging, which
// rules out both a tap and a long press.
constexpr double kTapSlop = 6;
// Fewer device pixel rows than Qt's raster painter hands to its thread pool
// in pieces (it splits from 96 rows on).
constexpr int kUnsplitRows = 64;
// How far one notch of the wheel scrolls.
constexpr double kWheelStepPixels = 60;
const QColor kMarkInk(0x1F, 0x2C, 0x49);

// Measures how long the two unit vectors become; the offset plays no part. A view scaled by 3 and
// moved by (50, 20) gives 3.
double largestScale(const QTransform& t) {
  return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

// Zero stands for a document without a summary, so callers test for it before they divide by the
// count.
qint64 columnsOf(const ChartDocument& document) { return document.summary() ? document.summary()->width() : 0; }
qint64 rowsOf(const ChartDocument& document) { return document.summary() ? document.summary()->height() : 0; }

std::optional<int> widthOf(const std::optional<QSize>& size) {
  return size ? std::optional<int>(size->width()) : std::nullopt;
}
std::optional<int> heightOf(const std::optional<QSize>& size) {
  return size ? std::optional<int>(size->height()) : std::nullopt;
}

}  // namespace

// The document is kept by reference and must outlive the canvas.
ChartCanvas::ChartCanvas(ChartDocument& document, QWidget* parent) : QWidget(parent), m_document(document) {
  setObjectName(QStringLiteral("chart-grid-focus"));
  setAccessibleName(QStringLiteral("Chart grid"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 160);
  m_longPress.setSingleShot(true);
  m_longPress.setInterval(kLongPressMs);
  // Fires only for a press that is still held, stayed within the slop and was not taken by the
  // tool. m_longPressed then keeps the release from counting as a tap and later moves from
  // panning.
  connect(&m_longPress, &QTimer::timeout, this, [this] {
    if (!m_pressPoint || m_moved || m_toolDragging) return;
    m_longPressed = true;
    emit longPressed(mapToGlobal(*m_pressPoint), toPreview(*m_pressPoint));
  });
  m_knownTimer.setSingleShot(true);
  m_knownTimer.setInterval(kShownStitchesDelayMs);
  // Zoom and visible cells are looked at when the timer fires, not when it was started, because
  // the view may have changed in between.
  connect(&m_knownTimer, &QTimer::timeout, this, [this] {
    if (!cellsLargeEnough()) return;
    if (const auto shown = visibleCells()) m_document.readStitchesIn(*shown);
  });
  m_spinner.setInterval(50);
  connect(&m_spinner, &QTimer::timeout, this, [this] {
    // 24 steps of 15 degrees make one turn, which at 50 ms a step takes 1.2 seconds.
    m_spinnerStep = (m_spinnerStep + 1) % 24;
    update();
  });
  m_emptyOpen = makeButton(ButtonKind::filled, QStringLiteral("Open chart…"), MaterialIcon::folderOpen, this);
  m_emptyOpen->setObjectName(QStringLiteral("emptyStateOpen"));
  m_emptyOpen->hide();
  connect(m_emptyOpen, &QPushButton::clicked, this, &ChartCanvas::openChartRequested);
  connect(&document, &ChartDocument::changed, this, [this] {
    // The spinner turns only while a chart loads and nothing is shown yet.
    const bool loading = m_document.busy() && m_document.previewPng().isEmpty();
    // Acts only on a change of state: calling start on a running timer would begin its interval
    // anew, so frequent document changes could hold the arc still.
    if (loading != m_spinner.isActive()) loading ? m_spinner.start() : m_spinner.stop();
    placeEmptyStateButton();
    update();
  });
  connect(&document, &ChartDocument::previewStored, this, &ChartCanvas::readShownStitchesSoon);
  connect(&document, &ChartDocument::readStitchesLater, this, &ChartCanvas::readShownStitchesSoon);
  // A new cell size shows: the cells on screen take that size.
  connect(&document, &ChartDocument::cellSizeShown, this, [this] { showCellsAt(m_document.cellSize()); });
}

ChartCanvas::~ChartCanvas() {
  m_spinner.stop();
  m_longPress.stop();
  m_knownTimer.stop();
}

void ChartCanvas::setTool(ChartTool* tool) {
  if (m_tool == tool) return;
  // The old tool is told to cancel before it is replaced. Setting the same tool again returns
  // above, so a drag in progress goes on.
  if (m_tool) m_tool->cancel();
  m_tool = tool;
  update();
}

void ChartCanvas::setViewTransform(const QTransform& transform) {
  m_transform = transform;
  update();
  readShownStitchesSoon();
}

std::optional<QRectF> ChartCanvas::fittedRect() const {
  const std::optional<QSize> size = m_document.previewSize();
  return fittedImageRect(m_viewport, widthOf(size), heightOf(size));
}

std::optional<Cell> ChartCanvas::cellAt(QPointF preview) const {
  const std::optional<QSize> size = m_document.previewSize();
  return hitTestCell(m_viewport, columnsOf(m_document), rowsOf(m_document), preview, widthOf(size), heightOf(size));
}

// Width of one column on screen, in widget pixels: a fitted width of 800 over 200 columns at scale
// 3 gives 12. With no fitted preview or no columns, the document's cell size takes the place of
// the fitted one.
double ChartCanvas::devicePxPerCell() const {
  const double scale = largestScale(m_transform);
  const auto fitted = fittedRect();
  if (!fitted || columnsOf(m_document) <= 0) return m_document.cellSize() * scale;
  return fitted->width() / double(columnsOf(m_document)) * scale;
}

double ChartCanvas::maxScale() const {
  const std::optional<QSize> size = m_document.previewSize();
  const double ceiling = maxViewerScale(m_viewport, columnsOf(m_document), widthOf(size), heightOf(size));
  // The cell size the user asked for is always within reach.
  const auto fitted = fittedRect();
  if (!fitted || columnsOf(m_document) <= 0 || fitted->width() <= 0) return ceiling;
  // The scale at which a column reaches the wanted cell size: 800 pixels over 200 columns are 4
  // each, so a cell size of 40 needs scale 10, and a ceiling of 8 is raised to 10.
  return std::max(ceiling, m_document.cellSize() / (fitted->width() / double(columnsOf(m_document))));
}

// Both corners of the result are inclusive. None means that no chart is known or that the view has
// been moved off it.
std::optional<CellRect> ChartCanvas::visibleCells() const {
  const auto fitted = fittedRect();
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  if (!fitted || columns <= 0 || rows <= 0) return std::nullopt;
  // Takes the viewport back into preview coordinates. With a viewport 800 wide, scale 2 and offset
  // -100, the shown part runs from 50 to 450; at 8 pixels a column, starting at 0, those are
  // columns 6 to 56.
  const QRectF shown = m_transform.inverted().mapRect(QRectF(QPointF(0, 0), m_viewport)).intersected(*fitted);
  if (shown.isEmpty()) return std::nullopt;
  const double cellWidth = fitted->width() / double(columns);
  const double cellHeight = fitted->height() / double(rows);
  auto column = [&](double px) {
    // The clamp matters at the far edge: with 100 columns of 8 pixels, the right edge 800 gives
    // 100, one past the last column, and becomes 99.
    return std::clamp<qint64>(qint64(std::floor((px - fitted->left()) / cellWidth)), 0, columns - 1);
  };
  auto row = [&](double py) {
    return std::clamp<qint64>(qint64(std::floor((py - fitted->top()) / cellHeight)), 0, rows - 1);
  };
  return CellRect{column(shown.left()), row(shown.top()), column(shown.right()), row(shown.bottom())};
}

void ChartCanvas::zoomToChartRect(const CellRect& cells) {
  if (!m_document.summary() || m_viewport.isEmpty()) return;
  const std::optional<QSize> size = m_document.previewSize();
  const auto focus = viewerFocusOnCells(m_viewport, columnsOf(m_document), rowsOf(m_document), widthOf(size),
                                        heightOf(size), cells, maxScale());
  if (!focus) return;
  // Scales first and moves second, so the offset counts in widget pixels: scale 4 with offset -200
  // puts preview point 100 at 200.
  setViewTransform(QTransform::fromScale(focus->scale, focus->scale) *
                   QTransform::fromTranslate(focus->offset.x(), focus->offset.y()));
}

void ChartCanvas::zoomAbout(QPointF at, double factor) {
  const double current = largestScale(m_transform);
  // Written as negations so that NaN is turned away too. A strong pinch can bring the factor to
  // zero or below, which would collapse or mirror the view.
  if (!(current > 0) || !(factor > 0)) return;
  const double wanted = std::clamp(current * factor, kMinScale, maxScale());
  // The part of the factor that the limits leave: at scale 8 with a maximum of 10, a factor of 2
  // shrinks to 1.25. At a limit it is 1 and nothing is redrawn.
  const double kept = wanted / current;
  if (kept == 1) return;
  // The point under `at` stays where it is.
  setViewTransform(m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(kept, kept) *
                   QTransform::fromTranslate(at.x(), at.y()));
}

void ChartCanvas::scrollBy(QPointF delta) {
  const double s = largestScale(m_transform);
  const double w = m_viewport.width();
  const double h = m_viewport.height();
  // As far as the scaled view reaches, and no further: the preview never
  // scrolls out of sight.
  const double tx = std::clamp(m_transform.dx() + delta.x(), std::min(w * (1 - s), 0.0), std::max(w * (1 - s), 0.0));
  // min and max keep the bounds in order on either side of scale 1. For a height of 600, scale 3
  // allows -1200 to 0 and scale 0.5 allows 0 to 300.
  const double ty = std::clamp(m_transform.dy() + delta.y(), std::min(h * (1 - s), 0.0), std::max(h * (1 - s), 0.0));
  // A scroll that is already at its limit neither repaints nor asks for stitches again.
  if (tx == m_transform.dx() && ty == m_transform.dy()) return;
  QTransform moved = m_transform;
  moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), tx, ty, moved.m33());
  setViewTransform(moved);
}

void ChartCanvas::showCellsAt(double pixels) {
  const double shown = devicePxPerCell();
  if (!(shown > 0) || !(pixels > 0) || m_viewport.isEmpty()) return;
  // Zooms by the ratio of wanted to shown size about the middle of the view: cells shown at 12 and
  // wanted at 24 give a factor of 2.
  zoomAbout(QPointF(m_viewport.width() / 2, m_viewport.height() / 2), pixels / shown);
}

void ChartCanvas::keepCellVisible(Cell cell) {
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  const auto fitted = fittedRect();
  if (!fitted || m_viewport.isEmpty() || columns <= 0 || rows <= 0) return;
  const double cw = fitted->width() / double(columns);
  const double ch = fitted->height() / double(rows);
  // The cell's box in widget pixels, so the margin below is the same at every zoom.
  const QRectF box = m_transform.mapRect(QRectF(fitted->left() + cell.x * cw, fitted->top() + cell.y * ch, cw, ch));
  constexpr double kMargin = 12;
  const double w = m_viewport.width();
  const double h = m_viewport.height();
  // The shift that brings the cell just inside the margin, or 0 when it is there already. In a
  // view 800 wide, a right edge at 830 gives 788 - 830 = -42.
  const double dx = box.left() < kMargin        ? kMargin - box.left()
                    : box.right() > w - kMargin ? (w - kMargin) - box.right()
                                                : 0;
  const double dy = box.top() < kMargin          ? kMargin - box.top()
                    : box.bottom() > h - kMargin ? (h - kMargin) - box.bottom()
                                                 : 0;
  if (dx == 0 && dy == 0) return;
  const double s = largestScale(m_transform);
  // The same limits as in scrollBy. They win over the margin, so a cell at the chart's border may
  // end up closer than 12 pixels to the edge.
  const double tx = std::clamp(m_transform.dx() + dx, std::min(w * (1 - s), 0.0), std::max(w * (1 - s), 0.0));
  const double ty = std::clamp(m_transform.dy() + dy, std::min(h * (1 - s), 0.0), std::max(h * (1 - s), 0.0));
  QTransform moved = m_transform;
  moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), tx, ty, moved.m33());
  setViewTransform(moved);
}

// An empty result makes paintEmptyState draw nothing at all, not even the icon.
QString ChartCanvas::emptyStateText() const {
  if (!m_document.previewPng().isEmpty()) return QString();
  if (m_document.busy()) return QStringLiteral("Opening the chart…");
  if (m_document.errorText()) return QString();  // the error card says why
  return QStringLiteral("Open an OXS, PDF or image chart.\nTap to mark stitches works on .oxs charts.");
}

void ChartCanvas::setEmptyStateButtonShown(bool shown) {
  m_emptyOpenWanted = shown;
  placeEmptyStateButton();
}

void ChartCanvas::placeEmptyStateButton() {
  // An error does not hide the button, although emptyStateText is empty then.
  const bool show = m_emptyOpenWanted && m_document.previewPng().isEmpty() && !m_document.busy();
  m_emptyOpen->setVisible(show);
  if (!show) return;
  const QSize hint = m_emptyOpen->sizeHint();
  // The text's box in paintEmptyState starts 4 pixels below the middle and is 48 high, so it ends
  // at 52; an offset of 56 leaves 4 pixels between them. Change the two together.
  m_emptyOpen->setGeometry(QRect(QPoint((width() - hint.width()) / 2, height() / 2 + 56), hint));
}

QString ChartCanvas::hintText() const { return m_tool ? m_tool->hint(cellsLargeEnough()) : QString(); }

void ChartCanvas::selectCell(Cell cell) {
  // The cursor is painted only while the canvas has focus. Taking focus can emit cursorChanged
  // while the old cell is still set; the emit at the end reports the new one.
  setFocus(Qt::OtherFocusReason);
  m_gridCursor = cell;
  m_lastCell = cell;
  update();
  emit cursorChanged();
}

void ChartCanvas::clearCursor() {
  m_gridCursor.reset();
  m_lastCell.reset();
  update();
  emit cursorChanged();
}

// --- Painting -----------------------------------------------------------------

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), themeColor(ColorRole::surfaceContainerLow));
  const auto fitted = fittedRect();
  if (fitted && !m_document.previewImage().isNull()) {
    painter.save();
    // Up to the restore, drawing is in preview coordinates. The empty state, tool, hint and
    // progress bar after it use widget pixels and don't move with the view.
    painter.setTransform(m_transform);
    // Enlarged without smoothing, so that cells stay sharp; shown smaller
    // than drawn, from a copy averaged down to about that size.
    const double scale = fitted->width() / double(m_document.previewImage().width()) * largestScale(m_transform);
    const QImage& image = imageForScale(scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    drawInBands(painter, *fitted, image);
    paintMarks(painter, *fitted);
    if (hasFocus()) paintGridCursor(painter, *fitted);
    painter.restore();
  }
  if (m_document.previewPng().isEmpty()) paintEmptyState(painter);
  if (m_tool) m_tool->paint(painter);
  if (m_document.summary() && m_tool) paintHintPill(painter);
  // The bar shows work going on while a preview is already up; without a preview the turning arc
  // shows it.
  if ((m_document.busy() || m_document.rendering()) && !m_document.previewPng().isEmpty()) {
    painter.fillRect(QRectF(0, 0, width(), 3), themeColor(ColorRole::primary));
  }
}

void ChartCanvas::drawInBands(QPainter& painter, const QRectF& target, const QImage& image) const {
  // Qt's raster painter splits a fill of more than about a hundred pixel
  // rows over its global thread pool and waits for the pieces; on a busy
  // machine that wait is the UI thread's longest. Drawn in bands of fewer
  // rows, clipped one by one, the preview is painted on this thread alone,
  // with the same pixels (clipping does not move the sampling).
  const QTransform transform = painter.transform();
  const QRect shown = transform.mapRect(target).toAlignedRect().intersected(rect());
  if (shown.isEmpty()) return;
  // The limit counts device pixels, so at a ratio of 2 a band is 32 widget rows. At least 1 keeps
  // the loop moving forward.
  const int bandHeight = std::max(1, int(kUnsplitRows / devicePixelRatioF()));
  for (int top = shown.top(); top <= shown.bottom(); top += bandHeight) {
    painter.save();
    // Whole widget pixels, so that the bands meet without a gap or overlap.
    painter.setTransform(QTransform());
    // The clip is set under the identity transform and stays put when the view's transform
    // returns. Each band needs its own save and restore, because intersecting with the previous
    // band's clip would leave nothing to draw.
    painter.setClipRect(QRect(shown.left(), top, shown.width(), bandHeight), Qt::IntersectClip);
    painter.setTransform(transform);
    painter.drawImage(target, image);
    painter.restore();
  }
}

const QImage& ChartCanvas::imageForScale(double scale) const {
  // Each half halves the one before; the smallest one still at least as
  // large as the view wants is drawn.
  const QImage* best = &m_document.previewImage();
  double levelScale = 1;
  for (const QImage& half : m_document.previewHalves()) {
    // At scale 0.2 the half (0.2 < 0.5) and the quarter (0.2 < 0.25) are taken, and the eighth is
    // not (0.2 > 0.125). The quarter is then drawn at 0.8 of its size.
    if (!(scale < levelScale / 2)) break;
    best = &half;
    levelScale /= 2;
  }
  return *best;
}

void ChartCanvas::paintEmptyState(QPainter& painter) const {
  const QString text = emptyStateText();
  if (text.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  if (m_document.busy()) {
    // A turning arc: the chart is on its way.
    QPen pen(themeColor(ColorRole::primary), 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(centre.x() - 20, centre.y() - 40, 40, 40);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negative start
    // turns the arc clockwise. A span of 270 degrees leaves a quarter open, which makes the
    // turning visible.
    painter.drawArc(ring, -m_spinnerStep * 15 * 16, 270 * 16);
  } else {
    const QPixmap icon = materialIconPixmap(MaterialIcon::gridOn, 56, themeColor(ColorRole::onSurfaceVariant));
    // A pixmap's width is in device pixels: 112 at a ratio of 2 is 56 on screen, so half of it is
    // 28.
    painter.drawPixmap(QPointF(centre.x() - icon.width() / (2 * icon.devicePixelRatio()), centre.y() - 72), icon);
  }
  painter.setPen(themeColor(ColorRole::onSurfaceVariant));
  painter.setFont(textStyle(TextStyle::bodyMedium));
  painter.drawText(QRectF(12, centre.y() + 4, width() - 24, 48), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   text);
  painter.restore();
}

// Shows marks the document holds as optimistic, drawn over the preview image. White for unmarked
// cells comes first, then the rectangle, then the hatching, so a later layer covers an earlier
// one.
void ChartCanvas::paintMarks(QPainter& painter, const QRectF& fitted) const {
  const ChartDocument& d = m_document;
  const qint64 columns = columnsOf(d);
  const qint64 rows = rowsOf(d);
  if (columns <= 0 || rows <= 0) return;
  if (d.optimisticMarked().isEmpty() && d.optimisticUnmarked().isEmpty() && !d.optimisticRect()) return;
  const double cw = fitted.width() / double(columns);
  const double ch = fitted.height() / double(rows);
  auto cellRect = [&](qint64 x, qint64 y) { return QRectF(fitted.left() + x * cw, fitted.top() + y * ch, cw, ch); };
  for (const Cell& cell : d.optimisticUnmarked()) painter.fillRect(cellRect(cell.x, cell.y), Qt::white);
  if (const auto& r = d.optimisticRect()) {
    // Joining the two corner cells takes in both ends: minX 2 and maxX 4 cover three columns.
    const QRectF area = cellRect(r->minX, r->minY).united(cellRect(r->maxX, r->maxY));
    painter.fillRect(area, d.optimisticRectUnmark() ? withAlpha(Qt::white, 0.75) : withAlpha(kMarkInk, 0.22));
  }
  // Three lines to a cell's width within bounds, in preview units: a cell 18 wide gives 6, while
  // one 6 wide would give 2 and gets 3.
  const double step = std::clamp(cw / 3, 3.0, 10.0);
  // Divided by the scale, the line stays 1.5 widget pixels thick at every zoom; the tiny lower
  // bound prevents a division by zero.
  painter.setPen(QPen(withAlpha(kMarkInk, 0.85), 1.5 / std::max(largestScale(m_transform), 1e-6)));
  for (const Cell& cell : d.optimisticMarked()) {
    const QRectF box = cellRect(cell.x, cell.y);
    painter.save();
    painter.setClipRect(box);
    // The lines run down to the right at 45 degrees, so they must start one cell height left of
    // the box to reach its lower left corner. A 12 by 12 cell with step 4 starts lines at -12, -8,
    // -4, 0, 4 and 8, and the clip cuts what sticks out.
    for (double w = -ch; w < cw; w += step) {
      painter.drawLine(QPointF(box.left() + w, box.top()), QPointF(box.left() + w + ch, box.top() + ch));
    }
    painter.restore();
  }
}

void ChartCanvas::paintGridCursor(QPainter& painter, const QRectF& fitted) const {
  const qint64 columns = columnsOf(m_document);
  const qint64 rows = rowsOf(m_document);
  if (!m_gridCursor || columns <= 0 || rows <= 0) return;
  const double cw = fitted.width() / double(columns);
  const double ch = fitted.height() / double(rows);
  // At most an eighth of the column width, so that the frame of a very small cell keeps some area:
  // a column 4 wide gives 0.5.
  const double inset = std::min(cw / 8, 1.0);
  const QRectF box(fitted.left() + m_gridCursor->x * cw + inset, fitted.top() + m_gridCursor->y * ch + inset,
                   cw - 2 * inset, ch - 2 * inset);
  const double scale = std::max(largestScale(m_transform), 1e-6);
  painter.setBrush(Qt::NoBrush);
  // The wide white line under the narrower black one leaves a white pixel on each side, so the
  // cursor shows on dark and light threads alike.
  painter.setPen(QPen(Qt::white, 4 / scale));
  painter.drawRect(box);
  painter.setPen(QPen(Qt::black, 2 / scale));
  painter.drawRect(box);
}

void ChartCanvas::paintHintPill(QPainter& painter) const {
  QColor fill = themeColor(ColorRole::surfaceContainerHigh);
  QColor ink = themeColor(ColorRole::onSurface);
  // Until the cells are large enough the pill keeps neutral colours; after that its colour tells
  // whether the tool adds or removes marks.
  if (cellsLargeEnough()) {
    const bool unmark = m_tool->removesMarks();
    fill = themeColor(unmark ? ColorRole::errorContainer : ColorRole::primaryContainer);
    ink = themeColor(unmark ? ColorRole::onErrorContainer : ColorRole::onPrimaryContainer);
  }
  const QString text = hintText();
  const QFont font = textStyle(TextStyle::labelLarge);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  // 14 pixels of padding at each side of the text, but never closer than 12 to the widget's edges.
  const double w = std::min(metrics.horizontalAdvance(text) + 28, width() - 24.0);
  const QRectF pill((width() - w) / 2, 12, w, metrics.height() + 12);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  painter.setPen(ink);
  painter.drawText(pill, Qt::AlignCenter, text);
}

// --- Gestures -------------------------------------------------------------------

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  m_pressPoint = event->position();
  m_lastPoint = event->position();
  m_moved = false;
  m_longPressed = false;
  // The tool is asked first. If it takes the press, the moves and the release go to it, and
  // neither panning nor a long press starts.
  m_toolDragging = m_tool && m_tool->press(toPreview(event->position()));
  if (!m_toolDragging) m_longPress.start();
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!m_pressPoint) return;
  // Once set, this holds until the next press, so returning to the start doesn't make a drag a tap
  // again.
  if (QLineF(*m_pressPoint, event->position()).length() > kTapSlop) m_moved = true;
  if (m_toolDragging) {
    m_tool->drag(toPreview(event->position()));
    update();
    return;
  }
  if (m_moved && !m_longPressed) {
    m_longPress.stop();
    // Measured from the last move, and m_lastPoint also follows moves inside the slop, so the view
    // doesn't jump when panning begins. The limits of scrollBy are not applied here.
    const QPointF delta = event->position() - m_lastPoint;
    QTransform moved = m_transform;
    moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(),
                    moved.m31() + delta.x(), moved.m32() + delta.y(), moved.m33());
    setViewTransform(moved);
  }
  m_lastPoint = event->position();
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressPoint) return;
  m_longPress.stop();
  const QPointF point = toPreview(event->position());
  const bool tap = !m_moved && !m_longPressed;
  // Press and drag state are cleared before the tool is called, so whatever its release or tap
  // sets off finds no press in progress.
  m_pressPoint.reset();
  if (std::exchange(m_toolDragging, false)) {
    m_tool->release(point);
    update();
    return;
  }
  if (tap && m_tool && m_document.summary()) m_tool->tap(point);
}

void ChartCanvas::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl+wheel zooms about the pointer.
    const double steps = event->angleDelta().y() / 120.0;
    // One notch of 120 scales by 1.2, two by 1.44, one back by 1/1.2. Devices with finer steps
    // give fractions that multiply up to the same zoom.
    if (steps != 0) zoomAbout(event->position(), std::pow(1.2, steps));
    return;
  }
  // The wheel scrolls: a touchpad gives pixels, a wheel notches of 120
  // (three lines of 20 pixels each); Shift turns the vertical wheel sideways.
  QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                : QPointF(event->angleDelta()) / 120.0 * kWheelStepPixels;
  // Only a purely vertical turn is made sideways; a device that already reports a horizontal part
  // keeps its own direction.
  if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPointF(delta.y(), 0);
  scrollBy(delta);
}

bool ChartCanvas::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture's value is the change since the last event: 0.05 enlarges by 5 percent.
      zoomAbout(gesture->position(), 1.0 + gesture->value());
      return true;
    }
  }
  return QWidget::event(event);
}

void ChartCanvas::keyPressEvent(QKeyEvent* event) {
  // Ignored first, so a listener has to accept the event to claim the key; otherwise the base
  // class gets it. The pointer is good only during the emit, so listeners must be connected
  // directly, not queued.
  event->ignore();
  emit keyPressed(event);
  if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

void ChartCanvas::resizeEvent(QResizeEvent*) {
  m_viewport = QSizeF(size());
  // The document is told device pixels: 800 by 600 at a ratio of 1.5 becomes 1200 by 900. The view
  // transform stays as it was.
  m_document.setViewPixels((m_viewport * devicePixelRatioF()).toSize());
  placeEmptyStateButton();
  update();
}

void ChartCanvas::focusInEvent(QFocusEvent*) {
  // The cursor frame appears and disappears with focus, so both focus handlers repaint and report
  // it.
  update();
  emit cursorChanged();
}

void ChartCanvas::focusOutEvent(QFocusEvent*) {
  update();
  emit cursorChanged();
}

}  // namespace velmorin::app

#include "app/screens/chart_viewer_screen.h"

#include "app/bridge/api_wrappers.h"
#include "app/controllers/counts.h"
#include "app/controllers/error_messages.h"
#include "app/services/background_task.h"
#include "app/services/chart_library.h"
#include "app/services/file_store.h"
#include "app/services/undo_snapshots.h"
#include "app/theme/app_theme.h"
#include "app/util/future_watch.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/cell_inspector.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/quick_wheel.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

constexpr double kMinMarkCellPixels = 24;
// The stitches of the shown cells are read this long after the view settles.
constexpr int kShownStitchesDelayMs = 60;
// At most this many cells are read at once, and known at all.
constexpr qsizetype kShownStitchesBatch = 20000;
constexpr qsizetype kKnownStitchesCap = 1000000;
constexpr double kMinScale = 0.1;
constexpr int kRefreshDelayMs = 300;
constexpr int kLongPressMs = 500;
constexpr double kTapSlop = 6;
const QColor kMarkInk(0x1F, 0x2C, 0x49);

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

QColor themeColor(ColorRole role) { return currentTheme().color(role); }

double largestScale(const QTransform& t) {
  return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

QString markedSnackText(bool marked, qint64 count) {
  return (marked ? QStringLiteral("Marked ") : QStringLiteral("Unmarked ")) + stitchCountText(count);
}

}  // namespace

// ---------------------------------------------------------------------------
// The preview area

ChartPreviewArea::ChartPreviewArea(ChartViewerScreen* screen) : QWidget(screen), m_screen(screen) {
  setObjectName(QStringLiteral("chart-grid-focus"));
  setAccessibleName(QStringLiteral("Chart grid"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 160);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  m_longPress.setSingleShot(true);
  m_longPress.setInterval(kLongPressMs);
  connect(&m_longPress, &QTimer::timeout, this, [this] {
    if (!m_pressPoint || m_moved || m_spanDragging) return;
    m_longPressed = true;
    m_screen->openQuickWheel(mapToGlobal(*m_pressPoint), toPreview(*m_pressPoint));
  });
}

QPointF ChartPreviewArea::toWidget(QPointF preview) const { return m_screen->m_transform.map(preview); }

QPointF ChartPreviewArea::toPreview(QPointF widget) const { return m_screen->m_transform.inverted().map(widget); }

QString ChartPreviewArea::hintText() const {
  const bool large = m_screen->devicePxPerCell() >= kMinMarkCellPixels;
  if (!m_screen->m_spanMode) return large ? QStringLiteral("Tap to mark") : QStringLiteral("Zoom in to mark");
  if (!large) return QStringLiteral("Zoom in to mark an area");
  return m_screen->m_spanUnmark ? QStringLiteral("Drag rectangle to unmark") : QStringLiteral("Drag rectangle to mark");
}

void ChartPreviewArea::resizeEvent(QResizeEvent*) {
  m_screen->m_viewport = QSizeF(size());
  update();
}

void ChartPreviewArea::focusInEvent(QFocusEvent*) {
  if (m_screen->m_preview == this) m_screen->refreshUi();
}
void ChartPreviewArea::focusOutEvent(QFocusEvent*) {
  if (m_screen->m_preview == this) m_screen->refreshUi();
}

void ChartPreviewArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), themeColor(ColorRole::surfaceContainerLow));
  const ChartViewerScreen& s = *m_screen;
  const auto fitted = fittedImageRect(s.m_viewport, s.m_previewWidth, s.m_previewHeight);
  if (fitted && !s.m_previewImage.isNull()) {
    painter.save();
    painter.setTransform(s.m_transform);
    // No smoothing: cells stay sharp at every zoom.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(*fitted, s.m_previewImage);
    paintOptimisticMarks(painter, *fitted);
    if (hasFocus()) paintGridCursor(painter, *fitted);
    painter.restore();
  }
  paintSpanRect(painter);
  if (s.m_summary) paintHintPill(painter);
  if ((s.m_busy || s.m_rendering) && !s.m_previewPng.isEmpty()) {
    painter.fillRect(QRectF(0, 0, width(), 3), themeColor(ColorRole::primary));
  }
}

void ChartPreviewArea::paintOptimisticMarks(QPainter& painter, const QRectF& fitted) const {
  const ChartViewerScreen& s = *m_screen;
  if (!s.m_summary || s.m_summary->width() <= 0 || s.m_summary->height() <= 0) return;
  if (s.m_optimisticMarked.isEmpty() && s.m_optimisticUnmarked.isEmpty() && !s.m_optimisticRect) return;
  const double cw = fitted.width() / double(s.m_summary->width());
  const double ch = fitted.height() / double(s.m_summary->height());
  auto cellRect = [&](qint64 x, qint64 y) { return QRectF(fitted.left() + x * cw, fitted.top() + y * ch, cw, ch); };
  for (const Cell& cell : s.m_optimisticUnmarked) painter.fillRect(cellRect(cell.x, cell.y), Qt::white);
  if (const auto& r = s.m_optimisticRect) {
    const QRectF area = cellRect(r->minX, r->minY).united(cellRect(r->maxX, r->maxY));
    painter.fillRect(area, s.m_optimisticRectUnmark ? withAlpha(Qt::white, 0.75) : withAlpha(kMarkInk, 0.22));
  }
  const double step = std::clamp(cw / 3, 3.0, 10.0);
  painter.setPen(QPen(withAlpha(kMarkInk, 0.85), 1.5 / std::max(largestScale(s.m_transform), 1e-6)));
  for (const Cell& cell : s.m_optimisticMarked) {
    const QRectF box = cellRect(cell.x, cell.y);
    painter.save();
    painter.setClipRect(box);
    for (double w = -ch; w < cw; w += step) {
      painter.drawLine(QPointF(box.left() + w, box.top()), QPointF(box.left() + w + ch, box.top() + ch));
    }
    painter.restore();
  }
}

void ChartPreviewArea::paintGridCursor(QPainter& painter, const QRectF& fitted) const {
  const ChartViewerScreen& s = *m_screen;
  if (!s.m_gridCursor || !s.m_summary || s.m_summary->width() <= 0 || s.m_summary->height() <= 0) return;
  const double cw = fitted.width() / double(s.m_summary->width());
  const double ch = fitted.height() / double(s.m_summary->height());
  const double inset = std::min(cw / 8, 1.0);
  const QRectF box(fitted.left() + s.m_gridCursor->x * cw + inset, fitted.top() + s.m_gridCursor->y * ch + inset,
                   cw - 2 * inset, ch - 2 * inset);
  const double scale = std::max(largestScale(s.m_transform), 1e-6);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 4 / scale));
  painter.drawRect(box);
  painter.setPen(QPen(Qt::black, 2 / scale));
  painter.drawRect(box);
}

void ChartPreviewArea::paintSpanRect(QPainter& painter) const {
  const ChartViewerScreen& s = *m_screen;
  if (!s.m_spanMode || !s.m_spanDrag.anchorPoint() || !s.m_spanDrag.currentPoint()) return;
  const QRectF area = QRectF(toWidget(*s.m_spanDrag.anchorPoint()), toWidget(*s.m_spanDrag.currentPoint())).normalized();
  const QColor color = themeColor(s.m_spanUnmark ? ColorRole::error : ColorRole::primary);
  painter.fillRect(area, withAlpha(color, 0.18));
  QPen pen(withAlpha(color, 0.85), 2);
  pen.setDashPattern({2, 2});  // 4 pixels drawn every 8 at a width of 2
  painter.setPen(pen);
  const QPointF corners[] = {area.topLeft(), area.topRight(), area.bottomRight(), area.bottomLeft()};
  for (int i = 0; i < 4; ++i) {
    const QLineF edge(corners[i], corners[(i + 1) % 4]);
    if (edge.length() >= 0.001) painter.drawLine(edge);
  }
}

void ChartPreviewArea::paintHintPill(QPainter& painter) const {
  const ChartViewerScreen& s = *m_screen;
  const bool large = s.devicePxPerCell() >= kMinMarkCellPixels;
  QColor fill = themeColor(ColorRole::surfaceContainerHigh);
  QColor ink = themeColor(ColorRole::onSurface);
  if (large) {
    const bool unmark = s.m_spanMode && s.m_spanUnmark;
    fill = themeColor(unmark ? ColorRole::errorContainer : ColorRole::primaryContainer);
    ink = themeColor(unmark ? ColorRole::onErrorContainer : ColorRole::onPrimaryContainer);
  }
  const QString text = hintText();
  QFont font = textStyle(TextStyle::labelLarge);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const double w = std::min(metrics.horizontalAdvance(text) + 28, width() - 24.0);
  const QRectF pill((width() - w) / 2, 12, w, metrics.height() + 12);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  painter.setPen(ink);
  painter.drawText(pill, Qt::AlignCenter, text);
}

void ChartPreviewArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  m_pressPoint = event->position();
  m_lastPoint = event->position();
  m_moved = false;
  m_longPressed = false;
  m_spanDragging = false;
  ChartViewerScreen& s = *m_screen;
  if (s.m_spanMode && s.devicePxPerCell() >= kMinMarkCellPixels) {
    const QPointF point = toPreview(event->position());
    if (const auto cell = hitTestCell(s.m_viewport, s.m_summary ? s.m_summary->width() : 0,
                                      s.m_summary ? s.m_summary->height() : 0, point, s.m_previewWidth,
                                      s.m_previewHeight)) {
      m_spanDragging = true;
      s.m_spanDrag = SpanDrag::begin(*cell, point);
      update();
      return;
    }
  }
  m_longPress.start();
}

void ChartPreviewArea::mouseMoveEvent(QMouseEvent* event) {
  if (!m_pressPoint) return;
  ChartViewerScreen& s = *m_screen;
  if (QLineF(*m_pressPoint, event->position()).length() > kTapSlop) m_moved = true;
  if (m_spanDragging) {
    const QPointF point = toPreview(event->position());
    if (const auto cell = hitTestCell(s.m_viewport, s.m_summary->width(), s.m_summary->height(), point,
                                      s.m_previewWidth, s.m_previewHeight)) {
      s.m_spanDrag = s.m_spanDrag.extend(*cell, point);
      update();
    }
    return;
  }
  if (m_moved && !m_longPressed) {
    m_longPress.stop();
    const QPointF delta = event->position() - m_lastPoint;
    QTransform moved = s.m_transform;
    moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(),
                    moved.m31() + delta.x(), moved.m32() + delta.y(), moved.m33());
    s.setViewTransform(moved);
  }
  m_lastPoint = event->position();
}

void ChartPreviewArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressPoint) return;
  m_longPress.stop();
  ChartViewerScreen& s = *m_screen;
  const QPointF point = toPreview(event->position());
  const bool tap = !m_moved && !m_longPressed;
  m_pressPoint.reset();
  if (m_spanDragging) {
    m_spanDragging = false;
    s.commitSpanMark();
    return;
  }
  if (!tap || !s.m_summary) return;
  if (const auto cell = hitTestCell(s.m_viewport, s.m_summary->width(), s.m_summary->height(), point,
                                    s.m_previewWidth, s.m_previewHeight)) {
    s.selectGridCell(*cell);
  }
  if (s.devicePxPerCell() >= kMinMarkCellPixels) {
    s.handleTap(point);
  } else {
    s.showMessage(QStringLiteral("Zoom in to mark stitches"), 1200);
  }
}

void ChartPreviewArea::wheelEvent(QWheelEvent* event) {
  ChartViewerScreen& s = *m_screen;
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const double current = largestScale(s.m_transform);
  const double wanted = std::clamp(current * std::pow(1.2, steps), kMinScale, s.maxScale());
  const double factor = wanted / current;
  // Keep the point under the pointer where it is.
  const QPointF at = event->position();
  QTransform zoomed = s.m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(factor, factor) *
                      QTransform::fromTranslate(at.x(), at.y());
  s.setViewTransform(zoomed);
  event->accept();
}

void ChartPreviewArea::keyPressEvent(QKeyEvent* event) {
  m_screen->handleGridKey(event);
  if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The screen

ChartViewerScreen::ChartViewerScreen(std::optional<QString> initialPath, QString brand, QWidget* parent)
    : QWidget(parent), m_initialPath(std::move(initialPath)), m_brand(std::move(brand)) {
  setObjectName(QStringLiteral("chartViewerScreen"));
  m_authoritativeTimer.setSingleShot(true);
  m_authoritativeTimer.setInterval(kRefreshDelayMs);
  connect(&m_authoritativeTimer, &QTimer::timeout, this, [this] {
    // An edit still queued schedules its own refresh when it answers; a
    // failed one does not, so ask again later.
    if (m_mutations.pending() > 0) return m_authoritativeTimer.start();
    authoritativeRenderNow();
  });
  m_knownTimer.setSingleShot(true);
  m_knownTimer.setInterval(kShownStitchesDelayMs);
  connect(&m_knownTimer, &QTimer::timeout, this, [this] { readShownStitches(); });
  buildUi();
  refreshUi();
}

ChartViewerScreen::~ChartViewerScreen() {
  m_authoritativeTimer.stop();
  m_knownTimer.stop();
  setWakelock(false);
  clearUndoHistory();
  // The preview's focus changes while the window closes would reach this
  // screen after its members are gone: let it go first.
  delete std::exchange(m_preview, nullptr);
}

void ChartViewerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_initialOpened && m_initialPath) {
    m_initialOpened = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { openPath(*m_initialPath); });
  }
}

void ChartViewerScreen::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_appBar = new AppBar(QStringLiteral("Pattern viewer"), true, this);
  connect(m_appBar, &AppBar::backRequested, this, &ChartViewerScreen::handleBack);
  layout->addWidget(m_appBar);
  buildToolbar();

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(8);
  layout->addWidget(body, 1);

  auto* top = new QHBoxLayout;
  m_openButton = makeButton(ButtonKind::outlined, QStringLiteral("Open chart…"), MaterialIcon::folderOpen, body);
  connect(m_openButton, &QPushButton::clicked, this, &ChartViewerScreen::pickFile);
  top->addWidget(m_openButton);
  m_summaryLine = makeLabel(QString(), TextStyle::bodyMedium, body);
  m_summaryLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_summaryLine->setObjectName(QStringLiteral("chartSummaryLine"));
  top->addWidget(m_summaryLine, 1);
  column->addLayout(top);

  m_progressBar = new QProgressBar(body);
  m_progressBar->setObjectName(QStringLiteral("chartProgressBar"));
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedHeight(6);
  m_progressBar->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:3px;background:%1;}"
                                              "QProgressBar::chunk{border-radius:3px;background:%2;}")
                                   .arg(cssColor(themeColor(ColorRole::surfaceContainerHighest)),
                                        cssColor(themeColor(ColorRole::primary))));
  column->addWidget(m_progressBar);
  m_progressLine = makeLabel(QString(), TextStyle::bodySmall, body);
  m_progressLine->setObjectName(QStringLiteral("chartProgress"));
  m_progressLine->setFont(VelmorinTextStyles::code(m_progressLine->font()));
  column->addWidget(m_progressLine);

  m_errorBox = new MessageBox("errorBox", body);
  column->addWidget(m_errorBox);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* previewColumn = new QVBoxLayout;
  previewColumn->setSpacing(8);
  auto* controls = new QHBoxLayout;
  m_markArea = makeButton(ButtonKind::outlined, QStringLiteral("Mark area"), MaterialIcon::selectAll, body);
  m_markArea->setCheckable(true);
  m_markArea->setToolTip(QStringLiteral("Drag a rectangle to mark progress in the visible colors"));
  connect(m_markArea, &QPushButton::clicked, this, [this](bool on) { setSpanMode(on, false); });
  m_unmarkArea = makeButton(ButtonKind::outlined, QStringLiteral("Unmark area"), MaterialIcon::selectAll, body);
  m_unmarkArea->setCheckable(true);
  m_unmarkArea->setToolTip(QStringLiteral("Drag a rectangle to remove progress in the visible colors"));
  connect(m_unmarkArea, &QPushButton::clicked, this, [this](bool on) { setSpanMode(on, true); });
  auto* tour = makeButton(ButtonKind::text, QStringLiteral("Take a tour"), MaterialIcon::helpOutline, body);
  tour->setObjectName(QStringLiteral("viewerTourButton"));
  connect(tour, &QPushButton::clicked, this, &ChartViewerScreen::takeViewerTour);
  m_cursorLabel = makeLabel(QString(), TextStyle::bodySmall, body);
  m_cursorLabel->setObjectName(QStringLiteral("chart-grid-position"));
  for (QWidget* w : std::initializer_list<QWidget*>{m_markArea, m_unmarkArea, tour, m_cursorLabel}) controls->addWidget(w);
  controls->addStretch();
  previewColumn->addLayout(controls);
  m_preview = new ChartPreviewArea(this);
  previewColumn->addWidget(m_preview, 1);
  row->addLayout(previewColumn, 1);
  refreshPalettePanel();  // builds the side panel
  row->addWidget(m_sidebar);
  column->addLayout(row, 1);

  // The bottom dock of the narrow layout.
  m_dock = new QWidget(body);
  m_dock->setObjectName(QStringLiteral("viewerDock"));
  auto* dock = new QHBoxLayout(m_dock);
  dock->setContentsMargins(0, 0, 0, 0);
  m_filterLabel = makeLabel(QStringLiteral("All colors"), TextStyle::bodySmall, m_dock);
  m_clearFilter = makeIconButton(MaterialIcon::close, QStringLiteral("Show every color again"), m_dock);
  connect(m_clearFilter, &QToolButton::clicked, this, [this] { setFilter(std::nullopt); });
  m_undoButton = makeButton(ButtonKind::text, QStringLiteral("Undo"), MaterialIcon::undo, m_dock);
  connect(m_undoButton, &QPushButton::clicked, this, &ChartViewerScreen::undoLast);
  m_nextCluster = makeButton(ButtonKind::text, QStringLiteral("Next cluster of this color"), MaterialIcon::zoomIn, m_dock);
  connect(m_nextCluster, &QPushButton::clicked, this, &ChartViewerScreen::zoomToNextCluster);
  m_dockPalette = makeButton(ButtonKind::text, QStringLiteral("Palette"), MaterialIcon::palette, m_dock);
  connect(m_dockPalette, &QPushButton::clicked, this, &ChartViewerScreen::showPaletteSheet);
  dock->addWidget(m_filterLabel);
  dock->addWidget(m_clearFilter);
  dock->addStretch();
  for (QWidget* w : std::initializer_list<QWidget*>{m_undoButton, m_nextCluster, m_dockPalette}) dock->addWidget(w);
  column->addWidget(m_dock);
}

void ChartViewerScreen::refreshUi() {
  const bool idle = !m_busy && !m_rendering;
  m_appBar->setTitle(appBarTitle());
  m_openButton->setVisible(!m_narrow);
  m_openButton->setEnabled(!m_busy);
  if (m_summary) {
    QString line;
    if (!m_narrow) {
      const QString title = m_summary->title().isEmpty() ? QStringLiteral("(untitled)") : m_summary->title();
      line = title + QStringLiteral("  ·  ");
    }
    line += QString::number(m_summary->width()) + QStringLiteral("×") + QString::number(m_summary->height()) +
            QStringLiteral(" stitches  ·  ") + colorCountText(m_summary->paletteSize());
    if (!editable()) line += QStringLiteral("  ·  view-only");
    m_summaryLine->setText(line);
  } else {
    m_summaryLine->clear();
  }
  const qint64 total = totalCount();
  const bool progress = editable() && !m_previewPng.isEmpty() && total > 0;
  m_progressBar->setVisible(progress);
  m_progressLine->setVisible(progress);
  if (progress) {
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(int(std::llround(1000.0 * double(markedCount()) / double(total))));
    m_progressLine->setText(progressText());
  }
  m_errorBox->setText(m_error.value_or(QString()));
  const bool canMark = editable();
  m_markArea->setVisible(canMark);
  m_unmarkArea->setVisible(canMark);
  m_markArea->setEnabled(idle);
  m_unmarkArea->setEnabled(idle);
  m_markArea->setChecked(m_spanMode && !m_spanUnmark);
  m_unmarkArea->setChecked(m_spanMode && m_spanUnmark);
  m_dock->setVisible(m_narrow && !m_palette.isEmpty());
  m_undoButton->setVisible(canMark);
  m_undoButton->setEnabled(idle && !m_undo.isEmpty());
  m_undoButton->setToolTip(undoTooltip());
  m_dockPalette->setEnabled(!m_busy);
  const PaletteEntry* filtered = nullptr;
  for (const PaletteEntry& entry : m_palette) {
    if (m_filter && entry.palindex() == *m_filter) filtered = &entry;
  }
  if (filtered) {
    const QString name = !filtered->number().isEmpty() ? filtered->number()
                         : !filtered->name().isEmpty() ? filtered->name()
                                                       : QStringLiteral("#") + QString::number(filtered->palindex());
    const qint64 left = std::clamp<qint64>(filtered->stitchCount() - filtered->markedCount(), 0, filtered->stitchCount());
    m_filterLabel->setText(name + QStringLiteral("  ·  ") + QString::number(left) + QStringLiteral(" left"));
  } else {
    m_filterLabel->setText(QStringLiteral("All colors"));
  }
  m_clearFilter->setVisible(filtered != nullptr);
  m_clearFilter->setEnabled(!m_busy);
  m_nextCluster->setVisible(filtered != nullptr && !m_clusters.isEmpty());
  if (m_gridCursor && m_preview->hasFocus()) {
    m_cursorLabel->setText(QStringLiteral("Column ") + QString::number(m_gridCursor->x + 1) + QStringLiteral(" · Row ") +
                           QString::number(m_gridCursor->y + 1));
  } else {
    m_cursorLabel->clear();
  }
  refreshToolbar();
  refreshPalettePanel();
  m_preview->update();
  emit stateChanged();
}

bool ChartViewerScreen::editable() const {
  return m_path && m_path->toLower().endsWith(QLatin1String(".oxs"));
}

int ChartViewerScreen::cellSizeCeiling() const {
  return m_summary ? maxCellSizeFor(m_summary->width(), m_summary->height()) : 60;
}

std::optional<QSize> ChartViewerScreen::previewSize() const {
  if (!m_previewWidth || !m_previewHeight) return std::nullopt;
  return QSize(*m_previewWidth, *m_previewHeight);
}

qint64 ChartViewerScreen::markedCount() const {
  qint64 marked = 0;
  for (const PaletteEntry& entry : m_palette) marked += entry.markedCount();
  return clampMarked(marked, m_optimisticDelta, totalCount());
}

qint64 ChartViewerScreen::totalCount() const {
  qint64 total = 0;
  for (const PaletteEntry& entry : m_palette) total += entry.stitchCount();
  return total;
}

QString ChartViewerScreen::undoTooltip() const {
  const auto label = m_undo.topLabel();
  return label ? QStringLiteral("Undo ") + *label : QStringLiteral("Undo (nothing to undo)");
}

void ChartViewerScreen::setViewTransform(const QTransform& transform) {
  m_transform = transform;
  m_preview->update();
  m_knownTimer.start();
}

std::optional<CellRect> ChartViewerScreen::visibleCells() const {
  const auto fitted = fittedImageRect(m_viewport, m_previewWidth, m_previewHeight);
  if (!fitted || !m_summary || m_summary->width() <= 0 || m_summary->height() <= 0) return std::nullopt;
  const QRectF shown = m_transform.inverted().mapRect(QRectF(QPointF(0, 0), m_viewport)).intersected(*fitted);
  if (shown.isEmpty()) return std::nullopt;
  const qint64 columns = m_summary->width();
  const qint64 rows = m_summary->height();
  const double cellWidth = fitted->width() / double(columns);
  const double cellHeight = fitted->height() / double(rows);
  auto column = [&](double px) {
    return std::clamp<qint64>(qint64(std::floor((px - fitted->left()) / cellWidth)), 0, columns - 1);
  };
  auto row = [&](double py) {
    return std::clamp<qint64>(qint64(std::floor((py - fitted->top()) / cellHeight)), 0, rows - 1);
  };
  return CellRect{column(shown.left()), row(shown.top()), column(shown.right()), row(shown.bottom())};
}

void ChartViewerScreen::readShownStitches() {
  // Only while marking is possible, and never beside an edit: the answer must
  // tell the file as every queued edit has left it.
  if (!m_path || !editable() || m_busy || m_knownReading || devicePxPerCell() < kMinMarkCellPixels) return;
  if (m_mutations.pending() > 0) return m_knownTimer.start();
  const std::optional<CellRect> shown = visibleCells();
  if (!shown) return;
  if (m_known.size() > kKnownStitchesCap) m_known.clear();
  const QList<Cell> cells = m_known.unknownIn(*shown, kShownStitchesBatch);
  if (cells.isEmpty()) return;
  const QString path = *m_path;
  const quint64 serial = m_known.serial();
  m_knownReading = true;
  whenFinished(stitchesAtCells(path, cells), this,
               [=, this](std::exception_ptr error, const QFuture<QList<StitchAtCell>>& found) {
    m_knownReading = false;
    if (error || m_path != path) return;
    QHash<Cell, KnownStitch> stitches;
    for (const StitchAtCell& stitch : found.result()) {
      stitches.insert(Cell{stitch.x(), stitch.y()}, KnownStitch{stitch.palindex(), stitch.marked()});
    }
    // An edit since the question: ask again once the queue is idle.
    if (!m_known.store(serial, cells, stitches)) return m_knownTimer.start();
    // A larger view than one batch is read in several.
    if (cells.size() == kShownStitchesBatch) m_knownTimer.start();
    emit knownStitchesRead();
  });
}

double ChartViewerScreen::devicePxPerCell() const {
  const double scale = largestScale(m_transform);
  const auto fitted = fittedImageRect(m_viewport, m_previewWidth, m_previewHeight);
  if (!fitted || !m_summary || m_summary->width() <= 0) return m_cellSize * scale;
  return fitted->width() / double(m_summary->width()) * scale;
}

double ChartViewerScreen::maxScale() const {
  return maxViewerScale(m_viewport, m_summary ? m_summary->width() : 0, m_previewWidth, m_previewHeight);
}

void ChartViewerScreen::showMessage(const QString& text, int durationMs) { showSnackBar(this, text, durationMs); }

void ChartViewerScreen::showUndoableMessage(const QString& text, bool undoable) {
  if (!isVisible()) return;
  hideSnackBars(this);
  if (!undoable) return showSnackBar(this, text, 3000);
  QPointer<ChartViewerScreen> self(this);
  showSnackBar(this, text, 8000, SnackBarAction{QStringLiteral("Undo"), [self] {
                 if (self) self->undoLast();
               }});
}

void ChartViewerScreen::showEditError(std::exception_ptr error, Operation operation, int durationMs) {
  const EngineError failure = EngineError::of(error);
  qDebug().noquote() << QStringLiteral("chart viewer: ") + operationName(operation) + QStringLiteral(" failed: ") + failure.text;
  showMessage(errorMessage(failure, operation), durationMs);
}

// --- Opening and drawing ---------------------------------------------------

QFuture<QByteArray> ChartViewerScreen::renderPreview(const QString& path) {
  ++m_previewRequests;
  if (m_filter) {
    return renderChartPreviewFiltered(path, *m_filter, qint64(m_cellSize), qint64(0), m_brand, m_showSymbols,
                                      m_showCellColors, m_useSourceFont);
  }
  return renderChartPreview(path, qint64(m_cellSize), qint64(0), m_brand, m_showSymbols, m_showCellColors,
                            m_useSourceFont);
}

void ChartViewerScreen::storePreview(const QByteArray& png) {
  m_previewPng = png;
  m_previewImage = QImage::fromData(png, "PNG");
  if (const auto size = decodePngSize(png)) {
    m_previewWidth = size->width();
    m_previewHeight = size->height();
  }
  m_knownTimer.start();
  emit previewStored();
}

void ChartViewerScreen::openPath(const QString& path) {
  clearUndoHistory();
  m_known.clear();
  m_busy = true;
  m_path = path;
  m_summary.reset();
  m_previewPng.clear();
  m_previewImage = QImage();
  m_gridCursor.reset();
  m_lastCell.reset();
  m_error.reset();
  m_palette.clear();
  m_paletteStatus.clear();
  m_sourcePath.reset();
  clearOptimisticState();
  refreshUi();

  auto fail = [this, path](std::exception_ptr error) {
    if (m_path != path) return;
    m_error = exceptionText(error);
    m_busy = false;
    refreshUi();
  };
  whenFinished(parseChart(path, qint64(0), m_brand), this, [=, this](std::exception_ptr error, const QFuture<ChartSummary>& f) {
    if (m_path != path) return;
    if (error) return fail(error);
    const ChartSummary summary = f.result();
    m_cellSize = initialCellSize(summary.width(), summary.height());
    whenFinished(renderPreview(path), this, [=, this](std::exception_ptr error, const QFuture<QByteArray>& png) {
      if (m_path != path) return;
      if (error) return fail(error);
      const QByteArray bytes = png.result();
      // The remaining steps fail quietly, each leaving an empty value.
      auto finish = [=, this](QList<PaletteEntry> palette, QList<PaletteInventoryStatus> status,
                              std::optional<QString> source) {
        if (m_path != path) return;
        m_summary = summary;
        storePreview(bytes);
        m_palette = palette;
        m_paletteStatus = status;
        m_sourcePath = source;
        m_busy = false;
        if (m_keepAwake) setWakelock(true);
        refreshUi();
      };
      whenFinished(listPalette(path, qint64(0), m_brand), this,
                   [=, this](std::exception_ptr error, const QFuture<QList<PaletteEntry>>& listed) {
        const QList<PaletteEntry> palette = error ? QList<PaletteEntry>() : listed.result();
        auto afterStatus = [=, this](QList<PaletteInventoryStatus> status) {
          auto afterSource = [=, this](std::optional<QString> source) {
            whenFinished(recentFilesPush(path), this, [](std::exception_ptr error, const QFuture<QList<RecentFileEntry>>&) {
              if (!error) recentChartsRevision().raise();
            });
            finish(palette, status, source);
          };
          if (!path.toLower().endsWith(QLatin1String(".oxs"))) return afterSource(std::nullopt);
          whenFinished(getOxsSourcePath(path), this,
                       [afterSource](std::exception_ptr error, const QFuture<std::optional<QString>>& source) {
                         afterSource(error ? std::nullopt : source.result());
                       });
        };
        if (palette.isEmpty()) return afterStatus({});
        whenFinished(inventoryMatchPalette(path, qint64(0), m_brand), this,
                     [afterStatus](std::exception_ptr error, const QFuture<QList<PaletteInventoryStatus>>& status) {
                       afterStatus(error ? QList<PaletteInventoryStatus>() : status.result());
                     });
      });
    });
  });
}

void ChartViewerScreen::reRenderPreview() {
  if (!m_path) return;
  const QString path = *m_path;
  m_rendering = true;
  refreshUi();
  whenFinished(renderPreview(path), this, [this, path](std::exception_ptr error, const QFuture<QByteArray>& png) {
    if (!error && m_path == path) {
      storePreview(png.result());
      clearOptimisticState();
    }
    m_rendering = false;
    refreshUi();
  });
}

void ChartViewerScreen::refreshPalette() {
  if (!m_path) return;
  const QString path = *m_path;
  whenFinished(listPalette(path, qint64(0), m_brand), this,
               [this, path](std::exception_ptr error, const QFuture<QList<PaletteEntry>>& listed) {
    if (error || m_path != path) return;
    const QList<PaletteEntry> palette = listed.result();
    auto store = [this, path, palette](QList<PaletteInventoryStatus> status) {
      if (m_path != path) return;
      m_palette = palette;
      m_paletteStatus = status;
      refreshUi();
    };
    if (palette.isEmpty()) return store({});
    whenFinished(inventoryMatchPalette(path, qint64(0), m_brand), this,
                 [store](std::exception_ptr error, const QFuture<QList<PaletteInventoryStatus>>& status) {
                   store(error ? QList<PaletteInventoryStatus>() : status.result());
                 });
  });
}

void ChartViewerScreen::changeCellSize(int requested) {
  if (!m_path) return;
  const int size = std::clamp(requested, 4, cellSizeCeiling());
  if (size == m_cellSize) return;
  m_cellSize = size;
  m_busy = true;
  refreshUi();
  const QString path = *m_path;
  whenFinished(renderPreview(path), this, [this, path](std::exception_ptr error, const QFuture<QByteArray>& png) {
    if (m_path == path) {
      if (error) {
        m_error = exceptionText(error);
      } else {
        storePreview(png.result());
        clearOptimisticState();
      }
    }
    m_busy = false;
    refreshUi();
  });
}

void ChartViewerScreen::zoomToChartRect(CellRect cells) {
  if (!m_summary || m_viewport.isEmpty()) return;
  const auto focus = viewerFocusOnCells(m_viewport, m_summary->width(), m_summary->height(), m_previewWidth,
                                        m_previewHeight, cells, maxScale());
  if (!focus) return;
  setViewTransform(QTransform::fromScale(focus->scale, focus->scale) *
                   QTransform::fromTranslate(focus->offset.x(), focus->offset.y()));
}

void ChartViewerScreen::selectGridCell(Cell cell) {
  m_preview->setFocus(Qt::OtherFocusReason);
  m_gridCursor = cell;
  m_lastCell = cell;
  refreshUi();
}

void ChartViewerScreen::keepGridCursorVisible(Cell cell) {
  if (!m_summary || m_viewport.isEmpty() || m_summary->width() <= 0 || m_summary->height() <= 0) return;
  const auto fitted = fittedImageRect(m_viewport, m_previewWidth, m_previewHeight);
  if (!fitted) return;
  const double cw = fitted->width() / double(m_summary->width());
  const double ch = fitted->height() / double(m_summary->height());
  const QRectF box = m_transform.mapRect(QRectF(fitted->left() + cell.x * cw, fitted->top() + cell.y * ch, cw, ch));
  constexpr double kMargin = 12;
  const double w = m_viewport.width();
  const double h = m_viewport.height();
  const double dx = box.left() < kMargin ? kMargin - box.left() : box.right() > w - kMargin ? (w - kMargin) - box.right() : 0;
  const double dy = box.top() < kMargin ? kMargin - box.top() : box.bottom() > h - kMargin ? (h - kMargin) - box.bottom() : 0;
  if (dx == 0 && dy == 0) return;
  const double s = largestScale(m_transform);
  const double tx = std::clamp(m_transform.dx() + dx, std::min(w * (1 - s), 0.0), std::max(w * (1 - s), 0.0));
  const double ty = std::clamp(m_transform.dy() + dy, std::min(h * (1 - s), 0.0), std::max(h * (1 - s), 0.0));
  QTransform moved = m_transform;
  moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), tx, ty, moved.m33());
  setViewTransform(moved);
}

std::optional<qint64> ChartViewerScreen::shortcutPalindex(int n) const {
  const QList<int> positions = paletteShortcutIndices();
  if (n < 1 || n > 9 || n > positions.size()) return std::nullopt;
  return m_palette[positions[n - 1]].palindex();
}

void ChartViewerScreen::handleGridKey(QKeyEvent* event) {
  event->ignore();
  if (!m_preview->hasFocus()) return;
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier)) return;
  if (!m_summary) return;
  const int key = event->key();
  int dx = 0;
  int dy = 0;
  switch (key) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default: break;
  }
  if (dx != 0 || dy != 0) {
    event->accept();
    if (const auto moved = moveGridCursor(m_gridCursor, dx, dy, m_summary->width(), m_summary->height())) {
      selectGridCell(*moved);
      keepGridCursorVisible(*moved);
    }
    return;
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    event->accept();
    if (event->isAutoRepeat() || m_busy || m_rendering) return;
    const int n = key - Qt::Key_0;
    if (n == 0) {
      setFilter(std::nullopt);
    } else if (const auto palindex = shortcutPalindex(n)) {
      setFilter(*palindex);
    }
    return;
  }
  if (key == Qt::Key_Space) {
    event->accept();
    if (event->isAutoRepeat()) return;
    if (m_gridCursor) {
      toggleStitchAt(*m_gridCursor, true);
    } else if (m_summary->width() > 0 && m_summary->height() > 0) {
      selectGridCell(Cell{0, 0});
    }
  }
}

ViewerBackIntent ChartViewerScreen::backIntent() const {
  if (m_spanMode) return ViewerBackIntent::clearSpan;
  if (m_filter) return ViewerBackIntent::clearFilter;
  return ViewerBackIntent::leave;
}

void ChartViewerScreen::handleBack() {
  switch (backIntent()) {
    case ViewerBackIntent::clearSpan:
      m_spanMode = false;
      m_spanDrag = SpanDrag();
      refreshUi();
      break;
    case ViewerBackIntent::clearFilter:
      setFilter(std::nullopt);
      break;
    case ViewerBackIntent::leave:
      emit closeRequested();
      break;
  }
}

// --- Marking ---------------------------------------------------------------

void ChartViewerScreen::clearOptimisticState() {
  m_authoritativeTimer.stop();
  m_optimisticMarked.clear();
  m_optimisticUnmarked.clear();
  m_optimisticRect.reset();
  m_optimisticRectUnmark = false;
  m_optimisticDelta = 0;
  m_tapChains.clear();
  ++m_optimisticGeneration;
}

ChartViewerScreen::OverlayMark ChartViewerScreen::overlayMarkOf(Cell cell) const {
  if (m_optimisticMarked.contains(cell)) return OverlayMark::marked;
  if (m_optimisticUnmarked.contains(cell)) return OverlayMark::unmarked;
  return OverlayMark::none;
}

void ChartViewerScreen::setOverlayMark(Cell cell, OverlayMark mark) {
  m_optimisticMarked.remove(cell);
  m_optimisticUnmarked.remove(cell);
  if (mark == OverlayMark::marked) m_optimisticMarked.insert(cell);
  if (mark == OverlayMark::unmarked) m_optimisticUnmarked.insert(cell);
}

void ChartViewerScreen::settleTap(Cell cell, std::optional<bool> predicted, std::optional<bool> answer) {
  const auto chain = m_tapChains.find(cell);
  // Gone with the optimistic state (a redraw that cleared it): only what is
  // known of the cell follows the answer.
  if (chain == m_tapChains.end()) {
    if (answer) {
      m_known.setMarked(cell, *answer);
    } else {
      m_known.forget(cell);
    }
    return;
  }
  const qint64 shown = predicted ? (*predicted ? 1 : -1) : 0;
  const bool last = --chain->pending == 0;
  if (answer) {
    m_optimisticDelta += (*answer ? 1 : -1) - shown;
    chain->settled = *answer ? OverlayMark::marked : OverlayMark::unmarked;
    if (last) m_known.setMarked(cell, *answer);
  } else {
    m_optimisticDelta -= shown;
    if (last) m_known.forget(cell);
  }
  // Taps still queued on the cell show their own outcome until they answer;
  // the last one leaves the cell as the engine said (or as before, on failure).
  if (last) {
    setOverlayMark(cell, chain->settled);
    m_tapChains.erase(chain);
  }
}

void ChartViewerScreen::scheduleAuthoritativeRender() { m_authoritativeTimer.start(); }

void ChartViewerScreen::authoritativeRenderNow(std::function<void()> done) {
  auto finished = [done] {
    if (done) done();
  };
  if (!m_path || !isVisible()) return finished();
  const QString path = *m_path;
  const quint64 generation = m_optimisticGeneration;
  whenFinished(renderPreview(path), this, [=, this](std::exception_ptr error, const QFuture<QByteArray>& png) {
    if (error) return finished();
    const QByteArray bytes = png.result();
    whenFinished(listPalette(path, qint64(0), m_brand), this,
                 [=, this](std::exception_ptr error, const QFuture<QList<PaletteEntry>>& listed) {
      if (error) return finished();
      const QList<PaletteEntry> palette = listed.result();
      auto store = [=, this](QList<PaletteInventoryStatus> status) {
        // A newer change since this refresh started has scheduled its own.
        if (m_path == path && generation == m_optimisticGeneration && m_mutations.pending() > 0) {
          m_authoritativeTimer.start();
        } else if (m_path == path && generation == m_optimisticGeneration) {
          storePreview(bytes);
          m_palette = palette;
          m_paletteStatus = status;
          m_optimisticMarked.clear();
          m_optimisticUnmarked.clear();
          m_optimisticRect.reset();
          m_optimisticRectUnmark = false;
          m_optimisticDelta = 0;
          refreshUi();
        }
        finished();
      };
      if (palette.isEmpty()) return store({});
      whenFinished(inventoryMatchPalette(path, qint64(0), m_brand), this,
                   [store](std::exception_ptr error, const QFuture<QList<PaletteInventoryStatus>>& status) {
                     store(error ? QList<PaletteInventoryStatus>() : status.result());
                   });
    });
  });
}

void ChartViewerScreen::handleTap(QPointF point) {
  if (!m_summary) return;
  const auto cell = hitTestCell(m_viewport, m_summary->width(), m_summary->height(), point, m_previewWidth, m_previewHeight);
  if (!cell) return;
  selectGridCell(*cell);
  toggleStitchAt(*cell);
}

void ChartViewerScreen::toggleStitchAt(Cell cell, bool keyboard) {
  if (!editable()) {
    showMessage(QStringLiteral("This chart is view-only. Save an editable copy to mark stitches."), 5000);
    return;
  }
  if (m_busy || m_rendering) {
    showMessage(QStringLiteral("Updating chart…"), 1200);
    return;
  }
  m_lastCell = cell;
  const QString path = *m_path;
  const std::optional<qint64> filter = m_filter;
  // Shown at once when the cell's stitch is known; the engine's answer then
  // confirms it, or puts the cell back as it was.
  const std::optional<bool> predicted = m_known.tapOutcome(cell, filter);
  TapChain& chain = m_tapChains[cell];
  if (chain.pending++ == 0) chain.settled = overlayMarkOf(cell);
  m_known.noteEdit();
  if (predicted) {
    m_known.setMarked(cell, *predicted);
    m_optimisticDelta += applyOptimisticToggle(cell, m_optimisticMarked, *predicted, m_optimisticUnmarked);
    ++m_optimisticGeneration;
    m_preview->update();
  }
  // The answer: the stitch's new marked state, or none when there is no
  // stitch of the shown colour there.
  auto action = [path, filter, cell, keyboard]() -> QFuture<std::optional<bool>> {
    auto flip = [path, cell] {
      return markStitch(path, cell.x, cell.y).then([](bool marked) { return std::optional<bool>(marked); });
    };
    if (!keyboard && !filter) return flip();
    return stitchesAtCells(path, QList<Cell>{cell}).then(QtFuture::Launch::Sync, [=](const QList<StitchAtCell>& found) {
      if (found.isEmpty() || (filter && found.first().palindex() != *filter)) {
        return QtFuture::makeReadyFuture(std::optional<bool>());
      }
      return flip();
    }).unwrap();
  };
  const QFuture<std::optional<bool>> answer = m_mutations.run<std::optional<bool>>(action);
  whenFinished(answer, this, [this, cell, path, predicted](std::exception_ptr error, const QFuture<std::optional<bool>>& f) {
    if (m_path != path) return;
    const std::optional<bool> marked = error ? std::nullopt : f.result();
    settleTap(cell, predicted, marked);
    ++m_optimisticGeneration;
    if (error) {
      refreshUi();
      return showEditError(error, Operation::mark, 3000);
    }
    if (!marked) {
      refreshUi();
      showMessage(QStringLiteral("No full stitch in this square for the current color view."), 1400);
      return;
    }
    pushUndo(UndoEntry::tap(cell.x, cell.y, !*marked));
    scheduleAuthoritativeRender();
    refreshUi();
  });
  // The progress figures follow the overlay at once too.
  if (predicted) refreshUi();
}

void ChartViewerScreen::setSpanMode(bool on, bool unmark) {
  m_spanMode = on;
  m_spanUnmark = unmark;
  m_spanDrag = SpanDrag();
  refreshUi();
}

void ChartViewerScreen::commitSpanMark() {
  const auto rect = m_spanDrag.rect();
  if (!rect || !editable() || m_busy || m_rendering) {
    m_spanDrag = SpanDrag();
    refreshUi();
    return;
  }
  const bool unmark = m_spanUnmark;
  const std::optional<qint64> filter = m_filter;
  const Cell anchor = *m_spanDrag.anchor();
  const Cell current = *m_spanDrag.current();
  const QString path = *m_path;
  auto go = [=, this] {
    m_spanDrag = SpanDrag();
    refreshUi();
    if (m_busy || m_rendering || m_path != path) return;
    auto action = [=]() -> QFuture<qint64> {
      if (filter) return markRectFiltered(path, anchor.x, anchor.y, current.x, current.y, *filter, !unmark);
      return markRect(path, anchor.x, anchor.y, current.x, current.y, !unmark);
    };
    mutateWithSnapshot(unmark ? QStringLiteral("Rectangle unmark") : QStringLiteral("Rectangle mark"), action,
                       [=, this](std::exception_ptr error, qint64 count, bool undoable) {
      if (error) return showEditError(error, Operation::rectangleMark, 3000);
      m_optimisticRect = *rect;
      m_optimisticRectUnmark = unmark;
      m_optimisticDelta += unmark ? -count : count;
      ++m_optimisticGeneration;
      scheduleAuthoritativeRender();
      showUndoableMessage(markedSnackText(!unmark, count), undoable);
      refreshUi();
    });
  };
  if (spanNeedsConfirm(*rect)) {
    confirmLargeSpan(this, rect->cellCount(), unmark, [this, go](bool yes) {
      if (yes) {
        go();
      } else {
        m_spanDrag = SpanDrag();
        refreshUi();
      }
    });
    return;
  }
  go();
}

void ChartViewerScreen::markEntireColor(qint64 palindex, bool marked) {
  if (!editable()) return;
  const QString path = *m_path;
  m_rendering = true;
  refreshUi();
  mutateWithSnapshot(marked ? QStringLiteral("Mark all") : QStringLiteral("Unmark all"),
                     [=] { return markColor(path, palindex, marked).then([](qint64 n) { return n; }); },
                     [=, this](std::exception_ptr error, qint64 count, bool undoable) {
    if (error) {
      showEditError(error, Operation::bulkMark, 3000);
      m_rendering = false;
      refreshUi();
      return;
    }
    whenFinished(renderPreview(path), this, [=, this](std::exception_ptr error, const QFuture<QByteArray>& png) {
      if (!error && m_path == path) {
        storePreview(png.result());
        clearOptimisticState();
        refreshPalette();
      }
      if (error) showEditError(error, Operation::bulkMark, 3000);
      else showUndoableMessage(markedSnackText(marked, count), undoable);
      m_rendering = false;
      refreshUi();
    });
  });
}

void ChartViewerScreen::setFilter(std::optional<qint64> palindex) {
  if (!m_path) return;
  const QString path = *m_path;
  m_filter = palindex;
  m_clusters.clear();
  m_clusterIndex = -1;
  m_rendering = true;
  refreshUi();
  whenFinished(renderPreview(path), this, [=, this](std::exception_ptr error, const QFuture<QByteArray>& png) {
    if (m_path != path) return;
    if (error) {
      showEditError(error, Operation::filter, 3000);
      m_rendering = false;
      refreshUi();
      return;
    }
    storePreview(png.result());
    clearOptimisticState();
    if (!palindex || !editable()) {
      m_rendering = false;
      refreshUi();
      return;
    }
    whenFinished(stitchesByPalindex(path, *palindex), this,
                 [=, this](std::exception_ptr error, const QFuture<QList<Cell>>& cells) {
      if (!error && m_path == path && m_filter == palindex) m_clusters = computeClusters(cells.result());
      m_rendering = false;
      refreshUi();
    });
  });
}

void ChartViewerScreen::zoomToNextCluster() {
  if (m_clusters.isEmpty()) return;
  m_clusterIndex = (m_clusterIndex + 1) % int(m_clusters.size());
  zoomToChartRect(m_clusters[m_clusterIndex]);
  showMessage(QStringLiteral("Cluster %1 of %2").arg(m_clusterIndex + 1).arg(m_clusters.size()), 1200);
  refreshUi();
}

// --- Undo ------------------------------------------------------------------

void ChartViewerScreen::pushUndo(UndoEntry entry) {
  for (const UndoEntry& evicted : m_undo.push(std::move(entry))) deleteSnapshot(evicted);
  refreshUi();
}

void ChartViewerScreen::deleteSnapshot(const UndoEntry& entry) {
  if (const auto* snapshot = entry.asSnapshot()) {
    const QString file = snapshot->snapshotPath;
    FileStore::instance().remove(file);
  }
}

void ChartViewerScreen::clearUndoHistory() {
  m_undo.clear();
  if (const auto dir = std::exchange(m_snapshotDir, std::nullopt)) {
    const QString folder = *dir;
    FileStore::instance().removeTree(folder);
  }
}

void ChartViewerScreen::mutateWithSnapshot(const QString& label, std::function<QFuture<qint64>()> action,
                                           std::function<void(std::exception_ptr, qint64, bool)> done) {
  // Any of these edits may change many stitches: read them afresh after it.
  m_known.clear();
  QPointer<ChartViewerScreen> self(this);
  m_mutations.runStep([self, label, action, done](MutationQueue::Done stepDone) {
    if (!self || !self->editable()) {
      stepDone();
      return;
    }
    const QString chart = *self->m_path;
    const std::optional<QString> folder = self->m_snapshotDir;
    const int seq = self->m_snapshotSeq++;
    struct Taken {
      QString folder;
      std::optional<UndoEntry> entry;
    };
    // The copy runs off the UI thread; a failure only means no undo entry.
    auto snapshot = runInBackground([chart, folder, seq, label]() -> Taken {
      Taken taken;
      try {
        taken.folder = folder ? *folder : createSnapshotFolder(undoSnapshotRoot());
        const QString target = QDir(taken.folder).filePath(QStringLiteral("undo_%1.oxs").arg(seq));
        taken.entry = UndoEntry::snapshot(label, target, copyToNewFile(chart, target));
      } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("chart viewer: no undo snapshot: ") + QString::fromUtf8(e.what());
      }
      return taken;
    });
    whenFinished(snapshot, self.data(), [self, action, done, stepDone, folder](std::exception_ptr, const QFuture<Taken>& f) {
      const Taken taken = f.resultCount() > 0 ? f.result() : Taken{};
      if (!folder && !taken.folder.isEmpty()) {
        if (self->m_snapshotDir) {
          // The history was cleared meanwhile and a folder made again; keep one.
          FileStore::instance().removeTree(taken.folder);
        } else {
          self->m_snapshotDir = taken.folder;
        }
      }
      QFuture<qint64> edit;
      try {
        edit = action();
      } catch (...) {
        edit = failedFuture<qint64>(std::current_exception());
      }
      whenFinished(edit, self.data(), [self, taken, done, stepDone](std::exception_ptr error, const QFuture<qint64>& result) {
        bool undoable = false;
        if (!error && taken.entry) {
          self->pushUndo(*taken.entry);
          undoable = true;
        } else if (error && taken.entry) {
          FileStore::instance().remove(taken.entry->asSnapshot()->snapshotPath);
        }
        stepDone();
        done(error, error ? 0 : result.result(), undoable);
      });
    });
  });
}

void ChartViewerScreen::undoLast() {
  if (!m_path || !editable() || m_busy || m_rendering || m_mutations.pending() > 0) return;
  std::optional<UndoEntry> entry = m_undo.pop();
  if (!entry) return;
  refreshUi();
  const QString path = *m_path;
  if (const TapUndoEntry* tap = entry->asTap()) {
    const TapUndoEntry cell = *tap;
    m_known.noteEdit();
    const auto restored = m_mutations.run<bool>([=] { return setStitchMarked(path, cell.x, cell.y, cell.wasMarked); });
    whenFinished(restored, this, [=, this](std::exception_ptr error, const QFuture<bool>&) {
      if (error) return showEditError(error, Operation::undo, 3000);
      m_known.setMarked(Cell{cell.x, cell.y}, cell.wasMarked);
      m_optimisticDelta +=
          applyOptimisticToggle(Cell{cell.x, cell.y}, m_optimisticMarked, cell.wasMarked, m_optimisticUnmarked);
      ++m_optimisticGeneration;
      scheduleAuthoritativeRender();
      refreshUi();
    });
    return;
  }
  const QString snapshot = entry->asSnapshot()->snapshotPath;
  m_known.clear();
  m_busy = true;
  refreshUi();
  const auto restored = m_mutations.run<QString>([=, this] { return convertToOxs(snapshot, path, qint64(0), m_brand); });
  whenFinished(restored, this, [=, this](std::exception_ptr error, const QFuture<QString>&) {
    FileStore::instance().remove(snapshot);
    if (error) {
      m_busy = false;
      refreshUi();
      return showEditError(error, Operation::undo, 3000);
    }
    clearOptimisticState();
    authoritativeRenderNow([this] {
      m_busy = false;
      refreshUi();
    });
  });
}

// --- Cell inspector and quick wheel ----------------------------------------

void ChartViewerScreen::openCellInspector(qint64 x, qint64 y) {
  if (!m_path) return;
  const QString path = *m_path;
  whenFinished(inspectCell(path, x, y, m_brand), this,
               [=, this](std::exception_ptr error, const QFuture<CellInspection>& inspected) {
    if (error) return showEditError(error, Operation::edit, 4000);
    showCellInspector(this, inspected.result(), m_palette, m_brand, [=, this](std::optional<InspectResult> result) {
      if (!result || m_path != path) return;
      const bool unset = result->action == InspectResult::Action::unset;
      const qint64 palindex = result->palindex.value_or(0);
      auto action = [=]() -> QFuture<qint64> {
        QFuture<void> edit = unset ? unsetCell(path, x, y) : reassignCell(path, x, y, palindex);
        return edit.then([] { return qint64(1); });
      };
      mutateWithSnapshot(unset ? QStringLiteral("Clear cell") : QStringLiteral("Reassign cell"), action,
                         [this](std::exception_ptr error, qint64, bool) {
        if (error) return showEditError(error, Operation::edit, 4000);
        reRenderPreview();
        refreshPalette();
      });
    });
  });
}

void ChartViewerScreen::openQuickWheel(QPointF globalPoint, QPointF localPoint) {
  const std::optional<Cell> cell =
      m_summary ? hitTestCell(m_viewport, m_summary->width(), m_summary->height(), localPoint, m_previewWidth,
                              m_previewHeight)
                : std::nullopt;
  auto highlight = std::make_shared<std::optional<QColor>>();
  auto touched = std::make_shared<std::optional<qint64>>();
  m_wheelOpen = true;
  QPointer<QuickWheelOverlay> wheel;
  const bool canEdit = editable();
  QList<QuickWheelAction> actions = {
      {QStringLiteral("Mark / unmark"), [this, cell] { if (cell) { selectGridCell(*cell); toggleStitchAt(*cell); } }, {}},
      {QStringLiteral("Filter color"), [this, touched] { if (*touched) setFilter(**touched); }, highlight},
      {QStringLiteral("Show all"), [this] { setFilter(std::nullopt); }, {}},
      {QStringLiteral("Mark all\nthis color"), [this, touched, canEdit] { if (*touched && canEdit) markEntireColor(**touched, true); }, {}},
      {QStringLiteral("Inspect cell"), [this, cell, canEdit] { if (cell && canEdit) openCellInspector(cell->x, cell->y); }, {}},
      {QStringLiteral("Cancel"), [] {}, {}},
  };
  wheel = showQuickWheel(this, globalPoint, actions, [this] { m_wheelOpen = false; });
  if (cell && m_path && canEdit) {
    whenFinished(stitchesAtCells(*m_path, QList<Cell>{*cell}), this,
                 [=, this](std::exception_ptr error, const QFuture<QList<StitchAtCell>>& found) {
      if (error || !m_wheelOpen || !wheel || found.result().isEmpty()) return;
      *touched = found.result().first().palindex();
      for (const PaletteEntry& entry : m_palette) {
        if (entry.palindex() == **touched) *highlight = withAlpha(hexColor(entry.hex()), 0.35);
      }
      wheel->update();
    });
  }
}

}  // namespace velmorin::app

/*
 * Shows pages as a wrapping grid of tiles and turns mouse and keyboard input into callbacks on a
 * PageTileSource. The model holds just a page count; the delegate asks the source for a tile's
 * thumbnail, marks and label while painting, so a repaint is enough to show new data. Pages count
 * from 1 and model rows from 0, and page 0 stands for "no page". Press, hold timer and release
 * share m_pressedPage and m_held to tell a tap from a legend toggle. Changes of count, size or
 * scroll position report the visible range, which lets the source prepare those pages.
 */
#include "app/widgets/pdf_page_grid.h"

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTime>
#include <QToolTip>

#include <cmath>
#include <utility>

namespace velmorin::app {

// One row per page; what a tile shows is asked of the source when painted.
class PdfPageTileModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  // A flat list has no children, so a valid parent must answer 0.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return index.row() + 1;
  }
  // The reset makes the view drop its current index, so keys have no page to act on until a tile
  // becomes current again.
  void setCount(int count) {
    beginResetModel();
    m_count = count;
    endResetModel();
  }
  // Announces a change without carrying data: the view repaints the tile, and painting fetches the
  // new state from the source. `row` must be in range, which refreshPage() checks.
  void touch(int row) { emit dataChanged(index(row), index(row)); }

 private:
  int m_count = 0;
};

namespace {

constexpr int kFooterHeight = 54;
constexpr int kPadding = 10;
constexpr int kBookmarkSize = 36;

QColor role(ColorRole r) { return currentTheme().color(r); }

QFont fontOf(TextStyle style, bool bold = false, bool italic = false, double scale = 1.0) {
  QFont font = textStyle(style);
  if (bold) font.setWeight(QFont::Bold);
  font.setItalic(italic);
  // A QFont is sized in pixels or in points, and the unused one reads as -1, so just one of these
  // two branches applies. A 15 px font at scale 0.8 becomes 12 px. The floor of 1 is there because
  // Qt rejects a pixel size of zero.
  if (scale != 1.0 && font.pixelSize() > 0) font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
  if (scale != 1.0 && font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
  return font;
}

// A short bold text on a small coloured box; its size follows the text's.
QRectF paintBadge(QPainter* p, const QString& text, QPointF rightBaseline, const QColor& fill, const QColor& ink) {
  const QFont font = fontOf(TextStyle::bodySmall, true, false, 0.8);
  const QFontMetricsF metrics(font);
  const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 2);
  // The given point is the bottom right corner of the box, which grows left and up from it. A 60
  // by 16 badge at (200, 40) starts at (140, 24).
  const QRectF box(rightBaseline.x() - size.width(), rightBaseline.y() - size.height(), size.width(), size.height());
  p->setPen(Qt::NoPen);
  p->setBrush(fill);
  p->drawRoundedRect(box, 4, 4);
  p->setPen(ink);
  p->setFont(font);
  p->drawText(box, Qt::AlignCenter, text);
  return box;
}

void paintSpinner(QPainter* p, QPointF centre, const QColor& color) {
  // The angle comes from the clock, so no state is kept per tile and the spinners turn in step. A
  // full turn takes 1080 ms; at 540 ms the angle is 180.
  const int angle = int((QTime::currentTime().msecsSinceStartOfDay() / 3) % 360);
  p->setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
  p->setBrush(Qt::NoBrush);
  // drawArc() counts in sixteenths of a degree, anticlockwise when positive. The negated start
  // therefore turns the arc clockwise, and the 270 degree span leaves a quarter open.
  p->drawArc(QRectF(centre.x() - 12, centre.y() - 12, 24, 24), -angle * 16, 270 * 16);
}

// Paints a tile from the grid's own source and spinner timer, reached through pointers. It is a
// child of the grid and must not be used beyond the grid's lifetime.
class TileDelegate : public QStyledItemDelegate {
 public:
  TileDelegate(PdfPageGrid* grid, const PageTileSource* source, QTimer* spin)
      : QStyledItemDelegate(grid), m_grid(grid), m_source(source), m_spin(spin) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int page = index.row() + 1;
    const PageTile tile = m_source->tile ? m_source->tile(page) : PageTile{};
    // Each side gives up half the spacing, so two neighbouring tiles end up a full kSpacing apart.
    const QRectF r = QRectF(option.rect).adjusted(PdfPageGrid::kSpacing / 2.0, PdfPageGrid::kSpacing / 2.0,
                                                  -PdfPageGrid::kSpacing / 2.0, -PdfPageGrid::kSpacing / 2.0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);

    const bool heavy = tile.chart || tile.legend;
    // A page marked as both chart and legend gets the chart's border colour; the badges in the
    // footer still show both marks.
    const QColor border = tile.chart ? role(ColorRole::primary)
                          : tile.legend ? role(ColorRole::tertiary)
                                        : role(ColorRole::outline);
    const double width = heavy ? 3.0 : 1.0;
    p->setPen(QPen(border, width));
    p->setBrush(role(ColorRole::surfaceContainerLow));
    // A pen is centred on its path. Moving the path in by half the width, 1.5 for the heavy
    // border, keeps the whole stroke inside the tile.
    p->drawRoundedRect(r.adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);

    const QRectF thumbArea = r.adjusted(kPadding, kPadding, -kPadding, -kFooterHeight);
    if (tile.thumbnail && !tile.thumbnail->isNull()) {
      // Fits the image into the area without distortion and then centres it. A 600 by 800 image in
      // a 180 by 200 area is drawn at 150 by 200, with 15 free on either side.
      const QSizeF shown = QSizeF(tile.thumbnail->size()).scaled(thumbArea.size(), Qt::KeepAspectRatio);
      const QRectF target(thumbArea.center().x() - shown.width() / 2, thumbArea.center().y() - shown.height() / 2,
                          shown.width(), shown.height());
      p->drawImage(target, *tile.thumbnail);
      p->setPen(QPen(role(ColorRole::outlineVariant), 1));
      p->setBrush(Qt::NoBrush);
      p->drawRect(target);
    } else {
      paintSpinner(p, thumbArea.center(), role(ColorRole::primary));
      // Calling start() on a running timer restarts its interval, so the test keeps several
      // waiting tiles from postponing the next tick.
      if (!m_spin->isActive()) m_spin->start();
    }

    // Painting and hit testing use the same rectangle, so the disc that is drawn is the area that
    // reacts.
    const QRectF bookmark = m_grid->bookmarkRect(page);
    p->setPen(Qt::NoPen);
    QColor disc = role(ColorRole::surface);
    disc.setAlphaF(0.9);
    p->setBrush(disc);
    p->drawEllipse(bookmark);
    const QPixmap icon = materialIconPixmap(tile.legend ? MaterialIcon::bookmark : MaterialIcon::bookmarkBorder, 22,
                                            tile.legend ? role(ColorRole::tertiary) : role(ColorRole::onSurfaceVariant),
                                            false, p->device() ? p->device()->devicePixelRatioF() : 1.0);
    p->drawPixmap(QPointF(bookmark.center().x() - 11, bookmark.center().y() - 11), icon);

    // Places the text within the space left under the thumbnail. For a tile ending at y = 300 the
    // footer runs from 252 to 296.
    const QRectF footer(r.left() + kPadding, r.bottom() - kFooterHeight + 6, r.width() - 2 * kPadding,
                        kFooterHeight - 10);
    const QFont title = fontOf(TextStyle::titleSmall);
    p->setFont(title);
    p->setPen(role(ColorRole::onSurface));
    const QFontMetricsF titleMetrics(title);
    const QRectF firstLine(footer.left(), footer.top(), footer.width(), titleMetrics.height());
    p->drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Page %1").arg(page));
    // Badges are placed from the right edge inwards. If LEGEND spans 140 to 200, PATTERN ends at
    // 136; without LEGEND it takes the right edge itself.
    QPointF badgeEnd(footer.right(), firstLine.bottom());
    if (tile.legend) {
      const QRectF box = paintBadge(p, QStringLiteral("LEGEND"), badgeEnd, role(ColorRole::tertiaryContainer),
                                    role(ColorRole::onTertiaryContainer));
      badgeEnd.setX(box.left() - 4);
    }
    if (tile.chart) {
      paintBadge(p, QStringLiteral("PATTERN"), badgeEnd, role(ColorRole::primary), role(ColorRole::onPrimary));
    }
    if (!tile.roleLabel.isEmpty()) {
      const QFont muted = fontOf(TextStyle::bodySmall, false, true);
      p->setFont(muted);
      p->setPen(role(ColorRole::onSurfaceVariant));
      const QRectF secondLine(footer.left(), firstLine.bottom() + 2, footer.width(), QFontMetricsF(muted).height());
      p->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(muted).elidedText(tile.roleLabel, Qt::ElideRight, secondLine.width()));
    }
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_grid->gridSize(); }

 private:
  PdfPageGrid* m_grid;
  const PageTileSource* m_source;
  QTimer* m_spin;
};

}  // namespace

PdfPageGrid::PdfPageGrid(PageTileSource source, QWidget* parent)
    : QListView(parent), m_source(std::move(source)), m_model(new PdfPageTileModel(this)) {
  setObjectName(QStringLiteral("pdfPageGrid"));
  setModel(m_model);
  // The delegate receives the addresses of the members, not of the `source` parameter, which has
  // been moved from by now.
  setItemDelegate(new TileDelegate(this, &m_source, &m_spin));
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  verticalScrollBar()->setSingleStep(24);
  m_hold.setSingleShot(true);
  m_hold.setInterval(kHoldMs);
  // Fires while the button is still down. Setting m_held makes the coming release do nothing, so a
  // hold does not also count as a tap.
  connect(&m_hold, &QTimer::timeout, this, [this] {
    if (m_pressedPage == 0) return;
    m_held = true;
    if (m_source.onLegend) m_source.onLegend(m_pressedPage);
  });
  // The spinners of tiles still waiting turn while any is on screen.
  m_spin.setInterval(80);
  connect(&m_spin, &QTimer::timeout, this, [this] {
    m_spin.stop();  // painting a waiting tile starts it again
    viewport()->update();
  });
  updateGrid();
}

// The count comes first, because both the layout and the visible range depend on the rows that
// exist.
void PdfPageGrid::setPageCount(int count) {
  m_model->setCount(count);
  updateGrid();
  reportVisible();
}

int PdfPageGrid::pageCount() const { return m_model->rowCount(); }

// A page out of range is ignored, so a result that arrives after the count has shrunk does no
// harm.
void PdfPageGrid::refreshPage(int page) {
  if (page >= 1 && page <= pageCount()) m_model->touch(page - 1);
}

void PdfPageGrid::refreshAll() { viewport()->update(); }

// The result is in viewport coordinates and already includes scrolling. `page` must exist, since
// an invalid index has an empty rectangle.
QRect PdfPageGrid::tileRect(int page) const {
  const int half = kSpacing / 2;
  return visualRect(m_model->index(page - 1)).adjusted(half, half, -half, -half);
}

QRect PdfPageGrid::bookmarkRect(int page) const {
  const QRect tile = tileRect(page);
  return QRect(tile.right() - kBookmarkSize - 4, tile.top() + 4, kBookmarkSize, kBookmarkSize);
}

// Walks the rows from near the top of the view and stops at the first tile that begins below it,
// as later rows lie no higher. If the probe point hits row 20, the walk starts at row 12; if it
// hits nothing, it starts at row 0. The result is empty when no tile is in view.
std::optional<std::pair<int, int>> PdfPageGrid::visiblePages() const {
  const QRect view = viewport()->rect();
  const QModelIndex top = indexAt(QPoint(kSpacing, kSpacing));
  int first = 0;
  int last = 0;
  // Tiles are laid out in rows: start a little before the first one found.
  const int start = top.isValid() ? std::max(0, top.row() - 8) : 0;
  for (int row = start; row < pageCount(); ++row) {
    const QRect rect = visualRect(m_model->index(row));
    if (rect.top() > view.bottom()) break;
    if (!rect.intersects(view)) continue;
    if (first == 0) first = row + 1;
    last = row + 1;
  }
  if (first == 0) return std::nullopt;
  return std::make_pair(first, last);
}

void PdfPageGrid::updateGrid() {
  const int available = std::max(1, viewport()->width());
  // Rounding up keeps a cell within the maximum width. If kMaxTileWidth + kSpacing were 300, a
  // width of 1000 would give 4 columns of 250 rather than 3 that are too wide.
  const int columns = std::max(1, int(std::ceil(double(available) / (kMaxTileWidth + kSpacing))));
  const int cell = std::max(kSpacing + 40, available / columns);
  setGridSize(QSize(std::min(cell, kMaxTileWidth + kSpacing), kTileHeight + kSpacing));
}

// May report the same range several times in a row, for instance during a slow scroll, so the
// receiver has to tolerate repeats.
void PdfPageGrid::reportVisible() {
  if (!m_source.onVisible) return;
  if (const auto pages = visiblePages()) m_source.onVisible(pages->first, pages->second);
}

int PdfPageGrid::pageAt(QPoint pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return 0;
  // indexAt() also matches the spacing around a tile; this test turns a click in the gap into page
  // 0.
  return tileRect(index.row() + 1).contains(pos) ? index.row() + 1 : 0;
}

void PdfPageGrid::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  updateGrid();
  reportVisible();
}

void PdfPageGrid::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  reportVisible();
}

// Records the tile and waits for the release to decide. Any button counts as a press, but only the
// left one can become a hold. Making the tile current lets the keyboard continue from it.
void PdfPageGrid::mousePressEvent(QMouseEvent* event) {
  m_pressedPage = pageAt(event->position().toPoint());
  m_held = false;
  if (m_pressedPage == 0) return;
  setCurrentIndex(m_model->index(m_pressedPage - 1));
  if (event->button() == Qt::LeftButton) m_hold.start();
}

// Only the timer stops; m_pressedPage stays, so coming back to the tile and releasing there is
// still a tap.
void PdfPageGrid::mouseMoveEvent(QMouseEvent* event) {
  // A press that wanders off its tile is no hold.
  if (m_pressedPage != 0 && pageAt(event->position().toPoint()) != m_pressedPage) m_hold.stop();
}

void PdfPageGrid::mouseReleaseEvent(QMouseEvent* event) {
  m_hold.stop();
  const int page = pageAt(event->position().toPoint());
  // The press is cleared before any callback runs, so the next release cannot reuse it.
  const int pressed = std::exchange(m_pressedPage, 0);
  if (page == 0 || page != pressed || m_held) return;
  // A right click anywhere on the tile equals a click on its bookmark.
  const bool legend = event->button() == Qt::RightButton || bookmarkRect(page).contains(event->position().toPoint());
  if (legend) {
    if (m_source.onLegend) m_source.onLegend(page);
  } else if (event->button() == Qt::LeftButton) {
    if (m_source.onTap) m_source.onTap(page);
  }
}

// Qt delivers the second press of a quick pair as a double click. Without forwarding it,
// m_pressedPage would still be 0 at the second release and that tap would be lost.
void PdfPageGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // Two quick taps are two taps.
  mousePressEvent(event);
}

// Space, Return and Enter act like a tap on the current tile, or like its bookmark with Shift
// held. They are consumed even when no callback is set; other keys go to QListView, which handles
// moving between tiles.
void PdfPageGrid::keyPressEvent(QKeyEvent* event) {
  const int page = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
  if (page != 0 && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    const bool legend = event->modifiers() & Qt::ShiftModifier;
    const auto& action = legend ? m_source.onLegend : m_source.onTap;
    if (action) action(page);
    return;
  }
  QListView::keyPressEvent(event);
}

bool PdfPageGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int page = pageAt(help->pos());
    if (page != 0 && bookmarkRect(page).contains(help->pos()) && m_source.tile) {
      // Passing the bookmark's rectangle makes Qt hide the tip once the pointer leaves it. The
      // text is chosen from the tile's state at this moment.
      QToolTip::showText(help->globalPos(), m_source.tile(page).legend ? QStringLiteral("Unmark as legend page")
                                                                        : QStringLiteral("Mark as legend page"),
                         viewport(), bookmarkRect(page));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QListView::viewportEvent(event);
}

}  // namespace velmorin::app

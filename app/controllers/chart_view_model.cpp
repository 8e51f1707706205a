/*
 * Works out what the chart view needs to draw, point at and label. fittedImageRect gives the
 * centred rectangle the preview fills, and hit testing, the zoom limit and focusing are measured
 * from it, so they agree on where a cell lies. The rest choose a cell size within a pixel budget,
 * move the cursor, count progress, group cells into boxes and pick a title. Where sizes are zero
 * or missing, the geometry functions return none or a fixed default.
 */
#include "app/controllers/chart_view_model.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velmorin::app {

std::optional<QRectF> fittedImageRect(QSizeF viewport, std::optional<int> imageWidth, std::optional<int> imageHeight) {
  if (!imageWidth || !imageHeight || *imageWidth <= 0 || *imageHeight <= 0) return std::nullopt;
  // Written as a negated test so that NaN is refused too.
  if (!(viewport.width() > 0) || !(viewport.height() > 0)) return std::nullopt;
  const double aspect = double(*imageWidth) / double(*imageHeight);
  double width = viewport.width();
  double height = viewport.height();
  // The image is wider in proportion than the view, so its width fills it: a 200 x 100 image in a
  // 400 x 300 view gives 400 x 200 at (0, 50).
  if (aspect > viewport.width() / viewport.height()) {
    height = width / aspect;
  } else {
    width = height * aspect;
  }
  return QRectF((viewport.width() - width) / 2, (viewport.height() - height) / 2, width, height);
}

std::optional<Cell> hitTestCell(QSizeF viewport, qint64 columns, qint64 rows, QPointF point,
                                std::optional<int> imageWidth, std::optional<int> imageHeight) {
  if (columns <= 0 || rows <= 0) return std::nullopt;
  const auto fitted = fittedImageRect(viewport, imageWidth, imageHeight);
  if (!fitted) return std::nullopt;
  const double px = point.x();
  const double py = point.y();
  if (px < fitted->left() || py < fitted->top() || px >= fitted->right() || py >= fitted->bottom()) {
    return std::nullopt;
  }
  // Goes back to image pixels, then to cells. With a 200 x 100 image shown at 400 x 200 from (0,
  // 50) and 20 x 10 cells, the point (210, 150) is image pixel (105, 50) and cell (10, 5).
  const double imageX = (px - fitted->left()) * (double(*imageWidth) / fitted->width());
  const double imageY = (py - fitted->top()) * (double(*imageHeight) / fitted->height());
  const auto x = qint64(std::floor(imageX / (double(*imageWidth) / double(columns))));
  const auto y = qint64(std::floor(imageY / (double(*imageHeight) / double(rows))));
  return Cell{std::clamp<qint64>(x, 0, columns - 1), std::clamp<qint64>(y, 0, rows - 1)};
}

std::optional<QSize> decodePngSize(const QByteArray& bytes) {
  // A PNG holds its width at byte 16 and its height at byte 20, four bytes each. Only the length
  // is checked here, so the bytes must already be known to be PNG.
  if (bytes.size() < 24) return std::nullopt;
  auto readBigEndian = [&bytes](int at) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | quint8(bytes[at + i]);
    return value;
  };
  // Sizes above the int range cannot be drawn; keep them at the largest int.
  const auto width = std::min<quint32>(readBigEndian(16), quint32(std::numeric_limits<int>::max()));
  const auto height = std::min<quint32>(readBigEndian(20), quint32(std::numeric_limits<int>::max()));
  return QSize(int(width), int(height));
}

// Gives the largest n up to maxCell for which cells * n * n stays within the budget. 4 is the
// floor and wins over both limits: a 1000 x 1000 chart with a budget of 12 million gets 4, though
// that makes 16 million pixels.
int largestCellWithin(qint64 columns, qint64 rows, int maxCell, qint64 pixelBudget) {
  if (maxCell < 4) return 4;
  if (columns < 1 || rows < 1) return maxCell;
  const double cells = double(columns) * double(rows);
  auto fits = [&](double n) { return cells * n * n <= double(pixelBudget); };
  // The root is only an estimate; the loops after it correct rounding in either direction.
  auto n = qint64(std::floor(std::sqrt(double(pixelBudget) / cells)));
  while (n > 4 && !fits(double(n))) --n;
  while (n < maxCell && fits(double(n + 1))) ++n;
  return int(std::clamp<qint64>(n, 4, maxCell));
}

int initialCellSize(qint64 columns, qint64 rows) { return largestCellWithin(columns, rows, 20, 12'000'000); }

int maxCellSizeFor(qint64 columns, qint64 rows) { return largestCellWithin(columns, rows, 60, 30'000'000); }

int firstPreviewCellSize(qint64 columns, qint64 rows, int cellSize, std::optional<QSize> viewPixels) {
  if (!viewPixels || viewPixels->width() <= 0 || viewPixels->height() <= 0 || columns < 1 || rows < 1) {
    return cellSize;
  }
  // The fitted preview's cell, in device pixels.
  const double shown = std::min(double(viewPixels->width()) / double(columns),
                                double(viewPixels->height()) / double(rows));
  // std::clamp needs cellSize to be at least 4, as largestCellWithin gives.
  const int first = int(std::clamp(std::ceil(shown), 4.0, double(cellSize)));
  // A smaller first preview is used only when its cell is under half the full one: 4 against 17
  // gives 4, 9 against 17 gives 17.
  return 2 * first < cellSize ? first : cellSize;
}

double maxViewerScale(std::optional<QSizeF> viewport, qint64 columns, std::optional<int> imageWidth,
                      std::optional<int> imageHeight) {
  if (!viewport || columns <= 0) return 8;
  const auto fitted = fittedImageRect(*viewport, imageWidth, imageHeight);
  if (!fitted) return 8;
  const double cellWidth = fitted->width() / double(columns);
  if (!(cellWidth > 0)) return 8;
  // Allows zooming until a cell is 36 wide, within 8 to 40 times: cells 2 wide allow 18 times,
  // cells 20 wide the minimum of 8.
  return std::clamp(36.0 / cellWidth, 8.0, 40.0);
}

std::optional<ViewerFocus> viewerFocusOnCells(QSizeF viewport, qint64 columns, qint64 rows,
                                              std::optional<int> imageWidth, std::optional<int> imageHeight,
                                              CellRect cells, double maxScale) {
  const auto fitted = fittedImageRect(viewport, imageWidth, imageHeight);
  if (!fitted || columns <= 0 || rows <= 0) return std::nullopt;
  const double cw = fitted->width() / double(columns);
  const double ch = fitted->height() / double(rows);
  const QRectF target(QPointF(fitted->left() + double(cells.minX) * cw, fitted->top() + double(cells.minY) * ch),
                      QPointF(fitted->left() + double(cells.maxX + 1) * cw, fitted->top() + double(cells.maxY + 1) * ch));
  if (!(target.width() > 0) || !(target.height() > 0)) return std::nullopt;
  // 0.8 leaves a margin round the cells; the inner max keeps the upper bound from falling below 1,
  // which std::clamp needs.
  const double scale = std::clamp(
      std::min(viewport.width() / target.width(), viewport.height() / target.height()) * 0.8, 1.0,
      std::max(1.0, maxScale));
  // Centres the target, then holds the offset between width * (1 - scale) and 0 so the scaled view
  // leaves no gap. At width 400 and scale 2 the range is -400 to 0; a centre at 50 would need 100
  // and gets 0.
  const double x = std::clamp(viewport.width() / 2 - target.center().x() * scale, viewport.width() * (1 - scale), 0.0);
  const double y =
      std::clamp(viewport.height() / 2 - target.center().y() * scale, viewport.height() * (1 - scale), 0.0);
  return ViewerFocus{scale, QPointF(x, y)};
}

std::optional<Cell> moveGridCursor(std::optional<Cell> cursor, int dx, int dy, qint64 columns, qint64 rows) {
  if (columns <= 0 || rows <= 0) return std::nullopt;
  // The first move only places the cursor in the corner; dx and dy are not used.
  if (!cursor) return Cell{0, 0};
  return Cell{std::clamp<qint64>(cursor->x + dx, 0, columns - 1), std::clamp<qint64>(cursor->y + dy, 0, rows - 1)};
}

QString progressLabel(qint64 marked, qint64 total) {
  const long percent = total == 0 ? 0 : std::lround(double(marked) * 100.0 / double(total));
  return QString::number(marked) + QStringLiteral(" / ") + QString::number(total) +
         QStringLiteral(" stitches  ·  ") + QString::number(percent) + QStringLiteral("%");
}

qint64 clampMarked(qint64 marked, qint64 delta, qint64 total) {
  return std::clamp<qint64>(marked + delta, 0, std::max<qint64>(total, 0));
}

bool shouldReloadAfterReparse(std::optional<qint64> modifiedBefore, std::optional<qint64> modifiedAfter,
                              std::optional<bool> result) {
  if (result && *result) return true;
  return modifiedBefore != modifiedAfter;
}

int applyOptimisticToggle(const Cell& cell, QSet<Cell>& markedSet, bool marked, QSet<Cell>& unmarkedSet) {
  if (marked) {
    markedSet.insert(cell);
    unmarkedSet.remove(cell);
    // The change for the marked count, given even if the cell was in the set already.
    return 1;
  }
  markedSet.remove(cell);
  unmarkedSet.insert(cell);
  return -1;
}

// Fills outward from each unvisited cell; cells that touch only at a corner belong together. (0,
// 0), (1, 1) and (3, 0) give two boxes.
QList<CellRect> computeClusters(const QList<Cell>& cells) {
  const QSet<Cell> all(cells.cbegin(), cells.cend());
  QSet<Cell> visited;
  QList<CellRect> clusters;
  static constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  for (const Cell& start : cells) {
    if (visited.contains(start)) continue;
    visited.insert(start);
    CellRect box{start.x, start.y, start.x, start.y};
    QList<Cell> stack{start};
    while (!stack.isEmpty()) {
      const Cell cell = stack.takeLast();
      box.minX = std::min(box.minX, cell.x);
      box.minY = std::min(box.minY, cell.y);
      box.maxX = std::max(box.maxX, cell.x);
      box.maxY = std::max(box.maxY, cell.y);
      for (const auto& step : kNeighbours) {
        const Cell next{cell.x + step[0], cell.y + step[1]};
        if (all.contains(next) && !visited.contains(next)) {
          // Marked when pushed, so a cell reached from several neighbours is pushed once.
          visited.insert(next);
          stack.append(next);
        }
      }
    }
    clusters.append(box);
  }
  std::stable_sort(clusters.begin(), clusters.end(), [](const CellRect& a, const CellRect& b) {
    return a.minY != b.minY ? a.minY < b.minY : a.minX < b.minX;
  });
  return clusters;
}

bool spanNeedsConfirm(const CellRect& rect) { return rect.cellCount() >= 20; }

std::optional<CellRect> SpanDrag::rect() const {
  if (!m_anchor || !m_current) return std::nullopt;
  // Sorts the corners, so a drag from (5, 2) to (3, 4) gives columns 3 to 5 and rows 2 to 4.
  return CellRect{std::min(m_anchor->x, m_current->x), std::min(m_anchor->y, m_current->y),
                  std::max(m_anchor->x, m_current->x), std::max(m_anchor->y, m_current->y)};
}

bool isPlaceholderTitle(const QString& title) {
  const QString t = title.trimmed().toLower();
  if (t.isEmpty()) return true;
  static const QStringList kWords = {
      QStringLiteral("document"), QStringLiteral("untitled"), QStringLiteral("(untitled)"),
      QStringLiteral("untitled document"), QStringLiteral("new document"), QStringLiteral("no title"),
      QStringLiteral("title"), QStringLiteral("unknown"), QStringLiteral("none"), QStringLiteral("print"),
  };
  if (kWords.contains(t)) return true;
  // Numbered defaults, file names and office programs' print titles.
  static const QRegularExpression kDefaults(QStringLiteral(
      R"(^(untitled|document|doc|new document|unbenannt|sans titre)[\s_-]*\d*$)"
      R"(|\.(pdf|docx?|odt|rtf|pub|indd|ai|eps|psd|xps|png|jpe?g|gif|bmp|tiff?|webp|oxs)$)"
      R"(|^microsoft (word|excel|powerpoint|publisher) - )"));
  // Searched in the lower-cased text, so the patterns must be lower case. untitled-3 and rose.pdf
  // match; untitled rose does not.
  return kDefaults.match(t).hasMatch();
}

QString chartDisplayTitle(const QString& title, const std::optional<QString>& path) {
  if (!isPlaceholderTitle(title)) return title.trimmed();
  if (!path) return title.trimmed();
  const QFileInfo file(*path);
  // completeBaseName drops only the last suffix (rose.v2.pdf gives rose.v2) and is empty for a
  // name like .pdf, where the full name is used.
  const QString name = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
  return name.trimmed().isEmpty() ? title.trimmed() : name.trimmed();
}

}  // namespace velmorin::app

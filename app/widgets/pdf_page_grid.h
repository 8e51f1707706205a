// The page tiles of a PDF in a scrolling grid: each tile shows its page's
// thumbnail (a spinner until there is one), a bookmark button for the legend
// page, the page number, a detected-role label and the PATTERN and LEGEND
// badges. Only tiles on screen are painted, so only they ask for a
// thumbnail; a document of hundreds of pages shows at once. A stateless
// view: what each tile shows comes from its source, and every action goes
// back to it.
#pragma once

#include <QImage>
#include <QListView>
#include <QTimer>

#include <functional>
#include <optional>

namespace velmorin::app {

struct PageTile {
  std::optional<QImage> thumbnail;
  bool chart = false;
  bool legend = false;
  QString roleLabel;  // empty: the analysis says nothing of the page
};

struct PageTileSource {
  std::function<PageTile(int page)> tile;  // page from 1
  std::function<void(int page)> onTap;     // none: tapping does nothing
  std::function<void(int page)> onLegend;  // hold, secondary click or bookmark
  std::function<void(int first, int last)> onVisible;
};

class PdfPageGrid : public QListView {
  Q_OBJECT
 public:
  static constexpr int kMaxTileWidth = 200;
  static constexpr int kTileHeight = 280;
  static constexpr int kSpacing = 12;
  static constexpr int kHoldMs = 500;

  explicit PdfPageGrid(PageTileSource source, QWidget* parent = nullptr);

  void setPageCount(int count);
  int pageCount() const;
  // Repaints one tile, or all of them.
  void refreshPage(int page);
  void refreshAll();
  // Where page `page`'s tile and its bookmark button lie in the viewport.
  QRect tileRect(int page) const;
  QRect bookmarkRect(int page) const;
  // The pages whose tiles the viewport shows, none when it shows none.
  std::optional<std::pair<int, int>> visiblePages() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void updateGrid();
  void reportVisible();
  int pageAt(QPoint pos) const;

  PageTileSource m_source;
  class PdfPageTileModel* m_model;
  QTimer m_hold;
  QTimer m_spin;
  int m_pressedPage = 0;
  bool m_held = false;
};

}  // namespace velmorin::app

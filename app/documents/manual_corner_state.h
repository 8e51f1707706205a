// The manual region editor: the stitcher marks by hand the chart area
// (pattern) and the colour key (legend) of a pattern, as four-cornered
// regions drawn on PDF pages or pictures, with the chart's column and row
// count typed in. A session may hold several files (the chart in one, its
// key in another); each keeps its own pages, page tags and regions. From the
// regions it reads a preview, writes a chart into the library, or rewrites
// an existing chart in place (adjust mode). The state of ManualCornerScreen,
// without a window.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/controllers/reparse_planner.h"
#include "app/documents/pdf_setup_state.h"
#include "app/platform/pdf_pages.h"
#include "app/services/engine_services.h"
#include "app/util/task.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin::app {

// The tag of a PDF page and the role of a region (a region is never `none`).
enum class PageRole { none, pattern, legend };
enum class SourceKind { pdf, image };

// One marked region: no corners while it waits to be drawn, else four in
// pixels of the page picture (top-left origin): top-left, top-right,
// bottom-right, bottom-left.
struct ParseRegion {
  QList<QPointF> corners;
  PageRole role = PageRole::pattern;
  int cols = 50;
  int rows = 50;
  bool drawn() const { return corners.size() == 4; }
  bool operator==(const ParseRegion&) const = default;
};

// Regions of pages (from 1), in the order the pages were first stored.
class PageRegionMap {
 public:
  const QList<ParseRegion>* find(int page) const;
  // Replaces the page's list in place, or appends the page.
  void store(int page, QList<ParseRegion> regions);
  void remove(int page);
  void clear() { m_pages.clear(); }
  bool isEmpty() const { return m_pages.isEmpty(); }
  const QList<std::pair<int, QList<ParseRegion>>>& pages() const { return m_pages; }

 private:
  QList<std::pair<int, QList<ParseRegion>>> m_pages;
};

// One file of the session as it is shown: its picture and the regions and
// tags of its pages. The shown file is one of these; the others are set
// aside as snapshots of it.
struct SessionFile {
  QString path;      // the file the stitcher chose
  QString readPath;  // what the engine reads (a PNG converted from HEIC, HEIF or AVIF)
  SourceKind kind = SourceKind::image;
  QImage image;           // the picture drawn on
  QList<QSizeF> pageSizes;  // PDF: every page's size in points
  // PDF: the size of the picture each page was drawn on when it was shown.
  QMap<int, QSize> pictureSizes;
  int currentPage = 1;
  PageRegionMap regionsByPage;
  QMap<int, PageRole> pageRoles;  // untagged pages have no entry
  QList<ParseRegion> regions;     // of the shown page or picture
  int activeIndex = -1;

  int pageCount() const { return kind == SourceKind::pdf ? int(pageSizes.size()) : 0; }
  QSizeF pageSize() const { return pageSizes.value(currentPage - 1); }
};

class ManualCornerState : public QObject {
  Q_OBJECT
 public:
  // A PDF page is drawn at this many pixels per point (capped in pixels).
  static constexpr int kPageScale = 6;

  struct Hooks {
    // Where a chart written from choose mode goes in the library under `base`.
    PdfSetupState::DestinationChooser chooseDestination;
    // Asked before adjust mode writes over a chart with `marked` marked
    // stitches; true goes on.
    std::function<QFuture<bool>(qint64 marked)> confirmReplaceProgress;
  };

  ManualCornerState(std::optional<QString> reparseTarget, std::unique_ptr<PdfPages> pages, Hooks hooks,
                    EngineServices services = engineServices(), QObject* parent = nullptr);
  ~ManualCornerState() override;

  // Asks for the brand list (a failure keeps "DMC").
  void start();

  // The shown file.
  bool hasFile() const { return m_file.has_value(); }
  const std::optional<SessionFile>& file() const { return m_file; }
  std::optional<QString> path() const;
  std::optional<SourceKind> kind() const;
  const QImage& image() const;
  int pageCount() const { return m_file ? m_file->pageCount() : 0; }
  int currentPage() const { return m_file ? m_file->currentPage : 1; }
  // The shown page's tag (none when untagged, and for pictures).
  PageRole currentPageRole() const;
  const QList<ParseRegion>& regions() const;
  int activeIndex() const { return m_file ? m_file->activeIndex : -1; }
  const ParseRegion* activeRegion() const;
  const PageRegionMap* regionsByPage() const { return m_file ? &m_file->regionsByPage : nullptr; }
  // The files set aside, in the order they were first set aside.
  const QList<SessionFile>& snapshots() const { return m_snapshots; }
  // The files set aside, then the shown one.
  QStringList allSessionPaths() const;
  bool multiFile() const { return allSessionPaths().size() > 1; }

  bool adjustMode() const { return m_reparseTarget.has_value(); }
  int cols() const { return m_cols; }
  int rows() const { return m_rows; }
  const QString& brand() const { return m_brand; }
  const QStringList& brands() const { return m_brands; }
  bool busy() const { return m_busy.isSet(); }
  bool saving() const { return m_saving; }
  const QString& error() const { return m_error; }
  const std::optional<ChartSummary>& summary() const { return m_summary; }
  const QByteArray& preview() const { return m_preview; }
  const std::optional<QString>& reparseLog() const { return m_reparseLog; }

  // The region whose counts the Cols and Rows fields edit besides the
  // active one: the last drawn region of the same role before a pending
  // active region.
  int dimensionEditTarget() const;

  // Region operations of the canvas and the region strip.
  void setActiveRegion(int index);
  void regionDrawn(const QList<QPointF>& corners);
  void cornersChanged(const QList<QPointF>& corners);
  void addRegion(PageRole role = PageRole::pattern);
  void removeRegion(int index);
  void cycleActiveRegionRole();
  // PDFs: the shown page's tag goes none, pattern, legend, none.
  void cyclePageRole();
  // PDFs: one page on or back (clamped), shown when it differs.
  void gotoPdfPage(int delta);
  void chooseBrand(const QString& brand);
  // The Cols and Rows fields as typed: a whole number above 0 goes to the
  // counts, the active region and the edit target; anything else is ignored.
  void setColsText(const QString& text);
  void setRowsText(const QString& text);

  // A file chosen with "Open file" or "Add file": one already in the session
  // is refused with a snack; else the shown file is set aside once the
  // chosen one has loaded.
  void addFile(const QString& path);
  // Loads `path` in place of the shown file. A file that fails to load
  // leaves the shown file and its regions as they were.
  void loadFromPath(const QString& path);
  void switchToSessionFile(const QString& path);
  void removeSessionFile(const QString& path);

  // "Read chart": the preview of the first drawn pattern region of the shown page.
  void parse();
  // "Open in viewer": the chart written into the library, then chartReady.
  void parseAndOpen();
  // "Read again & save" (adjust mode): the chart rewritten, then finished.
  void reparseToOxs();

  // The planner's view of the session.
  ReparseInputs buildReparseInputs() const;
  // Region corners (picture pixels) of `page` of the file `path` in the
  // units the engine reads: each PDF page converts with its own size and
  // the size of the picture it was drawn on. A path not in the session
  // keeps its corners.
  QList<QPointF> cornersForEngine(const QString& path, int page, const QList<QPointF>& corners) const;

 signals:
  void changed();
  // The canvas goes back to its whole-picture view.
  void viewReset();
  void snack(const QString& text, int milliseconds);
  // Choose mode: the chart to open in the viewer in place of this screen.
  void chartReady(const QString& path, const QString& brand);
  // Adjust mode: the rewrite is done; the screen closes with `log`.
  void finished(const QString& log);

 private:
  void loadPdfPage(int page, std::function<void(bool)> done = {});
  void syncCurrentPageRegions();
  void snapshotActive();
  void load(const QString& path, bool setAside);
  void show(SessionFile file);
  qsizetype snapshotIndex(const QString& path) const;
  void applyCounts(const ParseRegion& region);
  void setDimension(bool cols, const QString& text);
  void writeParsedOxs(const QString& target, const QString& failurePrefix, std::function<void(bool)> done);
  QFuture<QString> runPlan(const ReparsePlan& plan, const QString& target);
  QString readPathOf(const QString& path) const;
  const SessionFile* sessionFile(const QString& path) const;
  void setError(const QString& text);

  std::optional<QString> m_reparseTarget;
  std::unique_ptr<PdfPages> m_pages;
  Hooks m_hooks;
  EngineServices m_services;

  std::optional<SessionFile> m_file;
  QList<SessionFile> m_snapshots;
  QStringList m_sessionPaths;
  int m_cols = 50;
  int m_rows = 50;
  QString m_brand = QStringLiteral("DMC");
  QStringList m_brands{QStringLiteral("DMC")};
  BusyFlag m_busy;
  bool m_saving = false;
  QString m_error;
  std::optional<ChartSummary> m_summary;
  QByteArray m_preview;
  std::optional<QString> m_reparseLog;
  int m_pageGeneration = 0;
  int m_loadGeneration = 0;
};

}  // namespace velmorin::app

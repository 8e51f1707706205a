// One open chart, without widgets: its path and brand, what the engine last
// said about it (summary, preview, palette, stash statuses), the edits queued
// on it, what is known of its stitches, the marks shown before the engine has
// redrawn, and its undo history. The chart viewer and the palette editor are
// screens over a ChartDocument; tests drive one without a window.
//
// Every engine call goes through the document's services; every edit runs in
// its queue, one after another, and is pushed on the undo history once the
// engine has made it. Answers that come back for a chart the document no
// longer shows are dropped.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/bridge/engine_error.h"
#include "app/controllers/chart_view_model.h"
#include "app/controllers/error_messages.h"
#include "app/controllers/known_stitches.h"
#include "app/controllers/mutation_queue.h"
#include "app/controllers/palette_view.h"
#include "app/documents/undo_history.h"
#include "app/services/engine_services.h"
#include "app/util/task.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <optional>

namespace velmorin::app {

class ChartSnapshot;
class SnapshotEdit;

// How the preview is drawn.
struct PreviewOptions {
  bool showSymbols = true;
  bool showCellColors = true;
  bool useSourceFont = false;
};

// A message for the user about an edit; the screen shows it at the bottom of
// its window. With `offerUndo` it carries "Undo" and stays 8 seconds.
struct DocumentNotice {
  QString text;
  int durationMs = 4000;
  bool offerUndo = false;
};

class ChartDocument : public QObject {
  Q_OBJECT
 public:
  // `brand` is the thread brand every engine call is given.
  explicit ChartDocument(QString brand = QStringLiteral("DMC"), EngineServices services = engineServices(),
                         QObject* parent = nullptr);
  ~ChartDocument() override;

  // --- Opening and drawing ------------------------------------------------
  // Loads the chart: its summary, its first preview (at the cell size its
  // size allows), its palette and stash statuses, its recorded source; then
  // records it among the recent files. Forgets the undo history and the
  // marks shown; keeps the display options and the colour filter. With the
  // summary `known` (an import's answer for the chart it just wrote) the
  // engine is not asked for it again, nor for a first preview `ahead` that
  // is the one the document would ask for (another one is dropped).
  void open(const QString& path, std::optional<ChartSummary> known = std::nullopt,
            std::optional<PendingPreview> ahead = std::nullopt);
  // Asks the engine for the first preview that a new document opening the
  // chart at `path` with its summary would ask for, at the size the last
  // view laid out showed it; none before any view has been laid out.
  static std::optional<PendingPreview> askFirstPreviewAhead(const QString& path, const QString& brand,
                                                            const ChartSummary& summary,
                                                            EngineServices services = engineServices());
  // Takes the chart's path without loading it (the palette editor reads only
  // the palette).
  void attach(const QString& path);
  void setCellSize(int requested);
  void setPreviewOptions(const PreviewOptions& options);
  // Draws the preview again (after a display change or a cell edit); a
  // failure keeps the previous preview.
  void redraw();
  // Reads the palette and stash statuses again; a failure keeps the previous ones.
  void refreshPalette();
  // Shows one colour (none: all) and reads its groups of cells.
  void setFilter(std::optional<qint64> palindex);
  // The next group of the filtered colour (round the groups), for the view to zoom onto.
  std::optional<CellRect> nextCluster();
  void setRemainingOnly(bool on);

  // --- Marking ------------------------------------------------------------
  // Flips the full stitch at the cell; shown at once when the cell's stitch
  // is known. `keyboard` (and a filter) first ask what lies there.
  void toggleStitch(Cell cell, bool keyboard = false);
  // Marks (or unmarks) the stitches of the visible colours in the rectangle
  // between two cells, as dragged.
  void markRect(Cell anchor, Cell current, bool unmark);
  void markColor(qint64 palindex, bool marked);
  // Reads what lies under the shown cells not known yet, once no edit runs;
  // `readStitchesLater` asks for another try.
  void readStitchesIn(const CellRect& shown);

  // --- Cells --------------------------------------------------------------
  QFuture<CellInspection> inspect(Cell cell);
  // The full stitch at the cell, as the engine has it (an empty list for none).
  QFuture<QList<StitchAtCell>> stitchesUnder(Cell cell);
  void reassignCell(Cell cell, qint64 palindex);
  void clearCell(Cell cell);

  // --- Palette editing ----------------------------------------------------
  // The brands and the palette, the brand read from the first thread's
  // number; the palette editor's start.
  QFuture<void> loadPaletteForEditing();
  QFuture<void> addCluster(const QString& brand, const QString& code, const QString& symbol);
  QFuture<void> updateCluster(const ClusterUpdate& update);
  QFuture<void> removeCluster(qint64 palindex, std::optional<qint64> mergeInto);
  // A copy of the chart taken before a re-match (none when it cannot be
  // made: the re-match then cannot be undone).
  QFuture<std::shared_ptr<ChartSnapshot>> takeRematchBackup();
  // Matches every thread to `brand`; with a backup it can be undone.
  QFuture<void> rematchTo(const QString& brand, std::shared_ptr<ChartSnapshot> backup);

  // --- The stash ----------------------------------------------------------
  // Adds one thread to the stash (or its wishlist).
  QFuture<QList<InventoryItem>> addToStash(const InventoryItem& item) { return m_services.stash->add(item); }
  // Hand-dyed threads that stand in for a DMC code.
  QFuture<QList<HandDyedSuggestion>> handDyedSubstitutes(const QString& dmcCode) {
    return m_services.chart->handDyedSubstitutes(dmcCode);
  }
  // Puts each colour on the stash's wishlist (skipping those already there);
  // answers how many were added.
  QFuture<int> addToWishlist(const QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>>& pairs);
  // The palette and stash statuses as the engine has them once every queued
  // edit is done (statuses none when they cannot be read).
  struct PlanInputs {
    QList<PaletteEntry> palette;
    std::optional<QList<PaletteInventoryStatus>> statuses;
  };
  QFuture<PlanInputs> readPlanInputs();
  // Writes an editable OXS copy of the chart to `target` and records it in
  // the pattern library.
  QFuture<void> saveEditableCopy(const QString& target);

  // --- Undo ---------------------------------------------------------------
  UndoHistory& undoHistory() { return m_undo; }
  const UndoHistory& undoHistory() const { return m_undo; }
  // An edit can be undone now: one is held, nothing loads or redraws, no edit is queued.
  bool canUndo() const;
  void undo();
  // Forgets every edit and deletes this document's copies.
  void clearHistory();
  // The chart file may have been changed behind the document (by another
  // page): forgets the history and what is known of its stitches, and reads
  // the palette again.
  void changedElsewhere();
  QString undoTooltip() const;
  // The copy the newest edit is undone from, when it has one.
  std::optional<QString> newestSnapshotPath() const;
  std::optional<QString> snapshotDir() const { return m_snapshotDir; }

  // --- What the document holds --------------------------------------------
  const std::optional<QString>& path() const { return m_path; }
  const QString& brand() const { return m_brand; }
  const std::optional<ChartSummary>& summary() const { return m_summary; }
  // The chart's title as shown: the file's name where the title is empty or
  // a placeholder; empty before the summary is known.
  QString displayTitle() const;
  const QByteArray& previewPng() const { return m_previewPng; }
  const QImage& previewImage() const { return m_previewImage; }
  // The preview halved, then halved again, …: what a view drawn smaller than
  // the preview shows, averaged down to about its size.
  const QList<QImage>& previewHalves() const { return m_previewHalves; }
  std::optional<QSize> previewSize() const;
  // The size of the view showing the preview, in device pixels; a chart
  // opened after it is known shows first at about that size.
  void setViewPixels(QSize devicePixels);
  const QList<PaletteEntry>& palette() const { return m_palette; }
  const QList<PaletteInventoryStatus>& paletteStatus() const { return m_paletteStatus; }
  // The threads of the palette but the cloth.
  QList<PaletteEntry> threads() const;
  const QStringList& brandNames() const { return m_brandNames; }
  const std::optional<QString>& sourcePath() const { return m_sourcePath; }
  bool busy() const { return m_busy.isSet(); }
  // Raised while the chart loads or a blocking step runs; a screen's own
  // steps (saving a copy, the project plan) hold it too.
  BusyFlag& busyFlag() { return m_busy; }
  bool rendering() const { return m_rendering.isSet(); }
  // Why the chart could not be opened or drawn, as the sentence shown.
  std::optional<QString> errorText() const;
  // The engine's own words for that failure, for a details line.
  std::optional<QString> errorDetailsText() const;
  // For a chart read straight from a PDF or a picture: what its import
  // report says to check (none when nothing, or before the report is in).
  // The report of the import the chart came from, when it asks for a look
  // (importReportNeedsReview).
  std::optional<AnalysisReport> importReportToCheck() const;
  const std::optional<AnalysisReport>& importReport() const { return m_importReport; }
  // Whether the chart's editing is offered: an editable chart that loads or
  // has loaded (not one that failed to open).
  bool editingOffered() const { return editable() && (m_summary.has_value() || busy()); }
  int cellSize() const { return m_cellSize; }
  int cellSizeCeiling() const;
  bool editable() const;
  const PreviewOptions& previewOptions() const { return m_options; }
  std::optional<qint64> filter() const { return m_filter; }
  // The palette entry of the filtered colour.
  const PaletteEntry* filteredEntry() const;
  const QList<CellRect>& clusters() const { return m_clusters; }
  int clusterIndex() const { return m_clusterIndex; }
  bool remainingOnly() const { return m_remainingOnly; }
  QList<int> paletteViewIndices() const;
  QList<int> paletteShortcutIndices() const;
  // The palindex of the n-th colour (1 to 9) of the shortcut order.
  std::optional<qint64> shortcutPalindex(int n) const;
  QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> shoppingListPairs(
      bool* unknownStock = nullptr) const;
  // The marked count with the marks shown before the redraw, and the total.
  qint64 markedCount() const;
  qint64 totalCount() const;
  QString progressText() const;
  int pendingEdits() const { return m_mutations.pending(); }
  const QSet<Cell>& optimisticMarked() const { return m_optimisticMarked; }
  const QSet<Cell>& optimisticUnmarked() const { return m_optimisticUnmarked; }
  std::optional<CellRect> optimisticRect() const { return m_optimisticRect; }
  bool optimisticRectUnmark() const { return m_optimisticRectUnmark; }
  qint64 optimisticDelta() const { return m_optimisticDelta; }
  const KnownStitches& knownStitches() const { return m_known; }
  // Preview drawings asked of the engine since the document was made.
  int previewRequests() const { return m_previewRequests; }

 signals:
  // Anything the document holds changed.
  void changed();
  // A newly drawn preview was stored.
  void previewStored();
  // The chart has opened (its summary and preview are in).
  void opened();
  // The preview drawn at a newly asked cell size was stored.
  void cellSizeShown();
  void notice(const velmorin::app::DocumentNotice& notice);
  // An engine call for `operation` failed.
  void failed(const velmorin::app::EngineError& error, velmorin::app::Operation operation);
  // The stitches under the shown cells were read; readStitchesLater: ask again.
  void knownStitchesRead();
  void readStitchesLater();

 private:
  friend class MarkStitchEdit;
  friend class SnapshotEdit;
  struct PaletteRead {
    QList<PaletteEntry> palette;
    QList<PaletteInventoryStatus> statuses;
  };
  // A drawn preview: its PNG, the picture decoded from it, and that picture
  // halved again and again (smoothly) while both sides stay 32 pixels or more.
  struct DrawnPreview {
    QByteArray png;
    QImage image;
    QList<QImage> halves;
  };
  // What the steps of opening a chart have read so far.
  struct Opening {
    QString path;
    std::optional<ChartSummary> summary;
    DrawnPreview preview;
    PaletteRead read;
    int firstCellSize = 0;
    QFuture<PaletteRead> paletteRead;
    QFuture<std::optional<QString>> sourceRead;
    // The palette and the source are asked for once the preview is drawn.
    bool afterPreview = false;
    // A first preview asked for before the document was opened.
    std::optional<PendingPreview> ahead;
  };
  // What an edit with a copy came to.
  struct EditMade {
    qint64 count = 0;
    bool undoable = false;
  };
  // How a cell shows in the marks overlay.
  enum class OverlayMark { none, marked, unmarked };
  // Taps on one cell still in the queue, and how the cell showed before the
  // first of them (or after the last one answered).
  struct TapChain {
    int pending = 0;
    OverlayMark settled = OverlayMark::none;
  };

  // A chain of steps for the chart shown now: dropped once another opens.
  template <class T>
  Task<T> task(QFuture<T> future) {
    return Task(this, std::move(future)).guardedBy([this, generation = m_generation] {
      return generation == m_generation;
    });
  }
  std::function<void(std::exception_ptr)> reportFailure(Operation operation);
  // Keeps why the chart could not be opened or drawn, for its error card.
  void keepError(std::exception_ptr error);

  // The steps of open(), one after another.
  QFuture<DrawnPreview> drawFirstPreview(const std::shared_ptr<Opening>& opening, const ChartSummary& summary);
  QFuture<std::optional<QString>> readSourceQuietly(const QString& path);
  QFuture<PaletteRead> readPaletteQuietly(const std::shared_ptr<Opening>& opening, const DrawnPreview& drawn);
  QFuture<std::optional<QString>> readSourcePath(const std::shared_ptr<Opening>& opening, const PaletteRead& read);
  void finishOpening(const std::shared_ptr<Opening>& opening, const std::optional<QString>& source);
  // Draws the preview at the cell size after a first one drawn smaller.
  void sharpenPreview();

  QFuture<DrawnPreview> renderPreview(const QString& path);
  QFuture<DrawnPreview> renderPreview(const QString& path, int cellSize);
  QFuture<QByteArray> requestPreview(const QString& path, int cellSize);
  // `withHalves` off leaves the halves out: a first preview drawn at the
  // size the view shows it is not drawn smaller than half of that before
  // the preview at the cell size, which has them, replaces it.
  QFuture<DrawnPreview> decodePreview(QFuture<QByteArray> png, bool withHalves = true);
  QFuture<PaletteRead> readPalette(const QString& path);
  void storePreview(const DrawnPreview& drawn);
  void clearOptimisticState();
  void scheduleRefresh();
  // Draws the preview and reads the palette; stored only when no newer mark was shown since.
  QFuture<void> refreshNow();
  OverlayMark overlayMarkOf(Cell cell) const;
  void setOverlayMark(Cell cell, OverlayMark mark);
  void showMark(Cell cell, bool marked);
  void settleTap(Cell cell, std::optional<bool> predicted, std::optional<bool> answer);
  // Runs a snapshot edit in the queue: the copy first, then the edit; pushed
  // on the history when both worked and the chart is still the one shown.
  QFuture<EditMade> runSnapshotEdit(std::unique_ptr<SnapshotEdit> edit);
  // Runs a palette edit in the queue and keeps the palette it answers.
  QFuture<void> editPalette(std::function<QFuture<QList<PaletteEntry>>()> edit);
  QFuture<std::shared_ptr<ChartSnapshot>> takeSnapshot();
  // What undo and redo of each kind of edit do.
  void restoreStitch(Cell cell, bool marked);
  void restoreSnapshot(std::shared_ptr<ChartSnapshot> snapshot, std::optional<QString> brandBefore);
  void remakeSnapshotEdit(SnapshotEdit& edit);
  void emitNotice(const QString& text, int durationMs, bool offerUndo = false);

  EngineServices m_services;
  QString m_brand;
  quint64 m_generation = 0;
  std::optional<QString> m_path;
  std::optional<ChartSummary> m_summary;
  QByteArray m_previewPng;
  QImage m_previewImage;
  QList<QImage> m_previewHalves;
  std::optional<QSize> m_previewSize;
  std::optional<QSize> m_viewPixels;
  QList<PaletteEntry> m_palette;
  QList<PaletteInventoryStatus> m_paletteStatus;
  QStringList m_brandNames;
  std::optional<QString> m_sourcePath;
  std::optional<AnalysisReport> m_importReport;
  BusyFlag m_busy;
  BusyFlag m_rendering;
  std::optional<EngineError> m_error;
  int m_cellSize = 20;
  PreviewOptions m_options;
  int m_previewRequests = 0;

  std::optional<qint64> m_filter;
  QList<CellRect> m_clusters;
  int m_clusterIndex = -1;
  bool m_remainingOnly = false;

  QSet<Cell> m_optimisticMarked;
  QSet<Cell> m_optimisticUnmarked;
  std::optional<CellRect> m_optimisticRect;
  bool m_optimisticRectUnmark = false;
  qint64 m_optimisticDelta = 0;
  quint64 m_optimisticGeneration = 0;
  QTimer m_refreshTimer;
  QHash<Cell, TapChain> m_tapChains;
  KnownStitches m_known;
  bool m_knownReading = false;
  MutationQueue m_mutations;

  UndoHistory m_undo;
  std::optional<QString> m_snapshotDir;
  int m_snapshotSeq = 0;
};

}  // namespace velmorin::app

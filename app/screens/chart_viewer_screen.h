// The chart viewer: one chart seen as an engine-drawn preview, panned and
// zoomed, with a keyboard grid cursor; stitches marked by tap, by dragged
// rectangle and by whole colour, shown at once and confirmed by a redraw;
// a colour filter with its groups of cells; undo; the cell inspector and the
// quick wheel. The viewer never reads chart files itself: it passes paths to
// the engine and keeps what comes back.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/controllers/chart_view_model.h"
#include "app/controllers/error_messages.h"
#include "app/controllers/known_stitches.h"
#include "app/controllers/mutation_queue.h"
#include "app/controllers/undo_stack.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class AppBar;
class MessageBox;
class PaletteRowTile;
class ChartViewerScreen;

// The preview area: the image under the view transform, the optimistic marks,
// the grid cursor, the dragged rectangle and the hint pill. It takes taps,
// long presses, drags (pan, or a rectangle in area marking), the mouse wheel
// (zoom) and the grid keys.
class ChartPreviewArea : public QWidget {
  Q_OBJECT
 public:
  explicit ChartPreviewArea(ChartViewerScreen* screen);
  // The widget point of a point in the preview's own coordinates, and back.
  QPointF toWidget(QPointF preview) const;
  QPointF toPreview(QPointF widget) const;
  QString hintText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void paintOptimisticMarks(QPainter& painter, const QRectF& fitted) const;
  void paintGridCursor(QPainter& painter, const QRectF& fitted) const;
  void paintSpanRect(QPainter& painter) const;
  void paintHintPill(QPainter& painter) const;

  ChartViewerScreen* m_screen;
  QTimer m_longPress;
  std::optional<QPointF> m_pressPoint;  // widget coordinates
  QPointF m_lastPoint;
  bool m_moved = false;
  bool m_longPressed = false;
  bool m_spanDragging = false;
};

enum class ViewerBackIntent { clearSpan, clearFilter, leave };

// What the viewer's overflow menu can do, in the menu's order.
enum class ViewerMenuAction {
  largerCells,
  smallerCells,
  toggleCellColors,
  toggleSymbols,
  toggleEmbeddedFont,
  toggleSpanMode,
  toggleSpanUnmark,
  paletteEditor,
  portableCopy,
  projectInfo,
  saveAsOxs,
  parseReport,
  shoppingList,
  fabricCalculator,
  projectPlan,
  toggleKeepAwake,
  fitToScreen,
  openChart,
};

// One item of the overflow menu as it is offered now.
struct ViewerMenuItem {
  ViewerMenuAction action;
  QString label;
  bool enabled = true;
};

class ChartViewerScreen : public QWidget {
  Q_OBJECT
 public:
  // `initialPath` is opened once the screen has been shown; `brand` is the
  // thread brand given to every engine call.
  explicit ChartViewerScreen(std::optional<QString> initialPath = std::nullopt, QString brand = QStringLiteral("DMC"),
                             QWidget* parent = nullptr);
  ~ChartViewerScreen() override;

  // Opening and drawing.
  void openPath(const QString& path);
  void changeCellSize(int requested);
  void reRenderPreview();
  void refreshPalette();
  void zoomToChartRect(CellRect cells);
  void selectGridCell(Cell cell);

  // Marking.
  void handleTap(QPointF point);  // point in the preview's own coordinates
  void toggleStitchAt(Cell cell, bool keyboard = false);
  void setSpanMode(bool on, bool unmark);
  void commitSpanMark();
  void markEntireColor(qint64 palindex, bool marked);
  void setFilter(std::optional<qint64> palindex);
  void zoomToNextCluster();

  // Undo, inspector, wheel, back.
  void undoLast();
  void openCellInspector(qint64 x, qint64 y);
  void openQuickWheel(QPointF globalPoint, QPointF localPoint);
  ViewerBackIntent backIntent() const;
  // Back: undoes area marking, then the filter, then leaves (emits closeRequested).
  void handleBack();

  // Toolbar, menu and side actions.
  QString appBarTitle() const;
  QString spanModeTooltip() const;
  // The overflow menu's items for the current layout and state.
  QList<ViewerMenuItem> menuItems() const;
  void runMenuAction(ViewerMenuAction action);
  // The toolbar buttons of the wide layout now shown, by tooltip.
  QList<QToolButton*> toolbarButtons() const;
  QToolButton* toolbarButton(const QString& tooltipPrefix) const;
  void pickFile();
  void saveAsOxs();
  void reparseFromSource();
  void showParseReport();
  void openProjectPlan();
  void openPaletteEditor();
  void toggleKeepAwake();
  void fitToScreen();
  void takeViewerTour();
  bool narrow() const { return m_narrow; }
  bool keepAwake() const { return m_keepAwake; }
  bool showCellColors() const { return m_showCellColors; }
  bool showSymbols() const { return m_showSymbols; }
  bool useSourceFont() const { return m_useSourceFont; }

  // Palette panel, progress and thread checklist.
  QList<int> paletteViewIndices() const;
  QList<int> paletteShortcutIndices() const;
  bool remainingOnly() const { return m_remainingOnly; }
  void setRemainingOnly(bool on);
  // The whole-colour action of the row at `position`, or none.
  std::function<void()> toggleAllCallback(int position);
  QWidget* paletteSidebar() const { return m_sidebar; }
  QList<PaletteRowTile*> paletteRows() const;
  void showPaletteSheet();
  void showShoppingList();
  // The colours the checklist would list, with their statuses.
  QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> shoppingListPairs(bool* unknownStock = nullptr) const;
  void addToWishlist(QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> pairs, std::function<void()> done);
  QString progressText() const;

  // What the screen shows (read by tests and the other viewer parts).
  const std::optional<QString>& path() const { return m_path; }
  const std::optional<ChartSummary>& summary() const { return m_summary; }
  const QByteArray& previewPng() const { return m_previewPng; }
  const QList<PaletteEntry>& palette() const { return m_palette; }
  const QList<PaletteInventoryStatus>& paletteStatus() const { return m_paletteStatus; }
  std::optional<QString> sourcePath() const { return m_sourcePath; }
  bool busy() const { return m_busy; }
  bool rendering() const { return m_rendering; }
  QString errorText() const { return m_error.value_or(QString()); }
  int cellSize() const { return m_cellSize; }
  int cellSizeCeiling() const;
  bool editable() const;
  std::optional<qint64> filter() const { return m_filter; }
  const QList<CellRect>& clusters() const { return m_clusters; }
  int clusterIndex() const { return m_clusterIndex; }
  bool spanMode() const { return m_spanMode; }
  bool spanUnmark() const { return m_spanUnmark; }
  const SpanDrag& spanDrag() const { return m_spanDrag; }
  std::optional<Cell> gridCursor() const { return m_gridCursor; }
  std::optional<Cell> lastCell() const { return m_lastCell; }
  const UndoStack& undoStack() const { return m_undo; }
  QString undoTooltip() const;
  int pendingEdits() const { return m_mutations.pending(); }
  const QSet<Cell>& optimisticMarked() const { return m_optimisticMarked; }
  const QSet<Cell>& optimisticUnmarked() const { return m_optimisticUnmarked; }
  std::optional<CellRect> optimisticRect() const { return m_optimisticRect; }
  qint64 optimisticDelta() const { return m_optimisticDelta; }
  // What the viewer knows of the stitches under cells (read by tests).
  const KnownStitches& knownStitches() const { return m_known; }
  // The cells now shown, when the preview is drawn.
  std::optional<CellRect> visibleCells() const;
  // The marked count with optimistic changes, and the total.
  qint64 markedCount() const;
  qint64 totalCount() const;
  std::optional<QString> snapshotDir() const { return m_snapshotDir; }
  // Preview drawings asked of the engine since the screen was made.
  int previewRequests() const { return m_previewRequests; }
  std::optional<QSize> previewSize() const;
  QSizeF viewportSize() const { return m_viewport; }
  const QTransform& viewTransform() const { return m_transform; }
  void setViewTransform(const QTransform& transform);
  double devicePxPerCell() const;
  double maxScale() const;
  ChartPreviewArea* previewArea() const { return m_preview; }
  QPushButton* undoButton() const { return m_undoButton; }
  QPushButton* markAreaChip() const { return m_markArea; }
  QPushButton* unmarkAreaChip() const { return m_unmarkArea; }
  QLabel* summaryLine() const { return m_summaryLine; }

 signals:
  // The user left the viewer (Back with nothing else to undo).
  void closeRequested();
  // Any state the screen shows changed.
  void stateChanged();
  // A newly drawn preview was stored.
  void previewStored();
  // The stitches under the shown cells were read.
  void knownStitchesRead();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class ChartPreviewArea;
  template <class T>
  using Finished = std::function<void(std::exception_ptr error, const T& value)>;

  void buildUi();
  void refreshUi();
  QFuture<QByteArray> renderPreview(const QString& path);
  void storePreview(const QByteArray& png);
  void clearOptimisticState();
  void scheduleAuthoritativeRender();
  void authoritativeRenderNow(std::function<void()> done = {});
  // Reads the stitches of the shown cells not known yet, once no edit runs.
  void readShownStitches();
  // How a cell shows in the optimistic overlay.
  enum class OverlayMark { none, marked, unmarked };
  OverlayMark overlayMarkOf(Cell cell) const;
  void setOverlayMark(Cell cell, OverlayMark mark);
  // Ends one queued tap on the cell: `predicted` is what the overlay showed at
  // once (none when the outcome was not known), `answer` the engine's new
  // state (none for a refusal or a failure).
  void settleTap(Cell cell, std::optional<bool> predicted, std::optional<bool> answer);
  void handleGridKey(QKeyEvent* event);
  void keepGridCursorVisible(Cell cell);
  void pushUndo(UndoEntry entry);
  void clearUndoHistory();
  void deleteSnapshot(const UndoEntry& entry);
  // Takes a snapshot of the chart (in the background), then runs `action`,
  // all as one step of the edit queue; `done` gets the outcome and whether an
  // undo entry was pushed.
  void mutateWithSnapshot(const QString& label, std::function<QFuture<qint64>()> action,
                          std::function<void(std::exception_ptr error, qint64 count, bool undoable)> done);
  void showEditError(std::exception_ptr error, Operation operation, int durationMs);
  void showMessage(const QString& text, int durationMs);
  // A result message; with `undoable` it offers "Undo" for 8 seconds.
  void showUndoableMessage(const QString& text, bool undoable);
  void buildToolbar();
  void refreshToolbar();
  void refreshPalettePanel();
  void setWakelock(bool on);
  // Once the page has gone, forgets the undo history and reloads the palette
  // (the page may have changed the chart behind the viewer).
  void openChartPage(QFuture<void> closed);
  std::optional<qint64> shortcutPalindex(int n) const;

  // Display state.
  std::optional<QString> m_initialPath;
  QString m_brand;
  bool m_initialOpened = false;
  std::optional<QString> m_path;
  std::optional<ChartSummary> m_summary;
  QByteArray m_previewPng;
  QImage m_previewImage;
  std::optional<int> m_previewWidth;
  std::optional<int> m_previewHeight;
  QList<PaletteEntry> m_palette;
  QList<PaletteInventoryStatus> m_paletteStatus;
  std::optional<QString> m_sourcePath;
  bool m_busy = false;
  bool m_rendering = false;
  std::optional<QString> m_error;
  int m_cellSize = 20;
  bool m_showSymbols = true;
  bool m_showCellColors = true;
  bool m_useSourceFont = false;
  QSizeF m_viewport;
  QTransform m_transform;
  std::optional<Cell> m_gridCursor;
  std::optional<Cell> m_lastCell;
  int m_previewRequests = 0;

  // Marking state.
  std::optional<qint64> m_filter;
  QList<CellRect> m_clusters;
  int m_clusterIndex = -1;
  bool m_spanMode = false;
  bool m_spanUnmark = false;
  SpanDrag m_spanDrag;
  QSet<Cell> m_optimisticMarked;
  QSet<Cell> m_optimisticUnmarked;
  std::optional<CellRect> m_optimisticRect;
  bool m_optimisticRectUnmark = false;
  qint64 m_optimisticDelta = 0;
  quint64 m_optimisticGeneration = 0;
  QTimer m_authoritativeTimer;
  MutationQueue m_mutations;
  // Taps on one cell still in the edit queue, and how the cell showed in the
  // overlay before the first of them (or after the last one answered).
  struct TapChain {
    int pending = 0;
    OverlayMark settled = OverlayMark::none;
  };
  QHash<Cell, TapChain> m_tapChains;
  KnownStitches m_known;
  QTimer m_knownTimer;
  bool m_knownReading = false;

  bool m_narrow = false;
  bool m_keepAwake = true;
  bool m_remainingOnly = false;

  // Undo.
  UndoStack m_undo;
  std::optional<QString> m_snapshotDir;
  int m_snapshotSeq = 0;
  bool m_wheelOpen = false;

  // Widgets.
  AppBar* m_appBar = nullptr;
  QPushButton* m_openButton = nullptr;
  QPushButton* m_undoButton = nullptr;
  QPushButton* m_markArea = nullptr;
  QPushButton* m_unmarkArea = nullptr;
  QPushButton* m_nextCluster = nullptr;
  QToolButton* m_clearFilter = nullptr;
  QLabel* m_filterLabel = nullptr;
  QLabel* m_summaryLine = nullptr;
  QLabel* m_progressLine = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QWidget* m_dock = nullptr;
  QPushButton* m_dockPalette = nullptr;
  QWidget* m_sidebar = nullptr;
  QVBoxLayout* m_sidebarRows = nullptr;
  QToolButton* m_sidebarNextCluster = nullptr;
  QPushButton* m_sidebarShowAll = nullptr;
  QPushButton* m_remainingChip = nullptr;
  QList<QToolButton*> m_toolbar;
  QWidget* m_tuneDetection = nullptr;
  QToolButton* m_menuButton = nullptr;
  QWidget* m_emptyState = nullptr;
  QPushButton* m_emptyOpen = nullptr;
  QLabel* m_cursorLabel = nullptr;
  MessageBox* m_errorBox = nullptr;
  ChartPreviewArea* m_preview = nullptr;
};

}  // namespace velmorin::app

// The chart viewer: one chart seen as an engine-drawn preview, panned and
// zoomed, with a keyboard grid cursor; stitches marked by tap, by dragged
// rectangle and by whole colour, shown at once and confirmed by a redraw; a
// colour filter with its groups of cells; undo; the cell inspector and the
// quick wheel. The screen is the widgets over a ChartDocument, which holds
// the chart's state and makes every engine call; its commands are the
// QActions of ChartViewerActions, shared by the toolbar, the menu and the keys.
#pragma once

#include "app/documents/chart_document.h"
#include "app/screens/chart_viewer_actions.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace velmorin::app {

class AppBar;
class AreaMarkTool;
class ChartCanvas;
class MessageBox;
class ParseReportCard;
class PaletteRowTile;
class ProgressLine;
class TapMarkTool;
class ViewerPalettePanel;

enum class ViewerBackIntent { clearSpan, clearFilter, leave };

class ChartViewerScreen : public QWidget {
  Q_OBJECT
 public:
  // `initialPath` is opened once the screen has been shown; `brand` is the
  // thread brand given to every engine call.
  explicit ChartViewerScreen(std::optional<QString> initialPath = std::nullopt, QString brand = QStringLiteral("DMC"),
                             EngineServices services = engineServices(), QWidget* parent = nullptr);
  ~ChartViewerScreen() override;

  // The summary of the chart the screen opens, as its writer answered it;
  // the chart then opens without asking for it, and at once when shown.
  void setKnownSummary(const ChartSummary& summary) { m_knownSummary = summary; }
  // A first preview of the chart already asked for (see ChartDocument::open).
  void setFirstPreview(const PendingPreview& preview) { m_firstPreview = preview; }
  // The chart a screen built empty opens once shown; false once it has been
  // shown, which opens its chart then or never.
  bool setInitialPath(const QString& path);

  ChartDocument* document() const { return m_document.get(); }
  ChartCanvas* canvas() const { return m_canvas; }
  ChartViewerActions* actions() const { return m_actions.get(); }
  ViewerPalettePanel* palettePanel() const { return m_palette; }
  TapMarkTool* tapTool() const { return m_tapTool.get(); }
  AreaMarkTool* areaTool() const { return m_areaTool.get(); }

  // Area marking on or off, and which way it marks.
  void setSpanMode(bool on, bool unmark);
  bool spanMode() const;
  bool spanUnmark() const;
  QString spanModeTooltip() const;
  // The cell inspector and the quick wheel.
  void openCellInspector(qint64 x, qint64 y);
  void openQuickWheel(QPointF globalPoint, QPointF previewPoint);
  ViewerBackIntent backIntent() const;
  // Back: undoes area marking, then the filter, then leaves (emits closeRequested).
  void handleBack();

  QString appBarTitle() const;
  bool narrow() const { return m_narrow; }
  bool keepAwake() const { return m_keepAwake; }
  void setKeepAwake(bool on);
  // The toolbar buttons of the wide layout now shown, and the one whose tooltip begins so.
  QList<QToolButton*> toolbarButtons() const;
  QToolButton* toolbarButton(const QString& tooltipPrefix) const;
  // The overflow menu's items for the current layout and state.
  QList<QAction*> menuActions() const;
  QList<PaletteRowTile*> paletteRows() const;
  QWidget* paletteSidebar() const;
  QPushButton* undoButton() const { return m_undoButton; }
  QPushButton* markAreaChip() const { return m_markArea; }
  QPushButton* unmarkAreaChip() const { return m_unmarkArea; }
  QLabel* summaryLine() const { return m_summaryLine; }
  MessageBox* errorCard() const { return m_errorBox; }
  QLabel* errorDetailsLine() const { return m_errorDetails; }
  // What the import found, while its report asks for a look: the report
  // card and the lines it does not say (hidden otherwise).
  QWidget* importReportBox() const { return m_importReport; }
  // Null while no report is shown.
  ParseReportCard* importReportCard() const { return m_importCard; }
  QLabel* importReportChecks() const { return m_importChecks; }
  // Shows a message at the bottom of the window.
  void showMessage(const QString& text, int durationMs);

 signals:
  // The user left the viewer (Back with nothing else to undo).
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildUi();
  void buildAppBar();
  void refreshUi();
  void showNotice(const DocumentNotice& notice);
  void showImportReport(const std::optional<AnalysisReport>& report);
  void showFailure(const EngineError& error, Operation operation);
  void handleGridKey(QKeyEvent* event);

  std::optional<QString> m_initialPath;
  std::optional<ChartSummary> m_knownSummary;
  std::optional<PendingPreview> m_firstPreview;
  bool m_initialOpened = false;
  std::optional<QString> m_shownPath;  // the chart the cursor belongs to
  std::unique_ptr<ChartDocument> m_document;
  std::unique_ptr<TapMarkTool> m_tapTool;
  std::unique_ptr<AreaMarkTool> m_areaTool;
  std::unique_ptr<ChartViewerActions> m_actions;
  bool m_narrow = false;
  bool m_keepAwake = true;
  bool m_wheelOpen = false;

  AppBar* m_appBar = nullptr;
  QList<QToolButton*> m_toolbar;  // in toolbarActions() order
  QToolButton* m_tune = nullptr;
  QPushButton* m_openButton = nullptr;
  QPushButton* m_undoButton = nullptr;
  QPushButton* m_markArea = nullptr;
  QPushButton* m_unmarkArea = nullptr;
  QPushButton* m_nextCluster = nullptr;
  QToolButton* m_clearFilter = nullptr;
  QLabel* m_filterLabel = nullptr;
  QLabel* m_summaryLine = nullptr;
  QLabel* m_progressLine = nullptr;
  ProgressLine* m_progressBar = nullptr;
  QWidget* m_dock = nullptr;
  QPushButton* m_dockPalette = nullptr;
  QLabel* m_cursorLabel = nullptr;
  MessageBox* m_errorBox = nullptr;
  QLabel* m_errorDetails = nullptr;
  QWidget* m_importReport = nullptr;
  ParseReportCard* m_importCard = nullptr;
  QLabel* m_importChecks = nullptr;
  std::optional<AnalysisReport> m_shownReport;
  ChartCanvas* m_canvas = nullptr;
  ViewerPalettePanel* m_palette = nullptr;
};

}  // namespace velmorin::app

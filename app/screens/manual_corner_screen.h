// The manual corner and region editor page: the stitcher marks the chart
// area and the colour key of a pattern on PDF pages or pictures, one or
// several files at once, types the chart's column and row count, previews
// the reading and writes the chart into the library ("Open in viewer"), or
// rewrites the chart being re-read ("Read again & save"). A page over its
// state object (ManualCornerState), opened with ManualCornerRoute.
#pragma once

#include "app/documents/manual_corner_state.h"

#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class AppBar;
class MessageBox;
class CompactPdfNav;
class CornerCanvas;
class FileChipStrip;
class RegionChipStrip;

class ManualCornerScreen : public QWidget {
  Q_OBJECT
 public:
  // `initialPath` loads once the page has been shown; `reparseTarget` is the
  // chart adjust mode rewrites. Null `pages` and empty hooks take the
  // platform's renderer and the library's own questions.
  ManualCornerScreen(std::optional<QString> initialPath, std::optional<QString> reparseTarget,
                     std::unique_ptr<PdfPages> pages = nullptr, ManualCornerState::Hooks hooks = {},
                     EngineServices services = engineServices(), QWidget* parent = nullptr);
  // The page of ManualCornerRoute.
  static void registerRoutes();

  ManualCornerState& state() { return *m_state; }
  CornerCanvas* canvas() const { return m_canvas; }
  CompactPdfNav* pageNavigator() const { return m_pageNav; }
  FileChipStrip* fileStrip() const { return m_fileStrip; }
  RegionChipStrip* regionStrip() const { return m_regionStrip; }
  QToolButton* helpButton() const { return m_help; }
  QPushButton* readButton() const { return m_read; }
  QPushButton* openInViewerButton() const { return m_openViewer; }
  QPushButton* markChartButton() const { return m_markChart; }
  QPushButton* markLegendButton() const { return m_markLegend; }
  QLineEdit* colsField() const { return m_colsEdit; }
  QLineEdit* rowsField() const { return m_rowsEdit; }
  MessageBox* errorBox() const { return m_errorBox; }
  QWidget* summaryCard() const { return m_side; }
  // A file chosen as "Open file" or "Add file" would choose it.
  void chooseFile(const QString& path) { m_state->addFile(path); }

 signals:
  // Adjust mode: the rewrite is done (the route answers `log`).
  void rewritten(const QString& log);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void refreshStrips();
  void refreshSide();
  // "What to mark": the help on pattern and legend areas.
  void showRoleHelpDialog();
  void pickFile();
  void goBack();
  QFuture<LibraryChoice> chooseDestination(const QString& base);
  QFuture<bool> confirmReplaceProgress(qint64 marked);

  ManualCornerState* m_state = nullptr;
  std::optional<QString> m_initialPath;
  bool m_started = false;
  AppBar* m_appBar = nullptr;
  QPushButton* m_openFile = nullptr;
  QPushButton* m_addFile = nullptr;
  CompactPdfNav* m_pageNav = nullptr;
  QComboBox* m_brandMenu = nullptr;
  QLineEdit* m_colsEdit = nullptr;
  QLineEdit* m_rowsEdit = nullptr;
  QPushButton* m_read = nullptr;
  QPushButton* m_openViewer = nullptr;
  QPushButton* m_markChart = nullptr;
  QPushButton* m_markLegend = nullptr;
  QToolButton* m_help = nullptr;
  FileChipStrip* m_fileStrip = nullptr;
  RegionChipStrip* m_regionStrip = nullptr;
  MessageBox* m_errorBox = nullptr;
  CornerCanvas* m_canvas = nullptr;
  QWidget* m_sideScroll = nullptr;
  QWidget* m_side = nullptr;
  QVBoxLayout* m_sideColumn = nullptr;
  std::optional<ChartSummary> m_shownSummary;
  QByteArray m_shownPreview;
};

}  // namespace velmorin::app

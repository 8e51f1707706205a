// The portable chart screen: the editor and progress tracker of one portable
// project, over its state object (PortableChartScreenState). Top to bottom:
// the app bar with undo, redo and the project menu; the save banner while a
// save has failed; the progress line with the save status; the tool bar (and
// the direction row of the half and quarter stitch tools); the status line;
// the chart beside (or above) the palette list. Opened with
// PortableChartRoute; it answers the project as last saved.
//
// Back leaves only once every save has finished: pressed during a save, the
// screen says so and closes when the save has ended well; after a failed
// save it asks whether to keep a backup first.
#pragma once

#include "app/documents/portable_chart_state.h"
#include "app/widgets/router.h"
#include "app/widgets/routes.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velmorin::app {

class AppBar;
class PortableChartView;

class PortableChartScreen : public QWidget {
  Q_OBJECT
 public:
  // Throws PortableChartError when the project's chart does not read.
  explicit PortableChartScreen(PortableProject project, std::optional<QString> storageError = std::nullopt,
                               PortableProjectStore store = PortableProjectStore(), QWidget* parent = nullptr);
  ~PortableChartScreen() override;
  // The page of PortableChartRoute.
  static void registerRoutes();

  PortableChartScreenState& state() { return *m_state; }
  PortableChartView* chartView() const { return m_view; }
  QToolButton* undoButton() const { return m_undoButton; }
  QToolButton* redoButton() const { return m_redoButton; }
  QFrame* saveBanner() const { return m_banner; }
  QLabel* saveBannerText() const { return m_bannerText; }
  QPushButton* retryButton() const { return m_retry; }
  QLabel* saveStatusLabel() const { return m_saveStatus; }
  QLabel* progressLabel() const { return m_progressText; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QLabel* statusLabel() const { return m_status; }
  QPushButton* toolButton(PortableTool tool) const { return m_toolButtons.at(tool); }
  QPushButton* nextButton() const { return m_next; }
  QPushButton* modeButton() const { return m_mode; }
  QWidget* directionRow() const { return m_directionRow; }
  QListWidget* paletteList() const { return m_palette; }
  QWidget* paletteArea() const;

  // Back, as the app bar's button asks it.
  void requestLeave();
  // Switches between tracking progress and editing (editing after the dialog confirms).
  void toggleEditMode();
  // The complete project backup through the save dialog.
  void downloadBackup();
  // A short message at the bottom of the window.
  void showMessage(const QString& text);

 private:
  void buildUi();
  QWidget* buildToolBar();
  void refresh();
  void refreshPalette();
  void showLeaveDialog();
  void leave();
  void download(const QString& kind);

  PortableChartScreenState* m_state;
  std::optional<RouteReply<PortableChartRoute::Result>> m_reply;
  bool m_leaveWhenSaved = false;

  AppBar* m_appBar = nullptr;
  QToolButton* m_undoButton = nullptr;
  QToolButton* m_redoButton = nullptr;
  QToolButton* m_menuButton = nullptr;
  QFrame* m_banner = nullptr;
  QLabel* m_bannerText = nullptr;
  QPushButton* m_retry = nullptr;
  QLabel* m_progressText = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QLabel* m_saveStatus = nullptr;
  std::map<PortableTool, QPushButton*> m_toolButtons;
  QPushButton* m_next = nullptr;
  QPushButton* m_mode = nullptr;
  QWidget* m_directionRow = nullptr;
  QLabel* m_directionLabel = nullptr;
  std::map<int, QPushButton*> m_halfChips;
  std::map<int, QPushButton*> m_cornerChips;
  QLabel* m_status = nullptr;
  PortableChartView* m_view = nullptr;
  QListWidget* m_palette = nullptr;
  QString m_paletteShown;
};

}  // namespace velmorin::app

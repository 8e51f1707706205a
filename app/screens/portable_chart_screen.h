// The portable chart screen: the editor and progress tracker of one portable
// project, over its state object (PortableChartScreenState). Top to bottom:
// the app bar with undo, redo and the project menu; the save banner while a
// save has failed; the progress line with the save status; the tool bar (and
// the direction row of the half and quarter stitch tools); the status line;
// the chart beside (or above) the palette list. The project menu leads to
// the tour, the source review, the thread estimate, printing, appearance,
// project details, the inspect sheet, the fabric calculator, the downloads
// and the progress restore. Opened with
// PortableChartRoute; it answers the project as last saved.
//
// Back leaves only once every save has finished: pressed during a save, the
// screen says so and closes when the save has ended well; after a failed
// save it asks whether to keep a backup first.
#pragma once

#include "app/documents/portable_chart_state.h"
#include "app/portable/portable_chart_print.h"
#include "app/widgets/router.h"
#include "app/widgets/routes.h"
#include "app/widgets/text_save_target.h"

#include <QPointer>
#include <QWidget>

#include <functional>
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
class PortableChartPalette;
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
  PortableChartPalette* palettePanel() const { return m_palette; }
  QListWidget* paletteList() const;
  QWidget* paletteArea() const;
  QToolButton* menuButton() const { return m_menuButton; }

  // Back, as the app bar's button asks it.
  void requestLeave();
  // Switches between tracking progress and editing (editing after the dialog confirms).
  void toggleEditMode();
  // The complete project backup through the save dialog.
  void downloadBackup();
  // A short message at the bottom of the window, for a few seconds; nothing
  // once the screen has closed.
  void message(const QString& text);

  // The palette dialog: adds a thread colour (no entry) or edits the entry's.
  void paletteDialog(std::optional<PaletteEntry> entry = std::nullopt);

  // Saves a copy through the save dialog: "oxs", "progress", "project", or
  // (any other kind) the printable SVG chart in the style the user chooses.
  void exportChart(const QString& kind);
  // Asks for a colour or a black-and-white copy; `chosen` gets none when the
  // user cancels (and is not called once the screen has closed).
  void copyStyle(bool print, std::function<void(std::optional<ChartCopyStyle>)> chosen);
  // The printable HTML chart in the chosen style, through the save dialog.
  void print();
  // Reads a progress backup file and, once confirmed, restores its marks as one step.
  void restoreProgress();

  // The stitches of the selected square, to mark, unmark or (while editing) remove.
  void inspect();
  // Title, designer, attribution and notes.
  void metadata();
  // Symbols, grid, guides and the display of completed stitches.
  void preferences();
  // The file the project was imported from, with the review of its import.
  void sourceReview();
  // The six-page tour.
  void help();

  // Where downloads are saved (the desktop's save dialog by default).
  void setSaveTarget(TextSaveTarget target) { m_saveTarget = std::move(target); }
  // Picks a progress backup file and reads it: its bytes, or none when the
  // user cancelled (the desktop's open dialog by default).
  using FilePicker = std::function<std::optional<QByteArray>()>;
  void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }

 private:
  void buildUi();
  QWidget* buildToolBar();
  void refresh();
  void refreshPalette();
  void showLeaveDialog();
  void leave();
  void download(const QString& name, const QString& text);
  // Gives the chart grid the keyboard focus once a dialog has closed, when
  // the screen is still the page shown.
  void focusAfterDialog();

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
  PortableChartPalette* m_palette = nullptr;
  TextSaveTarget m_saveTarget;
  FilePicker m_pickFile;
};

}  // namespace velmorin::app

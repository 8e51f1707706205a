/*
 * Shows one chart as a full page for stitching and editing, while a PortableChartScreenState holds
 * the project, the chosen tool, the undo history and the saving. Buttons, dialogs and the palette
 * call into the state; its changed signal leads to refresh(), which rewrites the widgets, and its
 * message signal becomes a snack bar. Dialogs are overlays that return at once, so what follows a
 * choice lies in callbacks, with a QPointer telling them whether the screen still exists. The
 * project goes back to the opener through m_reply at opening, after finished saves and on leaving.
 * Exports are built from the current chart and written through m_saveTarget.
 */
#include "app/screens/portable_chart_screen.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/form_field.h"
#include "app/widgets/portable_chart_palette.h"
#include "app/widgets/portable_chart_view.h"
#include "app/widgets/portable_download_native.h"
#include "app/widgets/portable_print_native.h"
#include "app/widgets/portable_source_native.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <stdexcept>

namespace velmorin::app {
namespace {

// The chart beside the palette list from 700 units of width, above it when narrower.
class ChartArea : public QWidget {
 public:
  // The threshold itself counts as wide: at exactly 700 the chart gets 440 and the panel 260.
  static constexpr int kSideBySideWidth = 700;
  static constexpr int kPanelWidth = 260;

  // The view and the palette are created without a parent; taking them as children here gives them
  // an owner and lets resizeEvent() place them in this widget's coordinates.
  ChartArea(QWidget* chart, QWidget* panel, QWidget* parent) : QWidget(parent), m_chart(chart), m_panel(panel) {
    chart->setParent(this);
    panel->setParent(this);
    setMinimumHeight(160);
  }

 protected:
  // There is no layout in this widget, so this is the only place that gives the two children their
  // geometry.
  void resizeEvent(QResizeEvent*) override {
    const int w = width(), h = height();
    if (w >= kSideBySideWidth) {
      m_chart->setGeometry(0, 0, w - kPanelWidth, h);
      m_panel->setGeometry(w - kPanelWidth, 0, kPanelWidth, h);
    } else {
      // The panel takes 35 percent of the height but no more than 180. A height of 400 gives it
      // 140 and the chart 260; a height of 600 would give 210, so the cap applies and the chart
      // gets 420.
      const int panel = int(std::min(180.0, 0.35 * h));
      m_chart->setGeometry(0, 0, w, h - panel);
      m_panel->setGeometry(0, h - panel, w, panel);
    }
  }

 private:
  QWidget* m_chart;
  QWidget* m_panel;
};

// An exception_ptr can be read only by throwing it again, so it must not be null. Anything not
// derived from std::exception has no text to show and ends in the general sentence.
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

// The six pages of the tour: title and text.
struct TourPage {
  // Plain character pointers let the table be constexpr. The texts hold non-ASCII characters and
  // are turned into QString with fromUtf8() when shown.
  const char* title;
  const char* text;
};
constexpr TourPage kTourPages[] = {
    {"Mark your stitching",
     "Choose a thread color, or Show all to work with every color. Tap a square or drag a rectangle to Mark or Unmark "
     "your stitching. Marking a completed stitch leaves it completed. For a backstitch, tap its starting square or use "
     "Next then Space. A rectangle marks a backstitch only when both ends are inside it."},
    {"Use the keyboard",
     "Click the chart to use its keyboard controls. Arrows move between squares; Space applies your chosen tool. Keys "
     "1\u20139 select the numbered thread colors; 0 shows all. N finds the next unfinished stitch or detail. Ctrl/Cmd+Z "
     "undoes a change. Shift+Ctrl/Cmd+Z or Ctrl/Cmd+Y restores it."},
    {"Find your place",
     "Switch to Pan to move the chart, and pinch or use zoom buttons. Row and column guides follow the cursor. Park and "
     "Highlight add reminders without changing completion. Tap the same reminder square again to remove it."},
    {"Edit a chart copy",
     "Choose Edit pattern to change your chart copy. Paint follows your drag; Erase removes full crosses; Fill changes a "
     "connected area of full crosses. You can add half or quarter stitches, backstitches, knots and beads. Choose the "
     "half stitch\u2019s diagonal or quarter stitch\u2019s corner. Undo reverses one gesture at a time. Inspect a square "
     "to remove an individual detail."},
    {"Plan your project",
     "Project actions has chart appearance, notes and designer attribution, original source review, a stash-aware thread "
     "checklist, fabric cut size, and a thread estimate for remaining full crosses. Other stitch types are preserved and "
     "listed separately; their thread use is not inferred."},
    {"Keep portable backups",
     "Local saves keep your work in this browser or device. Clearing browser site data removes the library, so download "
     "a project or library backup to keep your notes and reminders. OXS keeps the chart and progress. A progress-only "
     "backup works with the same unchanged chart. Print and SVG copies offer Color or Black and white, with symbols "
     "inside the thread-key swatches. Printed copies include completed stitches. Use your browser\u2019s print settings "
     "to save a PDF."},
};
// Taken from the table, so the counter in the tour's title and its last-page test follow when a
// page is added or removed.
constexpr int kTourPageCount = int(std::size(kTourPages));

// A source file larger than this (decoded) is not shown.
constexpr qsizetype kMaxSourceBytes = 52'428'800;

// Lets a row that is wider than the window scroll sideways instead of widening the page. The
// height is fixed from the row's size hint at this moment, so the row must already hold its
// buttons: a hint of 36 gives a height of 50.
QScrollArea* scrollingRow(QWidget* row, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidget(row);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll->setFixedHeight(row->sizeHint().height() + 14);
  return scroll;
}

}  // namespace

// The reply gets the project as opened straight away, so the opener has a result even if nothing
// is ever saved. The screen keeps the reply and sets it again as the project changes.
void PortableChartScreen::registerRoutes() {
  Router::registerPage<PortableChartRoute>(
      [](const PortableChartRoute& route, RouteOpening<PortableChartRoute>& opening) -> QWidget* {
        auto* screen = new PortableChartScreen(route.project, route.storageError, route.store);
        screen->m_reply = opening.reply;
        opening.reply.setResult(screen->state().project());
        return screen;
      });
}

PortableChartScreen::PortableChartScreen(PortableProject project, std::optional<QString> storageError,
                                         PortableProjectStore store, QWidget* parent)
    : QWidget(parent),
      m_state(new PortableChartScreenState(std::move(project), std::move(storageError), std::move(store), this)) {
  setObjectName(QStringLiteral("portableChartScreen"));
  m_saveTarget = desktopTextSaveTarget(this);
  // Cancelling gives an empty optional, and a file that cannot be opened throws; restoreProgress()
  // treats the two differently, so a replacement must keep to the same rule.
  m_pickFile = [this]() -> std::optional<QByteArray> {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Progress backup (*.json)"));
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    // One byte past the limit is enough to refuse a file that is too large.
    return file.read(PortableChartScreenState::kMaxBackupBytes + 1);
  };
  // The widgets must exist before the signals are connected and refresh() runs, because refresh()
  // uses their pointers without testing them.
  buildUi();
  connect(m_state, &PortableChartScreenState::changed, this, &PortableChartScreen::refresh);
  connect(m_state, &PortableChartScreenState::message, this, &PortableChartScreen::message);
  connect(m_state, &PortableChartScreenState::savesFinished, this, [this] {
    // The opener's result is brought up to date before the page may close below.
    if (m_reply) m_reply->setResult(m_state->project());
    // The flag is cleared before requestLeave() runs, because that call may set it again if
    // another save is under way. If the save ended in an error, requestLeave() shows the dialog
    // instead of closing.
    if (std::exchange(m_leaveWhenSaved, false)) requestLeave();
  });
  refresh();
}

// The state is a child and would outlive this body, so it is disconnected first: a signal sent
// during the teardown must not reach a half-destroyed screen. The view holds a reference to the
// state and is therefore deleted while the state still exists.
PortableChartScreen::~PortableChartScreen() {
  m_state->disconnect(this);
  delete std::exchange(m_view, nullptr);
}

QWidget* PortableChartScreen::paletteArea() const { return m_palette; }

QListWidget* PortableChartScreen::paletteList() const { return m_palette->list(); }

// Creates the widgets from top to bottom in the order they appear. Texts, visibility and checked
// marks are mostly left empty here, since refresh() fills them in right after.
void PortableChartScreen::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // 1. App bar.
  m_appBar = new AppBar(m_state->chart().title(), true, this);
  // The back arrow only sends its signal, so that requestLeave() can wait for a save or ask about
  // unsaved work before the page closes.
  m_appBar->setBackLeavesPage(false);
  connect(m_appBar, &AppBar::backRequested, this, &PortableChartScreen::requestLeave);
  m_undoButton = makeIconButton(MaterialIcon::undo, QStringLiteral("Undo"), m_appBar);
  // The argument of history() is the direction: false undoes, true redoes.
  connect(m_undoButton, &QToolButton::clicked, m_state, [this] { m_state->history(false); });
  m_appBar->addAction(m_undoButton);
  m_redoButton = makeIconButton(MaterialIcon::redo, QStringLiteral("Redo"), m_appBar);
  connect(m_redoButton, &QToolButton::clicked, m_state, [this] { m_state->history(true); });
  m_appBar->addAction(m_redoButton);
  m_menuButton = makeIconButton(MaterialIcon::moreVert, QStringLiteral("Project actions"), m_appBar);
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* menu = new QMenu(m_menuButton);
  // The value is the key the triggered handler below compares, and the label is the visible text.
  // An entry that is not offered stays in the menu, disabled; this happens when no page can be
  // opened for its route.
  struct Item {
    const char* value;
    const char* label;
    bool offered;
  };
  const Item items[] = {
      {"help", "Take a tour", true},
      {"source", "Original source and import review", true},
      {"estimate", "Thread estimate", Router::canOpen<ThreadEstimateRoute>()},
      {"print", "Print / save chart as PDF", true},
      {"appearance", "Chart appearance", true},
      {"details", "Project details and notes", true},
      {"inspect", "Inspect selected square", true},
      {"supplies", "Thread checklist", Router::canOpen<SuppliesRoute>()},
      {"fabric", "Fabric calculator", Router::canOpen<FabricCalculatorRoute>()},
      {"oxs", "Download OXS chart", true},
      {"svg", "Download printable SVG chart", true},
      {"progress", "Download progress backup", true},
      {"project", "Download complete project backup", true},
      {"restore", "Restore progress backup", true},
  };
  for (const Item& item : items) {
    QAction* action = menu->addAction(QString::fromUtf8(item.label));
    // The key travels with the action, so the handler does not depend on the label or on the
    // position in the menu.
    action->setData(QString::fromLatin1(item.value));
    action->setEnabled(item.offered);
  }
  // The chart is read when an entry is chosen, so the calculators and the checklist start from its
  // current state. The estimate, supplies and fabric entries open other pages; the rest is handled
  // by this screen.
  connect(menu, &QMenu::triggered, this, [this](QAction* action) {
    const QString value = action->data().toString();
    if (value == u"estimate") {
      openRoute(this, ThreadEstimateRoute{ThreadEstimateInputs::fromChart(m_state->chart())});
    } else if (value == u"supplies") {
      const PortableChart& chart = m_state->chart();
      openRoute(this, SuppliesRoute{chart.suppliesEntries(), chart.title() + QStringLiteral(": thread checklist")});
    } else if (value == u"fabric") {
      const PortableChart& chart = m_state->chart();
      openRoute(this, FabricCalculatorRoute{chart.width(), chart.height(), chart.title()});
    } else if (value == u"help") {
      help();
    } else if (value == u"source") {
      sourceReview();
    } else if (value == u"print") {
      print();
    } else if (value == u"appearance") {
      preferences();
    } else if (value == u"details") {
      metadata();
    } else if (value == u"inspect") {
      inspect();
    } else if (value == u"restore") {
      restoreProgress();
    } else if (value == u"oxs" || value == u"svg" || value == u"progress" || value == u"project") {
      // The key is passed on as the export kind, so these four words must stay the same in
      // exportChart().
      exportChart(value);
    }
  });
  m_menuButton->setMenu(menu);
  m_appBar->addAction(m_menuButton);
  layout->addWidget(m_appBar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(6);
  layout->addWidget(body, 1);

  // 2. Save banner.
  m_banner = makeRoleFrame("errorBox", body);
  // The banner is created once and kept; refresh() shows it only while the state reports a save
  // error.
  m_banner->setObjectName(QStringLiteral("saveBanner"));
  auto* bannerRow = new QHBoxLayout(m_banner);
  bannerRow->setContentsMargins(12, 8, 12, 8);
  m_bannerText = makeLabel(QString(), TextStyle::bodyMedium, m_banner);
  m_bannerText->setWordWrap(true);
  bannerRow->addWidget(m_bannerText, 1);
  QPushButton* downloadWork = makeButton(ButtonKind::text, QStringLiteral("Download current work"), std::nullopt, m_banner);
  downloadWork->setObjectName(QStringLiteral("downloadCurrentWork"));
  connect(downloadWork, &QPushButton::clicked, this, &PortableChartScreen::downloadBackup);
  bannerRow->addWidget(downloadWork);
  m_retry = makeButton(ButtonKind::text, QStringLiteral("Retry save"), std::nullopt, m_banner);
  m_retry->setObjectName(QStringLiteral("retrySave"));
  connect(m_retry, &QPushButton::clicked, m_state, [this] { m_state->persist(true); });
  bannerRow->addWidget(m_retry);
  column->addWidget(m_banner);

  // 3. Progress line and save status.
  auto* progressRow = new QHBoxLayout;
  auto* progressColumn = new QVBoxLayout;
  progressColumn->setSpacing(4);
  m_progressText = makeLabel(QString(), TextStyle::bodyMedium, body);
  progressColumn->addWidget(m_progressText);
  m_progressBar = new QProgressBar(body);
  // The bar counts in thousandths, which gives steps of a tenth of a percent; refresh() scales the
  // fraction to this range.
  m_progressBar->setRange(0, 1000);
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedHeight(6);
  progressColumn->addWidget(m_progressBar);
  progressRow->addLayout(progressColumn, 1);
  m_saveStatus = makeLabel(QString(), TextStyle::bodySmall, body);
  m_saveStatus->setObjectName(QStringLiteral("saveStatus"));
  progressRow->addWidget(m_saveStatus);
  column->addLayout(progressRow);

  // 4. Tool bar and direction row.
  column->addWidget(buildToolBar());
  // The direction row is created inside buildToolBar(), so it can be added only after that call.
  column->addWidget(m_directionRow);

  // 5. Status line.
  m_status = makeLabel(QString(), TextStyle::bodySmall, body);
  m_status->setObjectName(QStringLiteral("statusLine"));
  column->addWidget(m_status);

  // 6. Chart and palette list.
  m_view = new PortableChartView(*m_state);
  // Like the view, the palette works directly on the state by reference. Neither has a parent
  // until ChartArea adopts them below.
  m_palette = new PortableChartPalette(*m_state);
  // The same dialog serves both requests: without an entry it adds a colour, with one it edits
  // that colour.
  connect(m_palette, &PortableChartPalette::addRequested, this, [this] { paletteDialog(); });
  connect(m_palette, &PortableChartPalette::editRequested, this,
          [this](const PaletteEntry& entry) { paletteDialog(entry); });
  column->addWidget(new ChartArea(m_view, m_palette, body), 1);
}

// Builds two rows: the tool bar is returned, and the second one, for half and quarter stitches, is
// left in m_directionRow for buildUi() to place. The chips are also kept in maps, so refresh() can
// find them by tool or direction.
QWidget* PortableChartScreen::buildToolBar() {
  auto* row = new QWidget;
  auto* tools = new QHBoxLayout(row);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(6);
  auto* group = new QButtonGroup(row);
  // In an exclusive group a click on one chip clears the one checked before.
  group->setExclusive(true);
  for (const PortableTool tool : kPortableTools) {
    QPushButton* chip = makeChip(portableToolLabel(tool), row);
    group->addButton(chip);
    // The clicked signal comes only from a click, not from setChecked(), so the marks set in
    // refresh() do not call setTool() again.
    connect(chip, &QPushButton::clicked, m_state, [this, tool] { m_state->setTool(tool); });
    tools->addWidget(chip);
    m_toolButtons[tool] = chip;
  }
  m_next = makeButton(ButtonKind::text, QStringLiteral("Next unfinished (N)"), std::nullopt, row);
  connect(m_next, &QPushButton::clicked, m_state, [this] { m_state->next(); });
  tools->addWidget(m_next);
  m_mode = makeButton(ButtonKind::text, QStringLiteral("Edit pattern"), std::nullopt, row);
  m_mode->setObjectName(QStringLiteral("editModeButton"));
  connect(m_mode, &QPushButton::clicked, this, &PortableChartScreen::toggleEditMode);
  tools->addWidget(m_mode);
  QToolButton* zoomIn = makeIconButton(MaterialIcon::zoomIn, QStringLiteral("Zoom in"), row);
  // The zoom steps are reciprocal, 1.25 * 0.8 = 1, so one step in and one step out multiply to the
  // starting zoom.
  connect(zoomIn, &QToolButton::clicked, m_state, [this] { m_state->zoomBy(1.25); });
  tools->addWidget(zoomIn);
  QToolButton* zoomOut = makeIconButton(MaterialIcon::zoomOut, QStringLiteral("Zoom out"), row);
  connect(zoomOut, &QToolButton::clicked, m_state, [this] { m_state->zoomBy(0.8); });
  tools->addWidget(zoomOut);
  QToolButton* reset = makeIconButton(MaterialIcon::fitScreen, QStringLiteral("Reset zoom"), row);
  connect(reset, &QToolButton::clicked, m_state, [this] { m_state->resetZoom(); });
  tools->addWidget(reset);
  tools->addStretch(1);

  // The half and quarter stitch tools' second row.
  auto* directions = new QWidget;
  auto* chips = new QHBoxLayout(directions);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(6);
  m_directionLabel = makeLabel(QString(), TextStyle::bodyMedium, directions);
  chips->addWidget(m_directionLabel);
  // The numbers are the values the state stores. They overlap with the corner numbers below but
  // mean something else: 3 is the rising diagonal for a half stitch and the bottom right corner
  // for a quarter stitch, which is why the chips go into separate maps.
  const std::pair<int, const char*> halves[] = {{3, "/ Bottom-left to top-right"}, {4, "\\ Top-left to bottom-right"}};
  for (const auto& [direction, label] : halves) {
    QPushButton* chip = makeChip(QString::fromUtf8(label), directions);
    // The value is copied under a new name because a structured binding cannot be captured
    // directly before C++20.
    connect(chip, &QPushButton::clicked, m_state, [this, value = direction] { m_state->setHalfDirection(value); });
    chips->addWidget(chip);
    m_halfChips[direction] = chip;
  }
  const std::pair<int, const char*> corners[] = {{1, "Top left"}, {2, "Top right"}, {3, "Bottom right"}, {4, "Bottom left"}};
  for (const auto& [corner, label] : corners) {
    QPushButton* chip = makeChip(QString::fromUtf8(label), directions);
    connect(chip, &QPushButton::clicked, m_state, [this, value = corner] { m_state->setQuarterCorner(value); });
    chips->addWidget(chip);
    m_cornerChips[corner] = chip;
  }
  chips->addStretch(1);
  // Wrapped only now that the chips are in place, because the row's height is measured in the
  // call.
  m_directionRow = scrollingRow(directions, this);
  return scrollingRow(row, this);
}

// Rewrites the page from the state and can be called at any time after buildUi(). It sends no user
// action back: the buttons report clicks only.
void PortableChartScreen::refresh() {
  const PortableChartScreenState& s = *m_state;
  m_appBar->setTitle(s.chart().title());
  m_undoButton->setEnabled(s.canUndo());
  m_redoButton->setEnabled(s.canRedo());
  // The text is replaced only while there is an error; once the error is gone, the old text stays
  // behind the hidden banner.
  m_banner->setVisible(s.saveError().has_value());
  if (s.saveError()) {
    m_bannerText->setText(QStringLiteral("Progress is in memory but could not be saved. ") + *s.saveError());
  }
  m_progressText->setText(s.progressText());
  // Rounded rather than cut off: a fraction of 0.3338 becomes 334, not 333.
  m_progressBar->setValue(int(std::lround(s.progressFraction() * 1000)));
  m_saveStatus->setText(s.saveStatusText());
  for (const auto& [tool, chip] : m_toolButtons) {
    chip->setVisible(portableToolOffered(tool, s.editing()));
    // Qt does not let the checked button of an exclusive group be unchecked directly. The old chip
    // is cleared when the chip of the current tool is checked, so the order of this loop does not
    // matter.
    chip->setChecked(tool == s.tool());
  }
  m_mode->setText(s.editing() ? QStringLiteral("Return to stitching") : QStringLiteral("Edit pattern"));
  // The direction row belongs to edit mode. As there is one current tool, at most one of the two
  // flags is true, and with neither the row is hidden.
  const bool half = s.editing() && s.tool() == PortableTool::half;
  const bool quarter = s.editing() && s.tool() == PortableTool::quarter;
  m_directionRow->setVisible(half || quarter);
  // With neither tool chosen this sets the quarter text, which is not seen because the whole row
  // is hidden.
  m_directionLabel->setText(half ? QStringLiteral("Half stitch diagonal: ") : QStringLiteral("Quarter stitch corner: "));
  // These chips are in no button group, so each one is given its mark here by comparing its key
  // with the state's value.
  for (const auto& [value, chip] : m_halfChips) {
    chip->setVisible(half);
    chip->setChecked(value == s.halfDirection());
  }
  for (const auto& [value, chip] : m_cornerChips) {
    chip->setVisible(quarter);
    chip->setChecked(value == s.quarterCorner());
  }
  m_status->setText(s.statusLine());
  // The list is read again only between gestures: a drag stays light.
  if (!s.dragStart()) refreshPalette();
}

void PortableChartScreen::refreshPalette() { m_palette->refresh(); }

void PortableChartScreen::message(const QString& text) {
  // Failures of the chart model and the store carry no type label: their
  // text is the sentence for the stitcher as it stands.
  showSnackBar(this, text);
}

void PortableChartScreen::toggleEditMode() {
  // Returning to stitching changes no stitch and needs no question; only the way into editing is
  // confirmed.
  if (m_state->editing()) return m_state->leaveEditing();
  // The answer arrives after this method has returned, and the screen may be gone by then.
  QPointer<PortableChartScreen> self(this);
  showConfirmDialog(
      this,
      {QStringLiteral("editPatternDialog"), QStringLiteral("Edit the pattern?"),
       QStringLiteral("These tools change your saved chart copy. Paint and Fill change full crosses; Erase removes full "
                      "crosses. The detail tools add smaller stitches, backstitches, knots or beads. Changing a "
                      "stitch\u2019s color clears its completion mark. Painting the same color keeps it. Use Mark and "
                      "Unmark to record stitching without changing the pattern. You can Undo either kind of change."),
       QStringLiteral("Edit pattern"), false, 460},
      [self](bool confirmed) {
        if (confirmed && self) self->m_state->enterEditing();
      });
}

// A running save is looked at first, because its outcome decides whether there is anything to ask.
// When it ends, savesFinished calls this method again, and it then either shows the dialog or
// closes the page.
void PortableChartScreen::requestLeave() {
  if (m_state->saving()) {
    // Leaving waits for the save under way and closes once it has ended well.
    m_leaveWhenSaved = true;
    message(QStringLiteral("Finishing the current save. The chart closes when it is saved."));
    return;
  }
  if (m_state->saveError()) return showLeaveDialog();
  leave();
}

// The result is set before the page closes, and it is the project in memory, so the opener also
// receives changes that could not be saved.
void PortableChartScreen::leave() {
  if (m_reply) m_reply->setResult(m_state->project());
  closePage(this);
}

// Reached only from requestLeave() when the last save failed. Downloading a backup or staying
// keeps the page open; after a download the stitcher must ask to leave again.
void PortableChartScreen::showLeaveDialog() {
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("leaveUnsavedDialog"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(makeLabel(QStringLiteral("Leave with unsaved work?"), TextStyle::titleLarge, panel));
  QLabel* text = makeLabel(QStringLiteral("The latest changes could not be saved. Download a project backup before "
                                          "leaving to keep your chart, progress and reminders."),
                           TextStyle::bodyMedium, panel);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* backup = makeButton(ButtonKind::text, QStringLiteral("Download backup"), std::nullopt, panel);
  backup->setObjectName(QStringLiteral("leaveDownloadBackup"));
  QPushButton* stay = makeButton(ButtonKind::text, QStringLiteral("Stay"), std::nullopt, panel);
  stay->setObjectName(QStringLiteral("leaveStay"));
  QPushButton* leaveAnyway = makeButton(ButtonKind::text, QStringLiteral("Leave without saving"), std::nullopt, panel);
  leaveAnyway->setObjectName(QStringLiteral("leaveWithoutSaving"));
  buttons->addWidget(backup);
  buttons->addWidget(stay);
  buttons->addWidget(leaveAnyway);
  layout->addLayout(buttons);
  OverlayLayout place;
  place.maxWidth = 480;
  ModalOverlay* overlay = ModalOverlay::open(this, panel, place, true);
  QPointer<PortableChartScreen> self(this);
  // The overlay is the context of the connection, so the handler goes away together with the
  // dialog. The screen is a separate object and is tested on its own.
  connect(backup, &QPushButton::clicked, overlay, [overlay, self] {
    overlay->dismiss();
    if (self) self->downloadBackup();
  });
  connect(stay, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  connect(leaveAnyway, &QPushButton::clicked, overlay, [overlay, self] {
    overlay->dismiss();
    // Calls leave() and not requestLeave(), which would find the same save error and open this
    // dialog again.
    if (self) self->leave();
  });
}

// Shared by the save banner and the leave dialog, so both offer the complete project and not only
// the progress.
void PortableChartScreen::downloadBackup() { exportChart(QStringLiteral("project")); }

void PortableChartScreen::focusAfterDialog() {
  // After the dialog's closing has been handled and a frame drawn.
  QTimer::singleShot(0, this, [this] {
    // The page may have been closed or hidden before the timer fires; focus is then left where it
    // is.
    if (isVisible()) m_view->setFocus(Qt::OtherFocusReason);
  });
}

// --- Palette dialog -------------------------------------------------------------

void PortableChartScreen::paletteDialog(std::optional<PaletteEntry> entry) {
  // Whether an entry was passed decides the title, the starting values, the button text and, in
  // the end, whether a colour is changed or added.
  DialogCard card = makeDialogCard(QStringLiteral("paletteDialog"),
                                   entry ? QStringLiteral("Edit thread color") : QStringLiteral("Add thread color"), false);
  // The helper captures by reference and is used only within this call, so it must not be handed
  // to a connection.
  const auto field = [&](const QString& label, const char* name, const QString& start) {
    auto* f = new FormField(label, card.panel);
    f->setObjectName(QLatin1String(name));
    f->setText(start);
    card.content->addWidget(f);
    return f;
  };
  FormField* number = field(QStringLiteral("Brand and code (for example DMC 321)"), "paletteNumber",
                            entry ? entry->number() : QString());
  FormField* name = field(QStringLiteral("Color name"), "paletteName", entry ? entry->name() : QString());
  // A new colour starts from valid values, black and a plus sign; the code and the name start
  // empty.
  FormField* colour = field(QStringLiteral("Color hex (6 digits)"), "paletteColor",
                            entry ? entry->hex() : QStringLiteral("000000"));
  FormField* symbol = field(QStringLiteral("Chart symbol"), "paletteSymbol", entry ? entry->symbol() : QStringLiteral("+"));
  QLabel* error = makeLabel(QString(), TextStyle::bodySmall, card.panel);
  error->setObjectName(QStringLiteral("paletteError"));
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(currentTheme().color(ColorRole::error))));
  // Hidden until input is refused, so it takes no room in the card before that.
  error->hide();
  card.content->addWidget(error);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "paletteCancel");
  QPushButton* confirm = addCardAction(card, ButtonKind::filled, entry ? QStringLiteral("Save") : QStringLiteral("Add"),
                                   "paletteConfirm");
  ModalOverlay* overlay = openCard(this, card, 360);
  number->edit()->setFocus();
  QPointer<PortableChartScreen> self(this);
  connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  // Captures by value, because it runs after this method has returned: the widget pointers, the
  // QPointer and the entry are copied into it. Both the button and the fields use it.
  const auto accept = [=] {
    // The texts are read before the overlay is dismissed, since the fields belong to the card that
    // goes away with it.
    const PortableChartScreenState::ThreadColor values{number->text(), name->text(), colour->text(), symbol->text()};
    if (!PortableChartScreenState::acceptsThreadColor(values)) {
      error->setText(QStringLiteral("Enter a thread code and six hexadecimal color digits."));
      error->show();
      // The error line makes the card taller, so the overlay has to place it again. The dialog
      // stays open with the typed values.
      overlay->updatePlacement();
      return;
    }
    overlay->dismiss();
    if (!self) return;
    if (entry) {
      // The palette index comes from the entry as it was when the dialog opened.
      self->m_state->editThreadColor(int(entry->palindex()), values);
    } else {
      self->m_state->addThreadColor(values);
    }
  };
  connect(confirm, &QPushButton::clicked, overlay, accept);
  // Submitting from a field does the same as the confirm button, including the check of the
  // values.
  for (FormField* f : {number, name, colour, symbol}) connect(f, &FormField::submitted, overlay, accept);
}

// --- Exports, printable copies and progress restore ---------------------------------

void PortableChartScreen::download(const QString& name, const QString& text) {
  // The writing finishes later through a future, so a failure is reported from the callback and
  // not to the caller. Success shows nothing here.
  Task(this, downloadText(name, text, m_saveTarget)).onFailed([this](std::exception_ptr error) {
    message(QStringLiteral("Download failed: ") + failureText(error));
  });
}

// Three kinds are turned into text at once and go to download(). For "svg" the name stays empty,
// which leads on to the question about the style.
void PortableChartScreen::exportChart(const QString& kind) {
  QString name, text;
  try {
    const QString base = m_state->fileBaseName();
    if (kind == u"oxs") {
      name = base + QStringLiteral(".oxs");
      text = m_state->chart().oxs();
    } else if (kind == u"progress") {
      name = base + QStringLiteral(".progress.json");
      text = QString::fromUtf8(m_state->chart().progressBackup());
    } else if (kind == u"project") {
      name = base + QStringLiteral(".project.json");
      text = QString::fromUtf8(m_state->projectBackup());
    }
  } catch (const std::exception& failure) {
    // Building the text may throw, for example while the chart is written out; the export then
    // ends here without creating a file.
    return message(QStringLiteral("Download failed: ") + QString::fromUtf8(failure.what()));
  }
  // An empty name is the mark for the SVG path, so a new text format must set its name in the
  // block above.
  if (!name.isEmpty()) return download(name, text);
  QPointer<PortableChartScreen> self(this);
  copyStyle(false, [self](std::optional<ChartCopyStyle> style) {
    // No style means the dialog was closed without a choice, and nothing is exported.
    if (!style || !self) return;
    QString svgName;
    QByteArray svg;
    // This callback runs after exportChart() has returned, outside its try block, so it needs its
    // own. The chart is read now, at the time of the choice.
    try {
      // For a base name of "rose" the black and white copy is called
      // "rose.black-and-white.chart.svg", so the two styles do not overwrite each other.
      svgName = self->m_state->fileBaseName() +
                (*style == ChartCopyStyle::color ? QStringLiteral(".color") : QStringLiteral(".black-and-white")) +
                QStringLiteral(".chart.svg");
      svg = PortableChartPrint(self->m_state->chart(), *style).svgUtf8();
    } catch (const std::exception& failure) {
      return self->message(QStringLiteral("Download failed: ") + QString::fromUtf8(failure.what()));
    }
    // The copy goes to the file as the UTF-8 it was written in.
    PortableChartScreen* screen = self.data();
    Task(screen, downloadBytes(svgName, svg, screen->m_saveTarget)).onFailed([screen](std::exception_ptr error) {
      screen->message(QStringLiteral("Download failed: ") + failureText(error));
    });
  });
}

// Asks for the style and reports it through the callback once the overlay has closed. The buttons
// only store a choice and dismiss; any other way of closing leaves the choice empty, and the
// callback gets an empty optional.
void PortableChartScreen::copyStyle(bool print, std::function<void(std::optional<ChartCopyStyle>)> chosen) {
  DialogCard card = makeDialogCard(QStringLiteral("copyStyleDialog"),
                                   print ? QStringLiteral("Print chart") : QStringLiteral("Download SVG chart"), false);
  addText(card.content,
          QStringLiteral("Choose a copy with thread colors or black symbols on white. Both include the whole pattern, its "
                         "grid and thread key. Completed stitches are included, even when hidden on screen. Your saved "
                         "chart and progress stay the same."),
          card.panel);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "copyCancel");
  QPushButton* colour = addCardAction(card, ButtonKind::raised, QStringLiteral("Color"), "copyColor");
  QPushButton* blackAndWhite = addCardAction(card, ButtonKind::filled, QStringLiteral("Black and white"), "copyBlackAndWhite");
  ModalOverlay* overlay = openCard(this, card, 460);
  // Shared, because the button handlers write it and the closed handler reads it, all after this
  // method has returned.
  auto result = std::make_shared<std::optional<ChartCopyStyle>>();
  connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  connect(colour, &QPushButton::clicked, overlay, [overlay, result] {
    *result = ChartCopyStyle::color;
    overlay->dismiss();
  });
  connect(blackAndWhite, &QPushButton::clicked, overlay, [overlay, result] {
    *result = ChartCopyStyle::blackAndWhite;
    overlay->dismiss();
  });
  QPointer<PortableChartScreen> self(this);
  connect(overlay, &ModalOverlay::closed, this, [self, result, chosen = std::move(chosen)] {
    if (!self) return;
    // The focus is only queued here, so it is set after the callback below has run.
    self->focusAfterDialog();
    if (chosen) chosen(*result);
  });
}

void PortableChartScreen::print() {
  QPointer<PortableChartScreen> self(this);
  copyStyle(true, [self](std::optional<ChartCopyStyle> style) {
    if (!style || !self) return;
    // Used for both kinds of failure: an exception while the page is built, and a later one from
    // opening it. It tests the screen itself, because the later one can arrive when the page is
    // gone.
    const auto failed = [self](const QString& text) {
      if (self) self->message(QStringLiteral("Could not open the printable chart. ") + text);
    };
    try {
      // Built from the chart as it is when the style is chosen; the bytes are then moved into the
      // call, so this variable must not be used afterwards.
      QByteArray html = PortableChartPrint(self->m_state->chart(), *style).htmlUtf8();
      Task(self.data(), openPrintableChart(std::move(html), self->m_saveTarget))
          .onFailed([failed](std::exception_ptr error) { failed(failureText(error)); });
    } catch (const std::exception& failure) {
      failed(QString::fromUtf8(failure.what()));
    }
  });
}

// Works in the order read, check, confirm, apply. The chart is not touched before the last step.
void PortableChartScreen::restoreProgress() {
  std::optional<QByteArray> bytes;
  try {
    bytes = m_pickFile();
  } catch (const std::exception& failure) {
    return message(QString::fromUtf8(failure.what()));
  }
  // A cancelled choice and an empty file both end here without a message.
  if (!bytes || bytes->isEmpty()) return;
  // The backup is checked before the question is asked, so the stitcher is not asked to confirm a
  // file that would be refused.
  if (const std::optional<QString> refusal = m_state->checkProgressBackup(*bytes)) return message(*refusal);
  QPointer<PortableChartScreen> self(this);
  showConfirmDialog(this,
                    {QStringLiteral("restoreProgressDialog"), QStringLiteral("Restore progress?"),
                     QStringLiteral("Replace this chart\u2019s current completion marks with the backup. You can Undo "
                                    "this change."),
                     QStringLiteral("Restore")},
                    [self, backup = *bytes](bool confirmed) {
                      if (confirmed && self) self->m_state->restoreProgressBackup(backup);
                    });
}

// --- Inspect sheet, details, appearance, source review and tour ---------------------

void PortableChartScreen::inspect() {
  // The sheet is a snapshot of the square under the cursor. It is empty when no square is
  // selected, which differs from a selected square without stitches: that one still opens and says
  // so.
  const std::optional<PortableChartScreenState::InspectSheet> sheet = m_state->inspectCursor();
  if (!sheet) return message(QStringLiteral("Select a square first."));
  // Rows and columns count from 0 in the state and from 1 for the stitcher: row 0, column 4 is
  // shown as "Row 1, column 5".
  DialogCard card =
      makeDialogCard(QStringLiteral("inspectSheet"),
                     QStringLiteral("Row %1, column %2").arg(sheet->row + 1).arg(sheet->column + 1), true);
  card.title->setFont(textStyle(TextStyle::titleMedium));
  if (sheet->rows.isEmpty()) addText(card.content, QStringLiteral("No stitch at this square for the selected color."), card.panel);
  QPushButton* close = addCardAction(card, ButtonKind::text, QStringLiteral("Close"), "inspectClose");
  // Opened before the rows are added, because each row's button needs the overlay to dismiss it.
  ModalOverlay* overlay = openCard(this, card, 560, true);
  connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  QPointer<PortableChartScreen> self(this);
  // The mode at opening decides what the buttons do: in edit mode they remove an element,
  // otherwise they mark or unmark it.
  const bool editing = m_state->editing();
  for (const PortableChartScreenState::InspectRow& row : sheet->rows) {
    auto* line = new QWidget(card.panel);
    line->setObjectName(QStringLiteral("inspectRow"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(row.title, TextStyle::titleSmall, line));
    texts->addWidget(makeLabel(row.completed ? QStringLiteral("Completed") : QStringLiteral("Unfinished"),
                               TextStyle::bodySmall, line));
    layout->addLayout(texts, 1);
    QToolButton* button = nullptr;
    if (editing) {
      button = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove this stitch or detail"), line);
      // The element is copied out of the row, which does not outlive this method. The sheet closes
      // with each action, so its list is not left showing an old state.
      connect(button, &QToolButton::clicked, overlay, [overlay, self, element = row.element] {
        overlay->dismiss();
        if (self) self->m_state->removeMarkElement(element);
      });
    } else {
      button = makeIconButton(row.completed ? MaterialIcon::undo : MaterialIcon::check,
                              row.completed ? QStringLiteral("Unmark") : QStringLiteral("Mark"), line);
      // The completion shown in the row is passed along, so the action matches the "Mark" or
      // "Unmark" the stitcher saw.
      connect(button, &QToolButton::clicked, overlay, [overlay, self, element = row.element, done = row.completed] {
        overlay->dismiss();
        if (self) self->m_state->toggleMarkElement(element, done);
      });
    }
    button->setObjectName(QStringLiteral("inspectAction"));
    layout->addWidget(button);
    card.content->addWidget(line);
  }
  card.content->addStretch();
  // The rows came after the overlay had placed the card, so its size has to be worked out again.
  overlay->updatePlacement();
}

void PortableChartScreen::metadata() {
  // The fields start from a copy of the details; nothing reaches the project until Save is
  // pressed.
  const PortableChartScreenState::ProjectDetails start = m_state->details();
  DialogCard card = makeDialogCard(QStringLiteral("projectDetailsDialog"), QStringLiteral("Project details"), true);
  const auto field = [&](const QString& label, const char* name, const QString& text) {
    auto* f = new FormField(label, card.panel);
    f->setObjectName(QLatin1String(name));
    f->setText(text);
    card.content->addWidget(f);
    return f;
  };
  FormField* title = field(QStringLiteral("Title"), "detailsTitle", start.title);
  FormField* author = field(QStringLiteral("Designer / author"), "detailsAuthor", start.author);
  FormField* copyright = field(QStringLiteral("Copyright / attribution"), "detailsCopyright", start.copyright);
  QLabel* notesLabel = makeLabel(QStringLiteral("Project notes"), TextStyle::bodySmall, card.panel);
  notesLabel->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  card.content->addWidget(notesLabel);
  auto* notes = new QPlainTextEdit(card.panel);
  notes->setObjectName(QStringLiteral("detailsNotes"));
  notes->setAccessibleName(QStringLiteral("Project notes"));
  notes->setPlainText(start.notes);
  notesLabel->setBuddy(notes);
  // Three lines at first, growing with the text up to six.
  const auto fit = [notes] {
    const int line = notes->fontMetrics().lineSpacing();
    // The layout of a QPlainTextEdit gives the document's height in lines, not pixels. One line is
    // raised to 3, five stay 5, and nine are held at 6, after which the field scrolls.
    const int lines = std::clamp(int(notes->document()->size().height()), 3, 6);
    // With a line spacing of 16 and a frame of 1, four lines give 4 * 16 + 2 + 8 = 74.
    notes->setFixedHeight(lines * line + 2 * notes->frameWidth() + 8);
  };
  connect(notes, &QPlainTextEdit::textChanged, notes, fit);
  // The starting text was set before the connection was made, so the first height has to be set by
  // hand.
  fit();
  card.content->addWidget(notes);
  addText(card.content, QStringLiteral("Keep the designer\u2019s attribution when sharing an edited chart."), card.panel,
          TextStyle::bodySmall);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "detailsCancel");
  QPushButton* save = addCardAction(card, ButtonKind::filled, QStringLiteral("Save"), "detailsSave");
  ModalOverlay* overlay = openCard(this, card, 440);
  QPointer<PortableChartScreen> self(this);
  connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  connect(save, &QPushButton::clicked, overlay, [=] {
    // All four fields are read before the dialog is dismissed and are saved together, in one call.
    const PortableChartScreenState::ProjectDetails details{title->text(), author->text(), copyright->text(),
                                                           notes->toPlainText()};
    overlay->dismiss();
    if (self) self->m_state->saveDetails(details);
  });
}

// There is no Cancel here: each change goes to the state at once, so the chart shows it behind the
// dialog. Only the storing waits until the dialog closes.
void PortableChartScreen::preferences() {
  DialogCard card = makeDialogCard(QStringLiteral("appearanceDialog"), QStringLiteral("Chart appearance"), false);
  // The setter is passed as a member pointer, so one helper serves all the switches. Its signal is
  // connected after setChecked(), so showing the current value does not count as a change.
  const auto toggle = [&](const QString& label, const char* name, bool on, void (PortableChartScreenState::*set)(bool)) {
    auto* box = new QCheckBox(label, card.panel);
    box->setObjectName(QLatin1String(name));
    box->setChecked(on);
    connect(box, &QCheckBox::toggled, m_state, [state = m_state, set](bool value) { (state->*set)(value); });
    card.content->addWidget(box);
  };
  toggle(QStringLiteral("Symbols"), "appearanceSymbols", m_state->showSymbols(), &PortableChartScreenState::setShowSymbols);
  toggle(QStringLiteral("Grid"), "appearanceGrid", m_state->showGrid(), &PortableChartScreenState::setShowGrid);
  toggle(QStringLiteral("Row and column guides"), "appearanceGuides", m_state->showGuides(),
         &PortableChartScreenState::setShowGuides);
  card.content->addWidget(makeLabel(QStringLiteral("Completed stitches"), TextStyle::bodySmall, card.panel));
  auto* completed = new QComboBox(card.panel);
  completed->setObjectName(QStringLiteral("appearanceCompleted"));
  completed->setAccessibleName(QStringLiteral("Completed stitches"));
  // The second argument is the key the state works with; the visible text can be reworded without
  // touching stored settings.
  completed->addItem(QStringLiteral("Gray, keep symbols"), QStringLiteral("gray"));
  completed->addItem(QStringLiteral("Fade original colors"), QStringLiteral("fade"));
  completed->addItem(QStringLiteral("Hide completed"), QStringLiteral("hide"));
  // findData() gives -1 for a key it does not know, and the first entry is then selected. This
  // happens before the connection below, so opening the dialog does not change the style.
  completed->setCurrentIndex(std::max(0, completed->findData(m_state->completedStyle())));
  connect(completed, &QComboBox::currentIndexChanged, m_state,
          [state = m_state, completed](int) { state->setCompletedStyle(completed->currentData().toString()); });
  card.content->addWidget(completed);
  QPushButton* done = addCardAction(card, ButtonKind::filled, QStringLiteral("Done"), "appearanceDone");
  ModalOverlay* overlay = openCard(this, card, 340);
  connect(done, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  QPointer<PortableChartScreen> self(this);
  // Bound to closed and not to the Done button, so the appearance is stored however the dialog is
  // closed.
  connect(overlay, &ModalOverlay::closed, this, [self] {
    if (self) self->m_state->storeAppearance(true);
  });
}

void PortableChartScreen::sourceReview() {
  const QJsonObject& settings = m_state->settings();
  const QJsonValue stored = settings.value(portable_settings::sourceBytes);
  // A missing setting reads as an undefined value and is not a string either, so a project without
  // a source ends here.
  if (!stored.isString()) {
    return message(
        QStringLiteral("This project has no attached source. Its OXS chart is the original editable content."));
  }
  // The estimate below ignores padding and can be up to two bytes too high, hence the allowance of
  // 3. A source of exactly 52,428,800 bytes is estimated at 52,428,801 and must still pass.
  const QString encoded = stored.toString();
  // Base64 holds three bytes in four characters: refuse a source past the limit before decoding it.
  if (encoded.size() / 4 * 3 > kMaxSourceBytes + 3) {
    return message(QStringLiteral("The attached source exceeds the 50 MB limit and cannot be shown."));
  }
  // With this option a character outside the alphabet makes the whole decoding fail instead of
  // being skipped, so damaged data is reported and not shown in part.
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The exact size is known only after decoding, so the limit is applied once more without the
  // allowance.
  if (!decoded || decoded.decoded.size() > kMaxSourceBytes) {
    return message(QStringLiteral("The attached source is damaged and cannot be shown. The chart is unchanged."));
  }
  // QByteArray shares its data between copies, so keeping the bytes in the download handler does
  // not duplicate the source.
  const QByteArray bytes = decoded.decoded;
  const QString extension = settings.value(portable_settings::sourceExtension).toString();
  const QJsonValue sourceName = settings.value(portable_settings::sourceName);
  // Covers a missing name as well as a value of another type.
  const QString name = sourceName.isString() ? sourceName.toString() : QStringLiteral("Original");

  DialogCard card =
      makeDialogCard(QStringLiteral("sourceReviewDialog"), QStringLiteral("Original source and import review"), true);
  const QJsonValue review = settings.value(portable_settings::importReview);
  if (review.isObject()) {
    for (const QString& line : portableImportReviewLines(review.toObject())) addText(card.content, line, card.panel);
  }
  QPushButton* download = makeButton(ButtonKind::outlined, QStringLiteral("Download original source"),
                                     MaterialIcon::download, card.panel);
  download->setObjectName(QStringLiteral("downloadOriginalSource"));
  card.content->addWidget(download, 0, Qt::AlignLeft);
  QWidget* preview = nullptr;
  // Only the extension "pdf" picks the PDF preview. Any other source is tried as an image from its
  // contents, whatever its extension, and gets a plain sentence if it cannot be decoded.
  if (extension == u"pdf") {
    addText(card.content, QStringLiteral("If the embedded preview is blank, open or download the original to review it."),
            card.panel);
    preview = new PortablePdfSource(bytes, card.panel);
  } else if (const QImage image = QImage::fromData(bytes); !image.isNull()) {
    preview = new PortableImageSource(image, card.panel);
  } else {
    preview = makeLabel(QStringLiteral("Original image preview is unavailable. Your source file was not changed."),
                        TextStyle::bodyMedium, card.panel);
    static_cast<QLabel*>(preview)->setWordWrap(true);
    preview->setObjectName(QStringLiteral("sourcePreviewUnavailable"));
  }
  // Each branch above sets the preview, so the pointer is valid here, and the card keeps the same
  // height for all of them.
  preview->setFixedHeight(400);
  card.content->addWidget(preview);
  QPushButton* close = addCardAction(card, ButtonKind::filled, QStringLiteral("Close"), "sourceClose");
  ModalOverlay* overlay = openCard(this, card, 720);
  connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  QPointer<PortableChartScreen> self(this);
  // Hands over the decoded bytes unchanged, so it also works when no preview could be made. The
  // dialog stays open, and the review can go on afterwards.
  connect(download, &QPushButton::clicked, this, [self, bytes, extension, name] {
    if (!self) return;
    Task(self.data(), openOriginalBytes(bytes, extension, name, self->m_saveTarget)).onFailed([self](std::exception_ptr error) {
      if (self) self->message(QStringLiteral("Download failed: ") + failureText(error));
    });
  });
}

void PortableChartScreen::help() {
  // The title is left empty because the show helper below sets it for the first page and again at
  // every step.
  DialogCard card = makeDialogCard(QStringLiteral("portableTourDialog"), QString(), true);
  QLabel* pageTitle = makeLabel(QString(), TextStyle::titleMedium, card.panel);
  pageTitle->setObjectName(QStringLiteral("tourPageTitle"));
  pageTitle->setWordWrap(true);
  card.content->addWidget(pageTitle);
  card.content->addSpacing(8);
  QLabel* pageText = addText(card.content, QString(), card.panel);
  pageText->setObjectName(QStringLiteral("tourPageText"));
  card.content->addStretch();
  QPushButton* close = addCardAction(card, ButtonKind::text, QStringLiteral("Close tour"), "tourClose");
  QPushButton* back = addCardAction(card, ButtonKind::text, QStringLiteral("Back"), "tourBack");
  QPushButton* next = addCardAction(card, ButtonKind::filled, QStringLiteral("Next"), "tourNext");
  // Shared, because the handlers outlive this method and must all move the same page number. It
  // has to stay between 0 and kTourPageCount - 1, as it indexes the table without a check.
  auto page = std::make_shared<int>(0);
  // Redraws the dialog for the current page. Page 0 reads "1/6" and has no Back button; page 5
  // reads "6/6", and its Next button says "Finish".
  const auto show = [=] {
    card.title->setText(QStringLiteral("Take a tour \u00B7 %1/%2").arg(*page + 1).arg(kTourPageCount));
    pageTitle->setText(QString::fromUtf8(kTourPages[*page].title));
    pageText->setText(QString::fromUtf8(kTourPages[*page].text));
    back->setVisible(*page > 0);
    next->setText(*page + 1 < kTourPageCount ? QStringLiteral("Next") : QStringLiteral("Finish"));
  };
  show();
  ModalOverlay* overlay = openCard(this, card, 440);
  // Starts the keyboard focus on Next, so the tour can be stepped through without the mouse.
  next->setFocus();
  connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  connect(back, &QPushButton::clicked, overlay, [=] {
    *page = std::max(0, *page - 1);
    show();
  });
  connect(next, &QPushButton::clicked, overlay, [=] {
    // On the last page the same button closes the tour, so the number does not run past the table.
    if (*page + 1 >= kTourPageCount) return overlay->dismiss();
    ++*page;
    show();
  });
  QPointer<PortableChartScreen> self(this);
  // However the tour is closed, the focus goes back to the chart, so its keyboard controls work
  // again without a click.
  connect(overlay, &ModalOverlay::closed, this, [self] {
    if (self) self->focusAfterDialog();
  });
}

}  // namespace velmorin::app

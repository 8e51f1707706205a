/*
 * Shows one ChartDocument and passes the user's commands on to it: the document holds the chart,
 * its palette and its filter, while the screen keeps little more than layout and display state.
 * Buttons, grid keys, the quick wheel and the back arrow call the document or the actions object,
 * and the document's changed signal comes back to refreshUi, which sets the widgets from the
 * current state. buildUi has to run before the first refreshUi, as the widgets are used there
 * without checks. The initial chart is opened by the first show event, not by the constructor.
 * Area marking is simply a different tool set on the canvas.
 */
#include "app/screens/chart_viewer_screen.h"

#include "app/controllers/counts.h"
#include "app/controllers/error_messages.h"
#include "app/controllers/palette_view.h"
#include "app/platform/keep_awake.h"
#include "app/theme/app_theme.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/cell_inspector.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/chart_tools.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/quick_wheel.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/viewer_palette.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace velmorin::app {
namespace {

// In widget pixels; 599 is narrow, 600 is already wide.
constexpr int kNarrowWidth = 600;

// The edit an edit's message offers to undo: the newest edit of its chart.
struct NoticedEdit {
  std::optional<QString> path;
  quint64 pushes = 0;
  int size = 0;
  // Path, pushes and size must all agree for two values to mean the same edit; undoNoticedEdit
  // decides by this comparison alone.
  bool operator==(const NoticedEdit&) const = default;
};

NoticedEdit newestEdit(const ChartDocument& document) {
  return {document.path(), document.undoHistory().pushes(), document.undoHistory().size()};
}

// The Undo of an edit's message: made once the document offers Undo (a
// redraw, a load or a queued edit puts it off, and the document refuses it
// meanwhile), while that edit is still the newest of the chart shown. After
// a later edit, or with the history cleared, that edit cannot be undone
// alone, which is said; with another chart shown its history went with it.
void undoNoticedEdit(QWidget* screen, ChartDocument* document, const NoticedEdit& edit) {
  const NoticedEdit newest = newestEdit(*document);
  if (newest.path != edit.path) return;
  if (newest != edit) {
    return showSnackBar(screen, QStringLiteral("Nothing was undone: the chart changed after that edit."));
  }
  if (document->canUndo()) return document->undo();
  // The handle is shared with the slot so that the slot can end its own connection. With the
  // screen as context, the waiting also ends when the screen is destroyed.
  auto waiting = std::make_shared<QMetaObject::Connection>();
  *waiting = QObject::connect(document, &ChartDocument::changed, screen, [screen, document, edit, waiting] {
    // Waits on only while Undo is still refused and the edit is still the newest. Any other case
    // goes through the checks above again, which then undo, show the message or do nothing.
    if (!document->canUndo() && newestEdit(*document) == edit) return;
    // Disconnected before the retry, or a changed signal sent during the undo would run this slot
    // a second time.
    QObject::disconnect(*waiting);
    undoNoticedEdit(screen, document, edit);
  });
}

// The toolbar's button for an action: it shows the action's icon, tooltip
// and state, and triggers it.
// A toolbar button in the icon buttons' style; its action gives it its icon.
QToolButton* iconButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setProperty("velmorinRole", QStringLiteral("icon"));
  button->setIconSize(QSize(24, 24));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QToolButton* toolbarButtonFor(QAction* action, QWidget* parent) {
  QToolButton* button = iconButton(parent);
  button->setDefaultAction(action);
  return button;
}

// The area-marking button: a tap switches area marking, a long press its
// direction; it shows the tap's action.
QToolButton* spanButtonFor(QAction* toggle, QAction* direction, QWidget* parent) {
  // The toggle is not made the button's default action, because a click would then trigger it even
  // at the end of a long press. Its looks are copied by hand instead.
  QToolButton* button = iconButton(parent);
  button->setCheckable(true);
  auto mirror = [button, toggle] {
    button->setIcon(toggle->icon());
    button->setToolTip(toggle->toolTip());
    button->setEnabled(toggle->isEnabled());
    button->setChecked(toggle->isChecked());
  };
  QObject::connect(toggle, &QAction::changed, button, mirror);
  // The changed signal reports later changes only, so the present state is copied once here.
  mirror();
  auto* hold = new QTimer(button);
  hold->setSingleShot(true);
  hold->setInterval(500);
  auto held = std::make_shared<bool>(false);
  // A press of 200 ms stops the timer in time and its click triggers the toggle; one of 700 ms
  // triggers the direction after 500 ms and its click is swallowed. The flag is cleared on each
  // press, since a release outside the button brings no click that would clear it.
  QObject::connect(button, &QToolButton::pressed, hold, [hold, held] {
    *held = false;
    hold->start();
  });
  QObject::connect(hold, &QTimer::timeout, direction, [direction, held] {
    *held = true;
    direction->trigger();
  });
  QObject::connect(button, &QToolButton::released, hold, &QTimer::stop);
  // Qt sends released before clicked, so the timer has stopped and the flag is final by now. The
  // exchange reads and resets it in one step.
  QObject::connect(button, &QToolButton::clicked, toggle, [toggle, held, mirror] {
    if (!std::exchange(*held, false)) toggle->trigger();
    // A checkable button flips its own check on a click, also when the click was swallowed, and
    // that has to be put back to the action's state.
    mirror();  // the check follows area marking, not the press
  });
  return button;
}

}  // namespace

// The stitching progress under the summary: a rounded track filled from the
// left by the marked share, in thousandths. A new share is painted with the
// next frame (a progress bar repaints at once when its value changes, which
// costs the viewer's opening a whole styled paint of its own).
class ProgressLine : public QWidget {
 public:
  explicit ProgressLine(QWidget* parent) : QWidget(parent) {}
  void setValue(int thousandths) {
    thousandths = std::clamp(thousandths, 0, 1000);
    // refreshUi sets the value on each call, so an unchanged one returns without asking for a
    // repaint.
    if (thousandths == m_value) return;
    m_value = thousandths;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half the height as radius makes the ends full half circles.
    const qreal radius = height() / 2.0;
    painter.setBrush(themeColor(ColorRole::surfaceContainerHighest));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    if (m_value == 0) return;
    painter.setBrush(themeColor(ColorRole::primary));
    // With a width of 300 and a value of 250 the filled part is 75 wide. Dividing by 1000.0 keeps
    // the fraction, which antialiasing can show.
    painter.drawRoundedRect(QRectF(0, 0, width() * m_value / 1000.0, height()), radius, radius);
  }

 private:
  int m_value = 0;
};

// The document is created before the body runs because buildUi hands it to the canvas, the tools
// and the palette panel by reference.
ChartViewerScreen::ChartViewerScreen(std::optional<QString> initialPath, QString brand, EngineServices services,
                                     QWidget* parent)
    : QWidget(parent),
      m_initialPath(std::move(initialPath)),
      m_document(std::make_unique<ChartDocument>(std::move(brand), services)) {
  setObjectName(QStringLiteral("chartViewerScreen"));
  buildUi();
  connect(m_document.get(), &ChartDocument::changed, this, &ChartViewerScreen::refreshUi);
  connect(m_document.get(), &ChartDocument::notice, this, &ChartViewerScreen::showNotice);
  connect(m_document.get(), &ChartDocument::failed, this, &ChartViewerScreen::showFailure);
  // setKeepAwake only remembers the wish while no chart is open; it takes effect here, once one
  // is.
  connect(m_document.get(), &ChartDocument::opened, this, [this] {
    if (m_keepAwake) KeepAwake::instance().setEnabled(true);
  });
  // No signal has come from the document yet, so the first state is filled in directly.
  refreshUi();
}

ChartViewerScreen::~ChartViewerScreen() {
  // KeepAwake is one instance for the whole application and would otherwise stay on after the
  // viewer has gone.
  KeepAwake::instance().setEnabled(false);
  // Keeps signals sent during the teardown below from reaching slots that use widgets already
  // deleted.
  m_document->disconnect(this);
  // The canvas and the panel watch the document: they go first.
  delete std::exchange(m_palette, nullptr);
  delete std::exchange(m_canvas, nullptr);
}

// Accepts a path only until the first show event and returns false afterwards, even if that event
// found no path to open.
bool ChartViewerScreen::setInitialPath(const QString& path) {
  if (m_initialOpened) return false;
  m_initialPath = path;
  return true;
}

void ChartViewerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_initialOpened) {
    // Show events come again whenever the screen returns, so the flag is set first and the chart
    // is opened just once.
    m_initialOpened = true;
    if (!m_initialPath) return;
    // With the summary known, the engine draws while the first frame is
    // painted; otherwise the first frame comes first.
    if (m_knownSummary) {
      // The exchange passes the preview on and empties the member, as it is meant for this first
      // opening only.
      m_document->open(*m_initialPath, m_knownSummary, std::exchange(m_firstPreview, std::nullopt));
    } else {
      QTimer::singleShot(0, this, [this] { m_document->open(*m_initialPath); });
    }
  }
}

// The order matters: the canvas comes before the tools and the panel that refer to it, and
// m_actions before buildAppBar and the buttons that connect to it.
void ChartViewerScreen::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_appBar = new AppBar(QStringLiteral("Pattern viewer"), true, this);
  connect(m_appBar, &AppBar::backRequested, this, &ChartViewerScreen::handleBack);
  layout->addWidget(m_appBar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(8);
  layout->addWidget(body, 1);

  m_canvas = new ChartCanvas(*m_document, body);
  m_tapTool = std::make_unique<TapMarkTool>(*m_canvas, *m_document);
  m_areaTool = std::make_unique<AreaMarkTool>(*m_canvas, *m_document);
  // Tapping is the starting mode; setSpanMode later swaps the area tool in and out.
  m_canvas->setTool(m_tapTool.get());
  connect(m_canvas, &ChartCanvas::longPressed, this, &ChartViewerScreen::openQuickWheel);
  connect(m_canvas, &ChartCanvas::cursorChanged, this, &ChartViewerScreen::refreshUi);
  connect(m_canvas, &ChartCanvas::keyPressed, this, &ChartViewerScreen::handleGridKey);
  m_actions = std::make_unique<ChartViewerActions>(*this);
  connect(m_canvas, &ChartCanvas::openChartRequested, m_actions.get(), &ChartViewerActions::pickFile);

  buildAppBar();

  auto* top = new QHBoxLayout;
  m_openButton = makeButton(ButtonKind::outlined, QStringLiteral("Open chart…"), MaterialIcon::folderOpen, body);
  connect(m_openButton, &QPushButton::clicked, m_actions.get(), &ChartViewerActions::pickFile);
  top->addWidget(m_openButton);
  m_summaryLine = makeLabel(QString(), TextStyle::bodyMedium, body);
  // The Ignored policy keeps a long title from widening the window: the label takes the width that
  // is left and no more.
  m_summaryLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_summaryLine->setObjectName(QStringLiteral("chartSummaryLine"));
  top->addWidget(m_summaryLine, 1);
  column->addLayout(top);

  m_progressBar = new ProgressLine(body);
  m_progressBar->setObjectName(QStringLiteral("chartProgressBar"));
  m_progressBar->setFixedHeight(6);
  column->addWidget(m_progressBar);
  m_progressLine = makeLabel(QString(), TextStyle::bodySmall, body);
  m_progressLine->setObjectName(QStringLiteral("chartProgress"));
  m_progressLine->setFont(VelmorinTextStyles::code(m_progressLine->font()));
  column->addWidget(m_progressLine);
  m_errorBox = new MessageBox("errorBox", body);
  m_errorBox->setObjectName(QStringLiteral("chartErrorCard"));
  column->addWidget(m_errorBox);
  // The engine's own words under the sentence, to quote when asking for help.
  m_errorDetails = makeLabel(QString(), TextStyle::bodySmall, body);
  m_errorDetails->setObjectName(QStringLiteral("chartErrorDetails"));
  m_errorDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(m_errorDetails);
  m_importReport = new QWidget(body);
  m_importReport->setObjectName(QStringLiteral("importReport"));
  auto* reportColumn = new QVBoxLayout(m_importReport);
  reportColumn->setContentsMargins(0, 0, 0, 0);
  reportColumn->setSpacing(6);
  m_importChecks = makeLabel(QString(), TextStyle::bodyMedium, m_importReport);
  m_importChecks->setObjectName(QStringLiteral("importReportChecks"));
  m_importChecks->setWordWrap(true);
  reportColumn->addWidget(m_importChecks);
  // Has to start hidden, because showImportReport returns early while there is no report and none
  // was shown before, and so would not hide it.
  m_importReport->hide();
  column->addWidget(m_importReport);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* previewColumn = new QVBoxLayout;
  previewColumn->setSpacing(8);
  auto* controls = new QHBoxLayout;
  m_markArea = makeButton(ButtonKind::outlined, QStringLiteral("Mark area"), MaterialIcon::selectAll, body);
  m_markArea->setCheckable(true);
  m_markArea->setToolTip(QStringLiteral("Drag a rectangle to mark progress in the visible colors"));
  // The two area buttons are in no exclusive group. Pressing "Unmark area" while "Mark area" is on
  // only turns the direction, pressing the checked one ends the mode, and refreshUi then sets both
  // checks.
  connect(m_markArea, &QPushButton::clicked, this, [this](bool on) { setSpanMode(on, false); });
  m_unmarkArea = makeButton(ButtonKind::outlined, QStringLiteral("Unmark area"), MaterialIcon::selectAll, body);
  m_unmarkArea->setCheckable(true);
  m_unmarkArea->setToolTip(QStringLiteral("Drag a rectangle to remove progress in the visible colors"));
  connect(m_unmarkArea, &QPushButton::clicked, this, [this](bool on) { setSpanMode(on, true); });
  auto* tour = makeButton(ButtonKind::text, QStringLiteral("Take a tour"), MaterialIcon::helpOutline, body);
  tour->setObjectName(QStringLiteral("viewerTourButton"));
  connect(tour, &QPushButton::clicked, m_actions.get(), &ChartViewerActions::takeViewerTour);
  m_cursorLabel = makeLabel(QString(), TextStyle::bodySmall, body);
  m_cursorLabel->setObjectName(QStringLiteral("chart-grid-position"));
  for (QWidget* w : std::initializer_list<QWidget*>{m_markArea, m_unmarkArea, tour, m_cursorLabel})
    controls->addWidget(w);
  controls->addStretch();
  previewColumn->addLayout(controls);
  previewColumn->addWidget(m_canvas, 1);
  row->addLayout(previewColumn, 1);
  m_palette = new ViewerPalettePanel(*m_document, *m_canvas, body);
  connect(m_palette, &ViewerPalettePanel::projectPlanWanted, m_actions.get(), &ChartViewerActions::openProjectPlan);
  row->addWidget(m_palette);
  column->addLayout(row, 1);

  // The bottom dock of the narrow layout.
  m_dock = new QWidget(body);
  m_dock->setObjectName(QStringLiteral("viewerDock"));
  auto* dock = new QHBoxLayout(m_dock);
  dock->setContentsMargins(0, 0, 0, 0);
  m_filterLabel = makeLabel(QStringLiteral("All colors"), TextStyle::bodySmall, m_dock);
  m_clearFilter = makeIconButton(MaterialIcon::close, QStringLiteral("Show every color again"), m_dock);
  connect(m_clearFilter, &QToolButton::clicked, this, [this] { m_document->setFilter(std::nullopt); });
  // The dock's text button for the undo action: its state and tooltip are the action's.
  m_undoButton = makeButton(ButtonKind::text, QStringLiteral("Undo"), MaterialIcon::undo, m_dock);
  QAction* undo = m_actions->undoAction();
  // Same pattern as the area-marking button: the action's state is copied on each change and once
  // at the start, while the button keeps its own text and style.
  auto mirrorUndo = [this, undo] {
    m_undoButton->setEnabled(undo->isEnabled());
    m_undoButton->setToolTip(undo->toolTip());
  };
  connect(undo, &QAction::changed, m_undoButton, mirrorUndo);
  connect(m_undoButton, &QPushButton::clicked, undo, &QAction::trigger);
  mirrorUndo();
  m_nextCluster =
      makeButton(ButtonKind::text, QStringLiteral("Next cluster of this color"), MaterialIcon::zoomIn, m_dock);
  connect(m_nextCluster, &QPushButton::clicked, m_palette, &ViewerPalettePanel::zoomToNextCluster);
  m_dockPalette = makeButton(ButtonKind::text, QStringLiteral("Palette"), MaterialIcon::palette, m_dock);
  connect(m_dockPalette, &QPushButton::clicked, m_palette, &ViewerPalettePanel::showSheet);
  dock->addWidget(m_filterLabel);
  dock->addWidget(m_clearFilter);
  dock->addStretch();
  for (QWidget* w : std::initializer_list<QWidget*>{m_undoButton, m_nextCluster, m_dockPalette}) dock->addWidget(w);
  column->addWidget(m_dock);
}

void ChartViewerScreen::buildAppBar() {
  // The wide toolbar, "Tune detection" and the overflow menu.
  QAction* span = m_actions->action(ViewerMenuAction::toggleSpanMode);
  for (QAction* action : m_actions->toolbarActions()) {
    QToolButton* button = action == span
                              ? spanButtonFor(span, m_actions->action(ViewerMenuAction::toggleSpanUnmark), m_appBar)
                              : toolbarButtonFor(action, m_appBar);
    button->setObjectName(QStringLiteral("viewerToolbar%1").arg(m_toolbar.size() + 1));
    // Buttons are kept in the order of toolbarActions(), since refreshUi matches the two lists by
    // index.
    m_toolbar.append(button);
    m_appBar->addAction(button);
  }
  m_tune = new QToolButton(m_appBar);
  m_tune->setObjectName(QStringLiteral("tuneDetection"));
  m_tune->setIcon(materialIcon(MaterialIcon::tune, themeColor(ColorRole::primary)));
  m_tune->setText(QStringLiteral("Tune detection"));
  m_tune->setToolTip(QStringLiteral("Tune detection"));
  connect(m_tune, &QToolButton::clicked, m_actions.get(), &ChartViewerActions::reparseFromSource);
  m_appBar->addAction(m_tune);
  auto* menuButton = makeIconButton(MaterialIcon::moreVert, QStringLiteral("More actions"), m_appBar);
  menuButton->setObjectName(QStringLiteral("viewerMenuButton"));
  auto* menu = new QMenu(menuButton);
  // Filled anew on each opening, because the choice of actions depends on the layout of the
  // moment. clear() deletes only actions the menu itself owns, so those of m_actions survive it.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    menu->addActions(menuActions());
  });
  menuButton->setMenu(menu);
  menuButton->setPopupMode(QToolButton::InstantPopup);
  m_appBar->addAction(menuButton);
}

// Reads everything from the document again instead of tracking what changed, so it can be called
// after any event once buildUi has run. Its setChecked calls emit no clicked signal and so do not
// start another command.
void ChartViewerScreen::refreshUi() {
  const ChartDocument& d = *m_document;
  // Another chart: the cursor and the last cell were the old one's.
  if (d.path() != m_shownPath) {
    // Stored before the cursor is cleared: should that emit cursorChanged, the nested refresh
    // finds the path up to date and does not clear again.
    m_shownPath = d.path();
    m_canvas->clearCursor();
  }
  // Area marking has to wait for the redraw as well; opening a chart, clearing the filter and the
  // dock's palette button wait only for the document's work.
  const bool idle = !d.busy() && !d.rendering();
  m_appBar->setTitle(appBarTitle());
  m_openButton->setVisible(!m_narrow);
  m_canvas->setEmptyStateButtonShown(m_narrow);
  m_openButton->setEnabled(!d.busy());
  if (const auto& summary = d.summary()) {
    QString line;
    // The narrow line has no room for the title, which the app bar shows in both layouts.
    if (!m_narrow)
      line = (d.displayTitle().isEmpty() ? QStringLiteral("(untitled)") : d.displayTitle()) + QStringLiteral("  ·  ");
    line += QString::number(summary->width()) + QStringLiteral("×") + QString::number(summary->height()) +
            QStringLiteral(" stitches  ·  ") + colorCountText(summary->paletteSize());
    if (!d.editable()) line += QStringLiteral("  ·  view-only");
    m_summaryLine->setText(line);
  } else {
    m_summaryLine->clear();
  }
  const qint64 total = d.totalCount();
  // The check for a total above 0 also guards the division below.
  const bool progress = d.editable() && !d.previewPng().isEmpty() && total > 0;
  m_progressBar->setVisible(progress);
  m_progressLine->setVisible(progress);
  if (progress) {
    // In thousandths, as ProgressLine expects: 250 of 2000 stitches give 125.
    m_progressBar->setValue(int(std::llround(1000.0 * double(d.markedCount()) / double(total))));
    m_progressLine->setText(d.progressText());
  }
  m_errorBox->setText(d.errorText().value_or(QString()));
  const QString details = d.errorDetailsText().value_or(QString());
  m_errorDetails->setText(details.isEmpty() ? QString() : QStringLiteral("Details: ") + details);
  m_errorDetails->setVisible(!details.isEmpty());
  showImportReport(d.importReportToCheck());
  const bool canMark = d.editingOffered();
  m_markArea->setVisible(canMark);
  m_unmarkArea->setVisible(canMark);
  m_markArea->setEnabled(idle);
  m_unmarkArea->setEnabled(idle);
  // At most one of the two can be checked, since both depend on the same mode and on opposite
  // directions.
  m_markArea->setChecked(spanMode() && !spanUnmark());
  m_unmarkArea->setChecked(spanMode() && spanUnmark());
  m_dock->setVisible(m_narrow && !d.palette().isEmpty());
  m_undoButton->setVisible(canMark);
  m_dockPalette->setEnabled(!d.busy());
  // The colour is named by its number, else its name, else its palindex with a "#".
  if (const PaletteEntry* filtered = d.filteredEntry()) {
    const QString name = !filtered->number().isEmpty() ? filtered->number()
                         : !filtered->name().isEmpty() ? filtered->name()
                                                       : QStringLiteral("#") + QString::number(filtered->palindex());
    // With 100 stitches and 30 marks this gives 70. The clamped count keeps the number from going
    // below 0.
    const qint64 left = filtered->stitchCount() - clampedMarked(*filtered);
    m_filterLabel->setText(name + QStringLiteral("  ·  ") + QString::number(left) + QStringLiteral(" left"));
  } else {
    m_filterLabel->setText(QStringLiteral("All colors"));
  }
  m_clearFilter->setVisible(d.filteredEntry() != nullptr);
  m_clearFilter->setEnabled(!d.busy());
  m_nextCluster->setVisible(d.filteredEntry() != nullptr && !d.clusters().isEmpty());
  const auto cursor = m_canvas->gridCursor();
  // The grid keys reach the canvas only while it has the focus, so the position is shown only
  // then. Cells count from 0 and the text from 1: cell (0, 0) reads "Column 1 · Row 1".
  if (cursor && m_canvas->hasFocus()) {
    m_cursorLabel->setText(QStringLiteral("Column ") + QString::number(cursor->x + 1) + QStringLiteral(" · Row ") +
                           QString::number(cursor->y + 1));
  } else {
    m_cursorLabel->clear();
  }
  // Comes before the toolbar loop, which reads the actions' visibility.
  m_actions->refresh();
  // The toolbar is the wide layout's; each button shows while its action is offered.
  const QList<QAction*> tools = m_actions->toolbarActions();
  // Relies on toolbarActions() giving as many actions in the same order as when buildAppBar made
  // the buttons.
  for (int i = 0; i < m_toolbar.size(); ++i) m_toolbar[i]->setVisible(!m_narrow && tools[i]->isVisible());
  m_tune->setVisible(d.editable() && d.sourcePath().has_value());
  m_tune->setEnabled(!d.busy() && Router::canOpen<ManualCornerRoute>());
  m_tune->setToolButtonStyle(m_narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  m_palette->setVisible(!m_narrow && !d.palette().isEmpty());
  m_palette->refresh();
}

QString ChartViewerScreen::appBarTitle() const {
  const QString title = m_document->displayTitle();
  return title.isEmpty() ? QStringLiteral("Pattern viewer") : title;
}

void ChartViewerScreen::showMessage(const QString& text, int durationMs) { showSnackBar(this, text, durationMs); }

// Runs on each refresh, so an unchanged report returns at once and the card is neither rebuilt nor
// made to flicker.
void ChartViewerScreen::showImportReport(const std::optional<AnalysisReport>& report) {
  if (report == m_shownReport) return;
  m_shownReport = report;
  if (m_importCard) {
    // deleteLater leaves the old card alive until the event loop runs again; hiding it takes it
    // out of the layout straight away.
    m_importCard->hide();
    m_importCard->deleteLater();
    m_importCard = nullptr;
  }
  m_importReport->setVisible(report.has_value());
  if (!report) return;
  QPointer<ChartViewerScreen> self(this);
  // The card's callback gets its own copy of the report, so it can still open the sheet after the
  // document has moved on.
  const AnalysisReport shown = *report;
  m_importCard = new ParseReportCard(shown, [self, shown] {
    // The sheet takes a future; as the report is already there, it is wrapped in one that is
    // finished.
    if (self) showParseReportSheet(self, QtFuture::makeReadyFuture(shown));
  }, m_importReport);
  // Index 0 puts the card above the label with the checks, which stays in the layout for good.
  static_cast<QVBoxLayout*>(m_importReport->layout())->insertWidget(0, m_importCard);
  const QStringList checks = importReportCheckLines(shown);
  m_importChecks->setText(checks.join(QLatin1Char(' ')));
  m_importChecks->setVisible(!checks.isEmpty());
}

void ChartViewerScreen::showNotice(const DocumentNotice& notice) {
  // Takes older messages down first, so that an Undo offered for an earlier edit does not remain
  // on screen beside the new one.
  hideSnackBars(this);
  if (!notice.offerUndo) return showMessage(notice.text, notice.durationMs);
  // A message offering Undo is dropped while the screen is not visible; one without goes through
  // showMessage above.
  if (!isVisible()) return;
  QPointer<ChartViewerScreen> self(this);
  // Noted when the message appears, not when Undo is pressed; the difference between the two
  // moments is how a later edit is noticed.
  const NoticedEdit edit = newestEdit(*m_document);
  showSnackBar(this, notice.text, notice.durationMs, SnackBarAction{QStringLiteral("Undo"), [self, edit] {
                                                                      if (self) undoNoticedEdit(self, self->document(), edit);
                                                                    }});
}

void ChartViewerScreen::showFailure(const EngineError& error, Operation operation) {
  // Edits of a cell keep their message the default time, every other edit 3 seconds.
  const int duration = operation == Operation::edit || operation == Operation::save ? 4000 : 3000;
  showMessage(errorMessage(error, operation), duration);
}

// Turning it on without an open chart only stores the wish, which the opened handler carries out
// later. Turning it off works at once.
void ChartViewerScreen::setKeepAwake(bool on) {
  m_keepAwake = on;
  KeepAwake::instance().setEnabled(on && m_document->path().has_value());
  refreshUi();
}

// --- Area marking, back --------------------------------------------------------

void ChartViewerScreen::setSpanMode(bool on, bool unmark) {
  // The direction is set even when the mode is switched off, so it is what the next use starts
  // with.
  m_areaTool->setUnmarks(unmark);
  // The cast gives both branches a common type, which two unrelated smart pointers' raw types
  // would not have.
  m_canvas->setTool(on ? static_cast<ChartTool*>(m_areaTool.get()) : m_tapTool.get());
  // Changing the tool does not touch the document, so no changed signal would bring the buttons up
  // to date.
  refreshUi();
}

// Read from the canvas instead of a flag of its own, so mode and tool cannot disagree.
bool ChartViewerScreen::spanMode() const { return m_canvas->tool() == m_areaTool.get(); }

bool ChartViewerScreen::spanUnmark() const { return m_areaTool->unmarks(); }

QString ChartViewerScreen::spanModeTooltip() const {
  const QString d = spanUnmark() ? QStringLiteral("unmark") : QStringLiteral("mark");
  if (spanMode()) {
    return QStringLiteral("Rectangle ") + d + QStringLiteral(": on — drag to ") + d +
           QStringLiteral(" an area (long-press to switch direction)");
  }
  return QStringLiteral("Rectangle ") + d + QStringLiteral(": drag to ") + d +
         QStringLiteral(" an area (long-press to switch direction)");
}

// Each back step removes one layer, area marking before the filter. With both active it takes
// three steps to leave: marking off, filter off, close.
ViewerBackIntent ChartViewerScreen::backIntent() const {
  if (spanMode()) return ViewerBackIntent::clearSpan;
  if (m_document->filter()) return ViewerBackIntent::clearFilter;
  return ViewerBackIntent::leave;
}

void ChartViewerScreen::handleBack() {
  switch (backIntent()) {
    case ViewerBackIntent::clearSpan:
      // Passes the current direction back in so that leaving the mode does not reset it.
      return setSpanMode(false, spanUnmark());
    case ViewerBackIntent::clearFilter:
      return m_document->setFilter(std::nullopt);
    case ViewerBackIntent::leave:
      // The screen does not close itself; whoever is connected to this signal decides what
      // happens.
      emit closeRequested();
  }
}

// --- The grid keys ---------------------------------------------------------------

void ChartViewerScreen::handleGridKey(QKeyEvent* event) {
  // Combinations with these keys are left unaccepted for shortcuts elsewhere. The keypad modifier
  // is not among them, so the digits of a number pad work too.
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier)) return;
  const auto& summary = m_document->summary();
  if (!summary) return;
  const int key = event->key();
  const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
  // Rows count downwards, hence -1 for Up.
  const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
  if (dx != 0 || dy != 0) {
    // Accepted even when the cursor cannot move any further, so that an arrow key at the edge is
    // not passed on to a parent. Key repeat is welcome here, unlike for digits and Space.
    event->accept();
    if (const auto moved = moveGridCursor(m_canvas->gridCursor(), dx, dy, summary->width(), summary->height())) {
      m_canvas->selectCell(*moved);
      m_canvas->keepCellVisible(*moved);
    }
    return;
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    event->accept();
    // The digit is already accepted, so while the document works or redraws it is swallowed rather
    // than handled by someone else.
    if (event->isAutoRepeat() || m_document->busy() || m_document->rendering()) return;
    // 0 shows every colour; n the n-th colour of the palette's number keys.
    const int n = key - Qt::Key_0;
    if (n == 0) return m_document->setFilter(std::nullopt);
    // A number beyond the last keyed colour finds nothing and leaves the filter as it is.
    if (const auto palindex = m_document->shortcutPalindex(n)) m_document->setFilter(*palindex);
    return;
  }
  if (key == Qt::Key_Space) {
    event->accept();
    // A held Space would otherwise flip the same stitch back and forth.
    if (event->isAutoRepeat()) return;
    if (const auto cursor = m_canvas->gridCursor()) return m_document->toggleStitch(*cursor, true);
    // Without a cursor the first Space only places it in the top left cell, and the next one
    // marks. The size check leaves a chart without cells alone.
    if (summary->width() > 0 && summary->height() > 0) m_canvas->selectCell(Cell{0, 0});
  }
}

// --- Cell inspector and quick wheel ----------------------------------------------

void ChartViewerScreen::openCellInspector(qint64 x, qint64 y) {
  if (!m_document->path()) return;
  QPointer<ChartViewerScreen> self(this);
  const Cell cell{x, y};
  Task(this, m_document->inspect(cell))
      .then([this, self, cell](const CellInspection& inspected) {
        showCellInspector(this, inspected, m_document->palette(), m_document->brand(),
                          [self, cell](std::optional<InspectResult> result) {
                            // No result means that the inspector was closed without a choice.
                            if (!result || !self) return;
                            if (result->action == InspectResult::Action::unset) return self->m_document->clearCell(cell);
                            self->m_document->reassignCell(cell, result->palindex.value_or(0));
                          });
      })
      .onFailed([this](std::exception_ptr error) { showFailure(EngineError::of(error), Operation::edit); });
}

// The wheel opens at once, while the colour under the finger is still being looked up. The shared
// values below join the two: the lookup fills them, and the wheel and its actions read them,
// whichever comes first.
void ChartViewerScreen::openQuickWheel(QPointF globalPoint, QPointF previewPoint) {
  // Empty when the point lies outside the chart.
  const std::optional<Cell> cell = m_canvas->cellAt(previewPoint);
  auto highlight = std::make_shared<std::optional<QColor>>();
  auto touched = std::make_shared<std::optional<qint64>>();
  // A choice of the touched colour made before the colour has arrived,
  // made once it arrives.
  auto chosen = std::make_shared<std::function<void(qint64)>>();
  // With the colour known, the choice runs at once; otherwise it is stored and the lookup's answer
  // runs it. That keeps "Filter color" working for a user who is quicker than the lookup.
  const auto withTouched = [touched, chosen](std::function<void(qint64)> use) {
    if (*touched) return use(**touched);
    *chosen = std::move(use);
  };
  m_wheelOpen = true;
  ChartDocument* document = m_document.get();
  // Taken once at opening, so the actions follow the state in which the wheel was offered.
  const bool canEdit = document->editable();
  QList<QuickWheelAction> actions = {
      {QStringLiteral("Mark / unmark"), [this, previewPoint] { m_tapTool->markAt(previewPoint); }, {}},
      {QStringLiteral("Filter color"),
       [document, withTouched] { withTouched([document](qint64 palindex) { document->setFilter(palindex); }); },
       highlight},
      {QStringLiteral("Show all"), [document] { document->setFilter(std::nullopt); }, {}},
      {QStringLiteral("Mark all\nthis color"),
       [document, withTouched, canEdit] {
         if (canEdit) withTouched([document](qint64 palindex) { document->markColor(palindex, true); });
       },
       {}},
      {QStringLiteral("Inspect cell"),
       [this, cell, canEdit] {
         if (cell && canEdit) openCellInspector(cell->x, cell->y);
       },
       {}},
      {QStringLiteral("Cancel"), [] {}, {}},
  };
  QPointer<QuickWheelOverlay> wheel = showQuickWheel(this, globalPoint, actions, [this] { m_wheelOpen = false; });
  if (!cell || !canEdit) return;
  // The touched colour arrives while the wheel is open, or for a choice
  // made on it before, while the same chart is shown.
  const std::optional<QString> path = document->path();
  Task(this, document->stitchesUnder(*cell))
      .then([this, wheel, touched, highlight, chosen, path](const QList<StitchAtCell>& found) {
        // Nothing is stitched in this cell, so there is no colour to act on and a stored choice is
        // dropped.
        if (found.isEmpty()) return;
        *touched = found.first().palindex();
        // A stored choice means the wheel has been used already, so there is nothing left to
        // highlight. The exchange makes sure that the choice runs once.
        if (auto use = std::exchange(*chosen, nullptr)) {
          // palindex values belong to one chart; applied to another they could hit a different
          // colour.
          if (m_document->path() == path) use(**touched);
          return;
        }
        // Reached when no choice was waiting. If the wheel has closed meanwhile, the colour is of
        // no more use.
        if (!m_wheelOpen || !wheel) return;
        for (const PaletteEntry& entry : m_document->palette()) {
          if (entry.palindex() != **touched) continue;
          QColor colour = hexColor(entry.hex());
          colour.setAlphaF(0.35);
          *highlight = colour;
        }
        // The wheel's action shares the highlight value, so a repaint is enough to show the new
        // colour.
        wheel->update();
      });
}

// --- Layout and what the tests read ------------------------------------------------

void ChartViewerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < kNarrowWidth;
  // Resizing within one layout costs no refresh: going from 700 to 650 does nothing, going on to
  // 599 switches to the narrow one.
  if (narrow != m_narrow) {
    m_narrow = narrow;
    refreshUi();
  }
}

QList<QToolButton*> ChartViewerScreen::toolbarButtons() const {
  QList<QToolButton*> shown;
  for (QToolButton* button : m_toolbar) {
    // isHidden looks at the button alone, so the list is also right before the window itself is on
    // screen.
    if (!button->isHidden()) shown.append(button);
  }
  return shown;
}

// Compares only the start of the tooltip, because the rest can change with the state. Hidden
// buttons are not searched, so one whose action is not offered gives nullptr, as does the narrow
// layout.
QToolButton* ChartViewerScreen::toolbarButton(const QString& tooltipPrefix) const {
  for (QToolButton* button : toolbarButtons()) {
    if (button->toolTip().startsWith(tooltipPrefix)) return button;
  }
  return nullptr;
}

QList<QAction*> ChartViewerScreen::menuActions() const { return m_actions->menuActions(m_narrow); }

QList<PaletteRowTile*> ChartViewerScreen::paletteRows() const { return m_palette->rows(); }

QWidget* ChartViewerScreen::paletteSidebar() const { return m_palette; }

}  // namespace velmorin::app

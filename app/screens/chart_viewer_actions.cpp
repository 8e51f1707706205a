/*
 * Turns viewer commands into actions owned by the screen and carries out what they start. The
 * constructor makes the actions, gives them icons and keys, then connects each to the document,
 * the screen or a longer flow here. None of the handlers updates an action itself: refresh()
 * copies the state of the document and screen into texts, check marks, visibility and enabling,
 * and menuActions() relies on the visibility it set. The longer flows run in asynchronous steps,
 * so they copy the chart's path first and hold guarded pointers, since the screen may close or
 * show another chart before a step runs.
 */
#include "app/screens/chart_viewer_actions.h"

#include "app/platform/file_manager.h"

#include "app/controllers/chart_view_model.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/screens/velmorin_tour_dialog.h"
#include "app/services/library_destination.h"
#include "app/services/library_location.h"
#include "app/widgets/library_dialogs.h"
#include "app/services/incoming_files.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"
#include "app/widgets/viewer_palette.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

namespace velmorin::app {
namespace {

using A = ViewerMenuAction;

// The wide toolbar's buttons, in their order.
constexpr A kToolbar[] = {A::largerCells,  A::smallerCells,  A::toggleCellColors, A::toggleSymbols,
                          A::toggleEmbeddedFont, A::toggleSpanMode, A::portableCopy,     A::paletteEditor,
                          A::projectInfo,  A::saveAsOxs,     A::parseReport,      A::shoppingList};

// The menu's items: narrow ones are shown in the narrow layout only.
struct MenuRow {
  // An action and whether the wide layout leaves it out of the menu.
  A action;
  bool narrowOnly;
};
// The rows' order here is the order menuActions() returns, independent of the enum's: portableCopy
// comes before paletteEditor here but after it there. The twelve toolbar actions are narrow-only
// so that the wide layout does not offer them twice. openChart is narrow-only too, without being
// in kToolbar.
constexpr MenuRow kMenu[] = {
    {A::largerCells, true},       {A::smallerCells, true},     {A::toggleCellColors, true}, {A::toggleSymbols, true},
    {A::toggleEmbeddedFont, true}, {A::toggleSpanMode, true},   {A::portableCopy, true},     {A::paletteEditor, true},
    {A::projectInfo, true},       {A::saveAsOxs, true},        {A::parseReport, true},      {A::shoppingList, true},
    {A::toggleSpanUnmark, false}, {A::toggleKeepAwake, false}, {A::fitToScreen, false},     {A::fabricCalculator, false},
    {A::projectPlan, false},      {A::openChart, true},
};

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The theme's colour is fixed into the icon when it is made, so an icon already set on an action
// keeps the old colour until it is built again after a theme change.
QIcon iconOf(MaterialIcon icon, ColorRole role = ColorRole::onSurface) {
  return materialIcon(icon, currentTheme().color(role));
}

// The modification time of a file in milliseconds, or none when it cannot be read.
std::optional<qint64> modifiedOrNull(const QString& path) {
  // A missing file and an invalid time both give none, so a caller comparing two readings sees a
  // file that vanished or appeared as a change from or to none.
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  return modified.toMSecsSinceEpoch();
}

}  // namespace

// The screen becomes the Qt parent, which ties this object's life to it. The document is
// dereferenced at once, so the screen must already have one when this is constructed.
ChartViewerActions::ChartViewerActions(ChartViewerScreen& screen)
    : QObject(&screen), m_screen(screen), m_document(*screen.document()) {
  // Each label's position is the numeric value of its ViewerMenuAction: index 6 is
  // toggleSpanUnmark, "Rectangle drag". A value added to the enum needs its label at the same
  // position, or the later labels shift by one. It must also go before openChart, because
  // kViewerMenuActionCount is derived from that last value.
  const QString labels[kViewerMenuActionCount] = {
      QStringLiteral("Larger cells"),      QStringLiteral("Smaller cells"),
      QStringLiteral("Cell colors"),       QStringLiteral("Symbols"),
      QStringLiteral("Source PDF's font"), QStringLiteral("Rectangle mark"),
      QStringLiteral("Rectangle drag"),    QStringLiteral("Palette editor"),
      QStringLiteral("Open tracker and pattern editor copy"), QStringLiteral("Project info"),
      QStringLiteral("Save as OXS (editable copy)"), QStringLiteral("Import details"),
      QStringLiteral("Thread checklist"),  QStringLiteral("Fabric calculator"),
      QStringLiteral("Project plan"),      QStringLiteral("Keep screen on"),
      QStringLiteral("Fit to screen"),     QStringLiteral("Open chart…")};
  for (int i = 0; i < kViewerMenuActionCount; ++i) m_menu[std::size_t(i)] = make(labels[i]);
  m_undo = make(QStringLiteral("Undo"));
  m_inspect = make(QStringLiteral("Inspect cell"));
  m_leaveMode = make(QStringLiteral("Leave area marking or the color filter"));

  // The icons follow the theme.
  followTheme(&m_screen, [this] {
    // Only actions with a fixed icon are listed. The rectangle action's icon depends on the mode
    // as well as the theme, so it is drawn in refresh() instead.
    const std::pair<A, MaterialIcon> icons[] = {
        {A::largerCells, MaterialIcon::zoomIn},       {A::smallerCells, MaterialIcon::zoomOut},
        {A::toggleCellColors, MaterialIcon::formatColorFill}, {A::toggleSymbols, MaterialIcon::textFields},
        {A::toggleEmbeddedFont, MaterialIcon::fontDownload},  {A::portableCopy, MaterialIcon::gridOn},
        {A::paletteEditor, MaterialIcon::palette},    {A::projectInfo, MaterialIcon::infoOutline},
        {A::saveAsOxs, MaterialIcon::save},           {A::parseReport, MaterialIcon::description},
        {A::shoppingList, MaterialIcon::shoppingCart}, {A::openChart, MaterialIcon::folderOpen}};
    for (const auto& [which, icon] : icons) action(which)->setIcon(iconOf(icon));
    m_undo->setIcon(iconOf(MaterialIcon::undo));
    // Forgetting the last drawn colour makes the next refresh() rebuild the rectangle icon in the
    // new theme, even if the mode has not changed.
    m_spanIconUnmarks.reset();
  });
  // Qt flips the check mark of a checkable action by itself when it is triggered. refresh() later
  // sets the mark from the real option, so the two cannot drift apart for good.
  for (A which : {A::toggleCellColors, A::toggleSymbols, A::toggleEmbeddedFont, A::toggleSpanMode}) {
    action(which)->setCheckable(true);
  }

  // The keys: each needs exactly its modifiers and fires again on key repeat.
  // The desktop's zoom keys too: Ctrl+plus, Ctrl+minus, and Ctrl+0 to fit.
  action(A::largerCells)
      ->setShortcuts({QKeySequence(Qt::Key_Equal), QKeySequence(Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                      QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)});
  // The keypad variants are listed separately because Qt reports keypad keys with an extra
  // modifier, which would otherwise not match the plain sequence.
  action(A::smallerCells)
      ->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus),
                      QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)});
  action(A::fitToScreen)->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0)});
  action(A::openChart)->setShortcut(QKeySequence::Open);
  action(A::paletteEditor)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  m_undo->setShortcuts({QKeySequence::Undo, QKeySequence(Qt::META | Qt::Key_Z)});
  m_inspect->setShortcut(QKeySequence(Qt::Key_I));
  m_leaveMode->setShortcut(QKeySequence(Qt::Key_Escape));
  // This must come after the keys are set, since it picks out the actions that have one. The
  // context limits a key to times when the focus is in the screen or a child of it, and such a
  // context works only for an action added to a widget, hence addAction(). Actions given a
  // shortcut after this loop would miss both steps.
  for (QAction* each : m_screen.findChildren<QAction*>()) {
    if (!each->shortcut().isEmpty()) {
      each->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      each->setAutoRepeat(true);
      m_screen.addAction(each);
    }
  }
  connectActions();
}

// The screen as parent owns the action and lets the constructor's findChildren() call find it.
QAction* ChartViewerActions::make(const QString& text) {
  auto* made = new QAction(text, &m_screen);
  made->setToolTip(text);
  return made;
}

void ChartViewerActions::connectActions() {
  ChartDocument& d = m_document;
  ChartViewerScreen& s = m_screen;
  // Connects one menu action to a handler. Passing this as the context ends the connection when
  // this object is destroyed, so the handlers' references are not used after that.
  auto on = [this](A which, auto run) { connect(action(which), &QAction::triggered, this, run); };
  // The step is 5 either way, and no limit is applied here. refresh() decides only whether a step
  // is offered: at size 6 the smaller action is enabled, as 6 > 4, and passes 1 to setCellSize().
  on(A::largerCells, [&d] { d.setCellSize(d.cellSize() + 5); });
  on(A::smallerCells, [&d] { d.setCellSize(d.cellSize() - 5); });
  // Takes a pointer to a member so that one function serves the three switches. The options are
  // copied, one flag is flipped and the whole set is handed back, which leaves the other options
  // as they were.
  auto toggle = [&d](bool PreviewOptions::*option) {
    PreviewOptions options = d.previewOptions();
    options.*option = !(options.*option);
    d.setPreviewOptions(options);
  };
  on(A::toggleCellColors, [toggle] { toggle(&PreviewOptions::showCellColors); });
  on(A::toggleSymbols, [toggle] { toggle(&PreviewOptions::showSymbols); });
  on(A::toggleEmbeddedFont, [toggle] { toggle(&PreviewOptions::useSourceFont); });
  on(A::toggleSpanMode, [&s] { s.setSpanMode(!s.spanMode(), s.spanUnmark()); });
  // Changes only what a drag does, marking or unmarking, and keeps the mode on or off as it was.
  // The message is chosen after the change, so it describes the new state; earlier messages are
  // hidden first so that quick toggling does not leave an outdated one up.
  on(A::toggleSpanUnmark, [&s] {
    s.setSpanMode(s.spanMode(), !s.spanUnmark());
    hideSnackBars(&s);
    s.showMessage(s.spanUnmark() ? QStringLiteral("Rectangle drag now removes progress marks.")
                                 : QStringLiteral("Rectangle drag now marks progress."),
                  1600);
  });
  // The conditions are tested again at trigger time, because the enabled state dates from the last
  // refresh(). The page can change the chart's file, so its closing is passed on to the document.
  on(A::paletteEditor, [this, &d] {
    if (d.path() && d.editingOffered()) afterChartPage(openRoute(&m_screen, PaletteEditorRoute{*d.path()}));
  });
  on(A::projectInfo, [this, &d] {
    if (d.path()) afterChartPage(openRoute(&m_screen, ProjectInfoRoute{*d.path()}));
  });
  // The chart's bytes are read in full before the page opens, so an unreadable file is reported
  // here and no page appears. A failure of the page itself ends in the same message through
  // onFailed().
  on(A::portableCopy, [&s, &d] {
    if (!d.path()) return;
    QPointer<ChartViewerScreen> screen(&s);
    auto failed = [screen](const QString& reason) {
      if (screen) screen->showMessage(QStringLiteral("The editable copy could not be opened: ") + reason, 4000);
    };
    QFile file(*d.path());
    if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
    Task(&s, openRoute(&s, PortableCopyRoute{*d.path(), file.readAll(), PortableProjectStore()})).onFailed([failed](std::exception_ptr error) {
      failed(exceptionText(error));
    });
  });
  on(A::saveAsOxs, [this] { saveAsOxs(); });
  on(A::parseReport, [&s, &d] {
    if (d.path()) openRoute(&s, ImportReportRoute{*d.path(), d.brand()});
  });
  on(A::shoppingList, [&s] { s.palettePanel()->showChecklist(); });
  on(A::fabricCalculator, [&s, &d] {
    if (d.summary()) openRoute(&s, FabricCalculatorRoute{d.summary()->width(), d.summary()->height(), s.appBarTitle()});
  });
  on(A::projectPlan, [this] { openProjectPlan(); });
  on(A::toggleKeepAwake, [&s] {
    s.setKeepAwake(!s.keepAwake());
    hideSnackBars(&s);
    s.showMessage(s.keepAwake() ? QStringLiteral("Screen stays on while a chart is open.")
                                : QStringLiteral("Screen can sleep again."),
                  1600);
  });
  // The identity transform drops any zoom and pan the canvas has.
  on(A::fitToScreen, [&s] { s.canvas()->setViewTransform(QTransform()); });
  on(A::openChart, [this] { pickFile(); });
  connect(m_undo, &QAction::triggered, &d, &ChartDocument::undo);
  connect(m_inspect, &QAction::triggered, this, [&s] {
    const auto cell = s.canvas()->lastCell();
    if (!cell) return s.showMessage(QStringLiteral("Tap a cell first, then press I to inspect it."), 1600);
    s.openCellInspector(cell->x, cell->y);
  });
  // One press leaves one thing. With both rectangle mode and a colour filter on, the first Escape
  // ends the mode and keeps its mark or unmark setting, and the second clears the filter.
  connect(m_leaveMode, &QAction::triggered, this, [&s, &d] {
    if (s.spanMode()) return s.setSpanMode(false, s.spanUnmark());
    if (d.filter()) d.setFilter(std::nullopt);
  });
}

// The actions hold copies of the state, not live links, so this has to run again after a change in
// the document or the screen for them to match.
void ChartViewerActions::refresh() {
  const ChartDocument& d = m_document;
  const bool open = d.path().has_value();
  // A chart that failed to open offers none of its chart's actions.
  const bool editable = d.editingOffered();
  const bool idle = !d.busy();
  const bool span = m_screen.spanMode();
  const bool unmark = m_screen.spanUnmark();
  struct State {
    A which;
    bool offered;
    bool enabled;
    QString text;
    QString tooltip;  // empty: the text
  };
  const PreviewOptions& options = d.previewOptions();
  // There is one row for each ViewerMenuAction; one without a row would keep its initial text and
  // stay visible. Two similar tests differ: the local editable is editingOffered(), while saving
  // as OXS and the import details ask d.editable(), so those two are offered only for an open
  // chart that is not itself editable. The Router tests disable an action whose page cannot be
  // opened.
  const State states[] = {
      {A::largerCells, true, open && idle && d.cellSize() < d.cellSizeCeiling(), QStringLiteral("Larger cells"), {}},
      {A::smallerCells, true, open && idle && d.cellSize() > 4, QStringLiteral("Smaller cells"), {}},
      {A::toggleCellColors, true, idle, QStringLiteral("Cell colors: ") + onOff(options.showCellColors),
       options.showCellColors ? QStringLiteral("Cell colors: ON — click for symbols-only")
                              : QStringLiteral("Cell colors: OFF — click to show fills")},
      {A::toggleSymbols, true, idle, QStringLiteral("Symbols: ") + onOff(options.showSymbols),
       options.showSymbols ? QStringLiteral("Symbols: ON — click to hide") : QStringLiteral("Symbols: OFF — click to show")},
      {A::toggleEmbeddedFont, true, idle, QStringLiteral("Source PDF's font: ") + onOff(options.useSourceFont),
       options.useSourceFont ? QStringLiteral("Original symbols: on — click for standard symbols")
                             : QStringLiteral("Original symbols: off — click to use original symbols")},
      {A::toggleSpanMode, editable, idle,
       (unmark ? QStringLiteral("Rectangle unmark") : QStringLiteral("Rectangle mark")) + QStringLiteral(": ") + onOff(span),
       m_screen.spanModeTooltip()},
      {A::toggleSpanUnmark, editable, idle,
       unmark ? QStringLiteral("Rectangle drag: unmarks") : QStringLiteral("Rectangle drag: marks"), {}},
      {A::paletteEditor, editable, idle, QStringLiteral("Palette editor"), {}},
      {A::portableCopy, editable, idle && Router::canOpen<PortableCopyRoute>(),
       QStringLiteral("Open tracker and pattern editor copy"), {}},
      {A::projectInfo, editable, idle && Router::canOpen<ProjectInfoRoute>(), QStringLiteral("Project info"), {}},
      {A::saveAsOxs, open && !d.editable() && d.summary().has_value(), idle, QStringLiteral("Save as OXS (editable copy)"), {}},
      {A::parseReport, open && !d.editable(), idle && Router::canOpen<ImportReportRoute>(), QStringLiteral("Import details"), {}},
      {A::shoppingList, !d.palette().isEmpty(), idle, QStringLiteral("Thread checklist"), {}},
      {A::fabricCalculator, true, d.summary().has_value() && Router::canOpen<FabricCalculatorRoute>(),
       QStringLiteral("Fabric calculator"), {}},
      {A::projectPlan, true,
       d.summary().has_value() && !d.palette().isEmpty() && idle && !d.rendering() && Router::canOpen<ProjectPlanRoute>(),
       QStringLiteral("Project plan"), {}},
      {A::toggleKeepAwake, true, true, QStringLiteral("Keep screen on: ") + onOff(m_screen.keepAwake()), {}},
      {A::fitToScreen, true, !d.previewPng().isEmpty(), QStringLiteral("Fit to screen"), {}},
      {A::openChart, true, idle, QStringLiteral("Open chart…"), {}},
  };
  // Offered decides whether an action is visible, enabled whether it can be used now. An offered
  // action that must wait, for instance while the document is busy, therefore stays in its place
  // greyed out.
  for (const State& state : states) {
    QAction* each = action(state.which);
    each->setVisible(state.offered);
    each->setEnabled(state.enabled);
    each->setText(state.text);
    each->setToolTip(state.tooltip.isEmpty() ? state.text : state.tooltip);
  }
  // setChecked() does not emit triggered(), which the handlers listen to, so setting the marks
  // here does not run a toggle again.
  action(A::toggleCellColors)->setChecked(options.showCellColors);
  action(A::toggleSymbols)->setChecked(options.showSymbols);
  action(A::toggleEmbeddedFont)->setChecked(options.useSourceFont);
  action(A::toggleSpanMode)->setChecked(span);
  // The area button's icon takes the error colour while it unmarks.
  if (m_spanIconUnmarks != (span && unmark)) {
    // An empty value differs from both true and false, so the first refresh and the one after a
    // theme change draw the icon; otherwise it is redrawn only when the colour changes. Unmarking
    // counts only while the mode is on: mode off with unmark set gives false and the ordinary
    // colour.
    m_spanIconUnmarks = span && unmark;
    action(A::toggleSpanMode)
        ->setIcon(iconOf(MaterialIcon::cropSquare, *m_spanIconUnmarks ? ColorRole::error : ColorRole::onSurfaceVariant));
  }
  m_undo->setVisible(editable);
  m_undo->setEnabled(editable && idle && !d.rendering() && !d.undoHistory().isEmpty());
  m_undo->setToolTip(d.undoTooltip());
  m_inspect->setEnabled(idle && editable);
  m_leaveMode->setEnabled(idle);
}

// Visibility comes from the last refresh(), so call that first. Disabled actions stay in the list.
// For the wide layout five rows qualify, or four when editing is not offered and the unmark switch
// is hidden.
QList<QAction*> ChartViewerActions::menuActions(bool narrow) const {
  QList<QAction*> shown;
  for (const MenuRow& row : kMenu) {
    QAction* each = action(row.action);
    if ((narrow || !row.narrowOnly) && each->isVisible()) shown.append(each);
  }
  return shown;
}

// Undo comes first, then the twelve of kToolbar. Hidden actions are included, unlike in
// menuActions(), so the list stays the same from chart to chart.
QList<QAction*> ChartViewerActions::toolbarActions() const {
  QList<QAction*> tools{m_undo};
  for (A which : kToolbar) tools.append(action(which));
  return tools;
}

// --- The flows of the side actions -------------------------------------------------

void ChartViewerActions::afterChartPage(QFuture<void> closed) {
  // The page may stay open for a long time, and the document can be destroyed meanwhile; the
  // guarded pointer is then null and nothing is told.
  QPointer<ChartDocument> document(&m_document);
  Task(this, std::move(closed)).then([document] {
    if (document) document->changedElsewhere();
  });
}

void ChartViewerActions::pickFile() {
  const QString picked = QFileDialog::getOpenFileName(
      &m_screen, QStringLiteral("Open chart"), QString(),
      QStringLiteral("Charts (*.oxs *.pdf *.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic *.heif *.avif)"));
  // The dialog returns an empty string when it is cancelled.
  if (picked.isEmpty()) return;
  const QString extension = incomingExt(picked);
  // PDFs and pictures go through the import, which opens the chart it
  // writes in a viewer of its own in place of this one.
  if (resolveOpenRoute(extension) == OpenRoute::autoImport) {
    openRoute(&m_screen, ImportRoute{picked, std::nullopt});
    return;
  }
  QPointer<ChartDocument> document(&m_document);
  // Finding the path to open is asynchronous and may yield none, in which case the current chart
  // stays open.
  Task(this, oxsPathToOpen(picked)).then([document](const std::optional<QString>& path) {
    if (document && path) document->open(*path);
  });
}

QString savedCopyMessage(const QString& path) {
  return QStringLiteral("Saved an editable copy to your chart library as \u201C") + QFileInfo(path).fileName() +
         QStringLiteral("\u201D — you can mark stitches now.");
}

// Runs as a chain: find the library folder, create it, settle where the copy goes, write it, then
// open it. The guard repeats what refresh() tests, since this method is public and can be called
// without the action. The chart's path is copied before the first step, so later steps keep to the
// chart the save began with.
void ChartViewerActions::saveAsOxs() {
  ChartDocument& d = m_document;
  if (!d.path() || d.editable() || d.busy()) return;
  const QString chart = *d.path();
  QPointer<ChartViewerScreen> screen(&m_screen);
  QPointer<ChartDocument> document(&d);
  Task(this, libraryBaseDir())
      .holding(d.busyFlag())
      .then([](const QString& base) {
        // The next step needs the folder's base path and not the outcome of creating the
        // directory, so the base is passed on once that is done.
        return ensureDirectory(libraryDir(base)).then(QtFuture::Launch::Sync, [base] { return base; });
      })
      .then([screen, chart](const QString& base) {
        // A copy made from this chart before keeps its progress: it is written
        // over only when the stitcher says so.
        return chooseLibraryTarget(screen, {base, chart, chart, true});
      })
      .then([document](const LibraryTarget& target) -> QFuture<std::optional<QString>> {
        // The target has three outcomes. An existing copy is opened and nothing is written; a
        // write target is saved to and its path passed on; anything else ends without a save. An
        // empty result tells the last step that there is nothing to announce.
        if (const auto* saved = std::get_if<LibraryOpenSaved>(&target)) {
          if (document) document->open(saved->path);
          return QtFuture::makeReadyFuture(std::optional<QString>());
        }
        const auto* write = std::get_if<LibraryWrite>(&target);
        if (!write || !document) return QtFuture::makeReadyFuture(std::optional<QString>());
        return document->saveEditableCopy(write->path).then(QtFuture::Launch::Sync, [path = write->path] {
          return std::optional<QString>(path);
        });
      })
      .then([screen, document](const std::optional<QString>& written) {
        if (!written || !screen || !document) return;
        // Where the copy went, with a way to see it there.
        const QString saved = *written;
        // The button can be pressed long after this step has ended, so its handler keeps its own
        // copy of the path.
        showSnackBar(screen, savedCopyMessage(saved), 8000,
                     SnackBarAction{QStringLiteral("Show in folder"), [saved] { showInFileManager(saved); }});
        document->open(*written);
      })
      .onFailed([screen](std::exception_ptr error) {
        // One handler at the end of the chain receives a failure from any earlier step, including
        // the folder's creation. The log gets the raw text, the user a message worded for saving.
        const EngineError failure = EngineError::of(error);
        qDebug().noquote() << QStringLiteral("chart viewer: Save failed: ") + failure.text;
        if (screen) screen->showMessage(errorMessage(failure, Operation::save), 4000);
      });
}

// Reads an already converted chart again from its source and overwrites it. It needs an editable
// chart that knows its source, and asks first because progress marks are lost.
void ChartViewerActions::reparseFromSource() {
  ChartDocument& d = m_document;
  if (!d.path() || !d.editable() || !d.sourcePath() || d.busy() || !Router::canOpen<ManualCornerRoute>()) return;
  const QString chart = *d.path();
  const QString source = *d.sourcePath();
  QPointer<ChartViewerScreen> screen(&m_screen);
  showConfirmDialog(
      &m_screen,
      {QStringLiteral("tuneDetectionDialog"), QStringLiteral("Tune detection?"),
       QStringLiteral("This will open the original source so you can adjust the chart area and read it again.\n\n") + source +
           QStringLiteral("\n\nWhen you tap \"Read again & save\", the open pattern will be overwritten with the new chart. "
                          "This replaces any progress marks you've made."),
       QStringLiteral("Continue"), false, 460},
      [screen, chart, source](bool yes) {
        if (!yes || !screen) return;
        // Taken after the confirmation but before the page opens, so a difference from the later
        // reading points to a write made while the page was open.
        const std::optional<qint64> before = modifiedOrNull(chart);
        Task(screen.data(), openRoute(screen.data(), ManualCornerRoute{source, chart}))
            .then([screen, chart, before](const std::optional<QString>& result) {
              const std::optional<qint64> after = modifiedOrNull(chart);
              // Becomes true when the page returned a result, even an empty string, and none when
              // it returned nothing; it is never false.
              const std::optional<bool> came = result.has_value() ? std::optional<bool>(true) : std::nullopt;
              ChartDocument* document = screen->document();
              // The chart is opened again only if the times and the result call for it and the
              // viewer still shows the same chart. If another was opened meanwhile, reloading
              // would pull the user away from it.
              if (!shouldReloadAfterReparse(before, after, came) || document->path() != chart) return;
              document->open(chart);
              // An empty result still reloads the chart but has no text to show. The duration,
              // 86400000 against 8000 for a saved copy, keeps the message up until it is dismissed
              // in practice.
              if (result && !result->isEmpty()) {
                showSnackBar(screen, *result, 86400 * 1000, SnackBarAction{QStringLiteral("Dismiss"), [] {}});
              }
            });
      });
}

// Reads the palette and the stitch statuses first, then opens the page with them. Path, summary
// and title are copied now, so they describe the chart the plan was requested for.
void ChartViewerActions::openProjectPlan() {
  ChartDocument& d = m_document;
  if (!d.path() || !d.summary() || d.busy() || d.rendering() || !Router::canOpen<ProjectPlanRoute>()) return;
  const QString path = *d.path();
  const ChartSummary summary = *d.summary();
  const QString title = m_screen.appBarTitle();
  QPointer<ChartViewerScreen> screen(&m_screen);
  auto failed = [screen](std::exception_ptr error) {
    qDebug().noquote() << QStringLiteral("chart viewer: project plan failed: ") + exceptionText(error);
    if (screen) screen->showMessage(QStringLiteral("Could not open the project plan. Try again."), 3000);
  };
  Task(this, d.readPlanInputs())
      .holding(d.busyFlag())
      .then([this, screen, path, summary, title, failed](const ChartDocument::PlanInputs& inputs) {
        // If another chart was opened during the reading, these inputs no longer belong to what is
        // shown, and the plan is dropped without a message.
        if (!screen || m_document.path() != path) return;
        // This task is not returned to the outer chain, which therefore ends without waiting for
        // the page to close. For the same reason it needs its own failure handler: the outer one
        // covers only the reading.
        Task(this, openRoute(screen.data(), ProjectPlanRoute{path, m_document.brand(), title, summary.width(),
                                                             summary.height(), inputs.palette, inputs.statuses}))
            .onFailed(failed);
      })
      .onFailed(failed);
}

void ChartViewerActions::takeViewerTour() {
  QPointer<ChartViewerScreen> screen(&m_screen);
  showVelmorinTour(&m_screen, VelmorinTourKind::viewer, [screen] {
    // The viewer's keys work only while the focus is within the screen, so the callback puts it on
    // the canvas.
    if (screen) screen->canvas()->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace velmorin::app

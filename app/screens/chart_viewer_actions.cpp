// The chart viewer's app bar, wide toolbar, overflow menu and keyboard
// shortcuts, and the actions they start that are not stitch marking.

#include "app/bridge/api_wrappers.h"
#include "app/controllers/chart_view_model.h"
#include "app/controllers/error_messages.h"
#include "app/platform/keep_awake.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/screens/velmorin_tour_dialog.h"
#include "app/services/chart_library.h"
#include "app/services/incoming_files.h"
#include "app/util/future_watch.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/routes.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace velmorin::app {
namespace {

// The toolbar's buttons, in their order.
enum ToolbarButton {
  kUndo,
  kLarger,
  kSmaller,
  kCellColors,
  kSymbols,
  kSourceFont,
  kSpan,
  kPortable,
  kPaletteEditor,
  kProjectInfo,
  kSaveAsOxs,
  kImportDetails,
  kChecklist,
  kToolbarCount
};

// The modification time of a file in milliseconds, or none when it cannot be read.
std::optional<qint64> modifiedOrNull(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  return modified.toMSecsSinceEpoch();
}

}  // namespace

QString ChartViewerScreen::appBarTitle() const {
  const QString title = m_summary ? m_summary->title().trimmed() : QString();
  return title.isEmpty() ? QStringLiteral("Pattern viewer") : title;
}

QString ChartViewerScreen::spanModeTooltip() const {
  const QString d = m_spanUnmark ? QStringLiteral("unmark") : QStringLiteral("mark");
  if (m_spanMode) {
    return QStringLiteral("Rectangle ") + d + QStringLiteral(": on — drag to ") + d +
           QStringLiteral(" an area (long-press to switch direction)");
  }
  return QStringLiteral("Rectangle ") + d + QStringLiteral(": drag to ") + d +
         QStringLiteral(" an area (long-press to switch direction)");
}

void ChartViewerScreen::buildToolbar() {
  const MaterialIcon icons[kToolbarCount] = {
      MaterialIcon::undo,        MaterialIcon::zoomIn,     MaterialIcon::zoomOut,       MaterialIcon::formatColorFill,
      MaterialIcon::textFields,  MaterialIcon::fontDownload, MaterialIcon::cropSquare,  MaterialIcon::gridOn,
      MaterialIcon::palette,     MaterialIcon::infoOutline, MaterialIcon::save,         MaterialIcon::description,
      MaterialIcon::shoppingCart};
  for (int i = 0; i < kToolbarCount; ++i) {
    QToolButton* button = makeIconButton(icons[i], QString(), m_appBar);
    button->setObjectName(QStringLiteral("viewerToolbar%1").arg(i + 1));
    m_toolbar.append(button);
    m_appBar->addAction(button);
  }
  auto run = [this](int index, auto action) {
    connect(m_toolbar[index], &QToolButton::clicked, this, action);
  };
  run(kUndo, [this] { undoLast(); });
  run(kLarger, [this] { runMenuAction(ViewerMenuAction::largerCells); });
  run(kSmaller, [this] { runMenuAction(ViewerMenuAction::smallerCells); });
  run(kCellColors, [this] { runMenuAction(ViewerMenuAction::toggleCellColors); });
  run(kSymbols, [this] { runMenuAction(ViewerMenuAction::toggleSymbols); });
  run(kSourceFont, [this] { runMenuAction(ViewerMenuAction::toggleEmbeddedFont); });
  run(kPortable, [this] { runMenuAction(ViewerMenuAction::portableCopy); });
  run(kPaletteEditor, [this] { runMenuAction(ViewerMenuAction::paletteEditor); });
  run(kProjectInfo, [this] { runMenuAction(ViewerMenuAction::projectInfo); });
  run(kSaveAsOxs, [this] { saveAsOxs(); });
  run(kImportDetails, [this] { showParseReport(); });
  run(kChecklist, [this] { showShoppingList(); });
  for (int i : {kCellColors, kSymbols, kSourceFont, kSpan}) m_toolbar[i]->setCheckable(true);
  // The span button: a tap switches area marking, a long press its direction.
  QToolButton* span = m_toolbar[kSpan];
  auto* hold = new QTimer(span);
  hold->setSingleShot(true);
  hold->setInterval(500);
  auto held = std::make_shared<bool>(false);
  connect(span, &QToolButton::pressed, hold, [hold, held] {
    *held = false;
    hold->start();
  });
  connect(hold, &QTimer::timeout, this, [this, held] {
    *held = true;
    runMenuAction(ViewerMenuAction::toggleSpanUnmark);
  });
  connect(span, &QToolButton::released, hold, [hold] { hold->stop(); });
  connect(span, &QToolButton::clicked, this, [this, held] {
    if (std::exchange(*held, false)) {
      refreshUi();  // the check state follows span mode, not the press
      return;
    }
    runMenuAction(ViewerMenuAction::toggleSpanMode);
  });

  auto* tune = new QToolButton(m_appBar);
  tune->setObjectName(QStringLiteral("tuneDetection"));
  tune->setIcon(materialIcon(MaterialIcon::tune, currentTheme().color(ColorRole::primary)));
  tune->setText(QStringLiteral("Tune detection"));
  tune->setToolTip(QStringLiteral("Tune detection"));
  connect(tune, &QToolButton::clicked, this, &ChartViewerScreen::reparseFromSource);
  m_tuneDetection = tune;
  m_appBar->addAction(tune);

  m_menuButton = makeIconButton(MaterialIcon::moreVert, QStringLiteral("More actions"), m_appBar);
  m_menuButton->setObjectName(QStringLiteral("viewerMenuButton"));
  auto* menu = new QMenu(m_menuButton);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    const QColor enabledInk = currentTheme().color(ColorRole::onSurfaceVariant);
    QColor disabledInk = currentTheme().color(ColorRole::onSurface);
    disabledInk.setAlphaF(0.38);
    for (const ViewerMenuItem& item : menuItems()) {
      QAction* action = menu->addAction(item.label);
      action->setEnabled(item.enabled);
      const ViewerMenuAction value = item.action;
      connect(action, &QAction::triggered, this, [this, value] { runMenuAction(value); });
      Q_UNUSED(enabledInk);
    }
  });
  m_menuButton->setMenu(menu);
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_appBar->addAction(m_menuButton);
}

void ChartViewerScreen::refreshToolbar() {
  const bool open = m_path.has_value();
  const bool canEdit = editable();
  const bool wide = !m_narrow;
  const bool idle = !m_busy;
  struct State {
    bool shown;
    bool enabled;
    QString tooltip;
  };
  const QString span = spanModeTooltip();
  const State states[kToolbarCount] = {
      {canEdit, idle && !m_rendering && !m_undo.isEmpty(), undoTooltip()},
      {true, idle && m_cellSize < cellSizeCeiling(), QStringLiteral("Larger cells")},
      {true, idle && m_cellSize > 4, QStringLiteral("Smaller cells")},
      {true, idle,
       m_showCellColors ? QStringLiteral("Cell colors: ON — click for symbols-only")
                        : QStringLiteral("Cell colors: OFF — click to show fills")},
      {true, idle, m_showSymbols ? QStringLiteral("Symbols: ON — click to hide") : QStringLiteral("Symbols: OFF — click to show")},
      {true, idle,
       m_useSourceFont ? QStringLiteral("Original symbols: on — click for standard symbols")
                       : QStringLiteral("Original symbols: off — click to use original symbols")},
      {canEdit, idle, span},
      {canEdit, idle && Router::canOpen<PortableCopyRoute>(),
       QStringLiteral("Open tracker and pattern editor copy")},
      {canEdit, idle, QStringLiteral("Palette editor")},
      {canEdit, idle && Router::canOpen<ProjectInfoRoute>(), QStringLiteral("Project info")},
      {open && !canEdit, idle, QStringLiteral("Save as OXS (editable copy)")},
      {open && !canEdit, idle && Router::canOpen<ImportReportRoute>(), QStringLiteral("Import details")},
      {!m_palette.isEmpty(), idle, QStringLiteral("Thread checklist")},
  };
  for (int i = 0; i < kToolbarCount; ++i) {
    m_toolbar[i]->setVisible(wide && states[i].shown);
    m_toolbar[i]->setEnabled(states[i].enabled);
    m_toolbar[i]->setToolTip(states[i].tooltip);
  }
  m_toolbar[kCellColors]->setChecked(m_showCellColors);
  m_toolbar[kSymbols]->setChecked(m_showSymbols);
  m_toolbar[kSourceFont]->setChecked(m_useSourceFont);
  m_toolbar[kSpan]->setChecked(m_spanMode);
  m_toolbar[kSpan]->setIcon(materialIcon(
      MaterialIcon::cropSquare, currentTheme().color(m_spanMode && m_spanUnmark ? ColorRole::error : ColorRole::onSurfaceVariant)));
  auto* tune = static_cast<QToolButton*>(m_tuneDetection);
  tune->setVisible(canEdit && m_sourcePath.has_value());
  tune->setEnabled(idle && Router::canOpen<ManualCornerRoute>());
  tune->setToolButtonStyle(m_narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

QList<QToolButton*> ChartViewerScreen::toolbarButtons() const {
  QList<QToolButton*> shown;
  for (QToolButton* button : m_toolbar) {
    if (!button->isHidden()) shown.append(button);
  }
  return shown;
}

QToolButton* ChartViewerScreen::toolbarButton(const QString& tooltipPrefix) const {
  for (QToolButton* button : toolbarButtons()) {
    if (button->toolTip().startsWith(tooltipPrefix)) return button;
  }
  return nullptr;
}

QList<ViewerMenuItem> ChartViewerScreen::menuItems() const {
  const bool open = m_path.has_value();
  const bool canEdit = editable();
  const bool idle = !m_busy;
  const bool n = m_narrow;
  auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
  struct Row {
    bool shown;
    ViewerMenuItem item;
  };
  const Row rows[] = {
      {n, {ViewerMenuAction::largerCells, QStringLiteral("Larger cells"), open && idle && m_cellSize < cellSizeCeiling()}},
      {n, {ViewerMenuAction::smallerCells, QStringLiteral("Smaller cells"), open && idle && m_cellSize > 4}},
      {n, {ViewerMenuAction::toggleCellColors, QStringLiteral("Cell colors: ") + onOff(m_showCellColors), idle}},
      {n, {ViewerMenuAction::toggleSymbols, QStringLiteral("Symbols: ") + onOff(m_showSymbols), idle}},
      {n, {ViewerMenuAction::toggleEmbeddedFont, QStringLiteral("Source PDF's font: ") + onOff(m_useSourceFont), idle}},
      {n && canEdit,
       {ViewerMenuAction::toggleSpanMode,
        (m_spanUnmark ? QStringLiteral("Rectangle unmark") : QStringLiteral("Rectangle mark")) + QStringLiteral(": ") +
            onOff(m_spanMode),
        idle}},
      {n && canEdit,
       {ViewerMenuAction::portableCopy, QStringLiteral("Open tracker and pattern editor copy"),
        idle && Router::canOpen<PortableCopyRoute>()}},
      {n && canEdit, {ViewerMenuAction::paletteEditor, QStringLiteral("Palette editor"), idle}},
      {n && canEdit, {ViewerMenuAction::projectInfo, QStringLiteral("Project info"), idle && Router::canOpen<ProjectInfoRoute>()}},
      {n && open && !canEdit, {ViewerMenuAction::saveAsOxs, QStringLiteral("Save as OXS (editable copy)"), idle}},
      {n && open && !canEdit,
       {ViewerMenuAction::parseReport, QStringLiteral("Import details"), idle && Router::canOpen<ImportReportRoute>()}},
      {n && !m_palette.isEmpty(), {ViewerMenuAction::shoppingList, QStringLiteral("Thread checklist"), idle}},
      {canEdit,
       {ViewerMenuAction::toggleSpanUnmark,
        m_spanUnmark ? QStringLiteral("Rectangle drag: unmarks") : QStringLiteral("Rectangle drag: marks"), idle}},
      {true, {ViewerMenuAction::toggleKeepAwake, QStringLiteral("Keep screen on: ") + onOff(m_keepAwake), true}},
      {true, {ViewerMenuAction::fitToScreen, QStringLiteral("Fit to screen"), !m_previewPng.isEmpty()}},
      {true,
       {ViewerMenuAction::fabricCalculator, QStringLiteral("Fabric calculator"),
        m_summary.has_value() && Router::canOpen<FabricCalculatorRoute>()}},
      {true,
       {ViewerMenuAction::projectPlan, QStringLiteral("Project plan"),
        m_summary.has_value() && !m_palette.isEmpty() && idle && !m_rendering && Router::canOpen<ProjectPlanRoute>()}},
      {n, {ViewerMenuAction::openChart, QStringLiteral("Open chart…"), idle}},
  };
  QList<ViewerMenuItem> items;
  for (const Row& row : rows) {
    if (row.shown) items.append(row.item);
  }
  return items;
}

void ChartViewerScreen::runMenuAction(ViewerMenuAction action) {
  switch (action) {
    case ViewerMenuAction::largerCells: return changeCellSize(m_cellSize + 5);
    case ViewerMenuAction::smallerCells: return changeCellSize(m_cellSize - 5);
    case ViewerMenuAction::toggleCellColors:
    case ViewerMenuAction::toggleSymbols:
    case ViewerMenuAction::toggleEmbeddedFont: {
      bool& value = action == ViewerMenuAction::toggleCellColors ? m_showCellColors
                    : action == ViewerMenuAction::toggleSymbols  ? m_showSymbols
                                                                 : m_useSourceFont;
      value = !value;
      refreshUi();
      if (m_path) reRenderPreview();
      return;
    }
    case ViewerMenuAction::toggleSpanMode: return setSpanMode(!m_spanMode, m_spanUnmark);
    case ViewerMenuAction::toggleSpanUnmark:
      m_spanUnmark = !m_spanUnmark;
      hideSnackBars(this);
      showMessage(m_spanUnmark ? QStringLiteral("Rectangle drag now removes progress marks.")
                               : QStringLiteral("Rectangle drag now marks progress."),
                  1600);
      refreshUi();
      return;
    case ViewerMenuAction::paletteEditor: return openPaletteEditor();
    case ViewerMenuAction::portableCopy: {
      if (!m_path || !Router::canOpen<PortableCopyRoute>()) return;
      QPointer<ChartViewerScreen> self(this);
      auto failed = [self](const QString& reason) {
        if (self) self->showMessage(QStringLiteral("The editable copy could not be opened: ") + reason, 4000);
      };
      QFile file(*m_path);
      if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
      whenFinished(openRoute(this, PortableCopyRoute{*m_path, file.readAll()}), this,
                   [failed](std::exception_ptr error, const QFuture<void>&) {
                     if (error) failed(exceptionText(error));
                   });
      return;
    }
    case ViewerMenuAction::projectInfo:
      if (m_path) openChartPage(openRoute(this, ProjectInfoRoute{*m_path}));
      return;
    case ViewerMenuAction::saveAsOxs: return saveAsOxs();
    case ViewerMenuAction::parseReport: return showParseReport();
    case ViewerMenuAction::shoppingList: return showShoppingList();
    case ViewerMenuAction::fabricCalculator:
      if (m_summary) openRoute(this, FabricCalculatorRoute{m_summary->width(), m_summary->height(), appBarTitle()});
      return;
    case ViewerMenuAction::projectPlan: return openProjectPlan();
    case ViewerMenuAction::toggleKeepAwake: return toggleKeepAwake();
    case ViewerMenuAction::fitToScreen: return fitToScreen();
    case ViewerMenuAction::openChart: return pickFile();
  }
}

void ChartViewerScreen::openChartPage(QFuture<void> closed) {
  whenFinished(closed, this, [this](std::exception_ptr error, const QFuture<void>&) {
    if (error) return;
    clearUndoHistory();
    m_known.clear();
    refreshPalette();
    refreshUi();
  });
}

void ChartViewerScreen::openPaletteEditor() {
  if (!m_path || !editable()) return;
  openChartPage(openRoute(this, PaletteEditorRoute{*m_path}));
}

void ChartViewerScreen::pickFile() {
  m_error.reset();
  refreshUi();
  const QString picked = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open chart"), QString(),
      QStringLiteral("Charts (*.oxs *.pdf *.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic *.heif *.avif)"));
  if (picked.isEmpty()) return;
  const int dot = picked.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : picked.mid(dot + 1);
  if (resolveOpenRoute(extension) == OpenRoute::autoImport) {
    // PDFs and pictures go to the import screen; without one they open here, view-only.
    if (Router::canOpen<ImportRoute>()) return void(openRoute(this, ImportRoute{picked, m_brand}));
  }
  QPointer<ChartViewerScreen> self(this);
  whenFinished(oxsPathToOpen(picked), this, [self](std::exception_ptr error, const QFuture<std::optional<QString>>& f) {
    if (!self) return;
    if (error) {
      self->m_error = exceptionText(error);
      self->refreshUi();
      return;
    }
    if (const std::optional<QString> path = f.result()) self->openPath(*path);
  });
}

void ChartViewerScreen::saveAsOxs() {
  if (!m_path || editable() || m_busy) return;
  const QString chart = *m_path;
  const QString title = m_summary ? m_summary->title() : QString();
  m_busy = true;
  refreshUi();
  QPointer<ChartViewerScreen> self(this);
  auto finish = [self](std::exception_ptr error) {
    if (!self) return;
    if (error) self->showEditError(error, Operation::save, 4000);
    self->m_busy = false;
    self->refreshUi();
  };
  whenFinished(libraryBaseDir(), this, [=](std::exception_ptr error, const QFuture<QString>& based) {
    if (error) return finish(error);
    const QString base = based.result();
    try {
      ensureDirectory(libraryDir(base));
    } catch (...) {
      return finish(std::current_exception());
    }
    auto write = [=](const QString& path) {
      whenFinished(convertToOxs(chart, path, qint64(0), self->m_brand), self.data(),
                   [=](std::exception_ptr error, const QFuture<QString>&) {
                     if (error) return finish(error);
                     registerImportedChart(path, chart, title);
                     self->showMessage(QStringLiteral("Saved an editable copy — you can mark stitches now."), 2000);
                     finish(nullptr);
                     self->openPath(path);
                   });
    };
    whenFinished(findLibraryTarget(base, chart, chart), self.data(),
                 [=](std::exception_ptr error, const QFuture<LibraryTarget>& found) {
      if (error) return finish(error);
      const LibraryTarget target = found.result();
      if (!target.sameSource) return write(target.path);
      // The library already holds a copy made from this chart, with its progress.
      confirmReplaceSaved(self, QFileInfo(target.path).fileName(), [=](bool replace) {
        if (!self) return;
        if (!replace) return finish(nullptr);
        write(target.path);
      });
    });
  });
}

void ChartViewerScreen::reparseFromSource() {
  if (!m_path || !editable() || !m_sourcePath || m_busy || !Router::canOpen<ManualCornerRoute>()) return;
  const QString chart = *m_path;
  const QString source = *m_sourcePath;
  QPointer<ChartViewerScreen> self(this);
  showConfirmDialog(
      this,
      {QStringLiteral("tuneDetectionDialog"), QStringLiteral("Tune detection?"),
       QStringLiteral("This will open the original source so you can adjust the chart area and read it again.\n\n") + source +
           QStringLiteral("\n\nWhen you tap \"Read again & save\", the open pattern will be overwritten with the new chart. "
                          "This replaces any progress marks you've made."),
       QStringLiteral("Continue"), false, 460},
      [=](bool yes) {
        if (!yes || !self) return;
        const std::optional<qint64> before = modifiedOrNull(chart);
        whenFinished(openRoute(self.data(), ManualCornerRoute{source, chart}), self.data(),
                     [=](std::exception_ptr error, const QFuture<std::optional<QString>>& closed) {
                       if (error) return;
                       const std::optional<QString> result = closed.result();
                       const std::optional<qint64> after = modifiedOrNull(chart);
                       const std::optional<bool> came = result.has_value() ? std::optional<bool>(true) : std::nullopt;
                       if (!shouldReloadAfterReparse(before, after, came) || self->m_path != chart) return;
                       self->openPath(chart);
                       if (result && !result->isEmpty()) {
                         showSnackBar(self, *result, 86400 * 1000, SnackBarAction{QStringLiteral("Dismiss"), [] {}});
                       }
                     });
      });
}

void ChartViewerScreen::showParseReport() {
  if (!m_path) return;
  openRoute(this, ImportReportRoute{*m_path, m_brand});
}

void ChartViewerScreen::openProjectPlan() {
  if (!m_path || !m_summary || m_busy || m_rendering || !Router::canOpen<ProjectPlanRoute>()) return;
  const QString path = *m_path;
  const ChartSummary summary = *m_summary;
  const QString brand = m_brand;
  const QString title = appBarTitle();
  m_busy = true;
  refreshUi();
  QPointer<ChartViewerScreen> self(this);
  auto failed = [self](std::exception_ptr error) {
    qDebug().noquote() << QStringLiteral("chart viewer: project plan failed: ") + exceptionText(error);
    if (!self) return;
    self->showMessage(QStringLiteral("Could not open the project plan. Try again."), 3000);
    self->m_busy = false;
    self->refreshUi();
  };
  // After every pending edit.
  const auto listed = m_mutations.run<QList<PaletteEntry>>([=] { return listPalette(path, qint64(0), brand); });
  whenFinished(listed, this, [=](std::exception_ptr error, const QFuture<QList<PaletteEntry>>& entries) {
    if (error) return failed(error);
    const QList<PaletteEntry> palette = entries.result();
    whenFinished(inventoryMatchPalette(path, qint64(0), brand), self.data(),
                 [=](std::exception_ptr error, const QFuture<QList<PaletteInventoryStatus>>& statuses) {
                   self->m_busy = false;
                   self->refreshUi();
                   if (self->m_path != path) return;
                   const std::optional<QList<PaletteInventoryStatus>> read =
                       error ? std::nullopt : std::optional(statuses.result());
                   whenFinished(openRoute(self.data(), ProjectPlanRoute{path, brand, title, summary.width(), summary.height(),
                                                                        palette, read}),
                                self.data(), [failed](std::exception_ptr error, const QFuture<void>&) {
                                  if (error) failed(error);
                                });
                 });
  });
}

void ChartViewerScreen::setWakelock(bool on) { KeepAwake::instance().setEnabled(on); }

void ChartViewerScreen::toggleKeepAwake() {
  m_keepAwake = !m_keepAwake;
  setWakelock(m_keepAwake && m_path.has_value());
  hideSnackBars(this);
  showMessage(m_keepAwake ? QStringLiteral("Screen stays on while a chart is open.") : QStringLiteral("Screen can sleep again."),
              1600);
  refreshUi();
}

void ChartViewerScreen::fitToScreen() { setViewTransform(QTransform()); }

void ChartViewerScreen::takeViewerTour() {
  QPointer<ChartViewerScreen> self(this);
  showVelmorinTour(this, VelmorinTourKind::viewer, [self] {
    if (self && self->m_preview) self->m_preview->setFocus(Qt::OtherFocusReason);
  });
}

void ChartViewerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < 600;
  if (narrow != m_narrow) {
    m_narrow = narrow;
    refreshUi();
  }
}

// Keys that reach the screen (the chart grid passes on every key it does not use).
void ChartViewerScreen::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
  const QString text = event->text();
  const int key = event->key();
  auto accept = [event] { event->accept(); };
  if (plain && (text == QLatin1String("=") || text == QLatin1String("+") || key == Qt::Key_Plus || key == Qt::Key_Equal)) {
    accept();
    if (!m_busy) changeCellSize(m_cellSize + 5);
    return;
  }
  if (plain && (key == Qt::Key_Minus || text == QLatin1String("-"))) {
    accept();
    if (!m_busy && (keypad || mods == Qt::NoModifier)) changeCellSize(m_cellSize - 5);
    return;
  }
  if ((mods == Qt::ControlModifier || mods == Qt::MetaModifier) && key == Qt::Key_Z) {
    accept();
    if (!m_busy && !m_rendering) undoLast();
    return;
  }
  if (mods == Qt::ControlModifier && key == Qt::Key_O) {
    accept();
    if (!m_busy) pickFile();
    return;
  }
  if (mods == Qt::ControlModifier && key == Qt::Key_P) {
    accept();
    if (!m_busy && editable()) openPaletteEditor();
    return;
  }
  if (mods == Qt::NoModifier && key == Qt::Key_I) {
    accept();
    if (m_busy || !editable() || !m_path) return;
    if (!m_lastCell) return showMessage(QStringLiteral("Tap a cell first, then press I to inspect it."), 1600);
    openCellInspector(m_lastCell->x, m_lastCell->y);
    return;
  }
  if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
    accept();
    if (m_busy) return;
    if (m_spanMode) {
      setSpanMode(false, m_spanUnmark);
    } else if (m_filter) {
      setFilter(std::nullopt);
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace velmorin::app

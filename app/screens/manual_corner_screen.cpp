/*
 * Builds the page for marking chart and legend areas and ties its widgets to a ManualCornerState,
 * which holds the files, pages, regions, counts and results. Input runs one way: a widget signal
 * calls the state, the state emits changed, and refresh() copies its values back into the widgets.
 * Questions to the user run the other way, as hooks the state calls and futures it gets back.
 * Loading waits for the first show event, and the state's finished signal passes through rewritten
 * to the route's reply, after which the page closes.
 */
#include "app/screens/manual_corner_screen.h"

#include "app/controllers/counts.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/corner_canvas.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/library_dialogs.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/region_role_controls.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPromise>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

// Pictures and PDFs form one group, so they are listed together in the dialog. The filter only
// narrows that list: pickFile() hands the chosen path on without looking at its type.
const QString kPickFilter =
    QStringLiteral("Charts (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic *.heif *.avif *.pdf)");

// The object name is derived from the label, so Cols becomes colsField. The digits hint merely
// advises input methods and no validator is set, so the field can hold letters or nothing, and
// refresh() has to cope with text that is not a number.
QLineEdit* countField(const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name.toLower() + QStringLiteral("Field"));
  edit->setPlaceholderText(name);
  edit->setAccessibleName(name);
  edit->setToolTip(name);
  edit->setInputMethodHints(Qt::ImhDigitsOnly);
  edit->setMaximumWidth(72);
  return edit;
}

// An outlined button in a role's colour, its text and icon in the ink that
// reads on the surface (kept in step with the theme).
void paintRoleButton(QPushButton* button, ColorRole role, MaterialIcon icon) {
  followTheme(button, [button, role, icon] {
    // The theme is read inside the callback rather than captured, so that a later theme brings its
    // own colours. Text and border come from the style sheet, but the icon is drawn in a fixed ink
    // and has to be made again along with them.
    const VelmorinTheme& theme = currentTheme();
    const QColor outline = theme.color(role);
    const QColor ink = roleInkOnSurface(outline, theme.color(ColorRole::surface));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; }").arg(cssColor(ink), cssColor(outline)));
    button->setIcon(materialIcon(icon, ink));
  });
}

}  // namespace

void ManualCornerScreen::registerRoutes() {
  Router::registerPage<ManualCornerRoute>(
      [](const ManualCornerRoute& route, RouteOpening<ManualCornerRoute>& opening) -> QWidget* {
        auto* screen = new ManualCornerScreen(route.source, route.rereadTarget);
        // Copied out by value because the lambda below runs long after this factory has returned,
        // when the reference `opening` can no longer be relied on.
        RouteReply<ManualCornerRoute::Result> reply = opening.reply;
        connect(screen, &ManualCornerScreen::rewritten, screen, [screen, reply](const QString& log) mutable {
          reply.setResult(log);
          // Closed once the signal has returned.
          QTimer::singleShot(0, screen, [screen] { closePage(screen); });
        });
        return screen;
      });
}

// The state is created before the widgets because the connections below need both ends. Hooks and
// pages given by the caller win; each one left empty is filled in separately, so a caller can
// replace one question and keep the other.
ManualCornerScreen::ManualCornerScreen(std::optional<QString> initialPath, std::optional<QString> reparseTarget,
                                       std::unique_ptr<PdfPages> pages, ManualCornerState::Hooks hooks,
                                       EngineServices services, QWidget* parent)
    : QWidget(parent), m_initialPath(std::move(initialPath)) {
  setObjectName(QStringLiteral("manualCornerScreen"));
  if (!pages) pages = makePlatformPdfPages();
  // The default hooks capture this screen. The state that holds them is made a child of the
  // screen, so it does not outlive what they point to.
  if (!hooks.chooseDestination) hooks.chooseDestination = [this](const QString& base) { return chooseDestination(base); };
  if (!hooks.confirmReplaceProgress) {
    hooks.confirmReplaceProgress = [this](qint64 marked) { return confirmReplaceProgress(marked); };
  }
  // Noted before the target is moved into the state, since the title and the read button further
  // down still depend on the mode.
  const bool adjust = reparseTarget.has_value();
  m_state = new ManualCornerState(std::move(reparseTarget), std::move(pages), std::move(hooks), services, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_appBar = new AppBar(adjust ? QStringLiteral("Adjust chart area") : QStringLiteral("Choose chart area"), true, this);
  // Back arrives as a signal instead of leaving the page at once, which lets goBack() refuse while
  // a save is running.
  m_appBar->setBackLeavesPage(false);
  connect(m_appBar, &AppBar::backRequested, this, &ManualCornerScreen::goBack);
  layout->addWidget(m_appBar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(6);
  layout->addWidget(body, 1);

  // The control bar, in two rows: files and pages, then counts and actions.
  auto* files = new QHBoxLayout();
  files->setSpacing(8);
  m_openFile = makeButton(ButtonKind::filled, QStringLiteral("Open file"), MaterialIcon::search, body);
  m_addFile = makeButton(ButtonKind::outlined, QStringLiteral("Add file"), MaterialIcon::add, body);
  files->addWidget(m_openFile);
  files->addWidget(m_addFile);
  m_pageNav = new CompactPdfNav(body);
  files->addWidget(m_pageNav);
  files->addStretch(1);
  m_brandMenu = new QComboBox(body);
  m_brandMenu->setObjectName(QStringLiteral("brandMenu"));
  m_brandMenu->setAccessibleName(QStringLiteral("Brand"));
  m_brandMenu->setToolTip(QStringLiteral("Brand"));
  files->addWidget(makeLabel(QStringLiteral("Brand"), TextStyle::bodyMedium, body));
  files->addWidget(m_brandMenu);
  column->addLayout(files);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  m_colsEdit = countField(QStringLiteral("Cols"), body);
  m_rowsEdit = countField(QStringLiteral("Rows"), body);
  actions->addWidget(makeLabel(QStringLiteral("Cols"), TextStyle::bodyMedium, body));
  actions->addWidget(m_colsEdit);
  actions->addWidget(makeLabel(QStringLiteral("Rows"), TextStyle::bodyMedium, body));
  actions->addWidget(m_rowsEdit);
  // The two modes differ here in label and icon alone: the button keeps one object name and,
  // further down, one connection to reparseToOxs().
  m_read = adjust ? makeButton(ButtonKind::filled, QStringLiteral("Read again & save"), MaterialIcon::save, body)
                  : makeButton(ButtonKind::filled, QStringLiteral("Read chart"), MaterialIcon::gridOn, body);
  m_read->setObjectName(QStringLiteral("readChart"));
  actions->addWidget(m_read);
  m_openViewer = makeButton(ButtonKind::outlined, QStringLiteral("Open in viewer"), MaterialIcon::gridView, body);
  m_openViewer->setObjectName(QStringLiteral("openInViewer"));
  actions->addWidget(m_openViewer);
  // Created without an icon because paintRoleButton() sets one in the theme's ink, together with
  // the border and text colours.
  m_markChart = makeButton(ButtonKind::outlined, QStringLiteral("Mark chart"), std::nullopt, body);
  m_markChart->setObjectName(QStringLiteral("markChart"));
  m_markLegend = makeButton(ButtonKind::outlined, QStringLiteral("Mark legend"), std::nullopt, body);
  m_markLegend->setObjectName(QStringLiteral("markLegend"));
  paintRoleButton(m_markChart, ColorRole::primary, MaterialIcon::cropSquare);
  paintRoleButton(m_markLegend, ColorRole::tertiary, MaterialIcon::checklist);
  actions->addWidget(m_markChart);
  actions->addWidget(m_markLegend);
  m_help = makeIconButton(MaterialIcon::helpOutline, QStringLiteral("How to choose chart and legend areas"), body);
  m_help->setObjectName(QStringLiteral("roleHelp"));
  actions->addWidget(m_help);
  actions->addStretch(1);
  column->addLayout(actions);

  m_fileStrip = new FileChipStrip(body);
  column->addWidget(m_fileStrip);
  m_regionStrip = new RegionChipStrip(body);
  column->addWidget(m_regionStrip);

  m_errorBox = new MessageBox("errorBox", body);
  m_errorBox->setObjectName(QStringLiteral("manualCornerError"));
  column->addWidget(m_errorBox);

  auto* main = new QHBoxLayout();
  main->setSpacing(12);
  m_canvas = new CornerCanvas(body);
  // The stretch factors share the width 2 to 1 with the side column. Of 912 pixels the spacing
  // takes 12, leaving about 600 for the canvas and 300 for the side. While the side column is
  // hidden the layout gives its share to the canvas.
  main->addWidget(m_canvas, 2);
  auto* sideScroll = new QScrollArea(body);
  sideScroll->setWidgetResizable(true);
  sideScroll->setFrameShape(QFrame::NoFrame);
  m_side = new QWidget(sideScroll);
  m_side->setObjectName(QStringLiteral("manualCornerSide"));
  m_sideColumn = new QVBoxLayout(m_side);
  m_sideColumn->setContentsMargins(0, 0, 0, 0);
  sideScroll->setWidget(m_side);
  main->addWidget(sideScroll, 1);
  column->addLayout(main, 1);
  m_sideScroll = sideScroll;

  connect(m_openFile, &QPushButton::clicked, this, &ManualCornerScreen::pickFile);
  // Opening and adding are the same action here: both end in the state's addFile().
  connect(m_addFile, &QPushButton::clicked, this, &ManualCornerScreen::pickFile);
  connect(m_pageNav, &CompactPdfNav::previousPage, m_state, [this] { m_state->gotoPdfPage(-1); });
  connect(m_pageNav, &CompactPdfNav::nextPage, m_state, [this] { m_state->gotoPdfPage(1); });
  connect(m_pageNav, &CompactPdfNav::cycleRole, m_state, [this] { m_state->cyclePageRole(); });
  // activated is emitted for a choice by the user and not for setCurrentIndex(), so the selection
  // made by refresh() does not come back as a new brand choice.
  connect(m_brandMenu, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) m_state->chooseBrand(m_brandMenu->itemText(index));
  });
  // textEdited, unlike textChanged, stays silent when setText() is called. With textChanged, a
  // count written by refresh() would return to the state as if it had been typed.
  connect(m_colsEdit, &QLineEdit::textEdited, m_state, &ManualCornerState::setColsText);
  connect(m_rowsEdit, &QLineEdit::textEdited, m_state, &ManualCornerState::setRowsText);
  connect(m_read, &QPushButton::clicked, m_state, [this] { m_state->reparseToOxs(); });
  connect(m_openViewer, &QPushButton::clicked, m_state, [this] { m_state->parseAndOpen(); });
  connect(m_markChart, &QPushButton::clicked, m_state, [this] { m_state->addRegion(PageRole::pattern); });
  connect(m_markLegend, &QPushButton::clicked, m_state, [this] { m_state->addRegion(PageRole::legend); });
  connect(m_help, &QToolButton::clicked, this, &ManualCornerScreen::showRoleHelpDialog);
  connect(m_canvas, &CornerCanvas::regionDrawn, m_state, &ManualCornerState::regionDrawn);
  connect(m_canvas, &CornerCanvas::cornersChanged, m_state, &ManualCornerState::cornersChanged);
  connect(m_canvas, &CornerCanvas::selectRegion, m_state, &ManualCornerState::setActiveRegion);
  connect(m_canvas, &CornerCanvas::removeRegion, m_state, &ManualCornerState::removeRegion);
  // The zoom and position of the view belong to the canvas and are not part of what refresh()
  // copies, so the state asks for a reset with a signal of its own.
  connect(m_state, &ManualCornerState::viewReset, m_canvas, &CornerCanvas::resetView);
  connect(m_fileStrip, &FileChipStrip::select, m_state, &ManualCornerState::switchToSessionFile);
  connect(m_fileStrip, &FileChipStrip::remove, m_state, &ManualCornerState::removeSessionFile);
  connect(m_regionStrip, &RegionChipStrip::select, m_state, &ManualCornerState::setActiveRegion);
  connect(m_regionStrip, &RegionChipStrip::add, m_state, [this](PageRole role) { m_state->addRegion(role); });
  connect(m_regionStrip, &RegionChipStrip::remove, m_state, &ManualCornerState::removeRegion);
  connect(m_regionStrip, &RegionChipStrip::cycleRole, m_state, &ManualCornerState::cycleActiveRegionRole);
  connect(m_regionStrip, &RegionChipStrip::help, this, &ManualCornerScreen::showRoleHelpDialog);

  connect(m_state, &ManualCornerState::changed, this, &ManualCornerScreen::refresh);
  connect(m_state, &ManualCornerState::snack, this,
          [this](const QString& text, int milliseconds) { showSnackBar(this, text, milliseconds); });
  connect(m_state, &ManualCornerState::chartReady, this, [this](const QString& chart, const QString& brand) {
    openChartViewer(this, chart, brand, true);
  });
  // One signal forwarded to another: registerRoutes() listens to rewritten, answers the route with
  // the log and closes the page.
  connect(m_state, &ManualCornerState::finished, this, &ManualCornerScreen::rewritten);
  // The state was built before changed was connected, so its starting values are brought into the
  // widgets by hand this once.
  refresh();
}

// A show event comes each time the page becomes visible again, for example after a page above it
// is closed. m_started lets the work begin on the first one and keeps later ones from loading the
// file again.
void ManualCornerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_started) return;
  m_started = true;
  // After the first frame, so the page shows before any work starts.
  QTimer::singleShot(0, m_state, [this] {
    // start() goes before loadFromPath(), so the state has been started when the first file
    // reaches it. The timer's context is the state, which drops the call if the page is destroyed
    // before it fires.
    m_state->start();
    if (m_initialPath) m_state->loadFromPath(*m_initialPath);
  });
}

void ManualCornerScreen::pickFile() {
  if (m_state->busy()) return;
  // The dialog returns an empty string when it is cancelled, which leaves the current files as
  // they are.
  const QString picked = QFileDialog::getOpenFileName(this, QString(), QString(), kPickFilter);
  if (picked.isEmpty()) return;
  m_state->addFile(picked);
}

void ManualCornerScreen::goBack() {
  if (m_state->saving()) {
    showSnackBar(this, QStringLiteral("Saving the chart. Back works again when it is done."), 2000);
    return;
  }
  closePage(this);
}

// Default answer to the state's question where to save. The file being read is passed twice in the
// request, and is an empty string when the state has no path.
QFuture<LibraryChoice> ManualCornerScreen::chooseDestination(const QString& base) {
  const QString source = m_state->path().value_or(QString());
  // A saved chart read from the same file is replaced only when the stitcher confirms it.
  return chooseLibraryTarget(this, LibraryTargetRequest{base, source, source, true})
      .then(QtFuture::Launch::Sync, &libraryChoiceOf);
}

// Turns a callback dialog into a future. QPromise can be moved but not copied, so it sits in a
// shared pointer that the callback can copy and that keeps it alive after this method returns. If
// the callback is dropped without being called, the promise goes with it and the future ends as
// canceled.
QFuture<bool> ManualCornerScreen::confirmReplaceProgress(qint64 marked) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  showConfirmDialog(this,
                    {QStringLiteral("replaceProgressDialog"), QStringLiteral("Replace your progress?"),
                     QStringLiteral("This chart has ") + QString::number(marked) +
                         QStringLiteral(" marked stitches. Reading it again replaces the chart and clears them."),
                     QStringLiteral("Read again & save"), true},
                    [promise](bool yes) {
                      // The result is stored before finish(), because finishing is what lets the
                      // waiting side run and a result added afterwards is ignored.
                      promise->addResult(yes);
                      promise->finish();
                    });
  return promise->future();
}

// Runs on every change of the state and can be called at any time: it derives each widget's look
// from the state alone and remembers nothing between calls except what the side column last
// showed.
void ManualCornerScreen::refresh() {
  const ManualCornerState& s = *m_state;
  const bool busy = s.busy();
  const bool shown = !s.image().isNull();
  m_openFile->setEnabled(!busy);
  m_addFile->setEnabled(!busy);

  const bool pdf = s.kind() == SourceKind::pdf && s.pageCount() >= 1;
  m_pageNav->setVisible(pdf);
  m_pageNav->setPage(s.currentPage(), s.pageCount(), s.currentPageRole(), !busy);

  {
    // Clearing and refilling the list would make the combo box emit index and text changes for
    // steps in between, so its signals are held back until the block ends.
    const QSignalBlocker blocker(m_brandMenu);
    QStringList listed;
    for (int i = 0; i < m_brandMenu->count(); ++i) listed << m_brandMenu->itemText(i);
    // The list is rebuilt only when its names or their order differ, since this method runs often
    // and the names seldom change.
    if (listed != s.brands()) {
      m_brandMenu->clear();
      m_brandMenu->addItems(s.brands());
    }
    // A brand that is not listed gives -1, which max lifts to 0, so the first entry is shown.
    m_brandMenu->setCurrentIndex(std::max(0, int(s.brands().indexOf(s.brand()))));
    m_brandMenu->setEnabled(!busy);
  }
  // The fields follow the counts unless they already read them (typing
  // "08" keeps its own text).
  for (auto [edit, value] : {std::pair{m_colsEdit, s.cols()}, std::pair{m_rowsEdit, s.rows()}}) {
    // toInt() gives 0 for text it cannot read, so the value alone is not enough: an empty field
    // beside a count of 0 would seem to match. With ok tested as well it is rewritten to 0. A
    // field reading 12 beside a count of 120 is rewritten to 120.
    bool ok = false;
    if (edit->text().trimmed().toInt(&ok) != value || !ok) edit->setText(QString::number(value));
  }

  m_read->setEnabled(!busy && shown);
  // Visible once a reading has produced a summary, and never in adjust mode, where the result goes
  // back into the chart being rewritten. Being enabled is a separate matter, so the button stays
  // in place, greyed, during work.
  m_openViewer->setVisible(!s.adjustMode() && s.summary().has_value());
  m_openViewer->setEnabled(!busy && shown);
  m_errorBox->setText(s.error());
  m_canvas->setImage(s.image());
  m_canvas->setRegions(s.regions(), s.activeIndex());
  refreshStrips();
  refreshSide();
}

void ManualCornerScreen::refreshStrips() {
  const ManualCornerState& s = *m_state;
  const QStringList paths = s.allSessionPaths();
  m_fileStrip->setFiles(paths, s.path().value_or(QString()), !s.busy());
  // With a single file there is nothing to switch between, so the strip appears from the second
  // file on.
  m_fileStrip->setVisible(paths.size() > 1);
  m_regionStrip->setRegions(s.regions(), s.activeIndex());
  m_regionStrip->setVisible(!s.regions().isEmpty());
}

// The qualifier reaches the free function of the same name. Without it the name would mean this
// member, which takes no argument.
void ManualCornerScreen::showRoleHelpDialog() { app::showRoleHelpDialog(this); }

void ManualCornerScreen::refreshSide() {
  const ManualCornerState& s = *m_state;
  m_sideScroll->setVisible(!s.adjustMode() && (s.summary() || !s.preview().isEmpty()));
  // Rebuilding destroys and recreates the labels, so it is skipped when summary and preview are
  // unchanged. Visibility is set above this test because it also depends on the mode. On the first
  // call both sides are empty and the column stays unbuilt.
  if (s.summary() == m_shownSummary && s.preview() == m_shownPreview) return;
  m_shownSummary = s.summary();
  m_shownPreview = s.preview();
  // takeAt() hands the item over, and deleting a layout item does not delete its widget, so both
  // are deleted. The closing stretch has no widget, and deleting null does nothing. The rows
  // inside the card go with the card.
  while (QLayoutItem* item = m_sideColumn->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (const auto& summary = s.summary()) {
    QFrame* card = makeRoleFrame("card", m_side);
    card->setObjectName(QStringLiteral("chartSummaryCard"));
    auto* rows = new QVBoxLayout(card);
    rows->addWidget(makeLabel(QStringLiteral("Chart summary"), TextStyle::titleSmall, card));
    const auto dash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("\u2014") : text; };
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("Title"), dash(summary->title())},
        {QStringLiteral("Author"), dash(summary->author())},
        {QStringLiteral("Dimensions"), QString::number(summary->width()) + QStringLiteral(" \u00D7 ") +
                                           QString::number(summary->height()) + QStringLiteral(" stitches")},
        {QStringLiteral("Full stitches"), QString::number(summary->fullStitchCount())},
        {QStringLiteral("Palette"), colorCountText(summary->paletteSize())},
        {QStringLiteral("Origin"), summary->origin()},
    };
    for (const auto& [label, value] : lines) {
      auto* line = new QHBoxLayout();
      line->addWidget(makeLabel(label, TextStyle::bodySmall, card));
      line->addStretch(1);
      QLabel* shown = makeLabel(value, TextStyle::bodyMedium, card);
      // The label is copied first because remove() changes the string in place. The name for Full
      // stitches becomes summaryFullstitches.
      shown->setObjectName(QStringLiteral("summary") + QString(label).remove(QLatin1Char(' ')));
      line->addWidget(shown);
      rows->addLayout(line);
    }
    m_sideColumn->addWidget(card);
  }
  if (!s.preview().isEmpty()) {
    m_sideColumn->addWidget(makeLabel(QStringLiteral("Preview"), TextStyle::titleSmall, m_side));
    QImage picture = QImage::fromData(s.preview());
    auto* preview = new QLabel(m_side);
    preview->setObjectName(QStringLiteral("chartPreview"));
    preview->setFrameShape(QFrame::Box);
    if (!picture.isNull()) {
      // Wide pictures are shrunk and small ones are never enlarged: 1000 by 500 becomes 320 by
      // 160, while a width of 200 stays 200. Bytes that cannot be decoded give a null image, and
      // the framed label is then left empty.
      preview->setPixmap(QPixmap::fromImage(picture.scaledToWidth(std::min(picture.width(), 320), Qt::SmoothTransformation)));
    }
    m_sideColumn->addWidget(preview);
  }
  m_sideColumn->addStretch(1);
}

}  // namespace velmorin::app

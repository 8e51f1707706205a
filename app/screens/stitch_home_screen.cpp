/*
 * Builds the start page and carries each way into a chart: a chosen file, a recent one, the
 * sample, a paper scan or the bare viewer. Routes to a saved chart meet in openViewerAndWait(),
 * which reads the recents again once the viewer is done, as the import and scan paths do for
 * themselves. m_busy, m_error and m_errorDetails are the shared state; refreshUi() puts them on
 * the widgets, so code that changes an error member must call it afterwards. build() has to run
 * before either refreshUi() or showRecents(), since both use its widgets without checking.
 */
#include "app/screens/stitch_home_screen.h"

#include "app/controllers/error_messages.h"
#include "app/screens/account_chip.h"
#include "app/screens/velmorin_tour_dialog.h"
#include "app/services/auth_service.h"
#include "app/services/library_destination.h"
#include "app/services/library_events.h"
#include "app/services/library_location.h"
#include "app/services/pattern_library.h"
#include "app/services/engine_services.h"
#include "app/services/file_store.h"
#include "app/services/incoming_files.h"
#include "app/theme/theme_controller.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_logo.h"
#include "app/widgets/velmorin_widgets.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

// The most rows the recents card shows. showRecents() counts the rest into the text of the "more"
// button.
constexpr int kRecentShown = 8;

// One tile of "More ways to start": its icon above its title and subtitle.
// Both texts wrap inside the tile's width, which grows to hold them, so no
// word is cut off.
class ActionTile : public QPushButton {
 public:
  ActionTile(MaterialIcon icon, const QString& title, const QString& subtitle, QWidget* parent)
      : QPushButton(parent) {
    setObjectName(QStringLiteral("actionTile"));
    // The title doubles as the tile's key: refreshUi() and actionTile() find tiles by this
    // property.
    setProperty("tileTitle", title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setToolTip(subtitle);
    setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:0px;border-radius:16px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    m_icon = new QLabel(this);
    m_title = makeLabel(title, TextStyle::titleSmall, this);
    QFont bold = m_title->font();
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_title->setObjectName(QStringLiteral("tileTitle"));
    m_subtitle = makeLabel(subtitle, TextStyle::bodySmall, this);
    m_subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    for (QLabel* label : {m_icon, m_title, m_subtitle}) {
      // The labels cover the button, so they let mouse events through; otherwise a click on the
      // text would not reach the tile.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      layout->addWidget(label);
    }
    layout->addStretch();
    followTheme(this, [this, icon] {
      m_icon->setPixmap(materialIconPixmap(icon, 28, themeColor(ColorRole::primary)));
      QPalette palette = m_subtitle->palette();
      palette.setColor(QPalette::WindowText, themeColor(ColorRole::onSurfaceVariant));
      m_subtitle->setPalette(palette);
    });
  }

  QLabel* subtitleLabel() const { return m_subtitle; }
  bool hasHeightForWidth() const override { return true; }
  // The layout says how tall the wrapped texts are at this width, and 96 is the floor: texts
  // needing 80 pixels give a tile of 96, texts needing 130 one of 130.
  int heightForWidth(int width) const override { return std::max(96, layout()->totalHeightForWidth(width)); }
  QSize sizeHint() const override {
    const int w = width() > 0 ? width() : 220;
    return QSize(w, heightForWidth(w));
  }
  // The same as the size hint, so that the grid cannot squeeze a tile below the height its texts
  // need.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    // A tile without an action is drawn at half strength.
    if (event->type() == QEvent::EnabledChange) {
      // The tile takes ownership of the effect and deletes the one it replaces. Setting null on
      // enabling therefore both restores full strength and frees the old effect.
      auto* fade = isEnabled() ? nullptr : new QGraphicsOpacityEffect(this);
      if (fade) fade->setOpacity(0.5);
      setGraphicsEffect(fade);
    }
  }

 private:
  QLabel* m_icon = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_subtitle = nullptr;
};


}  // namespace

// Accepts any exception: EngineError::of() turns it into the engine's form, which is then worded
// as a failure to open.
QString homeErrorText(std::exception_ptr error) { return errorMessage(EngineError::of(error), Operation::open); }

StitchHomeScreen::StitchHomeScreen(QWidget* parent) : StitchHomeScreen(AuthService::instance(), parent) {}

// The busy signal may call refreshUi() as soon as it is connected, but nothing sets m_busy before
// build() has made the widgets. The recents are read last because showing them needs the card that
// build() creates.
StitchHomeScreen::StitchHomeScreen(AuthService& service, QWidget* parent)
    : QWidget(parent), m_services(engineServices()) {
  setObjectName(QStringLiteral("stitchHomeScreen"));
  connect(&m_busy, &BusyFlag::changed, this, &StitchHomeScreen::refreshUi);
  build(service);
  // Changes to the recents made elsewhere in the program arrive through this signal, so the list
  // keeps up while the page stays open.
  connect(&recentChartsRevision(), &Revision::changed, this, [this] { reloadRecents(); });
  reloadRecents();
}

void StitchHomeScreen::build(AuthService& service) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* appBar = new AppBar(new VelmorinAppBarTitle(), false, this);
  m_tourButton = makeIconButton(MaterialIcon::helpOutline, QStringLiteral("Take a tour"), appBar);
  connect(m_tourButton, &QToolButton::clicked, this, [this] { showVelmorinTour(this, VelmorinTourKind::home); });
  appBar->addAction(m_tourButton);
  m_chip = new AccountChip(service, appBar);
  appBar->addAction(m_chip);
  layout->addWidget(appBar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(32, 32, 32, 32);
  auto* content = new QWidget(page);
  // The same 1000 pixels cap the content width in refreshUi(), where the tile columns are counted.
  // Change both together.
  content->setMaximumWidth(1000);
  centre->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  scroll->setWidget(page);
  layout->addWidget(scroll, 1);

  // The open card.
  auto* open = makeRoleFrame("card", content);
  auto* openLayout = new QVBoxLayout(open);
  openLayout->setContentsMargins(24, 24, 24, 24);
  openLayout->setSpacing(10);
  openLayout->addWidget(new VelmorinHeroLogo(120, VelmorinLogoVariant::square, open), 0, Qt::AlignHCenter);
  QLabel* heading = makeLabel(QStringLiteral("Open a cross-stitch pattern"), TextStyle::headlineSmall, open);
  QFont bold = heading->font();
  bold.setWeight(QFont::Bold);
  heading->setFont(bold);
  openLayout->addWidget(heading, 0, Qt::AlignHCenter);
  QLabel* line = makeLabel(QStringLiteral("Open a PDF, image (PNG, JPG, WebP, HEIC…) or OXS. Review the detected chart and "
                                          "legend, then start stitching."),
                           TextStyle::bodyMedium, open);
  line->setWordWrap(true);
  line->setAlignment(Qt::AlignHCenter);
  openLayout->addWidget(line);
  m_openButton = makeButton(ButtonKind::filled, QStringLiteral("Open a pattern…"), MaterialIcon::folderOpen, open);
  m_openButton->setObjectName(QStringLiteral("openPattern"));
  connect(m_openButton, &QPushButton::clicked, this, [this] {
    const QString picked = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a pattern"), QString(),
        QStringLiteral("Patterns (*.oxs *.pdf *.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic *.heif *.avif)"));
    // A cancelled dialog returns an empty path, which leaves the page as it was.
    if (!picked.isEmpty()) openChosenFile(picked);
  });
  openLayout->addWidget(m_openButton, 0, Qt::AlignHCenter);
  column->addWidget(open);

  // The library buttons.
  auto* library = new QHBoxLayout;
  library->setSpacing(8);
  m_savedCharts = makeButton(ButtonKind::outlined, QStringLiteral("Create or open saved charts"), MaterialIcon::gridOn, content);
  connect(m_savedCharts, &QPushButton::clicked, this, [this] {
    openRoute(this, PortableLibraryRoute{});
  });
  m_supplies = makeButton(ButtonKind::outlined, QStringLiteral("Supplies"), MaterialIcon::inventory2, content);
  connect(m_supplies, &QPushButton::clicked, this, [this] {
    openRoute(this, SuppliesRoute{});
  });
  library->addWidget(m_savedCharts);
  library->addWidget(m_supplies);
  library->addStretch();
  column->addLayout(library);

  // The recent charts.
  m_recentCard = makeRoleFrame("card", content);
  m_recentCard->setObjectName(QStringLiteral("recentCharts"));
  auto* recent = new QVBoxLayout(m_recentCard);
  recent->setContentsMargins(16, 12, 16, 12);
  auto* recentHeader = new QHBoxLayout;
  auto* history = new QLabel(m_recentCard);
  history->setObjectName(QStringLiteral("recentChartsIcon"));
  // Drawn again in each theme's primary colour, so it shows on light and dark cards.
  followTheme(history, [history] {
    history->setPixmap(materialIconPixmap(MaterialIcon::history, 20, themeColor(ColorRole::primary)));
  });
  recentHeader->addWidget(history);
  recentHeader->addWidget(makeLabel(QStringLiteral("Recent charts"), TextStyle::titleMedium, m_recentCard), 1);
  QPushButton* clear = makeButton(ButtonKind::text, QStringLiteral("Clear"), MaterialIcon::trash, m_recentCard);
  clear->setObjectName(QStringLiteral("clearRecents"));
  connect(clear, &QPushButton::clicked, this, &StitchHomeScreen::clearRecents);
  recentHeader->addWidget(clear);
  recent->addLayout(recentHeader);
  m_recentRows = new QVBoxLayout;
  m_recentRows->setSpacing(0);
  recent->addLayout(m_recentRows);
  m_more = makeButton(ButtonKind::text, QString(), MaterialIcon::collectionsBookmark, m_recentCard);
  m_more->setObjectName(QStringLiteral("moreRecents"));
  connect(m_more, &QPushButton::clicked, this, [this] { goToShellTab(this, 1); });
  recent->addWidget(m_more, 0, Qt::AlignLeft);
  column->addWidget(m_recentCard);

  // More ways to start.
  QLabel* more = makeLabel(QStringLiteral("More ways to start"), TextStyle::titleSmall, content);
  column->addWidget(more);
  m_tiles = new QGridLayout;
  m_tiles->setSpacing(12);
  struct Tile {
    MaterialIcon icon;
    QString title;
    QString subtitle;
    std::function<void()> action;
  };
  // scanPaper() goes from the photo picker straight to the corner page, so the tile is of use only
  // if both can be opened.
  const bool canScan = Router::canOpen<PhotoPickRoute>() && Router::canOpen<ManualCornerRoute>();
  // An empty action marks a tile that has nothing to open. The loop below leaves such a tile
  // disabled and unconnected.
  const QList<Tile> tiles = {
      {MaterialIcon::explore, QStringLiteral("Take a tour"), QStringLiteral("See how to open a pattern and use the app."),
       [this] { showVelmorinTour(this, VelmorinTourKind::home); }},
      {MaterialIcon::science, QStringLiteral("Try the sample"), QStringLiteral("Explore an example pattern."),
       [this] { openSample(); }},
      {MaterialIcon::camera, QStringLiteral("Scan paper"), QStringLiteral("Photograph a printed chart."),
       canScan ? std::function<void()>([this] { scanPaper(); }) : std::function<void()>()},
      {MaterialIcon::cropFree, QStringLiteral("Manual corners"),
       QStringLiteral("Choose the chart area if Velmorin cannot find it automatically."),
       Router::canOpen<ManualCornerRoute>()
           ? std::function<void()>([this] { openRoute(this, ManualCornerRoute{std::nullopt, std::nullopt}); })
           : std::function<void()>()},
      {MaterialIcon::gridOn, QStringLiteral("Pattern viewer"), QStringLiteral("Choose a chart to view and stitch."),
       [this] { openViewerAndWait(std::nullopt); }},
  };
  for (const Tile& tile : tiles) {
    auto* button = new ActionTile(tile.icon, tile.title, tile.subtitle, content);
    button->setEnabled(static_cast<bool>(tile.action));
    if (tile.action) connect(button, &QPushButton::clicked, this, tile.action);
    // The tiles are not placed in the grid here. The refreshUi() call at the end of build() does
    // that, since the number of columns depends on the width.
    m_tileButtons.append(button);
  }
  column->addLayout(m_tiles);

  // The error card.
  m_errorCard = makeRoleFrame("errorBox", content);
  m_errorCard->setObjectName(QStringLiteral("homeErrorCard"));
  auto* errorLayout = new QVBoxLayout(m_errorCard);
  auto* errorRow = new QHBoxLayout;
  m_errorLabel = makeLabel(QString(), TextStyle::bodyMedium, m_errorCard);
  m_errorLabel->setWordWrap(true);
  errorRow->addWidget(m_errorLabel, 1);
  QToolButton* dismiss = makeIconButton(MaterialIcon::close, QStringLiteral("Dismiss"), m_errorCard);
  connect(dismiss, &QToolButton::clicked, this, &StitchHomeScreen::dismissError);
  errorRow->addWidget(dismiss);
  errorLayout->addLayout(errorRow);
  m_detailsToggle = makeButton(ButtonKind::text, QStringLiteral("Details"), std::nullopt, m_errorCard);
  m_detailsToggle->setObjectName(QStringLiteral("errorDetailsToggle"));
  m_detailsToggle->setCheckable(true);
  errorLayout->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
  m_detailsLabel = makeLabel(QString(), TextStyle::bodySmall, m_errorCard);
  m_detailsLabel->setObjectName(QStringLiteral("errorDetails"));
  m_detailsLabel->setWordWrap(true);
  m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_detailsLabel->hide();
  // The toggle alone shows and hides the details text. refreshUi() changes only what the label
  // says and whether the toggle can be seen.
  connect(m_detailsToggle, &QPushButton::toggled, m_detailsLabel, &QWidget::setVisible);
  errorLayout->addWidget(m_detailsLabel);
  column->addWidget(m_errorCard);
  column->addStretch();
  refreshUi();
}

// The tile width and the column count follow the width of the page, so each resize lays the grid
// out again.
void StitchHomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshUi();
}

// Puts the current state on the widgets and may be called at any time after they exist. It runs on
// busy changes, error changes, new recents and resizes, so it must stay free of anything that
// should happen only once.
void StitchHomeScreen::refreshUi() {
  m_openButton->setEnabled(!busy());
  // The icon is taken off while work runs and put back afterwards, which goes with the button
  // being disabled.
  if (busy()) {
    m_openButton->setIcon(QIcon());
  } else {
    setButtonIcon(m_openButton, MaterialIcon::folderOpen);
  }
  m_savedCharts->setEnabled(!busy() && Router::canOpen<PortableLibraryRoute>());
  m_supplies->setEnabled(!busy() && Router::canOpen<SuppliesRoute>());
  // Tiles: 220 pixels wide, two side by side in the compact layout.
  const int width = this->width();
  const int margin = width >= 720 ? 32 : 20;
  // The inner max() keeps a very narrow page from giving a negative content width.
  const int content = std::min(1000, std::max(0, width - 2 * margin));
  // Below 600 pixels two tiles share the row with one gap of 12 between them. At a width of 400
  // the content is 360 and a tile (360 - 12) / 2 = 174. The floor of 140 wins on tiny pages: at
  // 300 the content is 260, half would be 124, and the tiles end up in one column.
  const int tileWidth = width < 600 ? std::max(140, (content - 12) / 2) : 220;
  // A row of n tiles has n - 1 gaps, so one gap is added to the content before dividing by tile
  // plus gap. At a width of 1200 the content is 1000, and 1012 / 232 gives 4 columns, which puts
  // the fifth tile in a second row.
  const int columns = std::max(1, (content + 12) / (tileWidth + 12));
  for (int i = 0; i < m_tileButtons.size(); ++i) {
    // Each tile is taken out before it is added at its new cell, or the grid would hold it twice.
    // On the first call the tiles are not in the grid yet, and removing them does nothing.
    m_tiles->removeWidget(m_tileButtons[i]);
    m_tileButtons[i]->setFixedWidth(tileWidth);
    m_tiles->addWidget(m_tileButtons[i], i / columns, i % columns);
  }
  for (QPushButton* tile : m_tileButtons) {
    const QString title = tile->property("tileTitle").toString();
    // Only these two tiles change with m_busy; the others keep the state build() gave them. The
    // texts must match the titles in the tile list exactly, or the tile is silently passed over.
    if (title == QLatin1String("Try the sample")) tile->setEnabled(!busy());
    if (title == QLatin1String("Scan paper")) {
      tile->setEnabled(!busy() && Router::canOpen<PhotoPickRoute>() && Router::canOpen<ManualCornerRoute>());
    }
  }
  m_errorCard->setVisible(m_error.has_value());
  m_errorLabel->setText(m_error.value_or(QString()));
  m_detailsToggle->setVisible(m_errorDetails.has_value());
  m_detailsLabel->setText(m_errorDetails.value_or(QString()));
  // Sent after the widgets are up to date, so a listener may read them right away.
  emit stateChanged();
}

// Replaces an earlier error together with its details; passing none hides the toggle.
void StitchHomeScreen::setError(const QString& text, std::optional<QString> details) {
  m_error = text;
  m_errorDetails = std::move(details);
  // Folds the details of the previous error, so a new message starts closed. Unchecking emits
  // toggled only if the toggle was checked, and that signal hides the label.
  m_detailsToggle->setChecked(false);
  refreshUi();
}

void StitchHomeScreen::dismissError() {
  m_error.reset();
  m_errorDetails.reset();
  refreshUi();
}

// Reads the rows from the layout, in the order shown, so there is no second list to keep in step.
// The pointers last only until the next showRecents(), which deletes the rows.
QList<QPushButton*> StitchHomeScreen::recentRows() const {
  QList<QPushButton*> rows;
  for (int i = 0; i < m_recentRows->count(); ++i) {
    if (auto* row = qobject_cast<QPushButton*>(m_recentRows->itemAt(i)->widget())) rows.append(row);
  }
  return rows;
}

// The title has to match exactly, case included; an unknown one gives null.
QPushButton* StitchHomeScreen::actionTile(const QString& title) const {
  for (QPushButton* tile : m_tileButtons) {
    if (tile->property("tileTitle").toString() == title) return tile;
  }
  return nullptr;
}

void StitchHomeScreen::reloadRecents() {
  Task(this, m_services.library->recentFiles()).then([this](const QList<RecentFileEntry>& listed) { showRecents(listed); });
}

void StitchHomeScreen::showRecents(const QList<RecentFileEntry>& listed) {
  m_recents = listed;
  while (QLayoutItem* item = m_recentRows->takeAt(0)) {
    // Deleting a layout item does not delete its widget, so the row is deleted first and the item
    // after it.
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < m_recents.size() && i < kRecentShown; ++i) {
    const RecentFileEntry& entry = m_recents[i];
    // Lower-cased for the comparison only, so a name ending in ".PDF" still gets the PDF icon.
    // Paths that end in neither suffix are drawn as images.
    const QString lower = entry.path().toLower();
    const MaterialIcon icon = lower.endsWith(QLatin1String(".oxs"))   ? MaterialIcon::gridOn
                              : lower.endsWith(QLatin1String(".pdf")) ? MaterialIcon::pictureAsPdf
                                                                      : MaterialIcon::image;
    auto* row = new QPushButton(m_recentCard);
    row->setObjectName(QStringLiteral("recentChart"));
    followTheme(row, [row, icon] { row->setIcon(materialIcon(icon, themeColor(ColorRole::primary))); });
    const QString title = entry.displayName().isEmpty() ? QStringLiteral("(untitled)") : entry.displayName();
    row->setText(title + QStringLiteral("\n") + entry.path());
    row->setToolTip(entry.path());
    row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:6px;border:none;}"));
    // The click handler keeps its own copy of the path. entry refers into m_recents, which the
    // next reload replaces while a handler may still be in use.
    const QString stored = entry.path();
    connect(row, &QPushButton::clicked, this, [this, stored] { openRecent(stored); });
    m_recentRows->addWidget(row);
  }
  // Zero or negative when everything fits. With 11 recents there are 8 rows and the button says 3
  // more.
  const qsizetype beyond = m_recents.size() - kRecentShown;
  m_more->setVisible(beyond > 0);
  if (beyond > 0) m_more->setText(QString::number(beyond) + QStringLiteral(" more — see all in Patterns"));
  // An empty list hides the whole card, and the Clear button goes with it.
  m_recentCard->setVisible(!m_recents.isEmpty());
  refreshUi();
}

void StitchHomeScreen::clearRecents() {
  QPointer<StitchHomeScreen> self(this);
  showConfirmDialog(this,
                    {QStringLiteral("clearRecentsDialog"), QStringLiteral("Clear recent charts?"),
                     QStringLiteral("This empties the list. Your charts stay on the Patterns shelf."), QStringLiteral("Clear"),
                     true},
                    [self](bool yes) {
                      // The answer comes after this method has returned, so the page may be gone
                      // by then; the guarded pointer is tested before it is used.
                      if (!yes || !self) return;
                      Task(self.data(), self->m_services.library->clearRecents()).then([self] {
                        self->m_recents.clear();
                        // Clearing m_recents does not touch the rows. They go when the reload
                        // delivers the list again and showRecents() redraws the card.
                        self->reloadRecents();
                      });
                    });
}

// Sorts a path by its extension: charts go through openOxsPath(), importable files to the import
// page, and unsupported ones become an error that names the extension. Other results of
// resolveOpenRoute() are ignored without a message.
void StitchHomeScreen::openChosenFile(const QString& path) {
  const QString extension = incomingExt(path);
  switch (resolveOpenRoute(extension)) {
    case OpenRoute::oxsViewer: return openOxsPath(path);
    case OpenRoute::autoImport:
      // The recents are read after the import page has finished, so that a chart it added can
      // appear.
      Task(this, openRoute(this, ImportRoute{path, std::nullopt})).then([this] { reloadRecents(); });
      return;
    case OpenRoute::unsupported: return setError(QStringLiteral("Unsupported file type: .") + extension);
    default: return;
  }
}

// With no path the viewer is opened without a chart, as the "Pattern viewer" tile does. The reload
// waits for the viewer's future, because a chart opened there can change the recents.
void StitchHomeScreen::openViewerAndWait(std::optional<QString> path) {
  Task(this, openChartViewer(this, std::move(path))).then([this] { reloadRecents(); });
}

void StitchHomeScreen::openOxsPath(const QString& path) {
  // An error from an earlier attempt must not stay up beside a new one. The members are cleared
  // here, and the refreshUi() at the end takes the card away.
  m_error.reset();
  m_errorDetails.reset();
  Task(this, oxsPathToOpen(path))
      .holding(m_busy)
      .then([this](const std::optional<QString>& target) {
        // No target means there is nothing to open, and the page stays as it is without an error.
        if (target) openViewerAndWait(*target);
      })
      .onFailed([this](std::exception_ptr error) {
        setError(homeErrorText(error), app::errorDetails(EngineError::of(error)));
      });
  refreshUi();
}

void StitchHomeScreen::openRecent(const QString& storedPath) {
  // Two spellings of one path are in play: q is used to reach the file, while storedPath is the
  // form the recents list holds and so the one to remove entries by.
  const QString q = normalizeForOpen(storedPath);
  LibraryService* library = m_services.library;
  if (!QFileInfo(q).isFile()) {
    showSnackBar(this, QStringLiteral("File not found — removed from recents: ") + q, 4000);
    // The reload waits for the removal; started alongside it, it could still read the missing file
    // back into the list.
    Task(this, library->removeRecent(storedPath)).then([this](const QList<RecentFileEntry>&) { reloadRecents(); });
    return;
  }
  // The chart may first be saved into the library, so the path that comes back can differ from q.
  // The viewer is given the returned path, and no result leaves the page unchanged.
  Task(this, savedChartPathToOpen(q))
      .then([this, library, storedPath, q](const std::optional<QString>& r) {
        if (!r) return;
        // Saved into the library under another name: the recents follow it.
        if (*r != q) {
          // Swaps the old entry for the new path, then registers the chart with both its saved
          // path and the one it came from.
          library->removeRecent(storedPath);
          library->pushRecent(*r);
          registerImportedChart({*r, q, std::nullopt, std::nullopt}, m_services);
        }
        openViewerAndWait(*r);
      })
      .onFailed([this](std::exception_ptr) {
        showSnackBar(this,
                     QStringLiteral("Could not save this chart. Check that your library folder is available, then try again."),
                     4000);
      });
}

// Works in steps that each need the one before: find the base folder, make sure the library folder
// exists, create the sample file in it, then open it. A failure along the way ends in one message
// that asks the user to try again.
void StitchHomeScreen::openSample() {
  m_error.reset();
  m_errorDetails.reset();
  // The path is worked out in the first step and used in two later ones, after this method has
  // returned. A shared string keeps it alive until the last step is done.
  auto sample = std::make_shared<QString>();
  Task(this, libraryBaseDir())
      .holding(m_busy)
      .then([sample](const QString& base) {
        *sample = sampleOxsPath(base);
        // The folder has to be there before the next step writes the sample into it.
        return ensureDirectory(libraryDir(base));
      })
      .then([sample] {
        // The sample is read from the resources built into the program, not from disk. The
        // exception hands a missing one to onFailed.
        QFile asset(QStringLiteral(":/assets/sample.oxs"));
        if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error("the sample chart is not in the program");
        // An existing sample keeps the progress marked on it.
        return FileStore::instance().create(*sample, asset.readAll());
      })
      .then([this, sample](bool) { openViewerAndWait(*sample); })
      .onFailed([this](std::exception_ptr) { setError(QStringLiteral("Could not open the sample. Try opening it again.")); });
  refreshUi();
}

void StitchHomeScreen::scanPaper() {
  m_error.reset();
  m_errorDetails.reset();
  // Called before the route check and the photo page, so an old error is gone whatever happens
  // next.
  refreshUi();
  if (!Router::canOpen<PhotoPickRoute>() || !Router::canOpen<ManualCornerRoute>()) return;
  Task(this, openRoute(this, PhotoPickRoute{}))
      .then([this](const std::optional<QString>& photo) -> QFuture<std::optional<QString>> {
        // A cancelled photo becomes a finished future with no value, so the chain goes on to its
        // reload and does not count as a failure.
        if (!photo) return QtFuture::makeReadyFuture(std::optional<QString>());
        // Returning the page's future makes the next step wait for the corner page to close, not
        // merely for it to open.
        return openRoute(this, ManualCornerRoute{*photo, std::nullopt});
      })
      .then([this](const std::optional<QString>&) { reloadRecents(); })
      .onFailed([this](std::exception_ptr) { setError(QStringLiteral("Could not scan the chart. Try another photo.")); });
}

}  // namespace velmorin::app

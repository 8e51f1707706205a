#include "app/screens/portable_chart_screen.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/portable_chart_view.h"
#include "app/widgets/portable_download_native.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velmorin::app {
namespace {

// The chart beside the palette list from 700 units of width, above it when narrower.
class ChartArea : public QWidget {
 public:
  static constexpr int kSideBySideWidth = 700;
  static constexpr int kPanelWidth = 260;

  ChartArea(QWidget* chart, QWidget* panel, QWidget* parent) : QWidget(parent), m_chart(chart), m_panel(panel) {
    chart->setParent(this);
    panel->setParent(this);
    setMinimumHeight(160);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int w = width(), h = height();
    if (w >= kSideBySideWidth) {
      m_chart->setGeometry(0, 0, w - kPanelWidth, h);
      m_panel->setGeometry(w - kPanelWidth, 0, kPanelWidth, h);
    } else {
      const int panel = int(std::min(180.0, 0.35 * h));
      m_chart->setGeometry(0, 0, w, h - panel);
      m_panel->setGeometry(0, h - panel, w, panel);
    }
  }

 private:
  QWidget* m_chart;
  QWidget* m_panel;
};

// A chip of a choice row: a checkable outlined button.
QPushButton* makeChip(const QString& label, QWidget* parent) {
  QPushButton* chip = makeButton(ButtonKind::outlined, label, std::nullopt, parent);
  chip->setCheckable(true);
  chip->setProperty("velmorinRole", QStringLiteral("chip"));
  // The chosen chip in the theme's selection colours.
  followTheme(chip, [chip] {
    const VelmorinTheme& theme = currentTheme();
    chip->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: %1; color: %2; border-color: %1; }")
                            .arg(cssColor(theme.color(ColorRole::secondaryContainer)),
                                 cssColor(theme.color(ColorRole::onSecondaryContainer))));
  });
  return chip;
}

// The chart's title made safe as a file name.
QString fileBaseName(const QString& title) {
  QString base = title;
  for (QChar& c : base) {
    const char16_t u = c.unicode();
    const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!kept) c = QLatin1Char('_');
  }
  return base;
}

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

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

void PortableChartScreen::registerRoutes() {
  Router::registerPage<PortableChartRoute>(
      [](const PortableChartRoute& route, RouteOpening<PortableChartRoute>& opening) -> QWidget* {
        auto* screen = new PortableChartScreen(route.project, route.storageError);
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
  buildUi();
  connect(m_state, &PortableChartScreenState::changed, this, &PortableChartScreen::refresh);
  connect(m_state, &PortableChartScreenState::message, this, &PortableChartScreen::showMessage);
  connect(m_state, &PortableChartScreenState::savesFinished, this, [this] {
    if (m_reply) m_reply->setResult(m_state->project());
    if (std::exchange(m_leaveWhenSaved, false)) requestLeave();
  });
  refresh();
}

PortableChartScreen::~PortableChartScreen() {
  m_state->disconnect(this);
  delete std::exchange(m_view, nullptr);
}

QWidget* PortableChartScreen::paletteArea() const { return m_palette; }

void PortableChartScreen::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // 1. App bar.
  m_appBar = new AppBar(m_state->chart().title(), true, this);
  m_appBar->setBackLeavesPage(false);
  connect(m_appBar, &AppBar::backRequested, this, &PortableChartScreen::requestLeave);
  m_undoButton = makeIconButton(MaterialIcon::undo, QStringLiteral("Undo"), m_appBar);
  connect(m_undoButton, &QToolButton::clicked, m_state, [this] { m_state->history(false); });
  m_appBar->addAction(m_undoButton);
  m_redoButton = makeIconButton(MaterialIcon::redo, QStringLiteral("Redo"), m_appBar);
  connect(m_redoButton, &QToolButton::clicked, m_state, [this] { m_state->history(true); });
  m_appBar->addAction(m_redoButton);
  m_menuButton = makeIconButton(MaterialIcon::moreVert, QStringLiteral("Project actions"), m_appBar);
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* menu = new QMenu(m_menuButton);
  struct Item {
    const char* value;
    const char* label;
    bool offered;
  };
  const Item items[] = {
      {"help", "Take a tour", false},
      {"source", "Original source and import review", false},
      {"estimate", "Thread estimate", Router::canOpen<ThreadEstimateRoute>()},
      {"print", "Print / save chart as PDF", false},
      {"appearance", "Chart appearance", false},
      {"details", "Project details and notes", false},
      {"inspect", "Inspect selected square", false},
      {"supplies", "Thread checklist", Router::canOpen<SuppliesRoute>()},
      {"fabric", "Fabric calculator", Router::canOpen<FabricCalculatorRoute>()},
      {"oxs", "Download OXS chart", true},
      {"svg", "Download printable SVG chart", false},
      {"progress", "Download progress backup", true},
      {"project", "Download complete project backup", true},
      {"restore", "Restore progress backup", false},
  };
  for (const Item& item : items) {
    QAction* action = menu->addAction(QString::fromUtf8(item.label));
    action->setData(QString::fromLatin1(item.value));
    action->setEnabled(item.offered);
  }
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
    } else {
      download(value);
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
  column->addWidget(m_directionRow);

  // 5. Status line.
  m_status = makeLabel(QString(), TextStyle::bodySmall, body);
  m_status->setObjectName(QStringLiteral("statusLine"));
  column->addWidget(m_status);

  // 6. Chart and palette list.
  m_view = new PortableChartView(*m_state);
  m_palette = new QListWidget;
  m_palette->setObjectName(QStringLiteral("portablePalette"));
  m_palette->setAccessibleName(QStringLiteral("Threads"));
  connect(m_palette, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QVariant index = item->data(Qt::UserRole);
    m_state->selectColor(index.isValid() ? std::optional<int>(index.toInt()) : std::nullopt);
  });
  column->addWidget(new ChartArea(m_view, m_palette, body), 1);
}

QWidget* PortableChartScreen::buildToolBar() {
  auto* row = new QWidget;
  auto* tools = new QHBoxLayout(row);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(6);
  auto* group = new QButtonGroup(row);
  group->setExclusive(true);
  for (const PortableTool tool : kPortableTools) {
    QPushButton* chip = makeChip(portableToolLabel(tool), row);
    group->addButton(chip);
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
  const std::pair<int, const char*> halves[] = {{3, "/ Bottom-left to top-right"}, {4, "\\ Top-left to bottom-right"}};
  for (const auto& [direction, label] : halves) {
    QPushButton* chip = makeChip(QString::fromUtf8(label), directions);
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
  m_directionRow = scrollingRow(directions, this);
  return scrollingRow(row, this);
}

void PortableChartScreen::refresh() {
  const PortableChartScreenState& s = *m_state;
  m_appBar->setTitle(s.chart().title());
  m_undoButton->setEnabled(s.canUndo());
  m_redoButton->setEnabled(s.canRedo());
  m_banner->setVisible(s.saveError().has_value());
  if (s.saveError()) {
    m_bannerText->setText(QStringLiteral("Progress is in memory but could not be saved. ") + *s.saveError());
  }
  m_progressText->setText(s.progressText());
  m_progressBar->setValue(int(std::lround(s.progressFraction() * 1000)));
  m_saveStatus->setText(s.saveStatusText());
  for (const auto& [tool, chip] : m_toolButtons) {
    chip->setVisible(portableToolOffered(tool, s.editing()));
    chip->setChecked(tool == s.tool());
  }
  m_mode->setText(s.editing() ? QStringLiteral("Return to stitching") : QStringLiteral("Edit pattern"));
  const bool half = s.editing() && s.tool() == PortableTool::half;
  const bool quarter = s.editing() && s.tool() == PortableTool::quarter;
  m_directionRow->setVisible(half || quarter);
  m_directionLabel->setText(half ? QStringLiteral("Half stitch diagonal: ") : QStringLiteral("Quarter stitch corner: "));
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

void PortableChartScreen::refreshPalette() {
  const QList<PaletteEntry> entries = m_state->visible();
  QString shown = m_state->selectedColor() ? QString::number(*m_state->selectedColor()) : QStringLiteral("all");
  for (const PaletteEntry& entry : entries) {
    shown += QStringLiteral("|%1:%2/%3").arg(entry.palindex()).arg(entry.markedCount()).arg(entry.stitchCount());
  }
  if (shown == m_paletteShown) return;
  m_paletteShown = shown;
  m_palette->clear();
  auto* all = new QListWidgetItem(QStringLiteral("All colors"), m_palette);
  all->setSelected(!m_state->selectedColor());
  int key = 1;
  for (const PaletteEntry& entry : entries) {
    QString label = entry.number() + QStringLiteral(" \u00B7 ") + entry.name() +
                    QStringLiteral("  %1/%2").arg(entry.markedCount()).arg(entry.stitchCount());
    if (key <= 9) label = QStringLiteral("%1  ").arg(key) + label;
    ++key;
    auto* item = new QListWidgetItem(label, m_palette);
    QPixmap swatch(16, 16);
    swatch.fill(portableThreadColor(m_state->chart(), int(entry.palindex())));
    item->setIcon(QIcon(swatch));
    item->setData(Qt::UserRole, int(entry.palindex()));
    item->setSelected(m_state->selectedColor() == int(entry.palindex()));
  }
}

void PortableChartScreen::showMessage(const QString& text) { showSnackBar(this, text); }

void PortableChartScreen::toggleEditMode() {
  if (m_state->editing()) return m_state->leaveEditing();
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

void PortableChartScreen::requestLeave() {
  if (m_state->saving()) {
    // Leaving waits for the save under way and closes once it has ended well.
    m_leaveWhenSaved = true;
    showMessage(QStringLiteral("Finishing the current save. The chart closes when it is saved."));
    return;
  }
  if (m_state->saveError()) return showLeaveDialog();
  leave();
}

void PortableChartScreen::leave() {
  if (m_reply) m_reply->setResult(m_state->project());
  closePage(this);
}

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
  connect(backup, &QPushButton::clicked, overlay, [overlay, self] {
    overlay->dismiss();
    if (self) self->downloadBackup();
  });
  connect(stay, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  connect(leaveAnyway, &QPushButton::clicked, overlay, [overlay, self] {
    overlay->dismiss();
    if (self) self->leave();
  });
}

void PortableChartScreen::downloadBackup() { download(QStringLiteral("project")); }

void PortableChartScreen::download(const QString& kind) {
  const QString base = fileBaseName(m_state->chart().title());
  QString name;
  QString text;
  try {
    if (kind == u"oxs") {
      name = base + QStringLiteral(".oxs");
      text = m_state->chart().oxs();
    } else if (kind == u"progress") {
      name = base + QStringLiteral(".progress.json");
      text = QString::fromUtf8(m_state->chart().progressBackup());
    } else if (kind == u"project") {
      name = base + QStringLiteral(".project.json");
      text = QString::fromUtf8(m_state->projectBackup());
    } else {
      return;
    }
  } catch (const std::exception& failure) {
    return showMessage(QStringLiteral("Download failed: ") + QString::fromUtf8(failure.what()));
  }
  QPointer<PortableChartScreen> self(this);
  downloadText(name, text).onFailed(this, [self](const std::exception_ptr& error) {
    if (self) self->showMessage(QStringLiteral("Download failed: ") + failureText(error));
    return false;
  });
}

}  // namespace velmorin::app

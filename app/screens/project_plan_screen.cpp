/*
 * Shows how far a chart has come and which threads its remaining stitches need, one card per
 * colour with its stash line. build() makes the fixed widgets once; rebuild() then works out a
 * fresh plan from the palette and m_statuses and rewrites the texts, the bar and the cards. The
 * search, the filter chip and both ends of a stash refresh first change a member and then call
 * rebuild(), so the widgets only mirror the members. New state that alters the view needs the same
 * order: set the member, then rebuild.
 */
#include "app/screens/project_plan_screen.h"

#include "app/services/engine_services.h"
#include "app/util/task.h"
#include "app/util/text_units.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmorin::app {
namespace {

// The bar's full range. Progress is a fraction scaled to these steps, so 1 of 3 stitches gives
// int(333.3) = 333.
constexpr int kProgressSteps = 1000;

// The quantity falls back to 0 when the colour has no status record, and only the two stocked
// cases print it. The switch has no default, which lets a compiler warn when a new SupplyStatus
// value is left out; unknown leaves the switch for the last return.
QString stashLineOf(const PlannedColor& color) {
  const double quantity = color.status() ? color.status()->quantity() : 0;
  switch (color.supplyStatus()) {
    case SupplyStatus::inStash:
      return QStringLiteral("In stash \u00B7 ") + QString::fromLatin1(realNumberText(quantity)) +
             QStringLiteral(" skeins recorded");
    case SupplyStatus::lowStock:
      return QStringLiteral("Low stock \u00B7 ") + QString::fromLatin1(realNumberText(quantity)) +
             QStringLiteral(" skeins recorded");
    case SupplyStatus::missing: return QStringLiteral("No owned thread recorded");
    case SupplyStatus::wishlist: return QStringLiteral("On wishlist");
    case SupplyStatus::unknown: break;
  }
  return QStringLiteral("Stock unknown \u00B7 check your stash");
}

QLabel* wrappedLabel(const QString& text, TextStyle style, QWidget* parent) {
  QLabel* label = makeLabel(text, style, parent);
  label->setWordWrap(true);
  return label;
}

// Empties the column for the next rebuild. takeAt() hands over the layout item but not its widget,
// so both have to be disposed of. The widget is hidden at once because deleteLater() only acts
// when control is back in the event loop, and until then the old card would still be drawn among
// the new ones.
void clearCards(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

void ProjectPlanScreen::registerRoutes() {
  Router::registerPage<ProjectPlanRoute>([](const ProjectPlanRoute& route, RouteOpening<ProjectPlanRoute>&) -> QWidget* {
    // Copied out of the route because the reload below runs on later refreshes, when the route
    // passed in here may be gone. The lambda also looks up the stash service anew at each call.
    const ChartRef chart{route.path, route.brand};
    // The values fill ProjectPlanInputs by position, so their order must stay that of the struct's
    // fields: title, width, height, entries, statuses, reload.
    return new ProjectPlanScreen(ProjectPlanInputs{route.title, route.width, route.height, route.palette, route.statuses,
                                                   [chart] { return engineServices().stash->matchPalette(chart); }});
  });
}

// m_statuses is copied from m_inputs, not from the parameter, which has been moved from by then.
// This relies on m_inputs being declared before m_statuses in the class. The copy is what a
// refresh replaces; m_inputs.statuses keeps the list the page was opened with.
ProjectPlanScreen::ProjectPlanScreen(ProjectPlanInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_statuses(m_inputs.statuses) {
  setObjectName(QStringLiteral("projectPlanScreen"));
  build();
  rebuild();
}

void ProjectPlanScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral("Project plan"), true, this);
  m_refresh = makeIconButton(MaterialIcon::refresh, QStringLiteral("Refresh stash"), bar);
  m_copy = makeIconButton(MaterialIcon::contentCopy, QStringLiteral("Copy project checklist"), bar);
  bar->addAction(m_refresh);
  bar->addAction(m_copy);
  connect(m_refresh, &QToolButton::clicked, this, &ProjectPlanScreen::refreshStash);
  connect(m_copy, &QToolButton::clicked, this, &ProjectPlanScreen::copyChecklist);
  layout->addWidget(bar);

  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 12);
  column->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(scroll, 1);
  QWidget* content = column->parentWidget();

  column->addWidget(wrappedLabel(m_inputs.title, TextStyle::titleLarge, content));

  QFrame* summary = makeRoleFrame("card", content);
  auto* summaryColumn = new QVBoxLayout(summary);
  summaryColumn->setContentsMargins(16, 12, 16, 16);
  summaryColumn->setSpacing(8);
  m_remaining = wrappedLabel(QString(), TextStyle::titleMedium, summary);
  summaryColumn->addWidget(m_remaining);
  m_progress = new QProgressBar(summary);
  m_progress->setRange(0, kProgressSteps);
  m_progress->setTextVisible(false);
  m_progress->setAccessibleName(QStringLiteral("Stitches complete"));
  summaryColumn->addWidget(m_progress);
  m_progressLine = wrappedLabel(QString(), TextStyle::bodyMedium, summary);
  summaryColumn->addWidget(m_progressLine);
  m_fabric = makeButton(ButtonKind::outlined, QStringLiteral("Plan fabric size"), MaterialIcon::straighten, summary);
  // Asked once, while the page is built, so the fabric route has to be registered before the
  // screen is made for the button to be usable.
  m_fabric->setEnabled(Router::canOpen<FabricCalculatorRoute>());
  summaryColumn->addWidget(m_fabric, 0, Qt::AlignLeft);
  connect(m_fabric, &QPushButton::clicked, this, [this] {
    openRoute(this, FabricCalculatorRoute{m_inputs.width, m_inputs.height, m_inputs.title});
  });
  column->addWidget(summary);

  column->addWidget(makeLabel(QStringLiteral("Use what you have"), TextStyle::titleMedium, content));
  m_inStash = wrappedLabel(QString(), TextStyle::bodyMedium, content);
  column->addWidget(m_inStash);
  column->addWidget(wrappedLabel(
      QStringLiteral("Check the thread you have against the designer\u2019s supply list before buying more."),
      TextStyle::bodyMedium, content));
  m_warning = wrappedLabel(QString(), TextStyle::bodyMedium, content);
  m_warning->setProperty("velmorinRole", QStringLiteral("fieldError"));
  column->addWidget(m_warning);
  m_loadingBar = new QProgressBar(content);
  // A range of 0 to 0 turns a QProgressBar into a moving busy indicator with no value. rebuild()
  // shows it only while m_loading is set.
  m_loadingBar->setRange(0, 0);
  m_loadingBar->setTextVisible(false);
  m_loadingBar->setMaximumHeight(6);
  column->addWidget(m_loadingBar);

  m_search = new QLineEdit(content);
  m_search->setPlaceholderText(QStringLiteral("Find thread code or color"));
  m_search->setAccessibleName(QStringLiteral("Find thread code or color"));
  m_search->addAction(materialIcon(MaterialIcon::search, currentTheme().color(ColorRole::onSurfaceVariant)),
                      QLineEdit::LeadingPosition);
  column->addWidget(m_search);
  m_checkStock = makeChip(QStringLiteral("Check stock"), content);
  column->addWidget(m_checkStock, 0, Qt::AlignLeft);
  // The text is kept as typed; rebuild() trims and lower-cases its own copy for matching.
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_searchText = text;
    rebuild();
  });
  connect(m_checkStock, &QPushButton::toggled, this, [this](bool on) {
    m_checkStockOnly = on;
    rebuild();
  });

  // A nested layout that holds nothing but the cards, so clearCards() can empty it without
  // touching the rest of the page. m_empty comes right after it and takes the cards' place when
  // there are none.
  m_cardColumn = new QVBoxLayout();
  m_cardColumn->setSpacing(8);
  column->addLayout(m_cardColumn);
  m_empty = wrappedLabel(QString(), TextStyle::bodyMedium, content);
  column->addWidget(m_empty);
  QLabel* note = wrappedLabel(
      QStringLiteral("Counts include full stitches, fractional stitches, backstitch and embellishments. A blended stitch "
                     "counts under each color. Use the designer\u2019s supply list for thread quantities."),
      TextStyle::bodySmall, content);
  note->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  column->addWidget(note);
  column->addStretch(1);
}

// Fills the ColorCard record first and then makes the labels from it, so colorCards() reports the
// same texts the user sees. The frame is returned without a parent, and the caller has to give it
// one.
QWidget* ProjectPlanScreen::colorCard(const PlannedColor& color, ColorCard* shown) {
  const PaletteEntry& entry = color.entry();
  shown->label = color.label();
  shown->name = entry.name();
  // A negative stitch count in the palette is shown as 0. With 30 of 120 stitches marked and 90
  // left this reads "90 remaining · 30/120 complete".
  shown->counts = QStringLiteral("%1 remaining \u00B7 %2/%3 complete")
                      .arg(color.remaining())
                      .arg(color.marked())
                      .arg(std::max<qint64>(entry.stitchCount(), 0));
  shown->stash = stashLineOf(color);

  QFrame* card = makeRoleFrame("card");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  auto* swatch = new QFrame(card);
  swatch->setFixedSize(28, 28);
  swatch->setStyleSheet(QStringLiteral("background:%1; border:1px solid %2; border-radius:4px;")
                            .arg(hexColor(entry.hex(), QColor(0x88, 0x88, 0x88)).name(),
                                 cssColor(currentTheme().color(ColorRole::outline))));
  row->addWidget(swatch, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  text->addWidget(wrappedLabel(shown->label, TextStyle::titleSmall, card));
  // A thread without a name gets no label at all, so the card leaves no blank line under its code.
  if (!shown->name.isEmpty()) text->addWidget(wrappedLabel(shown->name, TextStyle::bodySmall, card));
  text->addWidget(wrappedLabel(shown->counts, TextStyle::bodyMedium, card));
  text->addWidget(wrappedLabel(shown->stash, TextStyle::bodyMedium, card));
  row->addLayout(text, 1);
  return card;
}

// The figures at the top cover the whole plan; the search and the filter narrow only the cards.
// The cards are thrown away and made again at each call, so a pointer to a card must not be kept
// across one.
void ProjectPlanScreen::rebuild() {
  const ProjectPlan current = plan();
  const QList<PlannedColor> remaining = current.remainingColors();
  m_refresh->setEnabled(!m_loading);
  m_remaining->setText(QString::number(current.remaining()) + QStringLiteral(" stitches using these threads remaining"));
  // An empty palette has a total of 0 and would divide by zero, so the bar stays at 0. Otherwise
  // the fraction is cut, not rounded: 250 of 800 is 0.3125, which gives step 312.
  m_progress->setValue(current.total() > 0 ? int(double(current.marked()) / double(current.total()) * kProgressSteps) : 0);
  m_progressLine->setText(QStringLiteral("%1 of %2 complete \u00B7 %3 \u00D7 %4 chart")
                              .arg(current.marked())
                              .arg(current.total())
                              .arg(m_inputs.width)
                              .arg(m_inputs.height));
  m_inStash->setText(QStringLiteral("%1 of %2 remaining colors recorded in your stash.")
                         .arg(current.inStash())
                         .arg(remaining.size()));
  // The plan decides whether the line shows, and m_stashError only which text it carries. Without
  // a failed refresh it holds the general advice.
  m_warning->setVisible(current.hasUnknownStock());
  m_warning->setText(m_stashError.value_or(QStringLiteral(
      "Stock is not recorded for some colors. Check your stash, or refresh to try loading it again.")));
  m_loadingBar->setVisible(m_loading);

  clearCards(m_cardColumn);
  m_cards.clear();
  const QString query = m_searchText.trimmed().toLower();
  for (const PlannedColor& color : remaining) {
    // Leaves out only the colours recorded as in stash; low stock, missing, wishlist and unknown
    // ones still need a look and stay.
    if (m_checkStockOnly && color.supplyStatus() == SupplyStatus::inStash) continue;
    // A card stays when either its label or its palette name contains the query, whatever the
    // case. An empty or blank query matches everything.
    if (!query.isEmpty() && !color.label().toLower().contains(query) &&
        !color.entry().name().toLower().contains(query)) {
      continue;
    }
    ColorCard shown;
    QWidget* card = colorCard(color, &shown);
    // m_empty sits directly in the scrolled content widget, so its parent is the right one for the
    // cards too.
    card->setParent(m_empty->parentWidget());
    m_cardColumn->addWidget(card);
    m_cards << shown;
  }
  m_empty->setVisible(m_cards.isEmpty());
  // Tells two empty views apart: with 40 stitches left and a search that finds nothing, the view
  // is to blame; with 0 left, there is nothing more to list.
  m_empty->setText(current.remaining() != 0 ? QStringLiteral("No colors match this view.")
                                            : QStringLiteral("No stitches remaining for these threads."));
  // Comes last, so a listener that reads the cards or the lines already finds the new ones.
  emit stateChanged();
}

void ProjectPlanScreen::refreshStash() {
  // One read at a time: a second call while one runs is dropped, and so is a call on a page that
  // was given no reload.
  if (m_loading || !m_inputs.reloadStatuses) return;
  m_loading = true;
  m_stashError.reset();
  // Shows the loading bar, switches the refresh button off and takes away an earlier error text
  // before the read begins.
  rebuild();
  QPointer<ProjectPlanScreen> self(this);
  QFuture<QList<PaletteInventoryStatus>> reload;
  try {
    reload = m_inputs.reloadStatuses();
  } catch (...) {
    // A reload that throws before it returns a future is turned into a failed future, so both
    // kinds of failure end in the same onFailed step and m_loading is cleared there.
    reload = QtFuture::makeExceptionalFuture<QList<PaletteInventoryStatus>>(std::current_exception());
  }
  Task(this, reload)
      .then([this](const QList<PaletteInventoryStatus>& statuses) {
        m_statuses = statuses;
        m_loading = false;
        rebuild();
      })
      .onFailed([self](std::exception_ptr) {
        if (!self) return;
        // The old statuses go as well, so that the plan does not present stock figures from before
        // the failed check as current.
        self->m_statuses.reset();
        self->m_stashError = QStringLiteral("Your stash could not be checked. Refresh to try again.");
        self->m_loading = false;
        self->rebuild();
      });
}

void ProjectPlanScreen::copyChecklist() {
  // Built from the whole plan, so colours hidden by the search or the stock filter are still part
  // of the copied text.
  QGuiApplication::clipboard()->setText(plan().checklist(m_inputs.title));
  showSnackBar(this, QStringLiteral("Project checklist copied"), 3000);
}

}  // namespace velmorin::app

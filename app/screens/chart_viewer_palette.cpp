// The chart viewer's palette: the side panel of the wide layout, the sheet of
// the narrow one, the overall progress and the thread checklist.

#include "app/bridge/api_wrappers.h"
#include "app/controllers/chart_view_model.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/util/future_watch.h"
#include "app/widgets/routes.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmorin::app {
namespace {

QColor themeColor(ColorRole role) { return currentTheme().color(role); }

// The colour goes into the style sheet as plain text, so a divider keeps the colour of the theme
// it was built under until it is built again.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(cssColor(themeColor(ColorRole::outlineVariant))));
  return line;
}

// Gives the first status with this palindex, or nullptr when the list has none. The pointer leads
// into the caller's list, so it must not be kept past a change or the end of that list.
const PaletteInventoryStatus* statusOf(const QList<PaletteInventoryStatus>& statuses, qint64 palindex) {
  for (const PaletteInventoryStatus& status : statuses) {
    if (status.palindex() == palindex) return &status;
  }
  return nullptr;
}

// Marks beyond either end do not count: 12 marks on a colour of 10 stitches give 10, and -1 gives
// 0. stitchCount must not be negative, as std::clamp needs its lower bound not to exceed the upper
// one.
qint64 clampedMarked(const PaletteEntry& entry) {
  return std::clamp<qint64>(entry.markedCount(), 0, entry.stitchCount());
}

// Where a colour's thread stands for the checklist.
enum class Supply { unknown, lowStock, inStash, wishlist, missing };

// The order of the tests decides. An owned colour that runs low is lowStock, not inStash, and
// owning a colour outweighs having it on the wishlist. An entry with a blank number is unknown
// even when a status was found for it.
Supply supplyOf(const PaletteEntry& entry, const PaletteInventoryStatus* status) {
  if (status == nullptr || entry.number().trimmed().isEmpty()) return Supply::unknown;
  if (status->owned() && status->low()) return Supply::lowStock;
  if (status->owned()) return Supply::inStash;
  if (status->wishlist()) return Supply::wishlist;
  return Supply::missing;
}

// A palette row's status, filtered flag and number key (the first nine keyed rows).
PaletteRowTile::Options rowOptions(const PaletteEntry& entry, const QList<PaletteInventoryStatus>& statuses,
                                   std::optional<qint64> filter, const QList<int>& shortcuts, int position) {
  PaletteRowTile::Options options;
  if (const PaletteInventoryStatus* status = statusOf(statuses, entry.palindex())) options.status = *status;
  // An unset filter equals no palindex, so without a filter no row is flagged.
  options.filtered = filter == entry.palindex();
  // Both position and the shortcuts are indices into m_palette. With shortcuts {0, 2, 5}, position
  // 5 is found at place 2 and gets key 3; a position that is not listed gives -1 and the row has
  // no key.
  const qsizetype place = shortcuts.indexOf(position);
  if (place >= 0 && place < 9) options.shortcut = int(place) + 1;
  return options;
}

// A frameless scrolling list; rows are added to the returned layout.
QVBoxLayout* scrollingList(QWidget* parent, QScrollArea** area) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  // The layout is set on the list before setWidget, which the scroll area needs in order to show
  // it. Callers get the list back as the layout's parentWidget() and use it as the parent of their
  // rows.
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  scroll->setWidget(list);
  *area = scroll;
  return rows;
}

// A colour without a number is named by its palindex, such as "#12".
QString entryLabel(const PaletteEntry& entry) {
  return entry.number().isEmpty() ? QStringLiteral("#") + QString::number(entry.palindex()) : entry.number();
}

}  // namespace

// Returns positions in m_palette, not palindexes, in palette order. The row builders,
// toggleAllCallback and the number keys share these positions, so a result is good only until the
// palette changes.
QList<int> ChartViewerScreen::paletteViewIndices() const {
  QList<int> shown;
  for (int i = 0; i < m_palette.size(); ++i) {
    const PaletteEntry& entry = m_palette[i];
    // A colour of 0 stitches counts as complete here (0 >= 0), so with the switch on it drops out
    // together with the fully marked ones and those with a palindex below 1.
    if (m_remainingOnly && (entry.palindex() < 1 || clampedMarked(entry) >= entry.stitchCount())) continue;
    shown.append(i);
  }
  return shown;
}

// Works on the rows in view, so turning "Remaining colors" on can move the number keys. If the
// view is {0, 1, 2} and entry 0 has palindex 0, the result is {1, 2} and key 1 belongs to position
// 1.
QList<int> ChartViewerScreen::paletteShortcutIndices() const {
  QList<int> eligible;
  for (int position : paletteViewIndices()) {
    const PaletteEntry& entry = m_palette[position];
    if (entry.palindex() != 0 && entry.stitchCount() > 0) eligible.append(position);
  }
  return eligible;
}

void ChartViewerScreen::setRemainingOnly(bool on) {
  m_remainingOnly = on;
  refreshUi();
}

// An empty function means that no toggle is offered, and callers test for that before they set
// onToggleAll. The direction is fixed when the row is built: 3 of 10 marked gives a callback that
// marks, 10 of 10 one that unmarks.
std::function<void()> ChartViewerScreen::toggleAllCallback(int position) {
  if (position < 0 || position >= m_palette.size() || !editable()) return {};
  const PaletteEntry& entry = m_palette[position];
  if (entry.stitchCount() == 0) return {};
  // The callback keeps the palindex instead of the position or the entry, since it may run after
  // the palette list has been replaced.
  const qint64 palindex = entry.palindex();
  // A colour with stitches left is marked completely, a complete one unmarked.
  const bool mark = entry.markedCount() < entry.stitchCount();
  QPointer<ChartViewerScreen> self(this);
  return [self, palindex, mark] {
    if (self) self->markEntireColor(palindex, mark);
  };
}

QString ChartViewerScreen::progressText() const {
  const qint64 total = totalCount();
  const qint64 marked = markedCount();
  // The test for 0 avoids a division by zero on a chart without stitches. The share is rounded to
  // the nearest whole, so 995 of 1000 already reads 100%.
  const qint64 percent = total > 0 ? qint64(std::llround(100.0 * double(marked) / double(total))) : 0;
  return QString::number(marked) + QStringLiteral(" / ") + QString::number(total) + QStringLiteral(" stitches  ·  ") +
         QString::number(percent) + QStringLiteral("%");
}

// The frame and its header are made on the first call and kept; later calls only update their
// state. The rows, in contrast, are thrown away and built again on each call that finds the panel
// shown.
void ChartViewerScreen::refreshPalettePanel() {
  if (m_sidebar == nullptr) {
    m_sidebar = makeRoleFrame("card", this);
    m_sidebar->setObjectName(QStringLiteral("paletteSidebar"));
    m_sidebar->setFixedWidth(260);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Palette"), TextStyle::titleMedium, m_sidebar), 1);
    m_sidebarNextCluster = makeIconButton(MaterialIcon::zoomIn, QStringLiteral("Zoom to the next group of this color"), m_sidebar);
    connect(m_sidebarNextCluster, &QToolButton::clicked, this, &ChartViewerScreen::zoomToNextCluster);
    header->addWidget(m_sidebarNextCluster);
    m_sidebarShowAll = makeButton(ButtonKind::text, QStringLiteral("Show all"), std::nullopt, m_sidebar);
    connect(m_sidebarShowAll, &QPushButton::clicked, this, [this] { setFilter(std::nullopt); });
    header->addWidget(m_sidebarShowAll);
    column->addLayout(header);
    m_remainingChip = makeButton(ButtonKind::outlined, QStringLiteral("Remaining colors"), std::nullopt, m_sidebar);
    m_remainingChip->setObjectName(QStringLiteral("remainingColorsChip"));
    m_remainingChip->setCheckable(true);
    connect(m_remainingChip, &QPushButton::clicked, this, [this](bool on) { setRemainingOnly(on); });
    column->addWidget(m_remainingChip, 0, Qt::AlignLeft);
    column->addWidget(divider(m_sidebar));
    QScrollArea* scroll = nullptr;
    m_sidebarRows = scrollingList(m_sidebar, &scroll);
    column->addWidget(scroll, 1);
  }
  m_sidebar->setVisible(!m_narrow && !m_palette.isEmpty());
  m_sidebarNextCluster->setVisible(m_filter.has_value() && !m_clusters.isEmpty());
  m_sidebarShowAll->setVisible(m_filter.has_value());
  // setChecked does not emit clicked, so this does not lead back into setRemainingOnly and another
  // refresh.
  m_remainingChip->setChecked(m_remainingOnly);
  // isHidden tells whether this panel itself was hidden, so the rows are also built while the
  // window is not on screen yet. A hidden panel keeps its old rows until it is refreshed while
  // shown.
  if (m_sidebar->isHidden()) return;
  // takeAt hands over the layout item alone, so widget and item are deleted separately; for the
  // closing stretch widget() is null and only the item goes. The widgets die at once, which is why
  // the row callbacks below put their work off.
  while (QLayoutItem* item = m_sidebarRows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<int> shortcuts = paletteShortcutIndices();
  bool first = true;
  for (int position : paletteViewIndices()) {
    const PaletteEntry& entry = m_palette[position];
    PaletteRowTile::Options options = rowOptions(entry, m_paletteStatus, m_filter, shortcuts, position);
    const qint64 palindex = entry.palindex();
    QPointer<ChartViewerScreen> self(this);
    // A tap filters by the colour, or clears the filter on the filtered colour.
    options.onTap = [self, palindex] {
      if (!self) return;
      // The filter change can rebuild these rows and so delete the tile whose callback is still
      // running. The zero timer lets that callback return first, and with self as its context it
      // does not fire once the screen is gone.
      QTimer::singleShot(0, self, [self, palindex] {
        if (self) self->setFilter(self->m_filter == palindex ? std::nullopt : std::optional<qint64>(palindex));
      });
    };
    if (auto toggle = toggleAllCallback(position)) {
      options.onToggleAll = [self, toggle] {
        // Put off for the same reason as the tap: marking a colour can end in a rebuild that
        // deletes this tile.
        if (self) QTimer::singleShot(0, self, toggle);
      };
    }
    if (!first) m_sidebarRows->addWidget(divider(m_sidebarRows->parentWidget()));
    first = false;
    m_sidebarRows->addWidget(new PaletteRowTile(entry, options, m_sidebarRows->parentWidget()));
  }
  // Takes up the free height so that a few rows stay at the top instead of spreading out.
  m_sidebarRows->addStretch();
}

// The search goes through all levels below the panel, because the tiles sit inside the scroll
// area's list. While the panel is hidden this still gives the tiles of its last build.
QList<PaletteRowTile*> ChartViewerScreen::paletteRows() const {
  if (m_sidebar == nullptr) return {};
  return m_sidebar->findChildren<PaletteRowTile*>();
}

// Opens the overlay around an empty panel first and fills it afterwards, since the content's
// callbacks need the overlay to dismiss it.
void ChartViewerScreen::showPaletteSheet() {
  if (m_palette.isEmpty()) return;
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("paletteSheet"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 12, 12, 12);
  OverlayLayout place;
  place.maxWidth = 600;
  // At most 60% of the height handed in: 1000 gives 600.
  place.maxHeight = [](int h) { return int(h * 0.6); };
  ModalOverlay* overlay = ModalOverlay::open(this, panel, place, true);
  QPointer<ModalOverlay> sheet(overlay);
  QPointer<ChartViewerScreen> self(this);
  // The content is rebuilt in place so the chip can refresh it.
  auto rebuild = std::make_shared<std::function<void()>>();
  *rebuild = [self, sheet, panel, column, rebuild] {
    // The chip's postponed rebuild may arrive after the sheet has closed. panel and column are
    // plain pointers, so this test has to come before they are touched.
    if (!self || !sheet) return;
    while (QLayoutItem* item = column->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      // The header is a nested layout, and its buttons are children of the panel, not of the
      // layout. Deleting the layout would leave them on screen, so they are taken out one by one;
      // item is then the layout object itself and is deleted below.
      if (item->layout()) {
        while (QLayoutItem* inner = item->layout()->takeAt(0)) {
          if (inner->widget()) inner->widget()->deleteLater();
          delete inner;
        }
      }
      delete item;
    }
    // Dismisses the sheet before acting, so the action's result appears on the screen underneath.
    // The action is a parameter held by value and thus does not depend on the row or button that
    // passed it; an empty one just closes.
    auto closeThen = [sheet](std::function<void()> then) {
      if (sheet) sheet->dismiss();
      if (then) then();
    };
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Palette"), TextStyle::titleMedium, panel), 1);
    if (self->m_filter) {
      auto* all = makeButton(ButtonKind::text, QStringLiteral("Show all"), std::nullopt, panel);
      QObject::connect(all, &QPushButton::clicked, panel, [self, closeThen] {
        closeThen([self] { if (self) self->setFilter(std::nullopt); });
      });
      header->addWidget(all);
    }
    auto* close = makeIconButton(MaterialIcon::close, QStringLiteral("Close"), panel);
    QObject::connect(close, &QToolButton::clicked, panel, [closeThen] { closeThen({}); });
    header->addWidget(close);
    column->addLayout(header);
    auto* chip = makeButton(ButtonKind::outlined, QStringLiteral("Remaining colors"), std::nullopt, panel);
    chip->setCheckable(true);
    chip->setChecked(self->m_remainingOnly);
    QObject::connect(chip, &QPushButton::clicked, panel, [self, rebuild](bool on) {
      if (!self) return;
      self->setRemainingOnly(on);
      // A rebuild removes the chip that is sending this signal, so it waits until the click has
      // been handled.
      QTimer::singleShot(0, self, [rebuild] { (*rebuild)(); });
    });
    column->addWidget(chip, 0, Qt::AlignLeft);
    column->addWidget(divider(panel));
    QScrollArea* scroll = nullptr;
    QVBoxLayout* rows = scrollingList(panel, &scroll);
    QWidget* list = rows->parentWidget();
    const QList<int> shortcuts = self->paletteShortcutIndices();
    for (int position : self->paletteViewIndices()) {
      const PaletteEntry& entry = self->m_palette[position];
      PaletteRowTile::Options options = rowOptions(entry, self->m_paletteStatus, self->m_filter, shortcuts, position);
      const qint64 palindex = entry.palindex();
      options.onTap = [self, closeThen, palindex] {
        closeThen([self, palindex] {
          if (self) self->setFilter(self->m_filter == palindex ? std::nullopt : std::optional<qint64>(palindex));
        });
      };
      // Unlike in the side panel, marking a whole colour from here also closes the sheet.
      if (auto toggle = self->toggleAllCallback(position)) options.onToggleAll = [closeThen, toggle] { closeThen(toggle); };
      if (rows->count() > 0) rows->addWidget(divider(list));
      rows->addWidget(new PaletteRowTile(entry, options, list));
    }
    rows->addStretch();
    column->addWidget(scroll, 1);
  };
  (*rebuild)();
}

// Lists the colours that still have stitches to do and are not known to be in the stash in
// sufficient amount. Colours on the wishlist stay in, and so do those of unknown supply, which are
// also reported through unknownStock.
QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> ChartViewerScreen::shoppingListPairs(
    bool* unknownStock) const {
  struct Planned {
    PaletteEntry entry;
    // Points into m_paletteStatus, which this method does not change; the value is copied into the
    // result before the pointer goes out of use.
    const PaletteInventoryStatus* status;
    qint64 remaining;
  };
  QList<Planned> remaining;
  for (const PaletteEntry& entry : m_palette) {
    if (entry.palindex() < 1 || entry.stitchCount() < 1) continue;
    const qint64 left = entry.stitchCount() - clampedMarked(entry);
    if (left > 0) remaining.append({entry, statusOf(m_paletteStatus, entry.palindex()), left});
  }
  // Most stitches left comes first, so 120 left goes before 50. Equal counts are ordered by label
  // as text, which puts "310" before "93", and equal labels keep the palette's order.
  std::stable_sort(remaining.begin(), remaining.end(), [](const Planned& a, const Planned& b) {
    if (a.remaining != b.remaining) return a.remaining > b.remaining;
    return entryLabel(a.entry) < entryLabel(b.entry);
  });
  // Reset on each call, so the caller does not carry over an earlier answer.
  if (unknownStock) *unknownStock = false;
  QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> pairs;
  for (const Planned& planned : remaining) {
    const Supply supply = supplyOf(planned.entry, planned.status);
    if (supply == Supply::unknown && unknownStock) *unknownStock = true;
    if (supply == Supply::inStash) continue;
    pairs.append({planned.entry, planned.status ? std::optional(*planned.status) : std::nullopt});
  }
  return pairs;
}

// Ends in one of three ways: the project plan, a short message, or the checklist sheet. One colour
// of unknown supply is enough for the plan, since a checklist would then rest on incomplete stock
// data.
void ChartViewerScreen::showShoppingList() {
  if (m_palette.isEmpty()) return;
  bool unknown = false;
  const auto pairs = shoppingListPairs(&unknown);
  if (unknown) return openProjectPlan();
  if (pairs.isEmpty()) {
    showMessage(QStringLiteral("No missing or low-stock colors for the remaining stitches and details. Check thread "
                               "quantities against the designer’s supply list."),
                3000);
    return;
  }
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("threadChecklist"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 12, 16, 12);
  auto* header = new QHBoxLayout;
  auto* cart = new QLabel(panel);
  cart->setPixmap(materialIconPixmap(MaterialIcon::shoppingCart, 20, themeColor(ColorRole::primary)));
  header->addWidget(cart);
  const qsizetype n = pairs.size();
  header->addWidget(makeLabel(QStringLiteral("Thread checklist — ") + QString::number(n) +
                                  (n == 1 ? QStringLiteral(" color to check") : QStringLiteral(" colors to check")),
                              TextStyle::titleMedium, panel),
                    1);
  auto* close = makeIconButton(MaterialIcon::close, QStringLiteral("Close"), panel);
  header->addWidget(close);
  column->addLayout(header);
  QScrollArea* scroll = nullptr;
  QVBoxLayout* rows = scrollingList(panel, &scroll);
  QWidget* list = rows->parentWidget();
  for (const auto& [entry, status] : pairs) {
    if (rows->count() > 0) rows->addWidget(divider(list));
    auto* row = new QHBoxLayout;
    row->addWidget(new PaletteSwatch(entry.hex(), entry.symbol(), themeColor(ColorRole::outlineVariant), 28, list));
    auto* texts = new QVBoxLayout;
    texts->addWidget(makeLabel(entryLabel(entry), TextStyle::bodyMedium, list));
    texts->addWidget(makeLabel(entry.name().isEmpty() ? QStringLiteral("—") : entry.name(), TextStyle::bodySmall, list));
    row->addLayout(texts, 1);
    QString state = QStringLiteral("Not recorded in stash");
    // The wishlist is tested first, so a low colour that is already on it reads "On wishlist" and
    // not "Low". A status with neither flag, like no status at all, keeps the default text.
    if (status && status->wishlist()) {
      state = QStringLiteral("On wishlist");
    } else if (status && status->low()) {
      state = QStringLiteral("Low · ") + quantityText(status->quantity()) + QStringLiteral(" left");
    }
    QLabel* stateLabel = makeLabel(state, TextStyle::bodySmall, list);
    QFont bold = stateLabel->font();
    bold.setBold(true);
    stateLabel->setFont(bold);
    row->addWidget(stateLabel);
    auto* holder = new QWidget(list);
    // setLayout also moves the row's labels and swatch, made as children of the list, under the
    // holder, so that each row is one widget.
    holder->setLayout(row);
    rows->addWidget(holder);
  }
  rows->addStretch();
  column->addWidget(scroll, 1);
  auto* add = makeButton(ButtonKind::filled, QStringLiteral("Add these colors to wishlist"), MaterialIcon::star, panel);
  add->setObjectName(QStringLiteral("addToWishlist"));
  column->addWidget(add);
  auto* stash = makeButton(ButtonKind::text, QStringLiteral("Open my stash"), MaterialIcon::inventory2, panel);
  stash->setObjectName(QStringLiteral("openMyStash"));
  column->addWidget(stash, 0, Qt::AlignHCenter);
  OverlayLayout place;
  place.maxWidth = 600;
  place.maxHeight = [](int h) { return int(h * 0.6); };
  ModalOverlay* overlay = ModalOverlay::open(this, panel, place, true);
  QPointer<ModalOverlay> sheet(overlay);
  QPointer<ChartViewerScreen> self(this);
  connect(close, &QToolButton::clicked, overlay, [sheet] { if (sheet) sheet->dismiss(); });
  connect(stash, &QPushButton::clicked, overlay, [sheet, self] {
    if (sheet) sheet->dismiss();
    if (self) goToShellTab(self, 2);
  });
  connect(add, &QPushButton::clicked, overlay, [sheet, self, pairs, add] {
    // The additions run one after another and take time; the disabled button stops a second click
    // from starting them again. The sheet stays open until addToWishlist calls back.
    add->setEnabled(false);
    if (self) self->addToWishlist(pairs, [sheet] { if (sheet) sheet->dismiss(); });
  });
}

// Walks the pairs with one asynchronous call at a time, then calls done, tells the count and
// refreshes the palette. If the screen goes away in between, the walk stops there and done is not
// called.
void ChartViewerScreen::addToWishlist(QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> pairs,
                                      std::function<void()> done) {
  QPointer<ChartViewerScreen> self(this);
  auto added = std::make_shared<int>(0);
  // The function needs itself for the next step but stores only a weak pointer: a strong one would
  // form a cycle that is never freed.
  auto next = std::make_shared<std::function<void()>>();
  // One pair after another, each waiting for the previous call.
  std::weak_ptr<std::function<void()>> weakNext = next;
  *next = [self, pairs, added, weakNext, done]() mutable {
    if (!self) return;
    // The list is part of the function's own state and shrinks from call to call. Skipped pairs
    // are passed over within this loop; the first one to be added starts a call and leaves, and an
    // empty list leads on to the end of the walk.
    while (!pairs.isEmpty()) {
      const auto [entry, status] = pairs.takeFirst();
      if (status && status->wishlist()) continue;
      const QString number = entry.number().trimmed();
      // Splits at the last blank, so a brand may itself contain blanks: "A B 310" gives brand "A
      // B" and code "310". A plain "310" gets the default brand.
      const qsizetype blank = number.lastIndexOf(QLatin1Char(' '));
      const QString brand = blank < 0 ? QStringLiteral("DMC") : number.left(blank).trimmed();
      const QString code = blank < 0 ? number : number.mid(blank + 1);
      // The number was trimmed, so this happens only when it is empty altogether.
      if (code.isEmpty()) continue;
      const InventoryItem item(brand, code, entry.name(), entry.hex(), 0.0, QString(), 0.0, QString(), true, 0);
      // The pending call keeps the walk alive.
      whenFinished(inventoryAdd(item), self.data(),
                   [added, next = weakNext.lock()](std::exception_ptr error, const QFuture<QList<InventoryItem>>&) {
                     // A failed addition is left out of the count, but the walk goes on with the
                     // next pair.
                     if (!error) ++*added;
                     (*next)();
                   });
      return;
    }
    if (done) done();
    const int n = *added;
    self->showMessage(n > 0 ? QStringLiteral("Added ") + QString::number(n) +
                                  (n == 1 ? QStringLiteral(" color to your wishlist.") : QStringLiteral(" colors to your wishlist."))
                            : QStringLiteral("Nothing to add — everything was already on your wishlist."),
                      3000);
    self->refreshPalette();
  };
  (*next)();
}

}  // namespace velmorin::app

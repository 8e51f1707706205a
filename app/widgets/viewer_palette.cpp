/*
 * Shows a chart's palette as a sidebar and as a sheet over the canvas, and lists the thread
 * colours to check. The filter, the remaining-only switch and the marks live in ChartDocument:
 * clicks change the document, and refresh() copies its state back into the sidebar. Sidebar and
 * sheet share fillRows, which wraps each row action in the `closeFirst` it is given; the sidebar
 * queues the action on the event loop, while the sheet dismisses itself and then runs it.
 * Callbacks that may outlive a widget hold guarded pointers and check them.
 */
#include "app/widgets/viewer_palette.h"

#include "app/controllers/palette_view.h"
#include "app/documents/chart_document.h"
#include "app/util/task.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {
namespace {

// Empties the layout but keeps it for refilling. Deleting an item does not delete its widget, and
// widgets in nested layouts belong to the surrounding panel, so both must be handled here; a
// nested layout is its own item and goes with the delete.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deferred, so that a widget is not destroyed while one of its own events may still be
    // running.
    if (item->widget()) item->widget()->deleteLater();
    if (item->layout()) clearLayout(item->layout());
    delete item;
  }
}

// Callers connect to clicked, not toggled: setChecked, used to mirror the document's state, then
// does not write back to the document.
QPushButton* remainingChip(QWidget* parent) {
  auto* chip = makeButton(ButtonKind::outlined, QStringLiteral("Remaining colors"), std::nullopt, parent);
  chip->setObjectName(QStringLiteral("remainingColorsChip"));
  chip->setCheckable(true);
  return chip;
}

OverlayLayout sheetPlace() {
  OverlayLayout place;
  place.maxWidth = 600;
  // At most 60 percent of the height passed in, rounded down: 1001 gives 600.
  place.maxHeight = [](int h) { return int(h * 0.6); };
  return place;
}

}  // namespace

ViewerPalettePanel::ViewerPalettePanel(ChartDocument& document, ChartCanvas& canvas, QWidget* parent)
    : QFrame(parent), m_document(document), m_canvas(canvas) {
  setObjectName(QStringLiteral("paletteSidebar"));
  setProperty("velmorinRole", QStringLiteral("card"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedWidth(260);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->addWidget(makeLabel(QStringLiteral("Palette"), TextStyle::titleMedium, this), 1);
  m_nextCluster = makeIconButton(MaterialIcon::zoomIn, QStringLiteral("Zoom to the next group of this color"), this);
  connect(m_nextCluster, &QToolButton::clicked, this, &ViewerPalettePanel::zoomToNextCluster);
  header->addWidget(m_nextCluster);
  m_showAll = makeButton(ButtonKind::text, QStringLiteral("Show all"), std::nullopt, this);
  connect(m_showAll, &QPushButton::clicked, this, [this] { m_document.setFilter(std::nullopt); });
  header->addWidget(m_showAll);
  column->addLayout(header);
  m_remaining = remainingChip(this);
  connect(m_remaining, &QPushButton::clicked, this, [this](bool on) { m_document.setRemainingOnly(on); });
  column->addWidget(m_remaining, 0, Qt::AlignLeft);
  column->addWidget(makeDivider(this));
  QScrollArea* scroll = nullptr;
  m_rows = makeScrollingColumn(this, &scroll);
  column->addWidget(scroll, 1);
}

void ViewerPalettePanel::refresh() {
  // Zooming needs both a chosen colour and at least one group of it.
  m_nextCluster->setVisible(m_document.filter().has_value() && !m_document.clusters().isEmpty());
  m_showAll->setVisible(m_document.filter().has_value());
  m_remaining->setChecked(m_document.remainingOnly());
  // A hidden sidebar skips the costly rows and leaves m_shown as it was, so the next refresh while
  // it is visible still notices the difference.
  if (isHidden()) return;
  Shown now{m_document.palette(), m_document.paletteStatus(), m_document.filter(), m_document.remainingOnly(),
            m_document.editable()};
  // Rebuilding replaces every row widget, so it is skipped when this snapshot equals the last one
  // shown.
  if (m_shown == now) return;
  m_shown = std::move(now);
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    // Rows die immediately here, so a refresh must not run inside a row's own handler. That is why
    // the callback passed to fillRows below defers actions with a timer.
    delete item->widget();
    delete item;
  }
  // Actions run from the event loop: they rebuild these rows.
  QPointer<ViewerPalettePanel> self(this);
  fillRows(m_rows, [self](std::function<void()> action) {
    if (self) QTimer::singleShot(0, self, action);
  });
}

// Each `position` is an index into the document's whole palette, not the row's place in the list,
// which the view may filter or reorder. `rows` must already belong to a widget, as that widget
// becomes the parent of the tiles.
void ViewerPalettePanel::fillRows(QVBoxLayout* rows, const std::function<void(std::function<void()>)>& closeFirst) {
  QWidget* list = rows->parentWidget();
  const QList<PaletteEntry>& palette = m_document.palette();
  const QList<int> shortcuts = m_document.paletteShortcutIndices();
  QPointer<ViewerPalettePanel> self(this);
  for (int position : m_document.paletteViewIndices()) {
    const PaletteEntry& entry = palette[position];
    PaletteRowTile::Options options;
    if (const PaletteInventoryStatus* status = statusOf(m_document.paletteStatus(), entry.palindex()))
      options.status = *status;
    // With no filter set the optional is empty and equals no palindex, so no row is highlighted.
    options.filtered = m_document.filter() == entry.palindex();
    const qsizetype place = shortcuts.indexOf(position);
    // Only the first nine shortcut places get a digit: place 0 shows 1, place 8 shows 9. A colour
    // without a place yields -1 and gets none.
    if (place >= 0 && place < 9) options.shortcut = int(place) + 1;
    options.onTap = [self, closeFirst, position] {
      closeFirst([self, position] {
        if (self) self->toggleFilterAt(position);
      });
    };
    // An empty callback means the row offers no toggle, so the option stays unset instead of
    // wrapping a function that cannot be called.
    if (auto toggle = toggleAllCallback(position)) options.onToggleAll = [closeFirst, toggle] { closeFirst(toggle); };
    // Dividers go between rows, so the first row has none above it.
    if (rows->count() > 0) rows->addWidget(makeDivider(list));
    rows->addWidget(new PaletteRowTile(entry, options, list));
  }
  rows->addStretch();
}

QList<PaletteRowTile*> ViewerPalettePanel::rows() const { return findChildren<PaletteRowTile*>(); }

// Returns an empty function when the position is out of range, the document is not editable or the
// colour has no stitches. The direction is fixed when the row is built: 39 of 40 stitches marked
// gives a callback that marks, 40 of 40 one that unmarks.
std::function<void()> ViewerPalettePanel::toggleAllCallback(int position) {
  const QList<PaletteEntry>& palette = m_document.palette();
  if (position < 0 || position >= palette.size() || !m_document.editable()) return {};
  const PaletteEntry& entry = palette[position];
  if (entry.stitchCount() == 0) return {};
  // Copied out because the callback runs later, when the reference into the palette may no longer
  // hold.
  const qint64 palindex = entry.palindex();
  // A colour with stitches left is marked completely, a complete one unmarked.
  const bool mark = entry.markedCount() < entry.stitchCount();
  QPointer<ChartDocument> document(&m_document);
  return [document, palindex, mark] {
    if (document) document->markColor(palindex, mark);
  };
}

// Choosing the filtered colour again clears the filter: with 7 active, 7 gives no filter and 3
// switches to 3. The range is checked because the call can come after the palette has changed.
void ViewerPalettePanel::toggleFilterAt(int position) {
  const QList<PaletteEntry>& palette = m_document.palette();
  if (position < 0 || position >= palette.size()) return;
  const qint64 palindex = palette[position].palindex();
  m_document.setFilter(m_document.filter() == palindex ? std::nullopt : std::optional<qint64>(palindex));
}

void ViewerPalettePanel::zoomToNextCluster() {
  if (const auto cluster = m_document.nextCluster()) m_canvas.zoomToChartRect(*cluster);
}

void ViewerPalettePanel::showSheet() {
  if (m_document.palette().isEmpty()) return;
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("paletteSheet"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 12, 12, 12);
  QPointer<ModalOverlay> sheet(ModalOverlay::open(&m_canvas, panel, sheetPlace(), true));
  QPointer<ViewerPalettePanel> self(this);
  // The content is rebuilt in place so that the chip can refresh it.
  auto rebuild = std::make_shared<std::function<void()>>();
  // The function holds itself only weakly; a shared pointer captured in its own closure would form
  // a cycle and never be freed.
  std::weak_ptr<std::function<void()>> weakRebuild = rebuild;
  *rebuild = [self, sheet, panel, column, weakRebuild] {
    // `panel` and `column` are plain pointers, so they are touched only after the sheet is known
    // to exist.
    if (!self || !sheet) return;
    clearLayout(column);
    // Dismisses before acting, so the result is seen on the chart without the sheet in front. The
    // close button passes an empty function, hence the second check.
    auto closeFirst = [sheet](std::function<void()> then) {
      if (sheet) sheet->dismiss();
      if (then) then();
    };
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Palette"), TextStyle::titleMedium, panel), 1);
    // Built only while a filter is active; pressing it closes the sheet, so the button need not be
    // removed.
    if (self->m_document.filter()) {
      auto* all = makeButton(ButtonKind::text, QStringLiteral("Show all"), std::nullopt, panel);
      QObject::connect(all, &QPushButton::clicked, panel, [self, closeFirst] {
        closeFirst([self] {
          if (self) self->m_document.setFilter(std::nullopt);
        });
      });
      header->addWidget(all);
    }
    auto* close = makeIconButton(MaterialIcon::close, QStringLiteral("Close"), panel);
    QObject::connect(close, &QToolButton::clicked, panel, [closeFirst] { closeFirst({}); });
    header->addWidget(close);
    column->addLayout(header);
    auto* chip = remainingChip(panel);
    chip->setChecked(self->m_document.remainingOnly());
    QObject::connect(chip, &QPushButton::clicked, panel, [self, weakRebuild](bool on) {
      if (!self) return;
      self->m_document.setRemainingOnly(on);
      // Rebuilding replaces the very chip being clicked, so it waits for a later turn of the event
      // loop. The locked pointer keeps the builder alive until then, and the builder itself checks
      // whether the sheet still exists.
      if (auto again = weakRebuild.lock()) QTimer::singleShot(0, self, [again] { (*again)(); });
    });
    column->addWidget(chip, 0, Qt::AlignLeft);
    column->addWidget(makeDivider(panel));
    QScrollArea* scroll = nullptr;
    QVBoxLayout* rows = makeScrollingColumn(panel, &scroll);
    self->fillRows(rows, closeFirst);
    column->addWidget(scroll, 1);
  };
  // The sheet keeps its builder while it is shown.
  QObject::connect(sheet.data(), &QObject::destroyed, [rebuild] {});
  (*rebuild)();
}

// Ends in one of three ways: the projectPlanWanted signal when the needs are unknown, a short
// message when nothing has to be checked, or the checklist sheet.
void ViewerPalettePanel::showChecklist() {
  if (m_document.palette().isEmpty()) return;
  bool unknown = false;
  const auto pairs = m_document.shoppingListPairs(&unknown);
  // Tested before the empty list, so that unknown needs are not reported as nothing missing.
  if (unknown) return emit projectPlanWanted();
  if (pairs.isEmpty()) {
    showSnackBar(&m_canvas,
                 QStringLiteral("No missing or low-stock colors for the remaining stitches and details. Check thread "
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
  QVBoxLayout* rows = makeScrollingColumn(panel, &scroll);
  QWidget* list = rows->parentWidget();
  for (const auto& [entry, status] : pairs) {
    if (rows->count() > 0) rows->addWidget(makeDivider(list));
    auto* row = new QHBoxLayout;
    row->addWidget(new PaletteSwatch(entry.hex(), entry.symbol(), themeColor(ColorRole::outlineVariant), 28, list));
    auto* texts = new QVBoxLayout;
    texts->addWidget(makeLabel(paletteEntryLabel(entry), TextStyle::bodyMedium, list));
    texts->addWidget(
        makeLabel(entry.name().isEmpty() ? QStringLiteral("—") : entry.name(), TextStyle::bodySmall, list));
    row->addLayout(texts, 1);
    // Stays for a colour without a status, and for one that is neither on the wishlist nor low.
    // The wishlist is tested first, so a colour that is both reads "On wishlist".
    QString state = QStringLiteral("Not recorded in stash");
    if (status && status->wishlist()) {
      state = QStringLiteral("On wishlist");
    } else if (status && status->low()) {
      state = QStringLiteral("Low · ") + quantityText(status->quantity()) + QStringLiteral(" left");
    }
    QLabel* stateLabel = makeLabel(state, TextStyle::bodySmall, list);
    // Changes a copy of the label's font, keeping the size and family of its text style.
    QFont bold = stateLabel->font();
    bold.setBold(true);
    stateLabel->setFont(bold);
    row->addWidget(stateLabel);
    auto* holder = new QWidget(list);
    // Setting the layout also moves its widgets from `list` to `holder`, so each row is one widget
    // in the column.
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
  ModalOverlay* overlay = ModalOverlay::open(&m_canvas, panel, sheetPlace(), true);
  QPointer<ModalOverlay> sheet(overlay);
  QPointer<ViewerPalettePanel> self(this);
  // The overlay is the context of these connections, so they end with it.
  connect(close, &QToolButton::clicked, overlay, [sheet] {
    if (sheet) sheet->dismiss();
  });
  connect(stash, &QPushButton::clicked, overlay, [sheet, self] {
    if (sheet) sheet->dismiss();
    if (self) goToShellTab(self, 2);
  });
  connect(add, &QPushButton::clicked, overlay, [sheet, self, pairs, add] {
    // Keeps a second press from starting another addition while the first is running. The sheet
    // stays open until the completion callback dismisses it.
    add->setEnabled(false);
    if (self)
      self->addToWishlist(pairs, [sheet] {
        if (sheet) sheet->dismiss();
      });
  });
}

// `done` runs before the message is shown, so the checklist is told to close first. `n` is the
// number added: 1 gives "Added 1 color to your wishlist.", 0 the message that nothing was left to
// add.
void ViewerPalettePanel::addToWishlist(const QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>>& pairs,
                                       std::function<void()> done) {
  Task(this, m_document.addToWishlist(pairs)).then([this, done](int n) {
    if (done) done();
    showSnackBar(&m_canvas,
                 n > 0 ? QStringLiteral("Added ") + QString::number(n) +
                             (n == 1 ? QStringLiteral(" color to your wishlist.") : QStringLiteral(" colors to your wishlist."))
                       : QStringLiteral("Nothing to add — everything was already on your wishlist."),
                 3000);
  });
}

}  // namespace velmorin::app

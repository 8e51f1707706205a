/*
 * Shows a floss stash in brand sections and passes its changes on to the engine. refresh() loads
 * entries and brands and swaps them in once both have arrived, while adding, editing and removing
 * replace m_stash with the list the engine returns. These paths end in rebuild(), which runs
 * m_stash through groupStash() and makes the list widgets anew, so nothing needs to be patched in
 * place. The entry dialog checks its fields and gives one answer to a callback. The free functions
 * before it read numbers and colours, word the labels and fix the sort order.
 */
#include "app/screens/inventory_screen.h"

#include "app/controllers/browser_supplies_store.h"
#include "app/screens/barcode_scanner_screen.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/task.h"
#include "app/util/text_units.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/list_states.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace velmorin::app {
namespace {

// Serves both as the text of the error view and as the value of m_error. The view's label is set
// once in build(), so a different text put in m_error would not show there.
const QString kLoadFailed = QStringLiteral("Could not load your stash. Choose Retry to try again.");

QColor roleColor(ColorRole role) { return currentTheme().color(role); }

// A whole number with an optional sign; none for any other code.
std::optional<qint64> codeNumber(const QString& code) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(code).hasMatch()) return std::nullopt;
  bool ok = false;
  // Read in base 10, so leading zeros carry no weight: "0310" and "310" both give 310 and tie in
  // the sort.
  const qint64 value = code.toLongLong(&ok);
  // Digits beyond the range of a whole number still count as a number.
  if (!ok) return code.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                     : std::numeric_limits<qint64>::max();
  return value;
}

// A small rounded badge beside an entry's title.
QLabel* badge(const QString& text, const QColor& fill, const QColor& ink, QWidget* parent) {
  QLabel* label = makeLabel(text, TextStyle::bodySmall, parent);
  label->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:6px;padding:1px 6px;")
                           .arg(cssColor(fill), cssColor(ink)));
  return label;
}

// A filter chip: a checkable button in the outlined style.
QPushButton* filterChip(const QString& text, QWidget* parent) {
  QPushButton* chip = makeButton(ButtonKind::outlined, text, std::nullopt, parent);
  chip->setCheckable(true);
  return chip;
}

// An entry of the stash: a tap opens it for editing.
class InventoryTile : public QFrame {
 public:
  InventoryTile(std::function<void()> onTap, QWidget* parent) : QFrame(parent), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap counts on release, and only if the pointer is still over the tile, so dragging off
    // cancels it. A left click on the remove button is taken by that button and does not open the
    // entry as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

 private:
  std::function<void()> m_onTap;
};

// Families are tried in order. The proportional and symbol fonts at the end supply characters the
// monospaced ones lack, and the style hint guides the choice when none of the names is installed.
QFont codeFont(QFont base) {
  base.setFamilies({QStringLiteral("Roboto Mono"), QStringLiteral("SF Mono"), QStringLiteral("Menlo"),
                    QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace"),
                    QStringLiteral("Roboto"), QStringLiteral("Noto Sans Symbols"), QStringLiteral("Noto Sans Symbols 2")});
  base.setStyleHint(QFont::Monospace);
  return base;
}

}  // namespace

std::optional<QString> normalizeHexField(const QString& text) {
  static const QRegularExpression sixDigits(QStringLiteral("^[0-9A-F]{6}$"));
  QString hex = text.trimmed();
  // Every "#" goes, wherever it stands, but blanks inside the text stay and make the match fail. "
  // #8a7faf " gives "8A7FAF"; "#FFF" gives none, as short forms are not expanded.
  hex.remove(QLatin1Char('#'));
  // Must come before the match, because the pattern knows upper-case letters only.
  hex = hex.toUpper();
  if (!sixDigits.match(hex).hasMatch()) return std::nullopt;
  return hex;
}

std::optional<double> readDecimalNumber(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  const QString number = text.trimmed();
  if (!decimal.match(number).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = number.toDouble(&ok);
  // The pattern lets a sign through, so "-2" is turned away here. An exponent too large for a
  // double, as in "1e999", matches the pattern as well and is stopped here too.
  if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// A comma is read as the decimal mark and not as a thousands separator: "2,5" gives 2.5 and
// "1,234" gives 1.234, while "1,234.5" turns into "1.234.5" and gives none.
std::optional<double> parseAmountField(const QString& text) {
  QString amount = text.trimmed();
  if (amount.isEmpty()) return 0.0;
  // A decimal comma reads as a point.
  amount.replace(QLatin1Char(','), QLatin1Char('.'));
  return readDecimalNumber(amount);
}

bool isLowStock(const InventoryItem& item) {
  // The comparison is strict: with a threshold of 2, a quantity of 2 is not low but 1.5 is. The
  // first test keeps a threshold of 0 as the off switch.
  return item.lowStockThreshold() > 0 && item.quantitySkeins() < item.lowStockThreshold();
}

int inventoryItemCompare(const InventoryItem& a, const InventoryItem& b) {
  const std::optional<qint64> x = codeNumber(a.code());
  const std::optional<qint64> y = codeNumber(b.code());
  // Compared by value and not as text, so "310" comes before "3865" and "9" before "10". The
  // values are compared and not subtracted, since the difference of two extreme numbers could
  // overflow.
  if (x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
  // A numeric code goes before one with letters, whichever side it is on. Both directions are
  // needed for a consistent order, which the sort in groupStash() relies on.
  if (x) return -1;
  if (y) return 1;
  const int order = a.code().toLower().compare(b.code().toLower());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QString inventoryQuantityLabel(double quantity) {
  // Infinity equals its own rounded value, so without the finite test it would pass for a whole
  // number.
  if (std::isfinite(quantity) && quantity == std::round(quantity)) {
    return QString::number(quantity, 'f', 0) + (quantity == 1 ? QStringLiteral(" skein") : QStringLiteral(" skeins"));
  }
  return QString::number(quantity, 'f', 1) + QStringLiteral(" skeins");
}

QString inventorySubtitle(const InventoryItem& item) {
  QStringList parts;
  if (!item.storageLocation().isEmpty()) parts << item.storageLocation();
  if (!item.notes().isEmpty()) parts << item.notes();
  return parts.join(QStringLiteral(" · "));
}

QList<std::pair<QString, QList<InventoryItem>>> groupStash(const QList<InventoryItem>& stash, const StashFilter& filter) {
  // Trimmed and lowered once, ahead of the loop. A search of blanks becomes empty and lets
  // everything through.
  const QString query = filter.search.trimmed().toLower();
  std::map<QString, QList<InventoryItem>> sections;  // QString orders by code unit
  for (const InventoryItem& item : stash) {
    if (filter.wishlistOnly && !item.wishlist()) continue;
    if (filter.lowStockOnly && !isLowStock(item)) continue;
    // The query has to occur in at least one of these four fields; the notes are not searched. The
    // conditions add up, so with both chips on an entry must be on the wishlist, be low and match
    // the text.
    if (!query.isEmpty() && !item.brand().toLower().contains(query) && !item.code().toLower().contains(query) &&
        !item.name().toLower().contains(query) && !item.storageLocation().toLower().contains(query)) {
      continue;
    }
    // A section comes into being with its first passing entry, so a brand whose entries are all
    // filtered out gets no empty header. Brands that differ in case form separate sections.
    sections[item.brand()].append(item);
  }
  QList<std::pair<QString, QList<InventoryItem>>> out;
  for (auto& [brand, items] : sections) {
    // Stable, so entries that compare equal, such as codes "310" and "0310", keep the order they
    // have in the stash and do not swap places between rebuilds.
    std::stable_sort(items.begin(), items.end(),
                     [](const InventoryItem& a, const InventoryItem& b) { return inventoryItemCompare(a, b) < 0; });
    out.append({brand, items});
  }
  return out;
}

// --- The entry dialog --------------------------------------------------------

InventoryEntryDialog* InventoryEntryDialog::open(QWidget* context, const QStringList& brands,
                                                 const std::optional<InventoryItem>& existing, Answer answer) {
  auto* dialog = new InventoryEntryDialog(brands, existing);
  // Stored before the overlay opens, so that it is in place whenever the closed handler below
  // runs.
  dialog->m_answer = std::move(answer);
  OverlayLayout place;
  place.maxWidth = 420;
  ModalOverlay* overlay = ModalOverlay::open(context, dialog, place, true);
  // A dismissal answers nothing, as Cancel does.
  connect(overlay, &ModalOverlay::closed, dialog, [dialog] {
    // Taking the callback out before calling it lets the dialog answer once at most. After close()
    // has answered, this handler finds null and does nothing.
    if (auto answer = std::exchange(dialog->m_answer, nullptr)) answer(std::nullopt);
  });
  return dialog;
}

InventoryEntryDialog::InventoryEntryDialog(const QStringList& brands, const std::optional<InventoryItem>& existing)
    : m_brands(brands), m_existing(existing) {
  setObjectName(QStringLiteral("inventoryEntryDialog"));
  setProperty("velmorinRole", QStringLiteral("card"));
  // Editing fixes the brand to that of the entry. For a new entry the preferred brand is taken if
  // the list has it, then the first of the list, and with an empty list the preferred name again,
  // so m_selectedBrand is set even when there is nothing to choose from.
  const bool editing = m_existing.has_value();
  if (editing) {
    m_selectedBrand = m_existing->brand();
  } else if (m_brands.contains(QStringLiteral("DMC"))) {
    m_selectedBrand = QStringLiteral("DMC");
  } else {
    m_selectedBrand = m_brands.isEmpty() ? QStringLiteral("DMC") : m_brands.front();
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(12);
  outer->addWidget(makeLabel(editing ? QStringLiteral("Edit floss") : QStringLiteral("Add floss"), TextStyle::titleLarge,
                             this));
  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 10);
  outer->addWidget(scroll, 1);
  QWidget* content = column->parentWidget();

  auto* brandBoxHolder = new QWidget(content);
  auto* brandColumn = new QVBoxLayout(brandBoxHolder);
  brandColumn->setContentsMargins(0, 0, 0, 0);
  brandColumn->setSpacing(4);
  brandColumn->addWidget(makeLabel(QStringLiteral("Brand"), TextStyle::bodySmall, brandBoxHolder));
  m_brandBox = new QComboBox(brandBoxHolder);
  m_brandBox->setAccessibleName(QStringLiteral("Brand"));
  m_brandBox->addItems(m_brands);
  const qsizetype shown = m_brands.indexOf(m_selectedBrand);
  m_brandBox->setCurrentIndex(shown >= 0 ? int(shown) : (m_brands.isEmpty() ? -1 : 0));
  // Brand and code are locked while editing, because together they name the entry towards the
  // engine: removeEntry() passes just these two.
  m_brandBox->setEnabled(!editing);
  brandColumn->addWidget(m_brandBox);
  if (editing) {
    brandColumn->addWidget(makeLabel(QStringLiteral("To change the brand, remove this entry and add it again."),
                                     TextStyle::bodySmall, brandBoxHolder));
  }
  column->addWidget(brandBoxHolder);

  BrandCodeField::Settings code;
  code.brand = m_selectedBrand;
  code.limit = 6;
  code.enabled = !editing;
  code.autofocus = false;
  code.hintText = QStringLiteral("e.g. 310 or Mascara");
  if (editing) code.noteText = QStringLiteral("To change the code, remove this entry and add it again.");
  code.onPick = [this](const BrandCodeInfo& info) { applySuggestion(info); };
  m_code = new BrandCodeField(std::move(code), content);
  column->addWidget(m_code);

  m_name = new FormField(QStringLiteral("Name"), content);
  column->addWidget(m_name);
  m_color = new FormField(QStringLiteral("Hex color (6 digits)"), content);
  m_color->edit()->setPlaceholderText(QStringLiteral("000000"));
  // The rule ignores the text and returns m_colorError, so a colour is not judged while it is
  // typed. submit() therefore has to set m_colorError before it calls validate().
  m_color->setRule([this](const QString&) { return m_colorError; });
  column->addWidget(m_color);

  auto* amounts = new QHBoxLayout();
  amounts->setSpacing(12);
  m_quantity = new FormField(QStringLiteral("Quantity (skeins)"), content);
  m_threshold = new FormField(QStringLiteral("Low-stock threshold (skeins)"), content);
  m_threshold->setHint(QStringLiteral("Set to 0 to turn off the low-stock flag."));
  for (FormField* field : {m_quantity, m_threshold}) {
    field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amounts->addWidget(field, 1, Qt::AlignTop);
  }
  column->addLayout(amounts);
  m_location = new FormField(QStringLiteral("Storage location (optional)"), content);
  m_location->edit()->setPlaceholderText(QStringLiteral("e.g. Drawer 1, Bobbin A4"));
  column->addWidget(m_location);
  column->addWidget(makeLabel(QStringLiteral("Notes (optional)"), TextStyle::bodySmall, content));
  m_notes = new QPlainTextEdit(content);
  m_notes->setAccessibleName(QStringLiteral("Notes (optional)"));
  // Tall enough for two lines of text in the current font, plus 16 pixels for the frame and
  // margins.
  m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 2 + 16);
  column->addWidget(m_notes);
  m_wishlist = new QCheckBox(QStringLiteral("Wishlist"), content);
  column->addWidget(m_wishlist);
  column->addWidget(makeLabel(QStringLiteral("Keep track of a color you want to get."), TextStyle::bodySmall, content));

  if (editing) {
    m_code->setText(m_existing->code());
    m_name->setText(m_existing->name());
    m_color->setText(m_existing->colorHex());
    // Both amounts go back through parseAmountField() on saving, so the text put here has to be in
    // a form which that function reads.
    m_quantity->setText(QString::fromLatin1(realNumberText(m_existing->quantitySkeins())));
    m_threshold->setText(QString::fromLatin1(realNumberText(m_existing->lowStockThreshold())));
    m_location->setText(m_existing->storageLocation());
    m_notes->setPlainText(m_existing->notes());
    m_wishlist->setChecked(m_existing->wishlist());
  } else {
    // The same grey that submit() stores for an emptied colour field. The threshold of 0 starts a
    // new entry with its low-stock flag off.
    m_color->setText(QStringLiteral("888888"));
    m_quantity->setText(QStringLiteral("1"));
    m_threshold->setText(QStringLiteral("0"));
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, this);
  m_submit = makeButton(ButtonKind::filled, editing ? QStringLiteral("Save") : QStringLiteral("Add"), std::nullopt, this);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_submit);
  outer->addLayout(buttons);

  // activated comes from a choice by the user and not from setCurrentIndex(), so filling the box
  // above does not run this.
  connect(m_brandBox, &QComboBox::activated, this, [this](int index) {
    if (m_existing || index < 0 || index >= m_brands.size()) return;
    m_selectedBrand = m_brands[index];
    m_code->setBrand(m_selectedBrand);
  });
  // An error goes away with the first change of the text, since it spoke of the old one. The early
  // return spares the field a reset on each keystroke when no error is shown.
  connect(m_color->edit(), &QLineEdit::textChanged, this, [this] {
    if (!m_colorError) return;
    m_colorError.reset();
    m_color->clearError();
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  connect(m_submit, &QPushButton::clicked, this, &InventoryEntryDialog::submit);
}

// Replaces whatever the user had typed in these three fields. The quantity, threshold, location,
// notes and wishlist mark are left alone, and the colour is still checked by submit().
void InventoryEntryDialog::applySuggestion(const BrandCodeInfo& info) {
  m_code->setText(info.code());
  m_name->setText(info.name());
  m_color->setText(info.hex());
}

// Checks run in a fixed order and stop at the first failure, leaving the dialog open with its
// callback unused so the user can correct the field and try again.
void InventoryEntryDialog::submit() {
  const QString code = m_code->text().trimmed();
  const QString name = m_name->text().trimmed();
  if (code.isEmpty()) return showSnackBar(this, QStringLiteral("Code is required"));
  const std::optional<double> quantity = parseAmountField(m_quantity->text());
  if (!quantity) return showSnackBar(this, QStringLiteral("Quantity must be a number (0 or more)"));
  const std::optional<double> threshold = parseAmountField(m_threshold->text());
  if (!threshold) return showSnackBar(this, QStringLiteral("Low-stock threshold must be a number (0 or more)"));
  // An empty field means the default grey and is not an error; other text must be six hex digits.
  // Empty has to be caught here, because normalizeHexField() gives none for it.
  const QString colorText = m_color->text().trimmed();
  const std::optional<QString> color = colorText.isEmpty() ? std::optional<QString>(QStringLiteral("888888"))
                                                           : normalizeHexField(colorText);
  if (!color) {
    // Set before validate(), whose rule only hands this value back. The other failures show in a
    // snack bar, this one at the field.
    m_colorError = QStringLiteral("Six hex digits, e.g. 8A7FAF");
    m_color->validate();
    return;
  }
  m_colorError.reset();
  m_color->clearError();
  // The brand comes from m_selectedBrand and not from the combo box, which shows nothing when the
  // brand list is empty. An entry without a name takes its code as the name.
  close(InventoryItem(m_selectedBrand, code, name.isEmpty() ? code : name, *color, *quantity,
                      m_location->text().trimmed(), *threshold, m_notes->toPlainText().trimmed(), m_wishlist->isChecked(),
                      0));
}

void InventoryEntryDialog::close(std::optional<InventoryItem> result) {
  // Answers before dismissing. The other way round, the overlay's closed handler could answer with
  // nothing first and the entry would be lost. The exchange also makes a second call harmless.
  if (auto answer = std::exchange(m_answer, nullptr)) answer(std::move(result));
  if (ModalOverlay* overlay = ModalOverlay::of(this)) overlay->dismiss();
}

// --- The screen ----------------------------------------------------------------

InventoryScreen::InventoryScreen(QWidget* parent) : InventoryScreen(engineServices(), parent) {}

InventoryScreen::InventoryScreen(EngineServices services, QWidget* parent)
    : QWidget(parent), m_services(services) {
  setObjectName(QStringLiteral("inventoryScreen"));
  // Has to come before refresh(), which calls rebuild() at once and so needs the widgets to exist.
  build();
  refresh();
}

void InventoryScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral("Floss inventory"), false, this);
  m_scanButton = makeIconButton(MaterialIcon::qrCodeScanner, QStringLiteral("Scan floss barcodes"), bar);
  m_refreshButton = makeIconButton(MaterialIcon::refresh, QStringLiteral("Refresh"), bar);
  bar->addAction(m_scanButton);
  bar->addAction(m_refreshButton);
  layout->addWidget(bar);
  connect(m_scanButton, &QToolButton::clicked, this, &InventoryScreen::openScanner);
  connect(m_refreshButton, &QToolButton::clicked, this, &InventoryScreen::refresh);

  // The spinner, the error view and the body share the same place in the layout. rebuild() shows
  // one of the three, so the two hidden ones take no room.
  m_spinner = makeLoadingView(this);
  layout->addWidget(m_spinner, 1);

  m_errorView = new QWidget(this);
  m_errorView->setObjectName(QStringLiteral("stashErrorView"));
  auto* errorColumn = new QVBoxLayout(m_errorView);
  errorColumn->addStretch();
  auto* errorIcon = new QLabel(m_errorView);
  errorIcon->setPixmap(materialIconPixmap(MaterialIcon::errorOutline, 48, roleColor(ColorRole::error), false,
                                          devicePixelRatioF()));
  errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
  QLabel* errorText = makeLabel(kLoadFailed, TextStyle::bodyLarge, m_errorView);
  errorText->setWordWrap(true);
  errorText->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(errorText);
  QPushButton* retry = makeButton(ButtonKind::filled, QStringLiteral("Retry"), MaterialIcon::refresh, m_errorView);
  retry->setObjectName(QStringLiteral("stashRetry"));
  connect(retry, &QPushButton::clicked, this, &InventoryScreen::refresh);
  errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
  errorColumn->addStretch();
  layout->addWidget(m_errorView, 1);

  m_body = new QWidget(this);
  auto* bodyColumn = new QVBoxLayout(m_body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(8);
  m_progressBar = makeThinProgressBar(m_body);
  bodyColumn->addWidget(m_progressBar);
  auto* controls = new QVBoxLayout();
  controls->setContentsMargins(16, 8, 16, 0);
  controls->setSpacing(8);
  m_search = new QLineEdit(m_body);
  m_search->setPlaceholderText(QStringLiteral("Search by brand, code, name, or location"));
  m_search->setAccessibleName(QStringLiteral("Search by brand, code, name, or location"));
  m_search->addAction(materialIcon(MaterialIcon::search, roleColor(ColorRole::onSurfaceVariant)),
                      QLineEdit::LeadingPosition);
  controls->addWidget(m_search);
  auto* chips = new QHBoxLayout();
  m_lowChip = filterChip(QStringLiteral("Low stock only"), m_body);
  m_wishChip = filterChip(QStringLiteral("Wishlist only"), m_body);
  chips->addWidget(m_lowChip);
  chips->addWidget(m_wishChip);
  chips->addStretch();
  m_count = makeLabel(QString(), TextStyle::bodySmall, m_body);
  chips->addWidget(m_count);
  controls->addLayout(chips);
  bodyColumn->addLayout(controls);
  QScrollArea* scroll = nullptr;
  // The column's parent widget is the content of the scroll area, and rebuild() uses it as the
  // parent of the sections it makes.
  m_sections = makeScrollingColumn(m_body, &scroll, 0);
  bodyColumn->addWidget(scroll, 1);
  layout->addWidget(m_body, 1);

  // Search and chips work on the list already held: each change filters m_stash again without a
  // call to the engine.
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_searchText = text;
    rebuild();
  });
  connect(m_lowChip, &QPushButton::toggled, this, [this](bool on) {
    m_lowStockOnly = on;
    rebuild();
  });
  connect(m_wishChip, &QPushButton::toggled, this, [this](bool on) {
    m_wishlistOnly = on;
    rebuild();
  });

  // The floating add button, at the bottom right over the list.
  m_addButton = makeButton(ButtonKind::filled, QStringLiteral("Add floss"), MaterialIcon::add, this);
  m_addButton->setObjectName(QStringLiteral("addFloss"));
  // A lambda, because clicked carries a bool that does not fit the optional entry
  // openEntryDialog() takes; the default there means a new entry.
  connect(m_addButton, &QPushButton::clicked, this, [this] { openEntryDialog(); });
  auto* fab = new QHBoxLayout();
  fab->setContentsMargins(16, 8, 16, 16);
  fab->addStretch();
  fab->addWidget(m_addButton);
  layout->addLayout(fab);
}

void InventoryScreen::refresh() {
  m_loading = true;
  // Clearing the error before rebuild() takes the error view down during a retry. If an earlier
  // load left entries, they show again under the progress bar until the answer comes.
  m_error.reset();
  rebuild();
  // Numbers this load so that late answers can be told apart. If a second refresh starts while
  // load 1 is running, the counter is 2 and both the result and the failure of load 1 are dropped.
  const quint64 generation = ++m_loadGeneration;
  // Both calls run at once; either failing fails the load.
  QFuture<QList<InventoryItem>> listing = m_services.stash->threads();
  QFuture<QStringList> naming = m_services.chart->brands();
  // Carries the entries from the first step to the second, which receives just the brands. m_stash
  // is not touched until both have arrived, so a failure of either leaves the old list and brands
  // as a pair.
  auto listed = std::make_shared<QList<InventoryItem>>();
  Task(this, listing)
      .then([listed, naming](const QList<InventoryItem>& items) {
        *listed = items;
        return naming;
      })
      .then([this, listed, generation](const QStringList& brands) {
        if (generation != m_loadGeneration) return;
        m_stash = *listed;
        m_brands = brands;
        m_loading = false;
        rebuild();
      })
      .onFailed([this, generation](std::exception_ptr) {
        // Without this test a failed older load would put up the error view over a newer load that
        // is still running or has succeeded.
        if (generation != m_loadGeneration) return;
        m_error = kLoadFailed;
        m_loading = false;
        rebuild();
      });
}

void InventoryScreen::openEntryDialog(const std::optional<InventoryItem>& existing) {
  // The answer comes later, when the user closes the dialog, and the screen may be gone by then.
  // The guarded pointer turns null in that case.
  QPointer<InventoryScreen> self(this);
  const bool editing = existing.has_value();
  InventoryEntryDialog::open(this, m_brands, existing, [self, editing](std::optional<InventoryItem> result) {
    // An empty result means cancel or dismissal, and nothing is sent to the engine.
    if (!self || !result) return;
    QFuture<QList<InventoryItem>> saving = editing ? self->m_services.stash->upsert(*result)
                                                   : self->m_services.stash->add(*result);
    // The steps below use self without testing it. They count on the screen being the task's
    // context, so that they do not run once it is gone.
    Task(self.data(), saving)
        .then([self](const QList<InventoryItem>& stash) {
          // The returned list is the whole stash, so it replaces the old one and no reload is
          // needed. The brand list stays as refresh() left it.
          self->m_stash = stash;
          self->rebuild();
        })
        .onFailed([self](std::exception_ptr) {
          showSnackBar(self, QStringLiteral("Could not save this floss entry. Try again."));
        });
  });
}

void InventoryScreen::removeEntry(const InventoryItem& item) {
  // The answer to the question comes later, so it holds a guarded pointer and its own copy of the
  // entry. The reference passed in may belong to a tile that a rebuild has destroyed by then.
  QPointer<InventoryScreen> self(this);
  showConfirmDialog(
      this,
      {QStringLiteral("confirmRemoveFloss"), QStringLiteral("Remove %1 %2?").arg(item.brand(), item.code()),
       QStringLiteral("This removes \"%1\" from your stash records. Your chart progress stays saved.").arg(item.name()),
       QStringLiteral("Remove"), true},
      [self, item](bool yes) {
        if (!self || !yes) return;
        // Brand and code are enough to name the entry. On failure m_stash is unchanged, so the
        // entry stays in the list.
        Task(self.data(), self->m_services.stash->remove(item.brand(), item.code()))
            .then([self](const QList<InventoryItem>& stash) {
              self->m_stash = stash;
              self->rebuild();
            })
            .onFailed([self](std::exception_ptr) {
              showSnackBar(self, QStringLiteral("Could not remove this floss entry. Try again."));
            });
      });
}

void InventoryScreen::openScanner() {
  auto* page = new BarcodeScannerScreen(m_services);
  QPointer<InventoryScreen> self(this);
  // Reloads once the page has gone, however it closed.
  connect(page, &QObject::destroyed, this, [self] {
    // Hangs on the page being deleted, not merely hidden: a page kept alive after closing would
    // not trigger the reload.
    if (self) self->refresh();
  });
  if (PageNavigator* navigator = PageNavigator::of(this)) {
    navigator->push(page);
  } else {
    // Without a navigator the page is a window of its own with no parent to delete it. This
    // attribute makes closing delete it, which in turn fires the reload above.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(size());
    page->show();
  }
}

QString InventoryScreen::emptyTitle() const { return m_emptyTitle; }

QList<std::pair<QString, QList<InventoryItem>>> InventoryScreen::shownSections() const {
  // The two flags are set by position and are both bool, so swapping them would compile and
  // quietly exchange the chips. Their order must follow the fields of StashFilter.
  return groupStash(m_stash, StashFilter{m_searchText, m_wishlistOnly, m_lowStockOnly});
}

void InventoryScreen::rebuild() {
  // The spinner is for a load with nothing to show yet. During a reload with entries the body
  // stays up with its progress bar. The conditions below leave exactly one view visible: spinner
  // first, then error, then body.
  const bool spinnerShown = m_loading && m_stash.isEmpty();
  m_spinner->setVisible(spinnerShown);
  m_errorView->setVisible(!spinnerShown && m_error.has_value());
  m_body->setVisible(!spinnerShown && !m_error);
  m_progressBar->setVisible(m_loading);
  m_scanButton->setEnabled(!m_loading);
  // Keeps the user from starting a second load here. One can still begin when the barcode page
  // closes, so refresh() needs its counter all the same.
  m_refreshButton->setEnabled(!m_loading);
  // Counts the whole stash, unlike the number in a section header. With 12 entries and a filter
  // that leaves 3 of one brand, the header says 3 and this label "12 entries total".
  const qsizetype n = m_stash.size();
  m_count->setText(QString::number(n) + (n == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries")) +
                   QStringLiteral(" total"));

  // The sections are made anew.
  clearColumn(m_sections);
  // Reset first, since makeEmptyView() below sets it again only when no section is left. Without
  // this an old title would remain after entries appear.
  m_emptyTitle.clear();
  QWidget* content = m_sections->parentWidget();
  const auto sections = shownSections();
  if (sections.isEmpty()) {
    m_sections->addWidget(makeEmptyView(content), 1);
  } else {
    const QColor shade = roleColor(ColorRole::surfaceContainerHigh);
    for (const auto& [brand, items] : sections) {
      auto* header = new QFrame(content);
      header->setObjectName(QStringLiteral("brandSection"));
      // The selector names the header itself. A plain QFrame rule would reach the labels inside
      // too, as QLabel derives from QFrame.
      header->setStyleSheet(QStringLiteral("QFrame#brandSection{background:%1;}").arg(cssColor(shade)));
      auto* row = new QHBoxLayout(header);
      row->setContentsMargins(16, 6, 16, 6);
      QLabel* title = makeLabel(brand, TextStyle::titleSmall, header);
      row->addWidget(title);
      row->addStretch();
      row->addWidget(makeLabel(QString::number(items.size()), TextStyle::bodySmall, header));
      m_sections->addWidget(header);
      for (const InventoryItem& item : items) m_sections->addWidget(makeTile(item, content));
    }
    // Room below the last entry for the add button.
    auto* room = new QWidget(content);
    room->setFixedHeight(88);
    m_sections->addWidget(room);
    m_sections->addStretch();
  }
  // Sent last, so that a listener finds the flags, the list and the widgets already in agreement.
  emit stateChanged();
}

QWidget* InventoryScreen::makeTile(const InventoryItem& item, QWidget* parent) {
  // The tile keeps its own copy of the entry, because m_stash may be replaced while the tile is
  // still there. The same holds for the remove button below.
  auto* tile = new InventoryTile([this, item] { openEntryDialog(item); }, parent);
  tile->setObjectName(QStringLiteral("inventoryTile"));
  tile->setAccessibleName(item.brand() + QLatin1Char(' ') + item.code());
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(12);
  // The colour is turned back into text as "#rrggbb", and mid(1) cuts the "#" off, so "#888888" is
  // passed on as "888888".
  row->addWidget(new PaletteSwatch(hexColor(item.colorHex(), QColor(0x88, 0x88, 0x88)).name(QColor::HexRgb).mid(1),
                                   QString(), roleColor(ColorRole::outlineVariant), 40, tile));
  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  QLabel* code = makeLabel(item.code(), TextStyle::bodyLarge, tile);
  // Starts from the label's own font, so the code keeps the size of its text style and changes
  // family only.
  code->setFont(codeFont(code->font()));
  titleRow->addWidget(code);
  titleRow->addWidget(makeLabel(QStringLiteral(" · ") + item.name(), TextStyle::bodyLarge, tile), 1);
  // Worked out once for both the badge and the colour of the quantity, so the two marks cannot
  // disagree.
  const bool low = isLowStock(item);
  if (item.wishlist()) {
    titleRow->addWidget(badge(QStringLiteral("Wishlist"), roleColor(ColorRole::secondaryContainer),
                              roleColor(ColorRole::onSecondaryContainer), tile));
  }
  if (low) {
    titleRow->addWidget(badge(QStringLiteral("Low"), roleColor(ColorRole::errorContainer),
                              roleColor(ColorRole::onErrorContainer), tile));
  }
  text->addLayout(titleRow);
  const QString subtitle = inventorySubtitle(item);
  // An entry with neither location nor notes gets no second line, instead of an empty label that
  // would take up height.
  if (!subtitle.isEmpty()) {
    QLabel* sub = makeLabel(subtitle, TextStyle::bodySmall, tile);
    sub->setWordWrap(true);
    text->addWidget(sub);
  }
  row->addLayout(text, 1);
  QLabel* quantity = makeLabel(inventoryQuantityLabel(item.quantitySkeins()), TextStyle::titleSmall, tile);
  quantity->setObjectName(QStringLiteral("quantityLabel"));
  if (low) quantity->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(semanticOf(this).danger)));
  row->addWidget(quantity);
  QToolButton* remove = makeIconButton(MaterialIcon::trash, QStringLiteral("Remove"), tile);
  connect(remove, &QToolButton::clicked, this, [this, item] { removeEntry(item); });
  row->addWidget(remove);
  return tile;
}

QWidget* InventoryScreen::makeEmptyView(QWidget* parent) {
  auto* view = new QWidget(parent);
  // Looks at the stash and not at the filter. This tells an empty stash, which gets the buttons
  // for adding, from a search without hits, which gets advice on clearing it.
  const bool nothingStored = m_stash.isEmpty();
  // Kept in a member as well, so that emptyTitle() can report it without searching the widgets.
  m_emptyTitle = nothingStored ? QStringLiteral("No floss tracked yet") : QStringLiteral("No entries match the current filter");
  QVBoxLayout* column = buildEmptyListView(
      view, {QStringLiteral("stashEmptyView"), MaterialIcon::inventory2, m_emptyTitle,
             nothingStored ? QStringLiteral("Add the floss you own by hand, or scan skein barcodes on a device with a "
                                            "supported camera.")
                           : QStringLiteral("Try clearing the search or filters.")});
  if (nothingStored) {
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    QPushButton* scan = makeButton(ButtonKind::filled, QStringLiteral("Scan a barcode"), MaterialIcon::qrCodeScanner, view);
    scan->setObjectName(QStringLiteral("emptyScan"));
    QPushButton* add = makeButton(ButtonKind::text, QStringLiteral("Add floss by hand"), MaterialIcon::add, view);
    add->setObjectName(QStringLiteral("emptyAdd"));
    connect(scan, &QPushButton::clicked, this, &InventoryScreen::openScanner);
    connect(add, &QPushButton::clicked, this, [this] { openEntryDialog(); });
    buttons->addWidget(scan);
    buttons->addWidget(add);
    buttons->addStretch();
    column->addLayout(buttons);
  }
  // Added after the buttons, so that the spare height falls below them and they stay next to the
  // text.
  column->addStretch();
  return view;
}

}  // namespace velmorin::app

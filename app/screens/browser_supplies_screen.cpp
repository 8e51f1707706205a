/*
 * Shows a stash of thread records and lets the user add, edit, remove, back up and restore them.
 * load() brings the records from the store into m_records, and rebuild() redraws the page from
 * them, the load error, the search text and the two filters. Changes run as store tasks: success
 * takes the store's items again through showRecords(), and failure is told in the open dialog or a
 * snack bar. When opened with palette entries, the page also compares the project's remaining
 * colours with the stash. build() must come first, since rebuild() uses its widgets.
 */
#include "app/screens/browser_supplies_screen.h"

#include "app/controllers/project_plan.h"
#include "app/screens/inventory_screen.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/task.h"
#include "app/util/text_units.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/list_states.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/portable_download_native.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

const QString kLoadError = QStringLiteral(
    "Your stash could not be read. Stored records have been kept. Refresh to try again; avoid clearing browser "
    "storage.");
const QString kUnreadableFile = QStringLiteral("This file could not be read. Choose a Velmorin stash JSON backup.");
const QString kRestoreFailed = QStringLiteral(
    "Restore did not finish. Check the backup and refresh your stash to see the saved records before trying again.");

QColor themeRole(ColorRole role) { return currentTheme().color(role); }

QLabel* wrapped(const QString& text, TextStyle style, QWidget* parent) {
  QLabel* label = makeLabel(text, style, parent);
  label->setWordWrap(true);
  return label;
}

// Starts hidden so that it takes no room in the layout; whoever sets its text must also show it.
QLabel* errorLabel(QWidget* parent) {
  QLabel* label = wrapped(QString(), TextStyle::bodyMedium, parent);
  label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(themeRole(ColorRole::error))));
  label->hide();
  return label;
}

// The text of a planned colour's stash status on this page.
QString chartStatusText(const PlannedColor& color, const BrowserSuppliesStore& store) {
  switch (color.supplyStatus()) {
    case SupplyStatus::inStash: return QStringLiteral("in stash; check quantity");
    case SupplyStatus::lowStock: return QStringLiteral("low stock");
    // Two cases share this status: a record exists but counts as missing, or the store has no
    // record for the colour at all. The lookup tells them apart.
    case SupplyStatus::missing:
      return store.findFor(color.entry()) ? QStringLiteral("0 skeins recorded") : QStringLiteral("stock not recorded");
    case SupplyStatus::wishlist: return QStringLiteral("on wishlist");
    // Leaves the switch for the text below it, which also serves any value outside the listed
    // ones.
    case SupplyStatus::unknown: break;
  }
  return QStringLiteral("stock unknown");
}

// Serves both as the visible name, such as DMC 310, and as the sort key in rebuild(), so a change
// to its form also changes the order of the list.
QString recordName(const InventoryItem& item) { return item.brand() + QLatin1Char(' ') + item.code(); }

// A backup file's text, or none when it is too long or not UTF-8.
std::optional<QString> backupFileText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Asks for one byte more than the limit, so a file that is too long shows itself by size without
  // being read whole. With a limit of 10, a file of 10 bytes gives 10 and passes, and a longer one
  // gives 11 and is refused.
  const QByteArray bytes = file.read(kMaxBackupFileBytes + 1);
  if (bytes.size() > kMaxBackupFileBytes) return std::nullopt;
  // Stateless makes a character cut off at the end of the data count as an error, instead of being
  // held back for a next chunk.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens in this conversion to QString, so hasError() means something only after
  // it.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

ModalOverlay* showDialog(QWidget* context, QWidget* panel, int width) {
  OverlayLayout place;
  place.maxWidth = width;
  return ModalOverlay::open(context, panel, place, true);
}

// Finds the overlay from the panel, so a dialog can close itself without keeping a pointer to it.
// Does nothing when the panel is in no overlay.
void closeDialog(QWidget* panel) {
  if (ModalOverlay* overlay = ModalOverlay::of(panel)) overlay->dismiss();
}

}  // namespace

SuppliesFiles desktopSuppliesFiles(QWidget* parent) {
  // askSavePath is given just a file name, so the parent for its dialog is captured here. If that
  // widget is destroyed first, the pointer turns null and the dialog opens without a parent.
  QPointer<QWidget> owner(parent);
  SuppliesFiles files;
  files.pickBackup = [](QWidget* over) -> std::optional<QString> {
    const QString path = QFileDialog::getOpenFileName(over, QString(), QString(), QStringLiteral("JSON (*.json)"));
    // A cancelled dialog gives an empty path, which is passed on as no value so that callers can
    // simply stop.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  files.saveBackup.askSavePath = [owner](const QString& suggestedName) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(owner.data(), QStringLiteral("Save stash backup"), suggestedName);
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  files.saveBackup.writeAtomically = [](const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, bytes);
  };
  return files;
}

// --- The record dialog ---------------------------------------------------------

ThreadRecordDialog::ThreadRecordDialog(const std::optional<PaletteEntry>& color,
                                       const std::optional<InventoryItem>& existing)
    : m_color(color), m_existing(existing) {
  setObjectName(QStringLiteral("threadRecordDialog"));
  setProperty("velmorinRole", QStringLiteral("card"));
  // A palette number may carry its brand: "DMC 310" gives brand DMC and number 310, and "DMC 310
  // A" gives number 310 A. A lone "310" keeps the default brand, and without a colour the number
  // starts empty.
  const QStringList tokens =
      color ? color->number().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
  QString brand = QStringLiteral("DMC");
  QString number = tokens.size() == 1 ? tokens.front() : QString();
  if (tokens.size() >= 2) {
    brand = tokens.front();
    number = tokens.mid(1).join(QLatin1Char(' '));
  }
  // read() takes the fields by position, so this order is a contract: 0 brand, 1 number, 2 name, 3
  // quantity, 4 low-stock threshold, 5 place, 6 notes. An existing record's values win over those
  // of the colour.
  const struct {
    const char* label;
    bool numeric;
    QString first;
  } fields[] = {
      {"Brand", false, existing ? existing->brand() : brand},
      {"Thread number", false, existing ? existing->code() : number},
      {"Color name (optional)", false, existing ? existing->name() : color ? color->name() : QString()},
      {"Skeins owned (fractions are OK)", true, QString::fromLatin1(realNumberText(existing ? existing->quantitySkeins() : 0.0))},
      {"Low stock below this many skeins", true, QString::fromLatin1(realNumberText(existing ? existing->lowStockThreshold() : 0.5))},
      {"Where you keep it (optional)", false, existing ? existing->storageLocation() : QString()},
      {"Notes (optional)", false, existing ? existing->notes() : QString()},
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(10);
  outer->addWidget(makeLabel(existing ? QStringLiteral("Edit thread") : QStringLiteral("Add thread"), TextStyle::titleLarge,
                             this));
  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 8);
  // The fields scroll inside this area, while the title and the buttons are added to the outer
  // layout and so stay in view.
  outer->addWidget(scroll, 1);
  QWidget* content = column->parentWidget();
  for (const auto& field : fields) {
    auto* form = new FormField(QString::fromUtf8(field.label), content);
    form->setText(field.first);
    // The hint only affects on-screen keyboards; text that is not a number can still be entered
    // and is caught in read().
    if (field.numeric) form->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(form);
    m_fields.append(form);
  }
  m_wishlist = new QCheckBox(QStringLiteral("Wishlist"), content);
  m_wishlist->setChecked(existing && existing->wishlist());
  column->addWidget(m_wishlist);
  column->addWidget(makeLabel(QStringLiteral("A wish is not counted as owned thread."), TextStyle::bodySmall, content));
  m_error = errorLabel(content);
  column->addWidget(m_error);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, this);
  m_save = makeButton(ButtonKind::filled, QStringLiteral("Save"), std::nullopt, this);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_save);
  outer->addLayout(buttons);
  // Cancel needs nothing but the dialog. Save is connected by the page in edit(), because the page
  // holds the store.
  connect(m_cancel, &QPushButton::clicked, this, [this] { closeDialog(this); });
}

void ThreadRecordDialog::setError(const QString& text) {
  m_error->setText(text);
  m_error->setVisible(!text.isEmpty());
}

// Turning Save off keeps a second click from starting another write, and Cancel is off until the
// outcome is known. A failed save must call this again with false, or the buttons stay dead; a
// successful one closes the dialog.
void ThreadRecordDialog::setSaving(bool saving) {
  m_save->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
  m_save->setEnabled(!saving);
  m_cancel->setEnabled(!saving);
  m_wishlist->setEnabled(!saving);
}

// Builds a record from the fields, or shows the reason in the dialog and returns none, so the
// caller has nothing more to report.
std::optional<InventoryItem> ThreadRecordDialog::read() {
  const QString brand = m_fields[0]->text().trimmed();
  const QString number = m_fields[1]->text().trimmed();
  const std::optional<double> quantity = readDecimalNumber(m_fields[3]->text());
  const std::optional<double> threshold = readDecimalNumber(m_fields[4]->text());
  // No range is checked here: which quantities count as valid is up to readDecimalNumber, which
  // gives no value for text it refuses.
  if (brand.isEmpty() || number.isEmpty() || !quantity || !threshold) {
    setError(QStringLiteral("Enter a brand, thread number, and quantities of zero or more."));
    return std::nullopt;
  }
  // An edit must stay with the same thread. Case and outer spaces do not count, so "dmc" is
  // accepted for a record of "DMC", and the new record then carries it as typed.
  if (m_existing && (brand.toLower() != m_existing->brand().trimmed().toLower() ||
                     number.toLower() != m_existing->code().trimmed().toLower())) {
    setError(QStringLiteral("Keep this thread\u2019s brand and number. Add a separate entry for a different thread."));
    return std::nullopt;
  }
  // The colour has no field of its own, so it is carried over from the record, or else from the
  // palette entry. A thread added without either gets an empty one.
  const QString color = m_existing ? m_existing->colorHex() : m_color ? m_color->hex() : QString();
  // An edit also makes a whole new item, stamped with the current time in seconds, so a property
  // added to InventoryItem has to be passed on here or an edit will drop it.
  return InventoryItem(brand, number, m_fields[2]->text().trimmed(), color, *quantity, m_fields[5]->text().trimmed(),
                       *threshold, m_fields[6]->text().trimmed(), m_wishlist->isChecked(),
                       QDateTime::currentSecsSinceEpoch());
}

// --- The restore dialog --------------------------------------------------------

StashRestoreDialog::StashRestoreDialog() {
  setObjectName(QStringLiteral("stashRestoreDialog"));
  setProperty("velmorinRole", QStringLiteral("card"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  column->addWidget(makeLabel(QStringLiteral("Restore stash backup"), TextStyle::titleLarge, this));
  column->addWidget(wrapped(QStringLiteral("Paste a Velmorin stash backup. Matching thread records will be replaced; "
                                           "other threads will be kept."),
                            TextStyle::bodyMedium, this));
  m_choose = makeButton(ButtonKind::outlined, QStringLiteral("Choose backup file"), MaterialIcon::uploadFile, this);
  column->addWidget(m_choose, 0, Qt::AlignLeft);
  column->addWidget(makeLabel(QStringLiteral("Backup text"), TextStyle::bodySmall, this));
  m_text = new QPlainTextEdit(this);
  m_text->setAccessibleName(QStringLiteral("Backup text"));
  const int line = m_text->fontMetrics().lineSpacing();
  m_text->setMinimumHeight(line * 4 + 12);
  m_text->setMaximumHeight(line * 8 + 12);
  m_text->setFixedHeight(line * 4 + 12);
  // Four lines high at first, growing to eight before it scrolls.
  connect(m_text, &QPlainTextEdit::textChanged, this, [this, line] {
    // For a plain text edit the document height is a count of lines, not pixels. Two lines are
    // raised to 4, 6 stay 6 and 30 are cut to 8; with a line spacing of 16, 6 lines make 6 * 16 +
    // 12 = 108 pixels.
    const int lines = std::clamp(int(m_text->document()->size().height()), 4, 8);
    m_text->setFixedHeight(line * lines + 12);
  });
  column->addWidget(m_text);
  m_message = errorLabel(this);
  column->addWidget(m_message);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, this);
  m_restore = makeButton(ButtonKind::filled, QStringLiteral("Restore"), std::nullopt, this);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_restore);
  column->addLayout(buttons);
  // The file and restore buttons are connected by the page in restore(), which has the file
  // functions and the store.
  connect(m_cancel, &QPushButton::clicked, this, [this] { closeDialog(this); });
}

// Shows problems with reading a file as well as with restoring; an empty text hides the line
// again.
void StashRestoreDialog::setMessage(const QString& text) {
  m_message->setText(text);
  m_message->setVisible(!text.isEmpty());
}

// --- The page -------------------------------------------------------------------

void BrowserSuppliesScreen::registerRoutes() {
  // The route supplies the colours and the title, and the remaining constructor arguments take
  // their defaults. The opening is left unnamed because the page hands nothing back through it.
  Router::registerPage<SuppliesRoute>([](const SuppliesRoute& route, RouteOpening<SuppliesRoute>&) -> QWidget* {
    return new BrowserSuppliesScreen(route.entries, route.title);
  });
}

// services.stash is dereferenced to make the store, so it must not be null. Passing files replaces
// the desktop file dialogs with the caller's own functions.
BrowserSuppliesScreen::BrowserSuppliesScreen(QList<PaletteEntry> entries, QString title, EngineServices services,
                                             std::optional<SuppliesFiles> files, QWidget* parent)
    : QWidget(parent),
      m_entries(std::move(entries)),
      m_title(std::move(title)),
      m_services(services),
      m_files(files ? *std::move(files) : desktopSuppliesFiles(this)),
      m_store(new BrowserSuppliesStore(*services.stash, this)) {
  setObjectName(QStringLiteral("browserSuppliesScreen"));
  // The order matters: build() makes the widgets, rebuild() gives them a first state, and load()
  // then replaces that state when the store answers.
  build();
  rebuild();
  load();
}

// Runs once. Later changes go through rebuild(), which refills the two row columns and switches
// widgets on and off, but does not make the fixed parts again.
void BrowserSuppliesScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AppBar(m_title, true, this);
  QToolButton* refresh = makeIconButton(MaterialIcon::refresh, QStringLiteral("Refresh stash"), bar);
  connect(refresh, &QToolButton::clicked, this, &BrowserSuppliesScreen::load);
  bar->addAction(refresh);
  layout->addWidget(bar);

  // The spinner and the body take the same place in the layout; rebuild() shows one and hides the
  // other according to m_loading.
  m_spinner = new QWidget(this);
  auto* spinnerColumn = new QVBoxLayout(m_spinner);
  auto* spinner = new QProgressBar(m_spinner);
  // A range from 0 to 0 makes the bar a busy indicator without a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
  layout->addWidget(m_spinner, 1);

  QScrollArea* scroll = nullptr;
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* column = makeScrollingColumn(holder, &scroll, 10);
  holderLayout->addWidget(scroll);
  m_body = holder;
  layout->addWidget(m_body, 1);
  // makeScrollingColumn returns the layout inside the scroll area; the widget that owns it is the
  // right parent for what goes into it.
  QWidget* content = column->parentWidget();
  column->setContentsMargins(16, 16, 16, 16);

  column->addWidget(wrapped(QStringLiteral("Record the thread you already own. Quantities are your records, not a "
                                           "guarantee that there is enough for a project."),
                            TextStyle::bodyMedium, content));
  m_errorLine = errorLabel(content);
  column->addWidget(m_errorLine);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  m_add = makeButton(ButtonKind::filled, QStringLiteral("Add thread"), MaterialIcon::add, content);
  m_saveBackup = makeButton(ButtonKind::outlined, QStringLiteral("Save backup"), MaterialIcon::download, content);
  m_restoreButton = makeButton(ButtonKind::outlined, QStringLiteral("Restore backup"), MaterialIcon::restore, content);
  buttons->addWidget(m_add);
  buttons->addWidget(m_saveBackup);
  buttons->addWidget(m_restoreButton);
  if (!m_entries.isEmpty()) {
    m_copy = makeButton(ButtonKind::outlined, QStringLiteral("Copy project checklist"), MaterialIcon::contentCopy,
                        content);
    buttons->addWidget(m_copy);
    connect(m_copy, &QPushButton::clicked, this, &BrowserSuppliesScreen::copyChecklist);
  }
  buttons->addStretch();
  column->addLayout(buttons);
  // A lambda, because clicked passes a bool and the default arguments of edit() cannot be used
  // through a member pointer.
  connect(m_add, &QPushButton::clicked, this, [this] { edit(); });
  connect(m_saveBackup, &QPushButton::clicked, this, &BrowserSuppliesScreen::exportBackup);
  connect(m_restoreButton, &QPushButton::clicked, this, &BrowserSuppliesScreen::restore);

  // Without palette entries this section is left out and m_chartColumn is not set here, which is
  // why rebuild() tests it for null.
  if (!m_entries.isEmpty()) {
    m_chartHeadingShown = true;
    column->addWidget(makeLabel(QStringLiteral("Threads for this project"), TextStyle::titleMedium, content));
    m_chartColumn = new QVBoxLayout();
    m_chartColumn->setSpacing(0);
    column->addLayout(m_chartColumn);
  }

  m_search = new QLineEdit(content);
  m_search->setPlaceholderText(QStringLiteral("Search stash"));
  m_search->setAccessibleName(QStringLiteral("Search stash"));
  m_search->addAction(materialIcon(MaterialIcon::search, themeRole(ColorRole::onSurfaceVariant)),
                      QLineEdit::LeadingPosition);
  column->addWidget(m_search);
  auto* chips = new QHBoxLayout();
  m_lowChip = makeButton(ButtonKind::outlined, QStringLiteral("Low stock"), std::nullopt, content);
  m_wishChip = makeButton(ButtonKind::outlined, QStringLiteral("Wishlist"), std::nullopt, content);
  // The chips are separate switches, not a choice of one. With both on the list is empty, because
  // the low-stock filter leaves out wishes.
  for (QPushButton* chip : {m_lowChip, m_wishChip}) {
    chip->setCheckable(true);
    chips->addWidget(chip);
  }
  chips->addStretch();
  column->addLayout(chips);
  m_recordColumn = new QVBoxLayout();
  m_recordColumn->setSpacing(0);
  column->addLayout(m_recordColumn);
  // Takes up the spare height below the records, so a short list stays at the top.
  column->addStretch();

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
}

// Serves the first load and the refresh button. m_loading is not set again here, so during a
// refresh the present rows stay on screen until the answer comes.
void BrowserSuppliesScreen::load() {
  Task(this, m_store->load())
      .then([this](const QList<InventoryItem>& records) {
        m_records = records;
        m_loading = false;
        m_loadError.reset();
        rebuild();
      })
      .onFailed([this](std::exception_ptr) {
        m_loading = false;
        // m_records is not touched, so rows from an earlier load stay listed. While the error is
        // set, rebuild() turns off adding, editing, removing, backup and restore; the next load
        // that succeeds clears it.
        m_loadError = kLoadError;
        rebuild();
      });
}

// Used after a save, removal or restore: takes the list the store already holds instead of
// starting another load.
void BrowserSuppliesScreen::showRecords() {
  m_records = m_store->items();
  rebuild();
}

namespace {

// One row of a list: a title, a subtitle and the trailing buttons.
QWidget* listRow(const QString& title, const QString& subtitle, const QList<QToolButton*>& trailing, QWidget* parent) {
  auto* row = new QFrame(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 6, 0, 6);
  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  text->addWidget(wrapped(title, TextStyle::bodyLarge, row));
  QLabel* sub = wrapped(subtitle, TextStyle::bodySmall, row);
  sub->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(themeRole(ColorRole::onSurfaceVariant))));
  text->addWidget(sub);
  layout->addLayout(text, 1);
  for (QToolButton* button : trailing) {
    // The buttons are made without a parent; from here on the row owns them, and they are deleted
    // with it.
    button->setParent(row);
    layout->addWidget(button);
  }
  return row;
}

}  // namespace

// Redraws from the page's state and may be called at any time after build(). The rows are thrown
// away and made anew each time, so a pointer to a row's button must not be kept across a call.
void BrowserSuppliesScreen::rebuild() {
  m_spinner->setVisible(m_loading);
  m_body->setVisible(!m_loading);
  const bool failed = m_loadError.has_value();
  m_errorLine->setText(m_loadError.value_or(QString()));
  m_errorLine->setVisible(failed);
  m_add->setEnabled(!failed);
  m_saveBackup->setEnabled(!failed);
  m_restoreButton->setEnabled(!failed);

  // The row structs point at buttons in the column emptied next, so the two are cleared together.
  m_chartRows.clear();
  if (m_chartColumn != nullptr) {
    clearColumn(m_chartColumn);
    // After a failed load the plan gets no statuses at all, rather than matches against a store
    // that could not be read.
    const std::optional<QList<PaletteInventoryStatus>> statuses =
        failed ? std::nullopt : std::optional(m_store->matchPalette(m_entries));
    const ProjectPlan plan(m_entries, statuses);
    for (const PlannedColor& color : plan.remainingColors()) {
      ChartRow row;
      row.title = color.label() + QStringLiteral(" · ") + color.entry().name();
      row.subtitle = QString::number(color.remaining()) + QStringLiteral(" stitches using this thread remaining · ") +
                     chartStatusText(color, *m_store);
      row.edit = makeIconButton(MaterialIcon::edit, QStringLiteral("Record this thread"));
      row.edit->setEnabled(!failed);
      // Copied for the handler, since the plan ends with this call while the button lives on. The
      // record is looked up at the click; if there is none, the dialog opens for a new thread
      // filled in from the colour.
      const PaletteEntry entry = color.entry();
      connect(row.edit, &QToolButton::clicked, this, [this, entry] { edit(entry, m_store->findFor(entry)); });
      m_chartColumn->addWidget(listRow(row.title, row.subtitle, {row.edit}, m_body));
      m_chartRows.append(row);
    }
  }

  clearColumn(m_recordColumn);
  m_recordRows.clear();
  const QString query = m_searchText.trimmed().toLower();
  QList<InventoryItem> shown;
  for (const InventoryItem& item : m_records) {
    // Joining the parts with spaces lets one query span them: "dmc 310" matches brand DMC with
    // code 310. Notes are not searched.
    const QString haystack =
        (item.brand() + QLatin1Char(' ') + item.code() + QLatin1Char(' ') + item.name() + QLatin1Char(' ') +
         item.storageLocation())
            .toLower();
    if (!query.isEmpty() && !haystack.contains(query)) continue;
    if (m_wishlistOnly && !item.wishlist()) continue;
    // Low stock means some thread left, but less than the record's threshold. With a threshold of
    // 0.5, a quantity of 0.25 is listed, while 0 and 0.5 are not. Written as negated tests, the
    // condition also drops a quantity that is not a number.
    if (m_lowStockOnly &&
        (item.wishlist() || !(item.quantitySkeins() > 0) || !(item.quantitySkeins() < item.lowStockThreshold()))) {
      continue;
    }
    shown.append(item);
  }
  // Names compare as text, so DMC 1000 comes before DMC 310. Records with equal names keep the
  // order they had in m_records.
  std::stable_sort(shown.begin(), shown.end(), [](const InventoryItem& a, const InventoryItem& b) {
    return recordName(a) < recordName(b);
  });
  // Also true for a stash without records, not just for a search or filter that finds none.
  m_noMatchShown = shown.isEmpty();
  if (m_noMatchShown) {
    m_recordColumn->addWidget(
        wrapped(QStringLiteral("No thread records match. Add thread to record what you own."), TextStyle::bodyMedium, m_body));
  }
  for (const InventoryItem& item : shown) {
    RecordRow row;
    row.title = recordName(item) + (item.name().isEmpty() ? QString() : QStringLiteral(" · ") + item.name());
    // A wish shows the word in place of a quantity, since it does not count as owned thread.
    row.subtitle = item.wishlist() ? QStringLiteral("Wishlist") : QString::fromLatin1(realNumberText(item.quantitySkeins())) + QStringLiteral(" skeins");
    if (!item.storageLocation().isEmpty()) row.subtitle += QStringLiteral(" · ") + item.storageLocation();
    if (!item.notes().isEmpty()) row.subtitle += QLatin1Char('\n') + item.notes();
    row.edit = makeIconButton(MaterialIcon::edit, QStringLiteral("Edit ") + recordName(item));
    row.remove = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove ") + recordName(item));
    row.edit->setEnabled(!failed);
    row.remove->setEnabled(!failed);
    // Each handler holds its own copy of the item because the list ends with this call. Unlike the
    // project rows, the dialog therefore opens with the record as it was drawn.
    connect(row.edit, &QToolButton::clicked, this, [this, item] { edit(std::nullopt, item); });
    connect(row.remove, &QToolButton::clicked, this, [this, item] { remove(item); });
    m_recordColumn->addWidget(listRow(row.title, row.subtitle, {row.edit, row.remove}, m_body));
    m_recordRows.append(row);
  }
  // Sent last, so that listeners find the new rows and flags already in place.
  emit stateChanged();
}

void BrowserSuppliesScreen::copyChecklist() {
  // Follows the same rule as rebuild(): no statuses after a failed load. The search text and the
  // filters have no effect on the checklist.
  const std::optional<QList<PaletteInventoryStatus>> statuses =
      m_loadError ? std::nullopt : std::optional(m_store->matchPalette(m_entries));
  QGuiApplication::clipboard()->setText(ProjectPlan(m_entries, statuses).checklist(m_title));
  showSnackBar(this, QStringLiteral("Project checklist copied"), 4000);
}

// Both arguments empty means a new, blank record; a colour alone fills in a new one; an existing
// record makes it an edit. The dialog is remembered in m_recordDialog because saveRecord() is
// called without arguments.
void BrowserSuppliesScreen::edit(const std::optional<PaletteEntry>& color, const std::optional<InventoryItem>& existing) {
  auto* dialog = new ThreadRecordDialog(color, existing);
  m_recordDialog = dialog;
  showDialog(this, dialog, 460);
  connect(dialog->saveButton(), &QPushButton::clicked, this, &BrowserSuppliesScreen::saveRecord);
}

void BrowserSuppliesScreen::saveRecord() {
  // A local copy, because the task ends later and m_recordDialog may point at another dialog by
  // then. The callbacks must act on the one that started the save, and check that it still exists.
  QPointer<ThreadRecordDialog> dialog = m_recordDialog;
  if (!dialog) return;
  const std::optional<InventoryItem> record = dialog->read();
  // read() has already put its message in the dialog.
  if (!record) return;
  dialog->setError(QString());
  dialog->setSaving(true);
  Task(this, m_store->save(*record))
      .then([this, dialog] {
        // The page is refreshed even when the dialog is gone, since the record was saved either
        // way.
        if (dialog) closeDialog(dialog);
        showRecords();
      })
      .onFailed([dialog](std::exception_ptr) {
        if (!dialog) return;
        // The dialog stays open with what was typed, and its buttons work again for another try.
        dialog->setSaving(false);
        dialog->setError(QStringLiteral("Could not save. Keep these details, refresh your stash, and try again."));
      });
}

// Removes without asking first; the way back is Undo in the snack bar, which saves the captured
// record again.
void BrowserSuppliesScreen::remove(const InventoryItem& record) {
  // The argument refers to the item held by the row's own button handler, and showRecords() clears
  // that row. The callbacks therefore capture the record by value.
  Task(this, m_store->remove(record))
      .then([this, record] {
        showRecords();
        // Undo may be pressed after the page is gone, so its action holds a guarded pointer and
        // does nothing once that is null.
        QPointer<BrowserSuppliesScreen> self(this);
        showSnackBar(this, recordName(record) + QStringLiteral(" removed from stash"), 10000,
                     {QStringLiteral("Undo"), [self, record] {
                        if (!self) return;
                        Task(self.data(), self->m_store->save(record))
                            .then([self] { self->showRecords(); })
                            .onFailed([self](std::exception_ptr) {
                              showSnackBar(self, QStringLiteral("Could not undo. Refresh your stash and restore your backup."),
                                           4000);
                            });
                      }});
      })
      .onFailed([this](std::exception_ptr) {
        showSnackBar(this, QStringLiteral("Could not remove this record. Refresh your stash and try again."), 4000);
      });
}

// Only opens the dialog. Choosing a file fills its text box, and the store is not touched until
// Restore is pressed.
void BrowserSuppliesScreen::restore() {
  auto* dialog = new StashRestoreDialog();
  m_restoreDialog = dialog;
  showDialog(this, dialog, 560);
  connect(dialog->chooseButton(), &QPushButton::clicked, this, &BrowserSuppliesScreen::chooseBackupFile);
  connect(dialog->restoreButton(), &QPushButton::clicked, this, &BrowserSuppliesScreen::runRestore);
}

void BrowserSuppliesScreen::chooseBackupFile() {
  QPointer<StashRestoreDialog> dialog = m_restoreDialog;
  // pickBackup may be an empty function in a set of files given by the caller; the button then
  // does nothing.
  if (!dialog || !m_files.pickBackup) return;
  const std::optional<QString> path = m_files.pickBackup(this);
  // The file dialog runs its own event loop, so the restore dialog may have been closed in the
  // meantime and is checked a second time.
  if (!path || !dialog) return;
  // Reading and decoding run in the background to keep the page responsive, so the lambda takes
  // its own copy of the path.
  Task(this, runInBackground([path = *path] { return backupFileText(path); }))
      .then([dialog](const std::optional<QString>& text) {
        if (!dialog) return;
        // Text already in the box is kept when the file cannot be used; only the message changes.
        if (!text) return dialog->setMessage(kUnreadableFile);
        dialog->textField()->setPlainText(*text);
        dialog->setMessage(QString());
      })
      .onFailed([dialog](std::exception_ptr) {
        if (dialog) dialog->setMessage(kUnreadableFile);
      });
}

void BrowserSuppliesScreen::runRestore() {
  QPointer<StashRestoreDialog> dialog = m_restoreDialog;
  if (!dialog) return;
  // The text box is the one source for a restore, so pasted text, text from a file and later edits
  // to either take the same path.
  Task(this, m_store->restore(dialog->textField()->toPlainText().toUtf8()))
      .then([this, dialog] {
        if (dialog) closeDialog(dialog);
        showRecords();
      })
      .onFailed([dialog](std::exception_ptr) {
        // The dialog stays open with its text, so the backup can be corrected and tried again.
        if (dialog) dialog->setMessage(kRestoreFailed);
      });
}

void BrowserSuppliesScreen::exportBackup() {
  // Encodes m_records, the full list, so a search or filter in use does not shorten the backup.
  const QString text = QString::fromUtf8(encodeSuppliesBackup(m_records));
  QPointer<BrowserSuppliesScreen> self(this);
  // The fallback when no file can be saved. The text is captured by value and reaches the
  // clipboard even if the page is gone; only the snack bar needs the page.
  const auto copied = [self, text] {
    QGuiApplication::clipboard()->setText(text);
    if (self) {
      showSnackBar(self, QStringLiteral("Stash backup copied. Paste it into a text file and keep it somewhere safe."),
                   4000);
    }
  };
  QFuture<bool> saving;
  // downloadText can fail in two ways, by throwing at once or later through its future. The catch
  // handles the first and onFailed the second, both with the same clipboard copy.
  try {
    saving = downloadText(QString::fromLatin1(kStashBackupFileName), text, m_files.saveBackup);
  } catch (...) {
    return copied();
  }
  Task(this, saving).then([](bool) {}).onFailed([copied](std::exception_ptr) { copied(); });
}

}  // namespace velmorin::app

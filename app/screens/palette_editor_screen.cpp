/*
 * Shows the palette of one chart as a list of rows and lets the user add, edit, remove and
 * re-match its colors. The screen owns a ChartDocument and sends each edit to it; the document's
 * changed signal leads to refreshUi(), which builds the list anew, while change() turns a failed
 * edit into a message. Dialog answers and finished operations arrive later, when the screen or the
 * dialog may be gone, so their callbacks hold guarded pointers and copied values. A re-match takes
 * its backup before it asks, and that backup lives until it is declined, undone or no longer
 * offered.
 */
#include "app/screens/palette_editor_screen.h"

#include "app/controllers/palette_editor_controller.h"
#include "app/documents/chart_edits.h"
#include "app/theme/app_theme.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {
namespace {

// The name is preferred and the number stands in for it. An entry with neither gives an empty
// label, which the remove dialogs then show between quotation marks.
QString entryLabel(const PaletteEntry& entry) {
  if (!entry.name().isEmpty()) return entry.name();
  return entry.number();
}

// A panel in a modal overlay with a title; `buttons` is filled by the caller.
struct DialogFrame {
  // Plain pointers into one widget tree, so the struct can be copied freely and owns nothing. New
  // fields take the body's parent widget as their parent and buttons take the panel.
  QFrame* panel;
  QVBoxLayout* body;
  QHBoxLayout* buttons;
};

DialogFrame makeDialogFrame(const QString& objectName, const QString& title) {
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(objectName);
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(12);
  outer->addWidget(makeLabel(title, TextStyle::titleLarge, panel));
  QScrollArea* scroll = nullptr;
  QVBoxLayout* body = makeScrollingColumn(panel, &scroll, 10);
  outer->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  // The stretch comes first, so buttons added later line up at the right edge. A caller can still
  // put buttons at the left by inserting them before it, as editCluster() does.
  buttons->addStretch();
  outer->addLayout(buttons);
  return {panel, body, buttons};
}

ModalOverlay* openDialog(QWidget* context, QFrame* panel, int width) {
  OverlayLayout place;
  place.maxWidth = width;
  return ModalOverlay::open(context, panel, place, true);
}

// Selects the wanted brand, or the first one when it is not listed. With no names at all the index
// is -1 and the current text is empty, which is why callers keep a brand of their own to fall back
// on.
QComboBox* brandCombo(const QStringList& names, const QString& selected, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QStringLiteral("brandCombo"));
  combo->addItems(names);
  const qsizetype at = names.indexOf(selected);
  combo->setCurrentIndex(at >= 0 ? int(at) : (names.isEmpty() ? -1 : 0));
  return combo;
}

// One row of the editor's list.
class PaletteRow : public QFrame {
 public:
  // The edit callback is kept as a member because two things use it, the edit button and a click
  // on the row itself; the remove callback lives only in its button's connection. The row shows
  // the entry as it was when built and is replaced, not updated, when the palette changes.
  PaletteRow(const PaletteEntry& entry, std::function<void()> edit, std::function<void()> remove, QWidget* parent)
      : QFrame(parent), m_edit(std::move(edit)) {
    setObjectName(QStringLiteral("paletteEditorRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(new PaletteSwatch(entry.hex(), displaySymbol(entry), themeColor(ColorRole::outline), 28, this));
    QLabel* number = makeLabel(entry.number().isEmpty() ? QStringLiteral("(no code)") : entry.number(), TextStyle::bodyMedium, this);
    number->setFont(VelmorinTextStyles::code(number->font()));
    number->setMinimumWidth(56);
    row->addWidget(number);
    // Without a name the hex value is shown instead, with the # that the entry's own text lacks.
    // The stretch of 1 gives this column the spare width, so the count and buttons stay at the
    // right.
    row->addWidget(makeLabel(entry.name().isEmpty() ? QStringLiteral("#") + entry.hex() : entry.name(), TextStyle::bodyMedium, this),
                   1);
    row->addWidget(makeLabel(QString::number(entry.stitchCount()), TextStyle::bodySmall, this));
    QToolButton* editButton = makeIconButton(MaterialIcon::edit, QStringLiteral("Edit"), this);
    connect(editButton, &QToolButton::clicked, this, [this] { m_edit(); });
    row->addWidget(editButton);
    QToolButton* removeButton = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove"), this);
    removeButton->setObjectName(QStringLiteral("removeColor"));
    removeButton->setIcon(materialIcon(MaterialIcon::deleteOutline, themeColor(ColorRole::error)));
    connect(removeButton, &QToolButton::clicked, this, [remove] { remove(); });
    row->addWidget(removeButton);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The rectangle test lets a press be taken back by dragging off the row before letting go. The
    // two buttons handle their own mouse events, so a click on Remove does not open the edit
    // dialog as well. The callback must not destroy the row while this handler runs; refreshUi()
    // sees to that with a timer.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_edit();
  }

 private:
  std::function<void()> m_edit;
};

}  // namespace

void PaletteEditorScreen::registerRoutes() {
  Router::registerPage<PaletteEditorRoute>([](const PaletteEditorRoute& route, RouteOpening<PaletteEditorRoute>&) -> QWidget* {
    return new PaletteEditorScreen(route.path);
  });
}

// The brand given to the document is its starting value; the selector follows whatever brand the
// document reports later. Signals are connected before the chart is attached and loaded, so
// changes and failures from those steps already reach the screen.
PaletteEditorScreen::PaletteEditorScreen(QString chartPath, EngineServices services, QWidget* parent)
    : QWidget(parent), m_document(std::make_unique<ChartDocument>(QStringLiteral("DMC"), services)) {
  setObjectName(QStringLiteral("paletteEditorScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* appBar = new AppBar(QStringLiteral("Palette editor"), false, this);
  QPushButton* done = makeButton(ButtonKind::text, QStringLiteral("Done"), MaterialIcon::check, appBar);
  done->setObjectName(QStringLiteral("paletteEditorDone"));
  connect(done, &QPushButton::clicked, this, [this] { closePage(this); });
  appBar->addAction(done);
  layout->addWidget(appBar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  auto* brandRow = new QHBoxLayout;
  brandRow->addWidget(makeLabel(QStringLiteral("Brand:"), TextStyle::bodyMedium, body));
  m_brandSelector = new QComboBox(body);
  m_brandSelector->setObjectName(QStringLiteral("paletteBrand"));
  brandRow->addWidget(m_brandSelector, 1);
  column->addLayout(brandRow);
  connect(m_brandSelector, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) changeBrand(m_brandSelector->itemText(index));
  });

  auto* countRow = new QHBoxLayout;
  m_countLabel = makeLabel(QString(), TextStyle::bodyMedium, body);
  countRow->addWidget(m_countLabel, 1);
  auto* expected = new QVBoxLayout;
  expected->addWidget(makeLabel(QStringLiteral("Expected number of colors"), TextStyle::bodySmall, body));
  m_expected = new QLineEdit(body);
  m_expected->setObjectName(QStringLiteral("expectedColors"));
  m_expected->setInputMethodHints(Qt::ImhDigitsOnly);
  expected->addWidget(m_expected);
  expected->addWidget(makeLabel(QStringLiteral("Compare with the pattern’s legend. Use Add color for a missing entry."),
                                TextStyle::bodySmall, body));
  countRow->addLayout(expected);
  column->addLayout(countRow);
  m_countChip = makeLabel(QString(), TextStyle::bodySmall, body);
  m_countChip->setObjectName(QStringLiteral("colorCountChip"));
  column->addWidget(m_countChip);
  // Each keystroke updates the chip through a full refresh. refreshUi() does not write to this
  // field, so the two cannot set each other off.
  connect(m_expected, &QLineEdit::textChanged, this, [this] { refreshUi(); });

  m_errorBox = new MessageBox("errorBox", body);
  m_errorBox->setMaximumHeight(120);
  column->addWidget(m_errorBox);

  QScrollArea* scroll = nullptr;
  m_rows = makeScrollingColumn(body, &scroll);
  m_rows->setContentsMargins(0, 0, 0, 64);  // room for the add button
  column->addWidget(scroll, 1);
  m_addButton = makeButton(ButtonKind::filled, QStringLiteral("Add color"), MaterialIcon::add, body);
  m_addButton->setObjectName(QStringLiteral("addColor"));
  connect(m_addButton, &QPushButton::clicked, this, &PaletteEditorScreen::addCluster);
  column->addWidget(m_addButton, 0, Qt::AlignRight);
  layout->addWidget(body, 1);
  connect(m_document.get(), &ChartDocument::changed, this, &PaletteEditorScreen::refreshUi);
  // Undo is started from the snack bar and leaves no future to watch, so its failure is picked up
  // here. Edits report through change(), and handling them here too would give one failure two
  // messages.
  connect(m_document.get(), &ChartDocument::failed, this, [this](const EngineError&, Operation operation) {
    if (operation == Operation::undo) showError(QStringLiteral("Could not undo this palette change. Try again."));
  });
  m_document->attach(chartPath);
  change(m_document->loadPaletteForEditing(), QStringLiteral("Could not load this palette. Close the editor and try again."));
}

// Closing the editor takes its document, and so the pending re-match backup, with it.
PaletteEditorScreen::~PaletteEditorScreen() = default;

// Compares the typed number with the palette. With 22 colors, typing 24 gives d = 2 and "2 fewer
// than expected", 22 gives a match, and 20 gives d = -2, shown as "2 more than expected". Empty or
// unreadable text and numbers below 1 give an empty string, which hides the chip.
QString PaletteEditorScreen::countChipText() const {
  bool ok = false;
  const qint64 expected = m_expected->text().trimmed().toLongLong(&ok);
  if (!ok || expected < 1) return {};
  const qint64 d = expected - m_document->threads().size();
  if (d >= 1) return QString::number(d) + QStringLiteral(" fewer than expected");
  if (d == 0) return QStringLiteral("Count matches");
  return QString::number(-d) + QStringLiteral(" more than expected");
}

// The text is kept in m_error because refreshUi() fills the error box afresh each time. Text put
// straight into the box would vanish at the next change of the document.
void PaletteEditorScreen::showError(const QString& text) {
  m_error = text;
  refreshUi();
}

// Success needs no handling, because the document's changed signal already redraws the list. The
// exception's own text is dropped in favour of the wording passed by the caller.
void PaletteEditorScreen::change(QFuture<void> done, const QString& failure) {
  Task(this, std::move(done)).onFailed([this, failure](std::exception_ptr) { showError(failure); });
}

// Sets the selector back to the document's brand, which also serves to take back a choice after a
// re-match was declined or failed. Signals are blocked so that refilling the list sends out no
// changes for the steps in between.
void PaletteEditorScreen::rebuildBrandRow() {
  const QSignalBlocker quiet(m_brandSelector);
  const QStringList& names = m_document->brandNames();
  m_brandSelector->clear();
  m_brandSelector->addItems(names);
  const qsizetype at = names.indexOf(m_document->brand());
  m_brandSelector->setCurrentIndex(at >= 0 ? int(at) : (names.isEmpty() ? -1 : 0));
}

void PaletteEditorScreen::refreshUi() {
  const QList<PaletteEntry> shown = m_document->threads();
  const bool busy = m_document->busy();
  // The selector shows the document's brand, unless the stitcher is choosing.
  if (m_brandSelector->count() != m_document->brandNames().size() ||
      (!busy && m_brandSelector->currentText() != m_document->brand())) {
    rebuildBrandRow();
  }
  m_brandSelector->setEnabled(!busy);
  m_addButton->setVisible(!busy);
  const qsizetype n = shown.size();
  m_countLabel->setText(QString::number(n) + (n == 1 ? QStringLiteral(" color") : QStringLiteral(" colors")) +
                        QStringLiteral(" in palette"));
  const QString chip = countChipText();
  m_countChip->setText(chip);
  m_countChip->setVisible(!chip.isEmpty());
  m_errorBox->setText(m_error.value_or(QString()));
  // The old rows are destroyed at once and not with deleteLater(), so no row handler may be on the
  // stack when this runs. The stretch added at the end of the last refresh is taken out here too.
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QWidget* list = m_rows->parentWidget();
  for (const PaletteEntry& entry : shown) {
    // The row's callbacks wait for a zero timer, so the click has been fully handled before a
    // dialog or a refresh can destroy the row. The screen is checked at the click and again when
    // the timer fires. The entry is captured by value because the list it comes from ends with
    // this method.
    QPointer<PaletteEditorScreen> self(this);
    m_rows->addWidget(new PaletteRow(
        entry, [self, entry] { if (self) QTimer::singleShot(0, self, [self, entry] { if (self) self->editCluster(entry); }); },
        [self, entry] { if (self) QTimer::singleShot(0, self, [self, entry] { if (self) self->removeCluster(entry); }); },
        list));
  }
  m_rows->addStretch();
  // Emitted last, when the widgets agree with the document, so a listener sees the finished state.
  emit stateChanged();
}

// --- Re-match to a brand -----------------------------------------------------

void PaletteEditorScreen::changeBrand(const QString& brand) {
  // The steps run in a fixed order: backup, question, re-match, offer to undo. A missing backup
  // does not stop the change; the question then uses the wording without undo and no offer is made
  // afterwards.
  ChartDocument* document = m_document.get();
  if (brand == document->brand()) return;
  // Counted before anything changes, so the question and the closing message name the same number.
  const qint64 count = document->threads().size();
  QPointer<PaletteEditorScreen> self(this);
  // The backup first: the question says whether the change can be undone.
  Task(this, document->takeRematchBackup()).then([self, brand, count](const std::shared_ptr<ChartSnapshot>& backup) {
    showConfirmDialog(self,
                      {QStringLiteral("rebindConfirm"), QStringLiteral("Re-match all colors to ") + brand + QStringLiteral("?"),
                       backup ? rebindConfirmMessageWithUndo(count, brand) : rebindConfirmMessage(count, brand),
                       QStringLiteral("Re-match")},
                      [self, brand, count, backup](bool yes) {
                        // Not re-matched: the backup goes now.
                        if (!yes || !self) {
                          // Reached on No and also when the screen has gone. In both cases the
                          // backup would serve nobody, so it is discarded. The selector already
                          // shows the brand that was picked and has to be turned back.
                          if (backup) backup->discard();
                          if (self) self->rebuildBrandRow();
                          return;
                        }
                        ChartDocument* document = self->m_document.get();
                        Task(self.data(), document->rematchTo(brand, backup))
                            .then([self, brand, count, backup] {
                              self->rebuildBrandRow();
                              if (!backup) return;
                              // The offer stays up for 8 seconds and may outlast the editor, so it
                              // holds a guarded pointer to the document. The backup's path is kept
                              // beside it as a string, to recognise the backup again when the
                              // offer closes.
                              QPointer<ChartDocument> offered(self->m_document.get());
                              const QString file = backup->path();
                              showSnackBar(self, rebindDoneMessage(count, brand), 8000,
                                           SnackBarAction{QStringLiteral("Undo"),
                                                          [offered] {
                                                            if (offered) offered->undo();
                                                          }},
                                           [offered, file](SnackBarClose how) {
                                             // Unused, the offer and its backup go; an undo deletes it itself.
                                             if (how == SnackBarClose::other && offered && offered->newestSnapshotPath() == file) {
                                               // The history is cleared only if this re-match's
                                               // backup is still the newest snapshot. If another
                                               // file has taken its place in the meantime, the
                                               // paths differ and that snapshot is left alone.
                                               offered->clearHistory();
                                             }
                                           });
                            })
                            .onFailed([self, brand](std::exception_ptr) {
                              // After a failure the selector still shows the brand that was asked
                              // for, so it is set back before the message appears.
                              self->rebuildBrandRow();
                              self->showError(QStringLiteral("Could not match the colors to ") + brand + QStringLiteral(". Try again."));
                            });
                      });
  });
}

// --- Add, edit, remove -----------------------------------------------------------

void PaletteEditorScreen::addCluster() {
  // Nothing reaches the document until Add is pressed. The inputs live in the overlay, while the
  // chosen symbol sits in a shared string so that it can still be read once the overlay has been
  // dismissed.
  DialogFrame dialog = makeDialogFrame(QStringLiteral("addColorDialog"), QStringLiteral("Add a color"));
  QWidget* parent = dialog.body->parentWidget();
  dialog.body->addWidget(makeLabel(QStringLiteral("Brand"), TextStyle::bodySmall, parent));
  QComboBox* brand = brandCombo(m_document->brandNames(), m_document->brand(), parent);
  dialog.body->addWidget(brand);
  auto* fieldHolder = new QWidget(parent);
  auto* fieldLayout = new QVBoxLayout(fieldHolder);
  fieldLayout->setContentsMargins(0, 0, 0, 0);
  BrandCodeField::Settings settings;
  // The combo box is empty when no brand names are known, and the document's own brand is used
  // then.
  settings.brand = brand->currentText().isEmpty() ? m_document->brand() : brand->currentText();
  settings.autofocus = true;
  settings.suggestionHeight = 220;
  // Picking a suggestion puts its code into the field.
  auto pickedInto = std::make_shared<QPointer<BrandCodeField>>();
  // The callback needs the field, but the field is built from the settings that contain the
  // callback. The shared holder breaks this circle: it is empty now and filled right after the
  // field exists. It holds a guarded pointer, so the field and its callback do not keep each other
  // alive.
  settings.onPick = [pickedInto](const BrandCodeInfo& info) {
    if (*pickedInto) (*pickedInto)->setText(info.code());
  };
  auto* field = new BrandCodeField(settings, fieldHolder);
  *pickedInto = field;
  fieldLayout->addWidget(field);
  dialog.body->addWidget(fieldHolder);
  QPointer<BrandCodeField> fieldGuard(field);
  // The field is the connection's context, so the connection ends when the field is destroyed.
  connect(brand, &QComboBox::currentTextChanged, field, [field](const QString& name) { field->setBrand(name); });
  dialog.body->addWidget(makeLabel(QStringLiteral("Symbol"), TextStyle::bodySmall, parent));
  auto symbol = std::make_shared<QString>(QStringLiteral("X"));
  // The picker writes into the shared string and the Add handler reads it. If the picker is never
  // touched, the starting symbol X is used.
  dialog.body->addWidget(new SymbolPicker(*symbol, [symbol](const QString& s) { *symbol = s; }, parent));
  auto* cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, dialog.panel);
  auto* add = makeButton(ButtonKind::filled, QStringLiteral("Add"), std::nullopt, dialog.panel);
  add->setObjectName(QStringLiteral("addColorConfirm"));
  dialog.buttons->addWidget(cancel);
  dialog.buttons->addWidget(add);
  ModalOverlay* overlay = openDialog(this, dialog.panel, 420);
  QPointer<ModalOverlay> guard(overlay);
  connect(cancel, &QPushButton::clicked, overlay, [guard] { if (guard) guard->dismiss(); });
  QPointer<PaletteEditorScreen> self(this);
  connect(add, &QPushButton::clicked, overlay, [self, guard, fieldGuard, brand, symbol] {
    // A code that is empty after trimming returns before the dismissal, so the dialog stays open
    // for another try. Brand and code are read before dismiss(), because their widgets may not
    // survive it.
    if (!fieldGuard) return;
    const QString code = fieldGuard->text().trimmed();
    if (code.isEmpty()) return;
    const QString chosenBrand = brand->currentText();
    if (guard) guard->dismiss();
    if (!self) return;
    self->change(self->m_document->addCluster(chosenBrand, code, *symbol), QStringLiteral("Could not add this color. Try again."));
  });
}

// The entry is a reference that need not outlive this call, so callbacks that run later take
// copies such as palindex. Saving the palette entry and adding the thread to the stash are two
// separate ways out of this dialog, and the second leaves the palette as it is.
void PaletteEditorScreen::editCluster(const PaletteEntry& entry) {
  // A brand recognised in the entry's number comes before the chart's brand, since a palette can
  // hold threads of several brands.
  const QString dialogBrand = detectBrandFromNumber(entry.number(), m_document->brandNames()).value_or(m_document->brand());
  DialogFrame dialog =
      makeDialogFrame(QStringLiteral("editColorDialog"),
                      QStringLiteral("Edit color — ") + (entry.number().isEmpty() ? QStringLiteral("#") + entry.hex() : entry.number()));
  QWidget* parent = dialog.body->parentWidget();
  dialog.body->addWidget(makeLabel(QStringLiteral("Brand"), TextStyle::bodySmall, parent));
  QComboBox* brand = brandCombo(m_document->brandNames(), dialogBrand, parent);
  dialog.body->addWidget(brand);
  auto* nameField = new QLineEdit(entry.name(), parent);
  nameField->setObjectName(QStringLiteral("colorName"));
  auto* hexField = new QLineEdit(entry.hex(), parent);
  hexField->setObjectName(QStringLiteral("colorHex"));
  auto* handDyed = makeRoleFrame("card", parent);
  handDyed->setObjectName(QStringLiteral("handDyedBox"));
  auto* handDyedLayout = new QVBoxLayout(handDyed);
  handDyed->hide();
  // Read afresh at each use, so that a brand chosen while the dialog is open counts. The dialog's
  // first brand stands in when the combo box is empty.
  auto currentBrand = [brand, dialogBrand] { return brand->currentText().isEmpty() ? dialogBrand : brand->currentText(); };
  QPointer<ChartDocument> document(m_document.get());
  // Runs for the code already present, for each edit of the code and for each change of brand. It
  // either empties and hides the box or starts a query whose answer fills it.
  auto lookup = [handDyed, handDyedLayout, currentBrand, document](const QString& code) {
    auto clear = [handDyed, handDyedLayout] {
      while (QLayoutItem* item = handDyedLayout->takeAt(0)) {
        delete item->widget();
        delete item;
      }
      handDyed->hide();
    };
    if (!document || !shouldQueryHandDyed(currentBrand(), code)) return clear();
    QPointer<QFrame> box(handDyed);
    // The box, not the screen, is given to the task, because the answer is of use only as long as
    // this dialog's box exists.
    Task(handDyed, document->handDyedSubstitutes(code.trimmed()))
        .then([box, handDyedLayout, clear](const QList<HandDyedSuggestion>& found) {
          // Typing can start a second query before the first has answered. Without this clearing,
          // the later answer would be added below the earlier one instead of replacing it.
          clear();
          if (found.isEmpty()) return;
          handDyedLayout->addWidget(makeLabel(QStringLiteral("Also available as (hand-dyed)"), TextStyle::titleSmall, box));
          for (const HandDyedSuggestion& s : found) {
            handDyedLayout->addWidget(makeLabel(s.brand() + QStringLiteral(": ") + s.name(), TextStyle::bodySmall, box));
          }
          QLabel* source = makeLabel(QStringLiteral("From a hand-dyed thread retailer's DMC conversion chart"),
                                     TextStyle::bodySmall, box);
          QFont italic = source->font();
          italic.setItalic(true);
          source->setFont(italic);
          handDyedLayout->addWidget(source);
          box->show();
        })
        .onFailed([clear](std::exception_ptr) { clear(); });
  };
  BrandCodeField::Settings settings;
  settings.brand = currentBrand();
  settings.onChange = lookup;
  auto pickedInto = std::make_shared<QPointer<BrandCodeField>>();
  // A picked suggestion fills in code, name and hex together, overwriting what was typed in those
  // fields. The symbol is not touched.
  settings.onPick = [pickedInto, nameField, hexField](const BrandCodeInfo& info) {
    if (*pickedInto) (*pickedInto)->setText(info.code());
    nameField->setText(info.name());
    hexField->setText(info.hex());
  };
  auto* field = new BrandCodeField(settings, parent);
  *pickedInto = field;
  // The brand is already shown in the combo box, so the field holds the code without its prefix.
  // On Save, composeBrandCode() gets the two parts together again.
  field->setText(stripBrandPrefix(entry.number(), dialogBrand));
  dialog.body->addWidget(field);
  QPointer<BrandCodeField> fieldGuard(field);
  // The field gets the new brand before the lookup, which then reads the code from the field and
  // the brand from the combo box.
  connect(brand, &QComboBox::currentTextChanged, field, [fieldGuard, lookup](const QString& name) {
    if (!fieldGuard) return;
    fieldGuard->setBrand(name);
    lookup(fieldGuard->text());
  });
  dialog.body->addWidget(handDyed);
  dialog.body->addWidget(makeLabel(QStringLiteral("Name"), TextStyle::bodySmall, parent));
  dialog.body->addWidget(nameField);
  dialog.body->addWidget(makeLabel(QStringLiteral("Hex color (6 digits)"), TextStyle::bodySmall, parent));
  dialog.body->addWidget(hexField);
  dialog.body->addWidget(makeLabel(QStringLiteral("Symbol"), TextStyle::bodySmall, parent));
  // Starts from the symbol the row displays, so saving without touching the picker writes that
  // symbol back.
  auto symbol = std::make_shared<QString>(displaySymbol(entry));
  dialog.body->addWidget(new SymbolPicker(*symbol, [symbol](const QString& s) { *symbol = s; }, parent));
  lookup(field->text());

  auto* wishlist = makeButton(ButtonKind::text, QStringLiteral("Wishlist"), MaterialIcon::starBorder, dialog.panel);
  wishlist->setObjectName(QStringLiteral("quickAddWishlist"));
  auto* inStash = makeButton(ButtonKind::text, QStringLiteral("In stash"), MaterialIcon::inventory2, dialog.panel);
  inStash->setObjectName(QStringLiteral("quickAddStash"));
  auto* cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, dialog.panel);
  auto* save = makeButton(ButtonKind::filled, QStringLiteral("Save"), std::nullopt, dialog.panel);
  save->setObjectName(QStringLiteral("saveColor"));
  // Positions 0 and 1 lie before the stretch from makeDialogFrame(), so these two stand at the
  // left while Cancel and Save go to the right end.
  dialog.buttons->insertWidget(0, wishlist);
  dialog.buttons->insertWidget(1, inStash);
  dialog.buttons->addWidget(cancel);
  dialog.buttons->addWidget(save);
  ModalOverlay* overlay = openDialog(this, dialog.panel, 420);
  QPointer<ModalOverlay> guard(overlay);
  QPointer<PaletteEditorScreen> self(this);
  connect(cancel, &QPushButton::clicked, overlay, [guard] { if (guard) guard->dismiss(); });
  // Shared by both stash buttons, with the flag alone telling wishlist from stash. It takes the
  // values as they stand in the fields, including unsaved edits. An unusable code brings a message
  // and leaves the dialog open.
  auto quickAdd = [self, guard, fieldGuard, hexField, nameField, currentBrand](bool toWishlist) {
    if (!self || !fieldGuard) return;
    const QString code = fieldGuard->text().trimmed();
    if (!isInventoryCodeValid(code)) {
      showSnackBar(self, QStringLiteral("Enter a thread code before adding it to your stash."), 3000);
      return;
    }
    const InventoryDraft draft = normalizeInventoryDraft(code, hexField->text(), nameField->text(), toWishlist);
    const QString threadBrand = currentBrand();
    const InventoryItem item(threadBrand, code, draft.name, draft.colorHex, draft.quantity, QString(), 0.0, QString(),
                             toWishlist, 0);
    Task(self.data(), self->m_document->addToStash(item))
        .then([self, guard, threadBrand, code, toWishlist](const QList<InventoryItem>&) {
          // If the dialog was closed while the item was being stored, nothing more is shown.
          // Otherwise success closes it, whereas a failure leaves it open so that the button can
          // be pressed again.
          if (!guard) return;
          guard->dismiss();
          showSnackBar(self,
                       QStringLiteral("Added ") + threadBrand + QLatin1Char(' ') + code +
                           (toWishlist ? QStringLiteral(" to wishlist.") : QStringLiteral(" to stash (1 skein).")),
                       3000);
        })
        .onFailed([self](std::exception_ptr) {
          showSnackBar(self, QStringLiteral("Could not save this color to your stash. Try again."), 3000);
        });
  };
  connect(wishlist, &QPushButton::clicked, overlay, [quickAdd] { quickAdd(true); });
  connect(inStash, &QPushButton::clicked, overlay, [quickAdd] { quickAdd(false); });
  const qint64 palindex = entry.palindex();
  connect(save, &QPushButton::clicked, overlay, [self, guard, fieldGuard, nameField, hexField, symbol, currentBrand, palindex] {
    // The fields are read first, then the dialog is dismissed, and the update is sent last. A
    // failure therefore shows up in the screen's error box, since the dialog is no longer there to
    // report it.
    if (!self || !fieldGuard) return;
    const std::optional<QString> number = composeBrandCode(currentBrand(), fieldGuard->text());
    const QString name = nameField->text().trimmed();
    const QString hex = hexField->text().trimmed();
    const QString chosen = *symbol;
    if (guard) guard->dismiss();
    // The entry is addressed by its palindex and not by its number or name, which are the very
    // things being edited. The document must have a path at this point, because the optional is
    // dereferenced directly.
    const ClusterUpdate update{*self->m_document->path(), palindex, number, chosen, name, hex};
    self->change(self->m_document->updateCluster(update), QStringLiteral("Could not save this palette change. Try again."));
  });
}

// A color without stitches needs just a yes or no. One with stitches needs a decision about them
// first, so it gets a dialog with a target to choose. Both ways end in proceed(), where an empty
// mergeInto means that no other color takes over stitches.
void PaletteEditorScreen::removeCluster(const PaletteEntry& entry) {
  QPointer<PaletteEditorScreen> self(this);
  const qint64 palindex = entry.palindex();
  auto proceed = [self, palindex](std::optional<qint64> mergeInto) {
    if (!self) return;
    self->change(self->m_document->removeCluster(palindex, mergeInto), QStringLiteral("Could not remove this color. Try again."));
  };
  const QString label = QStringLiteral("\u201c") + entryLabel(entry) + QStringLiteral("\u201d");
  if (entry.stitchCount() < 1) {
    showConfirmDialog(this,
                      {QStringLiteral("removeColorConfirm"), QStringLiteral("Remove color?"),
                       label + QStringLiteral(" has no stitches. Remove it from the palette?"), QStringLiteral("Remove")},
                      [proceed](bool yes) {
                        if (yes) proceed(std::nullopt);
                      });
    return;
  }
  DialogFrame dialog = makeDialogFrame(QStringLiteral("mergeIntoDialog"), QStringLiteral("Remove ") + label + QStringLiteral("?"));
  QWidget* parent = dialog.body->parentWidget();
  auto* text = makeLabel(QStringLiteral("This color has ") + QString::number(entry.stitchCount()) +
                             QStringLiteral(" stitches. Choose another color for them, or remove the stitches to leave bare fabric."),
                         TextStyle::bodyMedium, parent);
  text->setWordWrap(true);
  dialog.body->addWidget(text);
  dialog.body->addWidget(makeLabel(QStringLiteral("Reassign stitches to…"), TextStyle::bodySmall, parent));
  auto* choice = new QComboBox(parent);
  choice->setObjectName(QStringLiteral("mergeTarget"));
  // The entry for bare fabric carries -1 where the others carry a palindex. It is stored as qint64
  // like them, so the Remove handler can read every item the same way.
  choice->addItem(QStringLiteral("Remove stitches and leave bare fabric"), qint64(-1));
  for (const PaletteEntry& other : m_document->threads()) {
    // The color being removed cannot take over its own stitches.
    if (other.palindex() == palindex) continue;
    // An entry with number 310 and name Black is listed as "310 · Black". Without a number the hex
    // value takes its place, and without a name the separator is left out.
    QString item = other.number().isEmpty() ? QStringLiteral("#") + other.hex() : other.number();
    if (!other.name().isEmpty()) item += QStringLiteral(" · ") + other.name();
    choice->addItem(item, other.palindex());
  }
  // Qt selects the first item as soon as one is added, so the selection has to be cleared after
  // the list is filled. Otherwise bare fabric would be preselected and a quick click could delete
  // stitches.
  choice->setCurrentIndex(-1);  // nothing chosen at start
  dialog.body->addWidget(choice);
  auto* cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, dialog.panel);
  auto* remove = makeButton(ButtonKind::filled, QStringLiteral("Remove"), std::nullopt, dialog.panel);
  remove->setObjectName(QStringLiteral("mergeRemove"));
  remove->setEnabled(false);
  dialog.buttons->addWidget(cancel);
  dialog.buttons->addWidget(remove);
  // Remove starts disabled and becomes available with the first real choice, so its handler always
  // has item data to read.
  connect(choice, &QComboBox::currentIndexChanged, remove, [remove](int index) { remove->setEnabled(index >= 0); });
  ModalOverlay* overlay = openDialog(this, dialog.panel, 420);
  QPointer<ModalOverlay> guard(overlay);
  // Shared between three handlers, because one press of a button leads to two of them: its own,
  // and the overlay's closed signal that follows the dismissal.
  auto answered = std::make_shared<bool>(false);
  auto decide = [answered, proceed](std::optional<qint64> answer) {
    // exchange() sets the flag and returns its former value. The first answer finds false and goes
    // on, and a later one finds true and is ignored, so the removal runs at most once.
    if (std::exchange(*answered, true)) return;
    const RemoveDecision decision = resolveMergeDialogResult(answer);
    if (const auto* go = std::get_if<RemoveProceed>(&decision)) proceed(go->mergeInto);
  };
  connect(cancel, &QPushButton::clicked, overlay, [guard, decide] {
    // The answer is given before dismiss(). The other way round, closed could arrive first with
    // its empty answer and use up the single decision. For Cancel the answer is -2, which differs
    // from both -1 for bare fabric and the empty value for a plain close.
    decide(qint64(-2));
    if (guard) guard->dismiss();
  });
  connect(remove, &QPushButton::clicked, overlay, [guard, decide, choice] {
    // The choice is read while its combo box still exists, and it must be recorded before the
    // overlay closes, or the removal would be lost.
    decide(choice->currentData().toLongLong());
    if (guard) guard->dismiss();
  });
  // Covers the ways of closing that go through neither button. After a button press it still
  // fires, but the flag makes it do nothing.
  connect(overlay, &ModalOverlay::closed, overlay, [decide] { decide(std::nullopt); });
}

}  // namespace velmorin::app

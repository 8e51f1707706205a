/*
 * Lists the stored pattern entries with a status filter and a search, and lets the user add, edit,
 * remove and open them. The free functions at the top hold the rules for filtering, cutting tags
 * and turning form fields into an entry, and touch no widgets. The screen holds one list,
 * m_entries, replaced whole by a load or by the answer to a save or removal; rebuild() then draws
 * from that list, the filter and the search text. Rows and the editor reach the screen only
 * through the callbacks they are given. A generation counter, raised by each load and each change,
 * decides whether a load's answer still counts.
 */
#include "app/screens/pattern_inventory_screen.h"

#include "app/screens/open_chart.h"
#include "app/services/library_destination.h"
#include "app/services/library_events.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/list_states.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velmorin::app {
namespace {

// Serves both as the value of m_error and as the fixed text of the error label, so showing the
// error needs no text update.
const QString kLoadFailed = QStringLiteral("Could not load your patterns. Use Refresh to try again.");
// A filter value only, not a status an entry is given. The header's default for m_statusFilter
// spells the same text out again, so the two must stay equal.
const QString kAll = QStringLiteral("all");
const QString kOwned = QStringLiteral("owned");
constexpr int kChartMissingMs = 6000;
// A tag chip never grows past this; longer tags are cut with an ellipsis.
constexpr int kTagChipMaxWidth = 220;

// Asks the theme at each call. A colour already written into a style sheet or pixmap does not
// follow a later theme change until that widget is made or styled again.
QColor roleColor(ColorRole role) { return currentTheme().color(role); }

// A small rounded label: `ink` on `fill`, its text cut with an ellipsis so
// that the chip stays within kTagChipMaxWidth.
QLabel* chipLabel(const QString& text, const QColor& fill, const QColor& ink, bool semibold, QWidget* parent) {
  QFont font = textStyle(TextStyle::bodySmall);
  if (semibold) font.setWeight(QFont::DemiBold);
  // Line breaks go before the text is measured, so that the width found is that of the single line
  // drawn.
  const QString line = oneLineText(text);
  // The 6px left and right in the style sheet below. The text may thus be 220 - 12 = 208 wide;
  // change the padding in both places or long chips no longer fit.
  constexpr int kPadding = 12;
  auto* label = new QLabel(QFontMetrics(font).elidedText(line, Qt::ElideRight, kTagChipMaxWidth - kPadding), parent);
  label->setFont(font);
  // Tags and statuses are typed by the user. Plain text keeps a tag such as <b> visible as typed
  // instead of being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:6px;padding:1px 6px;")
                           .arg(cssColor(fill), cssColor(ink)));
  label->setMaximumWidth(kTagChipMaxWidth);
  // Only a text that was cut gets a tooltip, which then holds the whole line.
  if (label->text() != line) label->setToolTip(line);
  return label;
}

QLabel* mutedLine(const QString& text, QWidget* parent) {
  auto* label = new ElidedLabel(oneLineText(text), parent);
  label->setFont(textStyle(TextStyle::bodySmall));
  label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(roleColor(ColorRole::onSurfaceVariant))));
  return label;
}

}  // namespace

// --- The rules ---------------------------------------------------------------

const QStringList& patternStatusValues() {
  // Built once at the first call, so the returned reference stays valid. The order here is the
  // order of both the filter chips and the editor's status box.
  static const QStringList values{QStringLiteral("wishlist"), kOwned,           QStringLiteral("active"),
                                  QStringLiteral("paused"),   QStringLiteral("finished"), QStringLiteral("frogged")};
  return values;
}

QString patternStatusLabel(const QString& value) {
  if (!patternStatusValues().contains(value)) return value;
  // "wishlist" becomes "W" + "ishlist". Only the label changes; the lower-case value is what is
  // stored and compared.
  return value.left(1).toUpper() + value.mid(1);
}

QList<PatternEntry> filterPatterns(const QList<PatternEntry>& entries, const QString& statusFilter,
                                   const QString& search) {
  const QString query = search.trimmed().toLower();
  QList<PatternEntry> kept;
  for (const PatternEntry& entry : entries) {
    // Only the entry's side is lower-cased, so the filter has to come in lower case: a stored
    // "Owned" passes "owned", but no entry passes a filter of "Owned". An entry whose status has
    // no chip of its own is listed under "all" alone.
    if (statusFilter != kAll && entry.status().toLower() != statusFilter) continue;
    if (!query.isEmpty()) {
      // The query is looked for as one piece inside one field. "blue bird" does not match a title
      // with "blue" and a designer with "bird".
      bool found = entry.title().toLower().contains(query) || entry.designer().toLower().contains(query) ||
                   entry.source().toLower().contains(query);
      // Tags are tried one at a time up to the first hit, and not at all if a text field has
      // matched already. A query cannot run across two tags.
      for (qsizetype i = 0; !found && i < entry.tags().size(); ++i) found = entry.tags()[i].toLower().contains(query);
      if (!found) continue;
    }
    kept.append(entry);
  }
  // QString compares code unit by code unit.
  std::stable_sort(kept.begin(), kept.end(), [](const PatternEntry& a, const PatternEntry& b) {
    // Titles that differ only in case count as equal and keep the order the engine gave, as the
    // sort is stable. Comparing code units puts "10 cats" before "2 cats", and "zebra" before
    // "äpfel".
    return a.title().toLower() < b.title().toLower();
  });
  return kept;
}

QStringList splitPatternTags(const QString& text) {
  QStringList tags;
  // " animals, ,holiday," splits into " animals", " ", "holiday" and "", which leaves the two tags
  // "animals" and "holiday". The trim also takes off the blank that the editor puts after each
  // comma when it fills the field.
  for (const QString& piece : text.split(QLatin1Char(','))) {
    const QString tag = piece.trimmed();
    if (!tag.isEmpty()) tags.append(tag);
  }
  return tags;
}

QString patternDetailsLine(const PatternEntry& entry) {
  QStringList parts;
  // With source "Kit", no fabric and size "8 × 10 in" the line reads "Kit · 8 × 10 in". When all
  // three are empty the result is empty, and the row then leaves the line out.
  for (const QString& part : {entry.source(), entry.fabric(), entry.finishedSize()}) {
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QStringLiteral(" · "));
}

QString oneLineText(const QString& text) {
  QString line = text;
  for (QChar& c : line) {
    // The line and paragraph separators are not in the control category, so they are tested by
    // name. Each character is replaced by one blank and the length stays: "a\r\nb" turns into "a",
    // two blanks, "b".
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  return line;
}

PatternEntry patternEntryFromFields(const std::optional<PatternEntry>& existing, const PatternEditorFields& f) {
  // Nearly all arguments are strings passed by position, so a swapped pair would still compile;
  // check the order when adding one. The id, photo and update time have no field in the form and
  // would be lost on an edit if not copied from the existing entry. The status is not trimmed, so
  // that an unfamiliar stored one goes back exactly as it was.
  return PatternEntry(existing ? existing->id() : QString(), f.title.trimmed(), f.designer.trimmed(),
                      f.source.trimmed(), f.status, splitPatternTags(f.tags), f.notes.trimmed(), f.oxsPath.trimmed(),
                      existing ? existing->photoPath() : QString(), f.dateAcquired.trimmed(), f.fabric.trimmed(),
                      f.finishedSize.trimmed(), existing ? existing->updatedAtEpoch() : 0);
}

// --- The editor ----------------------------------------------------------------

PatternEditorDialog* PatternEditorDialog::open(QWidget* context, const std::optional<PatternEntry>& existing,
                                               LibraryService* library, OxsFilePicker pickFile, Answer answer) {
  auto* dialog = new PatternEditorDialog(existing, library, std::move(pickFile));
  // Set before the overlay opens, so that the answer is in place by the time anything can close
  // the dialog.
  dialog->m_answer = std::move(answer);
  OverlayLayout place;
  place.maxWidth = 480;
  ModalOverlay* overlay = ModalOverlay::open(context, dialog, place, true);
  // A dismissal answers nothing, as Cancel does.
  connect(overlay, &ModalOverlay::closed, dialog, [dialog] {
    // The exchange empties m_answer before the call, so the answer runs once at most. After Save
    // or Cancel, close() has already taken it, and this handler finds nothing to call.
    if (auto answer = std::exchange(dialog->m_answer, nullptr)) answer(std::nullopt);
  });
  dialog->m_title->edit()->setFocus();
  return dialog;
}

PatternEditorDialog::PatternEditorDialog(const std::optional<PatternEntry>& existing, LibraryService* library,
                                         OxsFilePicker pickFile)
    : m_existing(existing), m_library(library), m_pickFile(std::move(pickFile)) {
  setObjectName(QStringLiteral("patternEditorDialog"));
  setProperty("velmorinRole", QStringLiteral("card"));
  const PatternEntry blank(QString(), QString(), QString(), QString(), QString(), {}, QString(), QString(), QString(),
                           QString(), QString(), QString(), 0);
  // Refers to the member or to the local blank entry, so it is good only inside this constructor.
  // The button handlers below must not capture it.
  const PatternEntry& start = m_existing ? *m_existing : blank;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(12);
  m_heading = makeLabel(m_existing ? QStringLiteral("Edit pattern") : QStringLiteral("Add pattern"),
                        TextStyle::headlineSmall, this);
  outer->addWidget(m_heading);

  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 10);
  QWidget* content = column->parentWidget();
  outer->addWidget(scroll, 1);

  // Appends to the column at once, so the order of the calls is the order of the fields on screen.
  const auto field = [&](const QString& label, const QString& value, const QString& hint = QString()) {
    auto* f = new FormField(label, content);
    f->setText(value);
    if (!hint.isEmpty()) f->edit()->setPlaceholderText(hint);
    column->addWidget(f);
    return f;
  };
  m_title = field(QStringLiteral("Title"), start.title());
  m_designer = field(QStringLiteral("Designer"), start.designer());
  m_source = field(QStringLiteral("Source"), start.source(), QStringLiteral("Shop, magazine, website or kit"));

  column->addWidget(makeLabel(QStringLiteral("Status"), TextStyle::bodySmall, content));
  m_status = new QComboBox(content);
  m_status->setAccessibleName(QStringLiteral("Status"));
  // Each item shows the label and carries the raw value as its data. fields() reads the data, so
  // rewording a label does not alter what is saved.
  for (const QString& value : patternStatusValues()) m_status->addItem(patternStatusLabel(value), value);
  // An entry without a status opens as "owned" and is saved so unless another is picked.
  const QString stored = start.status().isEmpty() ? kOwned : start.status();
  // The search is exact, case included. A stored "Active" is not found among the values and takes
  // the branch below.
  int chosen = m_status->findData(stored);
  if (chosen < 0) {
    // A status of the stored entry that is none of ours stays chosen, as it
    // is, until another is picked.
    m_status->addItem(oneLineText(stored), stored);
    // The six known values hold indexes 0 to 5, so the added one sits at 7 - 1 = 6. Its label is
    // put on one line, while its data keeps the stored text untouched.
    chosen = m_status->count() - 1;
  }
  m_status->setCurrentIndex(chosen);
  column->addWidget(m_status);

  m_tags = field(QStringLiteral("Tags"), start.tags().list().join(QStringLiteral(", ")),
                 QStringLiteral("Separate tags with commas, such as animals, holiday"));
  m_fabric = field(QStringLiteral("Fabric"), start.fabric(), QStringLiteral("14 ct Aida, 28 ct linen, …"));
  m_finishedSize = field(QStringLiteral("Finished size"), start.finishedSize(),
                         QStringLiteral("8.21 × 10.36 in or 115 × 145 stitches"));
  m_dateAcquired = field(QStringLiteral("Date acquired (YYYY-MM-DD)"), start.dateAcquired());

  column->addWidget(makeLabel(QStringLiteral("Linked chart (optional)"), TextStyle::bodySmall, content));
  QFrame* linkBox = makeRoleFrame("infoBox", content);
  auto* linkRow = new QHBoxLayout(linkBox);
  linkRow->setContentsMargins(10, 4, 4, 4);
  m_linkBox = new ElidedLabel(QString(), linkBox);
  m_linkBox->setObjectName(QStringLiteral("linkedChart"));
  linkRow->addWidget(m_linkBox, 1);
  m_clearLink = makeIconButton(MaterialIcon::close, QStringLiteral("Clear link"), linkBox);
  linkRow->addWidget(m_clearLink);
  column->addWidget(linkBox);
  // Made without a text, because setLinkedChart() sets it to suit whether a chart is linked.
  m_chooseChart = makeButton(ButtonKind::text, QString(), MaterialIcon::folderOpen, content);
  column->addWidget(m_chooseChart, 0, Qt::AlignLeft);
  connect(m_clearLink, &QToolButton::clicked, this, [this] { setLinkedChart(QString()); });
  connect(m_chooseChart, &QPushButton::clicked, this, &PatternEditorDialog::pickChart);
  // Has to come after the link label, the clear button and the choose button are made, since it
  // writes to all three.
  setLinkedChart(start.oxsPath());

  column->addWidget(makeLabel(QStringLiteral("Notes"), TextStyle::bodySmall, content));
  m_notes = new QPlainTextEdit(content);
  m_notes->setAccessibleName(QStringLiteral("Notes"));
  m_notes->setPlainText(start.notes());
  // Tab moves on to the next control instead of typing a tab into the notes, so the form can be
  // walked through by keyboard.
  m_notes->setTabChangesFocus(true);
  const int line = m_notes->fontMetrics().lineSpacing();
  // Three lines of text and 16 more: with a line spacing of 18 the box is 18 * 3 + 16 = 70 high.
  // Longer notes scroll inside it.
  m_notes->setFixedHeight(line * 3 + 16);
  column->addWidget(m_notes);
  column->addStretch();

  // These buttons go into the outer layout, not the scrolling column, so Cancel and Save stay in
  // view however far the fields are scrolled.
  auto* actions = new QHBoxLayout();
  actions->addStretch();
  m_cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, this);
  m_save = makeButton(ButtonKind::filled, QStringLiteral("Save"), std::nullopt, this);
  m_save->setObjectName(QStringLiteral("savePattern"));
  actions->addWidget(m_cancel);
  actions->addWidget(m_save);
  outer->addLayout(actions);
  connect(m_cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  // The fields are read at the click, not before. An empty title is passed on as it is, and the
  // list shows such an entry as "(untitled)".
  connect(m_save, &QPushButton::clicked, this, [this] { close(patternEntryFromFields(m_existing, fields())); });
}

QString PatternEditorDialog::titleText() const { return m_heading->text(); }

// The whole text, even where the label has cut it to fit. Without a link this is "None";
// linkedChart() is empty then.
QString PatternEditorDialog::linkedChartShown() const { return m_linkBox->fullText(); }

PatternEditorFields PatternEditorDialog::fields() const {
  PatternEditorFields f;
  f.title = m_title->text();
  f.designer = m_designer->text();
  f.source = m_source->text();
  f.status = m_status->currentData().toString();
  f.tags = m_tags->text();
  f.notes = m_notes->toPlainText();
  f.fabric = m_fabric->text();
  f.finishedSize = m_finishedSize->text();
  f.dateAcquired = m_dateAcquired->text();
  f.oxsPath = m_oxsPath;
  return f;
}

void PatternEditorDialog::setLinkedChart(const QString& path) {
  // The only place that writes m_oxsPath, which keeps the path, the label and both buttons in
  // step. An empty path means no link. The label gets a one-line form, while the path itself is
  // kept exactly for saving.
  m_oxsPath = path;
  const bool linked = !path.isEmpty();
  m_linkBox->setFullText(linked ? oneLineText(path) : QStringLiteral("None"));
  m_clearLink->setVisible(linked);
  m_chooseChart->setText(linked ? QStringLiteral("Change chart…") : QStringLiteral("Choose chart…"));
}

void PatternEditorDialog::pickChart() {
  // A recent-files list that cannot be had is an empty one: straight to the
  // file dialog. The chains stop if the dialog closes meanwhile.
  QFuture<QList<RecentFileEntry>> recents = m_library
                                                ? recovered(m_library->recentFiles(), QList<RecentFileEntry>())
                                                : QtFuture::makeReadyFuture(QList<RecentFileEntry>());
  Task(this, std::move(recents))
      .then([this](const QList<RecentFileEntry>& list) {
        const QList<RecentFileEntry> candidates = projectInfoCandidates(list);
        // No candidates: as if the picker's browse entry had been chosen.
        if (candidates.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>(QString()));
        return showRecentsPicker(this, candidates, QStringLiteral("Which chart?"));
      })
      .then([this](const std::optional<QString>& chosen) {
        // Three answers are possible: no value leaves the present link alone, an empty string asks
        // for the file dialog, and any other text is the path to link.
        if (!chosen) return;
        if (chosen->isEmpty()) {
          browseForChart();
        } else {
          setLinkedChart(*chosen);
        }
      });
}

void PatternEditorDialog::browseForChart() {
  // The picker may be an empty function; browsing then does nothing.
  if (!m_pickFile) return;
  // The file dialog runs its own event loop, in which this dialog may close.
  QPointer<PatternEditorDialog> self(this);
  const std::optional<QString> picked = m_pickFile(this);
  // self has to be tested before any member is used or a Task is bound to this, because the dialog
  // may be gone by now. No picked file leaves the link as it was.
  if (!self || !picked) return;
  // The dialog may close while the path is made ready; the chain then stops.
  Task(this, oxsPathToOpen(*picked)).then([this](const std::optional<QString>& path) {
    if (path) setLinkedChart(*path);
  });
}

void PatternEditorDialog::close(std::optional<PatternEntry> result) {
  // Answers first and dismisses after. The other way round, the overlay's closed handler could
  // take m_answer and report a dismissal, and the entry to save would be lost.
  if (auto answer = std::exchange(m_answer, nullptr)) answer(std::move(result));
  if (ModalOverlay* overlay = ModalOverlay::of(this)) overlay->dismiss();
}

// --- A row -----------------------------------------------------------------------

PatternRow::PatternRow(const PatternEntry& entry, const QColor& statusColor, Actions actions, QWidget* parent)
    : QFrame(parent), m_entry(entry), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("patternRow"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(entry.title().isEmpty() ? QStringLiteral("(untitled)") : oneLineText(entry.title()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(12);
  const bool linked = !entry.oxsPath().isEmpty();
  auto* icon = new QLabel(this);
  // A linked entry gets the grid icon in the primary colour, one without a chart a muted bookmark.
  // The pixel ratio keeps the icon sharp on dense displays.
  icon->setPixmap(materialIconPixmap(linked ? MaterialIcon::gridOn : MaterialIcon::bookmarkBorder, 28,
                                     roleColor(linked ? ColorRole::primary : ColorRole::onSurfaceVariant), !linked,
                                     devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* text = new QVBoxLayout();
  text->setSpacing(3);
  auto* first = new QHBoxLayout();
  first->setSpacing(8);
  auto* title = new ElidedLabel(entry.title().isEmpty() ? QStringLiteral("(untitled)") : oneLineText(entry.title()),
                                this);
  title->setObjectName(QStringLiteral("patternTitle"));
  title->setFont(textStyle(TextStyle::bodyLarge));
  first->addWidget(title);
  // The chip shows the stored status text itself, not the capitalised label of the editor. An
  // entry without a status gets no chip.
  if (!entry.status().isEmpty()) {
    QColor fill = statusColor;
    // The chip's ground is the status colour at 15% opacity, under text in the same colour at full
    // strength.
    fill.setAlphaF(0.15);
    QLabel* chip = chipLabel(entry.status(), fill, statusColor, true, this);
    chip->setObjectName(QStringLiteral("statusChip"));
    first->addWidget(chip);
  }
  first->addStretch(1);
  text->addLayout(first);
  if (!entry.designer().isEmpty()) text->addWidget(mutedLine(entry.designer(), this));
  const QString details = patternDetailsLine(entry);
  if (!details.isEmpty()) text->addWidget(mutedLine(details, this));
  if (!entry.tags().isEmpty()) {
    auto* tags = new QHBoxLayout();
    tags->setSpacing(4);
    for (const QString& tag : entry.tags()) {
      QLabel* chip = chipLabel(tag, roleColor(ColorRole::secondaryContainer),
                               roleColor(ColorRole::onSecondaryContainer), false, this);
      chip->setObjectName(QStringLiteral("tagChip"));
      tags->addWidget(chip);
    }
    tags->addStretch();
    text->addLayout(tags);
  }
  row->addLayout(text, 1);

  m_edit = makeIconButton(MaterialIcon::edit, QStringLiteral("Edit details"), this);
  m_remove = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove"), this);
  row->addWidget(m_edit);
  row->addWidget(m_remove);
  // Either callback may be empty, so each is tested when the button is clicked.
  connect(m_edit, &QToolButton::clicked, this, [this] {
    if (m_actions.edit) m_actions.edit();
  });
  connect(m_remove, &QToolButton::clicked, this, [this] {
    if (m_actions.remove) m_actions.remove();
  });
}

void PatternRow::tap() {
  // The screen sets openChart only for an entry with a chart path, so whether it is set decides
  // what a tap does.
  if (m_actions.openChart) {
    m_actions.openChart();
  } else if (m_actions.edit) {
    m_actions.edit();
  }
}

void PatternRow::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row cancels the tap. The edit and remove buttons take their own mouse
  // events, so a click on them does not count as a tap on the row.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// --- The screen --------------------------------------------------------------------

PatternInventoryScreen::PatternInventoryScreen(QWidget* parent)
    : PatternInventoryScreen(engineServices(), desktopOxsFilePicker(), parent) {}

PatternInventoryScreen::PatternInventoryScreen(EngineServices services, OxsFilePicker pickFile, QWidget* parent)
    : QWidget(parent), m_services(services), m_pickFile(std::move(pickFile)) {
  setObjectName(QStringLiteral("patternInventoryScreen"));
  // Must come before refresh(), which runs rebuild() at once and writes to the widgets made here.
  // The stateChanged emitted on the way reaches no listener, as nobody can have connected yet.
  build();
  // An import elsewhere in the program shows up here at once.
  connect(&patternLibraryRevision(), &Revision::changed, this, [this] { refresh(); });
  refresh();
}

PatternInventoryScreen::~PatternInventoryScreen() = default;

void PatternInventoryScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral("Pattern inventory"), false, this);
  m_refreshButton = makeIconButton(MaterialIcon::refresh, QStringLiteral("Refresh"), bar);
  bar->addAction(m_refreshButton);
  layout->addWidget(bar);
  connect(m_refreshButton, &QToolButton::clicked, this, &PatternInventoryScreen::refresh);

  // The spinner, the error label and the body share the same place in the layout. rebuild() shows
  // exactly one of them at a time.
  m_spinner = makeLoadingView(this);
  layout->addWidget(m_spinner, 1);

  m_errorView = makeLabel(kLoadFailed, TextStyle::bodyLarge, this);
  m_errorView->setObjectName(QStringLiteral("patternsError"));
  m_errorView->setWordWrap(true);
  m_errorView->setAlignment(Qt::AlignCenter);
  m_errorView->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(m_errorView, 1);

  m_body = new QWidget(this);
  auto* bodyColumn = new QVBoxLayout(m_body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(8);
  // Lies inside the body, so it marks a reload above a list that stays visible. A load with no
  // entries to show has the spinner instead.
  m_progressBar = makeThinProgressBar(m_body);
  bodyColumn->addWidget(m_progressBar);
  auto* controls = new QVBoxLayout();
  controls->setContentsMargins(16, 8, 16, 0);
  controls->setSpacing(8);
  const QString searchLabel = QStringLiteral("Search title, designer, source, or tags");
  m_search = new QLineEdit(m_body);
  m_search->setPlaceholderText(searchLabel);
  m_search->setAccessibleName(searchLabel);
  m_search->addAction(materialIcon(MaterialIcon::search, roleColor(ColorRole::onSurfaceVariant)),
                      QLineEdit::LeadingPosition);
  controls->addWidget(m_search);

  // The status chips scroll sideways when the window is narrow.
  auto* chipStrip = new QScrollArea(m_body);
  chipStrip->setFrameShape(QFrame::NoFrame);
  chipStrip->setWidgetResizable(true);
  chipStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* chipRow = new QWidget(chipStrip);
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(6);
  // "all" is put in front here and not in patternStatusValues(), or the editor would offer it as a
  // status.
  QStringList values{kAll};
  values << patternStatusValues();
  for (const QString& value : values) {
    QPushButton* chip = makeChip(value == kAll ? QStringLiteral("All") : value, chipRow);
    // rebuild() compares this value, not the chip's text, with m_statusFilter: the first chip
    // reads "All" but stands for "all".
    chip->setProperty("filterValue", value);
    // A tap selects the chip's filter, the selected chip's too.
    connect(chip, &QPushButton::clicked, this, [this, value] { setStatusFilter(value); });
    chips->addWidget(chip);
    m_chips.append(chip);
  }
  chips->addStretch();
  chipStrip->setWidget(chipRow);
  // With the vertical scroll bar off, the strip has to be tall enough for the whole chip row, or
  // the part below would be out of reach.
  chipStrip->setFixedHeight(chipRow->sizeHint().height() + 14);
  controls->addWidget(chipStrip);
  bodyColumn->addLayout(controls);
  QScrollArea* scroll = nullptr;
  m_rows = makeScrollingColumn(m_body, &scroll, 0);
  bodyColumn->addWidget(scroll, 1);
  layout->addWidget(m_body, 1);
  // Each keystroke filters the entries already held; the engine is not asked again.
  connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

  m_addButton = makeButton(ButtonKind::filled, QStringLiteral("Add pattern"), MaterialIcon::add, this);
  m_addButton->setObjectName(QStringLiteral("addPattern"));
  // The lambda drops the bool that clicked() carries, so openEditor() gets its default and starts
  // a new entry.
  connect(m_addButton, &QPushButton::clicked, this, [this] { openEditor(); });
  // Placed in the screen's own layout, outside the body, so a pattern can be added even while the
  // spinner or the error is shown.
  auto* fab = new QHBoxLayout();
  fab->setContentsMargins(16, 8, 16, 16);
  fab->addStretch();
  fab->addWidget(m_addButton);
  layout->addLayout(fab);
}

void PatternInventoryScreen::refresh() {
  m_loading = true;
  m_error.reset();
  // Shows the loading state before the request goes out. Entries from an earlier load stay listed
  // meanwhile, and the Refresh button is disabled.
  rebuild();
  // The newest request wins: an older answer arriving late is dropped.
  const quint64 generation = ++m_generation;
  Task(this, m_services.library->patterns())
      .then([this, generation](const QList<PatternEntry>& entries) {
        // If refresh() runs twice, the requests hold 1 and 2, and the answer to 1 stops here. It
        // must leave m_loading alone, which by then belongs to the newer request or has been
        // cleared by takeLibrary().
        if (generation != m_generation) return;
        m_entries = entries;
        m_loading = false;
        rebuild();
      })
      .onFailed([this, generation](std::exception_ptr) {
        if (generation != m_generation) return;
        // m_entries is kept. The error hides the old list, and the next refresh() clears the error
        // and shows that list again while it loads.
        m_error = kLoadFailed;
        m_loading = false;
        rebuild();
      });
}

void PatternInventoryScreen::takeLibrary(const QList<PatternEntry>& entries) {
  // The whole library as it is after this change: a listing still under way
  // would show it as it was before.
  ++m_generation;
  m_entries = entries;
  // A listing dropped by the raised generation will not clear this flag, so it is cleared here;
  // otherwise the Refresh button would stay disabled.
  m_loading = false;
  m_error.reset();
  rebuild();
}

void PatternInventoryScreen::openEditor(const std::optional<PatternEntry>& existing) {
  // The editor may answer after the screen is gone, so the callback holds a guarded pointer
  // instead of this.
  QPointer<PatternInventoryScreen> self(this);
  PatternEditorDialog::open(this, existing, m_services.library, m_pickFile, [self](std::optional<PatternEntry> result) {
    if (!self || !result) return;
    // The Task is bound to the screen and stops with it, so its steps use self without testing it
    // again.
    Task(self.data(), self->m_services.library->upsertPattern(*result))
        .then([self](const QList<PatternEntry>& entries) { self->takeLibrary(entries); })
        .onFailed([self](std::exception_ptr) {
          showSnackBar(self, QStringLiteral("Could not save this pattern. Try again."));
        });
  });
}

void PatternInventoryScreen::removeEntry(const PatternEntry& entry) {
  // The question stays open while the list may be rebuilt and its rows replaced. The answer
  // therefore works with a copy of the id and a guarded pointer, not with the entry reference.
  QPointer<PatternInventoryScreen> self(this);
  showConfirmDialog(this,
                    {QStringLiteral("confirmRemovePattern"),
                     QStringLiteral("Remove \"%1\"?").arg(oneLineText(entry.title())),
                     QStringLiteral("This removes the pattern from your list. Its chart file stays saved."),
                     QStringLiteral("Remove"), true},
                    [self, id = entry.id()](bool yes) {
                      if (!self || !yes) return;
                      Task(self.data(), self->m_services.library->removePattern(id))
                          .then([self](const QList<PatternEntry>& entries) { self->takeLibrary(entries); })
                          .onFailed([self](std::exception_ptr) {
                            showSnackBar(self, QStringLiteral("Could not remove this pattern. Try again."));
                          });
                    });
}

void PatternInventoryScreen::openChart(const PatternEntry& entry) {
  const std::optional<QString> found = resolveExistingChartPath(entry.oxsPath());
  // Without a file at the stored path the viewer is not tried. The message offers Relink, which
  // opens the editor on a copy of this entry so that another chart can be chosen.
  if (!found) {
    QPointer<PatternInventoryScreen> self(this);
    showSnackBar(this, QStringLiteral("Chart file not found: ") + oneLineText(entry.oxsPath()), kChartMissingMs,
                 {QStringLiteral("Relink"), [self, entry] {
                    if (self) self->openEditor(entry);
                  }});
    return;
  }
  Task(this, savedChartPathToOpen(*found))
      .then([this](const std::optional<QString>& path) -> QFuture<void> {
        // Without a path the viewer is skipped, but the finished future lets the chain go on to
        // refresh().
        if (!path) return QtFuture::makeReadyFuture();
        return openChartViewer(this, *path);
      })
      .then([this] { refresh(); })
      .onFailed([](std::exception_ptr) {});
}

void PatternInventoryScreen::setStatusFilter(const QString& value) {
  // Expects the filterValue of one of the chips; with any other text no chip would be checked.
  m_statusFilter = value;
  rebuild();
}

QList<PatternRow*> PatternInventoryScreen::rows() const {
  QList<PatternRow*> out;
  for (int i = 0; i < m_rows->count(); ++i) {
    // The column also holds the spacer below the rows or the empty view, which the cast turns into
    // null. A stretch item has no widget, and casting that null gives null too.
    if (auto* row = qobject_cast<PatternRow*>(m_rows->itemAt(i)->widget())) out.append(row);
  }
  return out;
}

QString PatternInventoryScreen::shownError() const {
  // Asks whether the label is shown within this screen, so the answer is right even while the
  // screen itself is not on display.
  return m_errorView->isVisibleTo(this) ? m_errorView->text() : QString();
}

QColor PatternInventoryScreen::statusColor(const QString& status) const {
  const VelmorinTheme& theme = currentTheme();
  // These comparisons heed case, and "owned" has no line of its own: it gets the neutral colour at
  // the end, as do an empty status and any other text.
  if (status == QLatin1String("wishlist")) return theme.color(ColorRole::tertiary);
  if (status == QLatin1String("active")) return theme.color(ColorRole::primary);
  if (status == QLatin1String("paused")) return theme.color(ColorRole::secondary);
  if (status == QLatin1String("finished")) return semanticOf(this).success;
  if (status == QLatin1String("frogged")) return theme.color(ColorRole::error);
  return theme.color(ColorRole::onSurfaceVariant);
}

void PatternInventoryScreen::rebuild() {
  // The spinner stands in only when there is nothing to show yet. With entries at hand, a reload
  // keeps them on screen under the thin progress bar.
  const bool spinnerShown = m_loading && m_entries.isEmpty();
  m_spinner->setVisible(spinnerShown);
  m_errorView->setVisible(!spinnerShown && m_error.has_value());
  m_body->setVisible(!spinnerShown && !m_error);
  m_progressBar->setVisible(m_loading);
  m_refreshButton->setEnabled(!m_loading);
  // Sets each chip from m_statusFilter, so a tap that switched the chosen chip off is put right
  // here.
  for (QPushButton* chip : m_chips) chip->setChecked(chip->property("filterValue").toString() == m_statusFilter);

  // The rows are made anew.
  clearColumn(m_rows);
  m_emptyTitle.clear();
  // The button belonged to an empty view that has just been cleared. Without the reset the pointer
  // would outlive it whenever rows are shown next.
  m_importButton = nullptr;
  QWidget* content = m_rows->parentWidget();
  const QList<PatternEntry> shown = filterPatterns(m_entries, m_statusFilter, m_search->text());
  if (shown.isEmpty()) {
    m_rows->addWidget(makeEmptyView(content), 1);
  } else {
    for (const PatternEntry& entry : shown) {
      PatternRow::Actions actions;
      // The callbacks hold copies of the entry, because the list looped over ends with this method
      // and m_entries may be replaced before a click comes.
      actions.edit = [this, entry] { openEditor(entry); };
      actions.remove = [this, entry] { removeEntry(entry); };
      if (!entry.oxsPath().isEmpty()) actions.openChart = [this, entry] { openChart(entry); };
      m_rows->addWidget(new PatternRow(entry, statusColor(entry.status()), std::move(actions), content));
    }
    // Room below the last entry for the add button.
    auto* room = new QWidget(content);
    room->setFixedHeight(88);
    m_rows->addWidget(room);
    m_rows->addStretch();
  }
  // Sent last, so that a listener reads flags, chips and rows that already agree.
  emit stateChanged();
}

QWidget* PatternInventoryScreen::makeEmptyView(QWidget* parent) {
  auto* view = new QWidget(parent);
  // Looks at the whole library, not at the filtered list. With three entries and none paused, the
  // "paused" filter gives the "match this filter" text; only an empty library gives "No patterns
  // yet" and the import button.
  const bool nothingStored = m_entries.isEmpty();
  m_emptyTitle = nothingStored ? QStringLiteral("No patterns yet") : QStringLiteral("No patterns match this filter");
  QVBoxLayout* column = buildEmptyListView(
      view, {QStringLiteral("patternsEmptyView"), MaterialIcon::bookmark, m_emptyTitle,
             nothingStored ? QStringLiteral("Imported patterns appear here. You can also add details for paper charts "
                                            "or patterns on your wishlist.")
                           : QStringLiteral("Try clearing the search or the status filter.")});
  if (nothingStored) {
    m_importButton = makeButton(ButtonKind::filled, QStringLiteral("Import a pattern"), MaterialIcon::folderOpen, view);
    m_importButton->setObjectName(QStringLiteral("importPattern"));
    // Only switches the shell to its tab 0. An import made there comes back to this screen through
    // patternLibraryRevision().
    connect(m_importButton, &QPushButton::clicked, this, [this] { goToShellTab(this, 0); });
    column->addWidget(m_importButton, 0, Qt::AlignHCenter);
  }
  column->addStretch();
  return view;
}

}  // namespace velmorin::app

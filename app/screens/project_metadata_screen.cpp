/*
 * Shows the progress, status, tags and photos kept for one chart and lets the user change them.
 * The data lives in m_state: button handlers and dialogs only call its methods, and its changed
 * signal runs refresh(), which redraws the screen from the stored metadata, while failed puts a
 * message in a snack bar. refresh() also picks which of three stacked pages is seen: spinner,
 * error or content. Questions to the user are answered later through callbacks, so those callbacks
 * hold a QPointer to the screen and do nothing once it is gone.
 */
#include "app/screens/project_metadata_screen.h"

#include "app/util/platform_paths.h"
#include "app/util/project_photos.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {
namespace {

// The bar's full range. One step is 0.1 %, the same precision as the percentage written below the
// bar.
constexpr int kProgressSteps = 1000;
// The widest the cards grow, in pixels; buildContent() centres them in a wider window.
constexpr int kColumnWidth = 720;
// Tags longer than this show cut with an ellipsis (the whole tag as tooltip).
constexpr int kTagChipWidth = 260;

// The name a photo is shown under: its path after the last "/" or "\".
QString photoFileName(const QString& path) {
  // lastIndexOf gives -1 when a separator is absent, so a bare "a.png" has cut -1 and is returned
  // whole from index 0. With both kinds present the later one counts: "C:\pics/a.png" gives
  // "a.png".
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// A one-field dialog. "Confirm" or Enter answers the field's text without
// surrounding white space, the other button `declined`, a dismissal none.
struct TextQuestion {
  QString objectName;
  QString title;
  QString hint;
  QString declineLabel;
  QString confirmLabel;
  // Tells the decline button apart from a dismissal when it holds a value: an empty string still
  // reaches the callback as an answer, while nullopt makes both look the same.
  std::optional<QString> declined;
};

// Returns as soon as the dialog is open; the answer comes later. The buttons and Enter only store
// a result and dismiss the overlay, and the closed signal then hands that result on, so every way
// of closing leads through one call of `answer`.
void askForText(QWidget* context, const TextQuestion& question, std::function<void(std::optional<QString>)> answer) {
  DialogCard card = makeDialogCard(question.objectName, question.title, false);
  auto* field = new QLineEdit(card.panel);
  field->setObjectName(QStringLiteral("dialogField"));
  field->setPlaceholderText(question.hint);
  field->setAccessibleName(question.title);
  card.content->addWidget(field);
  QPushButton* decline = addCardAction(card, ButtonKind::text, question.declineLabel, "dialogDecline");
  QPushButton* confirm = addCardAction(card, ButtonKind::filled, question.confirmLabel, "dialogConfirm");
  ModalOverlay* overlay = openCard(context, card, 400);
  // Shared by the handlers, which outlive this function. It starts as none, which is what `answer`
  // receives when the dialog closes without a button or Enter.
  auto result = std::make_shared<std::optional<QString>>();
  QPointer<ModalOverlay> sheet(overlay);
  const auto accept = [result, field, sheet] {
    *result = field->text().trimmed();
    if (sheet) sheet->dismiss();
  };
  QObject::connect(confirm, &QPushButton::clicked, overlay, accept);
  QObject::connect(field, &QLineEdit::returnPressed, overlay, accept);
  // `declined` is copied into the handler because `question` refers to the caller's object, which
  // may be gone by the time of the click. The result is written before dismiss() since the closed
  // handler reads it.
  QObject::connect(decline, &QPushButton::clicked, overlay, [result, sheet, declined = question.declined] {
    *result = declined;
    if (sheet) sheet->dismiss();
  });
  QObject::connect(overlay, &ModalOverlay::closed, overlay,
                   [result, answer = std::move(answer)] { answer(*result); });
  field->setFocus();
}

QLabel* heading(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text, TextStyle::titleMedium, parent);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

QLabel* mutedLine(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text, TextStyle::bodyMedium, parent);
  label->setWordWrap(true);
  label->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  return label;
}

// Returns an empty card and hands its layout back through `column`. The frame owns that layout, so
// the caller adds widgets to it but does not delete it.
QFrame* card(QWidget* parent, QVBoxLayout** column) {
  QFrame* frame = makeRoleFrame("card", parent);
  *column = new QVBoxLayout(frame);
  (*column)->setContentsMargins(16, 14, 16, 16);
  (*column)->setSpacing(10);
  return frame;
}

// Empties a layout whose entries are plain widgets; widgets inside a nested layout would not be
// removed. takeAt() passes the item to us, but deleting the item does not delete its widget, so
// both are dealt with.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater() leaves the widget alive until control returns to the event loop, as it may
      // be the parent of the very button whose click is being handled. Hiding it first keeps the
      // old row from showing over the new ones meanwhile.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

PhotoFilePicker desktopPhotoFilePicker() {
  // The file dialog blocks until it closes and returns an empty path when cancelled, which becomes
  // none here.
  return [](QWidget* parent) -> std::optional<QString> {
    const QString path = QFileDialog::getOpenFileName(
        parent, QString(), QString(),
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic *.heif *.avif)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
}

void ProjectMetadataScreen::registerRoutes() {
  Router::registerPage<ProjectInfoRoute>([](const ProjectInfoRoute& route, RouteOpening<ProjectInfoRoute>&) -> QWidget* {
    return new ProjectMetadataScreen(route.path);
  });
}

// The order matters. m_state must exist before build(), which connects the Retry button to it; the
// widgets must exist before refresh() can run; and both signals are connected before load(), so
// that nothing it emits is missed. As a child of the screen, m_state is deleted with it.
ProjectMetadataScreen::ProjectMetadataScreen(const QString& chartPath, EngineServices services,
                                             PhotoFilePicker pickPhoto, ProjectMetadataState::Clock clock,
                                             QWidget* parent)
    : QWidget(parent),
      m_state(new ProjectMetadataState(chartPath, services, std::move(clock), this)),
      m_pickPhoto(std::move(pickPhoto)) {
  setObjectName(QStringLiteral("projectMetadataScreen"));
  build();
  connect(m_state, &ProjectMetadataState::changed, this, &ProjectMetadataScreen::refresh);
  connect(m_state, &ProjectMetadataState::failed, this,
          [this](const QString& message) { showSnackBar(this, message); });
  m_state->load();
}

void ProjectMetadataScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Project info"), true, this));
  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages, 1);

  m_spinner = new QWidget(m_pages);
  auto* spinnerLayout = new QVBoxLayout(m_spinner);
  auto* turning = new QProgressBar(m_spinner);
  // An equal minimum and maximum of 0 puts the bar in its busy state, moving without a value.
  turning->setRange(0, 0);
  turning->setTextVisible(false);
  turning->setMaximumWidth(160);
  turning->setAccessibleName(QStringLiteral("Loading"));
  spinnerLayout->addWidget(turning, 0, Qt::AlignCenter);
  // A stacked widget shows the first page added to it, so the spinner is seen until refresh()
  // chooses another page.
  m_pages->addWidget(m_spinner);

  m_errorState = new QWidget(m_pages);
  auto* errorLayout = new QVBoxLayout(m_errorState);
  errorLayout->setContentsMargins(32, 32, 32, 32);
  errorLayout->setSpacing(16);
  errorLayout->addStretch(1);
  auto* errorIcon = new QLabel(m_errorState);
  errorIcon->setPixmap(materialIconPixmap(MaterialIcon::errorOutline, 56, currentTheme().color(ColorRole::error)));
  errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
  m_errorLine = makeLabel(QString(), TextStyle::bodyLarge, m_errorState);
  m_errorLine->setWordWrap(true);
  m_errorLine->setAlignment(Qt::AlignCenter);
  errorLayout->addWidget(m_errorLine);
  m_retry = makeButton(ButtonKind::filled, QStringLiteral("Retry"), MaterialIcon::refresh, m_errorState);
  connect(m_retry, &QPushButton::clicked, m_state, &ProjectMetadataState::load);
  errorLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
  errorLayout->addStretch(1);
  m_pages->addWidget(m_errorState);

  m_content = buildContent();
  m_pages->addWidget(m_content);
}

// Builds the fixed parts of the four cards once and returns the scroll area holding them. Values,
// tag chips and photo rows are left empty here and filled by refresh().
QWidget* ProjectMetadataScreen::buildContent() {
  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(m_pages, &scroll, 12);
  column->setContentsMargins(16, 16, 16, 24);
  QWidget* inner = column->parentWidget();
  auto* holder = new QWidget(inner);
  holder->setMaximumWidth(kColumnWidth);
  auto* cards = new QVBoxLayout(holder);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(12);
  // The holder's stretch of 100 against 1 on each side gives it nearly all the width until it
  // reaches kColumnWidth; the side stretches then share the rest. In a row 1000 wide the cards
  // take 720 and 140 is left on each side.
  auto* centred = new QHBoxLayout();
  centred->addStretch(1);
  centred->addWidget(holder, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addStretch(1);

  // Reused for each card: every card() call points it at the new card's layout, so a card must be
  // filled before the next one is made.
  QVBoxLayout* inside = nullptr;
  QFrame* progressCard = card(holder, &inside);
  progressCard->setObjectName(QStringLiteral("progressCard"));
  inside->addWidget(heading(QStringLiteral("Progress"), progressCard));
  m_progress = new QProgressBar(progressCard);
  m_progress->setRange(0, kProgressSteps);
  m_progress->setTextVisible(false);
  m_progress->setAccessibleName(QStringLiteral("Stitches complete"));
  inside->addWidget(m_progress);
  m_progressLine = makeLabel(QString(), TextStyle::bodyMedium, progressCard);
  inside->addWidget(m_progressLine);
  cards->addWidget(progressCard);

  QFrame* statusCard = card(holder, &inside);
  statusCard->setObjectName(QStringLiteral("statusCard"));
  inside->addWidget(heading(QStringLiteral("Status"), statusCard));
  inside->addWidget(mutedLine(QStringLiteral("Choose how you are using this pattern."), statusCard));
  auto* chipRow = new QWidget(statusCard);
  auto* chips = new FlowLayout(chipRow, 8);
  for (const QString& status : projectStatuses()) {
    QPushButton* chip = makeChip(status, chipRow);
    chip->setObjectName(QStringLiteral("status_") + status);
    chips->addWidget(chip);
    // Chips are appended in the order of projectStatuses(), and refresh() pairs the two lists by
    // index.
    m_statusChips.append(chip);
    connect(chip, &QPushButton::clicked, this, [this, status] {
      // The chips show the stored status: a tap only asks for the change.
      refresh();
      m_state->setStatus(status);
    });
  }
  inside->addWidget(chipRow);
  cards->addWidget(statusCard);

  QFrame* tagCard = card(holder, &inside);
  tagCard->setObjectName(QStringLiteral("tagCard"));
  auto* tagHead = new QHBoxLayout();
  tagHead->addWidget(heading(QStringLiteral("Tags"), tagCard), 1);
  m_addTag = makeButton(ButtonKind::text, QStringLiteral("Add"), MaterialIcon::add, tagCard);
  m_addTag->setObjectName(QStringLiteral("addTag"));
  m_addTag->setAccessibleName(QStringLiteral("Add tag"));
  connect(m_addTag, &QPushButton::clicked, this, &ProjectMetadataScreen::addTag);
  tagHead->addWidget(m_addTag);
  inside->addLayout(tagHead);
  m_noTags = mutedLine(QStringLiteral("Add tags such as Christmas, sampler or gift."), tagCard);
  inside->addWidget(m_noTags);
  m_tagBox = new QWidget(tagCard);
  // The layout installs itself on m_tagBox through its parent argument, so no pointer is kept;
  // fillTags() reaches it with layout().
  new FlowLayout(m_tagBox, 8);
  inside->addWidget(m_tagBox);
  cards->addWidget(tagCard);

  QFrame* photoCard = card(holder, &inside);
  photoCard->setObjectName(QStringLiteral("photoCard"));
  auto* photoHead = new QHBoxLayout();
  photoHead->addWidget(heading(QStringLiteral("Progress photos"), photoCard), 1);
  m_addPhoto = makeButton(ButtonKind::text, QStringLiteral("Add"), MaterialIcon::addAPhoto, photoCard);
  m_addPhoto->setObjectName(QStringLiteral("addPhoto"));
  m_addPhoto->setAccessibleName(QStringLiteral("Add photo"));
  connect(m_addPhoto, &QPushButton::clicked, this, &ProjectMetadataScreen::addPhoto);
  photoHead->addWidget(m_addPhoto);
  inside->addLayout(photoHead);
  m_noPhotos = mutedLine(QStringLiteral("No photos yet."), photoCard);
  inside->addWidget(m_noPhotos);
  // Photo rows have a layout of their own so that fillPhotos() can clear it without touching the
  // heading or the "No photos yet." line.
  m_photoColumn = new QVBoxLayout();
  m_photoColumn->setSpacing(4);
  inside->addLayout(m_photoColumn);
  cards->addWidget(photoCard);
  return scroll;
}

// Metadata takes precedence over loading and error: once there is some, the content page stays up
// during a reload instead of giving way to the spinner. Without metadata, loading shows the
// spinner and an error shows the error page; with neither, the current page is left as it is.
void ProjectMetadataScreen::refresh() {
  const std::optional<ProjectMetadata>& metadata = m_state->metadata();
  if (m_state->loading() && !metadata) {
    m_pages->setCurrentWidget(m_spinner);
    return;
  }
  if (!metadata) {
    if (m_state->error()) {
      m_errorLine->setText(*m_state->error());
      m_pages->setCurrentWidget(m_errorState);
    }
    return;
  }
  m_pages->setCurrentWidget(m_content);
  const quint32 total = metadata->totalStitches();
  const quint32 marked = metadata->markedStitches();
  // An empty chart counts as 0 rather than dividing by zero, and more marked stitches than the
  // total still gives a full bar.
  const double fraction = total == 0 ? 0.0 : std::min(1.0, double(marked) / double(total));
  // Adding 0.5 before the cast rounds to the nearest step: 2 of 3 stitches is 666.67, so the bar
  // is set to 667 beside the text "66.7%".
  m_progress->setValue(int(fraction * kProgressSteps + 0.5));
  m_progressLine->setText(QStringLiteral("%1 of %2 stitches (%3%)")
                              .arg(marked)
                              .arg(total)
                              .arg(QString::number(fraction * 100.0, 'f', 1)));
  for (int i = 0; i < m_statusChips.size(); ++i) {
    // setChecked() does not emit clicked, so updating the chips here cannot ask for a status
    // change. A status outside projectStatuses() leaves every chip unchecked.
    m_statusChips[i]->setChecked(metadata->status() == projectStatuses()[i]);
  }
  fillTags(*metadata);
  fillPhotos(*metadata);
}

// Rebuilds the chips only when the tags or their order differ from those drawn, so a change of
// status or photos leaves them alone. When the first load has no tags, both lists are empty and
// the early return keeps the hint visible as it was built.
void ProjectMetadataScreen::fillTags(const ProjectMetadata& metadata) {
  const QStringList& tags = metadata.tags().list();
  QStringList shown;
  for (const TagChip& chip : m_tagChips) shown.append(chip.tag);
  if (tags == shown) return;
  clearLayout(m_tagBox->layout());
  m_tagChips.clear();
  for (const QString& tag : tags) {
    // Drawn as a small card: a rounded outline around the tag and its control.
    QFrame* chip = makeRoleFrame("card", m_tagBox);
    chip->setObjectName(QStringLiteral("tagChip"));
    chip->setToolTip(tag);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 2, 4, 2);
    row->setSpacing(4);
    auto* label = new ElidedLabel(tag, chip);
    label->setFont(textStyle(TextStyle::bodyMedium));
    label->setMaximumWidth(kTagChipWidth);
    row->addWidget(label);
    QToolButton* remove = makeIconButton(MaterialIcon::close, QStringLiteral("Remove tag"), chip);
    // Limits the spoken name of a very long tag to 80 characters; the click handler below still
    // removes by the whole tag.
    remove->setAccessibleName(QStringLiteral("Remove tag ") + tag.left(80));
    connect(remove, &QToolButton::clicked, this, [this, tag] { m_state->removeTag(tag); });
    row->addWidget(remove);
    m_tagBox->layout()->addWidget(chip);
    m_tagChips.append(TagChip{tag, remove});
  }
  m_noTags->setVisible(tags.isEmpty());
  m_tagBox->setVisible(!tags.isEmpty());
}

// Unlike the tags, the rows are rebuilt on every call, so pointers to a row or its button do not
// survive a refresh.
void ProjectMetadataScreen::fillPhotos(const ProjectMetadata& metadata) {
  clearLayout(m_photoColumn);
  m_photoRows.clear();
  QWidget* parent = m_photoColumn->parentWidget();
  for (const ProjectPhoto& photo : metadata.photos()) {
    PhotoRow shown;
    shown.path = photo.uri();
    shown.title = photoFileName(photo.uri());
    const QString date = formatPhotoDate(photo.takenAt());
    // With a caption the line reads caption, middle dot, date; without one it is the date alone.
    shown.subtitle = photo.caption().isEmpty() ? date : photo.caption() + QStringLiteral("  \u00B7  ") + date;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("photoRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setPixmap(materialIconPixmap(MaterialIcon::image, 24, currentTheme().color(ColorRole::onSurfaceVariant)));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* title = new ElidedLabel(shown.title, row);
    title->setFont(textStyle(TextStyle::bodyLarge));
    title->setToolTip(shown.path);
    text->addWidget(title);
    auto* subtitle = new ElidedLabel(shown.subtitle, row);
    subtitle->setFont(textStyle(TextStyle::bodySmall));
    subtitle->setProperty("velmorinRole", QStringLiteral("fieldHint"));
    text->addWidget(subtitle);
    line->addLayout(text, 1);
    shown.remove = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove photo"), row);
    shown.remove->setMinimumSize(44, 44);
    // The handler keeps its own copy of the path, since `shown` ends with this pass of the loop.
    connect(shown.remove, &QToolButton::clicked, this, [this, path = shown.path] { removePhoto(path); });
    line->addWidget(shown.remove, 0, Qt::AlignVCenter);
    m_photoColumn->addWidget(row);
    m_photoRows.append(shown);
  }
  m_noPhotos->setVisible(m_photoRows.isEmpty());
}

void ProjectMetadataScreen::addTag() {
  QPointer<ProjectMetadataScreen> self(this);
  askForText(this,
             {QStringLiteral("addTagDialog"), QStringLiteral("Add tag"), QStringLiteral("e.g. christmas"),
              QStringLiteral("Cancel"), QStringLiteral("Add"), std::nullopt},
             [self](std::optional<QString> tag) {
               // The text arrives trimmed, so an entry of spaces alone is empty and is dropped,
               // just as Cancel and a dismissal are.
               if (self && tag && !tag->isEmpty()) self->m_state->addTag(*tag);
             });
}

// Asks for the file first and the caption second; nothing is stored until the second answer. Skip
// answers with an empty string, so the photo is added without a caption, whereas dismissing the
// caption dialog gives none and drops the photo.
void ProjectMetadataScreen::addPhoto() {
  QPointer<ProjectMetadataScreen> self(this);
  const std::optional<QString> picked = m_pickPhoto ? m_pickPhoto(this) : std::nullopt;
  // The picker may run an event loop of its own, during which this screen can be deleted, so
  // `self` is tested before `this` is used again.
  if (!self || !picked || picked->isEmpty()) return;
  askForText(this,
             {QStringLiteral("captionDialog"), QStringLiteral("Caption (optional)"),
              QStringLiteral("e.g. \"first day, ~200 stitches in\""), QStringLiteral("Skip"), QStringLiteral("Save"),
              QString()},
             [self, path = *picked](std::optional<QString> caption) {
               if (self && caption) self->m_state->addPhoto(path, *caption);
             });
}

void ProjectMetadataScreen::removePhoto(const QString& photoPath) {
  QPointer<ProjectMetadataScreen> self(this);
  // The path is copied into the callback because the argument refers to a string held by the row's
  // button handler, which goes away if the rows are rebuilt while the question is open.
  confirmRemovePhoto(this, photoFileName(photoPath), [self, photoPath](bool remove) {
    if (self && remove) self->m_state->removePhoto(photoPath);
  });
}

}  // namespace velmorin::app

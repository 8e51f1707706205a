/*
 * Builds a form over a ThreadEstimate and keeps the page in step with it. Edits travel one way: a
 * field or drop-down calls a setter on the state, the state's changed signal runs refresh, and
 * refresh reads the results back into the error line, the skein lines and the copy button. The
 * thread sums are left to the state. Controls are filled before they are connected, so building
 * the page does not write to the state.
 */
#include "app/screens/thread_estimate_screen.h"

#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

// A text field of the estimate that sets its state on every change.
FormField* numberField(const QString& label, const QString& text, QWidget* parent) {
  auto* field = new FormField(label, parent);
  field->setText(text);
  // The hint only guides on-screen keyboards; other text can still be typed or pasted, so the
  // state has to judge validity.
  field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  return field;
}

// A labelled drop-down.
QComboBox* labelledCombo(const QString& label, const QStringList& items, QVBoxLayout* column, QWidget* parent) {
  // Label and drop-down share a widget so that their 4 pixel gap does not depend on the column's
  // spacing. The pair is appended to the column as it stands, so the order of calls sets the order
  // on the page.
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(makeLabel(label, TextStyle::bodySmall, box));
  auto* combo = new QComboBox(box);
  combo->addItems(items);
  // The label above is not tied to the drop-down, so screen readers get its name from here.
  combo->setAccessibleName(label);
  layout->addWidget(combo);
  column->addWidget(box);
  return combo;
}

}  // namespace

void ThreadEstimateScreen::registerRoutes() {
  // The page is created without a parent, so whoever calls this factory has to take ownership. The
  // route is const, so its inputs are copied into the constructor's by-value parameter.
  Router::registerPage<ThreadEstimateRoute>(
      [](const ThreadEstimateRoute& route, RouteOpening<ThreadEstimateRoute>&) -> QWidget* {
        return new ThreadEstimateScreen(route.inputs);
      });
}

// The state is a child of the page and dies with it. The inputs are moved into it, so the code
// below reads them through m_state and not through the parameter.
ThreadEstimateScreen::ThreadEstimateScreen(ThreadEstimateInputs inputs, QWidget* parent)
    : QWidget(parent), m_state(new ThreadEstimate(std::move(inputs), this)) {
  setObjectName(QStringLiteral("threadEstimateScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Thread estimate"), true, this));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  // The content needs its layout before it is handed over, or it would not show. The scroll area
  // then owns it, which is why it was created without a parent.
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  QLabel* title = makeLabel(m_state->inputs().title, TextStyle::titleLarge, content);
  title->setWordWrap(true);
  column->addWidget(title);
  QLabel* intro = makeLabel(QStringLiteral("Estimate ordinary six-strand cotton for remaining full crosses. Adjust the "
                                           "allowance for tails and travel between stitches. Check your stash and the "
                                           "designer\u2019s thread requirements before buying."),
                            TextStyle::bodyMedium, content);
  intro->setWordWrap(true);
  column->addWidget(intro);

  m_count = numberField(QStringLiteral("Fabric threads per inch"), m_state->fabricCountText(), content);
  column->addWidget(m_count);
  connect(m_count->edit(), &QLineEdit::textChanged, m_state, &ThreadEstimate::setFabricCountText);
  m_over = labelledCombo(QStringLiteral("Stitch over fabric threads"), {QStringLiteral("Over 1"), QStringLiteral("Over 2")},
                         column, content);
  // Row 0 is "Over 1", so the row plus one is the number of fabric threads.
  connect(m_over, &QComboBox::currentIndexChanged, m_state, [this](int index) { m_state->setOver(index + 1); });
  m_metres = numberField(QStringLiteral("Metres in a six-strand skein"), m_state->skeinMetresText(), content);
  column->addWidget(m_metres);
  connect(m_metres->edit(), &QLineEdit::textChanged, m_state, &ThreadEstimate::setSkeinMetresText);
  m_allowance = numberField(QStringLiteral("Extra thread allowance (%)"), m_state->allowanceText(), content);
  column->addWidget(m_allowance);
  connect(m_allowance->edit(), &QLineEdit::textChanged, m_state, &ThreadEstimate::setAllowanceText);

  m_invalid = makeLabel(QStringLiteral("Enter a positive fabric count and skein length, and an allowance from 0% to 1000%."),
                        TextStyle::bodyMedium, content);
  m_invalid->setProperty("velmorinRole", QStringLiteral("fieldError"));
  m_invalid->setWordWrap(true);
  column->addWidget(m_invalid);

  const QStringList strandChoices{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
  // The cards are made once, from the colours remaining at construction; later changes alter only
  // their skein lines.
  for (const PaletteEntry& entry : m_state->colorsRemaining()) {
    // The palette index, not the card's position, is the key for the per-colour calls on the
    // state. With colours 3 and 7 remaining, the second card has index 7.
    const int index = int(entry.palindex());
    QFrame* card = makeRoleFrame("card", content);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 12, 16, 12);
    cardColumn->setSpacing(6);
    QLabel* name = makeLabel(entry.number() + QStringLiteral(" \u00B7 ") + entry.name(), TextStyle::titleMedium, card);
    name->setWordWrap(true);
    cardColumn->addWidget(name);
    cardColumn->addWidget(makeLabel(QStringLiteral("%1 full crosses remaining").arg(m_state->remaining(index)),
                                    TextStyle::bodyMedium, card));
    // Braced members are initialised in order: the drop-down enters the card here, while the skein
    // label is only created, blank until refresh fills it, and is placed further down.
    ColorCard shown{index, labelledCombo(QStringLiteral("Strands used"), strandChoices, cardColumn, card),
                    makeLabel(QString(), TextStyle::titleMedium, card)};
    // Rows start at 0 and strands at 1: 2 strands select row 1, and picking row 3 sends 4. The
    // count must lie in 1 to 6 to match a row. Connecting afterwards keeps this selection from
    // calling setStrands.
    shown.strands->setCurrentIndex(m_state->strands(index) - 1);
    connect(shown.strands, &QComboBox::currentIndexChanged, m_state,
            [this, index](int choice) { m_state->setStrands(index, choice + 1); });
    cardColumn->addWidget(shown.skeins);
    column->addWidget(card);
    m_cards << shown;
  }
  if (m_cards.isEmpty()) {
    column->addWidget(makeLabel(QStringLiteral("No unfinished full crosses remain."), TextStyle::bodyMedium, content));
  }
  QLabel* excluded = makeLabel(
      QStringLiteral("%1 other unfinished stitch objects are excluded. Add thread for fractional stitches, backstitch, "
                     "knots, beads and blends separately. This estimate assumes two diagonals in front and roughly two "
                     "square-widths of thread behind each cross; your route and tension can change thread use.")
          .arg(m_state->inputs().otherUnfinished),
      TextStyle::bodySmall, content);
  excluded->setWordWrap(true);
  column->addWidget(excluded);

  m_copy = makeButton(ButtonKind::filled, QStringLiteral("Copy estimate"), MaterialIcon::contentCopy, content);
  m_copy->setObjectName(QStringLiteral("copyEstimate"));
  connect(m_copy, &QPushButton::clicked, this, &ThreadEstimateScreen::copyEstimate);
  column->addWidget(m_copy, 0, Qt::AlignLeft);
  column->addStretch(1);

  // refresh uses the error line, the cards and the copy button unchecked, so it must come after
  // they exist. The direct call sets their first contents, as no setter has run yet.
  connect(m_state, &ThreadEstimate::changed, this, &ThreadEstimateScreen::refresh);
  refresh();
}

void ThreadEstimateScreen::refresh() {
  const bool valid = m_state->valid();
  m_invalid->setVisible(!valid);
  for (const ColorCard& card : m_cards) {
    const std::optional<double> skeins = m_state->skeins(card.index);
    // A colour without a value hides its line; the old text stays in the hidden label until a
    // value returns.
    card.skeins->setVisible(skeins.has_value());
    if (skeins) card.skeins->setText(QStringLiteral("About %1 skeins").arg(ThreadEstimate::skeinsText(*skeins)));
  }
  m_copy->setEnabled(valid);
}

void ThreadEstimateScreen::copyEstimate() {
  // The method is public, so the disabled button alone would not keep an invalid estimate off the
  // clipboard.
  if (!m_state->valid()) return;
  QGuiApplication::clipboard()->setText(m_state->text());
  showSnackBar(this, QStringLiteral("Thread estimate copied"), 4000);
}

}  // namespace velmorin::app

/*
 * Works out how large a cross-stitch design comes out on a given fabric, and how large a piece to
 * cut, as the user types. The texts of the four form fields, the stitch and unit choices, the busy
 * text and the error text are the whole state; plan() reads the inputs afresh each time and keeps
 * no result. Edits, button clicks and chart reads change that state and end in refresh(), which
 * writes it out to the widgets. A chart read is the one asynchronous path: it picks a file, asks
 * the chart service for its summary and puts the stitch counts into the fields. build() must run
 * first, since everything else reaches through the widgets it creates.
 */
#include "app/screens/fabric_calculator_screen.h"

#include "app/bridge/engine_error.h"
#include "app/controllers/error_messages.h"
#include "app/services/engine_services.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velmorin::app {
namespace {

// 10.00″ × 7.14″
QString inchesText(double width, double height) {
  // QString::number ignores the locale, so the decimal sign is a point everywhere. A height of
  // 7.142857 is shown as 7.14.
  return QString::number(width, 'f', 2) + QStringLiteral("\u2033 \u00D7 ") + QString::number(height, 'f', 2) +
         QStringLiteral("\u2033");
}

// 25.4 cm × 18.1 cm
QString centimetresText(double widthInches, double heightInches) {
  // The conversion starts from the unrounded inches, not from the two decimals shown beside it, so
  // rounding is not applied twice: 7.142857 in gives 18.14 and is shown as 18.1.
  return QString::number(widthInches * kCentimetresPerInch, 'f', 1) + QStringLiteral(" cm \u00D7 ") +
         QString::number(heightInches * kCentimetresPerInch, 'f', 1) + QStringLiteral(" cm");
}

// A two-part choice of checkable buttons, one of them checked.
QHBoxLayout* segmentedChoice(QPushButton* first, QPushButton* second, QObject* owner) {
  // The owner only keeps the group alive; the buttons keep their own parents. Each call makes a
  // separate group, so the stitch choice and the unit choice do not uncheck each other.
  auto* group = new QButtonGroup(owner);
  // In an exclusive group a click on the checked button leaves it checked, so the choice cannot
  // end up empty.
  group->setExclusive(true);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  for (QPushButton* button : {first, second}) {
    button->setCheckable(true);
    group->addButton(button);
    row->addWidget(button);
  }
  row->addStretch();
  return row;
}

// Hands back two things: the frame, which the caller has to place in a layout, and through
// `column` the layout to fill. The layout is installed on the frame, so column->parentWidget() is
// the frame itself; build() uses that to parent the card's contents.
QFrame* card(const QString& heading, QVBoxLayout** column, QWidget* parent) {
  QFrame* frame = makeRoleFrame("card", parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(16, 12, 16, 16);
  layout->setSpacing(10);
  if (!heading.isEmpty()) layout->addWidget(makeLabel(heading, TextStyle::titleMedium, frame));
  *column = layout;
  return frame;
}

// The failure of a chart read as the engine put it: its kind token and what
// it says went wrong, without a backtrace; another failure by its own text.
QString readFailureText(std::exception_ptr error) {
  // The exception is turned into an EngineError first, so failures of other kinds take the same
  // path; they are told apart below by an empty token.
  const EngineError engine = EngineError::of(error);
  const QString token = errorKindToken(engine.kind);
  const QString details = errorDetails(engine);
  if (token.isEmpty()) return details.isEmpty() ? engine.text : details;
  // Both values go into one arg() call, which replaces in a single pass. With chained calls, a %1
  // or %2 inside the details, such as in a file name, could be taken for a placeholder.
  return QStringLiteral("[%1] %2").arg(token, details);
}

}  // namespace

// The dialog is modal and runs its own event loop, so other events are handled before the picker
// returns. A cancelled dialog gives an empty path, which becomes nullopt.
ChartFilePicker desktopChartFilePicker() {
  return [](QWidget* parent) -> std::optional<QString> {
    const QString path = QFileDialog::getOpenFileName(
        parent, QString(), QString(),
        QStringLiteral("Charts and pictures (*.oxs *.pdf *.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic "
                       "*.heif *.avif)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
}

void FabricCalculatorScreen::registerRoutes() {
  Router::registerPage<FabricCalculatorRoute>(
      [](const FabricCalculatorRoute& route, RouteOpening<FabricCalculatorRoute>&) -> QWidget* {
        // The route carries only the size and title; the service, the picker and the parent take
        // the constructor's defaults.
        return new FabricCalculatorScreen(route.widthStitches, route.heightStitches, route.title);
      });
}

// A null `charts` means the shared engine's chart service. The title has to be stored before
// build(), which reads m_title for the line under the first card's heading.
FabricCalculatorScreen::FabricCalculatorScreen(std::optional<qint64> widthStitches, std::optional<qint64> heightStitches,
                                               std::optional<QString> title, ChartService* charts,
                                               ChartFilePicker pickChart, QWidget* parent)
    : QWidget(parent),
      m_title(std::move(title)),
      m_charts(charts != nullptr ? charts : engineServices().chart),
      m_pickChart(std::move(pickChart)) {
  setObjectName(QStringLiteral("fabricCalculatorScreen"));
  build();
  // A missing, zero or negative size leaves the field empty for the user to fill in, rather than
  // showing a number that cannot be used.
  if (widthStitches && *widthStitches > 0) m_width->setText(QString::number(*widthStitches));
  if (heightStitches && *heightStitches > 0) m_height->setText(QString::number(*heightStitches));
  refresh();
}

void FabricCalculatorScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Fabric calculator"), true, this));
  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 12);
  column->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(scroll, 1);
  QWidget* content = column->parentWidget();

  // The chart's size.
  QVBoxLayout* size = nullptr;
  column->addWidget(card(QStringLiteral("Chart dimensions"), &size, content));
  QWidget* sizeCard = size->parentWidget();
  // A title of blanks alone counts as none. The label is made either way and merely hidden, so
  // m_from can be used without a null check.
  const bool titled = m_title && !m_title->trimmed().isEmpty();
  m_from = makeLabel(titled ? QStringLiteral("From ") + *m_title + QStringLiteral(".") : QString(), TextStyle::bodySmall,
                     sizeCard);
  m_from->setWordWrap(true);
  m_from->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  m_from->setVisible(titled);
  size->addWidget(m_from);
  auto* sizes = new QHBoxLayout();
  sizes->setSpacing(12);
  m_width = new FormField(QStringLiteral("Width (stitches)"), sizeCard);
  m_height = new FormField(QStringLiteral("Height (stitches)"), sizeCard);
  for (FormField* field : {m_width, m_height}) {
    // The validator holds back typed characters other than digits but sets no limit on length, and
    // it lets the field be empty. Turning the text into a usable number is left to
    // readStitchCount().
    field->edit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    sizes->addWidget(field, 1);
  }
  size->addLayout(sizes);
  m_fromChart = makeButton(ButtonKind::outlined, QStringLiteral("Use dimensions from a chart\u2026"),
                           MaterialIcon::folderOpen, sizeCard);
  size->addWidget(m_fromChart, 0, Qt::AlignLeft);
  connect(m_fromChart, &QPushButton::clicked, this, &FabricCalculatorScreen::fillFromChartFile);

  // The fabric.
  QVBoxLayout* fabric = nullptr;
  column->addWidget(card(QStringLiteral("Fabric count"), &fabric, content));
  QWidget* fabricCard = fabric->parentWidget();
  QLabel* explain = makeLabel(QStringLiteral("Threads per inch in your Aida or evenweave fabric."), TextStyle::bodyMedium,
                              fabricCard);
  explain->setWordWrap(true);
  fabric->addWidget(explain);
  auto* chips = new QGridLayout();
  chips->setSpacing(6);
  for (int count : kFabricCountChips) {
    QPushButton* chip = makeChip(QString::number(count) + QStringLiteral("ct"), fabricCard);
    // The number of chips so far is the index of this one, which fills rows of five: index 7 lands
    // in row 1, column 2. The chip must be appended only afterwards, and in the order of
    // kFabricCountChips, because refresh() pairs the two by index.
    chips->addWidget(chip, int(m_chips.size()) / 5, int(m_chips.size()) % 5);
    m_chips << chip;
    connect(chip, &QPushButton::clicked, this, [this, count] { m_count->setText(formatFabricNumber(count)); });
  }
  fabric->addLayout(chips);
  m_count = new FormField(QStringLiteral("Fabric count"), fabricCard);
  m_count->setText(QStringLiteral("14"));
  // This is only a hint for on-screen keyboards and blocks no characters, so the rule below has to
  // cope with any text.
  m_count->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // The rule returns the message for a bad text and nullopt for a good one. Unreadable, infinite,
  // zero and negative counts are refused.
  m_count->setRule([](const QString& text) -> std::optional<QString> {
    const std::optional<double> count = readFabricReal(text);
    if (count && std::isfinite(*count) && *count > 0) return std::nullopt;
    return QStringLiteral("Enter a fabric count greater than zero");
  });
  fabric->addWidget(m_count);
  fabric->addWidget(makeLabel(QStringLiteral("Stitched"), TextStyle::labelLarge, fabricCard));
  m_over1 = makeButton(ButtonKind::outlined, QStringLiteral("Over 1"), std::nullopt, fabricCard);
  m_over2 = makeButton(ButtonKind::outlined, QStringLiteral("Over 2"), std::nullopt, fabricCard);
  fabric->addLayout(segmentedChoice(m_over1, m_over2, this));
  m_over1->setChecked(true);
  connect(m_over1, &QPushButton::clicked, this, [this] { setOver(1); });
  connect(m_over2, &QPushButton::clicked, this, [this] { setOver(2); });
  m_perInch = makeLabel(QString(), TextStyle::bodyMedium, fabricCard);
  fabric->addWidget(m_perInch);

  auto* marginRow = new QHBoxLayout();
  m_margin = new FormField(QStringLiteral("Margin on each edge"), fabricCard);
  m_margin->setText(QStringLiteral("3"));
  m_margin->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Unlike the count, a margin of zero is accepted. The number is checked in whichever unit is
  // chosen, since the sign and finiteness do not depend on it.
  m_margin->setRule([](const QString& text) -> std::optional<QString> {
    const std::optional<double> margin = readFabricReal(text);
    if (margin && std::isfinite(*margin) && *margin >= 0) return std::nullopt;
    return QStringLiteral("Enter a margin of zero or more");
  });
  marginRow->addWidget(m_margin, 1);
  m_marginSuffix = makeLabel(QStringLiteral("in"), TextStyle::bodyLarge, fabricCard);
  marginRow->addWidget(m_marginSuffix, 0, Qt::AlignTop);
  marginRow->setAlignment(m_marginSuffix, Qt::AlignBottom);
  fabric->addLayout(marginRow);
  m_inches = makeButton(ButtonKind::outlined, QStringLiteral("Inches"), std::nullopt, fabricCard);
  m_centimetres = makeButton(ButtonKind::outlined, QStringLiteral("Centimeters"), std::nullopt, fabricCard);
  fabric->addLayout(segmentedChoice(m_inches, m_centimetres, this));
  m_inches->setChecked(true);
  connect(m_inches, &QPushButton::clicked, this, [this] { setMarginUnit(MarginUnit::inches); });
  connect(m_centimetres, &QPushButton::clicked, this, [this] { setMarginUnit(MarginUnit::centimetres); });

  // A failed read and a read under way.
  m_error = new MessageBox("errorBox", content);
  column->addWidget(m_error);
  m_busyRow = new QWidget(content);
  auto* busy = new QHBoxLayout(m_busyRow);
  busy->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(m_busyRow);
  // A range of 0 to 0 puts a QProgressBar into its indeterminate state, which fits a read that
  // reports no progress.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(48);
  busy->addWidget(spinner);
  m_busyLabel = makeLabel(QString(), TextStyle::bodyMedium, m_busyRow);
  busy->addWidget(m_busyLabel, 1);
  column->addWidget(m_busyRow);

  // The results.
  QVBoxLayout* results = nullptr;
  m_results = card(QStringLiteral("Results"), &results, content);
  QWidget* resultsCard = m_results;
  auto* rows = new QGridLayout();
  rows->setHorizontalSpacing(16);
  rows->setVerticalSpacing(4);
  // The empty labels belong to the centimetre rows, which continue the inch row above them.
  const QString labels[] = {QStringLiteral("Design size"), QString(), QStringLiteral("Recommended cut"), QString()};
  for (int i = 0; i < 4; ++i) {
    QLabel* label = makeLabel(labels[i], TextStyle::labelLarge, resultsCard);
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    QLabel* value = makeLabel(QString(), TextStyle::bodyLarge, resultsCard);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(label, i, 0);
    rows->addWidget(value, i, 1);
    // The order of this list is relied on elsewhere: 0 and 1 are the design in inches and
    // centimetres, 2 and 3 the cut, and 4 the note added after the loop. refresh() writes by these
    // indexes.
    m_resultLabels << value;
  }
  rows->setColumnStretch(1, 1);
  results->addLayout(rows);
  QLabel* note = makeLabel(QString(), TextStyle::bodySmall, resultsCard);
  note->setWordWrap(true);
  results->addWidget(note);
  m_resultLabels << note;
  m_copy = makeButton(ButtonKind::outlined, QStringLiteral("Copy measurements"), MaterialIcon::contentCopy, resultsCard);
  results->addWidget(m_copy, 0, Qt::AlignLeft);
  connect(m_copy, &QPushButton::clicked, this, &FabricCalculatorScreen::copyMeasurements);
  column->addWidget(m_results);
  column->addStretch(1);

  // Connected last, so the default count and margin set above do not run refresh() while the
  // labels and rows it writes to are still missing.
  for (FormField* field : {m_width, m_height, m_count, m_margin}) {
    connect(field->edit(), &QLineEdit::textChanged, this, &FabricCalculatorScreen::refresh);
  }
}

// Reads the margin in the unit now chosen, so m_unit and the text must belong together: 7.62 with
// centimetres gives 3. Only unreadable text gives nullopt; a negative or infinite number passes
// through.
std::optional<double> FabricCalculatorScreen::marginInches() const {
  const std::optional<double> margin = readFabricReal(m_margin->text());
  if (!margin) return std::nullopt;
  return m_unit == MarginUnit::centimetres ? *margin / kCentimetresPerInch : *margin;
}

FabricPlan FabricCalculatorScreen::plan() const {
  FabricPlan plan;
  plan.width = readStitchCount(m_width->text());
  plan.height = readStitchCount(m_height->text());
  // NaN stands for an unreadable number. It fails every ordered comparison, so a test such as
  // greater than zero refuses it without a separate flag.
  plan.count = readFabricReal(m_count->text()).value_or(std::numeric_limits<double>::quiet_NaN());
  plan.over = m_over;
  plan.margin = marginInches().value_or(std::numeric_limits<double>::quiet_NaN());
  return plan;
}

void FabricCalculatorScreen::setMarginUnit(MarginUnit unit) {
  // The margin must be read before m_unit changes, or the old number would be taken in the new
  // unit. Going from inches to centimetres, 3 is read as 3 in and rewritten as 7.62.
  const std::optional<double> inches = marginInches();
  m_unit = unit;
  if (inches && std::isfinite(*inches)) {
    m_margin->setText(formatFabricNumber(unit == MarginUnit::centimetres ? *inches * kCentimetresPerInch : *inches));
  }
  // Needed even though a changed text refreshes by itself: a margin of 0 or an unreadable one
  // keeps its text, yet the suffix and buttons still have to follow the unit.
  refresh();
}

void FabricCalculatorScreen::setOver(int over) {
  // Anything other than 2 is taken as 1, so m_over holds no third value after this call.
  m_over = over == 2 ? 2 : 1;
  refresh();
}

// Brings the widgets into line with the fields and members. It must not set a field's text itself,
// because each change of text calls it again.
void FabricCalculatorScreen::refresh() {
  const FabricPlan current = plan();
  m_count->validate();
  m_margin->validate();
  const std::optional<double> count = readFabricReal(m_count->text());
  // The comparison is exact, so a typed 14 checks its chip while 14.5 checks none.
  for (qsizetype i = 0; i < m_chips.size(); ++i) m_chips[i]->setChecked(count && *count == kFabricCountChips[i]);
  // setChecked() does not emit clicked, so setOver() and setMarginUnit() are not called back. In
  // an exclusive group, unchecking the checked button is ignored; checking the other one is what
  // moves the mark, so both calls are needed whichever way the choice goes.
  m_over1->setChecked(m_over == 1);
  m_over2->setChecked(m_over == 2);
  m_inches->setChecked(m_unit == MarginUnit::inches);
  m_centimetres->setChecked(m_unit == MarginUnit::centimetres);
  m_marginSuffix->setText(m_unit == MarginUnit::centimetres ? QStringLiteral("cm") : QStringLiteral("in"));
  const double perInch = current.stitchesPerInch();
  // Tested apart from valid(), so this line does not wait for the whole plan to be usable.
  const bool perInchShown = count && std::isfinite(perInch) && perInch > 0;
  m_perInch->setText(perInchShown ? formatFabricNumber(perInch) + QStringLiteral(" stitches per inch.") : QString());
  m_perInch->setVisible(perInchShown);

  m_error->setText(m_errorText);
  m_busyLabel->setText(m_busy.value_or(QString()));
  m_busyRow->setVisible(m_busy.has_value());
  // One read at a time: the button stays disabled as long as m_busy holds a text.
  m_fromChart->setEnabled(!m_busy.has_value());

  const bool valid = current.valid();
  // While the card is hidden its labels are not rewritten; they keep the texts of the last valid
  // plan, or stay empty if there was none.
  m_results->setVisible(valid);
  if (valid) {
    m_resultLabels[0]->setText(inchesText(current.designWidthInches(), current.designHeightInches()));
    m_resultLabels[1]->setText(centimetresText(current.designWidthInches(), current.designHeightInches()));
    m_resultLabels[2]->setText(inchesText(current.cutWidthInches(), current.cutHeightInches()));
    m_resultLabels[3]->setText(centimetresText(current.cutWidthInches(), current.cutHeightInches()));
    // The plan's margin is in inches whatever unit was typed, so an entry of 7.62 cm reads as
    // 3.00″ (7.6 cm).
    m_resultLabels[4]->setText(QStringLiteral("Cut includes ") + QString::number(current.margin, 'f', 2) +
                               QStringLiteral("\u2033 (") +
                               QString::number(current.margin * kCentimetresPerInch, 'f', 1) +
                               QStringLiteral(" cm) on each edge. Check your fabric\u2019s actual count and finishing "
                                              "needs before cutting."));
  }
  // Emitted on every refresh, whether or not anything differs from the last one. A listener that
  // edits a field will cause another refresh.
  emit stateChanged();
}

// Returns the label texts in list order, the note last, without checking whether the card is
// shown.
QStringList FabricCalculatorScreen::resultTexts() const {
  QStringList out;
  for (const QLabel* label : m_resultLabels) out << label->text();
  return out;
}

void FabricCalculatorScreen::copyMeasurements() {
  // The plan is computed again instead of being read from the labels, and an invalid one leaves
  // the clipboard as it was.
  const FabricPlan current = plan();
  if (!current.valid()) return;
  QGuiApplication::clipboard()->setText(current.measurements(m_title));
  showSnackBar(this, QStringLiteral("Fabric measurements copied"), 3000);
}

void FabricCalculatorScreen::fillFromChartFile() {
  // The busy text doubles as the guard against a second read. It is set before the picker opens
  // because the dialog lets events through while it waits.
  if (m_busy) return;
  m_busy = QStringLiteral("Reading chart\u2026");
  m_errorText.clear();
  refresh();
  // The screen may be destroyed while the picker is open, so no member may be touched after it
  // returns or throws until this pointer has been tested.
  QPointer<FabricCalculatorScreen> self(this);
  std::optional<QString> path;
  try {
    // A screen without a picker ends up where a cancelled dialog does: busy is cleared and no
    // error is shown.
    path = m_pickChart ? m_pickChart(this) : std::nullopt;
  } catch (const std::exception& error) {
    if (!self) return;
    m_busy.reset();
    m_errorText = QString::fromUtf8(error.what());
    refresh();
    return;
  }
  if (!self) return;
  if (!path || path->isEmpty()) {
    m_busy.reset();
    refresh();
    return;
  }
  Task(this, m_charts->summary(ChartRef{*path, QStringLiteral("dmc")}))
      .then([this](const ChartSummary& summary) {
        // Setting each field can run refresh() on its own, so a listener may briefly see the new
        // width beside the old height, with the screen still busy. The refresh at the end shows
        // the finished state.
        m_width->setText(QString::number(summary.width()));
        m_height->setText(QString::number(summary.height()));
        m_busy.reset();
        refresh();
      })
      .onFailed([self](std::exception_ptr error) {
        if (!self) return;
        // The size fields keep what they held before the failed read. The message stays until the
        // next read clears it.
        self->m_errorText = readFailureText(error);
        self->m_busy.reset();
        self->refresh();
      });
}

}  // namespace velmorin::app

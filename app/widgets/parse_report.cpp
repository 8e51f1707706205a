/*
 * Builds the widgets that present an AnalysisReport: a compact card, a full details view and a
 * sheet that waits for a pending report. The helpers in the unnamed namespace each turn one part
 * of the report into a widget, and the card and details constructors stack those widgets in a
 * vertical layout. Verdict and severity strings are mapped to a colour and icon in one place, so
 * the chip and the card border agree. The sheet body starts with a spinner, hands its future to a
 * Task, and swaps its content for the details or a failure sentence. showParseReportSheet puts
 * that body in a modal overlay and ties the returned future to its closing.
 */
#include "app/widgets/parse_report.h"

#include "app/controllers/import_errors.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/task.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {
namespace {

// The look chosen for a verdict or a severity. Severities leave `label` empty, because a warning
// row shows the warning's own message instead.
struct Visuals {
  QColor color;
  MaterialIcon icon;
  QString label;
};

// Maps the verdict string to its look. Matching is exact and case-sensitive, and a string other
// than the two tested here, including an empty one, falls through to the error look that asks for
// a manual choice of pages.
Visuals verdictVisuals(const QWidget* context, const QString& verdict) {
  const VelmorinSemantics semantic = semanticOf(context);
  if (verdict == QLatin1String("compatible")) {
    return {semantic.success, MaterialIcon::checkCircle, QStringLiteral("Chart found")};
  }
  if (verdict == QLatin1String("caveats")) {
    return {semantic.warning, MaterialIcon::infoOutline, QStringLiteral("Some details need review")};
  }
  return {currentTheme().color(ColorRole::error), MaterialIcon::errorOutline,
          QStringLiteral("Chart not found. Choose the pages manually.")};
}

// Unlike verdicts, an unknown severity falls back to the mildest look: a muted info icon rather
// than an error.
Visuals severityVisuals(const QWidget* context, const QString& severity) {
  if (severity == QLatin1String("error")) return {currentTheme().color(ColorRole::error), MaterialIcon::errorOutline, {}};
  if (severity == QLatin1String("warn")) return {semanticOf(context).warning, MaterialIcon::warning, {}};
  return {currentTheme().color(ColorRole::onSurfaceVariant), MaterialIcon::infoOutline, {}};
}

QString muted() { return cssColor(currentTheme().color(ColorRole::onSurfaceVariant)); }

// Text from a report goes through here as plain text. A QLabel left on its automatic format would
// render markup found in the string instead of showing it literally. Pass `name` to give the label
// an object name for lookup or style selectors.
QLabel* wrapped(const QString& text, TextStyle style, QWidget* parent, const char* name = nullptr) {
  QLabel* label = makeLabel(text, style, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
  QLabel* label = wrapped(text, TextStyle::bodySmall, parent, name);
  label->setStyleSheet(QStringLiteral("color:%1;").arg(muted()));
  return label;
}

// `parent` must not be null: its device pixel ratio decides the resolution of the pixmap, which
// keeps the icon sharp on scaled displays while the label stays `pixels` wide in layout units.
QLabel* iconLabel(MaterialIcon icon, const QColor& color, int pixels, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(materialIconPixmap(icon, pixels, color, true, parent->devicePixelRatioF()));
  label->setFixedSize(pixels, pixels);
  return label;
}

// A pill tinted and outlined with the verdict's colour.
QFrame* verdictChip(const QString& verdict, QWidget* parent) {
  const Visuals v = verdictVisuals(parent, verdict);
  auto* chip = new QFrame(parent);
  chip->setObjectName(QStringLiteral("verdictChip"));
  QColor tint = v.color;
  tint.setAlphaF(0.12);
  // The id selector limits the background and border to the chip, so the labels inside do not draw
  // a second outline. HexArgb matters because the default form of name() leaves out alpha, and the
  // tint would turn into the solid verdict colour.
  chip->setStyleSheet(QStringLiteral("#verdictChip{background:%1;border:1px solid %2;border-radius:14px;}")
                          .arg(tint.name(QColor::HexArgb), cssColor(v.color)));
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(6);
  row->addWidget(iconLabel(v.icon, v.color, 18, chip));
  QLabel* label = makeLabel(v.label, TextStyle::labelLarge, chip);
  label->setObjectName(QStringLiteral("verdictLabel"));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(cssColor(v.color)));
  row->addWidget(label);
  // The Maximum policy stops the layout from stretching the pill beyond its content.
  chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return chip;
}

QWidget* warningRow(const WarningDto& warning, bool compact, QWidget* parent) {
  const Visuals v = severityVisuals(parent, warning.severity());
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("warningRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, compact ? 0 : 2, 0, compact ? 0 : 2);
  layout->setSpacing(8);
  layout->addWidget(iconLabel(v.icon, v.color, compact ? 16 : 18, row), 0, Qt::AlignTop);
  // The label below renders rich text so that the hint can have its own colour. That makes
  // escaping necessary for both message and hint: a message such as "a < b" would otherwise be
  // parsed as markup.
  QString html = warning.message().toHtmlEscaped();
  if (warning.hint() && !warning.hint()->isEmpty()) {
    // Both values go into one arg() call, which substitutes them in a single pass. Chained calls
    // would treat a "%1" or "%2" that arrived with an earlier value as another placeholder.
    html += QStringLiteral("<span style=\"color:%1\">  (%2)</span>").arg(muted(), warning.hint()->toHtmlEscaped());
  }
  QLabel* text = makeLabel(QString(), compact ? TextStyle::bodySmall : TextStyle::bodyMedium, row);
  text->setObjectName(QStringLiteral("warningText"));
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setText(html);
  layout->addWidget(text, 1);
  return row;
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text.toUpper(), TextStyle::labelLarge, parent);
  label->setObjectName(QStringLiteral("sectionLabel"));
  label->setStyleSheet(QStringLiteral("color:%1;letter-spacing:1px;").arg(muted()));
  return label;
}

// Raises the first character and leaves the rest alone, so "chart" becomes "Chart" and "gridPage"
// becomes "GridPage".
QString titleCase(const QString& role) { return role.isEmpty() ? role : role.left(1).toUpper() + role.mid(1); }

QTableWidget* pageTable(const QList<PageDiagnostic>& pages, QWidget* parent) {
  auto* table = new QTableWidget(int(pages.size()), 6, parent);
  table->setObjectName(QStringLiteral("pageTable"));
  table->setHorizontalHeaderLabels({QStringLiteral("Page"), QStringLiteral("Page type"), QStringLiteral("Grid confidence"),
                                    QStringLiteral("Cells"), QStringLiteral("In grid"), QStringLiteral("Outside grid")});
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < pages.size(); ++r) {
    const PageDiagnostic& page = pages[r];
    // The order here must follow the header labels above, and the count must stay at the six
    // columns the table was created with.
    const QStringList cells = {QString::number(page.page()),      titleCase(page.role()),
                               pageConfidenceText(page),          groupedCount(quint64(page.cells())),
                               QString::number(page.inGrid()),    QString::number(page.outsideGrid())};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Columns from index 3 on are the counts; right alignment lines up their digits.
      if (c >= 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(r, c, item);
    }
  }
  table->resizeColumnsToContents();
  // Every row shows; the table scrolls only sideways.
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  // Room for the horizontal scroll bar is reserved even when it is hidden, so it cannot cover the
  // last row when it appears. With a 30 px header, 1 px frame, four 30 px rows and a 14 px bar,
  // the height is 30 + 2 + 120 + 14 = 166. The vertical bar is off, so a smaller height would
  // leave rows out of reach.
  table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
  return table;
}

QWidget* legendSummary(const LegendSummary& legend, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // With 12 entries, 10 matched and 2 not, the line has three parts: 12 found, 10 matched, 2 not
  // matched. The last part is dropped at zero, while the first two are shown even when they are
  // zero.
  QStringList parts = {countText(quint64(legend.entriesFound()), QStringLiteral("entry"), QStringLiteral("entries")) +
                           QStringLiteral(" found"),
                       QString::number(legend.matched()) + QStringLiteral(" matched")};
  if (legend.notMatched() > 0) parts << QString::number(legend.notMatched()) + QStringLiteral(" not matched");
  column->addWidget(wrapped(parts.join(QStringLiteral("  ·  ")), TextStyle::bodyMedium, box, "legendSummary"));
  if (!legend.method().isEmpty()) {
    // replace() edits the string in place, so it works on a temporary copy and the report keeps
    // its own value. A method named "a_b" is shown as "a b".
    column->addWidget(mutedLabel(QStringLiteral("Matching method: ") + QString(legend.method()).replace(QLatin1Char('_'), QLatin1Char(' ')),
                                 box, "matchingMethod"));
  }
  return box;
}

QWidget* bindingSummary(const BindingSummary& binding, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // Chaining arg() is fine here because the values are numbers and cannot introduce new
  // placeholders.
  column->addWidget(wrapped(QStringLiteral("%1 from legend  ·  %2 matched to a nearby DMC shade  ·  %3 not matched")
                                .arg(binding.fromLegend())
                                .arg(binding.nearestShade())
                                .arg(binding.notMatched()),
                            TextStyle::bodyMedium, box, "bindingSummary"));
  column->addWidget(mutedLabel(
      countText(quint64(binding.totalColors()), QStringLiteral("color"), QStringLiteral("colors")) + QStringLiteral(" total"),
      box, "bindingTotal"));
  return box;
}

}  // namespace

// Builds the card once from `report`; m_report is a copy kept for report(), and changing it later
// would not update the labels.
ParseReportCard::ParseReportCard(const AnalysisReport& report, std::function<void()> onDetails, QWidget* parent)
    : QFrame(parent), m_report(report) {
  setObjectName(QStringLiteral("parseReportCard"));
  const Visuals v = verdictVisuals(this, report.verdict());
  QColor tint = v.color;
  tint.setAlphaF(0.06);
  setStyleSheet(QStringLiteral("#parseReportCard{background:%1;border:1px solid %2;border-radius:12px;}")
                    .arg(tint.name(QColor::HexArgb), cssColor(v.color)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);

  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  top->addWidget(verdictChip(report.verdict(), this));
  top->addStretch(1);
  if (onDetails) {
    m_details = makeButton(ButtonKind::text, QStringLiteral("Import details"), MaterialIcon::infoOutline, this);
    m_details->setObjectName(QStringLiteral("importDetailsButton"));
    // The lambda carries its own copy of the callback, since the constructor's parameter is gone
    // by the time the button is clicked.
    connect(m_details, &QPushButton::clicked, this, [onDetails] { onDetails(); });
    top->addWidget(m_details);
  }
  column->addLayout(top);

  column->addWidget(wrapped(parseReasonLines(report).join(QStringLiteral("  ·  ")), TextStyle::bodyMedium, this, "reasonLines"));
  // The card offers the manual hint for a "caveats" verdict as well as for a parse error; the
  // details view offers it for a parse error alone.
  if (report.parseError() || report.verdict() == QLatin1String("caveats")) {
    column->addWidget(mutedLabel(manualSetupHint(), this, "manualHint"));
  }
  const QList<WarningDto>& warnings = report.warnings().list();
  for (int i = 0; i < warnings.size() && i < kCompactWarnings; ++i) column->addWidget(warningRow(warnings[i], true, this));
  // With five warnings the rows above show the first three and this line counts the other 2. With
  // exactly three the line is left out.
  if (warnings.size() > kCompactWarnings) {
    QLabel* more = mutedLabel(QString::number(warnings.size() - kCompactWarnings) +
                                  QStringLiteral(" more warnings. See Import details."),
                              this, "moreWarnings");
    QFont italic = more->font();
    italic.setItalic(true);
    more->setFont(italic);
    column->addWidget(more);
  }
}

ParseReportDetails::ParseReportDetails(const AnalysisReport& report, QWidget* parent)
    : QWidget(parent), m_report(report) {
  setObjectName(QStringLiteral("parseReportDetails"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(verdictChip(report.verdict(), this), 0, Qt::AlignLeft);
  if (const auto confidence = overallConfidenceText(report)) column->addWidget(mutedLabel(*confidence, this, "overallConfidence"));
  for (const QString& line : parseReasonLines(report)) {
    column->addWidget(wrapped(QStringLiteral("•  ") + line, TextStyle::bodyMedium, this, "reasonLine"));
  }
  if (report.parseError()) column->addWidget(mutedLabel(manualSetupHint(), this, "manualHint"));
  const QList<PageDiagnostic>& pages = report.pages().list();
  // An empty page list drops the heading together with the table. The legend and colour sections
  // below have no such test, so they appear even when their counts are zero.
  if (!pages.isEmpty()) {
    column->addWidget(sectionLabel(QStringLiteral("Pages"), this));
    column->addWidget(pageTable(pages, this));
  }
  column->addWidget(sectionLabel(QStringLiteral("Legend"), this));
  column->addWidget(legendSummary(report.legend(), this));
  column->addWidget(sectionLabel(QStringLiteral("Color matches"), this));
  column->addWidget(bindingSummary(report.binding(), this));
  const QList<WarningDto>& warnings = report.warnings().list();
  if (!warnings.isEmpty()) {
    column->addWidget(sectionLabel(QStringLiteral("Warnings"), this));
    for (const WarningDto& warning : warnings) column->addWidget(warningRow(warning, false, this));
  }
}

// Sets up the waiting state and starts listening for the result. One of showReport() or
// showFailure() later replaces what is built here, working on the same layout.
ParseReportSheetBody::ParseReportSheetBody(QFuture<AnalysisReport> pending, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("parseReportSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 12, 20, 20);
  column->setSpacing(12);
  // The drag handle.
  auto* handle = new QFrame(this);
  handle->setFixedSize(32, 4);
  handle->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(muted()));
  // The handle has to be the first item in the layout: clear() keeps index 0 and removes what
  // follows.
  column->addWidget(handle, 0, Qt::AlignHCenter);
  auto* spinner = new QProgressBar(this);
  spinner->setObjectName(QStringLiteral("sheetSpinner"));
  // An empty range puts the progress bar in its busy mode, as the loading time is not known.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addWidget(wrapped(QStringLiteral("Loading import details…"), TextStyle::bodyMedium, this, "sheetStatus"), 0,
                    Qt::AlignHCenter);
  column->addStretch(1);
  Task(this, std::move(pending))
      .then([this](const AnalysisReport& report) { showReport(report); })
      .onFailed([this](std::exception_ptr) { showFailure(); });
}

// Empties the sheet below the handle so that new content can be added to the same layout.
void ParseReportSheetBody::clear() {
  QLayout* column = layout();
  // The drag handle stays.
  while (column->count() > 1) {
    // Taking index 1 repeatedly works because later items move up. takeAt() passes ownership of
    // the item to the caller but does not delete its widget, so both are released here. A stretch
    // has no widget, and only its item is deleted.
    QLayoutItem* item = column->takeAt(1);
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

void ParseReportSheetBody::showReport(const AnalysisReport& report) {
  clear();
  // The cast relies on the constructor having installed a QVBoxLayout; the stretch arguments used
  // below are not part of QLayout.
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->addWidget(makeLabel(QStringLiteral("Import details"), TextStyle::titleLarge, this));
  QScrollArea* area = nullptr;
  QVBoxLayout* inner = makeScrollingColumn(this, &area, 0);
  // Created without a parent; adding it to the scrolling column gives it one, and with that an
  // owner.
  m_details = new ParseReportDetails(report);
  inner->addWidget(m_details);
  inner->addStretch(1);
  column->addWidget(area, 1);
}

void ParseReportSheetBody::showFailure() {
  clear();
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->addWidget(makeLabel(QStringLiteral("Import details"), TextStyle::titleLarge, this));
  column->addWidget(wrapped(QStringLiteral("Could not load the import details. Close this panel and try again."),
                            TextStyle::bodyMedium, this, "sheetFailure"));
  column->addStretch(1);
}

// Control returns at once: the result describes the closing of the sheet, not the arrival of the
// report.
QFuture<void> showParseReportSheet(QWidget* context, QFuture<AnalysisReport> pending) {
  // QPromise can be moved but not copied, so a shared pointer lets the signal handler hold it
  // after this function returns. Should the handler go away without having run, the promise is
  // destroyed unfinished and the future ends up cancelled.
  auto closed = std::make_shared<QPromise<void>>();
  closed->start();
  QFuture<void> answer = closed->future();
  auto* body = new ParseReportSheetBody(std::move(pending));
  OverlayLayout place;
  place.maxWidth = 640;
  // Limits the sheet to 85 percent of the height it is given, rounded down: 801 gives 680.
  place.maxHeight = [](int h) { return int(h * 0.85); };
  ModalOverlay* overlay = ModalOverlay::open(context, body, place, true);
  QObject::connect(overlay, &ModalOverlay::closed, [closed] { closed->finish(); });
  return answer;
}

}  // namespace velmorin::app

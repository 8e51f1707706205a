/*
 * Builds the page on which the pages of a pattern PDF are marked as chart or legend, and keeps it
 * in step with a PdfSetupState that holds the choices. User input goes into the state through its
 * methods; the state answers with its changed signal, and refresh() rewrites the widgets from it.
 * Thumbnails arrive apart from that, one page at a time. The constructor builds the widgets and
 * refreshes once, while the state's work starts only after the first show. A finished reading
 * leaves through chartReady, which opens the chart viewer.
 */
#include "app/screens/pdf_setup_screen.h"

#include "app/controllers/import_errors.h"
#include "app/widgets/library_dialogs.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/pdf_page_grid.h"
#include "app/widgets/routes.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

// A small turning arc, for work under way.
class BusySpinner : public QWidget {
 public:
  // The timer only asks for a repaint every 80 ms; the position of the arc is worked out from the
  // clock in paintEvent().
  explicit BusySpinner(int size, QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(size, size);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  }

 protected:
  // The timer runs only while the widget is visible, so showing or hiding the spinner is all a
  // caller has to do to start or stop it.
  void showEvent(QShowEvent*) override { m_timer.start(); }
  void hideEvent(QHideEvent*) override { m_timer.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(currentTheme().color(ColorRole::primary), 2.5, Qt::SolidLine, Qt::RoundCap));
    // One turn takes 360 * 3 = 1080 ms: 540 ms after a full turn the angle is 180. Reading the
    // clock keeps the speed steady when a tick comes late.
    const int angle = int((QTime::currentTime().msecsSinceStartOfDay() / 3) % 360);
    // Qt counts arc angles in sixteenths of a degree and counter-clockwise, so the minus sign
    // makes the arc turn clockwise. The inset of 3 keeps the round 2.5 pen inside the widget.
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle * 16, 270 * 16);
  }

 private:
  QTimer m_timer;
};

QLabel* mutedRoleLabel(const QString& text, QWidget* parent, bool italic = false) {
  QLabel* label = makeLabel(text, TextStyle::bodySmall, parent);
  label->setWordWrap(true);
  label->setProperty("velmorinRole", QStringLiteral("muted"));
  // The label's own font is copied and changed, so the size and weight given by makeLabel() stay.
  QFont font = label->font();
  font.setItalic(italic);
  label->setFont(font);
  return label;
}

FormField* sizeField(const QString& label, const QString& hint, QWidget* parent) {
  auto* field = new FormField(label, parent);
  field->edit()->setPlaceholderText(hint);
  field->edit()->setAccessibleName(label);
  // The hint only suggests a digit layout to on-screen keyboards; it does not restrict what can be
  // typed, so the text may hold anything.
  field->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  field->setMaximumWidth(120);
  return field;
}

}  // namespace

// The role is matched as an exact, case-sensitive string, so a spelling such as "Chart" falls
// through to the dash.
QString detectedRoleLabel(const PageDiagnostic& line) {
  if (line.role() == QLatin1String("chart")) {
    return line.gridConfidence() ? QStringLiteral("Chart ") + percentText(*line.gridConfidence())
                                 : QStringLiteral("Chart");
  }
  if (line.role() == QLatin1String("legend")) return QStringLiteral("Legend");
  return QStringLiteral("\u2014");
}

void PdfSetupScreen::registerRoutes() {
  Router::registerPage<PdfSetupRoute>([](const PdfSetupRoute& route, RouteOpening<PdfSetupRoute>&) -> QWidget* {
    return new PdfSetupScreen(route.path);
  });
}

PdfSetupScreen::PdfSetupScreen(const QString& path, std::unique_ptr<PdfPages> pages,
                               PdfSetupState::DestinationChooser chooser, EngineServices services, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pdfSetupScreen"));
  if (!pages) pages = makePlatformPdfPages();
  // chooseDestination() reads m_state, which is set on the next line, so the chooser may run only
  // after the state's constructor has returned.
  if (!chooser) chooser = [this](const QString& base) { return chooseDestination(base); };
  m_state = new PdfSetupState(path, std::move(pages), std::move(chooser), services, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_appBar = new AppBar(QStringLiteral("Set up your pattern"), true, this);
  m_busySpinner = new BusySpinner(22, m_appBar);
  m_appBar->addAction(m_busySpinner);
  layout->addWidget(m_appBar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 8);
  column->setSpacing(8);
  layout->addWidget(body, 1);

  QLabel* heading = makeLabel(QStringLiteral("Choose the chart and legend pages"), TextStyle::titleMedium, body);
  heading->setWordWrap(true);
  column->addWidget(heading);
  column->addWidget(mutedRoleLabel(
      QStringLiteral("Tap the chart pages to select them. Tap the bookmark or hold a page to select the color legend. "
                     "Then choose \"Read selected pages\", or let Velmorin find them with \"Find pages "
                     "automatically\"."),
      body));

  auto* brandRow = new QHBoxLayout();
  brandRow->setSpacing(8);
  brandRow->addWidget(makeLabel(QStringLiteral("Thread brand:"), TextStyle::bodyMedium, body));
  m_brandMenu = new QComboBox(body);
  m_brandMenu->setObjectName(QStringLiteral("brandMenu"));
  m_brandMenu->setAccessibleName(QStringLiteral("Brand"));
  m_brandMenu->setToolTip(QStringLiteral("Brand"));
  brandRow->addWidget(m_brandMenu);
  brandRow->addStretch(1);
  column->addLayout(brandRow);
  // The activated signal comes only from a choice by the user, so the index set in refresh() does
  // not come back here as a new brand.
  connect(m_brandMenu, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) m_state->chooseBrand(m_brandMenu->itemText(index));
  });

  auto* sizeRow = new QHBoxLayout();
  sizeRow->setSpacing(8);
  sizeRow->addWidget(makeLabel(QStringLiteral("Chart size (optional):"), TextStyle::bodyMedium, body));
  m_width = sizeField(QStringLiteral("Width"), QStringLiteral("50"), body);
  m_height = sizeField(QStringLiteral("Height"), QStringLiteral("70"), body);
  sizeRow->addWidget(m_width);
  sizeRow->addWidget(makeLabel(QStringLiteral("\u00D7"), TextStyle::bodyMedium, body));
  sizeRow->addWidget(m_height);
  sizeRow->addStretch(1);
  column->addLayout(sizeRow);
  // Both texts are sent whichever field changed, so the state always receives the size as a pair.
  const auto sizeChanged = [this] { m_state->setSizeTexts(m_width->text(), m_height->text()); };
  connect(m_width->edit(), &QLineEdit::textChanged, this, sizeChanged);
  connect(m_height->edit(), &QLineEdit::textChanged, this, sizeChanged);
  column->addWidget(mutedRoleLabel(QStringLiteral("Enter the dimensions in stitches from the pattern."), body, true));

  // An empty layout that holds the place for the report card; showReport() fills it later without
  // disturbing the order of the column.
  m_reportSlot = new QVBoxLayout();
  m_reportSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(m_reportSlot);
  m_checking = new QWidget(body);
  auto* checkingRow = new QHBoxLayout(m_checking);
  checkingRow->setContentsMargins(0, 0, 0, 0);
  checkingRow->addWidget(new BusySpinner(18, m_checking));
  checkingRow->addWidget(makeLabel(QStringLiteral("Checking this PDF\u2026"), TextStyle::bodySmall, m_checking));
  checkingRow->addStretch(1);
  column->addWidget(m_checking);

  m_errorBox = new MessageBox("errorBox", body);
  m_errorBox->setObjectName(QStringLiteral("pdfSetupError"));
  column->addWidget(m_errorBox);
  m_statusLine = makeLabel(QString(), TextStyle::bodySmall, body);
  m_statusLine->setObjectName(QStringLiteral("pdfSetupStatus"));
  column->addWidget(m_statusLine);

  m_pagesSpinner = new BusySpinner(32, body);
  column->addWidget(m_pagesSpinner, 0, Qt::AlignHCenter);

  PageTileSource source;
  // The grid asks for a tile when it needs one and the answer is read from the state at that
  // moment, so a change in selection needs only a refresh of the grid.
  source.tile = [this](int page) {
    PageTile tile;
    tile.thumbnail = m_state->thumbnail(page);
    tile.chart = m_state->selectedPages().contains(page);
    tile.legend = m_state->legendPage() == page;
    if (const auto line = m_state->detectedRole(page)) tile.roleLabel = detectedRoleLabel(*line);
    return tile;
  };
  source.onTap = [this](int page) { m_state->togglePage(page); };
  source.onLegend = [this](int page) { m_state->toggleLegend(page); };
  source.onVisible = [this](int first, int last) { m_state->setVisiblePages(first, last); };
  m_grid = new PdfPageGrid(std::move(source), body);
  column->addWidget(m_grid, 1);
  // A new thumbnail redraws its own tile and does not go through refresh().
  connect(m_state, &PdfSetupState::thumbnailReady, m_grid, &PdfPageGrid::refreshPage);

  auto* footer = new QFrame(this);
  footer->setProperty("velmorinRole", QStringLiteral("bottomBar"));
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(16, 8, 16, 12);
  footerColumn->setSpacing(8);
  m_selection = makeLabel(QString(), TextStyle::bodyMedium, footer);
  m_selection->setObjectName(QStringLiteral("pdfSetupSelection"));
  m_selection->setWordWrap(true);
  footerColumn->addWidget(m_selection);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  m_manual = makeButton(ButtonKind::outlined, QStringLiteral("Manual corners"), MaterialIcon::crop, footer);
  m_find = makeButton(ButtonKind::outlined, QStringLiteral("Find pages automatically"), std::nullopt, footer);
  m_read = makeButton(ButtonKind::filled, QString(), std::nullopt, footer);
  m_read->setObjectName(QStringLiteral("readSelectedPages"));
  buttons->addWidget(m_manual);
  buttons->addStretch(1);
  buttons->addWidget(m_find);
  buttons->addWidget(m_read);
  footerColumn->addLayout(buttons);
  layout->addWidget(footer);

  connect(m_manual, &QPushButton::clicked, this, [this] {
    if (m_state->busy() || !Router::canOpen<ManualCornerRoute>()) return;
    openRoute(this, ManualCornerRoute{m_state->path(), std::nullopt});
  });
  // read(false) looks for the pages itself and needs no selection; read(true) uses the marked
  // pages, hence the test in the next handler.
  connect(m_find, &QPushButton::clicked, this, [this] { m_state->read(false); });
  connect(m_read, &QPushButton::clicked, this, [this] {
    if (m_state->hasSelection()) m_state->read(true);
  });
  connect(m_state, &PdfSetupState::chartReady, this, [this](const QString& chart, const QString& brand) {
    openChartViewer(this, chart, brand, true);
  });
  connect(m_state, &PdfSetupState::changed, this, &PdfSetupScreen::refresh);
  // Brings in whatever the state already held before its changed signal was connected.
  refresh();
}

// A widget can be shown many times; m_started lets the work begin once. The state is the timer's
// context, so the call is dropped if the state is destroyed first.
void PdfSetupScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_started) return;
  m_started = true;
  // After the first frame, so the page shows before any work starts.
  QTimer::singleShot(0, m_state, [state = m_state] { state->start(); });
}

void PdfSetupScreen::refresh() {
  const PdfSetupState& s = *m_state;
  const bool busy = s.busy();
  m_busySpinner->setVisible(busy);

  // Silences the combo box until the end of this method, while its list and index are set from the
  // state.
  const QSignalBlocker blocker(m_brandMenu);
  QStringList shown;
  for (int i = 0; i < m_brandMenu->count(); ++i) shown << m_brandMenu->itemText(i);
  // The list is rebuilt only when the brands differ, so an ordinary refresh leaves the items
  // alone.
  if (shown != s.brands()) {
    m_brandMenu->clear();
    m_brandMenu->addItems(s.brands());
  }
  const int current = s.brands().indexOf(s.brand());
  // indexOf() gives -1 for a brand that is not in the list; the first entry is then shown.
  m_brandMenu->setCurrentIndex(current >= 0 ? current : 0);
  m_brandMenu->setEnabled(!busy);

  showReport();
  // Shown only until there is a report: during a later analysis the existing card stays in view
  // instead.
  m_checking->setVisible(!s.analysis() && s.analyzing());
  m_errorBox->setText(s.error());
  m_statusLine->setText(s.status());
  m_statusLine->setVisible(!s.status().isEmpty());
  // With no pages and no error the PDF is still loading. With an error neither spinner nor grid is
  // shown, only the message.
  m_pagesSpinner->setVisible(s.pageCount() == 0 && s.error().isEmpty());
  m_grid->setVisible(s.pageCount() > 0);
  if (m_grid->pageCount() != s.pageCount()) m_grid->setPageCount(s.pageCount());
  m_grid->refreshAll();

  m_selection->setText(s.selectionSummary());
  m_manual->setEnabled(!busy && Router::canOpen<ManualCornerRoute>());
  m_find->setEnabled(!busy);
  m_read->setText(s.readButtonText());
  m_read->setEnabled(!busy && s.hasSelection());
}

void PdfSetupScreen::showReport() {
  const std::optional<AnalysisReport>& report = m_state->analysis();
  // Two empty optionals compare equal, so before the first analysis, and on each refresh with the
  // same report, the card is left as it is.
  if (report == m_shownReport) return;
  m_shownReport = report;
  // Deleting the card also takes it out of the layout. The pointer is cleared at once because
  // reportCard() must give null when no new card follows.
  delete m_card;
  m_card = nullptr;
  if (!report) return;
  // The card's callback keeps its own copy, so the sheet shows the report on the card even after
  // the state has replaced its analysis.
  const AnalysisReport shown = *report;
  // The sheet takes a future; a finished one lets it show a report that is already there.
  m_card = new ParseReportCard(shown, [this, shown] { showParseReportSheet(this, QtFuture::makeReadyFuture(shown)); },
                               this);
  m_card->setObjectName(QStringLiteral("pdfSetupReport"));
  m_reportSlot->addWidget(m_card);
}

// Launch::Sync runs the conversion where the target future finishes, or at once if it already has,
// without a thread pool.
QFuture<LibraryChoice> PdfSetupScreen::chooseDestination(const QString& base) {
  const QString source = m_state->path();
  // Reading again over a copy from this PDF replaces its progress: only when
  // the stitcher confirms it.
  return chooseLibraryTarget(this, LibraryTargetRequest{base, source, source, true})
      .then(QtFuture::Launch::Sync, &libraryChoiceOf);
}

}  // namespace velmorin::app

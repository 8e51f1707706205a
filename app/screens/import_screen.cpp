#include "app/screens/import_screen.h"

#include "app/controllers/import_errors.h"
#include "app/documents/chart_document.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/services/library_location.h"
#include "app/services/pattern_library.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/platform_paths.h"
#include "app/widgets/library_dialogs.h"
#include "app/documents/chart_source.h"
#include "app/services/image_transcode.h"
#include "app/services/incoming_files.h"
#include "app/util/future_watch.h"
#include "app/util/parse_brand.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_logo.h"
#include "app/widgets/velmorin_widgets.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace velmorin::app {
namespace {

constexpr int kSuccessSnackMs = 6000;
constexpr int kSavedProgressSnackMs = 8000;
constexpr int kSnackParts = 4;
constexpr int kLogoSide = 96;

// The work that outlives a screen (settling a written chart, choosing a
// brand) waits on the application object.
QObject* appContext() { return QCoreApplication::instance(); }

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// The thread brand the viewer reads an imported chart in; the viewer built
// ahead is only taken when it reads in this one too.
QString viewerBrand() { return QStringLiteral("DMC"); }

// The indeterminate progress line: a segment sliding along a track. Two
// small solid fills a frame, so that no frame of it waits on Qt's split
// painting work while the engine keeps the machine busy.
class BusyStrip : public QWidget {
 public:
  explicit BusyStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, [this] {
      m_step = (m_step + 1) % kSteps;
      update();
    });
  }

 protected:
  void showEvent(QShowEvent*) override { m_frames.start(); }
  void hideEvent(QHideEvent*) override { m_frames.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), currentTheme().color(ColorRole::surfaceContainerHighest));
    // The segment, a third of the track, enters on the left and leaves on the right.
    const int segment = std::max(1, width() / 3);
    const int left = (width() + segment) * m_step / kSteps - segment;
    painter.fillRect(QRect(left, 0, segment, height()).intersected(rect()), currentTheme().color(ColorRole::primary));
  }

 private:
  static constexpr int kFrameMs = 33;
  static constexpr int kSteps = 60;
  QTimer m_frames;
  int m_step = 0;
};

QLabel* twoLineName(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text, TextStyle::titleMedium, parent);
  label->setObjectName(QStringLiteral("importFileName"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  // At most two lines; a longer name is cut with an ellipsis.
  const QFontMetrics metrics(label->font());
  label->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
  label->setToolTip(text);
  return label;
}

}  // namespace

// --- Helpers of the run ----------------------------------------------------------

QString importExt(const QString& path) { return incomingExt(path); }

QFuture<LibraryTarget> chooseImportDestination(QWidget* context, const QString& base, const QString& source,
                                                const QString& namePath, EngineServices services) {
  return chooseLibraryTarget(context, LibraryTargetRequest{base, source, namePath, false}, services);
}

QFuture<QString> pickImportBrand(const QString& path, EngineServices services) {
  const QString fallback = QStringLiteral("DMC");
  if (importExt(path) != QLatin1String("pdf")) return QtFuture::makeReadyFuture(fallback);
  // Both questions go to the engine at once.
  QFuture<std::optional<QString>> detected = services.import->detectBrand(path);
  QFuture<QString> brand = Task(appContext(), services.chart->brands())
                               .then([detected](const QStringList& brands) mutable {
                                 return detected.then(QtFuture::Launch::Sync, [brands](const std::optional<QString>& named) {
                                   return resolveParseBrand(brands, named);
                                 });
                               })
                               .future();
  return recovered(brand, fallback);
}

QString importSnackbarText(const AnalysisReport& report, const ChartSummary& summary) {
  QStringList parts;
  if (report.verdict() == QLatin1String("caveats")) {
    parts << QStringLiteral("Some details need review");
  } else if (report.verdict() != QLatin1String("compatible")) {
    parts << QStringLiteral("Chart not found. Choose the pages manually.");
  }
  parts << QStringLiteral("Opened %1×%2").arg(summary.width()).arg(summary.height());
  parts << countText(quint64(summary.paletteSize()), QStringLiteral("color"), QStringLiteral("colors"));
  parts << parseReasonLines(report);
  return parts.mid(0, kSnackParts).join(QStringLiteral(" · "));
}

QFuture<ImportResult> settleImport(QFuture<ImportResult> engineAnswer, const QString& chosenPath,
                                   std::shared_ptr<TranscodedPng> picture, EngineServices services) {
  // The PNG stays until the engine has answered and the chart names the
  // chosen file; the screen's own hold may keep it longer.
  auto result = std::make_shared<std::optional<ImportResult>>();
  return Task(appContext(), std::move(engineAnswer))
      .then([result, chosenPath, picture](const ImportResult& answer) -> QFuture<void> {
        *result = answer;
        if (!answer.oxsPath() || !picture) return QtFuture::makeReadyFuture();
        // A chart whose source cannot be rewritten still opens and is registered.
        return recovered(recordChartSource(*answer.oxsPath(), chosenPath));
      })
      .then([result, chosenPath, services, picture] {
        const ImportResult& answer = **result;
        // Registered whether or not a screen still waits for it.
        if (answer.oxsPath()) {
          registerImportedChart(ImportedChart{*answer.oxsPath(), chosenPath, answer.summary().title(), std::nullopt}, services);
        }
        return answer;
      })
      .future();
}

// --- The screen ------------------------------------------------------------------

void ImportScreen::registerRoutes() {
  Router::registerPage<ImportRoute>([](const ImportRoute& route, RouteOpening<ImportRoute>&) -> QWidget* {
    return new ImportScreen(route);
  });
}

void ImportScreen::prepareAhead(QWidget* context) {
  if (context == nullptr) return;
  VelmorinHeroLogo::prepare(VelmorinLogoVariant::square, kLogoSide, context->devicePixelRatioF(), context);
  // The app bar's back icon: its drawing loads the icon font.
  QTimer::singleShot(0, context, [] { materialIcon(MaterialIcon::arrowBack, themeColor(ColorRole::onSurface)); });
  prepareTextStyles(context);
}

ImportScreen::ImportScreen(ImportRoute route, EngineServices services, QWidget* parent)
    : QWidget(parent), m_route(std::move(route)), m_services(services), m_parsePath(m_route.source) {
  setObjectName(QStringLiteral("importScreen"));
  // The engine reads the file for its brand while the screen is built and
  // first drawn; the rest of the import starts after that frame.
  m_brandAnswer = pickImportBrand(m_route.source, m_services);
  build();
}

ImportScreen::~ImportScreen() { dropViewerAhead(); }

void ImportScreen::buildViewerAhead() {
  if (m_viewerAhead) return;
  // Built on the UI thread while the engine imports on its own, so that it
  // is ready when the chart is; it has no parent until the navigator takes
  // it, and is never shown before.
  m_viewerAhead = new ChartViewerScreen(std::nullopt, viewerBrand());
}

void ImportScreen::dropViewerAhead() {
  if (m_viewerAhead && m_viewerAhead->parent() == nullptr) delete m_viewerAhead.data();
  m_viewerAhead.clear();
}

void ImportScreen::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Opening your pattern"), true, this));
  m_views = new QStackedWidget(this);
  layout->addWidget(m_views, 1);

  auto* runningPage = new QWidget(m_views);
  auto* outer = new QVBoxLayout(runningPage);
  outer->addStretch(1);
  auto* column = new QWidget(runningPage);
  column->setMaximumWidth(420);
  auto* inner = new QVBoxLayout(column);
  inner->setSpacing(16);
  inner->addWidget(new VelmorinHeroLogo(kLogoSide, VelmorinLogoVariant::square, column), 0, Qt::AlignHCenter);
  inner->addWidget(twoLineName(fileNameOf(m_route.source), column));
  auto* progress = new BusyStrip(column);
  progress->setObjectName(QStringLiteral("importProgress"));
  progress->setFixedHeight(4);
  inner->addWidget(progress);
  m_statusLabel = makeLabel(m_status, TextStyle::bodyMedium, column);
  m_statusLabel->setObjectName(QStringLiteral("importStatus"));
  m_statusLabel->setAlignment(Qt::AlignCenter);
  inner->addWidget(m_statusLabel);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(2);
  m_views->addWidget(runningPage);
}

void ImportScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_started) return;
  m_started = true;
  // After the first frame has been drawn.
  QTimer::singleShot(0, this, &ImportScreen::run);
}

void ImportScreen::setStatus(const QString& status) {
  m_status = status;
  m_statusLabel->setText(status);
  emit changed();
}

void ImportScreen::run() {
  const QString chosen = m_route.source;
  auto stopped = std::make_shared<bool>(false);
  auto target = std::make_shared<QString>();
  // The brand question depends on the chosen file alone (a converted picture
  // is read in the fallback brand, as the chosen picture would be): the
  // engine works on it while the library's place is found and chosen.
  QFuture<QString> brandAnswer = m_brandAnswer;
  // While the engine reads, the fonts of the viewer's text and of its
  // palette rows' symbols get ready.
  prepareTextStyles(this);
  PaletteRowTile::prepareAhead(this);

  QFuture<QString> parsed = QtFuture::makeReadyFuture(chosen);
  if (importNeedsTranscode(chosen)) {
    setStatus(QStringLiteral("Converting image…"));
    parsed = transcodeToPng(chosen);
  }
  Task(this, parsed)
      .guardedBy([stopped] { return !*stopped; })
      .holding(m_busy)
      .then([this, chosen](const QString& parsePath) {
        if (parsePath != chosen) {
          m_picture = std::make_shared<TranscodedPng>(parsePath);
          m_parsePath = parsePath;
          setStatus(QStringLiteral("Reading your pattern…"));
        }
        return libraryBaseDir();
      })
      .then([base = std::make_shared<QString>()](const QString& folder) {
        *base = folder;
        return ensureDirectory(libraryDir(folder)).then(QtFuture::Launch::Sync, [base] { return *base; });
      })
      .then([this, chosen](const QString& base) -> QFuture<LibraryTarget> {
        if (m_route.reimportTarget) {
          return QtFuture::makeReadyFuture(LibraryTarget{LibraryWrite{*m_route.reimportTarget}});
        }
        // The chosen file, not a converted PNG, is the chart's source.
        return chooseImportDestination(this, base, chosen, chosen, m_services);
      })
      .then([this, stopped, target, brandAnswer](const LibraryTarget& chosenTarget) {
        if (const auto* write = std::get_if<LibraryWrite>(&chosenTarget)) {
          *target = write->path;
          // The engine keeps what the brand's question read of a PDF for
          // the reading that follows it.
          return brandAnswer;
        }
        if (const auto* saved = std::get_if<LibraryOpenSaved>(&chosenTarget)) {
          openSavedProgress(saved->path);
        } else {
          closePage(this);
        }
        *stopped = true;
        return QtFuture::makeReadyFuture(QString());
      })
      .then([this, chosen, target](const QString& brand) {
        m_brand = brand;
        emit changed();
        QFuture<ImportResult> answer = m_services.import->importChart(ChartImport{m_parsePath, *target, brand});
        buildViewerAhead();
        return settleImport(answer, chosen, m_picture, m_services);
      })
      .then([this](const ImportResult& result) {
        if (!result.oxsPath()) {
          const std::optional<QString> kind = result.report().parseError();
          fail(importErrorExplanation(kind ? kind : std::optional<QString>(QStringLiteral("no_chart_found"))),
               result.report());
          return;
        }
        openChart(result);
      })
      .onFailed([this](std::exception_ptr error) { failWith(error); });
}

void ImportScreen::failWith(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ImageTranscodeException& transcode) {
    return fail(transcode.message());
  } catch (...) {
  }
  const QString text = exceptionText(error);
  qDebug().noquote() << "import failed:" << text;
  fail(importErrorExplanation(importErrorKind(text)));
}

void ImportScreen::fail(const QString& message, std::optional<AnalysisReport> report) {
  dropViewerAhead();
  m_running = false;
  m_error = message;
  m_report = std::move(report);
  showFailureView();
  emit changed();
}

void ImportScreen::showFailureView() {
  auto* page = new QWidget(m_views);
  QScrollArea* area = nullptr;
  QVBoxLayout* scrolling = makeScrollingColumn(page, &area, 0);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(area);
  auto* column = new QWidget();
  column->setMaximumWidth(560);
  auto* inner = new QVBoxLayout(column);
  inner->setContentsMargins(20, 24, 20, 24);
  inner->setSpacing(14);
  QLabel* heading = makeLabel(QStringLiteral("We couldn't find a chart automatically"), TextStyle::titleLarge, column);
  heading->setObjectName(QStringLiteral("importFailureHeading"));
  heading->setWordWrap(true);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  inner->addWidget(heading);
  inner->addWidget(twoLineName(fileNameOf(m_route.source), column));
  if (m_report) {
    const AnalysisReport report = *m_report;
    QPointer<ImportScreen> self(this);
    m_card = new ParseReportCard(report, [self, report] {
      if (self) showParseReportSheet(self, QtFuture::makeReadyFuture(report));
    }, column);
    inner->addWidget(m_card);
  } else {
    m_errorLabel = makeLabel(m_error.value_or(genericImportError()), TextStyle::bodyLarge, column);
    m_errorLabel->setObjectName(QStringLiteral("importError"));
    m_errorLabel->setWordWrap(true);
    inner->addWidget(m_errorLabel);
    QLabel* help = makeLabel(QStringLiteral("Choose the chart area and legend to help Velmorin read this pattern."),
                             TextStyle::bodyMedium, column);
    help->setWordWrap(true);
    inner->addWidget(help);
  }
  m_manual = makeButton(ButtonKind::filled, QStringLiteral("Set up manually"), MaterialIcon::crop, column);
  m_manual->setObjectName(QStringLiteral("setUpManually"));
  // The manual screens are offered once they are part of the program.
  const OpenRoute manual = manualRouteFor(importExt(m_route.source));
  m_manual->setEnabled((manual != OpenRoute::pdfSetup || Router::canOpen<PdfSetupRoute>()) &&
                       (manual != OpenRoute::rasterSetup || Router::canOpen<ManualCornerRoute>()));
  connect(m_manual, &QPushButton::clicked, this, &ImportScreen::setUpManually);
  inner->addWidget(m_manual);
  m_back = makeButton(ButtonKind::outlined, QStringLiteral("Go back"), std::nullopt, column);
  m_back->setObjectName(QStringLiteral("goBack"));
  connect(m_back, &QPushButton::clicked, this, [this] { closePage(this); });
  inner->addWidget(m_back);
  inner->addStretch(1);
  scrolling->addWidget(column, 0, Qt::AlignHCenter);
  m_failureView = page;
  m_views->addWidget(page);
  m_views->setCurrentWidget(page);
}

void ImportScreen::openChart(const ImportResult& result) {
  const QString brand = viewerBrand();
  // The engine draws the chart while the viewer is built.
  std::optional<PendingPreview> firstPreview =
      ChartDocument::askFirstPreviewAhead(*result.oxsPath(), brand, result.summary(), m_services);
  QPointer<QWidget> window = this->window();
  const AnalysisReport report = result.report();
  showSnackBar(window, importSnackbarText(report, result.summary()), kSuccessSnackMs,
               {QStringLiteral("Details"), [window, report] {
                  if (window) showParseReportSheet(window, QtFuture::makeReadyFuture(report));
                }});
  openRoute(this, ChartViewerRoute{*result.oxsPath(), brand, true, result.summary(), std::move(firstPreview),
                                   m_viewerAhead});
}

void ImportScreen::openSavedProgress(const QString& savedPath) {
  QPointer<QWidget> window = this->window();
  QPointer<PageNavigator> navigator = navigatorFor(this);
  const QString chosen = m_route.source;
  showSnackBar(window, QStringLiteral("Opened your saved progress"), kSavedProgressSnackMs,
               {QStringLiteral("Re-import"), [window, navigator, chosen, savedPath] {
                  if (!window) return;
                  showConfirmDialog(window,
                                    {QStringLiteral("replaceSavedProgressDialog"), QStringLiteral("Replace saved progress?"),
                                     QStringLiteral("Your marks will be lost."), QStringLiteral("Replace"), true},
                                    [window, navigator, chosen, savedPath](bool yes) {
                                      if (!yes) return;
                                      QWidget* context = navigator ? static_cast<QWidget*>(navigator.data()) : window.data();
                                      if (context != nullptr) openRoute(context, ImportRoute{chosen, savedPath});
                                    });
                }});
  openChartViewer(this, savedPath, viewerBrand(), true);
}

void ImportScreen::setUpManually() {
  switch (manualRouteFor(importExt(m_route.source))) {
    case OpenRoute::pdfSetup:
      if (!Router::canOpen<PdfSetupRoute>()) return;
      openRoute(this, PdfSetupRoute{m_route.source});
      break;
    case OpenRoute::rasterSetup:
      if (!Router::canOpen<ManualCornerRoute>()) return;
      // A converted picture is set up on its PNG, which goes on with it.
      if (m_picture) m_picture->keep();
      openRoute(this, ManualCornerRoute{m_parsePath, std::nullopt});
      break;
    default: return;
  }
  // The manual screen takes this one's place.
  if (PageNavigator* navigator = navigatorFor(this)) navigator->popPage(this);
}

}  // namespace velmorin::app

// The automatic import: a pattern PDF or a chart picture becomes a chart in
// the library without manual setup. The screen converts HEIC, HEIF and AVIF
// pictures to PNG, decides where in the library the chart goes, picks the
// thread brand, has the engine read the file and write the chart, then
// gives way to the chart viewer with a summary; when no chart is found it
// explains why and offers manual setup or a way back. Opened with
// ImportRoute; it starts by itself once it is first shown.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"
#include "app/services/library_destination.h"
#include "app/util/task.h"
#include "app/widgets/routes.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velmorin::app {

class ParseReportCard;
class TranscodedPng;

// Where an import's chart goes: a library file to write, a saved chart of
// the same source to open instead, or nowhere (the user cancelled).
// The library's choice for a chart read from `source` and named after
// `namePath`, asked over `context`.
QFuture<LibraryTarget> chooseImportDestination(QWidget* context, const QString& base, const QString& source,
                                                const QString& namePath, EngineServices services);

// A path's extension without its dot, lower-cased (empty without one).
QString importExt(const QString& path);

// The brand to read a file with: for a PDF the one its text names when it is
// a known brand, else (and for pictures, and whenever asking fails) "DMC".
QFuture<QString> pickImportBrand(const QString& path, EngineServices services);

// The success summary: verdict words where the reading has caveats, the
// size, the colours and the reason lines, at most four parts joined by " · ".
QString importSnackbarText(const AnalysisReport& report, const ChartSummary& summary);

// What an import that the engine answered leaves done, whether or not its
// screen is still shown: the chart records the chosen file as its source
// (not the converted PNG), is registered in the library, and the PNG is
// removed. Answers the engine's result once the chart is ready to open.
QFuture<ImportResult> settleImport(QFuture<ImportResult> engineAnswer, const QString& chosenPath,
                                   std::shared_ptr<TranscodedPng> transcoded, EngineServices services);

class ImportScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ImportScreen(ImportRoute route, EngineServices services = engineServices(), QWidget* parent = nullptr);
  ~ImportScreen() override;
  // The page of ImportRoute.
  static void registerRoutes();
  // Readies ahead what the screen's first frame draws (the logo at its size,
  // the fonts of the text styles), a piece at a time off the UI thread or in
  // idle turns of the event loop, for the windows of `context`.
  static void prepareAhead(QWidget* context);

  const QString& path() const { return m_route.source; }
  // The file handed to the engine: the converted PNG for a converted picture.
  const QString& parsePath() const { return m_parsePath; }
  const QString& status() const { return m_status; }
  bool running() const { return m_running; }
  const std::optional<AnalysisReport>& report() const { return m_report; }
  const std::optional<QString>& error() const { return m_error; }
  // The brand the engine was asked to read with (empty before).
  const QString& brand() const { return m_brand; }
  // The failure view's parts (null in the running view).
  ParseReportCard* reportCard() const { return m_card; }
  QLabel* errorLabel() const { return m_errorLabel; }
  QPushButton* manualButton() const { return m_manual; }
  QPushButton* backButton() const { return m_back; }

 signals:
  // Every change of status line or view.
  void changed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void run();
  void setStatus(const QString& status);
  void fail(const QString& message, std::optional<AnalysisReport> report = std::nullopt);
  void failWith(std::exception_ptr error);
  void openChart(const ImportResult& result);
  void openSavedProgress(const QString& savedPath);
  void setUpManually();
  void showFailureView();
  void buildViewerAhead();
  void dropViewerAhead();

  ImportRoute m_route;
  EngineServices m_services;
  QString m_parsePath;
  // The converted PNG, kept until this screen and the import are done with it.
  std::shared_ptr<TranscodedPng> m_picture;
  QString m_status = QStringLiteral("Reading your pattern…");
  bool m_running = true;
  std::optional<AnalysisReport> m_report;
  std::optional<QString> m_error;
  QString m_brand;
  bool m_started = false;
  // The brand question, asked as the screen is made.
  QFuture<QString> m_brandAnswer;
  // The viewer that shows the imported chart, built while the engine
  // imports; owned here until the navigator takes it.
  QPointer<QWidget> m_viewerAhead;
  BusyFlag m_busy;

  QStackedWidget* m_views = nullptr;
  QLabel* m_statusLabel = nullptr;
  QWidget* m_failureView = nullptr;
  ParseReportCard* m_card = nullptr;
  QLabel* m_errorLabel = nullptr;
  QPushButton* m_manual = nullptr;
  QPushButton* m_back = nullptr;
};

}  // namespace velmorin::app

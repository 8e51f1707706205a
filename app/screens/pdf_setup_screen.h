// The PDF page setup page: thumbnails of every page of a pattern PDF, on
// which the stitcher marks the chart pages and the legend page; the thread
// brand and the chart's size; the engine's analysis as a report card; and
// the readings "Read selected pages" and "Find pages automatically" into the
// library, or on to the manual corner screen. A page over its state object
// (PdfSetupState), opened with PdfSetupRoute.
#pragma once

#include "app/documents/pdf_setup_state.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmorin::app {

class AppBar;
class FormField;
class MessageBox;
class PdfPageGrid;

// The page tile's line for what the analysis found on a page: "Chart 88%"
// (or "Chart" without a confidence), "Legend", else "—".
QString detectedRoleLabel(const PageDiagnostic& line);

class PdfSetupScreen : public QWidget {
  Q_OBJECT
 public:
  // With `pages` null the platform's renderer draws the thumbnails; a
  // `chooser` stands in for the library's choice of destination.
  explicit PdfSetupScreen(const QString& path, std::unique_ptr<PdfPages> pages = nullptr,
                          PdfSetupState::DestinationChooser chooser = {}, EngineServices services = engineServices(),
                          QWidget* parent = nullptr);
  // The page of PdfSetupRoute.
  static void registerRoutes();

  PdfSetupState& state() { return *m_state; }
  PdfPageGrid* pageGrid() const { return m_grid; }
  QComboBox* brandMenu() const { return m_brandMenu; }
  FormField* widthField() const { return m_width; }
  FormField* heightField() const { return m_height; }
  QPushButton* readButton() const { return m_read; }
  QPushButton* findButton() const { return m_find; }
  QPushButton* manualButton() const { return m_manual; }
  QLabel* selectionLine() const { return m_selection; }
  QLabel* statusLine() const { return m_statusLine; }
  MessageBox* errorBox() const { return m_errorBox; }
  // The report card of the last analysis; null while there is none.
  QWidget* reportCard() const { return m_card; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void showReport();
  QFuture<LibraryChoice> chooseDestination(const QString& base);

  PdfSetupState* m_state = nullptr;
  bool m_started = false;
  AppBar* m_appBar = nullptr;
  QWidget* m_busySpinner = nullptr;
  QComboBox* m_brandMenu = nullptr;
  FormField* m_width = nullptr;
  FormField* m_height = nullptr;
  QVBoxLayout* m_reportSlot = nullptr;
  QWidget* m_card = nullptr;
  std::optional<AnalysisReport> m_shownReport;
  QWidget* m_checking = nullptr;
  MessageBox* m_errorBox = nullptr;
  QLabel* m_statusLine = nullptr;
  QWidget* m_pagesSpinner = nullptr;
  PdfPageGrid* m_grid = nullptr;
  QLabel* m_selection = nullptr;
  QPushButton* m_manual = nullptr;
  QPushButton* m_find = nullptr;
  QPushButton* m_read = nullptr;
};

}  // namespace velmorin::app

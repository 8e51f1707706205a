// The views of a reading's report (AnalysisReport): the compact card shown
// after an import or on a failed one, the full details, and the "Import
// details" sheet that shows them over a pending report. The views hold no
// state of their own: each shows the report it was given.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFrame>
#include <QFuture>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmorin::app {

// The verdict chip, the reason lines, the manual-setup hint where it helps,
// and the first three warnings. The "Import details" button is shown only
// with an `onDetails` action.
class ParseReportCard : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kCompactWarnings = 3;
  explicit ParseReportCard(const AnalysisReport& report, std::function<void()> onDetails = {},
                           QWidget* parent = nullptr);
  const AnalysisReport& report() const { return m_report; }
  // Null without an `onDetails` action.
  QPushButton* detailsButton() const { return m_details; }

 private:
  AnalysisReport m_report;
  QPushButton* m_details = nullptr;
};

// The whole report: verdict, confidence, reasons, the page table, the legend
// and colour-match summaries and every warning.
class ParseReportDetails : public QWidget {
  Q_OBJECT
 public:
  explicit ParseReportDetails(const AnalysisReport& report, QWidget* parent = nullptr);
  const AnalysisReport& report() const { return m_report; }

 private:
  AnalysisReport m_report;
};

// The body of the "Import details" sheet: a spinner while `pending` runs,
// then the details, or a sentence when the report could not be had.
class ParseReportSheetBody : public QWidget {
  Q_OBJECT
 public:
  explicit ParseReportSheetBody(QFuture<AnalysisReport> pending, QWidget* parent = nullptr);
  // Null until the report has come.
  ParseReportDetails* details() const { return m_details; }

 private:
  void showReport(const AnalysisReport& report);
  void showFailure();
  void clear();

  ParseReportDetails* m_details = nullptr;
};

// Opens the "Import details" sheet over `context`'s window for the pending
// report (a caller that holds one passes a ready future); the future
// answers when the sheet has closed.
QFuture<void> showParseReportSheet(QWidget* context, QFuture<AnalysisReport> pending);

}  // namespace velmorin::app

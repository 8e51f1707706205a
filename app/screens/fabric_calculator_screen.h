// The fabric calculator page: the chart's size in stitches (typed, or read
// from a chart file through the engine), the fabric count with the common
// counts as chips, over one or two threads and the margin on each edge in
// inches or centimetres give the design size and the fabric to cut, which
// "Copy measurements" puts on the clipboard. Results follow every keystroke;
// nothing is stored. A page of FabricCalculatorRoute.
#pragma once

#include "app/controllers/fabric_plan.h"
#include "app/services/chart_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velmorin::app {

class FormField;
class MessageBox;

// The fabric counts offered as chips.
inline constexpr int kFabricCountChips[] = {11, 14, 16, 18, 22, 25, 28, 32, 36, 40};

enum class MarginUnit { inches, centimetres };

// Asks for the chart file to read the size from; none when cancelled. May
// throw: the failure's text is shown.
using ChartFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
// The desktop's file dialog over the chart and picture files the engine reads.
ChartFilePicker desktopChartFilePicker();

class FabricCalculatorScreen : public QWidget {
  Q_OBJECT
 public:
  FabricCalculatorScreen(std::optional<qint64> widthStitches = std::nullopt,
                         std::optional<qint64> heightStitches = std::nullopt,
                         std::optional<QString> title = std::nullopt, ChartService* charts = nullptr,
                         ChartFilePicker pickChart = desktopChartFilePicker(), QWidget* parent = nullptr);
  // The page of FabricCalculatorRoute.
  static void registerRoutes();

  // The plan of the fields as they read now.
  FabricPlan plan() const;
  MarginUnit marginUnit() const { return m_unit; }
  int over() const { return m_over; }
  void setMarginUnit(MarginUnit unit);
  void setOver(int over);
  // Reads the size from a chart file the picker names.
  void fillFromChartFile();
  // Puts the measurements on the clipboard and says so.
  void copyMeasurements();

  FormField* widthField() const { return m_width; }
  FormField* heightField() const { return m_height; }
  FormField* countField() const { return m_count; }
  FormField* marginField() const { return m_margin; }
  QLabel* marginSuffix() const { return m_marginSuffix; }
  const QList<QPushButton*>& countChips() const { return m_chips; }
  QPushButton* overButton(int over) const { return over == 2 ? m_over2 : m_over1; }
  QPushButton* unitButton(MarginUnit unit) const { return unit == MarginUnit::centimetres ? m_centimetres : m_inches; }
  QPushButton* fromChartButton() const { return m_fromChart; }
  QPushButton* copyButton() const { return m_copy; }
  QLabel* fromLine() const { return m_from; }
  QLabel* stitchesPerInchLine() const { return m_perInch; }
  MessageBox* errorBox() const { return m_error; }
  std::optional<QString> busyText() const { return m_busy; }
  // The results card (hidden while the plan is not valid) and its texts in order.
  QWidget* resultsCard() const { return m_results; }
  QStringList resultTexts() const;

 signals:
  void stateChanged();

 private:
  void build();
  void refresh();
  std::optional<double> marginInches() const;

  std::optional<QString> m_title;
  ChartService* m_charts;
  ChartFilePicker m_pickChart;
  MarginUnit m_unit = MarginUnit::inches;
  int m_over = 1;
  std::optional<QString> m_busy;
  QString m_errorText;

  FormField* m_width = nullptr;
  FormField* m_height = nullptr;
  FormField* m_count = nullptr;
  FormField* m_margin = nullptr;
  QLabel* m_marginSuffix = nullptr;
  QLabel* m_from = nullptr;
  QLabel* m_perInch = nullptr;
  QList<QPushButton*> m_chips;
  QPushButton* m_over1 = nullptr;
  QPushButton* m_over2 = nullptr;
  QPushButton* m_inches = nullptr;
  QPushButton* m_centimetres = nullptr;
  QPushButton* m_fromChart = nullptr;
  MessageBox* m_error = nullptr;
  QWidget* m_busyRow = nullptr;
  QLabel* m_busyLabel = nullptr;
  QWidget* m_results = nullptr;
  QList<QLabel*> m_resultLabels;
  QPushButton* m_copy = nullptr;
};

}  // namespace velmorin::app

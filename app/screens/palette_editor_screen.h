// The palette editor: a page over the viewer listing a chart's threads (not
// the cloth), where a thread's code, name, colour and symbol are corrected,
// threads are added, removed or merged, and every thread is re-matched to
// another brand with a short-lived undo. The screen is the widgets over a
// ChartDocument of the chart, which makes every change through the engine and
// keeps only the list the engine returns.
#pragma once

#include "app/documents/chart_document.h"

#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmorin::app {

class MessageBox;

class PaletteEditorScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PaletteEditorScreen(QString chartPath, EngineServices services = engineServices(), QWidget* parent = nullptr);
  ~PaletteEditorScreen() override;
  ChartDocument* document() const { return m_document.get(); }
  // The page of PaletteEditorRoute.
  static void registerRoutes();

  // Re-matches every thread to `brand` after asking; undoable for 8 seconds.
  void changeBrand(const QString& brand);
  void addCluster();
  void editCluster(const PaletteEntry& entry);
  void removeCluster(const PaletteEntry& entry);

  QString errorText() const { return m_error.value_or(QString()); }
  QComboBox* brandSelector() const { return m_brandSelector; }
  QLineEdit* expectedCountField() const { return m_expected; }
  QString countChipText() const;

 signals:
  void stateChanged();

 private:
  void refreshUi();
  void rebuildBrandRow();
  void showError(const QString& text);
  // Runs a palette change; a failure shows `failure`.
  void change(QFuture<void> done, const QString& failure);

  std::unique_ptr<ChartDocument> m_document;
  std::optional<QString> m_error;

  QComboBox* m_brandSelector = nullptr;
  QLabel* m_countLabel = nullptr;
  QLineEdit* m_expected = nullptr;
  QLabel* m_countChip = nullptr;
  MessageBox* m_errorBox = nullptr;
  QVBoxLayout* m_rows = nullptr;
  QPushButton* m_addButton = nullptr;
};

}  // namespace velmorin::app

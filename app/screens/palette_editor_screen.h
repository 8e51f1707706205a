// The palette editor: a page over the viewer listing a chart's threads (not
// the cloth), where a thread's code, name, colour and symbol are corrected,
// threads are added, removed or merged, and every thread is re-matched to
// another brand with a short-lived undo. Every change is the engine's, made on
// the chart file; the editor keeps only the list the engine returns.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QWidget>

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
  explicit PaletteEditorScreen(QString chartPath, QWidget* parent = nullptr);
  ~PaletteEditorScreen() override;
  // The page of PaletteEditorRoute.
  static void registerRoutes();

  // Re-matches every thread to `brand` after asking; undoable for 8 seconds.
  void changeBrand(const QString& brand);
  // Puts the chart back as it was before the re-match, through the engine.
  void undoRebind(const QString& backupPath, const QString& previousBrand);
  void addCluster();
  void editCluster(const PaletteEntry& entry);
  void removeCluster(const PaletteEntry& entry);

  const QList<PaletteEntry>& entries() const { return m_entries; }
  // The threads shown: every entry but the cloth.
  QList<PaletteEntry> displayedEntries() const;
  QString currentBrand() const { return m_brand; }
  const QStringList& brandNames() const { return m_brandNames; }
  bool busy() const { return m_busy; }
  QString errorText() const { return m_error.value_or(QString()); }
  std::optional<QString> pendingBackup() const { return m_pendingBackup; }
  QComboBox* brandSelector() const { return m_brandSelector; }
  QLineEdit* expectedCountField() const { return m_expected; }
  QString countChipText() const;

 signals:
  void stateChanged();

 private:
  void bootstrap();
  void refreshUi();
  void rebuildBrandRow();
  void reloadEntries(const QString& brand, const QString& failure);
  void showError(const QString& text);
  std::optional<QString> snapshotForRebind();
  void discardSnapshot(const std::optional<QString>& path);

  QString m_path;
  QList<PaletteEntry> m_entries;
  QStringList m_brandNames;
  QString m_brand = QStringLiteral("DMC");
  bool m_busy = false;
  std::optional<QString> m_error;
  std::optional<QString> m_pendingBackup;

  QComboBox* m_brandSelector = nullptr;
  QLabel* m_countLabel = nullptr;
  QLineEdit* m_expected = nullptr;
  QLabel* m_countChip = nullptr;
  MessageBox* m_errorBox = nullptr;
  QVBoxLayout* m_rows = nullptr;
  QPushButton* m_addButton = nullptr;
};

}  // namespace velmorin::app

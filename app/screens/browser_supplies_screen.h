// The supplies page: the thread stash as a list to search, filter, add to,
// edit, remove from (with undo), back up and restore; opened for a chart, also
// that chart's thread checklist against the stash. A page of SuppliesRoute.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/controllers/browser_supplies_store.h"
#include "app/services/engine_services.h"
#include "app/widgets/text_save_target.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class FormField;

// The largest backup file the restore dialog reads.
inline constexpr qint64 kMaxBackupFileBytes = 4000000;

// Where the page's backups come from and go: the file to restore from (none
// when the user cancels) and the save of a backup.
struct SuppliesFiles {
  std::function<std::optional<QString>(QWidget* parent)> pickBackup;
  TextSaveTarget saveBackup;
};
// The desktop's file dialogs ("json" files to open; "Save stash backup" to
// save) and the file store's atomic write.
SuppliesFiles desktopSuppliesFiles(QWidget* parent);

// The add and edit form of one stash record.
class ThreadRecordDialog : public QFrame {
  Q_OBJECT
 public:
  ThreadRecordDialog(const std::optional<PaletteEntry>& color, const std::optional<InventoryItem>& existing);

  FormField* field(int index) const { return m_fields[index]; }  // in the form's order, 0 to 6
  QCheckBox* wishlistSwitch() const { return m_wishlist; }
  QLabel* errorLine() const { return m_error; }
  QPushButton* saveButton() const { return m_save; }
  QPushButton* cancelButton() const { return m_cancel; }
  // The record to save, or none with the error line set.
  std::optional<InventoryItem> read();
  void setSaving(bool saving);
  void setError(const QString& text);

 private:
  std::optional<PaletteEntry> m_color;
  std::optional<InventoryItem> m_existing;
  QList<FormField*> m_fields;
  QCheckBox* m_wishlist = nullptr;
  QLabel* m_error = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_cancel = nullptr;
};

// The restore form: a backup file or pasted text.
class StashRestoreDialog : public QFrame {
  Q_OBJECT
 public:
  StashRestoreDialog();
  QPushButton* chooseButton() const { return m_choose; }
  QPlainTextEdit* textField() const { return m_text; }
  QLabel* messageLine() const { return m_message; }
  QPushButton* restoreButton() const { return m_restore; }
  QPushButton* cancelButton() const { return m_cancel; }
  void setMessage(const QString& text);

 private:
  QPushButton* m_choose = nullptr;
  QPlainTextEdit* m_text = nullptr;
  QLabel* m_message = nullptr;
  QPushButton* m_restore = nullptr;
  QPushButton* m_cancel = nullptr;
};

class BrowserSuppliesScreen : public QWidget {
  Q_OBJECT
 public:
  BrowserSuppliesScreen(QList<PaletteEntry> entries, QString title, EngineServices services = engineServices(),
                        std::optional<SuppliesFiles> files = std::nullopt, QWidget* parent = nullptr);
  // The page of SuppliesRoute.
  static void registerRoutes();

  BrowserSuppliesStore& store() { return *m_store; }
  const QList<InventoryItem>& records() const { return m_records; }
  bool loading() const { return m_loading; }
  std::optional<QString> loadError() const { return m_loadError; }
  QPushButton* addButton() const { return m_add; }
  QPushButton* saveBackupButton() const { return m_saveBackup; }
  QPushButton* restoreButton() const { return m_restoreButton; }
  QPushButton* copyChecklistButton() const { return m_copy; }
  QLineEdit* searchField() const { return m_search; }
  QPushButton* lowStockChip() const { return m_lowChip; }
  QPushButton* wishlistChip() const { return m_wishChip; }
  // The rows shown: the chart's planned colours and the records that pass.
  struct ChartRow {
    QString title;
    QString subtitle;
    QToolButton* edit = nullptr;
  };
  struct RecordRow {
    QString title;
    QString subtitle;
    QToolButton* edit = nullptr;
    QToolButton* remove = nullptr;
  };
  const QList<ChartRow>& chartRows() const { return m_chartRows; }
  const QList<RecordRow>& recordRows() const { return m_recordRows; }
  bool checklistHeadingShown() const { return m_chartHeadingShown; }
  bool noMatchShown() const { return m_noMatchShown; }
  // The open dialogs, null when none.
  ThreadRecordDialog* recordDialog() const { return m_recordDialog; }
  StashRestoreDialog* restoreDialog() const { return m_restoreDialog; }

  void load();
  // The record dialog, for a palette row and/or a stored record.
  void edit(const std::optional<PaletteEntry>& color = std::nullopt,
            const std::optional<InventoryItem>& existing = std::nullopt);
  void remove(const InventoryItem& record);
  void restore();
  void exportBackup();
  void copyChecklist();

 signals:
  void stateChanged();

 private:
  void build();
  void rebuild();
  void showRecords();
  void saveRecord();
  void chooseBackupFile();
  void runRestore();

  QList<PaletteEntry> m_entries;
  QString m_title;
  EngineServices m_services;
  SuppliesFiles m_files;
  BrowserSuppliesStore* m_store = nullptr;
  QList<InventoryItem> m_records;
  bool m_loading = true;
  std::optional<QString> m_loadError;
  QString m_searchText;
  bool m_lowStockOnly = false;
  bool m_wishlistOnly = false;

  QWidget* m_spinner = nullptr;
  QWidget* m_body = nullptr;
  QLabel* m_errorLine = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_saveBackup = nullptr;
  QPushButton* m_restoreButton = nullptr;
  QPushButton* m_copy = nullptr;
  QLineEdit* m_search = nullptr;
  QPushButton* m_lowChip = nullptr;
  QPushButton* m_wishChip = nullptr;
  QVBoxLayout* m_chartColumn = nullptr;
  QVBoxLayout* m_recordColumn = nullptr;
  QList<ChartRow> m_chartRows;
  QList<RecordRow> m_recordRows;
  bool m_chartHeadingShown = false;
  bool m_noMatchShown = false;
  QPointer<ThreadRecordDialog> m_recordDialog;
  std::optional<InventoryItem> m_editing;
  QPointer<StashRestoreDialog> m_restoreDialog;
};

}  // namespace velmorin::app

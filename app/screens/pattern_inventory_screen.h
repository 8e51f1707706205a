// The "Patterns" tab: the stitcher's pattern library as the engine keeps it.
// Entries are listed, filtered by status and searched; added and edited in
// the pattern editor, removed after a question, and an entry's linked chart
// opens in the chart viewer. Imports elsewhere in the program show up at once
// (patternLibraryRevision). The screen keeps only the last list the engine
// gave: every save or removal answers the whole library, which replaces it.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"
#include "app/widgets/recents_picker.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class ElidedLabel;
class FormField;

// The stored status values in the order the filter chips show them.
const QStringList& patternStatusValues();
// The editor's label of a status value ("Wishlist"); the text itself for any
// other value.
QString patternStatusLabel(const QString& value);
// The entries that pass the status filter ("all", or a value compared with
// the entry's lower-cased status) and the search (trimmed, lower-cased, found
// in the title, designer, source or a tag), sorted by lower-cased title.
QList<PatternEntry> filterPatterns(const QList<PatternEntry>& entries, const QString& statusFilter,
                                   const QString& search);
// The Tags text cut at commas, each piece trimmed, empty pieces dropped;
// order, case and repeats as typed.
QStringList splitPatternTags(const QString& text);
// The source, fabric and finished size that are not empty, joined by " · ".
QString patternDetailsLine(const PatternEntry& entry);
// A text made fit for one line on screen: control characters become blanks.
// The stored text is never changed.
QString oneLineText(const QString& text);

// What the pattern editor's fields hold.
struct PatternEditorFields {
  QString title;
  QString designer;
  QString source;
  QString status = QStringLiteral("owned");
  QString tags;
  QString notes;
  QString fabric;
  QString finishedSize;
  QString dateAcquired;
  QString oxsPath;
};
// The entry to save from the fields: texts trimmed, tags split; the edited
// entry's id, photo and update time carried over (empty and 0 for a new one).
PatternEntry patternEntryFromFields(const std::optional<PatternEntry>& existing, const PatternEditorFields& fields);

// The add and edit form of a pattern. It answers the entry to save on Save,
// or nothing on Cancel or a dismissal.
class PatternEditorDialog : public QFrame {
  Q_OBJECT
 public:
  using Answer = std::function<void(std::optional<PatternEntry>)>;
  // Shows the dialog over `context`'s window; `existing` edits that entry.
  // `library` lists the recent charts offered before the file dialog.
  static PatternEditorDialog* open(QWidget* context, const std::optional<PatternEntry>& existing,
                                   LibraryService* library, OxsFilePicker pickFile, Answer answer);

  FormField* titleField() const { return m_title; }
  FormField* designerField() const { return m_designer; }
  FormField* sourceField() const { return m_source; }
  QComboBox* statusBox() const { return m_status; }
  FormField* tagsField() const { return m_tags; }
  FormField* fabricField() const { return m_fabric; }
  FormField* finishedSizeField() const { return m_finishedSize; }
  FormField* dateField() const { return m_dateAcquired; }
  QPlainTextEdit* notesField() const { return m_notes; }
  QString linkedChart() const { return m_oxsPath; }
  QString linkedChartShown() const;
  QToolButton* clearLinkButton() const { return m_clearLink; }
  QPushButton* chooseChartButton() const { return m_chooseChart; }
  QPushButton* saveButton() const { return m_save; }
  QPushButton* cancelButton() const { return m_cancel; }
  QString titleText() const;

  // The fields as they are now.
  PatternEditorFields fields() const;
  // Offers the recent OXS charts, then the file dialog, and links the one chosen.
  void pickChart();
  void setLinkedChart(const QString& path);

 private:
  PatternEditorDialog(const std::optional<PatternEntry>& existing, LibraryService* library, OxsFilePicker pickFile);
  void browseForChart();
  void close(std::optional<PatternEntry> result);

  std::optional<PatternEntry> m_existing;
  LibraryService* m_library = nullptr;
  OxsFilePicker m_pickFile;
  Answer m_answer;
  QString m_oxsPath;
  QLabel* m_heading = nullptr;
  FormField* m_title = nullptr;
  FormField* m_designer = nullptr;
  FormField* m_source = nullptr;
  QComboBox* m_status = nullptr;
  FormField* m_tags = nullptr;
  FormField* m_fabric = nullptr;
  FormField* m_finishedSize = nullptr;
  FormField* m_dateAcquired = nullptr;
  ElidedLabel* m_linkBox = nullptr;
  QToolButton* m_clearLink = nullptr;
  QPushButton* m_chooseChart = nullptr;
  QPlainTextEdit* m_notes = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_cancel = nullptr;
};

// One entry of the list: a tap opens its chart when it has one, else its
// editor.
class PatternRow : public QFrame {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> edit;
    std::function<void()> remove;
    std::function<void()> openChart;  // none without a linked chart
  };
  PatternRow(const PatternEntry& entry, const QColor& statusColor, Actions actions, QWidget* parent = nullptr);

  const PatternEntry& entry() const { return m_entry; }
  QToolButton* editButton() const { return m_edit; }
  QToolButton* removeButton() const { return m_remove; }
  bool opensChart() const { return static_cast<bool>(m_actions.openChart); }
  // Runs what a tap on the row runs.
  void tap();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PatternEntry m_entry;
  Actions m_actions;
  QToolButton* m_edit = nullptr;
  QToolButton* m_remove = nullptr;
};

class PatternInventoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PatternInventoryScreen(QWidget* parent = nullptr);
  PatternInventoryScreen(EngineServices services, OxsFilePicker pickFile, QWidget* parent = nullptr);
  ~PatternInventoryScreen() override;

  const QList<PatternEntry>& entries() const { return m_entries; }
  bool loading() const { return m_loading; }
  std::optional<QString> error() const { return m_error; }
  QString statusFilter() const { return m_statusFilter; }
  QLineEdit* searchField() const { return m_search; }
  QToolButton* refreshButton() const { return m_refreshButton; }
  QPushButton* addButton() const { return m_addButton; }
  // The filter chips: "All", then one per status value.
  const QList<QPushButton*>& filterChips() const { return m_chips; }
  // The rows shown, in order.
  QList<PatternRow*> rows() const;
  // The title of the empty view when it is shown, else empty.
  QString emptyTitle() const { return m_emptyTitle; }
  QPushButton* importButton() const { return m_importButton; }
  // The error text as shown in place of the list, empty when none is shown.
  QString shownError() const;
  // The colour of a status chip on this screen.
  QColor statusColor(const QString& status) const;

  // Reads the library again.
  void refresh();
  // The editor: adds a new entry, or edits `existing`.
  void openEditor(const std::optional<PatternEntry>& existing = std::nullopt);
  // Asks, then removes the entry from the library (its chart file stays).
  void removeEntry(const PatternEntry& entry);
  // Opens the entry's linked chart in the viewer and reloads once it closed.
  void openChart(const PatternEntry& entry);
  void setStatusFilter(const QString& value);

 signals:
  // The screen's state changed (a load, a change or a filter).
  void stateChanged();

 private:
  void build();
  void rebuild();
  void takeLibrary(const QList<PatternEntry>& entries);
  QWidget* makeEmptyView(QWidget* parent);

  EngineServices m_services;
  OxsFilePicker m_pickFile;
  QList<PatternEntry> m_entries;
  bool m_loading = true;
  std::optional<QString> m_error;
  QString m_statusFilter = QStringLiteral("all");
  quint64 m_generation = 0;

  QToolButton* m_refreshButton = nullptr;
  QPushButton* m_addButton = nullptr;
  QWidget* m_spinner = nullptr;
  QLabel* m_errorView = nullptr;
  QWidget* m_body = nullptr;
  QWidget* m_progressBar = nullptr;
  QLineEdit* m_search = nullptr;
  QList<QPushButton*> m_chips;
  QVBoxLayout* m_rows = nullptr;
  QString m_emptyTitle;
  QPushButton* m_importButton = nullptr;
};

}  // namespace velmorin::app

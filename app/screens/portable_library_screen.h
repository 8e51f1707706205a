// The portable library screen: the portable projects kept on this device,
// newest first, with a search by title. From here a chart, PDF, picture of a
// chart or photo is imported, a blank chart or the sample opened, a project
// opened or removed, and the whole library backed up or a backup restored as
// copies. Every action runs as one operation at a time with the screen busy;
// an opened project keeps it busy until its screen closes, and the list is
// read again after every operation. Opened with PortableLibraryRoute.
#pragma once

#include "app/portable/portable_project_store.h"
#include "app/widgets/text_save_target.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class PortableLibraryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PortableLibraryScreen(PortableProjectStore store = PortableProjectStore(), QWidget* parent = nullptr);
  static void registerRoutes();

  // A file the user picked: its name and its bytes (none when it could not be read).
  struct PickedFile {
    QString name;
    std::optional<QByteArray> bytes;
  };
  // Asks for one file of the given extensions; none when the user cancelled
  // (the desktop's open dialog by default).
  using FilePicker = std::function<std::optional<PickedFile>(const QStringList& extensions)>;
  void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }
  // Where downloads are saved (the desktop's save dialog by default).
  void setSaveTarget(TextSaveTarget target) { m_saveTarget = std::move(target); }

  const QList<PortableProject>& projects() const { return m_projects; }
  // The projects whose title holds the search text, without regard to case.
  QList<PortableProject> shownProjects() const;
  std::optional<QString> error() const { return m_error; }
  bool busy() const { return m_busy; }

  // Reads the library again; a failure keeps the list shown.
  void reload();
  void setQuery(const QString& query);
  // The actions, each one operation (ignored while another runs).
  void importChart(bool photo = false);
  void createBlank();
  void trySample();
  void openProject(const PortableProject& project);
  // Asks first.
  void removeProject(const PortableProject& project);
  void downloadLibraryBackup();
  void restoreBackup();

  QLineEdit* searchField() const { return m_search; }
  QLabel* errorLabel() const { return m_errorLabel; }
  QLabel* emptyLabel() const { return m_empty; }
  QProgressBar* busyBar() const { return m_busyBar; }
  QToolButton* menuButton() const { return m_menuButton; }

 signals:
  // The list, the busy state or the error changed.
  void stateChanged();

 private:
  void buildUi();
  void refresh();
  void operation(std::function<QFuture<void>()> task);
  QFuture<void> load();

  PortableProjectStore m_store;
  QList<PortableProject> m_projects;
  std::optional<QString> m_error;
  bool m_busy = false;
  QString m_query;
  FilePicker m_pickFile;
  TextSaveTarget m_saveTarget;

  QToolButton* m_refresh = nullptr;
  QToolButton* m_menuButton = nullptr;
  QList<QPushButton*> m_actions;
  QLineEdit* m_search = nullptr;
  QProgressBar* m_busyBar = nullptr;
  QLabel* m_errorLabel = nullptr;
  QLabel* m_empty = nullptr;
  QVBoxLayout* m_rows = nullptr;
};

}  // namespace velmorin::app

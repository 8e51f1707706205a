// The "Stitch" tab, where work begins: open a pattern of any kind, the recent
// charts, the saved charts and supplies, and the other ways in (tour, sample
// chart, scanning paper, manual corners, the empty viewer). Its app bar
// carries the tour button and the account chip.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"
#include "app/util/task.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QGridLayout;

namespace velmorin::app {

class AccountChip;
class AuthService;

// The user text for a failed open: the sentence of its error kind.
QString homeErrorText(std::exception_ptr error);

class StitchHomeScreen : public QWidget {
  Q_OBJECT
 public:
  // Over the process's account service.
  explicit StitchHomeScreen(QWidget* parent = nullptr);
  StitchHomeScreen(AuthService& service, QWidget* parent = nullptr);

  QToolButton* tourButton() const { return m_tourButton; }
  AccountChip* accountChip() const { return m_chip; }

  // The open button's work after the file dialog.
  void openChosenFile(const QString& path);
  void openOxsPath(const QString& path);
  void openRecent(const QString& storedPath);
  void openSample();
  void scanPaper();
  void reloadRecents();
  void clearRecents();

  bool busy() const { return m_busy.isSet(); }
  QString errorText() const { return m_error.value_or(QString()); }
  QString errorDetails() const { return m_errorDetails.value_or(QString()); }
  void dismissError();
  const QList<RecentFileEntry>& recents() const { return m_recents; }
  // The recent rows shown (at most 8) and the "more" button, when shown.
  QList<QPushButton*> recentRows() const;
  QPushButton* moreRecentsButton() const { return m_more; }
  QPushButton* actionTile(const QString& title) const;

 signals:
  void stateChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build(AuthService& service);
  void refreshUi();
  void setError(const QString& text, std::optional<QString> details = std::nullopt);
  void showRecents(const QList<RecentFileEntry>& listed);
  // Opens the viewer on `path` (none: empty) and reloads the recents once it has closed.
  void openViewerAndWait(std::optional<QString> path);

  EngineServices m_services;
  BusyFlag m_busy;
  std::optional<QString> m_error;
  std::optional<QString> m_errorDetails;
  QList<RecentFileEntry> m_recents;

  QToolButton* m_tourButton = nullptr;
  AccountChip* m_chip = nullptr;
  QPushButton* m_openButton = nullptr;
  QPushButton* m_savedCharts = nullptr;
  QPushButton* m_supplies = nullptr;
  QWidget* m_recentCard = nullptr;
  QVBoxLayout* m_recentRows = nullptr;
  QPushButton* m_more = nullptr;
  QGridLayout* m_tiles = nullptr;
  QList<QPushButton*> m_tileButtons;
  QWidget* m_errorCard = nullptr;
  QLabel* m_errorLabel = nullptr;
  QPushButton* m_detailsToggle = nullptr;
  QLabel* m_detailsLabel = nullptr;
};

}  // namespace velmorin::app

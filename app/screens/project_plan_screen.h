// A chart's project plan: the threads its remaining stitches need, each set
// against the stash, with a search, a "Check stock" filter, the way to plan
// the fabric size, and the checklist to copy. The stash is read again only
// through the reload it is given, and never written. A page of
// ProjectPlanRoute.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/controllers/project_plan.h"

#include <QFuture>
#include <QList>
#include <QString>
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

struct ProjectPlanInputs {
  QString title;
  qint64 width = 0;   // stitches
  qint64 height = 0;  // stitches
  QList<PaletteEntry> entries;
  std::optional<QList<PaletteInventoryStatus>> statuses;  // none: the stash could not be read
  std::function<QFuture<QList<PaletteInventoryStatus>>()> reloadStatuses;
};

class ProjectPlanScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProjectPlanScreen(ProjectPlanInputs inputs, QWidget* parent = nullptr);
  // The page of ProjectPlanRoute.
  static void registerRoutes();

  // The plan of the palette and the statuses as they are now.
  ProjectPlan plan() const { return ProjectPlan(m_inputs.entries, m_statuses); }
  bool loading() const { return m_loading; }
  std::optional<QString> stashError() const { return m_stashError; }

  // Asks for the stash statuses again.
  void refreshStash();
  // Puts the checklist on the clipboard and says so.
  void copyChecklist();

  QToolButton* refreshButton() const { return m_refresh; }
  QToolButton* copyButton() const { return m_copy; }
  QPushButton* fabricButton() const { return m_fabric; }
  QLineEdit* searchField() const { return m_search; }
  QPushButton* checkStockChip() const { return m_checkStock; }
  QLabel* remainingLine() const { return m_remaining; }
  QProgressBar* progressBar() const { return m_progress; }
  QLabel* progressLine() const { return m_progressLine; }
  QLabel* stashLine() const { return m_inStash; }
  // The unknown-stock line; hidden while every remaining colour has a status.
  QLabel* warningLine() const { return m_warning; }
  // The line standing in for the cards when none shows; hidden otherwise.
  QLabel* emptyLine() const { return m_empty; }
  // The colour cards shown, in order: label, palette name, counts, stash line.
  struct ColorCard {
    QString label;
    QString name;
    QString counts;
    QString stash;
  };
  const QList<ColorCard>& colorCards() const { return m_cards; }

 signals:
  void stateChanged();

 private:
  void build();
  void rebuild();
  QWidget* colorCard(const PlannedColor& color, ColorCard* shown);

  ProjectPlanInputs m_inputs;
  std::optional<QList<PaletteInventoryStatus>> m_statuses;
  bool m_loading = false;
  std::optional<QString> m_stashError;
  QString m_searchText;
  bool m_checkStockOnly = false;

  QToolButton* m_refresh = nullptr;
  QToolButton* m_copy = nullptr;
  QPushButton* m_fabric = nullptr;
  QLineEdit* m_search = nullptr;
  QPushButton* m_checkStock = nullptr;
  QLabel* m_remaining = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_progressLine = nullptr;
  QLabel* m_inStash = nullptr;
  QLabel* m_warning = nullptr;
  QProgressBar* m_loadingBar = nullptr;
  QVBoxLayout* m_cardColumn = nullptr;
  QLabel* m_empty = nullptr;
  QList<ColorCard> m_cards;
};

}  // namespace velmorin::app

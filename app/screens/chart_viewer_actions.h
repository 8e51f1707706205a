// The chart viewer's commands as QActions, each with its key sequence and
// its state bound to the document: the toolbar of the wide layout, the
// overflow menu and the keys all trigger the same actions. The flows the side
// actions start (saving an editable copy, re-reading from the source, the
// project plan, other pages) live here too.
#pragma once

#include <QFuture>
#include <QObject>

#include <array>
#include <optional>

class QAction;

namespace velmorin::app {

class ChartDocument;
class ChartViewerScreen;

// What the viewer's overflow menu can do, in the menu's order.
enum class ViewerMenuAction {
  largerCells,
  smallerCells,
  toggleCellColors,
  toggleSymbols,
  toggleEmbeddedFont,
  toggleSpanMode,
  toggleSpanUnmark,
  paletteEditor,
  portableCopy,
  projectInfo,
  saveAsOxs,
  parseReport,
  shoppingList,
  fabricCalculator,
  projectPlan,
  toggleKeepAwake,
  fitToScreen,
  openChart,
};
inline constexpr int kViewerMenuActionCount = int(ViewerMenuAction::openChart) + 1;

// What the viewer says once an editable copy is saved: where it went.
QString savedCopyMessage(const QString& path);

class ChartViewerActions : public QObject {
  Q_OBJECT
 public:
  explicit ChartViewerActions(ChartViewerScreen& screen);

  QAction* action(ViewerMenuAction which) const { return m_menu[std::size_t(which)]; }
  QAction* undoAction() const { return m_undo; }
  // I: the cell inspector on the last cell tapped or selected.
  QAction* inspectAction() const { return m_inspect; }
  // Escape: area marking off, else the filter off.
  QAction* leaveModeAction() const { return m_leaveMode; }

  // Every action's text, tooltip, state and whether it is offered for this chart.
  void refresh();
  // The menu's items shown now for the layout, in order.
  QList<QAction*> menuActions(bool narrow) const;
  // The wide toolbar's actions in order (each button shown while its action is offered).
  QList<QAction*> toolbarActions() const;

  void pickFile();
  void saveAsOxs();
  void reparseFromSource();
  void openProjectPlan();
  void takeViewerTour();

 private:
  QAction* make(const QString& text);
  void connectActions();
  // Once the page has closed, the document learns that the chart may have
  // changed behind it.
  void afterChartPage(QFuture<void> closed);

  ChartViewerScreen& m_screen;
  ChartDocument& m_document;
  std::array<QAction*, kViewerMenuActionCount> m_menu{};
  QAction* m_undo = nullptr;
  QAction* m_inspect = nullptr;
  QAction* m_leaveMode = nullptr;
  std::optional<bool> m_spanIconUnmarks;  // the colour the area icon was last drawn in
};

}  // namespace velmorin::app

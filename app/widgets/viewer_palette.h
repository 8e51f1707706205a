// The chart viewer's palette: the side panel of the wide layout, the sheet of
// the narrow one, and the thread checklist that can fill the wishlist. Rows
// filter the chart by their colour, and mark or unmark the whole colour.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFrame>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class ChartCanvas;
class ChartDocument;
class PaletteRowTile;

class ViewerPalettePanel : public QFrame {
  Q_OBJECT
 public:
  ViewerPalettePanel(ChartDocument& document, ChartCanvas& canvas, QWidget* parent = nullptr);

  // Builds the rows again from the document.
  void refresh();
  QList<PaletteRowTile*> rows() const;
  // The whole-colour action of the row at `position` (none: past the end, a
  // view-only chart, a colour without stitches).
  std::function<void()> toggleAllCallback(int position);
  // Filters by the row's colour, or shows every colour when it is the filtered one.
  void toggleFilterAt(int position);
  // Zooms onto the next group of the filtered colour.
  void zoomToNextCluster();

  // The palette as a sheet over the window (the narrow layout).
  void showSheet();
  // The thread checklist; colours without a stash status ask for the project plan instead.
  void showChecklist();
  // Puts the colours on the wishlist, one after another; `done` runs before the result is shown.
  void addToWishlist(const QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>>& pairs,
                     std::function<void()> done);

 signals:
  void projectPlanWanted();

 private:
  // Fills `rows` with the rows shown; `closeFirst` runs before a row's action.
  void fillRows(QVBoxLayout* rows, const std::function<void(std::function<void()>)>& closeFirst);

  // What the rows were last built from: they are built again only when it changes.
  struct Shown {
    QList<PaletteEntry> palette;
    QList<PaletteInventoryStatus> statuses;
    std::optional<qint64> filter;
    bool remainingOnly = false;
    bool editable = false;
    bool operator==(const Shown&) const = default;
  };

  ChartDocument& m_document;
  ChartCanvas& m_canvas;
  std::optional<Shown> m_shown;
  QVBoxLayout* m_rows = nullptr;
  QToolButton* m_nextCluster = nullptr;
  QPushButton* m_showAll = nullptr;
  QPushButton* m_remaining = nullptr;
};

}  // namespace velmorin::app

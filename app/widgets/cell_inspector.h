// The cell inspector: what lies at one cell (its thread and the nearest
// threads of the viewer's brand), and the choice to give the cell another
// palette colour or clear it to fabric.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFrame>
#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

namespace velmorin::app {

struct InspectResult {
  enum class Action { reassign, unset };
  Action action = Action::unset;
  std::optional<qint64> palindex;  // set for reassign
};

// The inspector's title: the cell counted from 1, as the grid cursor's label.
QString cellInspectorTitle(qint64 x, qint64 y);

// The nearest threads of the brand with the cell's own thread first, where
// the list holds it (its number, without the brand in front, is the code).
QList<BrandCodeInfo> nearestOwnThreadFirst(const CellInspection& inspection, const QString& brand);

class CellInspectorPanel : public QFrame {
  Q_OBJECT
 public:
  CellInspectorPanel(const CellInspection& inspection, const QList<PaletteEntry>& palette, const QString& brand,
                     QWidget* parent = nullptr);
  QComboBox* entryChoice() const { return m_choice; }
  QPushButton* applyButton() const { return m_apply; }
  QPushButton* unsetButton() const { return m_unset; }
  QPushButton* cancelButton() const { return m_cancel; }
  // Closes with no result (Cancel, a dismissal).
  void cancel() { finish(std::nullopt); }

 signals:
  // Emitted once: the chosen edit, or none for Cancel or a dismissal.
  void finished(std::optional<InspectResult> result);

 private:
  void finish(std::optional<InspectResult> result);
  QComboBox* m_choice = nullptr;
  QPushButton* m_apply = nullptr;
  QPushButton* m_unset = nullptr;
  QPushButton* m_cancel = nullptr;
  bool m_finished = false;
};

// Shows the inspector over `context`'s window; `done` gets its result.
CellInspectorPanel* showCellInspector(QWidget* context, const CellInspection& inspection,
                                      const QList<PaletteEntry>& palette, const QString& brand,
                                      std::function<void(std::optional<InspectResult>)> done);

}  // namespace velmorin::app

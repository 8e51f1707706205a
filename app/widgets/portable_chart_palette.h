// The thread list of the portable chart screen: a row of chips ("Show all
// (0)", the Remaining filter and, while editing, "Add color"), then one row per
// listed thread with its swatch and symbol, its number (led by its number key
// for the first nine), its name and progress, and, while editing, a button
// that edits the colour. A tap on a row makes its colour the working colour.
// Rows are painted on demand, so a large palette stays light.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFrame>

#include <optional>

class QListWidget;
class QPushButton;

namespace velmorin::app {

class PortableChartScreenState;

class PortableChartPalette : public QFrame {
  Q_OBJECT
 public:
  // The side of a row's swatch, and the room of its edit button.
  static constexpr int kSwatchSize = 32;
  static constexpr int kEditButtonWidth = 34;

  explicit PortableChartPalette(PortableChartScreenState& state, QWidget* parent = nullptr);

  // Builds the chips and rows again from the state (only what changed).
  void refresh();

  QPushButton* showAllChip() const { return m_showAll; }
  QPushButton* remainingChip() const { return m_remaining; }
  QPushButton* addColorChip() const { return m_addColor; }
  QListWidget* list() const { return m_list; }
  // The entry of the listed row at `position`.
  std::optional<PaletteEntry> entryAt(int position) const;
  // Where the edit button of the row at `position` lies in the list's viewport (empty while not editing).
  QRect editButtonRect(int position) const;

 signals:
  // "Add color" was pressed.
  void addRequested();
  // The edit button of a row was pressed.
  void editRequested(const PaletteEntry& entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PortableChartScreenState& m_state;
  QPushButton* m_showAll = nullptr;
  QPushButton* m_remaining = nullptr;
  QPushButton* m_addColor = nullptr;
  QListWidget* m_list = nullptr;
  QList<PaletteEntry> m_entries;
  QString m_shown;
};

}  // namespace velmorin::app

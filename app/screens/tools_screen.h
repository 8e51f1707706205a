// The "Tools" tab: the planning tools as large cards, each opening its page.
#pragma once

#include "app/services/engine_services.h"
#include "app/widgets/recents_picker.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace velmorin::app {

class ToolsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ToolsScreen(QWidget* parent = nullptr);
  ToolsScreen(LibraryService* library, OxsFilePicker pickOxs, QWidget* parent = nullptr);

  // Asks which chart is meant (its recent OXS charts, or any OXS file) and
  // opens its project information.
  void openProjectInfo();

  // The cards in order: "Fabric calculator", "Project info".
  const QList<QPushButton*>& toolCards() const { return m_cards; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  // Asks for any OXS file and opens its project information.
  void browseForOxs();
  LibraryService* m_library;
  OxsFilePicker m_pickOxs;
  class QVBoxLayout* m_column = nullptr;
  QList<QPushButton*> m_cards;
};

}  // namespace velmorin::app

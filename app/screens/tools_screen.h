// The "Tools" tab: the planning tools as large cards, each opening its page.
#pragma once

#include <QList>
#include <QWidget>

class QPushButton;

namespace velmorin::app {

class ToolsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ToolsScreen(QWidget* parent = nullptr);

  // The cards in order: "Fabric calculator", "Project info".
  const QList<QPushButton*>& toolCards() const { return m_cards; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  // Asks for an OXS chart and opens its project information.
  void browseForProjectInfo();
  class QVBoxLayout* m_column = nullptr;
  QList<QPushButton*> m_cards;
};

}  // namespace velmorin::app

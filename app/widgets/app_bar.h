// The bar at the top of a page: a back button on pushed pages, the title and
// action buttons at the right.
#pragma once

#include <QFrame>

class QHBoxLayout;
class QToolButton;

namespace velmorin::app {
class ElidedLabel;
}

namespace velmorin::app {

class AppBar : public QFrame {
  Q_OBJECT
 public:
  // A title text in the app-bar title style; `back` adds the back button.
  AppBar(const QString& title, bool back, QWidget* parent = nullptr);
  // A title widget (the home screen's logo title).
  AppBar(QWidget* title, bool back, QWidget* parent = nullptr);

  void addAction(QWidget* action);
  QString titleText() const { return m_titleText; }
  // Changes a text title.
  void setTitle(const QString& title);
  // With `leaves` false the back button only asks (backRequested): the page
  // decides when it closes.
  void setBackLeavesPage(bool leaves) { m_backLeaves = leaves; }

 signals:
  void backRequested();

 private:
  void build(QWidget* title, bool back);
  QHBoxLayout* m_layout = nullptr;
  ElidedLabel* m_titleLabel = nullptr;
  QString m_titleText;
  bool m_backLeaves = true;
};

}  // namespace velmorin::app

/*
 * Lays out a bar in one row: an optional back button, the title, then the added actions. Both
 * constructors end in build(), which makes the layout that addAction() relies on.
 */
#include "app/widgets/app_bar.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace velmorin::app {

AppBar::AppBar(const QString& title, bool back, QWidget* parent) : QFrame(parent), m_titleText(title) {
  // Made without a parent; adding it to the bar's layout in build() gives it one.
  auto* label = new ElidedLabel(title);
  label->setFont(textStyle(TextStyle::appBarTitle));
  label->setAccessibleName(title);
  m_titleLabel = label;
  build(label, back);
}

void AppBar::setTitle(const QString& title) {
  m_titleText = title;
  // Without a label of its own the bar just keeps the text.
  if (m_titleLabel == nullptr) return;
  m_titleLabel->setFullText(title);
  m_titleLabel->setAccessibleName(title);
}

AppBar::AppBar(QWidget* title, bool back, QWidget* parent) : QFrame(parent) { build(title, back); }

void AppBar::build(QWidget* title, bool back) {
  setProperty("velmorinRole", QStringLiteral("appBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedHeight(64);
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(back ? 4 : 16, 8, 12, 8);
  m_layout->setSpacing(8);
  if (back) {
    QToolButton* backButton = makeIconButton(MaterialIcon::arrowBack, QStringLiteral("Back"), this);
    connect(backButton, &QToolButton::clicked, this, [this] {
      // Members are read after the signal, so a directly connected slot must not delete the bar.
      emit backRequested();
      if (!m_backLeaves) return;
      if (PageNavigator* navigator = PageNavigator::of(this)) navigator->popPage(navigator->currentWidget());
    });
    m_layout->addWidget(backButton);
  }
  // The stretch gives the title all spare width, which keeps later actions at the far end in the
  // order they are added.
  m_layout->addWidget(title, 1);
}

void AppBar::addAction(QWidget* action) { m_layout->addWidget(action); }

}  // namespace velmorin::app

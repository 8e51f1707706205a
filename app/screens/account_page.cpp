/*
 * Lays out the part shared by the account screens: an app bar on top and, below it, a scroll area
 * whose centred column starts with logo, heading, line and email field. Heading and line are left
 * empty; the caller fills them through the returned pointers and appends its own widgets to the
 * column.
 */
#include "app/screens/account_page.h"

#include "app/controllers/account_rules.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/velmorin_logo.h"
#include "app/widgets/velmorin_widgets.h"

#include <QLabel>
#include <QLineEdit>

#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {

AccountPageParts buildAccountPage(QWidget* screen, const QString& title, int logoSize) {
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* appBar = new AppBar(title, true, screen);
  layout->addWidget(appBar);

  auto* scroll = new QScrollArea(screen);
  // The content follows the viewport's width, which lets the column shrink in a narrow window;
  // there is no horizontal scroll bar to reach anything wider.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget();
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(24, 24, 24, 24);
  auto* column = new QWidget(content);
  column->setMaximumWidth(400);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(14);
  // Only a vertical alignment: the column fills the width up to its maximum.
  row->addStretch(1);
  // The large factor gives the column nearly all the width until it reaches 400. With 800 pixels,
  // 752 remain inside the margins: the column takes 400 and each side stretch about 176.
  row->addWidget(column, 1000, Qt::AlignTop);
  row->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  columnLayout->addWidget(new VelmorinHeroLogo(logoSize, VelmorinLogoVariant::vLetter), 0, Qt::AlignHCenter);
  QLabel* heading = makeLabel(QString(), TextStyle::headlineSmall);
  QFont headingFont = heading->font();
  headingFont.setWeight(QFont::Bold);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignHCenter);
  columnLayout->addWidget(heading);
  QLabel* line = makeLabel(QString(), TextStyle::bodyMedium);
  line->setAlignment(Qt::AlignHCenter);
  columnLayout->addWidget(line);
  auto* email = new FormField(QStringLiteral("Email"));
  email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email->setRule(emailRuleViolation);
  columnLayout->addWidget(email);
  return {appBar, columnLayout, heading, line, email};
}

}  // namespace velmorin::app

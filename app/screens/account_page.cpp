#include "app/screens/account_page.h"

#include "app/widgets/app_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {

AccountPageParts buildAccountPage(QWidget* screen, const QString& title) {
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* appBar = new AppBar(title, true, screen);
  layout->addWidget(appBar);

  auto* scroll = new QScrollArea(screen);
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
  row->addWidget(column, 1000, Qt::AlignTop);
  row->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  return {appBar, columnLayout};
}

}  // namespace velmorin::app

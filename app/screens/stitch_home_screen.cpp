#include "app/screens/stitch_home_screen.h"

#include "app/screens/velmorin_tour_dialog.h"
#include "app/services/auth_service.h"
#include "app/widgets/account_chip.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/velmorin_logo.h"
#include "app/widgets/velmorin_widgets.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace velmorin::app {

StitchHomeScreen::StitchHomeScreen(QWidget* parent) : StitchHomeScreen(AuthService::instance(), parent) {}

StitchHomeScreen::StitchHomeScreen(AuthService& service, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* appBar = new AppBar(new VelmorinAppBarTitle(), false, this);
  m_tourButton = makeIconButton(MaterialIcon::helpOutline, QStringLiteral("Take a tour"), appBar);
  connect(m_tourButton, &QToolButton::clicked, this, [this] { showVelmorinTour(this, VelmorinTourKind::home); });
  appBar->addAction(m_tourButton);
  m_chip = new AccountChip(service, appBar);
  appBar->addAction(m_chip);
  layout->addWidget(appBar);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(32, 32, 32, 32);
  body->setSpacing(16);
  body->addStretch(1);
  body->addWidget(new VelmorinHeroLogo(140, VelmorinLogoVariant::square, this), 0, Qt::AlignHCenter);
  QPushButton* tour = makeButton(ButtonKind::outlined, QStringLiteral("Take a tour"), MaterialIcon::helpOutline, this);
  tour->setToolTip(QStringLiteral("See how to open a pattern and use the app."));
  connect(tour, &QPushButton::clicked, this, [this] { showVelmorinTour(this, VelmorinTourKind::home); });
  body->addWidget(tour, 0, Qt::AlignHCenter);
  body->addStretch(1);
  layout->addLayout(body, 1);
}

}  // namespace velmorin::app

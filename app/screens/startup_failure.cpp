/*
 * Builds a single page of an icon, a heading and one line of advice, centred in a scroll area. All
 * of it is laid out in the constructor; afterwards only the icon is redrawn, when the theme
 * changes.
 */
#include "app/screens/startup_failure.h"

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/velmorin_widgets.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {

StartupFailure::StartupFailure(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Lets the content grow to the height of the view, which gives the stretches above and below it
  // room to centre the text. In a low window the page scrolls instead.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addStretch(1);
  auto* icon = new QLabel(content);
  icon->setAlignment(Qt::AlignCenter);
  // The pixel ratio is passed along so that the 48-pixel icon is drawn sharply on dense displays.
  followTheme(icon, [icon] {
    icon->setPixmap(materialIconPixmap(MaterialIcon::infoOutline, 48, currentTheme().color(ColorRole::primary), false,
                                       icon->devicePixelRatioF()));
  });
  layout->addWidget(icon);
  QLabel* heading = makeLabel(QStringLiteral("Velmorin could not start"), TextStyle::headlineSmall, content);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  QLabel* line = makeLabel(QStringLiteral("Close and reopen the app, or reload the browser preview. On desktop, keep "
                                          "the app with the other files from its download."),
                           TextStyle::bodyMedium, content);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(line);
  layout->addStretch(1);
  scroll->setWidget(content);
}

}  // namespace velmorin::app

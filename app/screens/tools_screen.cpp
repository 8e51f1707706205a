/*
 * Offers two tool cards and finds a chart for the one that needs it. The fabric calculator opens
 * directly. Project info asks the library for recent files and lets the user choose among the
 * suitable ones, with the file dialog as the fallback when there are none or the picker answers
 * with an empty path. Both ways end in a ProjectInfoRoute holding a path. The lookups are futures,
 * so their steps follow one another through Task.
 */
#include "app/screens/tools_screen.h"

#include "app/services/library_destination.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/recents_picker.h"
#include "app/widgets/routes.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

constexpr int kToolsColumnWidth = 700;

// A card that reacts to a tap as a whole: the icon, the title over the
// description, and a chevron at the right edge.
QPushButton* toolCard(MaterialIcon icon, const QString& title, const QString& description, QWidget* parent) {
  auto* card = new QPushButton(parent);
  card->setProperty("velmorinRole", QStringLiteral("card"));
  // The button has no text of its own, so this is the name screen readers get.
  card->setAccessibleName(title);
  card->setCursor(Qt::PointingHandCursor);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(20, 16, 16, 16);
  row->setSpacing(16);
  auto* glyph = new QLabel(card);
  glyph->setPixmap(materialIconPixmap(icon, 32, currentTheme().color(ColorRole::primary)));
  row->addWidget(glyph, 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout();
  text->setSpacing(4);
  QLabel* heading = makeLabel(title, TextStyle::titleMedium, card);
  QFont bold = heading->font();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  text->addWidget(heading);
  QLabel* about = makeLabel(description, TextStyle::bodySmall, card);
  about->setWordWrap(true);
  about->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  text->addWidget(about);
  row->addLayout(text, 1);
  auto* chevron = new QLabel(QStringLiteral("\u203A"), card);
  chevron->setFont(textStyle(TextStyle::headlineSmall));
  row->addWidget(chevron, 0, Qt::AlignVCenter);
  // A push button sizes itself from its own text and icon, both empty here, not from the layout
  // inside it. Without this minimum the card could be squeezed below its labels, and it has to be
  // measured after they are added.
  card->setMinimumHeight(row->sizeHint().height());
  return card;
}

}  // namespace

ToolsScreen::ToolsScreen(QWidget* parent) : ToolsScreen(engineServices().library, desktopOxsFilePicker(), parent) {}

// Either source may be absent: a null library counts as no recent files, and an empty picker as a
// cancelled dialog.
ToolsScreen::ToolsScreen(LibraryService* library, OxsFilePicker pickOxs, QWidget* parent)
    : QWidget(parent), m_library(library), m_pickOxs(std::move(pickOxs)) {
  setObjectName(QStringLiteral("toolsScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Tools"), false, this));
  QScrollArea* scroll = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &scroll, 12);
  layout->addWidget(scroll, 1);
  QWidget* content = column->parentWidget();
  m_column = column;

  auto* holder = new QWidget(content);
  holder->setMaximumWidth(kToolsColumnWidth);
  auto* cards = new QVBoxLayout(holder);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(12);
  QPushButton* fabric = toolCard(MaterialIcon::straighten, QStringLiteral("Fabric calculator"),
                                 QStringLiteral("Calculate fabric size from chart dimensions, fabric count and margins."),
                                 holder);
  connect(fabric, &QPushButton::clicked, this, [this] { openRoute(this, FabricCalculatorRoute{}); });
  QPushButton* info = toolCard(MaterialIcon::infoOutline, QStringLiteral("Project info"),
                               QStringLiteral("Progress, status, tags, and photos for a chart you've been stitching."),
                               holder);
  connect(info, &QPushButton::clicked, this, &ToolsScreen::openProjectInfo);
  // The order matters: refresh addresses the calculator card as 0 and the project card as 1.
  m_cards << fabric << info;
  for (QPushButton* card : m_cards) cards->addWidget(card);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout();
  // Up to the width cap the 100 to 1 stretches give the cards nearly the whole row. Beyond it the
  // side stretches share the rest: a 900 pixel row leaves 100 on each side of the 700.
  centred->addStretch(1);
  centred->addWidget(holder, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addStretch(1);
  refresh();
}

void ToolsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At 720 pixels the margin is 32, at 719 it is 20.
  const int margin = width() >= 720 ? 32 : 20;
  m_column->setContentsMargins(margin, margin, margin, margin);
}

void ToolsScreen::openProjectInfo() {
  // A recent-files list that cannot be had is an empty one: straight to the
  // file dialog.
  QFuture<QList<RecentFileEntry>> recents =
      m_library ? recovered(m_library->recentFiles(), QList<RecentFileEntry>())
                : QtFuture::makeReadyFuture(QList<RecentFileEntry>());
  Task(this, std::move(recents))
      .then([this](const QList<RecentFileEntry>& list) {
        const QList<RecentFileEntry> candidates = projectInfoCandidates(list);
        if (candidates.isEmpty()) {
          browseForOxs();
          // The dialog has already taken over, so the next step gets the same answer as for no
          // choice and does nothing.
          return QtFuture::makeReadyFuture(std::optional<QString>());
        }
        return showRecentsPicker(this, candidates, QStringLiteral("Which project?"));
      })
      .then([this](const std::optional<QString>& chosen) {
        // Three answers are told apart: no value ends here, an empty string asks for the file
        // dialog, and any other string is the chart to open.
        if (!chosen) return;
        if (chosen->isEmpty()) {
          browseForOxs();
          return;
        }
        openRoute(this, ProjectInfoRoute{*chosen});
      });
}

void ToolsScreen::browseForOxs() {
  // The page may be destroyed while the picker is open, so the guard is tested before anything
  // touches the page again.
  QPointer<ToolsScreen> self(this);
  const std::optional<QString> path = m_pickOxs ? m_pickOxs(this) : std::nullopt;
  if (!self || !path || path->isEmpty()) return;
  Task(this, oxsPathToOpen(*path)).then([this](const std::optional<QString>& chart) {
    // The path opened is the one oxsPathToOpen yields, not the picked one; no value opens nothing.
    if (chart) openRoute(this, ProjectInfoRoute{*chart});
  });
}

void ToolsScreen::showEvent(QShowEvent* event) {
  // Asking again at each show lets a page registered after construction enable its card.
  refresh();
  QWidget::showEvent(event);
}

void ToolsScreen::refresh() {
  // A page not built into the program is offered disabled.
  m_cards[0]->setEnabled(Router::canOpen<FabricCalculatorRoute>());
  m_cards[1]->setEnabled(Router::canOpen<ProjectInfoRoute>());
}

}  // namespace velmorin::app

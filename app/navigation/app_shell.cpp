/*
 * Holds the tab screens in a stack, with a rail or a bottom bar to switch them, and sends incoming
 * files to the page that opens them. Both bars and the shell route change tabs through
 * setSelectedIndex(), which keeps the stack and the bars in step. The first show starts the intake
 * of files: connectIncomingFiles() listens to the service, then asks for the initial file, and
 * both ways end in openIncomingPath().
 */
#include "app/navigation/app_shell.h"

#include "app/screens/inventory_screen.h"
#include "app/screens/pattern_inventory_screen.h"
#include "app/screens/stitch_home_screen.h"
#include "app/screens/tools_screen.h"
#include "app/util/platform_paths.h"
#include "app/services/incoming_files.h"
#include "app/services/library_destination.h"
#include "app/theme/theme_controller.h"
#include "app/util/task.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

namespace velmorin::app {
namespace {

// Back to the shell, the first page of the navigator, on the asked tab.
QWidget* openShellTab(const ShellTabRoute& route, RouteOpening<ShellTabRoute>& opening) {
  // Without a navigator there is no shell to go back to.
  if (opening.navigator == nullptr) return nullptr;
  // Pages lying over the shell go first, otherwise the chosen tab would stay hidden beneath them.
  opening.navigator->popToFirst();
  // Out-of-range tabs only return to the shell.
  if (auto* shell = qobject_cast<AppShell*>(opening.navigator->widget(0))) shell->setSelectedIndex(route.index);
  // Null because no new page is built: the shell already there was changed in place.
  return nullptr;
}

}  // namespace

void AppShell::registerRoutes() { Router::registerPage<ShellTabRoute>(&openShellTab); }

void openIncomingPath(QWidget* context, const QString& path) {
  const QString plain = normalizeForOpen(path);
  const QString extension = incomingExt(plain);
  // The chart case finishes later, when the context may already be destroyed; the guarded pointer
  // then reads null and both continuations do nothing.
  QPointer<QWidget> where(context);
  switch (resolveOpenRoute(extension)) {
    case OpenRoute::oxsViewer:
      Task(context, oxsPathToOpen(plain))
          .then([where](const std::optional<QString>& target) {
            // An empty target opens nothing and shows no message.
            if (target && where) openChartViewer(where, *target);
          })
          .onFailed([where](std::exception_ptr) {
            if (!where) return;
            showSnackBar(where, QStringLiteral("Could not save this chart. Check that your library folder is available, "
                                               "then try again."));
          });
      return;
    case OpenRoute::autoImport:
      openRoute(context, ImportRoute{plain, std::nullopt});
      return;
    case OpenRoute::rasterSetup:
      openRoute(context, ManualCornerRoute{plain, std::nullopt});
      return;
    case OpenRoute::pdfSetup:
      openRoute(context, PdfSetupRoute{plain});
      return;
    // The one case that leaves the switch; the others return, so the message below is for
    // unsupported types alone.
    case OpenRoute::unsupported: break;
  }
  // The point is added here, so the extension docx reads as "Velmorin can't open .docx files."
  showSnackBar(context, extension.isEmpty()
                            ? QStringLiteral("Velmorin can't open that file — it has no file type.")
                            : QStringLiteral("Velmorin can't open .") + extension + QStringLiteral(" files."));
}

// The refusal's own reason is preferred; the path is named only when that reason is empty.
void showIncomingRefusal(QWidget* context, const IncomingRefusal& refusal) {
  showSnackBar(context, refusal.reason.isEmpty() ? QStringLiteral("Velmorin could not open ") + refusal.path : refusal.reason);
}

// The order here must match the order of the screens given to build(), because a destination and
// its screen share one index.
const QList<NavigationDestination>& shellDestinations() {
  static const QList<NavigationDestination> destinations = {
      {QStringLiteral("Stitch"), MaterialIcon::gridView},
      {QStringLiteral("Patterns"), MaterialIcon::collectionsBookmark},
      {QStringLiteral("Stash"), MaterialIcon::inventory2},
      {QStringLiteral("Tools"), MaterialIcon::handyman},
  };
  return destinations;
}

AppShell::AppShell(QWidget* parent) : QWidget(parent) {
  build({new StitchHomeScreen(), new PatternInventoryScreen(), new InventoryScreen(), new ToolsScreen()});
}

AppShell::AppShell(const std::array<QWidget*, kTabCount>& screens, QWidget* parent) : QWidget(parent) {
  build(screens);
}

AppShell::~AppShell() = default;

// Lays out rail, divider and stack in a row with the bottom bar beneath. Both bars are made here
// whatever the width, and applyWidth() later shows one of them.
void AppShell::build(const std::array<QWidget*, kTabCount>& screens) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  outer->addLayout(row, 1);

  m_rail = new NavigationBar(NavigationBar::Shape::rail, shellDestinations(), this);
  m_divider = makeRoleFrame("divider", this);
  m_divider->setFixedWidth(1);
  // Every screen is built once and kept: switching tabs never resets one.
  m_stack = new QStackedWidget(this);
  // The stack becomes the parent of each screen and so owns it; the adding order gives the tab
  // index.
  for (QWidget* screen : screens) m_stack->addWidget(screen);
  row->addWidget(m_rail);
  row->addWidget(m_divider);
  row->addWidget(m_stack, 1);

  m_bottomBar = new NavigationBar(NavigationBar::Shape::bottomBar, shellDestinations(), this);
  outer->addWidget(m_bottomBar);

  for (NavigationBar* bar : {m_rail, m_bottomBar}) {
    connect(bar, &NavigationBar::destinationChosen, this, &AppShell::setSelectedIndex);
  }
  // These two come last because they use the stack, the divider and both bars, which must exist by
  // then.
  applyWidth(width());
  setSelectedIndex(0);
}

QWidget* AppShell::screen(int index) const { return m_stack->widget(index); }

// An index outside 0 to 3 leaves the current tab as it is. The hidden bar is updated too, so a
// resize that swaps the bars shows the same tab selected.
void AppShell::setSelectedIndex(int index) {
  if (index < 0 || index >= kTabCount) return;
  m_selected = index;
  m_stack->setCurrentIndex(index);
  m_rail->setSelectedIndex(index);
  m_bottomBar->setSelectedIndex(index);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth(event->size().width());
}

// The limit itself counts as wide: 840 shows the rail and divider, 839 the bottom bar.
void AppShell::applyWidth(int width) {
  m_usesRail = width >= kRailMinWidth;
  m_rail->setVisible(m_usesRail);
  m_divider->setVisible(m_usesRail);
  m_bottomBar->setVisible(!m_usesRail);
}

void AppShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times, and connecting again would open each received file more than
  // once. The flag is set before the timer fires, so a second show in between queues nothing.
  if (m_incomingConnected) return;
  m_incomingConnected = true;
  // After the first frame: files handed to the application go to their screens.
  QTimer::singleShot(0, this, &AppShell::connectIncomingFiles);
}

void AppShell::connectIncomingFiles() {
  IncomingFileService& service = IncomingFileService::instance();
  connect(&service, &IncomingFileService::fileReceived, this, [this](const QString& path) { openIncomingPath(this, path); });
  connect(&service, &IncomingFileService::fileRefused, this,
          [this](const IncomingRefusal& refusal) { showIncomingRefusal(this, refusal); });
  // The callback may outlive the shell, so it holds a guarded pointer and opens the file only if
  // the shell still exists and a path was given.
  QPointer<AppShell> self(this);
  service.takeInitialFile(this, [self](std::optional<QString> path) {
    if (path && !self.isNull()) openIncomingPath(self, *path);
  });
}

}  // namespace velmorin::app

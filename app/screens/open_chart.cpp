/*
 * Opens charts in a viewer page, first clearing away viewers on top of the page stack, then taking
 * a viewer built ahead or making a new one, and turns user paths into absolute ones.
 */
#include "app/screens/open_chart.h"

#include "app/screens/chart_viewer_screen.h"
#include "app/widgets/routes.h"

#include <QFileInfo>

namespace velmorin::app {
namespace {

QWidget* openViewer(const ChartViewerRoute& route, RouteOpening<ChartViewerRoute>& opening) {
  PageNavigator* navigator = opening.navigator;
  if (navigator != nullptr) {
    // The depth tests here and in the loop keep the bottom page from being removed.
    if (route.replaceCurrent && navigator->depth() > 1) navigator->pop();
    // Close the viewers on top, down to the first page that is not one.
    while (navigator->depth() > 1 && qobject_cast<ChartViewerScreen*>(navigator->top()) != nullptr) {
      navigator->popPage(navigator->top());
    }
  }
  // A viewer built ahead is taken while it is empty, unparented and unshown.
  auto* viewer = qobject_cast<ChartViewerScreen*>(route.prebuilt.data());
  // setInitialPath() comes last because it changes the viewer: a viewer rejected by the earlier
  // tests is left untouched.
  if (viewer == nullptr || viewer->parent() != nullptr || viewer->document()->brand() != route.brand ||
      viewer->document()->path() || !route.path || !viewer->setInitialPath(*route.path)) {
    viewer = new ChartViewerScreen(route.path, route.brand);
  }
  if (route.summary) viewer->setKnownSummary(*route.summary);
  if (route.firstPreview) viewer->setFirstPreview(*route.firstPreview);
  QObject::connect(viewer, &ChartViewerScreen::closeRequested, viewer, [viewer] { closePage(viewer); });
  return viewer;
}

}  // namespace

void registerChartViewerRoute() { Router::registerPage<ChartViewerRoute>(&openViewer); }

std::optional<QString> resolveExistingChartPath(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QFileInfo info(trimmed);
  // Folders count as no file.
  if (!info.exists() || !info.isFile()) return std::nullopt;
  return info.absoluteFilePath();
}

}  // namespace velmorin::app

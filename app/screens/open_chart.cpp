#include "app/screens/open_chart.h"

#include "app/screens/chart_viewer_screen.h"
#include "app/services/incoming_files.h"
#include "app/widgets/page_navigator.h"

#include <QFileInfo>

namespace velmorin::app {

ChartViewerScreen* openChartViewer(QWidget* context, std::optional<QString> initialPath, const QString& brand,
                                   bool replaceCurrent) {
  PageNavigator* navigator = PageNavigator::of(context);
  if (navigator == nullptr) return nullptr;
  if (replaceCurrent && navigator->depth() > 1) navigator->pop();
  // Close the viewers on top, down to the first page that is not one.
  while (navigator->depth() > 1 && qobject_cast<ChartViewerScreen*>(navigator->top()) != nullptr) {
    navigator->popPage(navigator->top());
  }
  auto* viewer = new ChartViewerScreen(std::move(initialPath), brand);
  QObject::connect(viewer, &ChartViewerScreen::closeRequested, navigator, [navigator, viewer] {
    navigator->popPage(viewer);
  });
  navigator->push(viewer);
  return viewer;
}

std::optional<QString> resolveExistingChartPath(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QFileInfo info(trimmed);
  if (!info.exists() || !info.isFile()) return std::nullopt;
  return info.absoluteFilePath();
}

void installChartViewer() {
  OpenRouteHandlers::instance().oxsViewer = [](QWidget* context, const QString& path) {
    openChartViewer(context, path);
  };
}

}  // namespace velmorin::app

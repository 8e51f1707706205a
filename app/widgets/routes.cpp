/*
 * Helpers that fill in a route and open it; goToShellTab drops the future, so its caller learns
 * nothing of the outcome.
 */
#include "app/widgets/routes.h"

namespace velmorin::app {

QFuture<void> openChartViewer(QWidget* context, std::optional<QString> path, const QString& brand,
                              bool replaceCurrent) {
  return openRoute(context, ChartViewerRoute{std::move(path), brand, replaceCurrent});
}

void goToShellTab(QWidget* context, int index) { openRoute(context, ShellTabRoute{index}); }

}  // namespace velmorin::app

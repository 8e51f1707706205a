// How the chart viewer is opened: its page for ChartViewerRoute (routes.h has
// openChartViewer, the one way to open it), and the path a chart opens under.
#pragma once

#include <QString>

#include <optional>

namespace velmorin::app {

// Registers the viewer's page: viewers right below a new one are closed first
// (and, with replaceCurrent, the page on top), so at most one is open.
void registerChartViewerRoute();

// The path made ready for opening, or none when no file is there.
std::optional<QString> resolveExistingChartPath(const QString& path);

}  // namespace velmorin::app

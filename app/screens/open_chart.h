// The one way to open the chart viewer, and what the viewer gives start-up.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace velmorin::app {

class ChartViewerScreen;

// Pushes a chart viewer for `initialPath` on the navigator of `context`'s
// window. Viewers directly below it are closed first (and, with
// `replaceCurrent`, the page on top), so at most one viewer is open at a time.
ChartViewerScreen* openChartViewer(QWidget* context, std::optional<QString> initialPath = std::nullopt,
                                   const QString& brand = QStringLiteral("DMC"), bool replaceCurrent = false);

// The path made ready for opening, or none when no file is there.
std::optional<QString> resolveExistingChartPath(const QString& path);

// Registers the viewer as the opener of OXS charts.
void installChartViewer();

}  // namespace velmorin::app

// Count texts of the chart viewer.
#pragma once

#include <QString>

namespace velmorin::app {

// "1 color" for one, else "<n> colors".
QString colorCountText(qint64 count);
// "<n> stitch" for one, else "<n> stitches".
QString stitchCountText(qint64 count);

}  // namespace velmorin::app

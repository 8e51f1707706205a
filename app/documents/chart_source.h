// The file a chart records as the one it was read from.
#pragma once

#include <QFuture>
#include <QString>

namespace velmorin::app {

// Writes `source` as the file the chart at `oxsPath` was read from, where
// the chart records one (a chart read from a converted picture names the
// picture, not its PNG). Everything else in the file is written back as it
// was; through the file store. Fails with KindedError or XmlParseError.
QFuture<void> recordChartSource(const QString& oxsPath, const QString& source);

}  // namespace velmorin::app

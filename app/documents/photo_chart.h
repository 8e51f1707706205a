// A photo turned into a new portable chart: shrunk to the chosen columns by
// area averaging, its colours reduced by a weighted k-means over 12-bit
// colour bins, each colour replaced by the nearest thread of one brand, and
// the result written as OXS text and read back. The same photo and options
// always give the same chart. Nothing is stored; the caller makes the
// project.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/portable/portable_chart.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velmorin::app {

struct PhotoChartRequest {
  QByteArray photo;  // the file's bytes, any format the image reader knows
  QString brand = QStringLiteral("DMC");  // the prefix of every thread number
  QList<BrandCodeInfo> catalogue;          // the brand's threads, in its order
  int colors = 24;                         // 2 to 64
  QString title = QStringLiteral("Imported chart");
  int columns = 80;                        // 1 to 300
};

inline constexpr int kPhotoChartMaxSide = 300;
inline constexpr int kPhotoChartMaxColors = 64;
inline constexpr qint64 kPhotoChartMaxPixels = 40'000'000;

// The chart of a photo. Refuses (PortableChartError) options out of range or
// an empty catalogue, a photo of no known format or above 40 megapixels
// (told from its header, before it is decoded), one that does not decode, an
// aspect ratio giving more than 300 rows, and a fully transparent picture.
PortableChart photoToChart(const PhotoChartRequest& request);

}  // namespace velmorin::app

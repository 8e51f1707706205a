/*
 * Builds count texts with their noun; exactly 1 takes the singular, so zero gives "0 colors" and
 * "0 stitches".
 */
#include "app/controllers/counts.h"

namespace velmorin::app {

QString colorCountText(qint64 count) {
  return count == 1 ? QStringLiteral("1 color") : QString::number(count) + QStringLiteral(" colors");
}

QString stitchCountText(qint64 count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" stitch") : QStringLiteral(" stitches"));
}

}  // namespace velmorin::app

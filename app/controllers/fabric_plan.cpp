/*
 * Checks a fabric plan, writes its summary, and converts between the calculator's field texts and
 * numbers. The readers pass on what they can parse and valid() judges the values; measurements()
 * doesn't call it, so the caller must. At 28 count over 2 there are 14 stitches per inch: 140
 * stitches make 10 inches, and a 3 inch margin brings the cut to 16.
 */
#include "app/controllers/fabric_plan.h"

#include "app/util/text_units.h"

#include <QStringList>

#include <cmath>

namespace velmorin::app {
namespace {

// `value` with exactly `decimals` digits after the point, rounded to the nearest.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// "10.00 × 7.14 in / 25.4 × 18.1 cm"
QString sizeText(double widthInches, double heightInches) {
  return fixed(widthInches, 2) + QStringLiteral(" \u00D7 ") + fixed(heightInches, 2) + QStringLiteral(" in / ") +
         fixed(widthInches * kCentimetresPerInch, 1) + QStringLiteral(" \u00D7 ") +
         fixed(heightInches * kCentimetresPerInch, 1) + QStringLiteral(" cm");
}

}  // namespace

// The sizes divide by count / over, so neither may be zero. The NaN that count and margin start
// with fails as well, which keeps a plan invalid until both are set.
bool FabricPlan::valid() const {
  return width > 0 && height > 0 && std::isfinite(count) && count > 0 && (over == 1 || over == 2) &&
         std::isfinite(margin) && margin >= 0;
}

QString FabricPlan::measurements(const std::optional<QString>& title) const {
  QStringList lines;
  lines << (title && !title->trimmed().isEmpty() ? *title : QStringLiteral("Velmorin fabric plan"));
  lines << QStringLiteral("Chart: %1 \u00D7 %2 stitches").arg(width).arg(height);
  lines << QStringLiteral("Fabric: ") + formatFabricNumber(count) + QStringLiteral(" count, stitched over ") +
               QString::number(over) + QStringLiteral(" (") + formatFabricNumber(stitchesPerInch()) +
               QStringLiteral(" stitches/inch)");
  lines << QStringLiteral("Design: ") + sizeText(designWidthInches(), designHeightInches());
  lines << QStringLiteral("Fabric cut: ") + sizeText(cutWidthInches(), cutHeightInches());
  lines << QStringLiteral("Margin on each edge: ") + fixed(margin, 2) + QStringLiteral(" in / ") +
               fixed(margin * kCentimetresPerInch, 1) + QStringLiteral(" cm");
  lines << QStringLiteral("Check your fabric\u2019s actual count and finishing needs before cutting.");
  return lines.join(QLatin1Char('\n'));
}

QString formatFabricNumber(double value) {
  if (!std::isfinite(value)) return QString::number(value);
  // Negative zero also equals 0 and is replaced, so the text doesn't become "-0".
  if (value == std::trunc(value)) return fixed(value == 0 ? 0.0 : value, 0);
  return QString::fromLatin1(realNumberText(value));
}

std::int64_t readStitchCount(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  // Text such as "12.5" gives 0, which valid() refuses as a width or height.
  return ok ? std::int64_t(value) : 0;
}

std::optional<double> readFabricReal(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  // A decimal comma, as in "14,5", gives none; a negative number is returned as read and left to
  // valid().
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace velmorin::app

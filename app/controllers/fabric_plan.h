// The fabric a design needs: from the chart's size in stitches, the fabric
// count, the fabric threads each stitch covers and a margin on each edge, the
// design size and the size of fabric to cut, in inches and centimetres, and a
// plain-text summary of it to copy. A plain value, made afresh from the
// calculator's fields on every change.
#pragma once

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace velmorin::app {

inline constexpr double kCentimetresPerInch = 2.54;

struct FabricPlan {
  std::int64_t width = 0;   // stitches
  std::int64_t height = 0;  // stitches
  double count = std::numeric_limits<double>::quiet_NaN();   // fabric threads per inch
  int over = 1;                                              // fabric threads each stitch covers
  double margin = std::numeric_limits<double>::quiet_NaN();  // inches, on each edge

  // Every size below is a real, finite number only when the plan is valid:
  // a positive size, a finite count above 0, over 1 or 2, a finite margin of
  // 0 or more.
  bool valid() const;
  double stitchesPerInch() const { return count / over; }
  double designWidthInches() const { return double(width) / stitchesPerInch(); }
  double designHeightInches() const { return double(height) / stitchesPerInch(); }
  double cutWidthInches() const { return designWidthInches() + 2 * margin; }
  double cutHeightInches() const { return designHeightInches() + 2 * margin; }

  // The summary to copy, headed by `title` when it is not blank (as given,
  // untrimmed), else by "Velmorin fabric plan".
  QString measurements(const std::optional<QString>& title = std::nullopt) const;
};

// A whole number as an integer ("14"), any other as the shortest decimal that
// reads back the same ("7.62", "14.5").
QString formatFabricNumber(double value);

// How the calculator reads its fields: whole stitches (0 when unreadable,
// empty or out of range) and real numbers (none when unreadable or empty);
// both trim the text first.
std::int64_t readStitchCount(const QString& text);
std::optional<double> readFabricReal(const QString& text);

}  // namespace velmorin::app

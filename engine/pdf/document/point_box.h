// A box of page points told by comparisons alone, its bounds in double.
#pragma once

namespace velmorin::pdf {

// Empty, holding no point, until its bounds are set.
struct PointBox {
  double x_low = 1.0, x_high = 0.0, y_low = 1.0, y_high = 0.0;

  // False for a point that is not a number.
  bool holds(float x, float y) const { return x >= x_low && x <= x_high && y >= y_low && y <= y_high; }
};

}  // namespace velmorin::pdf

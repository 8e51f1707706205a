#pragma once
// Ground-truth charts of the import corpus: design-like charts (colour
// regions, outlines, borders, scattered single stitches, back stitches,
// French knots and a few half stitches) made from a seed alone, so the same
// seed gives the same chart on every machine and every run.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin::corpus {

// What one truth chart is made of.
struct TruthSpec {
  std::uint64_t seed = 1;
  std::uint32_t cols = 40;
  std::uint32_t rows = 40;
  std::uint32_t threads = 8;  // thread colours, 2 to 60
  std::string brand = "DMC";  // a built-in palette name (DMC or Anchor)
  // The brand's white thread (DMC B5200, Anchor 1), whose cells print like
  // bare cloth but for their symbol: none, one of the threads (the lightest),
  // or that thread also filling every cell the shapes leave.
  enum class White { none, thread, background };
  White white = White::none;
  // Bare cells around the design that still belong to the chart: rows above
  // and below it, columns left and right of it.
  std::uint32_t margin_top = 0, margin_right = 0, margin_bottom = 0, margin_left = 0;
  // Full stitches only: no back stitches, French knots or half stitches.
  bool full_only = false;
  // Threads whose colour no earlier thread of the brand shares: a picture
  // carries no legend the recogniser reads, so of two threads printed in one
  // colour (DMC 907 and 3894*) it can only ever name the first.
  bool colour_named = false;
  // How many of the threads are white or near white (White, Blanc, B5200,
  // Ecru, Winter White ...): a cloth-coloured thread a chart must not lose.
  std::uint32_t whites = 0;
};

// A small deterministic generator (splitmix64): its sequence is fixed by the
// seed alone, unlike the standard distributions, whose results differ between
// library implementations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next();
  // 0 <= value < bound (bound > 0).
  std::uint32_t below(std::uint32_t bound);
  // lo <= value <= hi.
  std::int64_t between(std::int64_t lo, std::int64_t hi);
  // 0 <= value < 1.
  double unit();

 private:
  std::uint64_t m_state;
};

// The chart symbols given to palette entries 1, 2, ... in order (UTF-8, all
// in DejaVu Sans).
const std::vector<std::string>& chart_symbols();

// Builds the truth chart of a spec. Throws std::invalid_argument for a size
// outside 1..1000, a thread count outside 2..60, an unknown brand or margins
// that leave no room for the design.
Chart make_truth_chart(const TruthSpec& spec);

}  // namespace velmorin::corpus

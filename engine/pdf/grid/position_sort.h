#pragma once
// A sort for records keyed first by a cell or page position, as the grid
// module's per-glyph lists are: a counting sort over the positions' bounding
// box when that box is small next to the list, a comparison sort otherwise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmorin::pdf {

// Sorts `items` ascending by `less`, which must order first by the integer
// pair `position(item)` (first, then second) and only then by anything else.
// Items of one position are few (the glyphs of one cell), so after counting
// the positions each run of one position is sorted by `less` alone. The
// result is std::sort's with `less`, apart from the order of items that are
// equal under `less`.
template <class T, class Position, class Less>
void sort_by_position(std::vector<T>& items, Position position, Less less) {
  if (items.size() < 64 || items.size() >= UINT32_MAX) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  std::int64_t min_a = INT64_MAX, max_a = INT64_MIN, min_b = INT64_MAX, max_b = INT64_MIN;
  for (const T& item : items) {
    const auto [a, b] = position(item);
    min_a = std::min<std::int64_t>(min_a, a);
    max_a = std::max<std::int64_t>(max_a, a);
    min_b = std::min<std::int64_t>(min_b, b);
    max_b = std::max<std::int64_t>(max_b, b);
  }
  // Spans of 32-bit coordinates fit 33 bits; a box larger than the list
  // warrants is sorted by comparison.
  const auto span_a = static_cast<std::uint64_t>(max_a - min_a) + 1;
  const auto span_b = static_cast<std::uint64_t>(max_b - min_b) + 1;
  const std::uint64_t limit = 4 * std::uint64_t{items.size()} + 4096;
  if (span_a > limit || span_b > limit / span_a) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  const auto slot = [&](const T& item) {
    const auto [a, b] = position(item);
    return static_cast<std::size_t>(static_cast<std::uint64_t>(a - min_a) * span_b +
                                    static_cast<std::uint64_t>(b - min_b));
  };
  const std::size_t slots = span_a * span_b;
  std::vector<std::uint32_t> ends(slots + 1, 0);
  for (const T& item : items) ++ends[slot(item) + 1];
  for (std::size_t i = 1; i <= slots; ++i) ends[i] += ends[i - 1];
  std::vector<T> sorted(items.size());
  for (T& item : items) sorted[ends[slot(item)]++] = std::move(item);
  // ends[i] is now the end of slot i's run, and the start of the next.
  std::size_t begin = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t end = ends[i];
    if (end - begin > 1) std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                                   sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
    begin = end;
  }
  items = std::move(sorted);
}

}  // namespace velmorin::pdf

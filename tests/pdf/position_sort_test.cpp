/*
 * Sorts the same marks twice, once with sort_by_position and once with std::sort, and expects
 * identical order. The marks come from a seeded generator, so a failing case repeats on the next
 * run.
 */
#include "engine/pdf/grid/position_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace velmorin::pdf {
namespace {

using Mark = std::tuple<std::int32_t, std::int32_t, std::uint32_t>;

// Marks with positions drawn from a box (offset from the origin, so negative
// coordinates come up) and a few code points, so that positions repeat.
std::vector<Mark> marks_in_box(std::size_t count, std::int32_t origin, std::int32_t width, std::int32_t height,
                               unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < count; ++i) {
    marks.emplace_back(origin + static_cast<std::int32_t>(random() % static_cast<unsigned>(width)),
                       origin + static_cast<std::int32_t>(random() % static_cast<unsigned>(height)),
                       static_cast<std::uint32_t>(random() % 5));
  }
  return marks;
}

TEST(SortByPosition, GivesTheComparisonSortsOrder) {
  struct Case {
    const char* name;
    std::vector<Mark> marks;
  } cases[] = {
      {"few marks", marks_in_box(10, 0, 4, 4, 1)},
      {"dense box", marks_in_box(5000, 0, 40, 50, 2)},
      {"negative positions", marks_in_box(3000, -25, 60, 30, 3)},
      {"one column", marks_in_box(500, 7, 1, 400, 4)},
      {"box too large for counting", marks_in_box(2000, -1000000, 2000000, 2000000, 5)},
      {"extremes of 32 bits", marks_in_box(100, 0, 3, 3, 6)},
  };
  // The index 5 ties this line to the last row of the table. These marks stretch the box from
  // INT32_MIN to INT32_MAX, a width that a signed 32-bit difference can't hold.
  cases[5].marks.insert(cases[5].marks.end(), {{INT32_MIN, INT32_MAX, 1}, {INT32_MAX, INT32_MIN, 0}, {INT32_MIN, INT32_MIN, 2}});
  for (Case& c : cases) {
    std::vector<Mark> expected = c.marks;
    // Tuples compare by both coordinates and then by code point. The key below yields just the
    // coordinates, so std::less has to settle marks that share a position.
    std::sort(expected.begin(), expected.end());
    sort_by_position(
        c.marks, [](const Mark& mark) { return std::pair{std::get<0>(mark), std::get<1>(mark)}; }, std::less<>());
    EXPECT_EQ(c.marks, expected) << c.name;
  }
}

}  // namespace
}  // namespace velmorin::pdf

// The automatic scan's cell table keeps every number it was given while it
// widens from a byte a cell to two and four.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "engine/pdf/assembly/cell_numbers.h"

namespace velmorin::pdf {
namespace {

TEST(CellNumbers, KeepsEveryNumberWhileItWidens) {
  const struct {
    const char* what;
    std::vector<std::uint32_t> numbers;  // stored in cells 0, 7, 14, ... in turn
  } cases[] = {
      {"bytes only", {1, 255, 17}},
      {"to two bytes", {3, 200, 256, 65535, 9}},
      {"straight to four bytes", {5, 70000, 1}},
      {"two bytes then four", {255, 300, 65536, 4'000'000'000u, 2}},
  };
  for (const auto& c : cases) {
    detail::CellNumbers cells;
    cells.assign(7 * c.numbers.size() + 3);
    std::map<std::uint64_t, std::uint32_t> expected;
    for (std::size_t k = 0; k < c.numbers.size(); ++k) {
      cells.make_room_for(c.numbers[k]);
      cells.set(7 * k, c.numbers[k]);
      expected[7 * k] = c.numbers[k];
      for (const auto& [at, number] : expected) ASSERT_EQ(cells.get(at), number) << c.what << ", cell " << at;
    }
    EXPECT_EQ(cells.count_set(), expected.size()) << c.what;
    // Rows of 5 cells: every set cell visited once, in order, where it lies.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> visited, wanted;
    cells.each_set(5, [&](std::uint32_t x, std::uint32_t y, std::uint32_t number) { visited.emplace_back(x, y, number); });
    for (const auto& [at, number] : expected) {
      wanted.emplace_back(static_cast<std::uint32_t>(at % 5), static_cast<std::uint32_t>(at / 5), number);
    }
    EXPECT_EQ(visited, wanted) << c.what;
  }
}

TEST(CellNumbers, CellsStartAtZeroAndClearingEmptiesTheTable) {
  detail::CellNumbers cells;
  cells.assign(10);
  cells.make_room_for(70000);
  cells.set(2, 70000);
  cells.assign(4);
  EXPECT_EQ(cells.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(cells.get(i), 0u);
  cells.set(3, 9);
  EXPECT_EQ(cells.get(3), 9u);
  cells.clear();
  EXPECT_TRUE(cells.empty());
  EXPECT_EQ(cells.count_set(), 0u);
}

}  // namespace
}  // namespace velmorin::pdf

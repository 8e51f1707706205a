#pragma once
// The automatic scan's table of chart cells: one number a cell, as narrow as
// the numbers stored allow.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/huge_pages.h"

namespace velmorin::pdf::detail {

// One number a chart cell, row by row, each held in the fewest bytes (1, 2
// or 4) that hold every number stored so far: a chart of up to 255 distinct
// numbers takes a byte a cell. The table is widened before a larger number
// is stored.
class CellNumbers {
 public:
  // `count` cells, each 0.
  void assign(std::uint64_t count) {
    clear();
    reserve_with_huge_pages(m_bytes, count);
    m_bytes.assign(count, 0);
    m_size = count;
  }
  void clear() {
    free_lists();
    m_size = 0;
    m_width = 1;
    m_limit = 0xFFu;
  }
  bool empty() const { return m_size == 0; }
  std::uint64_t size() const { return m_size; }

  std::uint32_t get(std::uint64_t i) const {
    switch (m_width) {
      case 1: return m_bytes[i];
      case 2: return m_halves[i];
      default: return m_words[i];
    }
  }
  // Widens the table, when it must, so that its cells hold `number`.
  void make_room_for(std::uint32_t number) {
    if (number > m_limit) widen_for(number);
  }
  // Stores a number that the table has room for (make_room_for).
  void set(std::uint64_t i, std::uint32_t number) {
    switch (m_width) {
      case 1: m_bytes[i] = static_cast<std::uint8_t>(number); return;
      case 2: m_halves[i] = static_cast<std::uint16_t>(number); return;
      default: m_words[i] = number; return;
    }
  }
  // Calls `read(list)` once with the cells as they are held: a vector of
  // 8-, 16- or 32-bit numbers, one a cell in order.
  template <typename Read>
  decltype(auto) with_cells(Read&& read) const {
    switch (m_width) {
      case 1: return read(m_bytes);
      case 2: return read(m_halves);
      default: return read(m_words);
    }
  }
  // Calls `visit(x, y, number)` for every cell of a number other than 0, row
  // by row, the cells taken as rows of `row_length` (the last one may be
  // shorter).
  template <typename Visit>
  void each_set(std::uint64_t row_length, Visit&& visit) const {
    with_cells([&](const auto& list) {
      if (row_length == 0) return;
      for (std::uint64_t y = 0; y * row_length < list.size(); ++y) {
        const auto* row = list.data() + y * row_length;
        const std::uint64_t length = std::min<std::uint64_t>(row_length, list.size() - y * row_length);
        for (std::uint64_t x = 0; x < length; ++x)
          if (row[x] != 0) visit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), std::uint32_t{row[x]});
      }
    });
  }
  // How many cells hold a number other than 0.
  std::uint64_t count_set() const {
    return with_cells([](const auto& list) {
      return static_cast<std::uint64_t>(std::count_if(list.begin(), list.end(), [](auto cell) { return cell != 0; }));
    });
  }

 private:
  template <typename To, typename From>
  static void copy_into(std::vector<To>& to, std::vector<From>& from) {
    reserve_with_huge_pages(to, from.size());
    to.assign(from.begin(), from.end());
    std::vector<From>().swap(from);
  }
  void widen_for(std::uint32_t number) {
    if (m_width == 1) {
      if (number <= 0xFFFFu) {
        copy_into(m_halves, m_bytes);
        m_width = 2;
        m_limit = 0xFFFFu;
        return;
      }
      copy_into(m_words, m_bytes);
    } else {
      copy_into(m_words, m_halves);
    }
    m_width = 4;
    m_limit = std::numeric_limits<std::uint32_t>::max();
  }
  void free_lists() {
    std::vector<std::uint8_t>().swap(m_bytes);
    std::vector<std::uint16_t>().swap(m_halves);
    std::vector<std::uint32_t>().swap(m_words);
  }

  std::uint64_t m_size = 0;
  int m_width = 1;  // bytes a cell: the one list of that width holds the cells
  std::uint32_t m_limit = 0xFFu;  // the largest number a cell of that width holds
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint16_t> m_halves;
  std::vector<std::uint32_t> m_words;
};

}  // namespace velmorin::pdf::detail

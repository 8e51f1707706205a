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
// numbers takes a byte a cell. The table widens when a larger number comes.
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
  void set(std::uint64_t i, std::uint32_t number) {
    if (number > limit()) widen_for(number);
    switch (m_width) {
      case 1: m_bytes[i] = static_cast<std::uint8_t>(number); return;
      case 2: m_halves[i] = static_cast<std::uint16_t>(number); return;
      default: m_words[i] = number; return;
    }
  }
  // Calls `visit(x, y, number)` for every cell of a number other than 0, row
  // by row, the cells taken as rows of `row_length` (the last one may be
  // shorter).
  template <typename Visit>
  void each_set(std::uint64_t row_length, Visit&& visit) const {
    switch (m_width) {
      case 1: each_set_in(m_bytes, row_length, visit); return;
      case 2: each_set_in(m_halves, row_length, visit); return;
      default: each_set_in(m_words, row_length, visit); return;
    }
  }
  // How many cells hold a number other than 0.
  std::uint64_t count_set() const {
    switch (m_width) {
      case 1: return count_set_in(m_bytes);
      case 2: return count_set_in(m_halves);
      default: return count_set_in(m_words);
    }
  }

 private:
  std::uint32_t limit() const {
    return m_width == 1 ? 0xFFu : m_width == 2 ? 0xFFFFu : std::numeric_limits<std::uint32_t>::max();
  }
  template <typename List, typename Visit>
  static void each_set_in(const List& list, std::uint64_t row_length, Visit& visit) {
    if (row_length == 0) return;
    for (std::uint64_t y = 0; y * row_length < list.size(); ++y) {
      const auto* row = list.data() + y * row_length;
      const std::uint64_t length = std::min<std::uint64_t>(row_length, list.size() - y * row_length);
      for (std::uint64_t x = 0; x < length; ++x)
        if (row[x] != 0) visit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), std::uint32_t{row[x]});
    }
  }
  template <typename List>
  static std::uint64_t count_set_in(const List& list) {
    return static_cast<std::uint64_t>(
        std::count_if(list.begin(), list.end(), [](typename List::value_type cell) { return cell != 0; }));
  }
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
        return;
      }
      copy_into(m_words, m_bytes);
    } else {
      copy_into(m_words, m_halves);
    }
    m_width = 4;
  }
  void free_lists() {
    std::vector<std::uint8_t>().swap(m_bytes);
    std::vector<std::uint16_t>().swap(m_halves);
    std::vector<std::uint32_t>().swap(m_words);
  }

  std::uint64_t m_size = 0;
  int m_width = 1;  // bytes a cell: the one list of that width holds the cells
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint16_t> m_halves;
  std::vector<std::uint32_t> m_words;
};

}  // namespace velmorin::pdf::detail

#include "engine/api/cell_editing.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/api/edit_frame.h"

namespace velmorin {

namespace {

bool palette_has_index(const Chart& chart, std::uint32_t palindex) {
  return find_palette_item(chart.palette, palindex) != nullptr;
}

std::string no_index_error(std::uint32_t palindex) {
  return "palette has no index " + std::to_string(palindex);
}

constexpr std::size_t kNoStitch = static_cast<std::size_t>(-1);

// Where the full stitch of each in-chart cell lies in the stitch list: the
// last stitch at a cell wins. A dense table when the chart is not much larger
// than its stitch list, a hash map otherwise, so a huge sparse chart costs
// memory in proportion to its stitches only.
class CellIndex {
 public:
  CellIndex(const std::vector<FullStitch>& stitches, std::uint32_t width, std::uint32_t height)
      : m_width(width) {
    const std::uint64_t cells = std::uint64_t{width} * height;
    m_dense = cells <= 4 * std::uint64_t{stitches.size()} + 4096 && stitches.size() < kNoSlot;
    if (m_dense) {
      m_table.assign(static_cast<std::size_t>(cells), kNoSlot);
    } else {
      m_map.reserve(stitches.size());
    }
    for (std::size_t i = 0; i < stitches.size(); ++i) {
      const FullStitch& s = stitches[i];
      // Stitches outside the chart can never be reached from an in-chart seed.
      if (s.x >= width || s.y >= height) continue;
      if (m_dense) {
        m_table[slot(s.x, s.y)] = static_cast<std::uint32_t>(i);
      } else {
        m_map[key(s.x, s.y)] = i;
      }
    }
  }

  std::size_t find(std::uint32_t x, std::uint32_t y) const {
    if (m_dense) {
      const std::uint32_t at = m_table[slot(x, y)];
      return at == kNoSlot ? kNoStitch : at;
    }
    auto it = m_map.find(key(x, y));
    return it == m_map.end() ? kNoStitch : it->second;
  }

 private:
  std::size_t slot(std::uint32_t x, std::uint32_t y) const {
    return static_cast<std::size_t>(std::uint64_t{y} * m_width + x);
  }
  static std::uint64_t key(std::uint32_t x, std::uint32_t y) { return (std::uint64_t{y} << 32) | x; }

  std::uint32_t m_width;
  bool m_dense = false;
  // Positions as 32 bits halve the table; lists longer than that use the map.
  static constexpr std::uint32_t kNoSlot = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> m_table;
  std::unordered_map<std::uint64_t, std::size_t> m_map;
};

}  // namespace

Result<void, std::string> reassign_cell_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t palindex) {
  if (!palette_has_index(chart, palindex)) return fail(no_index_error(palindex));
  std::vector<FullStitch>& stitches = chart.fullstitches.stitch;
  for (FullStitch& s : stitches) {
    if (s.x == x && s.y == y) {
      s.palindex = palindex;
      return {};
    }
  }
  stitches.push_back(FullStitch{x, y, palindex, false});
  return {};
}

void unset_cell_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y) {
  std::erase_if(chart.fullstitches.stitch, [&](const FullStitch& s) { return s.x == x && s.y == y; });
}

Result<std::uint32_t, std::string> flood_fill_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y,
                                                       std::uint32_t palindex) {
  if (!palette_has_index(chart, palindex)) return fail(no_index_error(palindex));
  const std::uint32_t width = chart.properties.chartwidth;
  const std::uint32_t height = chart.properties.chartheight;
  if (width == 0 || height == 0) return fail("chart has no dimensions; cannot flood-fill");
  if (x >= width || y >= height) {
    return fail("seed (" + std::to_string(x) + "," + std::to_string(y) + ") is outside chart bounds (" +
                std::to_string(width) + "x" + std::to_string(height) + ")");
  }

  std::vector<FullStitch>& stitches = chart.fullstitches.stitch;
  const CellIndex index(stitches, width, height);
  const std::size_t seed = index.find(x, y);
  if (seed == kNoStitch) return std::uint32_t{0};
  const std::uint32_t old_index = stitches[seed].palindex;
  if (old_index == palindex) return std::uint32_t{0};

  // An explicit stack instead of recursion: an area of millions of cells
  // must not exhaust the call stack. Each recoloured cell pushes at most four
  // neighbours, so the stack stays within four times the stitch count.
  std::uint32_t count = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  stack.emplace_back(x, y);
  while (!stack.empty()) {
    const auto [cx, cy] = stack.back();
    stack.pop_back();
    const std::size_t at = index.find(cx, cy);
    if (at == kNoStitch || stitches[at].palindex != old_index) continue;
    stitches[at].palindex = palindex;
    ++count;
    // Neighbours that cannot be filled are not pushed at all; the test on
    // popping still decides, since a cell may be pushed more than once.
    auto push = [&](std::uint32_t nx, std::uint32_t ny) {
      const std::size_t next = index.find(nx, ny);
      if (next != kNoStitch && stitches[next].palindex == old_index) stack.emplace_back(nx, ny);
    };
    if (cx + 1 < width) push(cx + 1, cy);
    if (cx > 0) push(cx - 1, cy);
    if (cy + 1 < height) push(cx, cy + 1);
    if (cy > 0) push(cx, cy - 1);
  }
  return count;
}

Result<std::uint32_t, std::string> paint_rect_in_chart(Chart& chart, std::uint32_t x0, std::uint32_t y0,
                                                       std::uint32_t x1, std::uint32_t y1,
                                                       std::uint32_t palindex) {
  if (!palette_has_index(chart, palindex)) return fail(no_index_error(palindex));
  const std::uint32_t width = chart.properties.chartwidth;
  const std::uint32_t height = chart.properties.chartheight;
  if (width == 0 || height == 0) return fail("chart has no dimensions; cannot paint");

  const std::uint32_t left = std::min(std::min(x0, x1), width - 1);
  const std::uint32_t right = std::min(std::max(x0, x1), width - 1);
  const std::uint32_t top = std::min(std::min(y0, y1), height - 1);
  const std::uint32_t bottom = std::min(std::max(y0, y1), height - 1);
  const std::uint64_t cols = std::uint64_t{right} - left + 1;
  const std::uint64_t rows = std::uint64_t{bottom} - top + 1;
  // A chart file may declare any size; painting all of a huge one would try
  // to add billions of stitches and exhaust memory. Long thin rectangles on a
  // wide chart stay allowed: only the area counts.
  if (cols * rows > std::uint64_t{kEditAreaCap} * kEditAreaCap) {
    if (auto area = check_edit_area(cols, rows); !area) return fail(std::move(area).error());
  }

  // Cells of the rectangle that already hold a stitch, column-major as the
  // empty cells are filled below.
  std::vector<bool> painted(static_cast<std::size_t>(cols * rows), false);
  auto slot = [&](std::uint32_t cx, std::uint32_t cy) {
    return static_cast<std::size_t>(std::uint64_t{cx - left} * rows + (cy - top));
  };

  std::uint32_t count = 0;
  std::vector<FullStitch>& stitches = chart.fullstitches.stitch;
  for (FullStitch& s : stitches) {
    if (s.x < left || s.x > right || s.y < top || s.y > bottom) continue;
    s.palindex = palindex;
    ++count;
    painted[slot(s.x, s.y)] = true;
  }
  for (std::uint32_t cx = left;; ++cx) {
    for (std::uint32_t cy = top;; ++cy) {
      if (!painted[slot(cx, cy)]) {
        stitches.push_back(FullStitch{cx, cy, palindex, false});
        ++count;
      }
      if (cy == bottom) break;
    }
    if (cx == right) break;
  }
  return count;
}

Result<void, std::string> reassign_cell(const std::string& path, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t palindex) {
  if (auto guard = require_oxs_for_editor(path); !guard) return guard;
  auto done = edit_oxs_in_place<std::monostate>(path, WriteWording::Oxs,
                                                [&](Chart& chart) -> EditStepResult<std::monostate> {
                                                  auto edited = reassign_cell_in_chart(chart, x, y, palindex);
                                                  if (!edited) return fail(std::move(edited).error());
                                                  return edit_and_write(std::monostate{});
                                                });
  if (!done) return fail(std::move(done).error());
  return {};
}

Result<void, std::string> unset_cell(const std::string& path, std::uint32_t x, std::uint32_t y) {
  if (auto guard = require_oxs_for_editor(path); !guard) return guard;
  auto done = edit_oxs_in_place<std::monostate>(path, WriteWording::Oxs,
                                                [&](Chart& chart) -> EditStepResult<std::monostate> {
                                                  unset_cell_in_chart(chart, x, y);
                                                  return edit_and_write(std::monostate{});
                                                });
  if (!done) return fail(std::move(done).error());
  return {};
}

Result<std::uint32_t, std::string> flood_fill(const std::string& path, std::uint32_t x, std::uint32_t y,
                                              std::uint32_t palindex) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  return edit_oxs_in_place<std::uint32_t>(path, WriteWording::Oxs,
                                          [&](Chart& chart) -> EditStepResult<std::uint32_t> {
                                            auto filled = flood_fill_in_chart(chart, x, y, palindex);
                                            if (!filled) return fail(std::move(filled).error());
                                            if (*filled == 0) return edit_leave_file(std::uint32_t{0});
                                            return edit_and_write(*filled);
                                          });
}

Result<std::uint32_t, std::string> paint_rect(const std::string& path, std::uint32_t x0, std::uint32_t y0,
                                              std::uint32_t x1, std::uint32_t y1, std::uint32_t palindex) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  return edit_oxs_in_place<std::uint32_t>(path, WriteWording::Oxs,
                                          [&](Chart& chart) -> EditStepResult<std::uint32_t> {
                                            auto painted = paint_rect_in_chart(chart, x0, y0, x1, y1, palindex);
                                            if (!painted) return fail(std::move(painted).error());
                                            return edit_and_write(*painted);
                                          });
}

}  // namespace velmorin

#include "engine/core/validate.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>

namespace velmorin {
namespace {

#if defined(__GNUC__) || defined(__clang__)
#define VELMORIN_VALIDATE_NOINLINE [[gnu::noinline]]
#else
#define VELMORIN_VALIDATE_NOINLINE
#endif

// A set of 64-bit keys with open addressing in one array, so that filling it
// costs no allocation per key (only the occasional doubling).
class KeySet {
 public:
  explicit KeySet(std::size_t expected) { rehash(capacity_for(expected)); }

  // Adds `key`; false when it was already there.
  bool insert(std::uint64_t key) {
    if (key == kEmpty) {
      const bool added = !m_has_empty_key;
      m_has_empty_key = true;
      return added;
    }
    if ((m_size + 1) * 2 > m_capacity) rehash(m_capacity * 2);
    return place(key);
  }

  bool contains(std::uint64_t key) const {
    if (key == kEmpty) return m_has_empty_key;
    for (std::size_t i = slot_of(key);; i = (i + 1) & (m_capacity - 1)) {
      if (m_keys[i] == key) return true;
      if (m_keys[i] == kEmpty) return false;
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    return capacity;
  }

  std::size_t slot_of(std::uint64_t key) const {
    // A strong mix, since stitch cells run in regular patterns.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & (m_capacity - 1);
  }

  bool place(std::uint64_t key) {
    for (std::size_t i = slot_of(key);; i = (i + 1) & (m_capacity - 1)) {
      if (m_keys[i] == key) return false;
      if (m_keys[i] == kEmpty) {
        m_keys[i] = key;
        ++m_size;
        return true;
      }
    }
  }

  void rehash(std::size_t capacity) {
    std::unique_ptr<std::uint64_t[]> old = std::move(m_keys);
    const std::size_t old_capacity = m_capacity;
    m_keys = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    std::fill_n(m_keys.get(), capacity, kEmpty);
    m_capacity = capacity;
    m_size = 0;
    for (std::size_t i = 0; i < old_capacity; ++i) {
      if (old[i] != kEmpty) place(old[i]);
    }
  }

  std::unique_ptr<std::uint64_t[]> m_keys;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
  bool m_has_empty_key = false;
};

// The cells that full stitches have taken: a bit per cell of the chart when
// the chart is not much larger than its stitches, a key set for the rest
// (cells outside the chart, or every cell of a sparse, huge chart).
class CellSet {
 public:
  CellSet(std::uint32_t width, std::uint32_t height, std::size_t stitches)
      : m_width(width), m_height(height), m_outside(0) {
    const std::uint64_t cells = std::uint64_t{width} * height;
    if (cells > 0 && cells <= 64 * std::uint64_t{stitches} + 4096) {
      m_bits.assign(static_cast<std::size_t>((cells + 63) / 64), 0);
    } else {
      m_outside = KeySet(stitches);
    }
  }

  // Adds the cell; false when it was already taken.
  bool insert(std::uint32_t x, std::uint32_t y) {
    if (!m_bits.empty() && x < m_width && y < m_height) return insert_bit(std::uint64_t{y} * m_width + x);
    return m_outside.insert((std::uint64_t{x} << 32) | y);
  }

  // Whether cells inside the chart are kept as bits.
  bool has_bits() const { return !m_bits.empty(); }

  // Adds the cells of stitches[from..] while each is a stitch inside the
  // chart, on a thread `palette` holds in its table, in a cell not taken yet;
  // returns the index of the first stitch that is not, or the end. Needs
  // has_bits(). The loop calls nothing, and it is kept out of its caller so
  // that its bounds and tables stay in registers: it is the one pass over a
  // chart's stitches.
  template <class Palette>
  VELMORIN_VALIDATE_NOINLINE std::size_t take_plain_run(std::span<const FullStitch> stitches, std::size_t from, const Palette& palette) {
    const std::uint32_t w = m_width, h = m_height;
    std::uint64_t* const words = m_bits.data();
    std::size_t i = from;
    for (; i < stitches.size(); ++i) {
      const FullStitch& s = stitches[i];
      if (s.x >= w || s.y >= h || !palette.in_table(s.palindex)) break;
      const std::uint64_t bit = std::uint64_t{s.y} * w + s.x;
      std::uint64_t& word = words[static_cast<std::size_t>(bit / 64)];
      const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
      if (word & mask) break;
      word |= mask;
    }
    return i;
  }

 private:
  std::uint32_t m_width;
  std::uint32_t m_height;
  bool insert_bit(std::uint64_t bit) {
    std::uint64_t& word = m_bits[static_cast<std::size_t>(bit / 64)];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (word & mask) return false;
    word |= mask;
    return true;
  }

  std::vector<std::uint64_t> m_bits;
  KeySet m_outside;
};

// The palette indices that items carry. Every stitch asks for its index, and
// charts number their threads from 0 up: indices below kDirect are bits of a
// small table, the rest (never seen in practice) a key set.
class PaletteIndexSet {
 public:
  explicit PaletteIndexSet(std::size_t expected) : m_others(expected) {}

  void insert(std::uint32_t index) {
    if (index < kDirect) {
      m_direct[index / 64] |= std::uint64_t{1} << (index % 64);
    } else {
      m_others.insert(index);
    }
  }

  bool contains(std::uint32_t index) const {
    if (index < kDirect) return (m_direct[index / 64] >> (index % 64)) & 1;
    return m_others.contains(index);
  }

  // Whether the index is held and one of the table's (false says nothing
  // about the others).
  bool in_table(std::uint32_t index) const { return index < kDirect && ((m_direct[index / 64] >> (index % 64)) & 1); }

 private:
  static constexpr std::uint32_t kDirect = 1024;
  std::array<std::uint64_t, kDirect / 64> m_direct{};
  KeySet m_others;
};

// One digit after the decimal point; non-finite values as "NaN", "inf".
void append_coordinate(std::string& out, float v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// A point on the grid lines lies inside when it is finite, not negative
// (negative zero is zero) and at most W, H.
bool inside_grid_lines(float x, float y, float w, float h) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0.0f && y >= 0.0f && x <= w && y <= h;
}

class Validator {
 public:
  explicit Validator(const Chart& chart)
      : m_chart(chart),
        m_w(chart.properties.chartwidth),
        m_h(chart.properties.chartheight),
        m_present(chart.palette.palette_item.size()) {
    for (const PaletteItem& item : chart.palette.palette_item) m_present.insert(item.index);
  }

  std::vector<ValidationIssue> run() {
    check_chart();
    check_palette();
    check_full_stitches();
    if (m_chart.partstitches) check_part_stitches(m_chart.partstitches->partstitch);
    if (m_chart.backstitches) check_backstitches(m_chart.backstitches->backstitch);
    if (m_chart.ornaments_inc_knots_and_beads) {
      check_ornaments(m_chart.ornaments_inc_knots_and_beads->object);
    }
    return std::move(m_issues);
  }

 private:
  void add(IssueKind kind, IssueSeverity severity, std::string message,
           std::optional<std::string> location) {
    m_issues.push_back(ValidationIssue{std::move(message), std::move(location), severity, kind});
  }

  void warn(IssueKind kind, std::string message, const std::string& location) {
    add(kind, IssueSeverity::warn, std::move(message), location);
  }

  std::string bounds_text() const { return std::to_string(m_w) + "x" + std::to_string(m_h); }

  bool present(std::uint32_t index) const { return m_present.contains(index); }

  void check_chart() {
    const auto& items = m_chart.palette.palette_item;
    if (count_thread_items(m_chart.palette) == 0) {
      add(IssueKind::empty_palette, IssueSeverity::error,
          "palette has no thread colors (" + std::to_string(items.size()) +
              " item(s), all cloth index 0)",
          std::nullopt);
    }
    if (m_w == 0 || m_h == 0) {
      add(IssueKind::zero_dimension, IssueSeverity::error,
          "chart declares a zero dimension (" + bounds_text() + ")", std::nullopt);
    }
    std::size_t stitches = m_chart.fullstitches.stitch.size();
    if (m_chart.partstitches) stitches += m_chart.partstitches->partstitch.size();
    if (m_chart.backstitches) stitches += m_chart.backstitches->backstitch.size();
    if (m_chart.ornaments_inc_knots_and_beads) {
      stitches += m_chart.ornaments_inc_knots_and_beads->object.size();
    }
    if (stitches == 0) {
      add(IssueKind::zero_stitch, IssueSeverity::error,
          "chart has no stitches of any kind (grid likely not detected)", std::nullopt);
    }
  }

  void check_palette() {
    KeySet seen(m_chart.palette.palette_item.size());
    for (const PaletteItem& item : m_chart.palette.palette_item) {
      if (!seen.insert(item.index)) {
        warn(IssueKind::duplicate_palette_index,
             "is defined more than once; stitches on it resolve to the first entry",
             "palette index " + std::to_string(item.index));
      }
    }
  }

  static std::string cell_location(const char* what, std::uint32_t x, std::uint32_t y) {
    return std::string(what) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  }

  void check_full_stitches() {
    const std::span<const FullStitch> stitches = m_chart.fullstitches.stitch;
    // Held in locals: the warnings on the rare path change members, which
    // would otherwise make every stitch load the bounds again.
    const std::uint32_t w = m_w;
    const std::uint32_t h = m_h;
    const PaletteIndexSet& palette = m_present;
    CellSet cells(w, h, stitches.size());
    const bool bits = cells.has_bits();
    for (std::size_t i = 0; i < stitches.size(); ++i) {
      // The common case (inside the chart, a known thread, a cell of its
      // own) builds no text; runs of it are taken in one loop, and the stitch
      // that ends a run is judged in full below: the run took nothing of it.
      if (bits) {
        i = cells.take_plain_run(stitches, i, palette);
        if (i == stitches.size()) break;
      }
      const FullStitch& s = stitches[i];
      const bool known = palette.contains(s.palindex);
      const bool inside = s.x < w && s.y < h;
      const bool first_in_cell = cells.insert(s.x, s.y);
      if (known && inside && first_in_cell) continue;
      report_full_stitch(s, known, inside, first_in_cell);
    }
  }

  void report_full_stitch(const FullStitch& s, bool known, bool inside, bool first_in_cell) {
    const std::string location = cell_location("fullstitch", s.x, s.y);
    if (!known) {
      warn(IssueKind::unknown_palindex, "references unknown palindex " + std::to_string(s.palindex), location);
    }
    if (!inside) warn(IssueKind::out_of_bounds, "is outside chart bounds " + bounds_text(), location);
    if (!first_in_cell) warn(IssueKind::duplicate_cell, "duplicate full stitch at this cell", location);
  }

  void check_part_stitches(const std::vector<PartStitch>& stitches) {
    for (const PartStitch& s : stitches) {
      const bool known1 = present(s.palindex1);
      const bool known2 = !s.palindex2 || present(*s.palindex2);
      const bool inside = s.x < m_w && s.y < m_h;
      const bool direction_ok = s.direction >= 1 && s.direction <= 4;
      if (known1 && known2 && inside && direction_ok) continue;

      const std::string location = cell_location("partstitch", s.x, s.y);
      if (!known1) {
        warn(IssueKind::unknown_palindex,
             "references unknown palindex1 " + std::to_string(s.palindex1), location);
      }
      if (!known2) {
        warn(IssueKind::unknown_palindex,
             "references unknown palindex2 " + std::to_string(*s.palindex2), location);
      }
      if (!inside) {
        warn(IssueKind::out_of_bounds, "is outside chart bounds " + bounds_text(), location);
      }
      if (!direction_ok) {
        warn(IssueKind::bad_part_direction,
             "has invalid direction " + std::to_string(unsigned{s.direction}) +
                 " (expected 1..=4)",
             location);
      }
    }
  }

  void check_backstitches(const std::vector<Backstitch>& stitches) {
    const float w = static_cast<float>(m_w);
    const float h = static_cast<float>(m_h);
    for (const Backstitch& s : stitches) {
      const bool known = present(s.palindex);
      const bool inside =
          inside_grid_lines(s.x1, s.y1, w, h) && inside_grid_lines(s.x2, s.y2, w, h);
      if (known && inside) continue;

      std::string location = "backstitch (";
      append_coordinate(location, s.x1);
      location += ',';
      append_coordinate(location, s.y1);
      location += ")->(";
      append_coordinate(location, s.x2);
      location += ',';
      append_coordinate(location, s.y2);
      location += ')';
      if (!known) {
        warn(IssueKind::unknown_palindex,
             "references unknown palindex " + std::to_string(s.palindex), location);
      }
      if (!inside) {
        warn(IssueKind::backstitch_out_of_bounds,
             "endpoint is outside chart bounds " + bounds_text(), location);
      }
    }
  }

  void check_ornaments(const std::vector<Ornament>& ornaments) {
    const float w = static_cast<float>(m_w);
    const float h = static_cast<float>(m_h);
    for (const Ornament& o : ornaments) {
      const bool known = present(o.palindex);
      const bool inside = inside_grid_lines(o.x1, o.y1, w, h);
      if (known && inside) continue;

      std::string location = "ornament '" + o.objecttype + "' (";
      append_coordinate(location, o.x1);
      location += ',';
      append_coordinate(location, o.y1);
      location += ')';
      if (!known) {
        warn(IssueKind::unknown_palindex,
             "references unknown palindex " + std::to_string(o.palindex), location);
      }
      if (!inside) {
        warn(IssueKind::ornament_out_of_bounds, "is outside chart bounds " + bounds_text(),
             location);
      }
    }
  }

  const Chart& m_chart;
  std::uint32_t m_w;
  std::uint32_t m_h;
  PaletteIndexSet m_present;  // every palette index some item carries
  std::vector<ValidationIssue> m_issues;
};

}  // namespace

std::string_view to_text(IssueSeverity severity) {
  switch (severity) {
    case IssueSeverity::info: return "info";
    case IssueSeverity::warn: return "warn";
    case IssueSeverity::error: return "error";
  }
  return "";
}

std::string_view to_text(IssueKind kind) {
  switch (kind) {
    case IssueKind::unknown_palindex: return "unknown_palindex";
    case IssueKind::out_of_bounds: return "out_of_bounds";
    case IssueKind::bad_part_direction: return "bad_part_direction";
    case IssueKind::empty_palette: return "empty_palette";
    case IssueKind::zero_dimension: return "zero_dimension";
    case IssueKind::zero_stitch: return "zero_stitch";
    case IssueKind::duplicate_cell: return "duplicate_cell";
    case IssueKind::backstitch_out_of_bounds: return "backstitch_out_of_bounds";
    case IssueKind::ornament_out_of_bounds: return "ornament_out_of_bounds";
    case IssueKind::duplicate_palette_index: return "duplicate_palette_index";
  }
  return "";
}

std::vector<ValidationIssue> validate_chart(const Chart& chart) { return Validator(chart).run(); }

IssueSeverity worst_severity(std::span<const ValidationIssue> issues) {
  IssueSeverity worst = IssueSeverity::info;
  for (const ValidationIssue& issue : issues) {
    if (issue.severity == IssueSeverity::error) return IssueSeverity::error;
    if (issue.severity == IssueSeverity::warn) worst = IssueSeverity::warn;
  }
  return worst;
}

}  // namespace velmorin

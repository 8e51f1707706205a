/*
 * Finds stitches in an OXS chart on disk and sets, clears or toggles their marked flag. Each entry
 * point refuses a path of another type, then passes a step to edit_oxs_in_place. The step gets the
 * chart in memory and answers with edit_and_write, with edit_leave_file to keep the file as it is,
 * or with a failure text. The single-stitch functions search one list and stop at the first match.
 * The colour and box functions visit the stitch kinds through for_each_stitch and count the flags
 * that really changed.
 */
#include "engine/api/marking.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/core/stitch_walk.h"

namespace velmorin {

namespace {

// Float coordinates from a caller need not equal the stored ones bit for bit, so points match with
// this slack. A difference of 0.005 matches, 0.02 does not.
constexpr float kPointTolerance = 0.01f;

// The first text ends with an opening quote and a dot, and the tail starts with the closing quote,
// so the path's extension fits between them. A caller passes its own tail to put advice after the
// quote.
Result<void, std::string> require_oxs_marking(const std::string& path, std::string_view function,
                                              std::string_view tail = ".") {
  return require_oxs(path, std::string(function) + ": only .oxs is editable in place; got '.",
                     "'" + std::string(tail));
}

// A NaN on either side makes the comparison false, so it matches nothing.
bool near(float a, float b) { return std::fabs(a - b) < kPointTolerance; }

std::string cell_text(std::uint32_t x, std::uint32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Answers a pointer into the chart's own list, so a write through it edits the chart; it holds
// only while that list is not resized. Null means no full stitch has that cell.
FullStitch* first_full_stitch(Chart& chart, std::uint32_t x, std::uint32_t y) {
  for (FullStitch& s : chart.fullstitches.stitch) {
    if (s.x == x && s.y == y) return &s;
  }
  return nullptr;
}

// Sets a flag and reports whether it changed.
bool set_flag(bool& flag, bool value) {
  // Callers count only the true answers, so stitches that already had the value do not raise the
  // reported number.
  if (flag == value) return false;
  flag = value;
  return true;
}

// Stops at the largest value. Wrapping to 0 would make mark_color take a changed chart for an
// unchanged one and leave the file unwritten.
void add_saturating(std::uint32_t& count) {
  if (count != UINT32_MAX) ++count;
}

// The cell an ornament's grid point lies in, floor of each coordinate
// saturated into u32 (NaN gives 0).
std::uint32_t floor_to_cell(float v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(static_cast<double>(v));
  // Casting a double outside the u32 range is undefined, so both ends are clamped first. 2.7 gives
  // 2, -0.5 floors to -1 and gives 0, and 5e9 gives UINT32_MAX.
  if (f >= 4294967296.0) return UINT32_MAX;
  if (f <= 0.0) return 0;
  return static_cast<std::uint32_t>(f);
}

// A block of cells with both bounds inclusive. Each minimum must not exceed its maximum, or the
// box holds nothing; mark_box orders the corners to ensure this.
struct CellBox {
  std::uint32_t xmin, xmax, ymin, ymax;

  bool holds(std::uint32_t x, std::uint32_t y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }

  // Back stitch endpoints are grid points: the box's cells span xmin..xmax+1.
  bool holds_point(float x, float y) const {
    const float left = static_cast<float>(xmin);
    // The addition runs in 64 bits, because a u32 maximum plus 1 would wrap to 0 and empty the
    // box. Cells 2..4 accept points from 2 to 5, edges included.
    const float right = static_cast<float>(static_cast<std::uint64_t>(xmax) + 1);
    const float top = static_cast<float>(ymin);
    const float bottom = static_cast<float>(static_cast<std::uint64_t>(ymax) + 1);
    return x >= left && x <= right && y >= top && y <= bottom;
  }
};

// Whether a stitch lies in the box: a cell stitch by its cell, an ornament by
// the cell of its point (never one left of or above the chart), a backstitch
// by both of its ends.
bool in_box(const CellBox& box, const FullStitch& s) { return box.holds(s.x, s.y); }
bool in_box(const CellBox& box, const PartStitch& s) { return box.holds(s.x, s.y); }
bool in_box(const CellBox& box, const Ornament& o) {
  // Tested before the conversion, since floor_to_cell turns -0.5 into 0 and would pull the
  // ornament into the first column or row.
  if (o.x1 < 0.0f || o.y1 < 0.0f) return false;
  return box.holds(floor_to_cell(o.x1), floor_to_cell(o.y1));
}
bool in_box(const CellBox& box, const Backstitch& b) {
  return box.holds_point(b.x1, b.y1) && box.holds_point(b.x2, b.y2);
}

std::uint32_t mark_in_box(Chart& chart, const CellBox& box, std::optional<std::uint32_t> filter, bool marked) {
  std::uint32_t changed = 0;
  for_each_stitch(chart, [&](auto& stitch) {
    // Leaves before set_flag, which writes, so stitches outside the box or of another thread stay
    // untouched. The filter is tested for presence, so palette index 0 still filters.
    if (!in_box(box, stitch) || (filter && !uses_thread(stitch, *filter))) return;
    if (set_flag(stitch.marked, marked)) add_saturating(changed);
  });
  return changed;
}

Result<std::uint32_t, std::string> mark_box(const std::string& path, std::uint32_t x0, std::uint32_t y0,
                                            std::uint32_t x1, std::uint32_t y1,
                                            std::optional<std::uint32_t> filter, bool marked) {
  if (auto ok = require_oxs_marking(path, "mark_rect"); !ok) return fail(std::move(ok).error());
  // The corners may come in any order: (7, 2) and (3, 9) give columns 3..7 and rows 2..9.
  const CellBox box{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
  return edit_oxs_in_place<std::uint32_t>(path, WriteWording::Plain, [&](Chart& chart) {
    // Written even when nothing changed.
    return edit_and_write(mark_in_box(chart, box, filter, marked));
  });
}

}  // namespace

// Without a precision, to_chars writes the shortest text that reads back the same, and the fixed
// format keeps exponents out: 1.5 gives "1.5" and 3 gives "3".
std::string format_f32(float value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::to_string(value);
  return std::string(buf, res.ptr);
}

Result<bool, std::string> mark_stitch(const std::string& path, std::uint32_t x, std::uint32_t y) {
  if (auto ok = require_oxs_marking(path, "mark_stitch", ". Run 'velmorin convert' first, or use the OXS export.");
      !ok) {
    return fail(std::move(ok).error());
  }
  return edit_oxs_in_place<bool>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<bool> {
    FullStitch* s = first_full_stitch(chart, x, y);
    if (s == nullptr) return fail("no FullStitch at " + cell_text(x, y) + " in " + path);
    // The answer is the flag after the toggle, so a second call on the same cell restores the
    // first state.
    s->marked = !s->marked;
    return edit_and_write(s->marked);
  });
}

Result<bool, std::string> set_stitch_marked(const std::string& path, std::uint32_t x, std::uint32_t y,
                                            bool marked) {
  if (auto ok = require_oxs_marking(path, "set_stitch_marked"); !ok) return fail(std::move(ok).error());
  return edit_oxs_in_place<bool>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<bool> {
    FullStitch* s = first_full_stitch(chart, x, y);
    if (s == nullptr) return fail("no FullStitch at " + cell_text(x, y) + " in " + path);
    // Repeating the call changes nothing more: the second one answers false and causes no write.
    if (s->marked == marked) return edit_leave_file(false);
    s->marked = marked;
    return edit_and_write(true);
  });
}

Result<bool, std::string> mark_part_stitch(const std::string& path, std::uint32_t x, std::uint32_t y,
                                           std::uint8_t direction) {
  if (auto ok = require_oxs_marking(path, "mark_part_stitch"); !ok) return fail(std::move(ok).error());
  return edit_oxs_in_place<bool>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<bool> {
    // The list is optional in a chart, so it is checked before use; its absence gets a different
    // message from a stitch that was not found.
    if (!chart.partstitches) return fail("chart has no <partstitches>: " + path);
    for (PartStitch& s : chart.partstitches->partstitch) {
      if (s.x == x && s.y == y && s.direction == direction) {
        s.marked = !s.marked;
        return edit_and_write(s.marked);
      }
    }
    return fail("no PartStitch at " + cell_text(x, y) + " dir " + std::to_string(direction) + " in " + path);
  });
}

Result<bool, std::string> mark_backstitch(const std::string& path, float x1, float y1, float x2, float y2) {
  if (auto ok = require_oxs_marking(path, "mark_backstitch"); !ok) return fail(std::move(ok).error());
  return edit_oxs_in_place<bool>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<bool> {
    if (!chart.backstitches) return fail("chart has no <backstitches>: " + path);
    for (Backstitch& b : chart.backstitches->backstitch) {
      // Both ends must match in one orientation. A line stored as (0, 0) to (3, 0) is also found
      // as (3, 0) to (0, 0), but (0, 0) to (3, 3) never matches (0, 3) to (3, 0).
      const bool forward = near(b.x1, x1) && near(b.y1, y1) && near(b.x2, x2) && near(b.y2, y2);
      const bool backward = near(b.x1, x2) && near(b.y1, y2) && near(b.x2, x1) && near(b.y2, y1);
      if (forward || backward) {
        b.marked = !b.marked;
        return edit_and_write(b.marked);
      }
    }
    return fail("no backstitch (" + format_f32(x1) + ", " + format_f32(y1) + ") \u2192 (" + format_f32(x2) + ", " +
                format_f32(y2) + ") in " + path);
  });
}

Result<bool, std::string> mark_ornament(const std::string& path, float x, float y) {
  if (auto ok = require_oxs_marking(path, "mark_ornament"); !ok) return fail(std::move(ok).error());
  return edit_oxs_in_place<bool>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<bool> {
    if (!chart.ornaments_inc_knots_and_beads) return fail("chart has no <ornaments>: " + path);
    for (Ornament& o : chart.ornaments_inc_knots_and_beads->object) {
      // Compares the ornament's exact point, not its cell as the box functions do: one at (4.5,
      // 2.5) is not found by asking for (4, 2).
      if (near(o.x1, x) && near(o.y1, y)) {
        o.marked = !o.marked;
        return edit_and_write(o.marked);
      }
    }
    return fail("no ornament at (" + format_f32(x) + ", " + format_f32(y) + ") in " + path);
  });
}

Result<std::uint32_t, std::string> mark_color(const std::string& path, std::uint32_t palindex, bool marked) {
  if (auto ok = require_oxs_marking(path, "mark_color"); !ok) return fail(std::move(ok).error());
  return edit_oxs_in_place<std::uint32_t>(path, WriteWording::Plain, [&](Chart& chart) {
    std::uint32_t changed = 0;
    for_each_stitch(chart, [&](auto& stitch) {
      // The thread test must stand first: set_flag changes the stitch, so the other order would
      // mark every colour.
      if (uses_thread(stitch, palindex) && set_flag(stitch.marked, marked)) add_saturating(changed);
    });
    return changed == 0 ? edit_leave_file(changed) : edit_and_write(changed);
  });
}

Result<std::uint32_t, std::string> mark_rect(const std::string& path, std::uint32_t x0, std::uint32_t y0,
                                             std::uint32_t x1, std::uint32_t y1, bool marked) {
  // No filter: stitches of every thread in the box take the flag.
  return mark_box(path, x0, y0, x1, y1, std::nullopt, marked);
}

Result<std::uint32_t, std::string> mark_rect_filtered(const std::string& path, std::uint32_t x0,
                                                      std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                                                      std::uint32_t palindex, bool marked) {
  return mark_box(path, x0, y0, x1, y1, palindex, marked);
}

}  // namespace velmorin

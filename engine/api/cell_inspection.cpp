/*
 * Answers questions about the full stitches of an OXS chart without changing it. The functions
 * that take a path first test the extension, then parse the file through read_oxs_chart_file, then
 * search the resulting chart, and the first failing step ends the call with its text. A single
 * inspected cell is found by a plain scan, while a list of cells goes through a hash index built
 * once. Where several stitches lie on one cell, both ways pick the earliest in the file.
 */
#include "engine/api/cell_inspection.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/api/brand_lookups.h"
#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/palette_editing.h"
#include "engine/core/colour.h"
#include "engine/core/oxs.h"
#include "engine/core/palettes.h"

namespace velmorin {

namespace {

// An upper bound: a palette with fewer threads gives a shorter list.
constexpr std::size_t kNearestCount = 3;

Result<void, std::string> require_oxs_for_query(const std::string& path, std::string_view function) {
  return require_oxs(path, std::string(function) + ": only .oxs supported; got '.", "'.");
}

// The pointer leads into the chart's own stitch list, so it holds only while the chart lives and
// that list is not changed. Null means that the cell is empty.
const FullStitch* first_stitch_at(const Chart& chart, std::uint32_t x, std::uint32_t y) {
  for (const FullStitch& s : chart.fullstitches.stitch) {
    if (s.x == x && s.y == y) return &s;
  }
  return nullptr;
}

}  // namespace

Result<Chart, std::string> read_oxs_chart_file(const std::string& path) {
  auto chart = read_oxs_file(path);
  if (!chart) return fail("parsing OXS " + path + ": " + chart.error().to_string());
  return std::move(chart).value();
}

Result<CellInspection, std::string> inspect_chart_cell(const Chart& chart, std::uint32_t x, std::uint32_t y,
                                                       const std::string& brand) {
  const FullStitch* stitch = first_stitch_at(chart, x, y);
  const ThreadPalette* palette = find_thread_palette(brand);
  // Tested before the return for an empty cell, so an unknown brand is an error even where no
  // stitch lies.
  if (palette == nullptr) return fail("unknown brand '" + brand + "'");

  CellInspection out;
  out.x = x;
  out.y = y;
  if (stitch == nullptr) return out;

  const PaletteItem* item = find_palette_item(chart.palette, stitch->palindex);
  // A stitch may carry an index that no palette row has; that is reported as an error, not shown
  // as an empty cell.
  if (item == nullptr) {
    return fail("palette has no index " + std::to_string(stitch->palindex) + " for cell (" + std::to_string(x) +
                "," + std::to_string(y) + ")");
  }
  auto colour = parse_hex_color(item->color);
  if (!colour) {
    return fail("cluster " + std::to_string(stitch->palindex) + " has malformed color '" + item->color +
                "': " + colour.error());
  }

  // The brand's Lab colours come from the process-wide cache, so a warm call
  // converts only the cell's own colour.
  const Lab lab = srgb_to_lab(*colour);
  // Positions in this table are used below as positions in palette->entries, so both must keep the
  // same order. Holding the shared pointer keeps the table alive during the loop.
  const std::shared_ptr<const LabList> table = palette_lab_list(*palette);
  struct Candidate {
    float distance;
    std::size_t position;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(table->size());
  for (std::size_t i = 0; i < table->size(); ++i) {
    const Lab& t = (*table)[i];
    const float dl = lab.l - t.l;
    const float da = lab.a - t.a;
    const float db = lab.b - t.b;
    // Plain Euclidean distance: differences of 3, 4 and 0 give 5.
    candidates.push_back({std::sqrt(dl * dl + da * da + db * db), i});
  }
  // Ordering by (distance, position) is the stable sort by distance.
  const std::size_t keep = std::min(kNearestCount, candidates.size());
  // Only the first `keep` places end up sorted, and only those are read afterwards. As `keep` is
  // capped by the candidate count, the middle iterator cannot pass the end.
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                    [](const Candidate& a, const Candidate& b) {
                      // partial_sort does not preserve the order of equals, so the position
                      // settles ties: distances 5, 5 and 1 at positions 7, 2 and 9 come out as 9,
                      // 2, 7.
                      return a.distance < b.distance || (a.distance == b.distance && a.position < b.position);
                    });

  out.occupied = true;
  out.palindex = stitch->palindex;
  out.number = item->number;
  out.name = item->name;
  out.hex = normalized_hex(item->color);
  for (std::size_t i = 0; i < keep; ++i) {
    out.nearest.push_back(brand_code_info(palette->entries[candidates[i].position]));
  }
  return out;
}

Result<CellInspection, std::string> inspect_cell(const std::string& path, std::uint32_t x, std::uint32_t y,
                                                 const std::string& brand) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  auto chart = read_oxs_chart_file(path);
  if (!chart) return fail(std::move(chart).error());
  return inspect_chart_cell(*chart, x, y, brand);
}

Result<std::vector<StitchAtCell>, std::string> stitches_at_cells(
    const std::string& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cells) {
  if (auto guard = require_oxs_for_query(path, "stitches_at_cells"); !guard) return fail(std::move(guard).error());
  auto chart = read_oxs_chart_file(path);
  if (!chart) return fail(std::move(chart).error());

  // The first stitch of each cell, found in one pass instead of one scan of
  // the whole list per requested cell.
  const std::vector<FullStitch>& stitches = chart->fullstitches.stitch;
  std::unordered_map<std::uint64_t, std::size_t> first;
  first.reserve(stitches.size());
  // The row fills the upper 32 bits and the column the lower, so no two cells share a key: (5, 2)
  // gives 2 * 4294967296 + 5 = 8589934597.
  auto key = [](std::uint32_t x, std::uint32_t y) { return (std::uint64_t{y} << 32) | x; };
  // try_emplace leaves an existing entry alone, which lets the first stitch win; assigning through
  // operator[] would let the last one win.
  for (std::size_t i = 0; i < stitches.size(); ++i) first.try_emplace(key(stitches[i].x, stitches[i].y), i);

  std::vector<StitchAtCell> out;
  for (const auto& [x, y] : cells) {
    auto it = first.find(key(x, y));
    // A skipped cell makes the answer shorter than the request, so callers must match by x and y,
    // not by position.
    if (it == first.end()) continue;
    const FullStitch& s = stitches[it->second];
    StitchAtCell answer;
    answer.x = s.x;
    answer.y = s.y;
    answer.palindex = s.palindex;
    answer.marked = s.marked;
    out.push_back(answer);
  }
  return out;
}

Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::string> stitches_by_palindex(
    const std::string& path, std::uint32_t palindex) {
  if (auto guard = require_oxs_for_query(path, "stitches_by_palindex"); !guard) {
    return fail(std::move(guard).error());
  }
  auto chart = read_oxs_chart_file(path);
  if (!chart) return fail(std::move(chart).error());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const FullStitch& s : chart->fullstitches.stitch) {
    if (s.palindex == palindex) out.emplace_back(s.x, s.y);
  }
  // The built-in order of pairs would compare the column first. Here (4,1), (0,2), (2,1) becomes
  // (2,1), (4,1), (0,2); duplicates at one cell all stay.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  });
  return out;
}

}  // namespace velmorin

#include "engine/image/assembly/light_cloth.h"

#include <algorithm>
#include <map>

#include "engine/image/base/trace.h"
#include "engine/image/cells/cloth.h"
#include "engine/image/cells/colour_stats.h"
#include "engine/image/glyphs/recovered_marks.h"

namespace velmorin::image {

namespace {

// Fewer marks in a thread's ink than this are taken for that thread's part
// stitches or back stitches whatever their shapes.
constexpr std::size_t kManyAlikeMarks = 20;

bool is_inked_cloth_cell(const CellRead& cell, const CellPositionSet& cloth_cells, const CellPositionSet& inked) {
  const std::pair<std::uint32_t, std::uint32_t> at{cell.col, cell.row};
  return cloth_cells.contains(at) && inked.contains(at);
}

std::uint64_t count_nearest_dmc(const std::vector<BindingOutcome>& bindings) {
  return static_cast<std::uint64_t>(std::count_if(bindings.begin(), bindings.end(), [](const BindingOutcome& b) {
    return b.source == BindingSource::nearest_dmc;
  }));
}

}  // namespace

CellPositionSet collect_cloth_cells(const CellList& cells, Rgb cloth) {
  CellPositionSet set;
  for (const CellRead& cell : cells)
    if (cell.glyph_read == 0 && rgb_distance(cell.colour, cloth) <= kClothTolerance) set.insert({cell.col, cell.row});
  return set;
}

std::vector<float> cloth_ink_shares(const std::vector<CellMark>& marks, const CellPositionSet& cloth_cells) {
  std::vector<float> shares;
  for (const CellMark& mark : marks)
    if (mark.marked == 0 && cloth_cells.contains({mark.col, mark.row})) shares.push_back(mark.ink_share);
  return shares;
}

Result<std::vector<MarkCandidate>, ImageImportError> find_inked_cloth_cells(const RgbImage& image,
                                                                            const CellList& cells,
                                                                            const CellLattice& lattice, Rgb cloth,
                                                                            const Deadline& deadline,
                                                                            const std::vector<Rgb>& thread_inks) {
  // Only the cloth cells' marks count below: the others are not read.
  const CellPositionSet cloth_cells = collect_cloth_cells(cells, cloth);
  std::vector<bool> wanted(std::size_t{lattice.cols} * lattice.rows, false);
  for (const auto& [col, row] : cloth_cells) {
    if (col < lattice.cols && row < lattice.rows) wanted[std::size_t{row} * lattice.cols + col] = true;
  }
  auto marks = reread_lattice_cells(image, lattice.cols, lattice.rows, lattice, deadline, &wanted);
  if (!marks) return fail(std::move(marks).error());
  const float floor = robust_upper_bound(cloth_ink_shares(*marks, cloth_cells));
  CellPositionSet inked;
  auto thread_ink = [&](Rgb ink) {
    return std::any_of(thread_inks.begin(), thread_inks.end(),
                       [&](Rgb t) { return rgb_distance(t, ink) <= kClothTolerance; });
  };
  CellPositionSet thread_coloured;
  for (const CellMark& mark : *marks) {
    if (mark.marked != 1 || !(mark.ink_share > floor)) continue;
    // Only cloth cells are kept below: the ink test is spent on them alone.
    if (!cloth_cells.contains({mark.col, mark.row})) continue;
    if (ink_reaches_in_from_outside(image, lattice, mark.col, mark.row)) continue;
    (thread_ink(mark.colour) ? thread_coloured : inked).insert({mark.col, mark.row});
  }
  std::vector<MarkCandidate> found, in_thread_ink;
  for (const CellRead& cell : cells) {
    if (is_inked_cloth_cell(cell, cloth_cells, inked)) found.push_back({cell.col, cell.row, cell.colour});
    if (is_inked_cloth_cell(cell, cloth_cells, thread_coloured))
      in_thread_ink.push_back({cell.col, cell.row, cell.colour});
  }
  // Part stitches and back stitches crossing the cloth are few. Many marks in
  // a thread's ink that nearly all carry one and the same symbol are the
  // symbols of a thread as white as the cloth, printed in the ink of a dark
  // thread (black symbols throughout, beside a black or navy thread).
  if (in_thread_ink.size() >= kManyAlikeMarks) {
    auto alike = alike_mark_share(image, in_thread_ink, lattice, deadline);
    if (!alike) return fail(std::move(alike).error());
    if (*alike >= 0.9f) {
      inked.insert(thread_coloured.begin(), thread_coloured.end());
      found.clear();
      for (const CellRead& cell : cells)
        if (is_inked_cloth_cell(cell, cloth_cells, inked)) found.push_back({cell.col, cell.row, cell.colour});
    }
  }
  return found;
}

Result<void, ImageImportError> recover_light_cloth_marks(const RgbImage& image, const CellList& cells,
                                                         const CellLattice& lattice,
                                                         const std::optional<LatticeOverride>& override_geometry,
                                                         const std::string& brand, ImageChart& result,
                                                         const Deadline& deadline) {
  Chart& chart = result.chart;
  // The cells the glyph re-read reads (from 8 px), white-thread cells of a
  // web pattern maker's export of 11 px among them.
  if (!(reading_pitch_of(lattice, override_geometry) >= 8.0f)) return {};
  const std::optional<Rgb> cloth = cloth_entry_colour(chart);
  if (!cloth || cloth->r < 200 || cloth->g < 200 || cloth->b < 200) return {};

  std::vector<Rgb> thread_inks;
  for (const PaletteItem& item : chart.palette.palette_item) {
    if (item.index == 0) continue;
    if (const std::optional<Rgb> ink = parse_colour_text(item.color)) thread_inks.push_back(*ink);
  }
  // The cells are looked at where they were read: on the frame's own
  // lattice, whose lines the crop's even division drifts away from by up to
  // a few pixels across a wide chart.
  const CellGeometry geometry = CellGeometry::of(lattice, override_geometry);
  const CellLattice reading{geometry.origin_x, geometry.origin_y, lattice.x1, lattice.y1, geometry.pitch_x,
                            geometry.pitch_y, lattice.cols, lattice.rows};
  auto inked = find_inked_cloth_cells(image, cells, reading, *cloth, deadline, thread_inks);
  if (!inked) return fail(std::move(inked).error());
  std::vector<FullStitch>& stitches = chart.fullstitches.stitch;
  if (inked->empty()) return {};
  // More inked cloth cells than stitches are marks of the cloth's own
  // texture or of a lattice gone astray, unless nearly all of them carry one
  // and the same symbol: then they are the stitches of a thread as white as
  // the cloth, which may well outnumber all the others (a white background).
  if (inked->size() > stitches.size()) {
    auto alike = alike_mark_share(image, *inked, reading, deadline);
    if (!alike) return fail(std::move(alike).error());
    if (!(*alike >= 0.9f)) return {};
  }

  auto kept = filter_recovered_marks(image, std::move(*inked), reading, deadline);
  if (!kept) return fail(std::move(kept).error());
  CellLabelMap labels;
  for (const FullStitch& s : stitches) labels[{s.x, s.y}] = s.palindex;
  auto matches = match_recovered_marks(image, *kept, labels, reading, deadline);
  if (!matches) return fail(std::move(matches).error());

  std::vector<MarkCandidate> unmatched;
  std::size_t matched = 0;
  for (std::size_t i = 0; i < kept->size(); ++i) {
    const MarkCandidate& mark = (*kept)[i];
    // A cell holds one full stitch: a mark on a stitched cell adds nothing.
    if (labels.contains({mark.col, mark.row})) continue;
    if ((*matches)[i].matched == 1) {
      stitches.push_back({mark.col, mark.row, (*matches)[i].label, false});
      ++matched;
    } else {
      unmatched.push_back(mark);
    }
  }
  if (matched == 0 && unmatched.empty()) return {};

  const std::string cloth_text = chart.palette.palette_item.front().color;
  if (!unmatched.empty()) {
    std::uint64_t r = 0, g = 0, b = 0;
    for (const MarkCandidate& mark : unmatched) r += mark.colour.r, g += mark.colour.g, b += mark.colour.b;
    const std::uint64_t n = unmatched.size();
    const Rgb mean{static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
                   static_cast<std::uint8_t>(b / n)};
    PaletteEntries entries = build_palette_entries({mean}, cloth_text, brand);
    const auto index = static_cast<std::uint32_t>(chart.palette.palette_item.size());
    if (entries.items.size() >= 2) {
      PaletteItem item = std::move(entries.items[1]);
      item.index = index;
      chart.palette.palette_item.push_back(std::move(item));
    }
    for (BindingOutcome& binding : entries.bindings) {
      binding.palindex = index;
      result.bindings.push_back(binding);
    }
    chart.properties.palettecount = static_cast<std::uint32_t>(chart.palette.palette_item.size() - 1);
    for (const MarkCandidate& mark : unmatched) stitches.push_back({mark.col, mark.row, index, false});
  }
  sort_full_stitches(stitches);
  chart.properties.copyright = "Extracted from image via auto-detected grid: " + std::to_string(lattice.cols) + "x" +
                               std::to_string(lattice.rows) + "; " + std::to_string(stitches.size()) +
                               " stitch(es), " + std::to_string(chart.properties.palettecount) +
                               " color(s) (excluding background #" + cloth_text + "); " +
                               std::to_string(count_nearest_dmc(result.bindings)) +
                               " suggested via nearest-DMC match; no legend OCR yet";
  return {};
}

Result<void, ImageImportError> trace_background_census(const RgbImage& image, const CellList& cells,
                                                       const CellLattice& lattice,
                                                       const std::optional<LatticeOverride>& override_geometry,
                                                       const ImageChart& first_chart, const Deadline& deadline) {
  const Rgb bg = cloth_entry_colour(first_chart.chart).value_or(Rgb{255, 255, 255});
  const bool light = bg.r > 199 && bg.g > 199 && bg.b > 199;
  const auto dropped = std::count_if(cells.begin(), cells.end(), [&](const CellRead& cell) {
    return rgb_distance(cell.colour, bg) <= kClothTolerance;
  });
  auto inked = find_inked_cloth_cells(image, cells, lattice, bg, deadline);
  if (!inked) return fail(std::move(inked).error());
  auto marks = reread_lattice_cells(image, lattice.cols, lattice.rows, lattice, deadline);
  if (!marks) return fail(std::move(marks).error());
  const CellPositionSet cloth_cells = collect_cloth_cells(cells, bg);
  const std::vector<float> shares = cloth_ink_shares(*marks, cloth_cells);
  const float floor = robust_upper_bound(shares);

  std::string candidates;
  int listed = 0;
  for (const CellMark& mark : *marks) {
    if (listed == 10) break;
    if (mark.marked != 1 || !cloth_cells.contains({mark.col, mark.row})) continue;
    if (listed++ > 0) candidates += ' ';
    candidates += std::to_string(mark.col) + "," + std::to_string(mark.row) + "=" + trace_fixed(mark.ink_share, 4);
  }
  write_trace("rule_b_floor: floor=" + trace_fixed(floor, 4) + " cloth_n=" + std::to_string(shares.size()) +
              " cand=[" + candidates + "]");
  write_trace("rule_b_census: cols=" + std::to_string(lattice.cols) + " rows=" + std::to_string(lattice.rows) +
              " pitch_det=" + trace_fixed2(reading_pitch_of(lattice, override_geometry)) +
              " pitch_grid=" + trace_fixed2(smaller_pitch(lattice.pitch_x, lattice.pitch_y)) + " bg=#" +
              colour_text(bg) + " light=" + (light ? "true" : "false") +
              " base_stitches=" + std::to_string(first_chart.chart.fullstitches.stitch.size()) +
              " palettecount=" + std::to_string(first_chart.chart.properties.palettecount) +
              " dropped=" + std::to_string(dropped) + " inked_dropped=" + std::to_string(inked->size()));
  return {};
}

}  // namespace velmorin::image

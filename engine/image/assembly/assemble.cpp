/*
 * Turns an image and its cell lattice into a chart with palette and bindings. An ink lattice with
 * a reference is measured and built once. Otherwise the cells are read, put through the census and
 * glyph re-read, and built into a first chart, whose palette size helps decide whether symbols are
 * read instead. Later steps either change the shared cell list, after which the chart is rebuilt,
 * or work on the current chart itself; those must follow the last rebuild, which would discard
 * their work. A failure in any step ends the assembly with its error.
 */
#include "engine/image/assembly/assemble.h"

#include <algorithm>
#include <set>

#include "engine/image/assembly/light_cloth.h"
#include "engine/image/assembly/refold.h"
#include "engine/image/base/trace.h"
#include "engine/image/cells/cloth.h"
#include "engine/image/cells/thread_colours.h"
#include "engine/image/glyphs/glyph_reread.h"

namespace velmorin::image {

namespace {

// Cells from this pitch up are large enough for the blank-cell census and
// the glyph re-read (a ring of fill a pixel or two wide round the symbol): a
// web pattern maker's export of a chart 100 cells wide, 1200 px wide, has
// cells of 11 px, whose symbols hide their fill's middle.
constexpr float kLargeCellPitch = 8.0f;
// Used as the cloth colour when the chart's cloth entry yields none.
constexpr Rgb kWhite{255, 255, 255};

// Marks on a chart that came out almost empty: cells read as cloth that hold
// a mark take the colour of the marks (or of the thread entry nearest it).
// True when the cell list changed.
Result<bool, ImageImportError> apply_marks_to_sparse_chart(const RgbImage& image, const CellLattice& lattice,
                                                           const ImageChart& current, std::size_t base_stitches,
                                                           CellList& cells, const Deadline& deadline) {
  const float p = smaller_pitch(lattice.pitch_x, lattice.pitch_y);
  const std::uint64_t product = std::uint64_t{lattice.cols} * lattice.rows;
  // Both counts have 32 bits, so their product may not fit; it is capped rather than wrapped to a
  // small number.
  const std::uint32_t n = product > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(product);
  // Only a chart of at least 400 cells with under 5% stitched goes on: 100 by 100 cells need fewer
  // than 500 stitches. The negated comparisons also turn away a NaN pitch, and the minimum of 400
  // keeps the division from a zero count.
  if (!(p >= 6.0f) || n < 400 || !(static_cast<float>(base_stitches) / static_cast<float>(n) < 0.05f)) return false;

  auto marks = reread_marked_cells(image, lattice.cols, lattice.rows, lattice, deadline);
  if (!marks) return fail(std::move(marks).error());
  const std::size_t m = marks->size();
  // The marks must outnumber the stitches already found, which also makes m at least 1 for the
  // divisions below. Marks in more than 95% of the cells are not accepted.
  if (m <= base_stitches || !(static_cast<float>(m) / static_cast<float>(n) <= 0.95f)) return false;

  const Rgb reference = cloth_entry_colour(current.chart).value_or(kWhite);
  std::uint64_t r = 0, g = 0, b = 0;
  // The sums are 64 bits wide, so adding many 8-bit channels cannot overflow. The mean is cut down
  // to a whole number: 10 and 13 give 11.
  for (const MarkedCell& mark : *marks) r += mark.colour.r, g += mark.colour.g, b += mark.colour.b;
  const Rgb mean{static_cast<std::uint8_t>(r / m), static_cast<std::uint8_t>(g / m), static_cast<std::uint8_t>(b / m)};
  Rgb replacement = mean;
  const auto& items = current.chart.palette.palette_item;
  // Entry 0 is passed over. The first later entry within kClothTolerance of the mean is taken,
  // even if another further on is closer; when none matches, or a colour text does not parse, the
  // mean itself stays.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto colour = parse_colour_text(items[i].color);
    if (colour && rgb_distance(*colour, mean) <= kClothTolerance) {
      replacement = *colour;
      break;
    }
  }
  for (const MarkedCell& mark : *marks) {
    CellRead* cell = nullptr;
    // Tries the row-by-row position first: with 10 columns, column 3 of row 2 is index 23. The
    // cell's own column and row confirm the guess, and a list with gaps or another order falls
    // back to a search.
    const std::uint64_t at = std::uint64_t{mark.row} * lattice.cols + mark.col;
    if (at < cells.size() && cells[at].col == mark.col && cells[at].row == mark.row) {
      cell = &cells[at];
    } else {
      const auto it = std::find_if(cells.begin(), cells.end(), [&](const CellRead& c) {
        return c.col == mark.col && c.row == mark.row;
      });
      if (it != cells.end()) cell = &*it;
    }
    // Cells missing from the list and cells with a nonzero glyph_read are left alone. Of the rest,
    // only those still close to the cloth colour are recoloured, so a cell already read as a
    // thread keeps its colour.
    if (cell == nullptr || cell->glyph_read != 0) continue;
    if (rgb_distance(cell->colour, reference) <= kClothTolerance) cell->colour = replacement;
  }
  return true;
}

}  // namespace

// The order of the groups fixes the numbering: their colours go to build_palette_entries in that
// order, and stitches refer to them by position.
ImageChart chart_from_symbol_groups(const std::vector<SymbolGroup>& groups, Rgb cloth, std::uint32_t cols,
                                    std::uint32_t rows, const std::string& brand) {
  std::vector<Rgb> colours;
  colours.reserve(groups.size());
  for (const SymbolGroup& group : groups) colours.push_back(group.colour);
  const std::string cloth_text = colour_text(cloth);
  PaletteEntries entries = build_palette_entries(colours, cloth_text, brand);

  ImageChart result;
  std::vector<FullStitch>& stitches = result.chart.fullstitches.stitch;
  // A cell holds one full stitch: a cell listed in a later group as well
  // keeps the stitch of the first group that lists it.
  std::set<std::pair<std::uint32_t, std::uint32_t>> stitched;
  // Palette indices start at 1 here, as 0 belongs to the cloth: a cell of the third group (k = 2)
  // gets index 3.
  for (std::size_t k = 0; k < groups.size(); ++k)
    for (const auto& [col, row] : groups[k].positions)
      if (stitched.insert({col, row}).second) stitches.push_back({col, row, static_cast<std::uint32_t>(k + 1), false});
  sort_full_stitches(stitches);
  const std::string note = "Extracted from image via auto-detected grid: " + std::to_string(cols) + "x" +
                           std::to_string(rows) + "; " + std::to_string(stitches.size()) + " stitch(es), " +
                           std::to_string(groups.size()) +
                           " color(s) via symbol clustering (excluding background #" + cloth_text + "); " +
                           std::to_string(entries.matched) + " suggested via nearest-DMC match; no legend OCR yet";
  // The palette count is the number of groups, so the cloth is not counted as a thread.
  result.chart.properties =
      image_chart_properties(cols, rows, note, static_cast<std::uint32_t>(groups.size()));
  result.chart.palette.palette_item = std::move(entries.items);
  result.bindings = std::move(entries.bindings);
  return result;
}

// An ink lattice that comes without a reference is not refused; it takes the general path like
// other kinds.
Result<ImageChart, ImageImportError> assemble_chart(const RgbImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    const AssemblyCandidate& candidate,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround) {
  const std::uint32_t cols = lattice.cols, rows = lattice.rows;

  // An ink lattice is read against its paper and built once.
  if (candidate.kind == GridCandidateKind::InkLattice && candidate.ink_reference) {
    const InkReference& ink = *candidate.ink_reference;
    // The same reference serves twice: the cells are measured against it, and its paper colour,
    // rounded to 8 bits, becomes the cloth of the chart.
    auto cells = measure_cells(image, lattice, ink, deadline);
    if (!cells) return fail(std::move(cells).error());
    return build_chart_from_cell_reads(std::move(*cells), cols, rows, options, false,
                                       round_colour(ink.paper_r, ink.paper_g, ink.paper_b));
  }

  auto read = read_cells(image, lattice, override_geometry, options.shape_signatures, deadline);
  if (!read) return fail(std::move(read).error());
  CellList cells = std::move(*read);
  const float reading_pitch = reading_pitch_of(lattice, override_geometry);
  const CellGeometry geometry = CellGeometry::of(lattice, override_geometry);

  // Cloth and glyph re-read (large cells only).
  GlyphRereadCounts counts;
  bool cloth_moved = false;
  std::optional<Rgb> census_cloth;
  if (!cells.empty() && reading_pitch >= kLargeCellPitch) {
    // The census reads every cell's ring, which the glyph re-read reads again.
    CellRings rings;
    auto census = blank_cell_census(image, cells, geometry, deadline, &rings);
    if (!census) return fail(std::move(census).error());
    census_cloth = census->cloth;
    cloth_moved = census->cloth_moved;
    if (!census->all_within_cloth) {
      auto reread =
          glyph_reread(image, cells, lattice, override_geometry, reading_pitch, *census, deadline, &rings);
      if (!reread) return fail(std::move(reread).error());
      counts = *reread;
    }
  }
  // A chart whose every cell is stitched shows its cloth only around the
  // frame; the census then took its commonest thread for the cloth.
  std::optional<Rgb> cloth;
  if (surround) cloth = detect_fully_worked(cells, *surround);
  // The surround's answer has priority. The census cloth is used only if it moved or the re-read
  // made other changes; otherwise the builder is given no cloth colour.
  if (!cloth && census_cloth && (cloth_moved || counts.other_changes() != 0)) cloth = census_cloth;
  // Captures by reference, so each call builds from the cells as they are at that moment. The list
  // is passed without a move because later steps still need it.
  auto rebuild = [&]() { return build_chart_from_cell_reads(cells, cols, rows, options, false, cloth); };

  ImageChart current = rebuild();
  // These figures describe the first build; the symbol reading and the sparse-chart check below
  // compare against them.
  const std::uint32_t palette_count = current.chart.properties.palettecount;
  const std::size_t base_stitches = current.chart.fullstitches.stitch.size();

  if (debug_switch_on(kDebugRaster)) {
    if (auto traced = trace_background_census(image, cells, lattice, override_geometry, current, deadline); !traced)
      return fail(std::move(traced).error());
  }

  // A chart printed in one ink: its symbols tell the threads apart.
  if (counts.recoloured == 0 && counts.other_changes() == 0 && palette_count < 3) {
    auto groups = read_symbols(image, lattice, override_geometry, deadline);
    if (!groups) return fail(std::move(groups).error());
    // Reading may succeed without yielding groups. Symbols replace the colour reading only if they
    // tell more threads apart: with a palette count of 2, at least 3 groups are needed.
    if (*groups && (*groups)->size() > palette_count) {
      ImageChart symbols = chart_from_symbol_groups(**groups, cloth_entry_colour(current.chart).value_or(kWhite),
                                                    cols, rows, options.brand);
      // This path ends here, so the steps below for marks, refolding and merging do not touch a
      // chart built from symbols.
      if (auto measured = measure_thread_colours(image, geometry, options.brand, symbols, deadline); !measured)
        return fail(std::move(measured).error());
      return symbols;
    }
  }

  auto marked = apply_marks_to_sparse_chart(image, lattice, current, base_stitches, cells, deadline);
  if (!marked) return fail(std::move(marked).error());
  // The refold below is given both the cells and the chart, so the chart has to be brought in line
  // with the recoloured cells first.
  if (*marked) current = rebuild();

  if (!options.shape_signatures) {
    auto refolded = refold_cells(image, cells, lattice, override_geometry, current, kClothTolerance, deadline);
    if (!refolded) return fail(std::move(refolded).error());
    // An empty result means there is nothing to refold, and cells and chart stay as they are.
    // Otherwise the new list replaces the old one and the chart is built again from it.
    if (*refolded) {
      cells = std::move(**refolded);
      current = rebuild();
    }
  }

  // No rebuild follows from here on, so what these last steps do to the current chart is kept.
  if (auto recovered =
          recover_light_cloth_marks(image, cells, lattice, override_geometry, options.brand, current, deadline);
      !recovered)
    return fail(std::move(recovered).error());
  if (auto measured = measure_thread_colours(image, geometry, options.brand, current, deadline); !measured)
    return fail(std::move(measured).error());
  // Merging comes last, so that it works on the entries as the measuring of thread colours left
  // them.
  if (!options.shape_signatures) merge_entries_of_one_thread(current);
  return current;
}

// Adapts a decoded image to the overload above: the pixels are passed as an RGB view, and the kind
// and ink reference are joined into one candidate.
Result<ImageChart, ImageImportError> assemble_chart(const DecodedImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    GridCandidateKind kind,
                                                    const std::optional<InkReference>& ink_reference,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround) {
  return assemble_chart(rgb8_view(image), lattice, options, deadline, AssemblyCandidate{kind, ink_reference},
                        override_geometry, surround);
}

}  // namespace velmorin::image

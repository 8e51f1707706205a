/*
 * Builds a chart from a raster when the grid is already given as a quadrilateral. The cells are
 * read once, a cloth colour is looked for round the grid, and a first chart is built from both. If
 * that chart is nearly empty, the cells are read again for marks and a second chart may replace
 * it. Whichever chart is kept then has its thread colours measured in place and, depending on the
 * options, its entries merged. The deadline is passed along and also checked between the heavier
 * steps.
 */
#include "engine/image/assembly/user_grid_assembly.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/image/base/numeric.h"
#include "engine/image/cells/cloth.h"
#include "engine/image/cells/colour_stats.h"
#include "engine/image/cells/thread_colours.h"
#include "engine/image/cells/user_grid_cells.h"
#include "engine/image/glyphs/symbols.h"

namespace velmorin::image {

namespace {

// Used as an inclusive limit, both for matching a palette entry to the marks' mean and for
// deciding that a cell still looks like background.
constexpr float kColourTolerance = 24.0f;

float point_distance(GridPoint a, GridPoint b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The smaller side of the grid's first cell (the horizontal one when the
// comparison is undefined).
float user_grid_pitch(const UserGrid& grid) {
  // Only the cell at the origin is measured; on a grid drawn in perspective, cells elsewhere may
  // be larger or smaller than this pitch.
  const GridPoint origin = grid_point_at(grid, 0, 0);
  const float across = point_distance(origin, grid_point_at(grid, 1, 0));
  const float down = point_distance(origin, grid_point_at(grid, 0, 1));
  return down < across ? down : across;
}

// The cell at list position row·cols + col when it is that cell, else the
// first cell with that column and row.
CellRead* cell_of(CellList& cells, std::uint32_t cols, std::uint32_t col, std::uint32_t row) {
  // With 10 columns, column 3 of row 2 is expected at position 23. The column and row are compared
  // as well, so a list with gaps or another order falls through to the slower scan.
  const std::uint64_t at = std::uint64_t{row} * cols + col;
  if (at < cells.size() && cells[at].col == col && cells[at].row == row) return &cells[at];
  for (CellRead& cell : cells) {
    if (cell.col == col && cell.row == row) return &cell;
  }
  return nullptr;
}

}  // namespace

// Half a cell, rounded, but at least 2 pixels: a pitch of 12 gives 6, a pitch of 2 gives 2.
std::int64_t user_grid_band(float pitch) {
  const std::int64_t band = round_to_i64(0.5 * static_cast<double>(pitch));
  return band < 3 ? 2 : band;
}

std::optional<Rgb> user_grid_cloth(const RgbImage& image, const CellList& cells, const UserGrid& grid, float pitch) {
  const float cols = static_cast<float>(grid.cols);
  const float rows = static_cast<float>(grid.rows);
  const GridPoint corners[4] = {grid_point_at(grid, 0, 0), grid_point_at(grid, cols, 0),
                                grid_point_at(grid, 0, rows), grid_point_at(grid, cols, rows)};
  // fmin and fmax pass over an undefined value.
  float min_x = std::numeric_limits<float>::quiet_NaN(), min_y = min_x, max_x = min_x, max_y = min_x;
  for (const GridPoint& p : corners) {
    min_x = std::fmin(min_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_x = std::fmax(max_x, p.x);
    max_y = std::fmax(max_y, p.y);
  }
  // Still undefined here only if no corner gave a value for that side; an infinite corner is also
  // caught, before it could be turned into a pixel position.
  if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) {
    return std::nullopt;
  }
  // Rounding down the low sides and up the high ones keeps the whole grid inside the box: 10.4 to
  // 99.2 becomes 10 to 100.
  const std::optional<Rgb> surround =
      frame_surround_colour(image, saturate_i64(std::floor(min_x)), saturate_i64(std::floor(min_y)),
                            saturate_i64(std::ceil(max_x)), saturate_i64(std::ceil(max_y)), user_grid_band(pitch));
  if (!surround) return std::nullopt;
  return detect_fully_worked(cells, *surround);
}

// Second attempt at a chart whose first reading found almost no stitches. An empty result means
// the first chart stands. The cells are taken by value because they are repainted here, while the
// first chart is only read.
Result<std::optional<ImageChart>, ImageImportError> recolour_marked_cells(
    const DecodedImage& image, CellList cells, std::uint32_t cols, std::uint32_t rows, float pitch,
    const ImageChart& first, const ImageImportOptions& options, std::optional<Rgb> cloth, const UserGrid& grid,
    GridPlacer placer, const Deadline& deadline) {
  const std::uint64_t product = std::uint64_t{cols} * rows;
  const auto cell_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(product, UINT32_MAX));
  const std::size_t stitches = first.chart.fullstitches.stitch.size();
  // Of 400 cells, 19 stitches (0.0475) go on and 20 (0.05) stop here. The count test comes first,
  // so an empty grid never reaches the division.
  if (cell_count < 400 || pitch < 6.0f ||
      static_cast<float>(stitches) / static_cast<float>(cell_count) >= 0.05f) {
    return std::optional<ImageChart>{};
  }
  auto marks = reread_user_grid_cells(image, cols, rows, grid, deadline);
  if (!marks) return fail(std::move(marks).error());
  // More marks than stitches are required, which also guarantees at least one mark for the mean
  // below. If over 95% of the cells are marked, as with 381 of 400, the reading is not used.
  if (marks->size() <= stitches ||
      static_cast<float>(marks->size()) / static_cast<float>(cell_count) > 0.95f) {
    return std::optional<ImageChart>{};
  }

  const auto& items = first.chart.palette.palette_item;
  Rgb background{255, 255, 255};
  // The first palette entry serves as the background; white stands in when the palette is empty or
  // the text does not parse.
  if (!items.empty()) background = parse_colour_text(items.front().color).value_or(background);
  std::uint64_t sum[3] = {};
  for (const MarkedCell& mark : *marks) {
    sum[0] += mark.colour.r;
    sum[1] += mark.colour.g;
    sum[2] += mark.colour.b;
  }
  const std::uint64_t n = marks->size();
  // Integer division drops the fraction, so channel values 10 and 13 average to 11.
  const Rgb mean{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                 static_cast<std::uint8_t>(sum[2] / n)};
  Rgb paint = mean;
  // Starts at 1 to leave out the background entry. The first entry within tolerance wins, even if
  // a later one is closer; with none, the mean itself is the paint.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::optional<Rgb> colour = parse_colour_text(items[i].color);
    if (colour && rgb_distance(*colour, mean) <= kColourTolerance) {
      paint = *colour;
      break;
    }
  }
  for (const MarkedCell& mark : *marks) {
    CellRead* cell = cell_of(cells, cols, mark.col, mark.row);
    if (cell == nullptr || cell->glyph_read != 0) continue;
    // Cells that already have a colour of their own keep it; only those still close to the
    // background take the one shared paint.
    if (rgb_distance(cell->colour, background) <= kColourTolerance) cell->colour = paint;
  }
  return std::optional<ImageChart>{
      build_chart_from_cell_reads(std::move(cells), cols, rows, options, placer == GridPlacer::User, cloth)};
}

Result<ImageChart, ImageImportError> assemble_on_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                           const ImageImportOptions& options, GridPlacer placer,
                                                           const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const RgbImage rgb = rgb8_view(image);
  auto cells = options.lab_user_grid_cells ? read_cells_on_user_grid_lab(rgb, grid, deadline)
                                           : read_cells_on_user_grid(rgb, grid, deadline);
  if (!cells) return fail(std::move(cells).error());
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const float pitch = user_grid_pitch(grid);
  const std::optional<Rgb> cloth = user_grid_cloth(rgb, *cells, grid, pitch);
  // The cells are passed without a move because the recolouring step below still needs them.
  ImageChart first =
      build_chart_from_cell_reads(*cells, grid.cols, grid.rows, options, placer == GridPlacer::User, cloth);
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  auto recoloured = recolour_marked_cells(image, std::move(*cells), grid.cols, grid.rows, pitch, first, options, cloth,
                                          grid, placer, deadline);
  // Only a timeout ends the import; any other failure of this optional step falls back to the
  // first chart.
  if (!recoloured && recoloured.error().kind == ImageImportError::Kind::Timeout)
    return fail(std::move(recoloured).error());
  ImageChart result = recoloured && *recoloured ? std::move(**recoloured) : std::move(first);
  if (auto measured = measure_thread_colours(rgb, grid, options.brand, result, deadline); !measured)
    return fail(std::move(measured).error());
  // Runs after the measuring step, so it sees the entries as that step left them.
  if (!options.shape_signatures) merge_entries_of_one_thread(result);
  return result;
}

Result<Chart, ImageImportError> assemble_user_grid_chart(const DecodedImage& image, const UserGrid& grid,
                                                         const ImageImportOptions& options,
                                                         const Deadline& deadline) {
  auto assembled = assemble_on_user_grid(image, grid, options, GridPlacer::User, deadline);
  if (!assembled) return fail(std::move(assembled).error());
  return std::move(assembled->chart);
}

}  // namespace velmorin::image

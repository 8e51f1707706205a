/*
 * Rebuilds one chart from several pictures in a PDF, by two independent routes that both aim at
 * the largest declared size. read_raster_2d takes at most one picture a page, places it by the
 * ruler numbers in the page's text, samples each cell's pixels itself and checks the seams between
 * overlapping tiles. read_tiled_raster lets the image recogniser read each large candidate, then
 * looks for one column overlap that makes the bands add up to the declared width. Both collect
 * colours in a row-major grid with a set flag per cell and give nothing when the evidence
 * disagrees.
 */
#include "engine/pdf/raster/raster_tiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/interpreter/page_content.h"
#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/placed_images.h"
#include "engine/pdf/raster/raster_candidates.h"
#include "engine/pdf/raster/raster_fallback.h"

namespace velmorin::pdf {

namespace {

// Bounds the colour grid of read_raster_2d, which takes four bytes a cell, to 16 million bytes
// before it is allocated.
constexpr std::uint64_t kTiledCellCap = 4'000'000;

// The declared size with the largest area (the later one of equal areas).
std::optional<DeclaredSize> largest_declared(const std::vector<DeclaredSize>& sizes) {
  std::optional<DeclaredSize> best;
  for (const DeclaredSize& d : sizes) {
    // The product is taken in 64 bits because two 32-bit sides can overflow 32.
    if (!best || std::uint64_t{d.cols} * d.rows >= std::uint64_t{best->cols} * best->rows) best = d;
  }
  return best;
}

std::uint32_t saturating_u32(double v) {
  // Written as a negation so that NaN also gives 0; converting NaN or a value out of range to an
  // integer is undefined in C++.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

std::string fit_text(const std::optional<RulerFit>& fit) {
  return fit ? format_text("%.3f", static_cast<double>(fit->max_residual)) : "-";
}

std::optional<RgbRaster> decode_placed_image(const PdfDocument& document, const PlacedImage& placed,
                                             std::uint64_t byte_limit) {
  const PdfObject stream = document.object(placed.image_id);
  if (!stream.is_stream()) return std::nullopt;
  auto raster = decode_image_stream(stream, placed.width_px, placed.height_px, byte_limit);
  if (!raster) return std::nullopt;
  // The soft mask is applied to the decoded pixels before any cell is sampled, so the ink test in
  // read_tile_cell sees the masked picture.
  apply_soft_mask(stream, *raster, byte_limit);
  return raster;
}

std::optional<ImportPageReport> tile_page_report(const PdfDocument& document, const RulerTile& tile,
                                                 std::size_t stitched) {
  const auto index = page_index_of(document, tile.placed.page_id);
  if (!index) return std::nullopt;
  std::string colour_space;
  std::uint32_t bit_depth = 8;
  const PdfObject stream = document.object(tile.placed.image_id);
  if (stream.is_stream()) {
    const PdfObject space = stream.get("ColorSpace");
    if (!space.is_null()) colour_space = color_space_name(space);
    const PdfObject bpc = stream.get("BitsPerComponent");
    if (bpc.kind() == PdfObjectKind::Integer) bit_depth = static_cast<std::uint32_t>(*bpc.as_integer());
  }
  ImportPageReport report;
  report.page = *index;
  report.role = ImportPageRole::chart;
  report.grid_confidence = 0.0f;
  // Counts the tile's whole rectangle, seam cells included, while in_grid_glyphs below takes the
  // number of inked cells. Summed over the tiles, both can exceed the joined chart's own figures.
  report.cells = std::uint64_t{tile.rect.col_end - tile.rect.col_start} * (tile.rect.row_end - tile.rect.row_start);
  report.in_grid_glyphs = static_cast<std::uint32_t>(stitched);
  report.outside_glyphs = 0;
  report.placement = "raster-tile-ruler";
  report.raster = raster_sufficiency(std::move(colour_space), bit_depth, tile.placed.width_px, tile.placed.height_px,
                                     tile.placed.page_width_pt, tile.placed.page_height_pt);
  return report;
}

// Places the tile of one page by its rulers; nothing skips the page, and a
// set `refused` stops the whole reading.
std::optional<RulerTile> place_tile(const PdfDocument& document, const PlacedImage& image, const PdfBudgets& budgets,
                                    const DeclaredSize& size, bool& refused) {
  auto content = read_page_content(document, image.page_id, budgets);
  if (!content || !content->has_value()) return std::nullopt;
  const PageGlyphList& glyphs = (*content)->glyphs;
  const auto numerals = collect_ruler_numerals(glyphs, true);
  const auto col_fit = fit_ruler(numerals, 1);
  auto row_fit = fit_ruler(numerals, 0);
  // Rows get a second attempt with the numerals collected under the other flag value; columns do
  // not.
  if (!row_fit) row_fit = fit_ruler(collect_ruler_numerals(glyphs, false), 0);
  raster_trace(format_text("[raster2d] page %u %ux%upx numerals=%zu x_ruler=%s y_ruler=%s residual %s/%s pt",
                           image.page_id.number, image.width_px, image.height_px, numerals.size(),
                           col_fit ? "true" : "false", row_fit ? "true" : "false", fit_text(col_fit).c_str(),
                           fit_text(row_fit).c_str()));
  // A page with neither ruler is taken as no part of the chart and is skipped. Once one ruler is
  // found the page counts as a tile, so `refused` is set here and every return up to the point
  // where it is cleared stops the whole reading, which avoids a chart with a hole in it.
  if (!col_fit && !row_fit) return std::nullopt;
  refused = true;
  if (!col_fit || !row_fit) return std::nullopt;
  const PagePoint u = image.u, v = image.v;
  // The picture must lie along the page axes, with a slant of at most 1%, and the cells must be
  // square to within 5%. The pitches are compared without sign, since a ruler may count against
  // the direction of the page axis.
  if (std::abs(u.y) > 0.01f * std::abs(u.x) || std::abs(v.x) > 0.01f * std::abs(v.y) ||
      std::abs(std::abs(col_fit->pitch) - std::abs(row_fit->pitch)) > 0.05f * std::abs(col_fit->pitch)) {
    return std::nullopt;
  }
  const float x_a = image.origin.x, x_b = image.origin.x + u.x + v.x;
  const float y_a = image.origin.y, y_b = image.origin.y + u.y + v.y;
  // Turns an extent in points into 1-based cell numbers, both ends included. With offset 40 and
  // pitch 6, a picture from 100 to 400 points gives 10 and 60, hence cells 11 to 60. A negative
  // pitch swaps the two results, which min and max put back in order.
  auto raw_range = [](float lo, float hi, const RulerFit& fit) {
    const float a = (lo - fit.offset) / fit.pitch, b = (hi - fit.offset) / fit.pitch;
    return std::pair<float, float>{std::min(a, b) + 1.0f, std::max(a, b)};
  };
  const auto cols = raw_range(std::min(x_a, x_b), std::max(x_a, x_b), *col_fit);
  const auto rows = raw_range(std::min(y_a, y_b), std::max(y_a, y_b), *row_fit);
  raster_trace(format_text("[raster2d] page %u pitch %.3f/%.3f raw cols %.1f..%.1f rows %.1f..%.1f",
                           image.page_id.number, static_cast<double>(col_fit->pitch),
                           static_cast<double>(row_fit->pitch), static_cast<double>(cols.first),
                           static_cast<double>(cols.second), static_cast<double>(rows.first),
                           static_cast<double>(rows.second)));
  // Up to 12 cells of picture are tolerated beyond each side of the chart, as for a printed
  // margin; more than that means the rulers do not fit this declared size. The negated comparisons
  // also refuse NaN.
  if (!(cols.first >= -11.0f) || !(cols.second <= static_cast<float>(size.cols) + 12.0f) ||
      !(rows.first >= -11.0f) || !(rows.second <= static_cast<float>(size.rows) + 12.0f)) {
    return std::nullopt;
  }
  // Rounding inwards drops cells the picture cuts through: a raw range of 10.4 to 60.7 becomes 11
  // to 60. Clamping then removes the margin outside the chart.
  const std::uint32_t first_col = saturating_u32(std::max(1.0, std::ceil(static_cast<double>(cols.first))));
  const std::uint32_t last_col =
      saturating_u32(std::clamp(std::floor(static_cast<double>(cols.second)), 0.0, static_cast<double>(size.cols)));
  const std::uint32_t first_row = saturating_u32(std::max(1.0, std::ceil(static_cast<double>(rows.first))));
  const std::uint32_t last_row =
      saturating_u32(std::clamp(std::floor(static_cast<double>(rows.second)), 0.0, static_cast<double>(size.rows)));
  if (last_col < first_col || last_row < first_row) return std::nullopt;
  refused = false;
  RulerTile tile;
  // From here on ranges are 0-based with an exclusive end, so cells 11 to 60 are stored as 10 and
  // 60.
  tile.rect = TileRect{first_col - 1, last_col, first_row - 1, last_row};
  tile.col_fit = *col_fit;
  tile.row_fit = *row_fit;
  tile.placed = image;
  tile.page_object = image.page_id.number;
  return tile;
}

}  // namespace

std::uint32_t count_tile_bands(const std::vector<TileRect>& rects, bool columns) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (const TileRect& r : rects) {
    spans.emplace_back(columns ? r.col_start : r.row_start, columns ? r.col_end : r.row_end);
  }
  if (spans.empty()) return 0;
  // Spans are ordered by start plus end, twice their midpoint, which avoids halves.
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    return static_cast<std::uint32_t>(a.first + a.second) < static_cast<std::uint32_t>(b.first + b.second);
  });
  std::uint32_t bands = 1;
  std::uint64_t band_end = spans.front().second;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // A span belongs to the current band while its midpoint lies before the end of the span that
    // opened the band. For 0..50, 0..50 and 45..95 the doubled midpoints are 50, 50 and 140; the
    // limit is 100, so the third opens a second band despite the overlap of five.
    if (std::uint64_t{spans[i].first} + spans[i].second < 2 * band_end) continue;
    ++bands;
    band_end = spans[i].second;
  }
  return bands;
}

std::pair<std::uint32_t, std::uint32_t> tile_overlap(const RulerTile& a, const RulerTile& b) {
  const std::uint32_t c0 = std::max(a.rect.col_start, b.rect.col_start), c1 = std::min(a.rect.col_end, b.rect.col_end);
  const std::uint32_t r0 = std::max(a.rect.row_start, b.rect.row_start), r1 = std::min(a.rect.row_end, b.rect.row_end);
  // Width and height are either both positive or both zero, so a caller need test only one of
  // them.
  if (c0 < c1 && r0 < r1) return {c1 - c0, r1 - r0};
  return {0, 0};
}

void sort_tile_cells(std::vector<TileCell>& cells) {
  std::sort(cells.begin(), cells.end(), [](const TileCell& a, const TileCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
}

std::vector<std::array<std::uint8_t, 3>> palette_rgb_list(const Palette& palette) {
  // One entry is added per palette item, even for text that cannot be read, because stitches refer
  // to colours by position.
  std::vector<std::array<std::uint8_t, 3>> out;
  for (const PaletteItem& item : palette.palette_item) {
    // A colour written with a leading number sign is the same colour.
    std::string_view text = item.color;
    if (text.size() == 7 && text.front() == '#') text.remove_prefix(1);
    std::array<std::uint8_t, 3> rgb{0, 0, 0};
    if (text.size() == 6) {
      for (int c = 0; c < 3; ++c) {
        unsigned value = 0;
        bool hex = true;
        for (int k = 0; k < 2; ++k) {
          const char ch = text[static_cast<std::size_t>(2 * c + k)];
          const int digit = ch >= '0' && ch <= '9' ? ch - '0'
                            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                     : -1;
          if (digit < 0) hex = false;
          value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
        }
        // A bad digit blanks only its own channel: "12G45F" gives 18, 0, 95. Text of another
        // length stays black.
        rgb[static_cast<std::size_t>(c)] = hex ? static_cast<std::uint8_t>(value) : 0;
      }
    }
    out.push_back(rgb);
  }
  return out;
}

std::optional<CellReading> read_tile_cell(const RulerTile& tile, const RgbRaster& image, std::uint32_t c,
                                          std::uint32_t r, CellScratch& scratch) {
  const PlacedImage& p = tile.placed;
  // The determinant of u and v, needed to solve origin + s*u + t*v for s and t. Near zero the
  // picture is flattened to a line and no position can be recovered.
  const float det = p.u.x * p.v.y - p.u.y * p.v.x;
  if (std::abs(det) < 1e-9f) return std::nullopt;
  const float cx = tile.col_fit.offset + tile.col_fit.pitch * (static_cast<float>(c) + 0.5f);
  const float cy = tile.row_fit.offset + tile.row_fit.pitch * (static_cast<float>(r) + 0.5f);
  // A quarter pitch on each side of the centre samples the middle half of the cell in both
  // directions, away from its edges and the neighbouring cells.
  const float qx = std::abs(tile.col_fit.pitch) * 0.25f, qy = std::abs(tile.row_fit.pitch) * 0.25f;
  // All four corners of the sample are mapped and their bounding box taken, so a mirrored or
  // slightly slanted picture still yields a box with its ends in order.
  float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  for (const float px : {cx - qx, cx + qx}) {
    for (const float py : {cy - qy, cy + qy}) {
      const float dx = px - p.origin.x, dy = py - p.origin.y;
      const float s = (dx * p.v.y - dy * p.v.x) / det;
      const float t = (dy * p.u.x - dx * p.u.y) / det;
      // t grows up the page while pixel rows count down from the top edge, hence 1 - t.
      const float x = s * static_cast<float>(p.width_px), y = (1.0f - t) * static_cast<float>(p.height_px);
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  auto edge = [](float v, std::uint32_t limit) {
    const float rounded = std::round(v);
    if (!(rounded > 0.0f)) return 0u;
    return rounded >= static_cast<float>(limit) ? limit : static_cast<std::uint32_t>(rounded);
  };
  const std::uint32_t x0 = edge(min_x, image.width), x1 = edge(max_x, image.width);
  const std::uint32_t y0 = edge(min_y, image.height), y1 = edge(max_y, image.height);
  // At least two pixels are required each way. With 6 pixels a cell the sampled half is about 3
  // wide and passes; with 2 pixels a cell it is about 1 and the cell cannot be read.
  if (x1 < x0 + 2 || y1 < y0 + 2) return std::nullopt;
  CellReading reading;
  auto& channels = scratch.channels;
  for (auto& list : channels) list.clear();
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* px = image.pixels.data() + (std::size_t{y} * image.width + x0) * 3;
    for (std::uint32_t x = x0; x < x1; ++x, px += 3) {
      ++reading.pixels;
      // A pixel is paper only when all three channels exceed 234. Testing the smallest one keeps
      // strong light colours as ink: pure yellow has blue at 0.
      if (std::min({px[0], px[1], px[2]}) > 234) continue;
      ++reading.ink;
      for (int k = 0; k < 3; ++k) channels[k].push_back(px[k]);
    }
  }
  if (reading.pixels == 0) return std::nullopt;
  for (int k = 0; k < 3; ++k) {
    std::vector<std::uint8_t>& list = channels[k];
    if (list.empty()) continue;
    // Takes the median of each channel over the ink pixels, so a few stray dark or pale ones do
    // not shift the colour as they would a mean. With an even count it is the upper of the two
    // middle values.
    std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
    reading.rgb[k] = list[list.size() / 2];
  }
  return reading;
}

std::optional<TiledRasterRead> read_raster_2d(const PdfDocument& document, const PdfBudgets& budgets,
                                              const std::vector<DeclaredSize>& declared_sizes) {
  const auto size = largest_declared(declared_sizes);
  if (!size || size->cols < 10 || size->rows < 10 || std::uint64_t{size->cols} * size->rows > kTiledCellCap) {
    return std::nullopt;
  }
  const DeclaredSize chart = *size;

  // At most one tile a page: its largest image covering 30% of it.
  std::vector<PlacedImage> pages;
  for (const PlacedImage& image : list_placed_images(document, budgets)) {
    const float page_area = image.page_width_pt * image.page_height_pt;
    // A page without a positive area is skipped, which the negated test also does for NaN.
    if (!(page_area > 0.0f) || image.placed_area() < 0.3f * page_area) continue;
    auto same = std::find_if(pages.begin(), pages.end(),
                             [&](const PlacedImage& p) { return p.page_id.number == image.page_id.number; });
    if (same == pages.end()) {
      pages.push_back(image);
    } else if (image.placed_area() > same->placed_area()) {
      *same = image;
    }
  }

  std::vector<RulerTile> tiles;
  for (const PlacedImage& image : pages) {
    // A rotated page ends the whole reading, not just its own tile. The deadline is tested here
    // because place_tile goes on to read the page's content.
    if (page_rotation(document, image.page_id) != 0 || deadline_passed(budgets.deadline)) return std::nullopt;
    bool refused = false;
    auto tile = place_tile(document, image, budgets, chart, refused);
    // Must come before the test of `tile`: a refusal and a page without rulers both return
    // nothing, and only the flag tells them apart.
    if (refused) return std::nullopt;
    if (tile) tiles.push_back(std::move(*tile));
  }
  if (tiles.size() < 2 || tiles.size() > 24) return std::nullopt;
  std::vector<TileRect> rects;
  for (const RulerTile& t : tiles) rects.push_back(t.rect);
  // The placement is checked from the rectangles alone, before any picture is decoded, so a set of
  // tiles that does not join costs no pixel work.
  const auto cover = check_tile_cover(rects, chart.cols, chart.rows);
  if (const auto* error = std::get_if<TileJoinError>(&cover)) {
    raster_trace("[raster2d] placement rejected: " + to_string(*error));
    return std::nullopt;
  }
  const std::uint32_t seam_cells = std::get<std::uint32_t>(cover);

  // Colours of the whole chart: a set flag and R, G, B a cell, the first
  // tile to read a cell keeping it.
  std::vector<std::array<std::uint8_t, 4>> colours(std::size_t{chart.cols} * chart.rows, {0, 0, 0, 0});
  std::uint64_t stitched_cells = 0, sampled = 0, ambiguous = 0;
  // Inked cells are kept per tile as well as in the shared grid. The grid holds only the first
  // reading of a seam cell, whereas the seam comparison needs what each tile saw.
  std::vector<TileCellSet> inked(tiles.size());
  CellScratch scratch;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const RulerTile& tile = tiles[i];
    if (deadline_passed(budgets.deadline)) return std::nullopt;
    const auto image = decode_placed_image(document, tile.placed, budgets.stream_bytes);
    if (!image) return std::nullopt;
    for (std::uint32_t r = tile.rect.row_start; r < tile.rect.row_end; ++r) {
      if (deadline_passed(budgets.deadline)) return std::nullopt;
      for (std::uint32_t c = tile.rect.col_start; c < tile.rect.col_end; ++c) {
        const auto cell = read_tile_cell(tile, *image, c, r, scratch);
        // One unreadable cell gives up the chart, since leaving it out would look like an empty
        // cell.
        if (!cell) return std::nullopt;
        ++sampled;
        const float share = static_cast<float>(cell->ink) / static_cast<float>(cell->pixels);
        // A cell is stitched from 20% ink, and shares from 5% up to 35% count as doubtful. So 10%
        // is empty but doubtful, 25% stitched but doubtful, and 60% plainly stitched.
        if (share >= 0.05f && share < 0.35f) ++ambiguous;
        if (share >= 0.2f) {
          inked[i].push_back(cell_key(c, r));
          // Cells past the declared size are read but have no slot.
          if (c < chart.cols && r < chart.rows) {
            auto& slot = colours[std::size_t{r} * chart.cols + c];
            if (!slot[0]) {
              slot = {1, cell->rgb[0], cell->rgb[1], cell->rgb[2]};
              ++stitched_cells;
            }
          }
        }
      }
    }
    raster_trace(format_text("[raster2d] page %u cols %u..%u rows %u..%u stitched %zu", tile.page_object,
                             tile.rect.col_start + 1, tile.rect.col_end, tile.rect.row_start + 1, tile.rect.row_end,
                             inked[i].size()));
  }
  // At most 2% of the sampled cells may be doubtful: 200 of 10,000 pass, 201 do not. A cell in a
  // seam is sampled once per tile and counts each time.
  if (sampled == 0 || static_cast<float>(ambiguous) > 0.02f * static_cast<float>(sampled)) {
    raster_trace(format_text("[raster2d] ambiguous %llu of %llu sampled cells", static_cast<unsigned long long>(ambiguous),
                             static_cast<unsigned long long>(sampled)));
    return std::nullopt;
  }

  // The share of chart cells that are stitched, handed to the seam comparison. It can be computed
  // only now, when every tile has been read.
  const float density =
      static_cast<float>(stitched_cells) / static_cast<float>(std::uint64_t{chart.cols} * chart.rows);
  std::size_t overlapping = 0, compared = 0;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    for (std::size_t j = i + 1; j < tiles.size(); ++j) {
      const auto [w, h] = tile_overlap(tiles[i], tiles[j]);
      if (w == 0) continue;
      ++overlapping;
      const auto seam = compare_tile_seam(tiles[i].rect, tiles[j].rect, inked[i], inked[j], density);
      // A seam that cannot be compared is not taken as agreement. It stays out of `compared`, and
      // the check after the loops then rejects the chart.
      if (!seam) continue;
      ++compared;
      raster_trace(format_text("[raster2d] seam %zu/%zu over %ux%u inner %ux%u disagree %u of %.1f allowed", i, j, w, h,
                               seam->inner_cols, seam->inner_rows, seam->mismatches,
                               static_cast<double>(seam->allowed)));
      if (static_cast<float>(seam->mismatches) > seam->allowed) return std::nullopt;
    }
  }
  if (compared < overlapping) {
    raster_trace(format_text("[raster2d] compared %zu of %zu seam pairs", compared, overlapping));
    return std::nullopt;
  }

  TiledRasterRead out;
  out.cell_colours.reserve(stitched_cells);
  // Walking the grid by row and then column yields the cells in the order TiledRasterRead
  // promises, each once, without a sort.
  for (std::uint32_t r = 0; r < chart.rows; ++r) {
    for (std::uint32_t c = 0; c < chart.cols; ++c) {
      const auto& slot = colours[std::size_t{r} * chart.cols + c];
      if (slot[0]) {
        out.cell_colours.push_back(
            TileCell{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), {slot[1], slot[2], slot[3]}});
      }
    }
  }
  if (out.cell_colours.empty()) return std::nullopt;
  raster_trace(format_text("[raster2d] joined %zu tiles -> %ux%u cells=%zu overlap=%u ambiguous=%llu/%llu", tiles.size(),
                           chart.cols, chart.rows, out.cell_colours.size(), seam_cells,
                           static_cast<unsigned long long>(ambiguous), static_cast<unsigned long long>(sampled)));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (auto report = tile_page_report(document, tiles[i], inked[i].size())) out.page_reports.push_back(std::move(*report));
  }
  out.tiles = tiles.size();
  out.cols = chart.cols;
  out.rows = chart.rows;
  out.seam_cells = seam_cells;
  out.tile_rows = count_tile_bands(rects, false);
  out.tile_cols = count_tile_bands(rects, true);
  out.ruler_placed = 1;
  return out;
}

namespace {

// One accepted band of a side-by-side tiling.
struct SideTile {
  // Columns count from the band's own left edge until the final join adds the band's offset.
  std::vector<TileCell> band_cells;
  std::optional<ImportPageReport> page_report;
  // The order of discovery, kept so that it can be restored after the bands are sorted by width.
  std::uint64_t found_index = 0;
  std::uint32_t band_cols = 0;
};

// Whether adjacent bands can repeat exactly k columns: the widths add up,
// and the stitched positions of each seam agree on at least 80%.
bool overlap_fits(const std::vector<SideTile>& bands, std::uint32_t sum, const DeclaredSize& size, std::uint32_t k) {
  const auto seams = static_cast<std::uint32_t>(bands.size() - 1);
  // Each seam counts its k columns twice in the sum. Bands of 60, 55 and 45 columns total 160; for
  // a chart of 150 with two seams only k = 5 fits.
  if (sum != seams * k + size.cols) return false;
  for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
    const SideTile& left = bands[i];
    const SideTile& right = bands[i + 1];
    // The overlap must be narrower than both bands, which also keeps `from` above zero.
    if (!(k < left.band_cols && k < right.band_cols)) return false;
    // Both sets use columns counted from the start of the seam, 0 to k - 1, so equal pairs mean
    // the same chart cell. Colours are not compared, only whether a cell is stitched.
    std::set<std::pair<std::int32_t, std::int32_t>> a, b;
    const auto from = static_cast<std::int32_t>(left.band_cols - k);
    for (const TileCell& cell : left.band_cells) {
      if (cell.col >= from) a.emplace(cell.col - from, cell.row);
    }
    for (const TileCell& cell : right.band_cells) {
      if (cell.col < static_cast<std::int32_t>(k)) b.emplace(cell.col, cell.row);
    }
    std::size_t common = 0;
    for (const auto& cell : a) common += b.count(cell);
    // Agreement is the shared cells over those stitched in either band. With 50 in each and 45
    // shared that is 45 of 55, about 0.82, and passes; 44 shared is 44 of 56, about 0.79, and
    // fails.
    const std::size_t either = a.size() + b.size() - common;
    // An empty seam proves nothing about the overlap, so it is refused, which also avoids dividing
    // zero by zero.
    if (either == 0) return false;
    if (!(static_cast<float>(common) / static_cast<float>(either) >= 0.8f)) return false;
  }
  return true;
}

DecodedImage as_decoded(RgbRaster raster) {
  DecodedImage image;
  image.width = raster.width;
  image.height = raster.height;
  image.layout = PixelLayout::Rgb8;
  image.pixels = std::move(raster.pixels);
  return image;
}

}  // namespace

// Reads every candidate covering enough of its page as a chart of its own, keeps one reading per
// width, and accepts the set only if a single overlap explains all seams. A candidate that fails
// is dropped, while a passed deadline gives up the whole reading.
std::optional<TiledRasterRead> read_tiled_raster(const PdfDocument& document, const PdfImportOptions& options,
                                                 const PdfBudgets& budgets,
                                                 const std::vector<DeclaredSize>& declared_sizes) {
  const auto chosen = largest_declared(declared_sizes);
  if (!chosen || chosen->cols < 10 || chosen->rows < 10) return std::nullopt;
  const DeclaredSize size = *chosen;
  const std::vector<PlacedImage> placed = list_placed_images(document, budgets);
  const std::vector<RasterCandidate> candidates = list_raster_candidates(document, placed);
  const std::shared_ptr<ImageRecogniser> recogniser = image_recogniser();

  std::vector<SideTile> bands;
  for (const RasterCandidate& candidate : candidates) {
    if (!(candidate.coverage >= 0.35f)) continue;
    if (deadline_passed(budgets.deadline)) return std::nullopt;
    auto extracted = extract_image_xobject(candidate, document, placed, budgets.stream_bytes);
    if (!extracted) continue;
    if (deadline_passed(budgets.deadline)) return std::nullopt;
    // Built after the extraction, so that the time spent there is already taken off the
    // recogniser's budget.
    const ImageImportOptions recogniser_options = raster_image_options(options, budgets.deadline);
    auto read = [&]() -> Result<ParsedChart, ImageImportError> {
      if (auto* jpeg = std::get_if<std::vector<std::uint8_t>>(&extracted->payload)) {
        return recogniser->import_image_bytes(
            std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()), recogniser_options);
      }
      return recogniser->import_decoded_image(as_decoded(std::move(std::get<RgbRaster>(extracted->payload))),
                                              recogniser_options);
    }();
    if (!read) continue;
    const Chart& chart = read->chart;
    const std::uint32_t cols = chart.properties.chartwidth, rows = chart.properties.chartheight;
    // Bands lie side by side, so each must have the full declared height; only the width may be
    // smaller.
    if (rows != size.rows || cols < 1 || cols > size.cols) continue;
    const auto palette = palette_rgb_list(chart.palette);
    SideTile band;
    for (const FullStitch& s : chart.fullstitches.stitch) {
      TileCell cell{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y), {0, 0, 0}};
      // A palette index beyond the list leaves the stitch black instead of reading past the end.
      if (s.palindex < palette.size()) std::copy(palette[s.palindex].begin(), palette[s.palindex].end(), cell.rgb);
      band.band_cells.push_back(cell);
    }
    if (band.band_cells.empty()) continue;
    raster_trace(format_text("[raster] tile %ux%upx -> %ux%u cells=%zu", candidate.width_px, candidate.height_px, cols,
                             rows, band.band_cells.size()));
    if (!read->report.pages.empty()) {
      ImportPageReport page = read->report.pages.front();
      fill_raster_sufficiency(page, candidate);
      if (!candidate.slices.empty() && candidate.slices.front() < placed.size()) {
        // The recogniser saw only a picture, so the page number in its report is replaced by that
        // of the PDF page holding the first slice.
        if (const auto index = page_index_of(document, placed[candidate.slices.front()].page_id)) page.page = *index;
      }
      band.page_report = std::move(page);
    }
    band.found_index = bands.size();
    band.band_cols = cols;
    bands.push_back(std::move(band));
  }

  // Puts readings of equal width together with the fullest first, so the loop below keeps the one
  // with the most stitches. Readings of 55 columns with 1200 and 1300 cells leave the second. No
  // two kept bands share a width.
  std::stable_sort(bands.begin(), bands.end(), [](const SideTile& a, const SideTile& b) {
    if (a.band_cols != b.band_cols) return a.band_cols < b.band_cols;
    return a.band_cells.size() > b.band_cells.size();
  });
  std::vector<SideTile> kept;
  for (SideTile& band : bands) {
    if (kept.empty() || kept.back().band_cols != band.band_cols) kept.push_back(std::move(band));
  }
  // Back to the order of discovery, which is taken as left to right by overlap_fits and by the
  // join below.
  std::sort(kept.begin(), kept.end(), [](const SideTile& a, const SideTile& b) { return a.found_index < b.found_index; });
  if (kept.size() < 2 || kept.size() > 4) return std::nullopt;

  std::uint32_t sum = 0;
  for (const SideTile& band : kept) sum += band.band_cols;
  std::optional<std::uint32_t> overlap;
  // The total width allows at most one k to pass, so the order in which they are tried does not
  // affect the result.
  for (std::uint32_t k = 1; k <= 6 && !overlap; ++k) {
    if (overlap_fits(kept, sum, size, k)) overlap = k;
  }
  if (!overlap) return std::nullopt;
  if (debug_switch_on(kDebugRaster)) {
    std::string widths = "[";
    for (std::size_t i = 0; i < kept.size(); ++i) widths += (i ? ", " : "") + std::to_string(kept[i].band_cols);
    raster_trace(format_text("[raster] tiled: %zu tiles widths=%s] overlap=%u -> %ux%u", kept.size(), widths.c_str(),
                             *overlap, size.cols, size.rows));
  }

  std::vector<std::array<std::uint8_t, 4>> grid(std::size_t{size.cols} * size.rows, {0, 0, 0, 0});
  std::uint32_t offset = 0;
  for (const SideTile& band : kept) {
    for (const TileCell& cell : band.band_cells) {
      const std::uint32_t col = offset + static_cast<std::uint32_t>(cell.col);
      const auto row = static_cast<std::uint32_t>(cell.row);
      // Stitches outside the band's origin or the chart are dropped before the grid is indexed.
      // The signed values are tested as well, because a negative column wraps in the unsigned sum
      // and could land back inside.
      if (cell.col < 0 || cell.row < 0 || col >= size.cols || row >= size.rows) continue;
      // In a seam the band further right overwrites its neighbour's colour, whereas read_raster_2d
      // keeps the first reading.
      grid[std::size_t{row} * size.cols + col] = {1, cell.rgb[0], cell.rgb[1], cell.rgb[2]};
    }
    // Each band starts on the columns it shares with the one before. Widths 60, 55 and 45 with an
    // overlap of 5 start at 0, 55 and 105, and the last ends at 150.
    offset += band.band_cols - *overlap;
  }
  TiledRasterRead out;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!grid[i][0]) continue;
    out.cell_colours.push_back(TileCell{static_cast<std::int32_t>(i % size.cols), static_cast<std::int32_t>(i / size.cols),
                                        {grid[i][1], grid[i][2], grid[i][3]}});
  }
  if (out.cell_colours.empty()) return std::nullopt;
  for (SideTile& band : kept) {
    if (band.page_report) out.page_reports.push_back(std::move(*band.page_report));
  }
  out.tiles = kept.size();
  out.cols = size.cols;
  out.rows = size.rows;
  out.seam_cells = *overlap;
  out.tile_rows = 1;
  out.tile_cols = static_cast<std::uint32_t>(kept.size());
  out.ruler_placed = 0;
  return out;
}

}  // namespace velmorin::pdf

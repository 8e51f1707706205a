/*
 * Builds the driver's fallback results when a chart has no size or no stitches of its own. The
 * steps build on each other: a declared design size first gives the chart its columns and rows and
 * seeds an empty palette from legend rows, and the tile step then accepts only an image reading of
 * exactly that size and binds its cells to that palette. Colours pass between the two as six-digit
 * hexadecimal text, written by one helper and parsed by another. The report for joined tiles
 * starts from the report for a chart nobody read and fills in what the tiles add.
 */
#include "engine/pdf/driver/report_codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/legend/legend_text.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

std::uint32_t count_as_u32(std::size_t n) {
  // A size beyond 4294967295 stays at that maximum, where a plain cast would wrap round to a small
  // number.
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::string hex_colour(float r, float g, float b) {
  // Six digits and the terminating zero need seven bytes.
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", channel_to_byte(r), channel_to_byte(g), channel_to_byte(b));
  return text;
}

// The three bytes of a six-digit hexadecimal colour text.
std::optional<std::array<int, 3>> parse_colour_text(const std::string& text) {
  // Only bare digits pass: "#FF0000" has seven characters and gives nothing.
  if (text.size() != 6) return std::nullopt;
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "1F" gives 1 * 16 + 15 = 31.
    out[i] = hi * 16 + lo;
  }
  return out;
}

}  // namespace

std::vector<PaletteItem> legend_rows_to_palette_items(const std::vector<LegendRow>& rows) {
  std::vector<PaletteItem> items;
  items.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LegendRow& row = rows[i];
    PaletteItem item;
    // Counting starts at 1 because declared_size_fallback puts the cloth item in front: rows[0]
    // gets index 1 and also lands at palette position 1.
    item.index = count_as_u32(i + 1);
    item.number = row.number;
    item.name = row.name;
    item.color = hex_colour(row.r, row.g, row.b);
    item.strands = 2;
    item.symbol = symbol_text_for_codepoint(row.code_point);
    items.push_back(std::move(item));
  }
  return items;
}

void declared_size_fallback(Chart& chart, const std::vector<DeclaredSize>& sizes, const std::vector<PageScan>& pages,
                            ChartReadings& readings) {
  Properties& props = chart.properties;
  // One dimension that is already set is enough to leave the chart alone.
  if (sizes.empty() || props.chartwidth != 0 || props.chartheight != 0) return;
  const DeclaredSize* largest = &sizes.front();
  for (const DeclaredSize& size : sizes) {
    // The product is taken in 64 bits, since 70000 x 70000 overflows 32. With >= a later equal
    // area wins: of 100x50 and 50x100, both 5000 cells, the second is taken.
    if (std::uint64_t{size.cols} * size.rows >= std::uint64_t{largest->cols} * largest->rows) largest = &size;
  }
  props.chartwidth = largest->cols;
  props.chartheight = largest->rows;
  std::string note = " \u00b7 no chart grid found; dimensions " + std::to_string(largest->cols) + "x" +
                     std::to_string(largest->rows) + " read from the pattern's own declared design size";

  if (chart.palette.palette_item.empty()) {
    std::vector<LegendRow> rows = readings.scan_legend_pages(pages);
    std::vector<std::string> keys;
    // Rows of the page scan are all kept, even with repeated numbers; their keys only hold back
    // rows of the text legend.
    for (const LegendRow& row : rows) keys.push_back(number_key(row.number));
    for (LegendRow& row : readings.read_text_legend(pages)) {
      std::string key = number_key(row.number);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      // The key joins the list at once, so a number repeated within the text legend is added only
      // once.
      keys.push_back(std::move(key));
      rows.push_back(std::move(row));
    }
    // Without rows the palette stays empty rather than holding a lone cloth item.
    if (!rows.empty()) {
      chart.palette.palette_item.push_back(cloth_palette_item());
      for (PaletteItem& item : legend_rows_to_palette_items(rows)) {
        chart.palette.palette_item.push_back(std::move(item));
      }
      // The cloth item is not counted: 12 rows make 13 items and a count of 12.
      props.palettecount = count_as_u32(rows.size());
      note += "; palette seeded from " + std::to_string(rows.size()) + " legend row(s), no stitches placed";
    }
  }
  if (!props.copyright.empty()) {
    props.copyright += note;
  } else {
    props.copyright = "Auto-extracted from PDF" + note;
  }
}

AssembledChart report_without_chart(Chart chart, std::uint8_t route_code, const PdfImportOptions& options) {
  AssembledChart result;
  // Counted here because the chart is moved into the result at the end.
  const std::uint32_t threads = count_as_u32(count_thread_items(chart.palette));
  ImportReport& report = result.report;
  report.legend.method = threads > 0 ? "legend rows of a declared-size chart" : "none";
  report.legend.found = threads;
  report.legend.matched = threads;
  report.legend.unmatched = 0;
  report.legend.bound_colours = threads;
  report.brand = options.brand;
  report.confidence = 0.0f;
  report.overlap_rows = options.overlap_rows;
  const bool sized = chart.properties.chartwidth != 0 && chart.properties.chartheight != 0;
  // A missing dimension decides first: 80x0 gives 2 on any route. A sized chart gives 1, or 0 when
  // the route is kAutoScan.
  report.verdict = static_cast<ImportVerdict>(!sized ? 2 : route_code != route::kAutoScan ? 1 : 0);
  result.summary.route_code = route_code;
  result.summary.confidence_note = "no chart produced";
  result.summary.overlap_rows = options.overlap_rows;
  result.chart = std::move(chart);
  return result;
}

std::optional<TiledRasterRead> raster_tiles_chart(const PdfDocument& document, const PdfImportOptions& options,
                                              const PdfBudgets& budgets, const std::vector<DeclaredSize>& sizes,
                                              Chart& chart, ChartReadings& readings) {
  const std::uint32_t w = chart.properties.chartwidth;
  const std::uint32_t h = chart.properties.chartheight;
  if (!chart.fullstitches.stitch.empty() || w < 10 || h < 10) return std::nullopt;
  std::optional<TiledRasterRead> tiles = readings.read_tiled_raster(document, options, budgets, sizes);
  // The second reader runs only when the first gives nothing; a first reading of the wrong size
  // ends the attempt below.
  if (!tiles) tiles = readings.read_raster_2d(document, budgets, sizes);
  if (!tiles || tiles->cols != w || tiles->rows != h) return std::nullopt;

  struct Colour {
    // The index in the whole palette list, which the stitch stores as its palindex. Items skipped
    // for an unreadable colour still count, so positions stay true.
    std::uint32_t position;
    int r, g, b;
  };
  std::vector<Colour> colours;
  const auto& items = chart.palette.palette_item;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto rgb = parse_colour_text(items[i].color)) {
      colours.push_back({count_as_u32(i), (*rgb)[0], (*rgb)[1], (*rgb)[2]});
    }
  }
  // The nearest-colour search below relies on at least one entry, as its result is dereferenced
  // unchecked.
  if (colours.empty()) return std::nullopt;

  std::vector<FullStitch> stitches;
  stitches.reserve(tiles->cell_colours.size());
  for (const TileCell& cell : tiles->cell_colours) {
    if (cell.col < 0 || cell.row < 0 || static_cast<std::uint32_t>(cell.col) >= w ||
        static_cast<std::uint32_t>(cell.row) >= h) {
      continue;  // never a stitch off the chart
    }
    const Colour* nearest = nullptr;
    long best = std::numeric_limits<long>::max();
    for (const Colour& c : colours) {
      const long dr = c.r - cell.rgb[0], dg = c.g - cell.rgb[1], db = c.b - cell.rgb[2];
      // Squared distance: a cell of 250,10,10 is 25 + 100 + 100 = 225 from FF0000 and 62700 from
      // 000000, so it takes the red. On a tie the earlier palette item stays.
      const long d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        nearest = &c;
      }
    }
    FullStitch stitch;
    stitch.x = static_cast<std::uint32_t>(cell.col);
    stitch.y = static_cast<std::uint32_t>(cell.row);
    stitch.palindex = nearest->position;
    stitches.push_back(stitch);
  }
  // Stitches go row by row, left to right; two on the same cell keep their reading order.
  std::stable_sort(stitches.begin(), stitches.end(), [](const FullStitch& a, const FullStitch& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  const std::size_t count = stitches.size();
  // The chart is first changed here, after the last return that gives nothing, so a failed attempt
  // leaves it as it was.
  chart.fullstitches.stitch = std::move(stitches);

  const std::string tile_text =
      tiles->ruler_placed != 0
          ? std::to_string(tiles->tiles) + "; raster tile(s) placed by their printed tick numerals at a " +
                std::to_string(tiles->seam_cells) + "-cell seam"
          : std::to_string(tiles->tiles) + " raster tile(s) at a " + std::to_string(tiles->seam_cells) +
                "-column overlap";
  // The chart was read after all: its note no longer says that none was found.
  chart.properties.copyright = without_no_chart_message(std::move(chart.properties.copyright));
  chart.properties.copyright += " \u00b7 " + std::to_string(count) + " stitch(es) joined from " + tile_text +
                                "; cells bound to the nearest legend colour";
  // The cells are stitches now; raster_tiles_report needs only the page reports and the tile
  // bands.
  tiles->cell_colours.clear();
  return tiles;
}

AssembledChart raster_tiles_report(Chart chart, const TiledRasterRead& tiles, const PdfImportOptions& options) {
  AssembledChart result = report_without_chart(std::move(chart), route::kRasterTiles, options);
  result.report.pages = tiles.page_reports;
  result.report.reading_method = ImportReadingMethod::image_tiles;
  result.summary.page_rows = tiles.tile_rows;
  result.summary.page_cols = tiles.tile_cols;
  // Runs last, when the page entries, the reading method and the layout are in place.
  finish_assembled_report(result);
  return result;
}

}  // namespace velmorin::pdf

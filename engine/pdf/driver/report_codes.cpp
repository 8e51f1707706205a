#include "engine/pdf/driver/report_codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

std::uint32_t count_as_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t hex_channel(float c) {
  if (!(c > 0.0f)) c = 0.0f;  // also a non-number
  c = std::min(c, 1.0f);
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

std::string hex_colour(float r, float g, float b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", hex_channel(r), hex_channel(g), hex_channel(b));
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The three bytes of a six-digit hexadecimal colour text.
std::optional<std::array<int, 3>> parse_colour_text(const std::string& text) {
  if (text.size() != 6) return std::nullopt;
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = hi * 16 + lo;
  }
  return out;
}

}  // namespace

std::uint8_t chart_completeness_code(const Chart& chart, const ImportReport& report, std::uint8_t route_code) {
  if (chart.properties.chartwidth == 0 || chart.properties.chartheight == 0) return 2;
  const bool unknown_page =
      report.pages.size() > 1 && std::any_of(report.pages.begin(), report.pages.end(), [](const ImportPageReport& p) {
        return p.role == ImportPageRole::unknown;
      });
  if (unknown_page || route_code != route::kAutoScan || report.legend.unmatched != 0) return 1;
  return 0;
}

ConfidenceNote confidence_note(const std::vector<ImportPageReport>& pages, std::uint32_t bound,
                               std::uint32_t unbound) {
  float best = 0.0f;
  for (const ImportPageReport& page : pages) {
    if (!std::isnan(page.grid_confidence)) best = std::max(best, page.grid_confidence);
  }
  const std::uint64_t total = std::uint64_t{bound} + unbound;
  const float completeness = total == 0 ? 0.0f : static_cast<float>(bound) / static_cast<float>(total);
  char text[160];
  std::snprintf(text, sizeof text, "max page grid_confidence %.2f \u00d7 binding completeness %.2f (%u/%llu)",
                static_cast<double>(best), static_cast<double>(completeness), bound,
                static_cast<unsigned long long>(total));
  return {text, completeness * best};
}

void finish_verdict_and_note(PdfImportResult& result) {
  ImportReport& report = result.parsed.report;
  report.verdict =
      static_cast<ImportVerdict>(chart_completeness_code(result.parsed.chart, report, result.route_code));
  ConfidenceNote note = confidence_note(report.pages, report.legend.matched, report.legend.unmatched);
  result.note = std::move(note.note);
  report.confidence = note.confidence;
}

std::vector<PaletteItem> legend_rows_to_palette_items(const std::vector<LegendRow>& rows, ChartReadings& readings) {
  std::vector<PaletteItem> items;
  items.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LegendRow& row = rows[i];
    PaletteItem item;
    item.index = count_as_u32(i + 1);
    item.number = row.number;
    item.name = row.name;
    item.color = hex_colour(row.r, row.g, row.b);
    item.strands = 2;
    item.symbol = readings.symbol_text_for_codepoint(row.code_point);
    items.push_back(std::move(item));
  }
  return items;
}

void declared_size_fallback(Chart& chart, const std::vector<DeclaredSize>& sizes, const std::vector<PageScan>& pages,
                            ChartReadings& readings) {
  Properties& props = chart.properties;
  if (sizes.empty() || props.chartwidth != 0 || props.chartheight != 0) return;
  const DeclaredSize* largest = &sizes.front();
  for (const DeclaredSize& size : sizes) {
    if (std::uint64_t{size.cols} * size.rows >= std::uint64_t{largest->cols} * largest->rows) largest = &size;
  }
  props.chartwidth = largest->cols;
  props.chartheight = largest->rows;
  std::string note = " \u00b7 no chart grid found; dimensions " + std::to_string(largest->cols) + "x" +
                     std::to_string(largest->rows) + " read from the pattern's own declared design size";

  if (chart.palette.palette_item.empty()) {
    std::vector<LegendRow> rows = readings.scan_legend_pages(pages);
    std::vector<std::string> keys;
    for (const LegendRow& row : rows) keys.push_back(number_key(row.number));
    for (LegendRow& row : readings.read_text_legend(pages)) {
      std::string key = number_key(row.number);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(std::move(key));
      rows.push_back(std::move(row));
    }
    if (!rows.empty()) {
      PaletteItem cloth;
      cloth.index = 0;
      cloth.number = "cloth";
      cloth.name = "Cloth";
      cloth.color = "FFFFFF";
      chart.palette.palette_item.push_back(std::move(cloth));
      for (PaletteItem& item : legend_rows_to_palette_items(rows, readings)) {
        chart.palette.palette_item.push_back(std::move(item));
      }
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

PdfImportResult report_without_chart(Chart chart, std::uint8_t route_code, const PdfImportOptions& options) {
  PdfImportResult result;
  const std::uint32_t threads = count_as_u32(count_thread_items(chart.palette));
  ImportReport& report = result.parsed.report;
  report.legend.method = threads > 0 ? "legend rows of a declared-size chart" : "none";
  report.legend.found = threads;
  report.legend.matched = threads;
  report.legend.unmatched = 0;
  report.brand = options.brand;
  report.confidence = 0.0f;
  report.overlap_rows = options.overlap_rows;
  const bool sized = chart.properties.chartwidth != 0 && chart.properties.chartheight != 0;
  report.verdict = static_cast<ImportVerdict>(!sized ? 2 : route_code != route::kAutoScan ? 1 : 0);
  result.route_code = route_code;
  result.note = "no chart produced";
  result.parsed.chart = std::move(chart);
  return result;
}

std::optional<RasterTiles> raster_tiles_chart(const PdfDocument& document, const PdfImportOptions& options,
                                              const PdfBudgets& budgets, const std::vector<DeclaredSize>& sizes,
                                              Chart& chart, ChartReadings& readings) {
  const std::uint32_t w = chart.properties.chartwidth;
  const std::uint32_t h = chart.properties.chartheight;
  if (!chart.fullstitches.stitch.empty() || w < 10 || h < 10) return std::nullopt;
  std::optional<RasterTiles> tiles = readings.read_tiled_raster(document, options, budgets, sizes);
  if (!tiles) tiles = readings.read_raster_2d(document, budgets, sizes);
  if (!tiles || tiles->cols != w || tiles->rows != h) return std::nullopt;

  struct Colour {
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
  if (colours.empty()) return std::nullopt;

  std::vector<FullStitch> stitches;
  stitches.reserve(tiles->cells.size());
  for (const RasterTileCell& cell : tiles->cells) {
    const Colour* nearest = nullptr;
    long best = std::numeric_limits<long>::max();
    for (const Colour& c : colours) {
      const long dr = c.r - cell.r, dg = c.g - cell.g, db = c.b - cell.b;
      const long d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        nearest = &c;
      }
    }
    FullStitch stitch;
    stitch.x = cell.col;
    stitch.y = cell.row;
    stitch.palindex = nearest->position;
    stitches.push_back(stitch);
  }
  std::stable_sort(stitches.begin(), stitches.end(), [](const FullStitch& a, const FullStitch& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  const std::size_t count = stitches.size();
  chart.fullstitches.stitch = std::move(stitches);

  const std::string tile_text =
      tiles->placed_by_numerals
          ? std::to_string(tiles->tile_count) + "; raster tile(s) placed by their printed tick numerals at a " +
                std::to_string(tiles->seam) + "-cell seam"
          : std::to_string(tiles->tile_count) + " raster tile(s) at a " + std::to_string(tiles->seam) +
                "-column overlap";
  chart.properties.copyright += " \u00b7 " + std::to_string(count) + " stitch(es) joined from " + tile_text +
                                "; cells bound to the nearest legend colour";
  tiles->cells.clear();
  return tiles;
}

PdfImportResult raster_tiles_report(Chart chart, const RasterTiles& tiles, const PdfImportOptions& options) {
  PdfImportResult result = report_without_chart(std::move(chart), route::kRasterTiles, options);
  ImportReport& report = result.parsed.report;
  report.pages = tiles.pages;
  report.legend.matched = tiles.bound_rows;
  report.legend.unmatched = tiles.unbound_rows;
  report.reading_method = ImportReadingMethod::image_tiles;
  finish_verdict_and_note(result);
  return result;
}

}  // namespace velmorin::pdf

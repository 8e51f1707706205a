#pragma once
// The report of one chart import (PDF or image alike), filled by the
// importers, and the builder that turns it into the chart's
// `velmorin_diagnostics` record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin {

// The importer's overall verdict on a source.
enum class ImportVerdict : std::uint8_t {
  compatible = 0,
  compatible_with_caveats = 1,
  wont_parse = 2,
};

// What a source page holds.
enum class ImportPageRole : std::uint8_t {
  chart = 0,
  legend = 1,
  cover = 2,
  instruction = 3,
  unknown = 4,
};

// How a palette entry's thread was found.
enum class BindingSource : std::uint8_t {
  legend = 0,       // through the chart's legend
  nearest_dmc = 1,  // the nearest DMC colour
  unbound = 2,
};

// Whether a page's raster image is good enough to read.
enum class RasterVerdict : std::uint8_t {
  ok = 0,
  warn = 1,
  fail = 2,
  not_raster = 3,
};

// How the chart of an import was read: from grids fitted on pages, from one
// image, or joined from image tiles (no grid fit is measured for the last
// two).
enum class ImportReadingMethod : std::uint8_t {
  page_grid = 0,
  single_image = 1,
  image_tiles = 2,
};

// How the colour legend was matched and how many of its entries were:
// `found` the legend rows kept, `matched` the distinct rows that the chart's
// colours were bound to (never more than `found`; several colours can bind
// one row), `unmatched` the colours given the nearest thread instead and
// `bound_colours` the colours bound to a row. The binding completeness
// weighs colours: `bound_colours` against `unmatched`.
struct ImportLegendSummary {
  std::string method;  // empty when no legend was matched
  std::uint32_t found = 0;
  std::uint32_t matched = 0;
  std::uint32_t unmatched = 0;
  std::uint32_t bound_colours = 0;

  bool operator==(const ImportLegendSummary&) const = default;
};

// How the grid size found on a page compares with the size that the user or
// the document declared; the expected size is meaningful only with
// `disagrees`.
struct SizeAgreement {
  enum class Kind : std::uint8_t { agrees, disagrees, no_expectation };

  Kind kind = Kind::no_expectation;
  std::uint32_t expected_cols = 0;
  std::uint32_t expected_rows = 0;

  static SizeAgreement agrees() { return {Kind::agrees, 0, 0}; }
  static SizeAgreement disagrees(std::uint32_t cols, std::uint32_t rows) {
    return {Kind::disagrees, cols, rows};
  }
  static SizeAgreement no_expectation() { return {Kind::no_expectation, 0, 0}; }

  bool operator==(const SizeAgreement&) const = default;
};

// The texts these values are stored as in a chart's diagnostics.
std::string_view to_text(ImportVerdict verdict);
std::string_view to_text(ImportPageRole role);
std::string_view to_text(BindingSource source);
std::string_view to_text(RasterVerdict verdict);
std::string_view to_text(const SizeAgreement& agreement);  // empty for no_expectation

// The grid found on a page.
struct ImportPageGeometry {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  float cell_pitch_pt = 0.0f;
  float spi = 0.0f;
  float design_w_in = 0.0f;
  float design_h_in = 0.0f;
  SizeAgreement agreement;

  bool operator==(const ImportPageGeometry&) const = default;
};

// The raster image of a page read as pixels.
struct ImportPageRaster {
  std::string color_space;
  float dpi = 0.0f;
  std::uint32_t bit_depth = 0;
  RasterVerdict verdict = RasterVerdict::not_raster;

  bool operator==(const ImportPageRaster&) const = default;
};

// The symbol font of a page.
struct ImportPageFont {
  std::string base_font;
  float glyph_coverage = 0.0f;
  bool embedded = false;
  bool has_tounicode = false;

  bool operator==(const ImportPageFont&) const = default;
};

// One page that the importer examined.
struct ImportPageReport {
  std::uint32_t page = 0;
  ImportPageRole role = ImportPageRole::unknown;
  float grid_confidence = 0.0f;
  std::uint64_t cells = 0;
  std::uint32_t in_grid_glyphs = 0;
  std::uint32_t outside_glyphs = 0;
  std::optional<ImportPageGeometry> geometry;
  std::optional<ImportPageRaster> raster;
  std::optional<ImportPageFont> font;
  // The grid-placement label the importer recorded ("raster" for a chart
  // read from an image, "raster-tile-ruler" for image tiles placed by their
  // printed numerals, ...); none when it recorded none.
  std::optional<std::string> placement;

  bool operator==(const ImportPageReport&) const = default;
};

// How one palette index was bound to a thread.
struct ImportBinding {
  std::uint32_t palindex = 0;
  BindingSource source = BindingSource::unbound;
  std::optional<float> delta_e;

  bool operator==(const ImportBinding&) const = default;
};

// Two palette indices whose thread colours are easily confused.
struct ImportConfusablePair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  float delta_e2000 = 0.0f;

  bool operator==(const ImportConfusablePair&) const = default;
};

// The report of one import.
struct ImportReport {
  ImportVerdict verdict = ImportVerdict::compatible;
  float confidence = 0.0f;
  std::string brand;  // the thread brand the palette was bound with
  float design_w_in = 0.0f;  // 0 where unknown
  float design_h_in = 0.0f;
  std::vector<ImportPageReport> pages;
  std::vector<ImportBinding> bindings;
  std::uint32_t overlap_rows = 0;  // repeated between consecutive chart pages
  std::uint32_t overlap_cols = 0;
  float overlap_confidence = 0.0f;
  bool overlap_user_supplied = false;
  std::vector<ImportConfusablePair> confusable_pairs;
  std::vector<std::uint32_t> low_contrast_indices;
  // How the chart was read, and the legend summary; shown by the analysis
  // report, not kept in the diagnostics record.
  ImportReadingMethod reading_method = ImportReadingMethod::page_grid;
  ImportLegendSummary legend;

  bool operator==(const ImportReport&) const = default;
};

// The chart's diagnostics record for `report`: every number copied unchanged,
// enumerations as their texts, lists in the report's order. The overlap
// record is left out only for a user-supplied overlap of 0 rows and 0
// columns; the contrast record only when there are neither confusable pairs
// nor low-contrast indices.
VelmorinDiagnostics build_diagnostics(const ImportReport& report);

}  // namespace velmorin

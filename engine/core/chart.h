#pragma once
// The chart records: one OXS chart file in memory. Every record is a plain
// value type that owns its texts and lists; field names are the XML names of
// the OXS format, and the default member values are the values a field takes
// when its attribute or element is missing on reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorin {

// ---- Format and properties --------------------------------------------------

// Element `format`: an optional free-text note about the chart.
struct Format {
  std::optional<std::string> comments;

  bool operator==(const Format&) const = default;
};

// Element `properties`: the chart's metadata and size in cells.
struct Properties {
  std::string oxs_version = "1.0";
  std::string software;
  std::string software_version;
  uint32_t chartwidth = 0;
  uint32_t chartheight = 0;
  std::string charttitle;
  std::string author;
  std::string copyright;
  float stitchesperinch = 0.0f;
  std::optional<float> stitchesperinch_y;
  uint32_t palettecount = 0;

  bool operator==(const Properties&) const = default;
};

// ---- Palette and full stitches ----------------------------------------------

// Element `palette_item`: one thread of the palette; index 0 is the cloth.
struct PaletteItem {
  uint32_t index = 0;
  std::string number;
  std::string name;
  std::string color;
  std::optional<uint32_t> strands;
  std::string symbol;
  std::optional<std::string> bscolor;
  std::optional<uint32_t> bsstrands;

  bool operator==(const PaletteItem&) const = default;
};

// Element `palette`: the entries in file order (not sorted, not deduplicated).
struct Palette {
  std::vector<PaletteItem> palette_item;

  bool operator==(const Palette&) const = default;
};

// Element `stitch`: one whole cross stitch on cell (x, y).
struct FullStitch {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t palindex = 0;
  bool marked = false;

  bool operator==(const FullStitch&) const = default;
};

// Element `fullstitches`.
struct FullStitches {
  std::vector<FullStitch> stitch;

  bool operator==(const FullStitches&) const = default;
};

// Number of thread entries of a palette: the entries whose index is not 0.
std::size_t count_thread_items(const Palette& palette);

// The first entry in list order with the given index, or nullptr.
const PaletteItem* find_palette_item(const Palette& palette, uint32_t index);
PaletteItem* find_palette_item(Palette& palette, uint32_t index);

// ---- Part stitches and back stitches ----------------------------------------

// Element `partstitch`: a stitch covering part of one cell.
struct PartStitch {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t palindex1 = 0;
  std::optional<uint32_t> palindex2;
  uint8_t direction = 0;
  bool marked = false;

  bool operator==(const PartStitch&) const = default;
};

// Element `partstitches`.
struct PartStitches {
  std::vector<PartStitch> partstitch;

  bool operator==(const PartStitches&) const = default;
};

// Element `backstitch`: a straight line between two grid points (cell units).
struct Backstitch {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  uint32_t palindex = 0;
  std::string objecttype = "backstitch";
  uint32_t sequence = 0;
  bool marked = false;

  bool operator==(const Backstitch&) const = default;
};

// Element `backstitches`.
struct Backstitches {
  std::vector<Backstitch> backstitch;

  bool operator==(const Backstitches&) const = default;
};

// ---- Ornaments and comment boxes --------------------------------------------

// Element `object`: a knot, bead or other object placed at a grid point.
// Read also from the attribute names `x` and `y`; always written as x1, y1.
struct Ornament {
  std::string objecttype;
  float x1 = 0.0f;
  float y1 = 0.0f;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<std::string> words;
  uint32_t palindex = 0;
  std::optional<uint8_t> direction;
  bool marked = false;

  bool operator==(const Ornament&) const = default;
};

// Element `ornaments_inc_knots_and_beads`.
struct Ornaments {
  std::vector<Ornament> object;

  bool operator==(const Ornaments&) const = default;
};

// Element `commentbox`: a text box on the chart. Read also from the attribute
// names `x` and `y`; always written as boxleft, boxtop.
struct CommentBox {
  float boxleft = 0.0f;
  float boxtop = 0.0f;
  std::optional<float> boxwidth;
  std::optional<float> boxheight;
  std::string boxwords;

  bool operator==(const CommentBox&) const = default;
};

// Element `commentboxes`.
struct CommentBoxes {
  std::vector<CommentBox> commentbox;

  bool operator==(const CommentBoxes&) const = default;
};

// ---- Project metadata and photos --------------------------------------------

// Element `velmorin_tags`: the project's tags, one text each.
struct VelmorinTags {
  std::vector<std::string> velmorin_tag;

  bool operator==(const VelmorinTags&) const = default;
};

// Element `velmorin_project`: status word, tags and the path of the source.
struct VelmorinProject {
  std::optional<std::string> velmorin_status;
  std::optional<VelmorinTags> velmorin_tags;
  std::optional<std::string> velmorin_source_path;

  bool operator==(const VelmorinProject&) const = default;
};

// Element `velmorin_photo`: one photo of the work.
struct VelmorinPhoto {
  std::string uri;
  std::optional<std::string> caption;
  std::string taken_at;

  bool operator==(const VelmorinPhoto&) const = default;
};

// Element `velmorin_photos`.
struct VelmorinPhotos {
  std::vector<VelmorinPhoto> velmorin_photo;

  bool operator==(const VelmorinPhotos&) const = default;
};

// ---- Progress and parked threads --------------------------------------------

// Element `velmorin_stitch`: one worked stitch with its time and device.
struct VelmorinStitch {
  uint32_t x = 0;
  uint32_t y = 0;
  std::string type;
  std::string state;
  std::string at;
  std::optional<std::string> device;

  bool operator==(const VelmorinStitch&) const = default;
};

// Element `velmorin_progress`.
struct VelmorinProgress {
  std::vector<VelmorinStitch> velmorin_stitch;

  bool operator==(const VelmorinProgress&) const = default;
};

// Element `velmorin_thread`: one thread parked on the fabric.
struct VelmorinParkedThread {
  uint32_t palindex = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  std::string parked_at;

  bool operator==(const VelmorinParkedThread&) const = default;
};

// Element `velmorin_parked`.
struct VelmorinParked {
  std::vector<VelmorinParkedThread> velmorin_thread;

  bool operator==(const VelmorinParked&) const = default;
};

// ---- Import diagnostics -----------------------------------------------------

// Element `velmorin_geometry`: the chart grid found on one source page.
struct VelmorinGridGeometry {
  uint32_t cols = 0;
  uint32_t rows = 0;
  float cell_pitch_pt = 0.0f;
  float spi = 0.0f;
  float design_w_in = 0.0f;
  float design_h_in = 0.0f;
  std::string expected_agreement;
  std::optional<uint32_t> expected_cols;
  std::optional<uint32_t> expected_rows;

  bool operator==(const VelmorinGridGeometry&) const = default;
};

// Element `velmorin_raster`: whether a page's raster image is good enough.
struct VelmorinRasterSufficiency {
  float dpi = 0.0f;
  std::string color_space;
  uint32_t bit_depth = 0;
  std::string verdict;

  bool operator==(const VelmorinRasterSufficiency&) const = default;
};

// Element `velmorin_font`: how a font of a page is embedded.
struct VelmorinFontEmbedding {
  std::string base_font;
  bool embedded = false;
  bool has_tounicode = false;
  float glyph_coverage = 0.0f;

  bool operator==(const VelmorinFontEmbedding&) const = default;
};

// Element `velmorin_overlap`: rows and columns that adjacent pages repeat.
struct VelmorinOverlapFinding {
  uint32_t detected_rows = 0;
  uint32_t detected_cols = 0;
  float confidence = 0.0f;
  std::string source;

  bool operator==(const VelmorinOverlapFinding&) const = default;
};

// Element `velmorin_confusable`: two palette colours easily confused.
struct VelmorinConfusablePair {
  uint32_t a = 0;
  uint32_t b = 0;
  float delta_e2000 = 0.0f;

  bool operator==(const VelmorinConfusablePair&) const = default;
};

// Element `velmorin_contrast`: the print-contrast report.
struct VelmorinContrastReport {
  std::string low_print_contrast;
  std::vector<VelmorinConfusablePair> velmorin_confusable;

  bool operator==(const VelmorinContrastReport&) const = default;
};

// Element `velmorin_page`: what an import found on one source page.
struct VelmorinPageDiagnostic {
  uint32_t page = 0;
  std::string role;
  float grid_confidence = 0.0f;
  uint64_t cells = 0;
  uint32_t in_grid_glyphs = 0;
  uint32_t outside_glyphs = 0;
  std::optional<VelmorinGridGeometry> velmorin_geometry;
  std::optional<VelmorinRasterSufficiency> velmorin_raster;
  std::optional<VelmorinFontEmbedding> velmorin_font;

  bool operator==(const VelmorinPageDiagnostic&) const = default;
};

// Element `velmorin_binding`: how one palette index was bound to a thread.
struct VelmorinBindingOutcome {
  uint32_t palindex = 0;
  std::string source;
  std::optional<float> delta_e;

  bool operator==(const VelmorinBindingOutcome&) const = default;
};

// Element `velmorin_diagnostics`: the provenance and quality of an import.
struct VelmorinDiagnostics {
  std::string verdict;
  float confidence = 0.0f;
  std::string brand_source;
  float design_w_in = 0.0f;
  float design_h_in = 0.0f;
  std::vector<VelmorinPageDiagnostic> velmorin_page;
  std::vector<VelmorinBindingOutcome> velmorin_binding;
  std::optional<VelmorinOverlapFinding> velmorin_overlap;
  std::optional<VelmorinContrastReport> velmorin_contrast;

  bool operator==(const VelmorinDiagnostics&) const = default;
};

// ---- The chart --------------------------------------------------------------

// Root element `chart`: one OXS chart, its children in their written order.
// Floats compare by value, so a chart holding NaN never equals itself.
struct Chart {
  Format format;
  Properties properties;
  Palette palette;
  FullStitches fullstitches;
  std::optional<PartStitches> partstitches;
  std::optional<Backstitches> backstitches;
  std::optional<Ornaments> ornaments_inc_knots_and_beads;
  std::optional<CommentBoxes> commentboxes;
  std::optional<VelmorinProject> velmorin_project;
  std::optional<VelmorinProgress> velmorin_progress;
  std::optional<VelmorinParked> velmorin_parked;
  std::optional<VelmorinPhotos> velmorin_photos;
  std::optional<VelmorinDiagnostics> velmorin_diagnostics;

  bool operator==(const Chart&) const = default;
};

}  // namespace velmorin

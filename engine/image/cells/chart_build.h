#pragma once
// Turning cell reads into a chart: the palette (cloth first, then one thread
// per colour class, named after the nearest thread of the import's brand,
// with a chart symbol) and the full stitches of every worked cell.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/image/cells/cells.h"
#include "engine/image/grid/lines.h"

namespace velmorin::image {

// How one thread entry of an image chart was bound: nearest thread with its
// colour difference, or unbound.
using BindingOutcome = ImportBinding;

// What every image-side chart building returns: the chart and one binding
// row per thread entry, in palette order.
struct ImageChart {
  Chart chart;
  std::vector<BindingOutcome> bindings;
};

// The symbols thread entries take, in palette order, wrapping after the last.
inline constexpr std::string_view kChartSymbols = "XOoxAB+#@?!.*/\\|=:;abcdefghijklmnopqrstuvwxyz0123456789";

struct PaletteEntries {
  std::vector<PaletteItem> items;  // the cloth first
  std::vector<BindingOutcome> bindings;
  std::uint32_t matched = 0;       // classes that found a thread
};

// The cloth item, then one item per class colour (palette index = position
// + 1) named after the nearest thread of the brand's palette (DMC when the
// brand names none).
PaletteEntries build_palette_entries(const std::vector<Rgb>& class_colours, const std::string& cloth_text,
                                     const std::string& brand);

// Classes the cells (cloth: every cell within 24 of it, unless a glyph
// re-read set its colour), folds small classes into large ones of nearly the
// same colour, settles a chart that is plainly one thread, and builds the
// chart. Cells read outside the picture are never stitched. Without a cloth,
// the modal cell colour is the cloth.
ImageChart build_chart_from_cell_reads(CellList cells, std::uint32_t cols, std::uint32_t rows,
                                       const ImageImportOptions& options, bool user_grid,
                                       std::optional<Rgb> cloth);

// The properties of an image chart of cols × rows cells with `colours`
// thread entries; the note is kept in the copyright text.
Properties image_chart_properties(std::uint32_t cols, std::uint32_t rows, std::string note, std::uint32_t colours);

// The colour of palette entry 0 (the cloth), when the chart has one and its
// text reads as a colour.
std::optional<Rgb> cloth_entry_colour(const Chart& chart);

// Full stitches sorted by row, then column; equal cells keep their order.
void sort_full_stitches(std::vector<FullStitch>& stitches);

// The empty chart of a picture on which no grid was adopted; its note says
// what was seen (the picture's size and the lines found).
Chart describe_unread_image(std::uint32_t width, std::uint32_t height, const std::vector<DetectedLine>& lines);

}  // namespace velmorin::image

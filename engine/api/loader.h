#pragma once
// The chart loader: every API function that needs a chart in memory gets it
// here. The loader chooses by the file's extension (OXS through the chart
// codec, PDF through the PDF importer, images through the image recogniser),
// applies the engine's size and option caps and answers with a chart the
// caller owns, or one error text led by its kind token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/load_request.h"
#include "engine/api/parse_cache.h"
#include "engine/core/chart.h"
#include "engine/core/errors.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

// Largest column or row count a caller may give.
inline constexpr std::uint32_t kCellCountCap = 8192;
// Overlap rows beyond this are cut before the PDF importer sees them.
inline constexpr std::uint32_t kOverlapRowsCap = 4096;

// Loads a chart by path through the parse cache. A hit returns a copy of the
// cached chart without touching the file; a load that overlapped an edit of
// the file is not stored. With a user grid, a PDF page (`page`) or an image is
// read on the grid; an OXS file ignores the grid.
Result<Chart, std::string> load_chart(const ChartLoadRequest& request);

// As load_chart, for a caller that only reads the chart: a hit shares the
// cached chart instead of copying it, and a load is shared with the cache.
Result<std::shared_ptr<const Chart>, std::string> load_shared_chart(const ChartLoadRequest& request);

// The PDF import options of a chart API call: the importer's defaults with the
// brand and the overlap rows (cut at kOverlapRowsCap).
PdfImportOptions pdf_import_options_for(const std::string& brand, std::uint32_t overlap_rows = 0);

// The recogniser's options of a chart API call: its defaults with the brand
// and the user-grid cell reader.
ImageImportOptions image_import_options_for(const std::string& brand, bool lab_user_grid_cells = false);

// Loads a chart from a file's bytes and its extension (without the dot);
// never cached. Every input above 50 MiB is refused, OXS included.
Result<Chart, std::string> load_chart_bytes(std::string_view bytes, std::string_view extension,
                                            const std::string& brand, std::uint32_t overlap_rows,
                                            std::optional<std::uint32_t> expected_cols,
                                            std::optional<std::uint32_t> expected_rows);

// Loads a chart by path with the full user-grid imports (region import for a
// PDF, the user-grid recogniser for an image); never cached.
Result<Chart, std::string> load_chart_with_user_grid(const std::string& path, const std::string& brand,
                                                     const UserGrid& grid, std::uint32_t page,
                                                     bool lab_user_grid_cells);

// True when an imported chart holds a chart: at least one full stitch and a
// width and a height other than 0.
bool is_usable_chart(const Chart& chart);

// The failure of an import that holds no chart: "[no_chart_found] <context>:
// no chart was found (<what is missing>)", then what the importer noted of
// its stages (the chart's summary text) when it noted anything. Importers
// answer such a chart rather than an error; every API function that would
// show or write it fails with this instead.
std::string no_chart_error(std::string_view context, const Chart& chart);

// Refuses a path that cannot be reached, is not a regular file, or is above
// 50 MiB without being an OXS file.
Result<void, std::string> check_input_file(const std::string& path);

// Refuses a column or row count above 8192 with "[bad_option]".
Result<std::uint32_t, std::string> check_cell_cap(std::uint32_t value, std::string_view option_name);

// File routes: read the whole file (within the input cap), then import.
Result<Chart, PdfImportError> import_pdf_file_chart(const std::string& path, const PdfImportOptions& options);
Result<Chart, PdfImportError> import_pdf_file_page_with_grid(const std::string& path, std::uint32_t page,
                                                             const UserGrid& grid,
                                                             const PdfImportOptions& options);
Result<Chart, ImageImportError> import_image_file_chart(const std::string& path,
                                                        const ImageImportOptions& options);
Result<Chart, ImageImportError> import_image_file_grid_chart(const std::string& path, const UserGrid& grid,
                                                             const ImageImportOptions& options);
Result<ParsedChart, ImageImportError> import_image_file_with_user_grid(const std::string& path,
                                                                         const UserGrid& grid,
                                                                         const ImageImportOptions& options);

// The kind token of an importer's error.
ErrorKind import_error_kind(const ImportError& error);

// "[kind] context: error text".
std::string import_load_error(std::string_view context, const ImportError& error);

// The refusal of an extension no route takes.
std::string unsupported_extension_error(std::string_view lower_extension);

// A user grid from its four corners (top-left, top-right, bottom-right,
// bottom-left; the caller has checked there are four) and its counts.
UserGrid user_grid_from_corners(const std::vector<std::pair<float, float>>& corners, std::uint32_t cols,
                                std::uint32_t rows);

// After an imported chart was written to `target`: stores the PDF's embedded
// symbol font as "<target>.font.ttf", or removes that file when the source is
// an image or a PDF without font. Reports nothing.
void write_sidecar_font(const std::string& source, const std::string& target);

// Stores the font's program as "<target>.font.ttf", or removes that file
// without a font. Reports nothing.
void write_sidecar_font_program(const std::string& target, const std::optional<PdfEmbeddedFont>& font);

}  // namespace velmorin

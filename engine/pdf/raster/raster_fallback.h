#pragma once
// The raster routes of the PDF importer, for pattern PDFs whose chart is an
// embedded picture rather than vector drawing. Each reader returns its chart
// or nothing and never an error of its own: a failure of any kind, a passed
// deadline included, gives nothing, and the importer's own deadline check
// reports the timeout.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// The recogniser's defaults with the PDF options' brand and the time left
// until the job's deadline (zero once it has passed; no budget without one).
// Build one for every recogniser call.
ImageImportOptions raster_image_options(const PdfImportOptions& options, const ImportDeadline& deadline);

// Writes one trace line (a line break is added) to standard error when the
// raster traces (kDebugRaster) are on.
void raster_trace(const std::string& line);

// Whether some page carries a dominating image (has_dominating_image) or a
// grid of tiles that dominates it as one picture (join_side_by_side).
bool has_dominating_picture(const PdfDocument& document, const PdfBudgets& budgets);

// The last automatic route: chooses the embedded picture (or stack of
// slices) that matches a declared design size, else the largest one when a
// page is dominated by an image, hands it to the image recogniser guided by
// the declared sizes, and returns its chart with the report amended for the
// PDF (page index, raster sufficiency, provenance sentence in the note). A
// returned chart has at least one column and one row.
std::optional<ParsedChart> run_raster_fallback(const PdfDocument& document, const PdfImportOptions& options,
                                               const PdfBudgets& budgets,
                                               const std::vector<DeclaredSize>& declared_sizes);

// Reads the picture of one page (0-based) that encloses the user's grid,
// given in page points, on that grid. The returned chart holds at least one
// stitch and no diagnostics record.
std::optional<ParsedChart> read_page_with_user_grid(const PdfDocument& document, std::uint32_t page_index,
                                                    const UserGrid& grid, const PdfImportOptions& options,
                                                    const PdfBudgets& budgets);

// The four corners of a grid in page points mapped into the pixels of a
// one-slice candidate (x right, y down from its top-left corner), or nothing
// when a corner lies more than 1% outside the picture.
std::optional<std::array<GridPoint, 4>> map_grid_into_image(const RasterCandidate& candidate,
                                                            const std::vector<PlacedImage>& placed,
                                                            const UserGrid& grid);

// A chart printed as 2 to 4 side-by-side picture bands, each with every row
// and repeating a few columns of its neighbour, joined to the largest
// declared size.
std::optional<TiledRasterRead> read_tiled_raster(const PdfDocument& document, const PdfImportOptions& options,
                                                 const PdfBudgets& budgets,
                                                 const std::vector<DeclaredSize>& declared_sizes);

// A chart printed as a two-dimensional grid of picture tiles, one a page,
// placed by the ruler numbers printed beside each tile.
std::optional<TiledRasterRead> read_raster_2d(const PdfDocument& document, const PdfBudgets& budgets,
                                              const std::vector<DeclaredSize>& declared_sizes);

// True when some page's own resources (forms included) list an image whose
// Width x Height is at least 0.4 of the page area in 96-per-inch pixels.
// Reads dictionaries only; stops (false) once the deadline has passed.
bool has_dominating_image(const PdfDocument& document, const ImportDeadline& deadline = std::nullopt);

// Appends "CCITTFaxDecode" once to `warnings` when an image listed in some
// page's resources uses that filter; stops once the deadline has passed.
void scan_page_image_xobjects(const PdfDocument& document, std::vector<std::string>& warnings,
                              const ImportDeadline& deadline = std::nullopt);

}  // namespace velmorin::pdf

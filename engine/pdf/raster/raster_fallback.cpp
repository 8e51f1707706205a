#include "engine/pdf/raster/raster_fallback.h"

#include <cmath>

namespace velmorin::pdf {

float PlacedImage::placed_area() const { return std::abs(u.x * v.y - u.y * v.x); }

std::optional<ParsedChart> run_raster_fallback(const PdfDocument&, const PdfImportOptions&, const PdfBudgets&,
                                               const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

std::optional<ParsedChart> read_page_with_user_grid(const PdfDocument&, std::uint32_t, const UserGrid&,
                                                    const PdfImportOptions&, const PdfBudgets&) {
  return std::nullopt;
}

std::optional<TiledRasterRead> read_tiled_raster(const PdfDocument&, const PdfImportOptions&, const PdfBudgets&,
                                                 const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

std::optional<TiledRasterRead> read_raster_2d(const PdfDocument&, const PdfBudgets&,
                                              const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

bool has_dominating_image(const PdfDocument&, const ImportDeadline&) { return false; }

void scan_page_image_xobjects(const PdfDocument&, std::vector<std::string>&, const ImportDeadline&) {}

}  // namespace velmorin::pdf

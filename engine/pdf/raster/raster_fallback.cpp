#include "engine/pdf/raster/raster_fallback.h"

#include <cmath>

namespace velmorin::pdf {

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

}  // namespace velmorin::pdf

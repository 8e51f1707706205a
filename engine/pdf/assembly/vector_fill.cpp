#include "engine/pdf/assembly/vector_fill.h"

namespace velmorin::pdf {

VectorFillPageResult detect_vector_fill_page(const PageScan& page, std::uint64_t cell_sized_rects) {
  (void)page;
  (void)cell_sized_rects;
  return {};
}

std::optional<float> pitch_from_positions(std::vector<float> positions, float tolerance) {
  (void)positions;
  (void)tolerance;
  return std::nullopt;
}

Result<std::optional<AssembledChart>, PdfImportError> detect_vector_fill_cells(const std::vector<PageScan>& pages,
                                                       const PdfImportOptions& options,
                                                       const std::vector<DeclaredSize>& declared_sizes,
                                                       const ImportDeadline& deadline) {
  (void)pages;
  (void)options;
  (void)declared_sizes;
  (void)deadline;
  return std::optional<AssembledChart>{};
}

}  // namespace velmorin::pdf

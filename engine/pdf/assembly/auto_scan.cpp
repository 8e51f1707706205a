#include "engine/pdf/assembly/auto_scan.h"

namespace velmorin::pdf {

std::optional<AssembledChart> assemble_auto_scan(const std::vector<PageScan>& pages,
                                                 const PdfImportOptions& options,
                                                 const std::vector<DeclaredSize>& declared_sizes,
                                                 const ImportDeadline& deadline) {
  (void)pages;
  (void)options;
  (void)declared_sizes;
  (void)deadline;
  return std::nullopt;
}

}  // namespace velmorin::pdf

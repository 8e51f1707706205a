#include "engine/pdf/grid/page_seams.h"

namespace velmorin::pdf {

PageCellMap page_cell_map(const PageScan&) { return {}; }
SeamStats row_strip_stats(const PageCellMap&, std::uint32_t, const PageCellMap&, std::uint32_t, std::uint32_t) {
  return {};
}
SeamStats col_strip_stats(const PageCellMap&, std::uint32_t, const PageCellMap&, std::uint32_t, std::uint32_t) {
  return {};
}
SeamStats seam_stats(const std::vector<SeamPair>&, std::uint32_t populated) { return {0, 0, 0, populated}; }
bool same_seam_colour(const SeamPair&) { return false; }
SeamScore score_seam(const SeamStats&, std::uint32_t, std::string_view, std::uint32_t) { return {}; }
SeamOverlap pair_col_overlap(const PageScan&, const PageScan&) { return {}; }
SeamOverlap pair_row_overlap(const PageScan&, const PageScan&) { return {}; }
OverlapFinding vote_page_overlaps(const PageRefs&, const PageLayout&) { return {}; }
OverlapFinding apply_declared_seams(const PageRefs&, const PageLayout&, const std::vector<DeclaredSize>&,
                                    const OverlapFinding& current) {
  return current;
}
std::uint32_t match_declared_seam(const DeclaredSeamContext&, std::string_view, const std::vector<std::uint32_t>&,
                                  const std::vector<std::uint32_t>&, std::uint32_t current) {
  return current;
}

}  // namespace velmorin::pdf

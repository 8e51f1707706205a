#pragma once
// Marks found again on cells read as cloth: thinning out clumps of such
// candidates (a clump of three or more survives only when half its members
// look like some other candidate), the 8 × 8 ink grid of a pixel box the
// comparisons rest on, and the lookup of labelled neighbours around a cell.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/image/glyphs/symbols.h"

namespace velmorin::image {

// Ink shares of an 8 × 8 partition of a pixel box, row-major.
using InkGrid = std::array<float, 64>;

// The ink mask of the whole picture (is_ink_pixel).
InkMask image_ink_mask(const RgbImage& image);

// The ink grid of the box moved by (dx, dy), clipped to the mask; all zeros
// when nothing of it is left. Bands are at least one pixel wide.
InkGrid box_ink_grid(const InkMask& mask, const SignedBox& box, std::int64_t dx, std::int64_t dy);

// The nine one-pixel shifts (dx, dy) the comparisons try, the unshifted first.
inline constexpr std::array<std::pair<std::int64_t, std::int64_t>, 9> kMarkShifts{{
    {0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};

// box_ink_grid once per shift, in the order of the shifts.
std::vector<InkGrid> shifted_box_descriptors(const SignedBox& box, const InkMask& mask,
                                             const std::vector<std::pair<std::int64_t, std::int64_t>>& shifts);

// What neighbour_reference looks cells up in.
struct NeighbourLookup {
  std::uint32_t base_col = 0;
  std::uint32_t base_row = 0;
  const CellLabelMap* labels = nullptr;
  const std::map<std::uint32_t, std::uint64_t>* label_counts = nullptr;
  std::uint64_t min_count = 0;
  const InkMask* mask = nullptr;
  const CellLattice* lattice = nullptr;
};

struct NeighbourMark {
  InkGrid grid{};
  std::uint32_t label = 0;
};

// The cell at (base + dx, base + dy) when it carries a label used by more
// than min_count cells: its unshifted inset-box grid and its label.
std::optional<NeighbourMark> neighbour_reference(const NeighbourLookup& lookup, std::int64_t dx, std::int64_t dy);

// A resumable scan of neighbour_reference over dy in d0..=d1 (outer) and dx
// in -w..=w (inner).
struct NeighbourScan {
  std::int64_t d0 = 0;
  std::int64_t d1 = 0;
  std::int64_t w = 0;
  std::int64_t next_dy = 0;
  std::int64_t next_dx = 0;
  bool started = false;
  bool exhausted = false;
};

// The next neighbour of the scan that yields, or none once it is exhausted.
std::optional<NeighbourMark> next_neighbour_reference(const NeighbourLookup& lookup, NeighbourScan& scan);

// The share of the candidates whose mark matches another candidate's mark
// (one of its nine shifted grids against the other's unshifted grid); 0 for
// no candidates. The only error is Timeout.
Result<float, ImageImportError> alike_mark_share(const RgbImage& image, const std::vector<MarkCandidate>& candidates,
                                                 const CellLattice& lattice, const Deadline& deadline);

// The candidates kept, in input order: every one outside a clump of three or
// more (candidates within two cells of each other, chained), and every member
// of a clump in which at least half the members match another candidate's
// mark. The only error is Timeout.
Result<std::vector<MarkCandidate>, ImageImportError> filter_recovered_marks(const RgbImage& image,
                                                                            std::vector<MarkCandidate> candidates,
                                                                            const CellLattice& lattice,
                                                                            const Deadline& deadline);

}  // namespace velmorin::image

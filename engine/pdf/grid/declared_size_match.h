#pragma once
// Corrections of the page lattices from a chart size known beforehand: the
// size the user gave with the import, and the design sizes the pattern's
// own text declares. Both change the page records in place.

#include <cstdint>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// Gives the page richest in symbol candidates a lattice of exactly `cols` x
// `rows` over its most frequent symbols (widened to hold a lattice it already
// had). Leaves every page alone when that page holds fewer than 20 of them or
// they span no area. The caller passes counts of at least 2.
void apply_dimension_hints(std::vector<PageScan>& pages, std::uint32_t cols, std::uint32_t rows);

// When some page's lattice is larger than a declared size by more than the
// allowance max(4, n / 10), crops every page's lattice to the cells holding
// glyphs (a margin of two lines or fewer stays), pages with nearly equal
// occupied ranges sharing one range.
void match_declared_sizes(std::vector<PageScan>& pages, const std::vector<DeclaredSize>& declared);

// A range of columns or rows, both ends inclusive; unflagged means empty.
struct OccupiedRange {
  bool flagged = false;
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;

  bool operator==(const OccupiedRange&) const = default;
};

// Groups the flagged ranges whose overlap is at least 80% of their union (in
// list order, first matching group) and gives every member its group's union.
void unify_occupied_extents(std::vector<OccupiedRange>& ranges);

}  // namespace velmorin::pdf

#pragma once
// Columns and rows at a lattice's edges that lie under a dark filled bar
// (a frame or a margin band rather than chart cells).

#include <optional>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The lattice without the edge columns and rows that dark bars (at least 85%
// of the lattice long, at most 3.5 cells thick) cover by 0.6 of a cell; none
// when fewer than two columns or rows remain. The pitch never changes.
std::optional<PageLattice> trim_edge_bars(const PageLattice& lattice, const std::vector<FilledRect>& rects);

}  // namespace velmorin::pdf

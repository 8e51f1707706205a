#pragma once
// Symbol clusters bound by colour alone to the symbol-less rows of a legend
// (a thread number and a swatch), where the colours leave one answer.

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// A cluster bound to a legend row: the row's position and the CIE76 distance
// of their colours.
struct ColourBinding {
  std::size_t row = 0;
  float distance = 0;

  bool operator==(const ColourBinding&) const = default;
};
using ColourMatch = std::optional<ColourBinding>;

// One match per cluster, in cluster order. Nothing binds when any cluster's
// symbol is in the legend, or fewer than two symbol-less swatch rows name
// distinct brand threads. A cluster binds to its only row within one colour
// level per channel, or, in a closed group of clusters sharing as many rows,
// to its strictly nearest row when all picks differ; a row bound by two
// symbols binds neither. Traces with VELMORIN_DEBUG_COLORBIND.
std::vector<ColourMatch> bind_cluster_colours(const std::vector<LegendRow>& rows,
                                              const std::vector<SymbolCluster>& clusters,
                                              const ThreadPalette& palette);

}  // namespace velmorin::pdf

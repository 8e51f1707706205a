#pragma once
// The one walk over a chart's stitches, and the thread indices each stitch
// kind uses. Code that treats every stitch kind (marking, palette editing,
// project counts, the renderer) goes through these instead of naming the four
// lists itself.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin {

// Calls `visit` with every stitch of the chart (const or not, as the chart
// is): the full stitches, then the part stitches, the ornaments and the
// backstitches, each list in its order. This is also the order a renderer
// paints them in, so that lines end up on top.
template <class ChartT, class Visit>
void for_each_stitch(ChartT& chart, Visit&& visit) {
  for (auto& stitch : chart.fullstitches.stitch) visit(stitch);
  if (chart.partstitches) {
    for (auto& stitch : chart.partstitches->partstitch) visit(stitch);
  }
  if (chart.ornaments_inc_knots_and_beads) {
    for (auto& stitch : chart.ornaments_inc_knots_and_beads->object) visit(stitch);
  }
  if (chart.backstitches) {
    for (auto& stitch : chart.backstitches->backstitch) visit(stitch);
  }
}

// Removes every stitch, of any kind, for which `remove` answers true.
template <class Remove>
void erase_stitches_if(Chart& chart, Remove&& remove) {
  std::erase_if(chart.fullstitches.stitch, remove);
  if (chart.partstitches) std::erase_if(chart.partstitches->partstitch, remove);
  if (chart.ornaments_inc_knots_and_beads) std::erase_if(chart.ornaments_inc_knots_and_beads->object, remove);
  if (chart.backstitches) std::erase_if(chart.backstitches->backstitch, remove);
}

// Calls `visit` with each thread index the stitch uses, as a reference it may
// change: a part stitch's second index only when it has one.
template <class Stitch, class Visit>
void for_each_thread_index(Stitch& stitch, Visit&& visit) {
  if constexpr (requires { stitch.palindex1; }) {
    visit(stitch.palindex1);
    if (stitch.palindex2) visit(*stitch.palindex2);
  } else {
    visit(stitch.palindex);
  }
}

// True when the stitch uses thread index `palindex`.
template <class Stitch>
bool uses_thread(const Stitch& stitch, std::uint32_t palindex) {
  bool used = false;
  for_each_thread_index(stitch, [&](const std::uint32_t& index) { used = used || index == palindex; });
  return used;
}

}  // namespace velmorin

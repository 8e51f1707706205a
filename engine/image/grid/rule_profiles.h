#pragma once
// A chart frame from a pair of rule-count profiles (rule pixels per pixel row
// and per pixel column): rows and columns whose count reaches 40% of the
// extent across them are rules; their centres and margin bands are fitted to
// a lattice per axis, whose outer lines give the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// floor(0.4 × extent), the count a rule row (against the width) or a rule
// column (against the height) must reach.
std::uint32_t rule_threshold(std::uint32_t extent);

// The indices in [begin, end) whose count is at least the threshold, in order.
std::vector<std::uint32_t> collect_rule_indices(std::span<const std::uint32_t> profile, std::uint32_t begin,
                                                std::uint32_t end, std::uint32_t threshold);

// Centres of the runs of faint entries (counts from half the threshold up to
// below it), runs bridging gaps of up to two indices.
std::vector<float> faint_rule_centres(std::span<const std::uint32_t> profile, std::uint32_t threshold);

// How a frame's first line and pitch come from an axis's lattice lines:
// through its first and last lines, or fitted to every line (for the
// centres of dark runs, where a 2-px border's centre lies half a pixel
// outside the lattice of the thin rules it closes).
enum class LatticeFit : std::uint8_t { Ends, EveryLine };

// The frame of the lattices fitted to the rule rows of `rows` (height
// entries) and the rule columns of `cols` (width entries); none with fewer
// than 4 rules or lattice lines per axis, a lattice under 40 px, or a frame
// under 15% of the image. With `split`, an axis at twice the other's pitch
// whose cells hold mid-cell rules is split. `how` places the frame on its
// lattice lines. Traces under `label` while
// `debug` is on.
std::optional<GridFrame> frame_from_rule_profiles(std::span<const std::uint32_t> rows,
                                                  std::span<const std::uint32_t> cols, std::uint32_t width,
                                                  std::uint32_t height, std::string_view label, bool debug,
                                                  bool split, LatticeFit how = LatticeFit::Ends);

}  // namespace velmorin::image

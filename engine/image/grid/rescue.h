#pragma once
// Rescue of a candidate frame by the whole picture's autocorrelation
// lattices: one that covers the candidate, has at least twice its cells and
// is the same lattice or finer by a whole factor replaces it.

#include <optional>

#include "engine/image/base/deadline.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/image/grid/picture_counts.h"

namespace velmorin::image {

// The two autocorrelation runs of one detection (refined and gradient
// forced), each made at most once: not run yet, or run with its lattice or
// nothing. With `picture` (the detection's counts of the picture) they read
// its counts, and its grey is let go before the rescue copies parts of the
// picture; without, the rescue makes the grey itself.
struct RescueMemo {
  std::optional<std::optional<GridFrame>> refined;
  std::optional<std::optional<GridFrame>> gradient;
  PictureCounts* picture = nullptr;
};

// How a proposed lattice A relates to a candidate C (rectangle pitches).
struct FrameRelation {
  bool contains = false;  // A's rectangle holds C's
  bool cells2x = false;   // A has at least twice C's cells
  bool band = false;      // same pitch within 20% on both axes
  bool harmonic = false;  // C's pitch equals A's or is 2..12 times it on both axes
  bool operator==(const FrameRelation&) const = default;
};

FrameRelation relate_frames(const GridFrame& proposed, const GridFrame& candidate);

// The replacement lattice, or none to keep the candidate.
Result<std::optional<GridFrame>, ImageImportError> rescue_frame(const DecodedImage& image, const GridFrame& candidate,
                                                                const Deadline& deadline, bool debug,
                                                                RescueMemo& memo);

}  // namespace velmorin::image

/*
 * Builds the ink mask of a picture, one 0 or 1 per pixel, and gives fixed answers to the queries
 * about recovered marks: default boxes and grids, no neighbour reference, and the candidates
 * handed back unfiltered.
 */
#include "engine/image/recovered_marks.h"

namespace velmorin::image {

SignedBox lattice_inset_box(const CellLattice&, std::uint32_t, std::uint32_t) { return {}; }

InkMask image_ink_mask(const RgbImage& image) {
  InkMask mask;
  mask.width = image.width;
  mask.height = image.height;
  // Widening before the product keeps it from wrapping at 32 bits; the loop then reads three bytes
  // per entry.
  mask.bits.resize(std::size_t{image.width} * image.height);
  for (std::size_t i = 0; i < mask.bits.size(); ++i)
    mask.bits[i] = is_ink_pixel(image.pixels[3 * i], image.pixels[3 * i + 1], image.pixels[3 * i + 2]) ? 1 : 0;
  return mask;
}

InkGrid box_ink_grid(const InkMask&, const SignedBox&, std::int64_t, std::int64_t) { return {}; }

std::vector<InkGrid> shifted_box_descriptors(const SignedBox& box, const InkMask& mask,
                                             const std::vector<std::pair<std::int64_t, std::int64_t>>& shifts) {
  std::vector<InkGrid> grids;
  // One grid per shift, in the order of shifts, so the two lists match by index.
  for (const auto& [dx, dy] : shifts) grids.push_back(box_ink_grid(mask, box, dx, dy));
  return grids;
}

std::optional<NeighbourMark> neighbour_reference(const NeighbourLookup&, std::int64_t, std::int64_t) {
  return std::nullopt;
}

std::optional<NeighbourMark> next_neighbour_reference(const NeighbourLookup&, NeighbourScan& scan) {
  // Set on the first call, so a loop that runs until the scan is exhausted ends at once.
  scan.exhausted = true;
  return std::nullopt;
}

Result<std::vector<MarkCandidate>, ImageImportError> filter_recovered_marks(const RgbImage&,
                                                                            std::vector<MarkCandidate> candidates,
                                                                            const CellLattice&, const Deadline&) {
  return candidates;
}

}  // namespace velmorin::image

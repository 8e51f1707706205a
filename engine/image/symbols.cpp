/*
 * Holds the ink test for one pixel, the crop and transpose of ink masks and the mean ink of a
 * glyph, beside the calls that read and match symbols. The calls that return a Result succeed with
 * empty, zero or default values and ignore their deadline, so they cannot end in TimeBudget.
 */
#include "engine/image/symbols.h"

#include "engine/image/recovered_marks.h"

namespace velmorin::image {

bool is_ink_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The luma stays a float and is not rounded before the comparison. Pure red, at about 54, is
  // ink; pure yellow, at about 237, is not.
  return 0.2126f * static_cast<float>(r) + 0.7152f * static_cast<float>(g) + 0.0722f * static_cast<float>(b) < 170.0f;
}

// The ranges are half-open, so rows 2 to 5 give a height of 3. Callers must keep r0 <= r1 and c0
// <= c1, or the unsigned subtraction wraps to a huge size, and both ends must lie within the mask.
InkMask crop_mask(const InkMask& mask, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
  InkMask out;
  out.width = c1 - c0;
  out.height = r1 - r0;
  out.bits.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = r0; y < r1; ++y)
    for (std::uint32_t x = c0; x < c1; ++x) out.bits[std::size_t{y - r0} * out.width + (x - c0)] = mask.at(x, y);
  return out;
}

InkMask transpose_mask(const InkMask& mask) {
  InkMask out;
  out.width = mask.height;
  out.height = mask.width;
  out.bits.resize(mask.bits.size());
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) out.bits[std::size_t{y} * out.width + x] = mask.at(y, x);
  return out;
}

float glyph_mean_ink(const GlyphDescriptor& glyph) {
  float sum = 0;
  for (float v : glyph.grid) sum += v;
  // The factor is 1/64, so the result is a mean only for a grid of 64 values.
  return sum * 0.015625f;
}

float glyph_distance(const GlyphDescriptor&, const GlyphDescriptor&, float, float) { return 0; }

std::vector<float> resample_tent(const std::vector<float>&, std::uint32_t, std::uint32_t, std::uint32_t out_w,
                                 std::uint32_t out_h) {
  // All zeros, but of the requested output size, so indexing by out_w and out_h holds.
  return std::vector<float>(std::size_t{out_w} * out_h, 0.0f);
}

Result<std::vector<std::uint32_t>, ImageImportError> cluster_glyph_descriptors(
    const std::vector<GlyphCellRecord>& glyphs, const Deadline&) {
  // Every glyph gets label 0 and so falls into one cluster; no glyphs give an empty list.
  return std::vector<std::uint32_t>(glyphs.size(), 0);
}

MarkClass classify_mark(InkMask, float) { return {}; }

Result<std::optional<std::vector<SymbolGroup>>, ImageImportError> read_symbols(
    const RgbImage&, const CellLattice&, const std::optional<LatticeOverride>&, const Deadline&) {
  // The optional itself is empty, which differs from a present list without groups.
  return std::optional<std::vector<SymbolGroup>>{};
}

Result<std::vector<CellMark>, ImageImportError> reread_lattice_cells(const RgbImage&, std::uint32_t, std::uint32_t,
                                                                     const CellLattice&, const Deadline&) {
  return std::vector<CellMark>{};
}

Result<std::vector<MarkedCell>, ImageImportError> reread_marked_cells(const RgbImage&, std::uint32_t, std::uint32_t,
                                                                      const CellLattice&, const Deadline&) {
  return std::vector<MarkedCell>{};
}

Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const RgbImage&, std::uint32_t,
                                                                         std::uint32_t, const UserGrid&,
                                                                         const Deadline&) {
  return std::vector<MarkedCell>{};
}

Result<std::vector<MarkMatch>, ImageImportError> match_recovered_marks(const RgbImage&,
                                                                       const std::vector<MarkCandidate>& queries,
                                                                       const CellLabelMap&, const CellLattice&,
                                                                       const Deadline&) {
  // One default match per query keeps the results aligned with queries by index.
  return std::vector<MarkMatch>(queries.size());
}

}  // namespace velmorin::image

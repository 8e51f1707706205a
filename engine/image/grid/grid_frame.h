#pragma once
// The records every grid search of the recogniser fills: a chart lattice in
// image pixels (GridFrame), the paper colour an ink lattice is read against
// (InkReference), and what grid detection proposes to grid adoption
// (GridCandidate).

#include <cstdint>
#include <optional>

namespace velmorin::image {

// One rectangular chart lattice. The vertical lattice lines lie at
// x + origin_x + i·pitch_x (i = 0..cols), the horizontal ones at
// y + origin_y + j·pitch_y (j = 0..rows).
struct GridFrame {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  float origin_x = 0;
  float origin_y = 0;
  float pitch_x = 0;
  float pitch_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  std::uint64_t cells() const { return std::uint64_t{cols} * rows; }
  float vertical_line(std::uint32_t i) const;
  float horizontal_line(std::uint32_t j) const;
  // The frame found in a crop whose corner lies at (crop_x, crop_y), in the
  // coordinates of the whole image; origin, pitch and counts are unchanged.
  GridFrame moved_from_crop(std::uint32_t crop_x, std::uint32_t crop_y) const;

  bool operator==(const GridFrame&) const = default;
};

// A pixel is ink when its RGB distance from the paper colour is strictly
// greater than the ink distance.
struct InkReference {
  float paper_r = 0;
  float paper_g = 0;
  float paper_b = 0;
  float ink_distance = 0;

  bool is_ink(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  bool operator==(const InkReference&) const = default;
};

enum class GridCandidateKind : std::uint8_t { Frame, InkLattice };

// Frame candidates are read as printed cells; InkLattice ones against their
// ink reference, which only they carry.
struct GridCandidate {
  GridCandidateKind kind = GridCandidateKind::Frame;
  std::optional<InkReference> ink_reference;
  GridFrame frame;

  static GridCandidate of_frame(const GridFrame& frame) { return {GridCandidateKind::Frame, std::nullopt, frame}; }
  static GridCandidate of_ink_lattice(const GridFrame& frame, const InkReference& ink) {
    return {GridCandidateKind::InkLattice, ink, frame};
  }
  bool operator==(const GridCandidate&) const = default;
};

}  // namespace velmorin::image

#pragma once
// Window continuation: a lattice found inside a detection window that
// reaches a window edge (not an image edge) is grown past that edge along
// further rules in step with it; grown bands without any marked cell are
// trimmed. Also the thin-rule pixel counter shared with the rule frame
// search.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/image/grid/ink_lattice.h"

namespace velmorin::image {

// A rectangle of the image: a detection window.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Pixels per row lying in a vertical run of at most 4 px between two grey
// jumps of 16 or more (rows), and likewise per column across (cols): thin
// horizontal lines fill the row counts, thin vertical ones the column counts,
// whatever their polarity. The image border counts as a jump.
struct ThinRuleProfiles {
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> cols;
};
Result<ThinRuleProfiles, ImageImportError> thin_rule_profiles(const GreyImage& grey, const Deadline& deadline);

// What the rule frame search counts in each of many windows of one picture,
// counted over the picture once: the windows together cover it several
// times. Each window's counts equal those of its crop (clipped as
// crop_image clips it): the picture's counts are kept split at the windows'
// edges and summed over the parts a window covers. A pixel's thin runs in a
// window are its thin runs in the picture unless it lies within 4 px of a
// window edge across them; only those pixels are walked again, per window.
class WindowProfiles {
 public:
  // Counted over `grey`, split at the edges of `windows`. Errors: Timeout.
  static Result<WindowProfiles, ImageImportError> count(const GreyImage& grey, std::span<const PixelRect> windows,
                                                       const Deadline& deadline);

  // thin_rule_profiles of the window of `grey` (the picture they were
  // counted over); a window whose edges were not among those counted is
  // counted on its crop. Errors: Timeout.
  Result<ThinRuleProfiles, ImageImportError> thin(const GreyImage& grey, const PixelRect& window,
                                                  const Deadline& deadline) const;

  // is_light_paper of the window's grey; none for a window whose edges were
  // not counted.
  std::optional<bool> light_paper(const PixelRect& window) const;

  // ink_profiles of the window's grey on the given paper; none for a window
  // whose edges were not counted.
  std::optional<InkProfiles> ink(const PixelRect& window, bool light_paper) const;

  // area_ink_profiles of any rectangle of `grey` (the picture they were
  // counted over): for a rectangle over half the picture or more, the
  // picture's counts less those of the pixels around it, else counted on the
  // rectangle. Errors: Timeout.
  Result<InkProfiles, ImageImportError> area_ink(const GreyImage& grey, const PixelRect& area,
                                                 const Deadline& deadline) const;

 private:
  // The window's edges as indices into the edge lists: x0, x1, y0, y1.
  struct Span {
    std::uint32_t x0, x1, y0, y1;
    std::size_t bx0, bx1, by0, by1;
  };
  std::optional<Span> span_of(const PixelRect& window) const;

  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  std::vector<std::uint32_t> m_x_edges;
  std::vector<std::uint32_t> m_y_edges;
  std::vector<std::uint32_t> m_rows;       // thin runs, [x band * height + y]
  std::vector<std::uint32_t> m_cols;       // thin runs, [y band * width + x]
  std::vector<std::uint32_t> m_dark_rows;  // greys of 128 or more, [x band * height + y]
  std::vector<std::uint32_t> m_dark_cols;  // greys of 128 or more, [y band * width + x]
  std::vector<std::array<std::uint64_t, 16>> m_bins;  // counts per 16 greys, [y band * x bands + x band]
};

// first + i·pitch for i = 0..cells.
std::vector<float> lattice_line_positions(float first, float pitch, std::uint32_t cells);

// The lines extended along the profile's rules (counts of at least 40% of the
// strip's extent across), kept within the old ends unless that end may grow.
std::vector<float> grow_lattice_lines(std::span<const std::uint32_t> profile, std::uint32_t extent,
                                      std::span<const float> lines, bool grow_start, bool grow_end);

// Whether the mean colour of the cell's central half lies farther than 25
// from the paper.
bool cell_is_marked(const RgbImage& rgb, const PaperColour& paper, float x0, float x1, float y0, float y1);

// Marked cells per band of one axis (between its lines k and k+1), counted
// along the other axis's lines. `rows` tells which axis `lines` is.
std::vector<std::uint64_t> count_marked_per_band(const RgbImage& rgb, const PaperColour& paper,
                                                 std::span<const float> lines, std::span<const float> other,
                                                 bool rows);

struct LineSpan {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  float origin = 0;
  float pitch = 0;
};
// The frame span of a line list: 2 px inside its outer lines, clamped.
LineSpan lines_to_span(std::span<const float> lines, std::uint32_t extent);

// The frame grown past the window's inner edges, or the frame unchanged.
// `grey` is the picture's grey (to_grey of it).
Result<GridFrame, ImageImportError> continue_past_window(const DecodedImage& image, const GreyImage& grey,
                                                         const GridFrame& frame, const PixelRect& window,
                                                         const Deadline& deadline, bool debug);

}  // namespace velmorin::image

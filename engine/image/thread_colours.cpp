/*
 * Re-measures the colour of each thread entry from the picture's own pixels and names the entry
 * again after the nearest thread. A pixel source, lattice_pixels or user_grid_pixels, is handed
 * down through rename_entries and measured_colour to gather, so the averaging is written once for
 * both kinds of grid. Entries change in place, but their index does not, so the palindex of
 * stitches and bindings still finds them.
 */
#include "engine/image/thread_colours.h"

#include <algorithm>
#include <cmath>

#include "engine/image/numeric.h"

namespace velmorin::image {
namespace {

// Straight-line distance in 0 to 255 channel units. A pixel 3.5 off in all three channels is about
// 6.1 away and counts; one 7 off in all three is about 12.1 away and does not.
constexpr float kNearBucket = 12.0f;

struct ColourSum {
  double r = 0, g = 0, b = 0;
  std::uint64_t n = 0;
};

// Sums the pixels of the entry's cells within kNearBucket of the centre;
// pixels_of(stitch, visit) calls visit(pixel) for the pixels that stand for
// the stitch's cell.
template <class PixelsOf>
ColourSum gather(const Chart& chart, std::uint32_t palindex, const float centre[3], const PixelsOf& pixels_of) {
  ColourSum sum;
  for (const FullStitch& stitch : chart.fullstitches.stitch) {
    // Every call walks the whole stitch list, so the cost of a renaming grows with entries times
    // stitches, up to twice per entry.
    if (stitch.palindex != palindex) continue;
    pixels_of(stitch, [&](const std::uint8_t* p) {
      const float dr = p[0] - centre[0], dg = p[1] - centre[1], db = p[2] - centre[2];
      // The centre stays fixed during one pass, so the order of the stitches does not decide which
      // pixels count.
      if (!(std::sqrt(dr * dr + dg * dg + db * db) <= kNearBucket)) return;
      sum.r += p[0], sum.g += p[1], sum.b += p[2];
      ++sum.n;
    });
  }
  return sum;
}

// The central half of a stitch's cell on a lattice, pixel by pixel.
auto lattice_pixels(const RgbImage& image, const CellGeometry& geometry) {
  // The image is held by reference and must outlive the returned callable; the geometry is copied.
  return [&image, geometry](const FullStitch& stitch, const auto& visit) {
    // With a pitch of 10 and an origin of 5, column 2 spans 25 to 35 and its central half 27.5 to
    // 32.5, which keeps grid lines and neighbouring cells out of the mean.
    const float left = (static_cast<float>(stitch.x) + 0.25f) * geometry.pitch_x + geometry.origin_x;
    const float top = (static_cast<float>(stitch.y) + 0.25f) * geometry.pitch_y + geometry.origin_y;
    // A negative start is raised to 0 before it becomes unsigned, and the ends are cut to the
    // image. A cell wholly outside gets a start at or past its end and visits nothing.
    const std::uint32_t xs = saturate_u32(std::max(0.0f, left));
    const std::uint32_t xe = std::min(image.width, saturate_u32(left + 0.5f * geometry.pitch_x));
    const std::uint32_t ys = saturate_u32(std::max(0.0f, top));
    const std::uint32_t ye = std::min(image.height, saturate_u32(top + 0.5f * geometry.pitch_y));
    for (std::uint32_t y = ys; y < ye; ++y) {
      // Widened before multiplying so that the offset of a large image does not wrap at 32 bits.
      const std::uint8_t* row = image.pixels.data() + (static_cast<std::size_t>(y) * image.width) * 3;
      for (std::uint32_t x = xs; x < xe; ++x) visit(row + std::size_t{x} * 3);
    }
  };
}

// The central half of a stitch's cell on a user grid, at 9 × 9 points.
auto user_grid_pixels(const RgbImage& image, const UserGrid& grid) {
  return [&image, &grid](const FullStitch& stitch, const auto& visit) {
    const float width = static_cast<float>(image.width), height = static_cast<float>(image.height);
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        // The nine steps run from 0.25 to 0.75 of the cell, since 8 × 0.0625 = 0.5. In a small
        // cell several points can fall on one pixel, which then counts several times.
        const float u = static_cast<float>(stitch.x) + 0.25f + 0.0625f * static_cast<float>(j);
        const float v = static_cast<float>(stitch.y) + 0.25f + 0.0625f * static_cast<float>(i);
        const GridPoint p = grid_point_at(grid, u, v);
        // Written as a negation so that a NaN coordinate is skipped as well.
        if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) continue;
        visit(image.pixels.data() +
              (static_cast<std::size_t>(saturate_u32(p.y)) * image.width + saturate_u32(p.x)) * 3);
      }
    }
  };
}

// The search starts from the entry's present colour text, so measuring again after a renaming
// starts from the thread's colour and no longer from the bucket key.
template <class PixelsOf>
std::optional<Rgb> measured_colour(const Chart& chart, std::uint32_t palindex, const PixelsOf& pixels_of) {
  const auto item = std::find_if(chart.palette.palette_item.begin(), chart.palette.palette_item.end(),
                                 [&](const PaletteItem& p) { return p.index == palindex; });
  if (item == chart.palette.palette_item.end()) return std::nullopt;
  const std::optional<Rgb> colour = parse_colour_text(item->color);
  if (!colour) return std::nullopt;
  // The middle of the key's bucket, then the mean of the pixels near it.
  float centre[3] = {colour->r + 3.5f, colour->g + 3.5f, colour->b + 3.5f};
  ColourSum sum;
  // The second round gathers around the first round's mean, so a colour off the bucket's middle is
  // no longer cut off on one side: from a key of 200 the centre starts at 203.5 and may move to
  // 206.
  for (int round = 0; round < 2; ++round) {
    const ColourSum next = gather(chart, palindex, centre, pixels_of);
    // An empty second round leaves the first round's sum and centre standing.
    if (next.n == 0) break;
    sum = next;
    const double n = static_cast<double>(sum.n);
    centre[0] = static_cast<float>(sum.r / n), centre[1] = static_cast<float>(sum.g / n),
    centre[2] = static_cast<float>(sum.b / n);
  }
  if (sum.n == 0) return std::nullopt;
  auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return Rgb{channel(centre[0]), channel(centre[1]), channel(centre[2])};
}

template <class PixelsOf>
Result<void, ImageImportError> rename_entries(const std::string& brand, ImageChart& chart, const Deadline& deadline,
                                              const PixelsOf& pixels_of) {
  std::vector<PaletteItem>& items = chart.chart.palette.palette_item;
  for (PaletteItem& item : items) {
    if (item.index == 0) continue;
    // A timeout here leaves the entries already handled renamed and the others as they were.
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::optional<Rgb> measured = measured_colour(chart.chart, item.index, pixels_of);
    if (!measured) continue;
    PaletteEntries named = build_palette_entries({*measured}, "", brand);
    // The thread is read from items[1], so a shorter list or one without a match leaves the entry
    // untouched.
    if (named.matched == 0 || named.items.size() < 2) continue;
    const PaletteItem& thread = named.items[1];
    item.number = thread.number;
    item.name = thread.name;
    item.color = thread.color;
    // The binding's distance and source must follow the new thread, or they would still describe
    // the old one.
    for (BindingOutcome& binding : chart.bindings) {
      if (binding.palindex != item.index || named.bindings.empty()) continue;
      binding.delta_e = named.bindings.front().delta_e;
      binding.source = named.bindings.front().source;
    }
  }
  return {};
}

}  // namespace

std::optional<Rgb> measured_entry_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                         std::uint32_t palindex) {
  return measured_colour(chart, palindex, lattice_pixels(image, geometry));
}

Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const CellGeometry& geometry,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline) {
  return rename_entries(brand, chart, deadline, lattice_pixels(image, geometry));
}

Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const UserGrid& grid,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline) {
  return rename_entries(brand, chart, deadline, user_grid_pixels(image, grid));
}

}  // namespace velmorin::image

#include "engine/image/thread_colours.h"

#include <algorithm>
#include <cmath>

#include "engine/image/numeric.h"

namespace velmorin::image {
namespace {

constexpr float kNearBucket = 12.0f;

struct ColourSum {
  double r = 0, g = 0, b = 0;
  std::uint64_t n = 0;
};

// Sums the pixels of the entry's cells within kNearBucket of the centre.
ColourSum gather(const RgbImage& image, const CellGeometry& geometry, const Chart& chart, std::uint32_t palindex,
                 const float centre[3]) {
  ColourSum sum;
  for (const FullStitch& stitch : chart.fullstitches.stitch) {
    if (stitch.palindex != palindex) continue;
    const float left = (static_cast<float>(stitch.x) + 0.25f) * geometry.pitch_x + geometry.origin_x;
    const float top = (static_cast<float>(stitch.y) + 0.25f) * geometry.pitch_y + geometry.origin_y;
    const std::uint32_t xs = saturate_u32(std::max(0.0f, left));
    const std::uint32_t xe = std::min(image.width, saturate_u32(left + 0.5f * geometry.pitch_x));
    const std::uint32_t ys = saturate_u32(std::max(0.0f, top));
    const std::uint32_t ye = std::min(image.height, saturate_u32(top + 0.5f * geometry.pitch_y));
    for (std::uint32_t y = ys; y < ye; ++y) {
      const std::uint8_t* row = image.pixels.data() + (static_cast<std::size_t>(y) * image.width) * 3;
      for (std::uint32_t x = xs; x < xe; ++x) {
        const std::uint8_t* p = row + std::size_t{x} * 3;
        const float dr = p[0] - centre[0], dg = p[1] - centre[1], db = p[2] - centre[2];
        if (!(std::sqrt(dr * dr + dg * dg + db * db) <= kNearBucket)) continue;
        sum.r += p[0], sum.g += p[1], sum.b += p[2];
        ++sum.n;
      }
    }
  }
  return sum;
}

}  // namespace

std::optional<Rgb> measured_entry_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                         std::uint32_t palindex) {
  const auto item = std::find_if(chart.palette.palette_item.begin(), chart.palette.palette_item.end(),
                                 [&](const PaletteItem& p) { return p.index == palindex; });
  if (item == chart.palette.palette_item.end()) return std::nullopt;
  const std::optional<Rgb> colour = parse_colour_text(item->color);
  if (!colour) return std::nullopt;
  // The middle of the key's bucket, then the mean of the pixels near it.
  float centre[3] = {colour->r + 3.5f, colour->g + 3.5f, colour->b + 3.5f};
  ColourSum sum;
  for (int round = 0; round < 2; ++round) {
    const ColourSum next = gather(image, geometry, chart, palindex, centre);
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

Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const CellGeometry& geometry,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline) {
  std::vector<PaletteItem>& items = chart.chart.palette.palette_item;
  for (PaletteItem& item : items) {
    if (item.index == 0) continue;
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::optional<Rgb> measured = measured_entry_colour(image, geometry, chart.chart, item.index);
    if (!measured) continue;
    PaletteEntries named = build_palette_entries({*measured}, "", brand);
    if (named.matched == 0 || named.items.size() < 2) continue;
    const PaletteItem& thread = named.items[1];
    item.number = thread.number;
    item.name = thread.name;
    item.color = thread.color;
    for (BindingOutcome& binding : chart.bindings) {
      if (binding.palindex != item.index || named.bindings.empty()) continue;
      binding.delta_e = named.bindings.front().delta_e;
      binding.source = named.bindings.front().source;
    }
  }
  return {};
}

}  // namespace velmorin::image

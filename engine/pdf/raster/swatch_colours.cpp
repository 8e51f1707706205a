/*
 * Finds the dominant colour of an image with a coarse colour histogram. Pixels are weighted by the
 * soft mask and summed into a table of 32 steps per channel; each occupied bucket is then scored
 * by the total weight of itself and its neighbours. The mean over the winning neighbourhood is the
 * answer. The class method only forwards to the free function, so callers holding the interface
 * get the same result.
 */
#include "engine/pdf/raster/swatch_colours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <vector>

#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/placed_images.h"

namespace velmorin::pdf {

namespace {

// Weighted sums of one 5-bit-per-channel colour bucket.
struct Bucket {
  double r = 0, g = 0, b = 0, weight = 0;
};

constexpr std::uint32_t kBuckets = 32 * 32 * 32;

// The weight must be positive; the caller rules out zero first.
std::uint8_t mean_channel(double sum, double weight) {
  const double v = std::round(sum / weight);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

std::optional<Rgb8> image_xobject_colours(const PdfObject& stream, std::uint64_t byte_limit) {
  const std::uint32_t width = positive_integer_entry(stream, "Width");
  const std::uint32_t height = positive_integer_entry(stream, "Height");
  if (width == 0 || height == 0) return std::nullopt;
  const auto picture = decode_image_stream(stream, width, height, byte_limit);
  if (!picture) return std::nullopt;
  const auto mask = decode_soft_mask(stream, byte_limit);
  const bool masked = mask && mask->width > 0 && mask->height > 0;

  // A dense table of the 32,768 buckets: the result is independent of any
  // visiting order.
  std::vector<Bucket> buckets(kBuckets);
  const std::uint8_t* p = picture->pixels.data();
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    for (std::uint32_t x = 0; x < picture->width; ++x, p += 3) {
      double weight = 1.0;
      if (masked) weight = mask->pixels[mask_index(*mask, x, y, picture->width, picture->height)] / 255.0;
      // Fully transparent pixels leave no trace, so a zero bucket weight later means the bucket is
      // empty.
      if (weight == 0.0) continue;
      // The top five bits of each channel form the key: (255, 128, 0) gives 31, 16, 0 and so 31 *
      // 1024 + 16 * 32 = 32256.
      const std::uint32_t key = (std::uint32_t{p[0]} >> 3) << 10 | (std::uint32_t{p[1]} >> 3) << 5 | (p[2] >> 3);
      Bucket& bucket = buckets[key];
      bucket.r += weight * p[0];
      bucket.g += weight * p[1];
      bucket.b += weight * p[2];
      bucket.weight += weight;
    }
  }

  std::optional<std::uint32_t> winner;
  Bucket winner_hood;
  for (std::uint32_t key = 0; key < kBuckets; ++key) {
    if (buckets[key].weight == 0.0) continue;
    const int r = static_cast<int>(key >> 10), g = static_cast<int>((key >> 5) & 31), b = static_cast<int>(key & 31);
    Bucket hood;
    // Adding the adjacent buckets keeps a colour whole when it straddles a bucket edge: reds 127
    // and 128 fall in buckets 15 and 16.
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dg = -1; dg <= 1; ++dg) {
        for (int db = -1; db <= 1; ++db) {
          const int nr = r + dr, ng = g + dg, nb = b + db;
          // Without this check a step past 31 would carry into the next channel's bits and read an
          // unrelated colour.
          if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nb < 0 || nb > 31) continue;
          const Bucket& n = buckets[static_cast<std::uint32_t>(nr << 10 | ng << 5 | nb)];
          hood.r += n.r;
          hood.g += n.g;
          hood.b += n.b;
          hood.weight += n.weight;
        }
      }
    }
    // Keys rise through the loop, so a later bucket wins only with strictly
    // more weight: the smaller key keeps a full tie.
    bool better = !winner;
    if (winner) {
      const auto by_hood = std::strong_order(hood.weight, winner_hood.weight);
      better = by_hood > 0 || (by_hood == 0 && std::strong_order(buckets[key].weight, buckets[*winner].weight) > 0);
    }
    if (better) {
      winner = key;
      winner_hood = hood;
    }
  }
  if (!winner || !(winner_hood.weight > 0.0)) return std::nullopt;
  return Rgb8{mean_channel(winner_hood.r, winner_hood.weight), mean_channel(winner_hood.g, winner_hood.weight),
              mean_channel(winner_hood.b, winner_hood.weight)};
}

std::optional<Rgb8> RasterImageColours::image_xobject_colours(const PdfObject& image, std::uint64_t byte_limit) {
  // The namespace qualifier is needed: the bare name would find this method and recurse without
  // end.
  return pdf::image_xobject_colours(image, byte_limit);
}

}  // namespace velmorin::pdf

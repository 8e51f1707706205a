/*
 * Turns a candidate's placed image streams into one payload. All streams are looked up first, then
 * the path splits on their number: a lone JPEG leaves as bytes, another lone image is decoded and
 * flattened over white, and several slices are decoded, flattened one by one and pasted onto a
 * white canvas. The canvas is laid out by tile columns when the candidate carries them, otherwise
 * as one stacked column. A failure in one slice fails the whole candidate, while a soft mask that
 * cannot be used leaves its picture unmasked.
 */
#include "engine/pdf/raster/image_extraction.h"

#include <algorithm>
#include <span>

#include "engine/pdf/raster/image_codecs.h"
#include "engine/pdf/raster/image_filters.h"
#include "engine/pdf/raster/image_samples.h"
#include "engine/pdf/raster/placed_images.h"

namespace velmorin::pdf {

namespace {

// The span borrows the vector's storage, so the vector must outlive the decoder call that reads
// it.
std::span<const std::uint8_t> as_span(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

DecodePairs decode_pairs_of(const PdfObject& stream) {
  DecodePairs pairs;
  const PdfObject decode = stream.get("Decode");
  if (!decode.is_array()) return pairs;
  // Steps over whole pairs, so an odd trailing value is dropped: five entries give two pairs. An
  // entry that is not a number counts as 0 for a low and 1 for a high.
  for (std::size_t i = 0; i + 1 < decode.size(); i += 2) {
    pairs.emplace_back(static_cast<float>(decode.at(i).as_number().value_or(0.0)),
                       static_cast<float>(decode.at(i + 1).as_number().value_or(1.0)));
  }
  return pairs;
}

// The JBIG2 global segments of a stream, or empty.
std::vector<std::uint8_t> jbig2_globals(const PdfObject& stream, std::uint64_t byte_limit) {
  const auto parms = parms_dictionary(stream.get("DecodeParms"));
  if (!parms) return {};
  const PdfObject globals = parms->get("JBIG2Globals");
  if (!globals.is_stream()) return {};
  auto raw = globals.raw_bytes();
  if (!raw) return {};
  // Globals that cannot be inflated within the limit come back empty, the same as having none; the
  // image itself is still handed to its decoder.
  if (filter_contains(globals, "FlateDecode")) {
    auto inflated = inflate_limited(*raw, byte_limit);
    if (!inflated) return {};
    return std::move(*inflated);
  }
  return std::move(*raw);
}

// Handles a lone image that is not a JPEG. `provenance` is written before decoding is known to
// succeed, so the caller uses it only once it has a raster.
std::optional<RgbRaster> decode_single(const PdfObject& stream, const PlacedImage& image, std::uint64_t byte_limit,
                                       std::string& provenance) {
  if (image_codec_of(stream) == "JPXDecode") {
    const auto stored = image_stream_data(stream, byte_limit);
    if (!stored) return std::nullopt;
    provenance = kJpeg2000ToPng;
    return decode_jpx_image(as_span(stored->bytes));
  }
  provenance = kSamplesToPng;
  return decode_image_samples(stream, image.width_px, image.height_px, byte_limit);
}

// The tiles of a joined candidate on one white canvas of its size: each
// column's slices stacked from the top at that column's pixel column, the
// parts past the canvas's edges cut off.
RgbRaster tiles_canvas(const RasterCandidate& candidate, const std::vector<RgbRaster>& slices) {
  RgbRaster canvas{candidate.width_px, candidate.height_px, {}};
  // White fill is what shows wherever no tile lands.
  canvas.pixels.assign(std::size_t{canvas.width} * canvas.height * 3, 255);
  std::uint32_t y = 0;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    // A change of x between neighbours starts a new column at the top, so the slices of one column
    // must be adjacent and ordered downwards. With tile_x 0, 0, 50 the second slice goes below the
    // first and the third starts at row 0.
    if (k > 0 && candidate.tile_x[k] != candidate.tile_x[k - 1]) y = 0;
    const RgbRaster& slice = slices[k];
    const std::uint32_t x = candidate.tile_x[k];
    // Must come before the subtraction below, which is unsigned and would wrap for an x past the
    // right edge.
    if (x >= canvas.width) continue;
    const std::uint32_t span = std::min(slice.width, canvas.width - x);
    for (std::uint32_t row = 0; row < slice.height && y < canvas.height; ++row, ++y) {
      // The source advances by the full slice width even when fewer pixels are copied. A slice 60
      // wide at x 50 on a canvas 100 wide copies 50 pixels, 150 bytes, from each row.
      std::copy_n(slice.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * slice.width * 3),
                  std::size_t{span} * 3,
                  canvas.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * canvas.width + x) * 3));
    }
  }
  return canvas;
}

}  // namespace

std::optional<RgbRaster> decode_image_stream(const PdfObject& stream, std::uint32_t width, std::uint32_t height,
                                             std::uint64_t byte_limit) {
  if (!stream.is_stream()) return std::nullopt;
  const std::string codec = image_codec_of(stream);
  // Also taken when the Filter entry is malformed, since its codec reads as empty; the sample
  // decoder then refuses the stream. `width` and `height` matter on this branch alone, as the
  // other decoders are not given them.
  if (codec.empty() || codec == "FlateDecode") return decode_image_samples(stream, width, height, byte_limit);
  const auto stored = image_stream_data(stream, byte_limit);
  if (!stored) return std::nullopt;
  if (codec == "DCTDecode") return decode_jpeg(as_span(stored->bytes), decode_pairs_of(stream));
  if (codec == "JPXDecode") return decode_jpx_image(as_span(stored->bytes));
  if (codec == "JBIG2Decode") {
    // Kept in a named local because the decoder is given only a span over it.
    const std::vector<std::uint8_t> globals = jbig2_globals(stream, byte_limit);
    return decode_jbig2(as_span(stored->bytes), as_span(globals), decode_array_inverted(stream));
  }
  return std::nullopt;
}

std::optional<RgbRaster> decode_soft_mask(const PdfObject& stream, std::uint64_t byte_limit) {
  const PdfObject mask = stream.get("SMask");
  if (!mask.is_stream()) return std::nullopt;
  return decode_image_stream(mask, positive_integer_entry(mask, "Width"), positive_integer_entry(mask, "Height"),
                             byte_limit);
}

void apply_soft_mask(const PdfObject& stream, RgbRaster& raster, std::uint64_t byte_limit) {
  const PdfObject mask_stream = stream.get("SMask");
  if (!mask_stream.is_stream()) return;
  if (positive_integer_entry(mask_stream, "Width") == 0 || positive_integer_entry(mask_stream, "Height") == 0) return;
  const auto mask = decode_soft_mask(stream, byte_limit);
  // An empty mask must stop here: mask_index subtracts 1 from its unsigned width and height.
  if (!mask || mask->width == 0 || mask->height == 0) return;
  std::uint8_t* p = raster.pixels.data();
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x, p += 3) {
      const unsigned a = mask->pixels[mask_index(*mask, x, y, raster.width, raster.height)];
      // Blends towards white by the mask's first channel: 255 keeps the pixel and 0 makes it
      // white. A value of 100 under a mask of 128 becomes (127 * 255 + 100 * 128) / 255 = 177.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, ((255 - a) * 255 + p[c] * a) / 255));
    }
  }
}

std::optional<ExtractedImage> extract_image_xobject(const RasterCandidate& candidate, const PdfDocument& document,
                                                    const std::vector<PlacedImage>& placed,
                                                    std::uint64_t byte_limit) {
  if (candidate.slices.empty()) return std::nullopt;
  std::vector<PdfObject> streams;
  for (std::size_t index : candidate.slices) {
    if (index >= placed.size()) return std::nullopt;
    PdfObject stream = document.object(placed[index].image_id);
    if (!stream.is_stream()) return std::nullopt;
    streams.push_back(std::move(stream));
  }
  if (streams.size() == 1) {
    const PdfObject& stream = streams.front();
    if (image_codec_of(stream) == "DCTDecode") {
      auto stored = image_stream_data(stream, byte_limit);
      if (!stored) return std::nullopt;
      // Wrapping filters such as ASCII 85 have been undone by now, but the JPEG is not decoded, so
      // neither its Decode array nor a soft mask is applied on this path.
      return ExtractedImage{std::move(stored->bytes), kEmbeddedJpeg};
    }
    std::string provenance;
    auto raster = decode_single(stream, placed[candidate.slices.front()], byte_limit, provenance);
    if (!raster) return std::nullopt;
    apply_soft_mask(stream, *raster, byte_limit);
    return ExtractedImage{std::move(*raster), std::move(provenance)};
  }

  // Checked before any slice is decoded, with one factor widened so that the product cannot wrap.
  if (std::uint64_t{candidate.width_px} * candidate.height_px > kRasterPixelCap) return std::nullopt;
  std::vector<RgbRaster> slices;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const PlacedImage& image = placed[candidate.slices[k]];
    auto slice = decode_image_stream(streams[k], image.width_px, image.height_px, byte_limit);
    if (!slice) return std::nullopt;
    // The cap applies to the sum over all slices, since they are held in memory together until
    // pasted.
    total += std::uint64_t{slice->width} * slice->height;
    if (total > kRasterPixelCap) return std::nullopt;
    apply_soft_mask(streams[k], *slice, byte_limit);
    slices.push_back(std::move(*slice));
  }
  if (!candidate.tile_x.empty()) {
    // tiles_canvas reads tile_x[k] for each slice without a bounds check and relies on this match.
    if (candidate.tile_x.size() != slices.size()) return std::nullopt;
    return ExtractedImage{tiles_canvas(candidate, slices), kSlicesToPng};
  }
  std::uint32_t width = 0;
  std::uint64_t height = 0;
  for (const RgbRaster& slice : slices) {
    width = std::max(width, slice.width);
    height += slice.height;
  }
  // The height test comes first so that the product stays within 64 bits and the later narrowing
  // loses nothing.
  if (height > UINT32_MAX || width == 0 || height == 0 || width * height > kRasterPixelCap) return std::nullopt;
  RgbRaster canvas{width, static_cast<std::uint32_t>(height), {}};
  // Narrower slices leave white at their right. Slices of 100x20 and 80x30 give a 100x50 canvas
  // whose lower 30 rows end in 20 white pixels.
  canvas.pixels.assign(std::size_t{width} * height * 3, 255);
  std::size_t y = 0;
  for (const RgbRaster& slice : slices) {
    for (std::uint32_t row = 0; row < slice.height; ++row, ++y) {
      std::copy_n(slice.pixels.begin() + std::size_t{row} * slice.width * 3, std::size_t{slice.width} * 3,
                  canvas.pixels.begin() + y * width * 3);
    }
  }
  return ExtractedImage{std::move(canvas), kSlicesToPng};
}

}  // namespace velmorin::pdf

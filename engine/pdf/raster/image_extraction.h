#pragma once
// The pixels behind a candidate picture: one image XObject, or a column of
// slices pasted onto one canvas, each decoded by its filter and its soft mask
// composited over white. An embedded JPEG is handed on exactly as stored.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// Where an extracted picture came from.
inline constexpr const char* kEmbeddedJpeg = "embedded JPEG";
inline constexpr const char* kJpeg2000ToPng = "JPEG 2000 \u2192 PNG";
inline constexpr const char* kSamplesToPng = "FlateDecode-Indexed \u2192 PNG";
inline constexpr const char* kSlicesToPng = "reassembled image slices \u2192 PNG";

// A candidate's picture: the stored bytes of an embedded JPEG, or a raster
// the receiver encodes as PNG; with its provenance text.
struct ExtractedImage {
  std::variant<std::vector<std::uint8_t>, RgbRaster> payload;
  std::string provenance;
};

// The picture behind `candidate`, or nothing when it cannot be decoded under
// the pixel cap and `byte_limit` (the most bytes any inflated stream may
// reach).
std::optional<ExtractedImage> extract_image_xobject(const RasterCandidate& candidate, const PdfDocument& document,
                                                    const std::vector<PlacedImage>& placed,
                                                    std::uint64_t byte_limit);

// One image stream as RGB by its filter: DCT, Flate or unfiltered samples
// (at `width` x `height`), JPX, JBIG2 with its globals; nothing for other
// filters and for what cannot be decoded.
std::optional<RgbRaster> decode_image_stream(const PdfObject& stream, std::uint32_t width, std::uint32_t height,
                                             std::uint64_t byte_limit);

// Composites the stream's soft mask over white onto `raster`, in place,
// sampling the mask at the nearest point; nothing happens without a usable
// mask.
void apply_soft_mask(const PdfObject& stream, RgbRaster& raster, std::uint64_t byte_limit);

// The soft mask of an image decoded at its own Width and Height (0 where the
// entry is not a direct positive integer), or nothing.
std::optional<RgbRaster> decode_soft_mask(const PdfObject& stream, std::uint64_t byte_limit);

// Nearest-point sampling of a mask of one size onto a picture of another:
// the mask pixel that covers picture pixel (x, y).
inline std::size_t mask_index(const RgbRaster& mask, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height) {
  const std::uint64_t w = width ? width : 1, h = height ? height : 1;
  const std::uint64_t mx = std::min<std::uint64_t>(mask.width - 1, x * std::uint64_t{mask.width} / w);
  const std::uint64_t my = std::min<std::uint64_t>(mask.height - 1, y * std::uint64_t{mask.height} / h);
  return static_cast<std::size_t>((my * mask.width + mx) * 3);
}

}  // namespace velmorin::pdf

#pragma once
// The colour of small images that a legend paints as thread swatches: the
// mean colour of the most heavily covered colour region of the picture,
// soft-mask transparency taken into account, so that dithering, JPEG noise
// and anti-aliased edges do not pull it away from the ink of the chip.

#include <cstdint>
#include <optional>

#include "engine/pdf/interpreter/interpreter.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// The dominant colour of an image XObject stream decoded under `byte_limit`;
// nothing when it cannot be decoded or has no visible pixel.
std::optional<Rgb8> image_xobject_colours(const PdfObject& stream, std::uint64_t byte_limit);

// The content interpreter's source of image colours.
class RasterImageColours : public ImageColourSource {
 public:
  std::optional<Rgb8> image_xobject_colours(const PdfObject& image, std::uint64_t byte_limit) override;
};

}  // namespace velmorin::pdf

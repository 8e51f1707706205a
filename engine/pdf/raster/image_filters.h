#pragma once
// The filter chain of an image stream taken apart: the general filters in
// front of the image's own codec (ASCII hex, ASCII 85, run-length, LZW and
// Flate, with their predictors) are undone by the PDF object reader, so that
// a JPEG wrapped in ASCII 85 reaches its decoder as the JPEG it is. A chain
// that ends in ASCII hex, ASCII 85 or run-length is undone whole: its output
// are the samples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

struct ImageStreamData {
  std::vector<std::uint8_t> bytes;
  // The filter left to apply: "" (the bytes are the samples), "FlateDecode",
  // "DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode" or any other
  // name the chain ends with (a last LZWDecode among them).
  std::string codec;
};

// The stored bytes of `stream` with the general filters before its codec
// undone; nothing when a filter fails, its output would pass `byte_limit`
// bytes, a filter follows the codec, or the Filter entry is not a name or an
// array of names.
std::optional<ImageStreamData> image_stream_data(const PdfObject& stream, std::uint64_t byte_limit);

// The chain's codec ("" without one), as image_stream_data would leave it,
// without decoding anything.
std::string image_codec_of(const PdfObject& stream);

}  // namespace velmorin::pdf

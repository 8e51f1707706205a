#pragma once
// The filter chain of an image stream taken apart: the general filters in
// front of the image's own codec (ASCII hex, ASCII 85, run-length, and Flate
// when another filter follows it) are undone here, so that a JPEG wrapped in
// ASCII 85 reaches its decoder as the JPEG it is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pdf/document/pdf_objects.h"

namespace velmorin::pdf {

struct ImageStreamData {
  std::vector<std::uint8_t> bytes;
  // The filter left to apply: "" (the bytes are the samples), "FlateDecode",
  // "DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode" or any other
  // name the chain ends with.
  std::string codec;
  // That filter's position in the chain (its DecodeParms entry).
  std::size_t codec_index = 0;
};

// The stored bytes of `stream` with the general filters before its codec
// undone; nothing when a filter fails, its output would pass `byte_limit`
// bytes, a filter follows the codec, or the Filter entry is not a name or an
// array of names.
std::optional<ImageStreamData> image_stream_data(const PdfObject& stream, std::uint64_t byte_limit);

// The chain's last filter ("" without one), as image_stream_data would leave
// it, without decoding anything.
std::string image_codec_of(const PdfObject& stream);

// ASCII hex and ASCII 85 data decoded (white space skipped, ">" and "~>"
// end the data); nothing on a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode_ascii_hex(const std::vector<std::uint8_t>& data);
std::optional<std::vector<std::uint8_t>> decode_ascii85(const std::vector<std::uint8_t>& data);
// Run-length data decoded up to `limit` bytes of output; nothing past it.
std::optional<std::vector<std::uint8_t>> decode_run_length(const std::vector<std::uint8_t>& data,
                                                           std::uint64_t limit);

}  // namespace velmorin::pdf

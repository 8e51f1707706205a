#include "engine/pdf/raster/image_filters.h"

namespace velmorin::pdf {

namespace {

// The filter names of a stream in chain order; nothing when the entry is
// neither a name nor an array of names.
std::optional<std::vector<std::string>> filter_names(const PdfObject& stream) {
  const PdfObject value = stream.get("Filter");
  if (value.is_null()) return std::vector<std::string>{};
  if (const auto name = value.as_name()) return std::vector<std::string>{*name};
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto name = value.at(i).as_name();
    if (!name) return std::nullopt;
    names.push_back(*name);
  }
  return names;
}

// Filters whose output is the samples themselves: undone wherever they
// stand in the chain.
bool undone_anywhere(const std::string& name) {
  return name == "ASCIIHexDecode" || name == "ASCII85Decode" || name == "RunLengthDecode";
}

// Filters undone only in front of another one. A last Flate filter is the
// sample decoder's, with the image's own predictor rules; a last LZW filter
// is not read.
bool undone_in_front(const std::string& name) {
  return undone_anywhere(name) || name == "FlateDecode" || name == "LZWDecode";
}

// Where the codec stands in `names`: the first filter that is not undone
// there; names.size() when every filter is.
std::size_t codec_index(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    if (!(last ? undone_anywhere(names[i]) : undone_in_front(names[i]))) return i;
  }
  return names.size();
}

}  // namespace

std::string image_codec_of(const PdfObject& stream) {
  const auto names = filter_names(stream);
  if (!names) return {};
  const std::size_t at = codec_index(*names);
  return at < names->size() ? (*names)[at] : std::string{};
}

std::optional<ImageStreamData> image_stream_data(const PdfObject& stream, std::uint64_t byte_limit) {
  const auto names = filter_names(stream);
  if (!names) return std::nullopt;
  const std::size_t at = codec_index(*names);
  // The image's own codec ends the chain.
  if (at + 1 < names->size()) return std::nullopt;
  ImageStreamData out;
  if (at < names->size()) out.codec = (*names)[at];
  if (at == 0) {
    // Nothing to undo: the stored bytes as they are, whatever their size.
    auto raw = stream.raw_bytes();
    if (!raw) return std::nullopt;
    out.bytes = std::move(*raw);
    return out;
  }
  auto decoded = stream.partly_decoded_bytes(at, byte_limit);
  if (!decoded.ok()) return std::nullopt;
  out.bytes = std::move(decoded).value();
  return out;
}

}  // namespace velmorin::pdf

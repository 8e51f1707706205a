#include "engine/pdf/raster/image_filters.h"

#include <algorithm>
#include <span>

#include "engine/pdf/raster/image_samples.h"

namespace velmorin::pdf {

namespace {

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

bool is_general(const std::string& name) {
  return name == "ASCIIHexDecode" || name == "ASCII85Decode" || name == "RunLengthDecode";
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_ascii_hex(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 2);
  int high = -1;
  for (const std::uint8_t c : data) {
    if (c == '>') break;
    if (is_white(c)) continue;
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<std::uint8_t>(high * 16));
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_ascii85(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 5 * 4 + 4);
  std::uint64_t group = 0;
  int count = 0;
  std::size_t i = 0;
  // An optional "<~" opening.
  while (i < data.size() && is_white(data[i])) ++i;
  if (i + 1 < data.size() && data[i] == '<' && data[i + 1] == '~') i += 2;
  for (; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    if (is_white(c)) continue;
    if (c == '~') break;
    if (c == 'z' && count == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') return std::nullopt;
    group = group * 85 + (c - '!');
    if (++count == 5) {
      if (group > 0xFFFFFFFFu) return std::nullopt;
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(group >> shift));
      group = 0;
      count = 0;
    }
  }
  if (count == 1) return std::nullopt;
  if (count > 1) {
    // A final partial group: padded with the highest digit, count - 1 bytes kept.
    for (int k = count; k < 5; ++k) group = group * 85 + 84;
    if (group > 0xFFFFFFFFu) return std::nullopt;
    for (int k = 0; k < count - 1; ++k) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_run_length(const std::vector<std::uint8_t>& data,
                                                           std::uint64_t limit) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint8_t length = data[i++];
    if (length == 128) break;
    if (length < 128) {
      // A literal run (a truncated last run keeps what is there).
      const std::size_t n = std::min<std::size_t>(std::size_t{length} + 1, data.size() - i);
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                 data.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else {
      if (i >= data.size()) break;
      out.insert(out.end(), std::size_t{257} - length, data[i++]);
    }
    if (out.size() > limit) return std::nullopt;
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::string image_codec_of(const PdfObject& stream) {
  const auto names = filter_names(stream);
  if (!names) return {};
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    if (is_general(name) || (name == "FlateDecode" && i + 1 < names->size())) continue;
    return name;
  }
  return {};
}

std::optional<ImageStreamData> image_stream_data(const PdfObject& stream, std::uint64_t byte_limit) {
  const auto names = filter_names(stream);
  if (!names) return std::nullopt;
  auto raw = stream.raw_bytes();
  if (!raw) return std::nullopt;
  ImageStreamData out;
  out.bytes = std::move(*raw);
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    std::optional<std::vector<std::uint8_t>> next;
    if (name == "ASCIIHexDecode") {
      next = decode_ascii_hex(out.bytes);
    } else if (name == "ASCII85Decode") {
      next = decode_ascii85(out.bytes);
    } else if (name == "RunLengthDecode") {
      next = decode_run_length(out.bytes, byte_limit);
    } else if (name == "FlateDecode" && i + 1 < names->size()) {
      next = inflate_limited(std::span<const std::uint8_t>(out.bytes.data(), out.bytes.size()), byte_limit);
    } else {
      // The image's own codec ends the chain.
      if (i + 1 != names->size()) return std::nullopt;
      out.codec = name;
      out.codec_index = i;
      return out;
    }
    if (!next || next->size() > byte_limit) return std::nullopt;
    out.bytes = std::move(*next);
  }
  return out;
}

}  // namespace velmorin::pdf

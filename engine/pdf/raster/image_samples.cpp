/*
 * Turns raw or Flate-compressed samples into 8-bit RGB. decode_image_samples drives the work: it
 * takes the stream data, inflates it, undoes the predictor, then picks a palette lookup, a
 * straight move of the bytes or a table-driven conversion by colour space. The converters compare
 * the data size with the row layout before reading, because the sample reader does no bounds
 * checks. The small functions after the unnamed namespace, such as inflate_limited and
 * parms_dictionary, also serve the code that extracts whole images.
 */
#include "engine/pdf/raster/image_samples.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <zlib.h>

#include "engine/core/colour.h"
#include "engine/pdf/raster/image_filters.h"

namespace velmorin::pdf {

namespace {

// Selects how the decoded components become RGB; several colour space families share one model.
enum class ColourModel { Gray, Rgb, Cmyk, Lab };

// `components` has to agree with `model`, because it sets the sample stride, the number of tables
// and how many bytes of a palette entry are read.
struct ColourSpace {
  ColourModel model = ColourModel::Gray;
  std::uint32_t components = 1;
  // Lab: the range of a* and b* (the space's Range, else -100..100).
  float lab_range[4] = {-100, 100, -100, 100};
};

// Accepts the short names used by inline images beside the full ones. A Lab space given by name
// alone keeps the default a* and b* range.
std::optional<ColourSpace> model_of_name(std::string_view name) {
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return ColourSpace{ColourModel::Gray, 1};
  if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return ColourSpace{ColourModel::Rgb, 3};
  if (name == "Lab") return ColourSpace{ColourModel::Lab, 3};
  if (name == "CMYK" || name == "DeviceCMYK") return ColourSpace{ColourModel::Cmyk, 4};
  return std::nullopt;
}

// The reader follows references on access and stops at a reference cycle
// (it reads as null), so a chain of references cannot run away here.
std::optional<ColourSpace> colour_space_of(const PdfObject& value) {
  // A bare name is resolved directly, while an array is judged by its first entry. Indexed is not
  // among the families known here, so a palette whose base is itself Indexed is refused.
  if (const auto name = value.as_name()) return model_of_name(*name);
  if (!value.is_array() || value.size() == 0) return std::nullopt;
  const PdfObject first = value.at(0);
  const auto family = first.as_name();
  if (!family) return std::nullopt;
  if (*family == "Lab") {
    ColourSpace space{ColourModel::Lab, 3};
    const PdfObject range = value.at(1).get("Range");
    if (range.is_array() && range.size() >= 4) {
      for (int i = 0; i < 4; ++i) {
        // Each bound is replaced on its own, so an entry that is not a number keeps its default.
        if (const auto x = range.at(i).as_number()) space.lab_range[i] = static_cast<float>(*x);
      }
    }
    return space;
  }
  if (*family == "CalRGB") return ColourSpace{ColourModel::Rgb, 3};
  if (*family == "CalGray") return ColourSpace{ColourModel::Gray, 1};
  // The profile's contents are not read: its component count N alone picks grey, RGB or CMYK.
  if (*family == "ICCBased") {
    const PdfObject profile = value.at(1);
    if (!profile.is_stream()) return std::nullopt;
    const PdfObject n_object = profile.get("N");
    // The kind test is what makes it valid to dereference the integer in the switch.
    if (n_object.kind() != PdfObjectKind::Integer) return std::nullopt;
    switch (*n_object.as_integer()) {
      case 1: return ColourSpace{ColourModel::Gray, 1};
      case 3: return ColourSpace{ColourModel::Rgb, 3};
      case 4: return ColourSpace{ColourModel::Cmyk, 4};
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// A direct Integer, else nothing.
std::optional<std::int64_t> integer_of(const PdfObject& object) {
  if (object.id() || object.kind() != PdfObjectKind::Integer) return std::nullopt;
  return object.as_integer();
}

// Undoes PNG row filters. Each stored row is a tag byte followed by `row_bytes` bytes, and the
// result holds the rows without their tags. `bad_tag` tells an invalid tag apart from an output
// that is merely empty.
std::vector<std::uint8_t> apply_png_predictor(const std::vector<std::uint8_t>& data, std::size_t row_bytes,
                                              std::size_t pixel_bytes, bool& bad_tag) {
  std::vector<std::uint8_t> out;
  // Without one complete row the result is empty, and the size checks in the converters then
  // reject the image.
  if (row_bytes >= data.size()) return out;
  // Division drops an incomplete last row: with 4-byte rows, 14 bytes hold two tagged rows of 5
  // and the last 4 bytes are ignored.
  const std::size_t rows = data.size() / (row_bytes + 1);
  out.resize(rows * row_bytes);
  // The row above the first one counts as zeros.
  std::vector<std::uint8_t> previous(row_bytes, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t tag = data[r * (row_bytes + 1)];
    const std::uint8_t* in = &data[r * (row_bytes + 1) + 1];
    std::uint8_t* row = &out[r * row_bytes];
    if (tag > 4) {
      bad_tag = true;
      return {};
    }
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Taken from the output row, not the input, so bytes must be restored from left to right.
      // The neighbour is a whole pixel back, and the first pixel of a row has zero at its left.
      const int left = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
      const int up = previous[i];
      const int upper_left = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
      int predicted = 0;
      switch (tag) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        // The Paeth predictor picks the neighbour closest to left + up - upper_left, with ties
        // going to left, then up. For left 10, up 20 and upper left 12 the distances are 8, 2 and
        // 6, so up is used.
        case 4: {
          const int pa = std::abs(up - upper_left);
          const int pb = std::abs(left - upper_left);
          const int pc = std::abs(left + up - 2 * upper_left);
          predicted = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upper_left);
          break;
        }
        default: break;
      }
      // The sum wraps modulo 256, as PNG filtering requires: 250 plus a prediction of 10 gives 4.
      row[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
    std::copy(row, row + row_bytes, previous.begin());
  }
  return out;
}

// Undoes the predictor the parameters name (none: the data unchanged).
std::optional<std::vector<std::uint8_t>> undo_predictor(const PdfObject& image, std::vector<std::uint8_t> data,
                                                        std::uint32_t width, std::int64_t image_bpc) {
  auto parms = parms_dictionary(image.get("DecodeParms"));
  // DP is the abbreviated key of inline images, tried only when DecodeParms gives no dictionary.
  if (!parms) parms = parms_dictionary(image.get("DP"));
  if (!parms) return data;
  const auto predictor = integer_of(parms->get("Predictor"));
  // Values below 2, like a missing entry, mean that no predictor was used.
  if (!predictor || *predictor < 2) return data;
  // The clamps on colours, depth and columns keep the row size at 1 byte or more, so the loops
  // below advance, and small enough that the product cannot overflow.
  const std::int64_t colors = std::clamp<std::int64_t>(integer_of(parms->get("Colors")).value_or(1), 1, 32);
  const std::int64_t bpc =
      std::clamp<std::int64_t>(integer_of(parms->get("BitsPerComponent")).value_or(image_bpc), 1, 16);
  std::int64_t columns = width;
  // Without a Columns entry the image's own width is used, and a larger value is cut to that
  // width.
  if (const auto c = integer_of(parms->get("Columns"))) columns = *c >= 1 ? std::min<std::int64_t>(*c, width) : 1;
  // Both sizes round up to whole bytes. Three colours of 4 bits over 5 columns take 60 bits, so 8
  // bytes a row, and one pixel of 12 bits counts as 2 bytes.
  const std::size_t row_bytes = static_cast<std::size_t>((colors * columns * bpc + 7) / 8);
  const std::size_t pixel_bytes = static_cast<std::size_t>((colors * bpc + 7) / 8);
  if (*predictor == 2) {
    if (bpc != 8) return data;
    for (std::size_t start = 0; start < data.size(); start += row_bytes) {
      const std::size_t end = std::min(data.size(), start + row_bytes);
      // Predictor 2 stores differences from the pixel to the left. The first pixel of each row
      // stands as stored, and each later byte adds one already restored: 10, 5, 5 in a single
      // colour becomes 10, 15, 20.
      for (std::size_t i = start + static_cast<std::size_t>(colors); i < end; ++i) {
        data[i] = static_cast<std::uint8_t>(data[i] + data[i - static_cast<std::size_t>(colors)]);
      }
    }
    return data;
  }
  // Any predictor above 2 is handled as PNG. The tag in each row decides the filter, so the exact
  // number makes no difference.
  bool bad_tag = false;
  auto out = apply_png_predictor(data, row_bytes, pixel_bytes, bad_tag);
  if (bad_tag) return std::nullopt;
  return out;
}

// Component `i` of the Decode array as (low, high), the defaults where the
// array has no such pair or a value is not a number.
std::pair<float, float> decode_pair(const PdfObject& decode, std::size_t i, float low, float high) {
  if (!decode.is_array()) return {low, high};
  const PdfObject a = decode.at(2 * i);
  const PdfObject b = decode.at(2 * i + 1);
  const auto da = a.as_number();
  const auto db = b.as_number();
  return {da ? static_cast<float>(*da) : low, db ? static_cast<float>(*db) : high};
}

// Reads `bpc`-bit samples packed from the most significant bit, rows starting
// on byte boundaries.
class SampleReader {
 public:
  // Keeps only the pointer: the data must outlive the reader, and the caller must have checked
  // that it covers all rows to be read.
  SampleReader(const std::uint8_t* data, std::uint32_t bpc) : m_data(data), m_bpc(bpc) {}
  std::uint32_t at(std::size_t row_offset, std::size_t index) const {
    switch (m_bpc) {
      case 8: return m_data[row_offset + index];
      // 16-bit samples are stored with the high byte first.
      case 16: return std::uint32_t{m_data[row_offset + 2 * index]} << 8 | m_data[row_offset + 2 * index + 1];
      default: {
        // Depths of 1, 2 and 4 divide 8, so a sample never crosses a byte boundary. At 2 bits,
        // index 5 starts at bit 10, which is byte 1 shifted right by 4 and masked with 3.
        const std::size_t bit = index * m_bpc;
        const std::uint32_t byte = m_data[row_offset + bit / 8];
        const std::uint32_t shift = 8 - m_bpc - static_cast<std::uint32_t>(bit % 8);
        return (byte >> shift) & ((1u << m_bpc) - 1);
      }
    }
  }

 private:
  const std::uint8_t* m_data;
  std::uint32_t m_bpc;
};

// The table sizes and the bit arithmetic in SampleReader rely on these depths. A depth of 0 would
// make the largest sample 0, which is used as a divisor.
bool supported_depth(std::int64_t bpc) { return bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16; }

std::array<std::uint8_t, 3> lab_pixel(float l, float a, float b) {
  // Lab values are taken relative to the image's own white, so a white of
  // L 100 maps to sRGB white whatever the space's WhitePoint.
  const Rgb rgb = lab_to_srgb(Lab{l, a, b});
  return {rgb.r, rgb.g, rgb.b};
}

// One pixel's components, already in the model's bytes (Lab: the floats).
std::array<std::uint8_t, 3> to_rgb(ColourModel model, const std::uint8_t* bytes) {
  switch (model) {
    case ColourModel::Gray: return {bytes[0], bytes[0], bytes[0]};
    case ColourModel::Rgb: return {bytes[0], bytes[1], bytes[2]};
    case ColourModel::Cmyk: return cmyk_to_rgb(bytes[0], bytes[1], bytes[2], bytes[3]);
    // Lab pixels go through lab_pixel instead, so the black below is only a fallback.
    case ColourModel::Lab: break;
  }
  return {0, 0, 0};
}

// Converts samples that carry their colour directly. Each component gets a table from sample value
// to result, so the Decode mapping is computed once per value and not once per pixel.
std::optional<RgbRaster> decode_direct(const PdfObject& image, const ColourSpace& space, const std::uint8_t* data,
                                       std::size_t size, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t bpc) {
  const std::uint32_t n = space.components;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * n * bpc + 7) / 8;
  // Dividing avoids a product that could overflow. Data with too few complete rows is refused,
  // while extra bytes after the last row are ignored.
  if (size / row_bytes < height) return std::nullopt;
  const std::uint32_t max_sample = (1u << bpc) - 1;
  const PdfObject decode = image.get("Decode");

  // Sample value to the component's byte (Lab: to its value), one table a
  // component; the Decode array maps every depth.
  std::vector<std::vector<float>> values(n, std::vector<float>(max_sample + 1));
  for (std::uint32_t c = 0; c < n; ++c) {
    float low = 0.0f, high = 1.0f;
    if (space.model == ColourModel::Lab) {
      // L* runs from 0 to 100; component 1 uses the first two range entries and component 2 the
      // last two.
      low = c == 0 ? 0.0f : space.lab_range[2 * (c - 1)];
      high = c == 0 ? 100.0f : space.lab_range[2 * (c - 1) + 1];
    }
    const auto [d0, d1] = decode_pair(decode, c, low, high);
    for (std::uint32_t s = 0; s <= max_sample; ++s) {
      // Spreads the samples evenly from d0 to d1. With 4 bits and a Decode of [1 0], sample 3
      // gives 1 - 3/15 = 0.8, which becomes byte 204 below.
      values[c][s] = d0 + static_cast<float>(s) * (d1 - d0) / static_cast<float>(max_sample);
    }
  }
  std::vector<std::vector<std::uint8_t>> bytes(n, std::vector<std::uint8_t>(max_sample + 1));
  // Lab keeps its float values, since its components are not fractions of 1 and are converted
  // together.
  if (space.model != ColourModel::Lab) {
    for (std::uint32_t c = 0; c < n; ++c) {
      for (std::uint32_t s = 0; s <= max_sample; ++s) bytes[c][s] = round_to_byte(values[c][s] * 255.0f);
    }
  }

  RgbRaster raster{width, height, {}};
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const bool identity = bpc == 8 && decode.is_null() && space.model != ColourModel::Lab;
  // Plain 8-bit grey needs no tables. The matching shortcut for RGB is taken in
  // decode_image_samples before this function is called.
  if (identity && space.model == ColourModel::Gray) {
    raster.pixels.resize(pixels * 3);
    std::uint8_t* o = raster.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, o += 3) o[0] = o[1] = o[2] = data[i];
    return raster;
  }
  raster.pixels.resize(pixels * 3);
  const SampleReader reader(data, bpc);
  std::uint8_t* out = raster.pixels.data();
  // Four entries suffice because CMYK has the most components of the models.
  std::uint8_t components[4];
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t row = y * row_bytes;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<std::uint8_t, 3> rgb;
      if (space.model == ColourModel::Lab) {
        const std::size_t i = static_cast<std::size_t>(x) * 3;
        rgb = lab_pixel(values[0][reader.at(row, i)], values[1][reader.at(row, i + 1)],
                        values[2][reader.at(row, i + 2)]);
      } else {
        for (std::uint32_t c = 0; c < n; ++c) components[c] = bytes[c][reader.at(row, static_cast<std::size_t>(x) * n + c)];
        rgb = to_rgb(space.model, components);
      }
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
      out += 3;
    }
  }
  return raster;
}

// A palette may be a string or a stream. A stream that fails to decode falls back to its stored
// bytes, but one that passes the limit is refused outright.
std::optional<std::vector<std::uint8_t>> lookup_bytes(const PdfObject& lookup, std::uint64_t byte_limit) {
  if (lookup.kind() == PdfObjectKind::String) {
    const auto text = lookup.as_string();
    return std::vector<std::uint8_t>(text->begin(), text->end());
  }
  if (lookup.is_stream()) {
    auto decoded = lookup.decoded_bytes(byte_limit);
    if (decoded) return std::move(decoded).value();
    if (decoded.error() == StreamDecodeFailure::CapExceeded) return std::nullopt;
    return lookup.raw_bytes();
  }
  return std::nullopt;
}

// Builds one RGB colour for each possible sample value, then maps pixels through that table, so
// palette conversion costs at most 256 steps whatever the image size.
std::optional<RgbRaster> decode_indexed(const PdfObject& image, const PdfObject& space_array,
                                        const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t bpc, std::uint64_t byte_limit) {
  if (space_array.size() < 4) return std::nullopt;
  const auto base = colour_space_of(space_array.at(1));
  if (!base) return std::nullopt;
  // The highest index has to be an integer, but its value is not used: the length of the table
  // decides which indices are valid.
  if (space_array.at(2).kind() != PdfObjectKind::Integer) return std::nullopt;
  const auto table = lookup_bytes(space_array.at(3), byte_limit);
  const std::uint32_t m = base->components;
  if (!table || table->size() < m) return std::nullopt;
  // Keeps the colour table at 256 entries or fewer.
  if (bpc > 8) return std::nullopt;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * bpc + 7) / 8;
  if (size / row_bytes < height) return std::nullopt;

  // Sample to index (the Decode array may reverse or scale the indices),
  // then index to colour.
  const std::uint32_t max_sample = (1u << bpc) - 1;
  // The default range makes a sample its own index. A 4-bit Decode of [15 0] reverses it: sample 2
  // becomes 15 - 2 = 13, which starts at byte 39 of an RGB table.
  const auto [d0, d1] = decode_pair(image.get("Decode"), 0, 0.0f, static_cast<float>(max_sample));
  std::vector<std::array<std::uint8_t, 3>> colours(max_sample + 1);
  for (std::uint32_t s = 0; s <= max_sample; ++s) {
    const float index_value = std::round(d0 + static_cast<float>(s) * (d1 - d0) / static_cast<float>(max_sample));
    const std::size_t start = index_value < 0 ? SIZE_MAX : static_cast<std::size_t>(index_value) * m;
    // The negative test comes first, so the placeholder start is never added to. An index whose
    // entry does not fit wholly in the table is painted black and does not fail the image.
    if (index_value < 0 || start + m > table->size()) {
      colours[s] = {0, 0, 0};
      continue;
    }
    const std::uint8_t* entry = table->data() + start;
    if (base->model == ColourModel::Lab) {
      const float* r = base->lab_range;
      // Palette bytes span the component's full range: for L*, 255 means 100, and with the default
      // range an a* byte of 0 means -100.
      colours[s] = lab_pixel(entry[0] * 100.0f / 255.0f, r[0] + entry[1] * (r[1] - r[0]) / 255.0f,
                             r[2] + entry[2] * (r[3] - r[2]) / 255.0f);
    } else {
      colours[s] = to_rgb(base->model, entry);
    }
  }
  RgbRaster raster{width, height, {}};
  raster.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  const SampleReader reader(data, bpc);
  std::uint8_t* out = raster.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto& rgb = colours[reader.at(y * row_bytes, x)];
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
      out += 3;
    }
  }
  return raster;
}

}  // namespace

// Inflates zlib data up to `limit` bytes. Corrupt data or an overrun gives nothing, while data
// that merely stops early may still return what was produced. `expected` only sizes the first
// buffer.
std::optional<std::vector<std::uint8_t>> inflate_limited(std::span<const std::uint8_t> data, std::uint64_t limit,
                                                         std::uint64_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Grow the output as it fills, never past the limit plus one byte (which
  // tells an overrun from an exact fit).
  const std::uint64_t ceiling = limit == UINT64_MAX ? limit : limit + 1;
  // The spare byte beyond `expected` keeps an output of just that size from filling the buffer and
  // forcing it to grow.
  out.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(ceiling, std::max<std::uint64_t>({expected + 1, data.size() * 4, 4096}))));
  // zlib declares the input pointer without const, but inflate does not write through it.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  std::size_t produced = 0;
  int status = Z_OK;
  while (true) {
    if (produced == out.size()) {
      // A buffer full at the ceiling holds limit + 1 bytes, which the check after the loop
      // rejects. With a limit of 100, output of exactly 100 bytes passes and 101 fails.
      if (out.size() >= ceiling) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(ceiling, out.size() * 2)));
    }
    // Set again on each turn because resize may have moved the buffer.
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT32_MAX));
    status = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) break;
    if (z.avail_in == 0 && z.avail_out != 0) break;  // truncated data: keep what came out
  }
  inflateEnd(&z);
  if (status != Z_OK && status != Z_STREAM_END) return std::nullopt;
  if (produced > limit) return std::nullopt;
  out.resize(produced);
  return out;
}

std::uint8_t round_to_byte(float value) {
  // Written as a negation so that NaN also becomes 0.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::round(value));
}

// Black scales each of the other inks' remaining light. With c = 51 and k = 51, red is 0.8 * 255 *
// 0.8 = 163.2, rounded to 163.
std::array<std::uint8_t, 3> cmyk_to_rgb(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
  const float black = 1.0f - static_cast<float>(k) / 255.0f;
  auto channel = [&](std::uint8_t v) { return round_to_byte((1.0f - static_cast<float>(v) / 255.0f) * 255.0f * black); };
  return {channel(c), channel(m), channel(y)};
}

// Only direct entries count: a Filter array, or a name within it, reached through a reference is
// treated as not matching.
bool filter_contains(const PdfObject& stream, std::string_view filter) {
  const PdfObject value = stream.get("Filter");
  if (value.id()) return false;
  if (const auto name = value.as_name()) return *name == filter;
  if (!value.is_array()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const PdfObject item = value.at(i);
    if (!item.id() && item.as_name() == filter) return true;
  }
  return false;
}

// Parameters may be one dictionary or an array with an entry for each filter. For an array the
// first dictionary wins, so null entries before it are passed over.
std::optional<PdfObject> parms_dictionary(const PdfObject& object) {
  if (object.is_dictionary()) return object;
  if (!object.is_array()) return std::nullopt;
  for (std::size_t i = 0; i < object.size(); ++i) {
    const PdfObject item = object.at(i);
    if (item.is_dictionary()) return item;
  }
  return std::nullopt;
}

// Gives nothing for the spaces the direct converter cannot handle, Indexed among them.
std::optional<std::uint32_t> colour_space_components(const PdfObject& colour_space) {
  const auto space = colour_space_of(colour_space);
  if (!space) return std::nullopt;
  return space->components;
}

// Looks at the first pair only: [1 0] is inverted, while equal values, a missing array or one with
// fewer than two entries are not.
bool decode_array_inverted(const PdfObject& image) {
  const PdfObject decode = image.get("Decode");
  if (!decode.is_array() || decode.size() < 2) return false;
  const float d0 = static_cast<float>(decode.at(0).as_number().value_or(0.0));
  const float d1 = static_cast<float>(decode.at(1).as_number().value_or(1.0));
  return d0 > d1;
}

std::optional<RgbRaster> decode_image_samples(const PdfObject& stream, std::uint32_t width, std::uint32_t height,
                                              std::uint64_t byte_limit) {
  // Later size calculations and allocations rely on this bound and on both sides being at least 1.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kRasterPixelCap) return std::nullopt;
  auto stored = image_stream_data(stream, byte_limit);
  if (!stored) return std::nullopt;
  std::vector<std::uint8_t> data;
  if (stored->codec == "FlateDecode") {
    // Room for 8-bit RGB rows with predictor tags, so that most images
    // inflate without growing their buffer.
    const std::uint64_t expected = (std::uint64_t{width} * 3 + 1) * height;
    auto inflated = inflate_limited(stored->bytes, byte_limit, expected);
    if (!inflated) return std::nullopt;
    data = std::move(*inflated);
  } else if (stored->codec.empty()) {
    data = std::move(stored->bytes);
  } else {
    return std::nullopt;
  }
  // Read ahead of the predictor step, which falls back on it when the parameters give no depth of
  // their own.
  const std::int64_t bpc = integer_of(stream.get("BitsPerComponent")).value_or(8);
  auto predicted = undo_predictor(stream, std::move(data), width, bpc);
  if (!predicted) return std::nullopt;
  data = std::move(*predicted);

  const PdfObject space = stream.get("ColorSpace");
  // An image without a ColorSpace entry, as stencil masks are, gives nothing.
  if (space.is_null()) return std::nullopt;
  // Has to precede the narrowing to 32 bits, since the entry may hold any integer.
  if (!supported_depth(bpc)) return std::nullopt;
  const auto depth = static_cast<std::uint32_t>(bpc);
  // Checked before colour_space_of, which does not know Indexed and would refuse it.
  if (space.is_array() && space.size() > 0 && space.at(0).as_name() == "Indexed") {
    return decode_indexed(stream, space, data.data(), data.size(), width, height, depth, byte_limit);
  }
  const auto model = colour_space_of(space);
  if (!model) return std::nullopt;
  const std::size_t rgb_bytes = std::size_t{width} * height * 3;
  // Data too short for the raster does not qualify and goes on to decode_direct, whose row check
  // refuses it.
  if (model->model == ColourModel::Rgb && depth == 8 && stream.get("Decode").is_null() && data.size() >= rgb_bytes) {
    // The common case: the samples are the raster.
    data.resize(rgb_bytes);
    return RgbRaster{width, height, std::move(data)};
  }
  return decode_direct(stream, *model, data.data(), data.size(), width, height, depth);
}

}  // namespace velmorin::pdf

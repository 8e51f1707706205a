#include "engine/pdf/fonts/page_fonts.h"

#include <algorithm>
#include <cmath>

#include "engine/core/utf8.h"

namespace velmorin::pdf {

namespace {

// A number, a name or (one level deep) an array of numbers, as the width and
// Differences walks read them; any other object is null.
PdfValue plain_value(const PdfObject& object, bool allow_array) {
  switch (object.kind()) {
    case PdfObjectKind::Integer:
      return *object.as_integer();
    case PdfObjectKind::Real:
      return static_cast<float>(*object.as_number());
    case PdfObjectKind::Name:
      return PdfName{*object.as_name()};
    case PdfObjectKind::Array: {
      if (!allow_array) break;
      PdfArray array;
      array.items.reserve(object.size());
      for (std::size_t i = 0; i < object.size(); ++i) array.items.push_back(plain_value(object.at(i), false));
      return array;
    }
    default:
      break;
  }
  return PdfNull{};
}

std::optional<std::vector<PdfValue>> plain_array(const PdfObject& object) {
  if (!object.is_array()) return std::nullopt;
  std::vector<PdfValue> items;
  items.reserve(object.size());
  for (std::size_t i = 0; i < object.size(); ++i) items.push_back(plain_value(object.at(i), true));
  return items;
}

// The ToUnicode mappings: only a reference to a stream counts, decoded under
// the limit; a stream that fails or passes the limit gives none.
std::vector<CharMap::Entry> tounicode_insertions(const PdfObject& font, std::uint64_t stream_limit) {
  const PdfObject stream = font.get("ToUnicode");
  if (!stream.id() || !stream.is_stream()) return {};
  auto bytes = stream.decoded_bytes(stream_limit);
  if (!bytes) return {};
  return tounicode_cmap_insertions(*bytes);
}

DecodedFont decode_composite(const PdfObject& font, std::uint64_t stream_limit) {
  DecodedFont out;
  out.composite = true;
  out.code_bytes = 2;
  if (const auto descendant = first_descendant_font(font)) {
    std::optional<PdfValue> dw;
    if (descendant->has("DW")) dw = plain_value(descendant->get("DW"), false);
    out.default_width = default_width_from(dw ? &*dw : nullptr);
    if (const auto w = plain_array(descendant->get("W"))) {
      out.cid_widths = CodeMap<float>::from_insertions(cid_width_insertions(*w));
    }
  }
  out.to_unicode = without_shared_signs(CharMap::from_insertions(tounicode_insertions(font, stream_limit)));
  return out;
}

// A Type 3 font's widths are in its own glyph space, which its FontMatrix
// maps to text space (a FontMatrix of [0.001 0 0 0.001 0 0] is the usual
// thousandths of every other simple font). The factor that turns them into
// thousandths of the font size is the matrix's first entry times 1000; 1 for
// any other font, and when the matrix is missing or not six finite numbers.
float type3_width_scale(const PdfObject& font) {
  const auto subtype = font.get("Subtype").as_name();
  if (!subtype || *subtype != "Type3") return 1.0f;
  const PdfObject matrix = font.get("FontMatrix");
  if (!matrix.is_array() || matrix.size() != 6) return 1.0f;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto number = matrix.at(i).as_number();
    if (!number || !std::isfinite(*number)) return 1.0f;
  }
  const double scale = *matrix.at(0).as_number() * 1000.0;
  return std::isfinite(static_cast<float>(scale)) ? static_cast<float>(scale) : 1.0f;
}

DecodedFont decode_simple(const PdfObject& font, std::uint64_t stream_limit) {
  DecodedFont out;
  if (const auto widths = plain_array(font.get("Widths"))) {
    out.widths = simple_font_widths(font.get("FirstChar").as_integer(), *widths);
    const float scale = type3_width_scale(font);
    if (scale != 1.0f) {
      for (float& width : out.widths) width *= scale;
    }
  }
  std::vector<CharMap::Entry> insertions;
  const PdfObject encoding = font.get("Encoding");
  if (encoding.is_dictionary()) {
    if (const auto differences = plain_array(encoding.get("Differences"))) {
      insertions = differences_insertions(*differences);
    }
  }
  auto tounicode = tounicode_insertions(font, stream_limit);
  insertions.insert(insertions.end(), tounicode.begin(), tounicode.end());
  out.to_unicode = without_shared_signs(CharMap::from_insertions(std::move(insertions)));
  return out;
}

// The font the document's earlier pages decoded under the same stream
// limit, or none.
SharedFont document_font(const FontCache& cache, PdfObjectId id) {
  const DocumentFonts* document = cache.document;
  if (document == nullptr || document->stream_limit != cache.stream_limit) return nullptr;
  const auto found = document->decoded.find(id);
  return found != document->decoded.end() ? found->second : nullptr;
}

// Keeps a font just decoded for the document's later pages, while the fonts
// kept stay within their limit.
void keep_document_font(FontCache& cache, PdfObjectId id, const SharedFont& font) {
  DocumentFonts* document = cache.document;
  if (document == nullptr) return;
  if (document->stream_limit != cache.stream_limit) {
    document->decoded.clear();
    document->entries = 0;
    document->stream_limit = cache.stream_limit;
  }
  const std::uint64_t added = font->entry_count();
  if (added > kDocumentFontEntriesLimit - document->entries) return;
  document->entries += added;
  document->decoded.emplace(id, font);
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Utf8Fault fault;
    const std::size_t length = utf8_sequence_length(bytes.substr(i), &fault);
    if (length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      append_utf8(out, 0xFFFD);
      i += std::max<std::size_t>(fault.length, 1);
    }
  }
  return out;
}

std::optional<PdfObject> first_descendant_font(const PdfObject& font) {
  const PdfObject descendants = font.get("DescendantFonts");
  if (!descendants.is_array() || descendants.size() == 0) return std::nullopt;
  PdfObject first = descendants.at(0);
  if (!first.is_dictionary()) return std::nullopt;
  return first;
}

DecodedFont decode_font(const PdfObject& font, std::uint64_t stream_limit) {
  const auto subtype = font.get("Subtype").as_name();
  if (subtype && *subtype == "Type0") return decode_composite(font, stream_limit);
  return decode_simple(font, stream_limit);
}

PageFontMap decode_font_entries(const std::vector<std::pair<std::string, PdfObject>>& fonts, FontCache& cache) {
  PageFontMap map;
  for (const auto& [key, font] : fonts) {
    const auto id = font.id();
    if (!id) continue;  // written directly into the Font dictionary
    const std::string name = lossy_utf8(key);
    if (const auto cached = cache.decoded.find(*id); cached != cache.decoded.end()) {
      map[name] = cached->second;
      continue;
    }
    if (cache.over_entry_limit()) return map;
    if (!font.is_dictionary()) continue;
    SharedFont decoded = document_font(cache, *id);
    if (!decoded) {
      decoded = std::make_shared<const DecodedFont>(decode_font(font, cache.stream_limit));
      keep_document_font(cache, *id, decoded);
    }
    const std::uint64_t added = decoded->entry_count();
    cache.entries = cache.entries > UINT64_MAX - added ? UINT64_MAX : cache.entries + added;
    cache.decoded.emplace(*id, decoded);
    map[name] = std::move(decoded);
  }
  return map;
}

PageFontMap decode_page_fonts(const PdfObject& resources, FontCache& cache) {
  const PdfObject fonts = resources.get("Font");
  if (!fonts.is_dictionary()) return {};
  std::vector<std::pair<std::string, PdfObject>> entries;
  for (std::string& key : fonts.keys()) {
    PdfObject font = fonts.get(key);
    entries.emplace_back(std::move(key), std::move(font));
  }
  return decode_font_entries(entries, cache);
}

}  // namespace velmorin::pdf

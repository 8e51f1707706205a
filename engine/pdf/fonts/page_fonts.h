#pragma once
// The fonts of a page: decodes the fonts that a resources dictionary names,
// each font object once per page, shared by every name and form that uses it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/import/pdf_importer.h"
#include "engine/pdf/font_data/decoded_font.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// Fonts decoded for earlier pages of one document, by the reference of their
// font dictionary, for the pages after them that name the same fonts (most
// producers write a document's fonts once and every page refers to them).
// Decoding depends only on the font object and the stream limit, so a font
// taken from here is the one the page would have decoded; it still counts
// toward the page's own entries. Holds fonts of at most
// kDocumentFontEntriesLimit entries in all (a few megabytes), past which
// further fonts are decoded per page again.
inline constexpr std::uint64_t kDocumentFontEntriesLimit = 262'144;
struct DocumentFonts {
  std::map<PdfObjectId, SharedFont> decoded;
  std::uint64_t stream_limit = UINT64_MAX;  // the limit they were decoded under
  std::uint64_t entries = 0;
};

// The decoding state of one page, passed to every call for it.
struct FontCache {
  // Fonts already decoded, by the reference of their font dictionary.
  std::map<PdfObjectId, SharedFont> decoded;
  // The document's fonts decoded so far, when the caller keeps them from
  // page to page.
  DocumentFonts* document = nullptr;
  // Most bytes one ToUnicode stream may decode to.
  std::uint64_t stream_limit = UINT64_MAX;
  // Entries (widths and mappings) of every font decoded through this cache,
  // saturating. Past kPageFontEntriesLimit no further font is decoded, and
  // the caller fails the page with "page_font_entries".
  std::uint64_t entries = 0;

  bool over_entry_limit() const { return entries > kPageFontEntriesLimit; }
};

// Font resource name (as UTF-8) to decoded font.
using PageFontMap = std::map<std::string, SharedFont>;

// The fonts of the resources' Font dictionary, by name. Never fails: fonts
// that cannot be decoded, and fonts written directly into the Font
// dictionary (not by reference), are left out; once the cache holds more
// than kPageFontEntriesLimit entries, decoding stops and the map is returned as
// far as it goes (the caller reports the limit).
PageFontMap decode_page_fonts(const PdfObject& resources, FontCache& cache);
// The same over the entries of a Font dictionary (name and value, in order),
// for resources merged from a page's and a form's.
PageFontMap decode_font_entries(const std::vector<std::pair<std::string, PdfObject>>& fonts, FontCache& cache);

// The first entry of a font's DescendantFonts array as a dictionary, or
// nothing.
std::optional<PdfObject> first_descendant_font(const PdfObject& font);

// Decodes one font dictionary (composite when its Subtype is Type0).
DecodedFont decode_font(const PdfObject& font, std::uint64_t stream_limit);

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velmorin::pdf

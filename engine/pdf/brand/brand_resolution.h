#pragma once
// Which thread brand a pattern PDF names: the brand that closely follows a
// "Colours:" or "Threads:" heading in the document's text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The first of `candidates` (the caller's order of preference) that the
// document names after one of its brand headings, as the caller spelled it;
// none when no heading is followed closely by a candidate. The document is
// opened and analysed under the default import options; their errors are
// returned unchanged.
Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(std::string_view bytes,
                                                                     std::span<const std::string> candidates);

// The text the brand headings are looked for in: every page's glyph
// characters in list order, each page followed by a line feed.
std::string brand_search_text(std::span<const PageScan> pages);

// The brand choice over that text: for each heading keyword in turn, the
// first candidate contained in the 32 bytes after its first occurrence
// (ASCII letters compared without case).
std::optional<std::string> brand_named_in_text(std::string_view text, std::span<const std::string> candidates);

}  // namespace velmorin::pdf

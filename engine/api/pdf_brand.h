#pragma once
// Helpers of the import screens before an import: the thread brand that a
// pattern PDF names in its text, and the flip of corner points measured from
// the top of a page into PDF page coordinates (y growing up from the bottom).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

// The names of the thirty thread palettes in their fixed order, DMC first.
std::vector<std::string> brand_candidates();

// The brand a PDF file names after a colours or threads keyword, spelt as in
// the palette list; nothing for a file whose extension is not "pdf" (it is not
// read) or a document that names none.
Result<std::optional<std::string>, std::string> detect_pdf_brand(const std::string& path);

// The same for a PDF's bytes, whatever they hold.
Result<std::optional<std::string>, std::string> detect_pdf_brand_bytes(std::string_view bytes);

// Each of exactly four corners with y replaced by page_height - y; the order
// is kept, so the first corner stays first.
Result<std::vector<std::pair<float, float>>, std::string> flip_corners_for_pdf_page(
    std::vector<std::pair<float, float>> corners, float page_height);

}  // namespace velmorin

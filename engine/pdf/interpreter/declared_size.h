#pragma once
// The design sizes a pattern prints in its text ("120 x 80 stitches",
// "Stitch count: 120 × 80", "120w x 80h"), read from the glyphs of the
// analysed pages.

#include <string_view>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin {

// The smallest and largest number of stitches a declared size may give.
inline constexpr std::uint32_t kDeclaredSizeMin = 10;
inline constexpr std::uint32_t kDeclaredSizeMax = 2000;
// Glyphs whose y lies within this of a line's first glyph join the line.
inline constexpr float kDeclaredLineTolerance = 3.0f;

// Every distinct size declared on the pages, in the order first met (by
// page, then line from the top, then position in the line). Pure.
std::vector<DeclaredSize> find_declared_size(const std::vector<PageScan>& pages);

// The sizes one line of text declares, in order, without repeats.
std::vector<DeclaredSize> declared_sizes_in_line(std::u32string_view line);

}  // namespace velmorin

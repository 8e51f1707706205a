#pragma once
// The images painted on a document's pages: a walk of every page's content,
// forms included, that tracks the transformation matrix and records each
// image XObject painted with Do, where and how large. Nothing is decoded.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/import/pdf_importer.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// The inventory holds at most this many images.
inline constexpr std::size_t kPlacedImageLimit = 4096;

// Every image painted on every page, in page order and, within a page, in
// painting order (a form's images where the form was painted). The same image
// at the same placement on one page is listed once; image masks and images
// without a direct positive Width and Height are left out. Never fails:
// unreadable pages, exhausted limits and the deadline only shorten the list.
std::vector<PlacedImage> list_placed_images(const PdfDocument& document, const PdfBudgets& budgets);

// A direct Integer from 1 to 4294967295 under `key`, else 0 (a reference is
// not followed).
std::uint32_t positive_integer_entry(const PdfObject& dictionary, const char* key);

}  // namespace velmorin::pdf

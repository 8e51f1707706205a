#pragma once
// Candidate pictures for the raster readers: single placed images and
// vertical stacks of equal-width slices placed edge to edge, with the size,
// page coverage, colour space and bit depth by which the readers choose and
// describe a picture.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// Candidates a list holds at most; the ones with the highest coverage stay.
inline constexpr std::size_t kRasterCandidateLimit = 64;

// The candidates of `placed` (a whole document's images or one page's), in
// the order their chains start. Only images whose Filter names DCTDecode,
// FlateDecode or JPXDecode qualify; a stack with one unfit slice is dropped
// whole.
std::vector<RasterCandidate> list_raster_candidates(const PdfDocument& document,
                                                    const std::vector<PlacedImage>& placed);

// The candidates with every run of stacks that lie side by side on one page
// joined into one candidate (a page drawn or scanned as a grid of tiles):
// each stack's left edge within a point of its left neighbour's right edge,
// their top and bottom edges within a point, about the same pixels per point
// (2%), every placement upright. A joined candidate takes the place of its
// leftmost stack; its width is the stacks' widths summed, its height the
// tallest stack's, its coverage the stacks' summed.
std::vector<RasterCandidate> join_side_by_side(std::vector<RasterCandidate> candidates,
                                               const std::vector<PlacedImage>& placed);

// Whether the candidate's pixels reach 0.4 of its page's area counted at 96
// pixels per inch.
bool dominates_its_page(const RasterCandidate& candidate);

// The name of a colour space value (a name, the first name of an array, or
// what a reference leads to); empty when there is none.
std::string color_space_name(const PdfObject& colour_space);

// The candidate's colour space, depth and resolution measured against its
// page (fail below 96 dpi, warn below 150, not_raster when it cannot be
// measured), replacing the page entry's raster record.
void fill_raster_sufficiency(ImportPageReport& page, const RasterCandidate& candidate);

// The raster record of a picture of `width` x `height` pixels on a page of
// `page_width` x `page_height` points.
ImportPageRaster raster_sufficiency(std::string color_space, std::uint32_t bit_depth, std::uint32_t width,
                                    std::uint32_t height, float page_width, float page_height);

// The 0-based index of the page with that object id, or nothing.
std::optional<std::uint32_t> page_index_of(const PdfDocument& document, PdfObjectId page);

}  // namespace velmorin::pdf

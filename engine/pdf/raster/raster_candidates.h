#pragma once
// Candidate pictures for the raster readers: single placed images and
// vertical stacks of equal-width slices placed edge to edge, with the size,
// page coverage, colour space and bit depth by which the readers choose and
// describe a picture.

#include <string>
#include <vector>

#include "engine/pdf/document/pdf_objects.h"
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

// The name of a colour space value (a name, the first name of an array, or
// what a reference leads to); empty when there is none.
std::string color_space_name(const PdfObject& colour_space);

}  // namespace velmorin::pdf

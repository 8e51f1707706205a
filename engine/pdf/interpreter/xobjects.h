#pragma once
// The Do operator: form XObjects run in place (at most 12 deep, each decoded
// and counted once per page), image masks as one rectangle in the fill
// colour, and small images as one rectangle in their dominant colour with an
// identity that tells equal images apart.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/pdf/interpreter/interpreter.h"

namespace velmorin::pdf {

// Forms nest at most this deep below the page.
inline constexpr std::uint32_t kFormDepthLimit = 12;

// A form's Matrix when it is a direct array (missing entries as the
// identity's, entries that are not numbers as 0), else the identity.
Matrix form_matrix(const PdfObject& form);

// Runs `Do` with its name operand (decoded, valid UTF-8) in content of depth
// `depth`.
void run_xobject(ContentState& state, std::string_view name, const ResourceDict& resources, std::uint32_t depth);

// A form's decoded content, decoded and pre-counted once per page (counted
// as it first runs instead when the state says so); nothing when it is unfit
// or a failure was stored in the state.
const std::vector<std::uint8_t>* fetch_form_content(ContentState& state, PdfObjectId id, const PdfObject& stream);

// One rectangle for an image mask under the CTM, in the fill colour.
void paint_image_mask(ContentState& state, std::uint32_t object_number);

// One rectangle for an image placed 3 to 40 points a side, in its dominant
// colour.
void paint_image_rect(ContentState& state, PdfObjectId id, const PdfObject& stream);

// The rectangle style of an image: kImageSourceBase plus the low 16 bits of
// an FNV-1a hash of its stored bytes, Width, Height and soft mask's bytes;
// the colour as components / 255.
ImageRectStyle image_rect_source(const PdfObject& stream, const Rgb8& colour);

}  // namespace velmorin::pdf

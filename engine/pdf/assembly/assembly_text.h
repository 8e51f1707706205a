#pragma once
// Colour measures and number texts shared by the assemblies' sources.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/colour.h"
#include "engine/core/trace.h"

namespace velmorin::pdf::detail {

// "RRGGBB", upper-case hexadecimal.
std::string hex_text(Rgb colour);

// CIE76 distance of two colours in Lab, in 32-bit floats.
float lab_distance(Rgb first, Rgb second);
float lab_distance(const Lab& first, const Lab& second);

// "{:.2}" of a float.
std::string fixed2(float value);

// "Some(3.5)" or "None".
std::string optional_float_text(bool present, float value);

// The text without every leading "<name> " (exact bytes).
std::string_view strip_brand_prefix(std::string_view text, std::string_view name);

}  // namespace velmorin::pdf::detail

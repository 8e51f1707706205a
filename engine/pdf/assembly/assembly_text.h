#pragma once
// Colour measures and number texts shared by the assemblies' sources.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/colour.h"

namespace velmorin::pdf::detail {

// round(255 c) of a channel limited to 0..1; a non-number gives 0.
std::uint8_t colour_byte(float channel);

// The colour bytes of a colour.
Rgb colour_bytes(float r, float g, float b);

// "RRGGBB", upper-case hexadecimal.
std::string hex_text(Rgb colour);

// CIE76 distance of two colours in Lab, in 32-bit floats.
float lab_distance(Rgb first, Rgb second);
float lab_distance(const Lab& first, const Lab& second);

// "{:.2}" of a float.
std::string fixed2(float value);

// The shortest text that reads back as the same float, ".0" after a whole
// number ("3.0", "0.1").
std::string shortest_float(float value);

// "Some(3.5)" or "None".
std::string optional_float_text(bool present, float value);

// A trace switch: the environment variable exists with a valid UTF-8 value.
bool trace_enabled(const char* variable);

// The text without every leading "<name> " (exact bytes).
std::string_view strip_brand_prefix(std::string_view text, std::string_view name);

}  // namespace velmorin::pdf::detail

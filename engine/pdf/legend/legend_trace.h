#pragma once
// The legend readers' traces: one line each on standard error, written only
// while the reader's switch (VELMORIN_DEBUG_LEGEND or VELMORIN_DEBUG_SWATCH)
// is on (debug_switch_on). Text
// taken from a PDF is shown with its control characters escaped.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/trace.h"

namespace velmorin::pdf {

inline constexpr const char* kDebugLegend = "VELMORIN_DEBUG_LEGEND";
inline constexpr const char* kDebugSwatch = "VELMORIN_DEBUG_SWATCH";

// Writes the line and a line feed to standard error.
void write_legend_trace(std::string_view line);

// The text with every control character (C0, DEL, C1) written as \xNN or
// \u{NNNN}, backslashes doubled, and bytes that are not UTF-8 as \xNN, so a
// trace line stays one line.
std::string trace_escaped(std::string_view text);

// A number with one decimal ("12.5", "-inf", "inf", "NaN").
std::string trace_one_decimal(float value);

// Six hexadecimal digits of a colour, upper or lower case.
std::string trace_colour_upper(float r, float g, float b);
std::string trace_colour_lower(float r, float g, float b);

// "U+0041 ('A')": at least four upper-case hexadecimal digits, and the
// character itself when it lies in U+0021..U+007E, else "?".
std::string trace_code_point(std::uint32_t code_point);

}  // namespace velmorin::pdf

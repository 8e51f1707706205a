#pragma once
// Stage traces: one line each on standard error, written only while the
// stage's debug switch (kDebugGrid, kDebugRaster) is on.

#include <optional>
#include <string>

#include "engine/core/trace.h"

namespace velmorin::image {

// Writes the line and a newline to standard error.
void write_trace(const std::string& line);

// Writes the line when the switch is on.
void trace_if(const char* name, const std::string& line);

// A number as the traces show it: the shortest text that reads back to the
// same f32, with ".0" added to whole numbers (12.0, 11.973684).
std::string trace_number(float value);
// Some(value) or None.
std::string trace_optional(const std::optional<float>& value);
// A number with the given count of decimals.
std::string trace_fixed(double value, int decimals);
// A number with two decimals.
inline std::string trace_fixed2(float value) { return trace_fixed(value, 2); }

}  // namespace velmorin::image

#pragma once
// Debug traces: each stage writes its trace lines on standard error only while
// its switch, an environment variable, holds valid UTF-8 (an empty value
// counts). A switch is read afresh at each tracing point, never cached.

namespace velmorin {

// The switches that more than one module reads.
inline constexpr const char* kDebugGrid = "VELMORIN_DEBUG_GRID";
inline constexpr const char* kDebugRaster = "VELMORIN_DEBUG_RASTER";

// Whether the switch is set to a valid UTF-8 value.
bool debug_switch_on(const char* name);

}  // namespace velmorin

#pragma once
// Where the operating system keeps the fonts the engine draws with.

#include <string>

namespace velmorin::platform {

// The general text font whose glyphs draw ordinary palette symbols of charts
// that carry no font of their own (DejaVu Sans, from the fonts-dejavu-core
// package). The file may be missing; callers then draw without it.
std::string default_symbol_font_path();

}  // namespace velmorin::platform

/*
 * Supplies a fixed font path without checking that it exists.
 */
#include "engine/platform/font_paths.h"

namespace velmorin::platform {

std::string default_symbol_font_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace velmorin::platform

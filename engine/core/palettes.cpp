/*
 * Finds built-in palettes by brand name and threads by code, scanning in table order and ignoring
 * ASCII case, so the first match wins.
 */
#include "engine/core/palettes.h"

#include "engine/core/text.h"

namespace velmorin {

std::span<const ThreadPalette, kThreadPaletteCount> thread_palettes() {
  return std::span<const ThreadPalette, kThreadPaletteCount>(detail::kThreadPaletteTable);
}

const ThreadPalette* find_thread_palette(std::string_view brand) {
  const std::string_view wanted = trim_unicode_white_space(brand);
  if (wanted.empty()) return nullptr;
  for (const ThreadPalette& palette : thread_palettes()) {
    if (ascii_equal_ignoring_case(palette.name, wanted)) return &palette;
  }
  return nullptr;
}

std::optional<ThreadEntry> find_thread_code(const ThreadPalette& palette, std::string_view code) {
  // Codes are compared untrimmed, unlike brands. A built-in entry is a temporary made on access,
  // so a copy is returned.
  for (const ThreadEntry& entry : palette.entries) {
    if (ascii_equal_ignoring_case(entry.code, code)) return entry;
  }
  return std::nullopt;
}

}  // namespace velmorin

/*
 * Turns legend rows into palette entries, one for one. A row's number is looked up among the
 * brand's codes: a hit takes code, name and colour from the brand's table, a miss keeps the row's
 * own text and swatch. No row is dropped or merged, so an entry's index is its row's position plus
 * one.
 */
#include "engine/pdf/assembly/legend_palette.h"

#include "engine/core/colour.h"
#include "engine/core/text.h"

namespace velmorin::pdf {

std::vector<LegendPaletteEntry> legend_palette_entries(const std::vector<LegendRow>& rows,
                                                       const ThreadPalette& palette) {
  const std::string brand(palette.name);
  std::vector<LegendPaletteEntry> out;
  out.reserve(rows.size());
  std::uint32_t k = 0;
  for (const LegendRow& row : rows) {
    // Counted up before use, so the first row gets 1 and 0 stays free for the cloth item.
    ++k;
    LegendPaletteEntry entry;
    std::optional<ThreadEntry> thread;
    if (!row.number.empty()) thread = find_thread_code(palette, row.number);
    if (thread) {
      entry.number = brand + " " + std::string(thread->code);
      entry.name = std::string(thread->name);
      entry.color = std::string(thread->hex);
      const Rgb colour = parse_hex_rgb(*thread);
      entry.r = static_cast<float>(colour.r) / 255.0f;
      entry.g = static_cast<float>(colour.g) / 255.0f;
      entry.b = static_cast<float>(colour.b) / 255.0f;
    } else {
      if (!row.number.empty()) {
        entry.number = brand + " " + row.number;
        entry.name = row.name.empty() ? row.number : row.name;
      } else {
        entry.number = brand + " ?";
        entry.name = row.name.empty() ? "Legend " + std::to_string(k) : row.name;
      }
      // The hexadecimal text and the float channels below both come from the swatch, so the two
      // agree up to rounding.
      entry.color = rgb_hex_text(rgb_from_channels(row.r, row.g, row.b));
      entry.r = row.r;
      entry.g = row.g;
      entry.b = row.b;
    }
    entry.code_point = row.code_point;
    entry.index = k;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velmorin::pdf

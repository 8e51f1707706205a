#include "engine/pdf/assembly/thread_lookup.h"

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/grid/grid_numbers.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

std::string_view without_trailing_stars(std::string_view text) {
  while (!text.empty() && text.back() == '*') text.remove_suffix(1);
  return text;
}

// The text after a leading brand name and the separators that follow it;
// the whole text when no letter or digit follows the name.
std::string_view after_brand_name(std::string_view text, std::string_view name) {
  if (name.empty() || name.size() >= text.size() || !ascii_equal_ignoring_case(text.substr(0, name.size()), name)) {
    return text;
  }
  std::string_view rest = text.substr(name.size());
  // The name must end on a character boundary of the text.
  if (!decode_utf8(rest)) return text;
  while (!rest.empty()) {
    const std::optional<Utf8Scalar> scalar = decode_utf8(rest);
    if (!scalar) return text;  // damaged bytes stop the search without a letter or digit found
    if (is_alphanumeric(scalar->value)) return rest;
    rest.remove_prefix(scalar->length);
  }
  return text;
}

// Six hexadecimal digits, optionally after "#", as a colour.
std::optional<Rgb> item_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[static_cast<std::size_t>(i * 2 + k)];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

std::uint32_t key_level(float channel) { return colour_level(channel) * 1024 / 31; }

std::string upper_code(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::optional<ThreadEntry> palette_entry_for_number(const ThreadPalette& palette, std::string_view number) {
  std::string_view t = trim_unicode_white_space(number);
  t = without_trailing_stars(after_brand_name(t, palette.name));
  if (t.empty()) return std::nullopt;
  for (const ThreadEntry& entry : palette.entries) {
    if (ascii_equal_ignoring_case(without_trailing_stars(entry.code), t)) return entry;
  }
  for (const ThreadEntry& entry : palette.entries) {
    const std::string_view code = without_trailing_stars(entry.code);
    if (code.size() == t.size() + 1 && (code[0] == 'B' || code[0] == 'b') &&
        ascii_equal_ignoring_case(code.substr(1), t)) {
      return entry;
    }
  }
  return std::nullopt;
}

ContrastFindings palette_contrast(const std::vector<PaletteItem>& items) {
  struct Kept {
    std::uint32_t index;
    Rgb colour;
    Lab lab;
  };
  std::vector<Kept> kept;
  for (const PaletteItem& item : items) {
    if (item.index == 0) continue;
    if (const std::optional<Rgb> colour = item_colour(item.color)) {
      kept.push_back({item.index, *colour, srgb_to_lab(*colour)});
    }
  }
  ContrastFindings out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      const float difference = delta_e_2000(kept[i].lab, kept[j].lab);
      if (difference < 3.0f) out.confusable.push_back({kept[i].index, kept[j].index, difference});
    }
  }
  for (const Kept& item : kept) {
    const std::uint32_t luma = 2126u * item.colour.r + 7152u * item.colour.g + 722u * item.colour.b;
    if (luma < 1'280'000u) out.low_contrast.push_back(item.index);
  }
  return out;
}

void remove_rows_with_colour_keys(std::vector<LegendRow>& rows, std::set<LegendColourKey>& keys) {
  std::erase_if(rows, [&keys](const LegendRow& row) {
    const LegendColourKey key{row.code_point, key_level(row.r), key_level(row.g), key_level(row.b)};
    return !keys.insert(key).second;
  });
}

void keep_rows_with_known_codes(std::vector<LegendRow>& rows, const ThreadPalette& palette) {
  std::erase_if(rows, [&palette](const LegendRow& row) { return !palette_entry_for_number(palette, row.number); });
}

void keep_rows_with_swatch_or_known_code(std::vector<LegendRow>& rows, const ThreadPalette& palette) {
  std::erase_if(rows, [&palette](const LegendRow& row) {
    return !row.has_swatch && !palette_entry_for_number(palette, row.number);
  });
}

void insert_palette_code_keys(const std::vector<PaletteItem>& items, const ThreadPalette& palette,
                              std::set<std::string>& keys) {
  for (const PaletteItem& item : items) {
    if (item.index == 0) continue;
    if (const std::optional<ThreadEntry> entry = palette_entry_for_number(palette, item.number)) {
      keys.insert(upper_code(entry->code));
    } else {
      std::string key;
      append_alnum_upper(item.number, key);
      keys.insert(std::move(key));
    }
  }
}

const ThreadPalette& brand_palette_or_dmc(std::string_view brand) {
  if (const ThreadPalette* palette = find_thread_palette(brand)) return *palette;
  return thread_palettes()[0];
}

std::string thread_code_key(std::string_view code) { return upper_code(code); }

}  // namespace velmorin::pdf

/*
 * Resolves the number text of legend rows and palette items to brand threads, and builds the
 * assemblies' filters, colours and keys on that. The central step is palette_entry_for_number,
 * which strips brand words and stars before comparing codes; the row filters, the colour lookup
 * and the key collection go through it, so a change there shifts them all. Colour lookup adds two
 * fallbacks, the DMC cross-reference and the mean of a blend. The contrast check stands apart and
 * works on finished items alone.
 */
#include "engine/pdf/assembly/thread_lookup.h"

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/cross_reference.h"
#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/grid/lattice_cells.h"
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
  // A name as long as the text is refused as well, since nothing would be left to serve as a code.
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

// Scales a colour level to the key's unit: level 16 becomes 16 * 1024 / 31 = 528. The factor is
// above 33, so different levels keep different keys despite the integer division.
std::uint32_t key_level(float channel) { return colour_level(channel) * 1024 / 31; }

std::string upper_code(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}


// The text after a leading abbreviation of the palette's brand ("ANC 403"
// for Anchor) and its separators; the whole text otherwise.
std::string_view after_brand_abbreviation(std::string_view text, std::string_view brand) {
  std::size_t letters = 0;
  while (letters < text.size() && is_ascii_letter(static_cast<unsigned char>(text[letters]))) ++letters;
  // Letters alone, or none, cannot be an abbreviation followed by a code, so the text stays whole.
  if (letters == 0 || letters == text.size()) return text;
  const std::string_view named = brand_of_abbreviation(text.substr(0, letters));
  // An abbreviation of another brand is left in place, so "ANC 403" does not match code 403 in a
  // DMC palette.
  if (named.empty() || !ascii_equal_ignoring_case(named, brand)) return text;
  return after_brand_name(text, text.substr(0, letters));
}

}  // namespace

// The full brand name is tried first, then the abbreviation, and stars go last, so "ANC 403*" ends
// as "403" for Anchor. Stars are dropped from the table's codes as well, so both sides compare
// alike.
std::optional<ThreadEntry> palette_entry_for_number(const ThreadPalette& palette, std::string_view number) {
  std::string_view t = trim_unicode_white_space(number);
  t = without_trailing_stars(after_brand_abbreviation(after_brand_name(t, palette.name), palette.name));
  if (t.empty()) return std::nullopt;
  for (const ThreadEntry& entry : palette.entries) {
    if (ascii_equal_ignoring_case(without_trailing_stars(entry.code), t)) return entry;
  }
  // A second pass, run only after every code has failed to match directly, so a plain code wins
  // over one with a "B". For "5200" the length test wants five characters, which also makes
  // reading code[0] valid.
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
    // Index 0 is the cloth, which is no thread and must not be paired with one.
    if (item.index == 0) continue;
    if (const std::optional<Rgb> colour = item_colour(item.color)) {
      kept.push_back({item.index, *colour, srgb_to_lab(*colour)});
    }
  }
  ContrastFindings out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Starting at i + 1 compares each pair once and never an item with itself.
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      const float difference = delta_e_2000(kept[i].lab, kept[j].lab);
      if (difference < 3.0f) out.confusable.push_back({kept[i].index, kept[j].index, difference});
    }
  }
  for (const Kept& item : kept) {
    // The weights add up to 10000, so the limit 1,280,000 is luma 128 in whole numbers. Grey 127
    // gives 1,270,000 and is listed, grey 128 is not; the largest sum, 2,550,000, fits easily in
    // 32 bits.
    const std::uint32_t luma = 2126u * item.colour.r + 7152u * item.colour.g + 722u * item.colour.b;
    if (luma < 1'280'000u) out.low_contrast.push_back(item.index);
  }
  return out;
}

// The test itself records the key: insert reports false for a key already present, and that row
// goes. As the caller owns the set, passing the same one for several legends also removes repeats
// between them.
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

namespace {

// A blend's two numbers, "293+95" and "ANC 293 + ANC 95" alike.
std::optional<std::pair<std::string_view, std::string_view>> blend_parts(std::string_view number) {
  // Exactly one plus makes a blend, with text on both sides: "293+95+7" and "293+" give nothing
  // and are then treated as single numbers.
  const std::size_t plus = number.find('+');
  if (plus == std::string_view::npos || number.find('+', plus + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view a = trim_unicode_white_space(number.substr(0, plus));
  const std::string_view b = trim_unicode_white_space(number.substr(plus + 1));
  if (a.empty() || b.empty()) return std::nullopt;
  return std::pair{a, b};
}

// The code part of a number: a leading brand word or abbreviation and its
// separators dropped.
std::string_view bare_code(std::string_view number) {
  std::string_view t = trim_unicode_white_space(number);
  std::size_t letters = 0;
  while (letters < t.size() && is_ascii_letter(static_cast<unsigned char>(t[letters]))) ++letters;
  // Accepts any brand's word, not just the palette's, unlike the stripping in
  // palette_entry_for_number. The word must be followed by something, so a bare brand name stays
  // as it is.
  if (letters > 0 && letters < t.size() && names_a_brand(t.substr(0, letters))) {
    t.remove_prefix(letters);
    while (!t.empty() && (t.front() == ' ' || t.front() == '-' || t.front() == '.')) t.remove_prefix(1);
  }
  return t;
}

std::optional<Rgb> single_thread_colour(const ThreadPalette& palette, std::string_view number) {
  if (const auto entry = palette_entry_for_number(palette, number)) return parse_hex_rgb(*entry);
  const std::string_view code = bare_code(number);
  if (code.empty()) return std::nullopt;
  // The DMC thread that the cross-reference turns into this brand's code.
  const ThreadPalette& dmc = thread_palettes()[0];
  // Compared by address, so the palette must be the table's own object; a copy of the DMC palette
  // would go on into the cross-reference.
  if (&palette == &dmc) return std::nullopt;
  // The cross-reference runs from DMC to the brand, so the reverse is found by converting each DMC
  // code in turn. Where several convert to the same code, the first in table order gives the
  // colour.
  for (const ThreadEntry& entry : dmc.entries) {
    const std::optional<std::string_view> converted = convert_dmc_code(palette.name, entry.code);
    if (converted && ascii_equal_ignoring_case(*converted, code)) return parse_hex_rgb(entry);
  }
  return std::nullopt;
}

}  // namespace

void keep_rows_with_swatch_known_code_or_chart_symbol(std::vector<LegendRow>& rows, const ThreadPalette& palette,
                                                      const std::set<std::uint32_t>& chart_symbols) {
  std::erase_if(rows, [&](const LegendRow& row) {
    if (row.has_swatch || palette_entry_for_number(palette, row.number)) return false;
    // From here on a row has neither swatch nor known code, so only its symbol can bind it;
    // without one that the chart uses, it is dropped.
    if (row.code_point == kNoSymbol || !chart_symbols.contains(row.code_point)) return true;
    const auto parts = blend_parts(row.number);
    // Both halves of a blend must read as thread numbers; one bad half drops the row.
    return parts ? !(is_thread_number(bare_code(parts->first)) && is_thread_number(bare_code(parts->second)))
                 : !is_thread_number(bare_code(row.number));
  });
}

std::optional<Rgb> thread_colour_for_number(const ThreadPalette& palette, std::string_view number) {
  const auto parts = blend_parts(number);
  if (!parts) return single_thread_colour(palette, number);
  const auto a = single_thread_colour(palette, parts->first);
  const auto b = single_thread_colour(palette, parts->second);
  // A blend with one unknown half has no colour at all, rather than that of the known half.
  if (!a || !b) return std::nullopt;
  // The sum is taken as int, so it cannot wrap at 255, and the added 1 rounds halves up: 10 and 13
  // give 24 / 2 = 12.
  const auto mean = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x + y + 1) / 2); };
  return Rgb{mean(a->r, b->r), mean(a->g, b->g), mean(a->b, b->b)};
}

void insert_palette_code_keys(const std::vector<PaletteItem>& items, const ThreadPalette& palette,
                              std::set<std::string>& keys) {
  for (const PaletteItem& item : items) {
    if (item.index == 0) continue;
    if (const std::optional<ThreadEntry> entry = palette_entry_for_number(palette, item.number)) {
      // Uses the table's code, not the item's text, so different spellings of one thread share a
      // key. An unknown number keeps its brand word in the key instead.
      keys.insert(upper_code(entry->code));
    } else {
      std::string key;
      append_alnum_upper(item.number, key);
      keys.insert(std::move(key));
    }
  }
}

// The fallback is the very object that single_thread_colour compares by address, so pass the
// result on by reference.
const ThreadPalette& brand_palette_or_dmc(std::string_view brand) {
  if (const ThreadPalette* palette = find_thread_palette(brand)) return *palette;
  return thread_palettes()[0];
}

// Shares upper_code with insert_palette_code_keys, so a brand code can be looked up in the set
// filled there.
std::string thread_code_key(std::string_view code) { return upper_code(code); }

}  // namespace velmorin::pdf

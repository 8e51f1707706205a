/*
 * Answers thread catalogue questions by linear scans over the palette tables, keeping no state
 * between calls. Brand and code queries find one palette and copy its entries into owned records.
 * Searching folds the query once and lets the two folded matchers fold the palette text as they
 * compare. A barcode is first turned into candidate codes, which are then tried against the
 * palettes in order of preference. A lookup that finds nothing gives an empty optional or list,
 * not an error.
 */
#include "engine/api/brand_lookups.h"

#include <algorithm>
#include <functional>

#include "engine/api/file_access.h"
#include "engine/core/cross_reference.h"
#include "engine/core/text.h"

namespace velmorin {

namespace {

// Folds `text` alone, so the caller must pass a prefix already in ASCII lower case; an upper-case
// letter in it could never match. An empty prefix matches everything.
bool starts_with_folded(std::string_view text, std::string_view folded_prefix) {
  if (text.size() < folded_prefix.size()) return false;
  for (std::size_t i = 0; i < folded_prefix.size(); ++i) {
    if (ascii_lower_char(text[i]) != folded_prefix[i]) return false;
  }
  return true;
}

// The needle must already be lower case, as for the prefix test. Empty text never matches, even
// against an empty needle.
bool contains_folded(std::string_view text, std::string_view folded_needle) {
  if (text.empty() || text.size() < folded_needle.size()) return false;
  const auto it = std::search(text.begin(), text.end(), folded_needle.begin(), folded_needle.end(),
                              [](char a, char b) { return ascii_lower_char(a) == b; });
  return it != text.end();
}

// The candidate codes of a barcode: the last five, four, ... one digits of
// what is left after the check digit, without leading zeros, longest first.
std::vector<std::string> barcode_candidates(std::string_view barcode) {
  std::string digits;
  for (char c : barcode) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  std::vector<std::string> out;
  // Five digits are the minimum, so at least four remain once the check digit is dropped.
  if (digits.size() < 5) return out;
  digits.pop_back();
  for (std::size_t window = 5; window >= 1; --window) {
    // Happens with exactly five digits in the barcode: four are left and the five-digit window
    // doesn't fit.
    if (window > digits.size()) continue;
    std::string_view tail = std::string_view(digits).substr(digits.size() - window);
    while (!tail.empty() && tail.front() == '0') tail.remove_prefix(1);
    if (tail.empty()) continue;
    // Stripped tails never grow as the window shrinks, so equal ones are adjacent and checking the
    // last suffices. For 123003107 the check digit 7 goes, 00310, 0310 and 310 all give "310",
    // then 10 gives "10", and the final 0 strips to nothing.
    if (!out.empty() && out.back() == tail) continue;
    out.emplace_back(tail);
  }
  return out;
}

}  // namespace

BrandCodeInfo brand_code_info(const ThreadEntry& entry) {
  BrandCodeInfo info;
  info.code = std::string(entry.code);
  info.name = std::string(entry.name);
  info.hex = std::string(entry.hex);
  return info;
}

std::vector<std::string> list_brands() {
  std::vector<std::string> out;
  out.reserve(kThreadPaletteCount);
  for (const ThreadPalette& palette : thread_palettes()) out.emplace_back(palette.name);
  return out;
}

std::vector<std::string> list_thread_brands() { return list_brands(); }

std::optional<BrandCodeInfo> lookup_brand_code(std::string_view brand, std::string_view code) {
  const ThreadPalette* palette = find_thread_palette(brand);
  if (palette == nullptr) return std::nullopt;
  // The code is trimmed here, while the brand goes to the palette lookup as given.
  const std::optional<ThreadEntry> entry = find_thread_code(*palette, trim_unicode_white_space(code));
  if (!entry) return std::nullopt;
  return brand_code_info(*entry);
}

std::vector<BrandCodeInfo> search_brand_codes(std::string_view brand, std::string_view query,
                                              std::uint32_t limit) {
  // A limit of 0 counts as 1, which also keeps the size checks after each push valid.
  const std::size_t wanted = limit == 0 ? 1 : limit;
  std::vector<BrandCodeInfo> out;
  const ThreadPalette* palette = find_thread_palette(brand);
  if (palette == nullptr) return out;

  const std::string folded = ascii_lower(trim_unicode_white_space(query));
  // A blank query lists the palette from its start, up to the limit.
  if (folded.empty()) {
    for (const ThreadEntry& entry : palette->entries) {
      if (out.size() >= wanted) break;
      out.push_back(brand_code_info(entry));
    }
    return out;
  }

  // Code prefixes go first, so they outrank name matches and can use up the whole limit.
  for (const ThreadEntry& entry : palette->entries) {
    if (!starts_with_folded(entry.code, folded)) continue;
    out.push_back(brand_code_info(entry));
    if (out.size() >= wanted) return out;
  }
  const std::size_t code_matches = out.size();
  for (const ThreadEntry& entry : palette->entries) {
    // Skips entries whose code the first pass already listed. The range end is recomputed for
    // every entry because a push may reallocate `out` and invalidate its iterators.
    const bool listed = std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(code_matches),
                                    [&](const BrandCodeInfo& info) { return info.code == entry.code; });
    if (listed || !contains_folded(entry.name, folded)) continue;
    out.push_back(brand_code_info(entry));
    if (out.size() >= wanted) return out;
  }
  return out;
}

std::vector<HandDyedSuggestion> lookup_hand_dyed_substitutions(std::string_view dmc_code) {
  struct HandDyedBrand {
    std::string_view brand;
    std::optional<std::string_view> (*convert)(std::string_view);
  };
  static constexpr HandDyedBrand kBrands[] = {
      {"Weeks Dye Works", &dmc_to_weeks_dye_works},
      {"The Gentle Art", &dmc_to_gentle_art},
      {"Classic Colorworks", &dmc_to_classic_colorworks},
  };
  std::vector<HandDyedSuggestion> out;
  for (const HandDyedBrand& hand_dyed : kBrands) {
    // The code is handed over untrimmed; a brand without an equivalent is left out, and the others
    // keep the table's order.
    const std::optional<std::string_view> name = hand_dyed.convert(dmc_code);
    if (!name) continue;
    HandDyedSuggestion suggestion;
    suggestion.brand = std::string(hand_dyed.brand);
    suggestion.name = std::string(*name);
    out.push_back(std::move(suggestion));
  }
  return out;
}

std::optional<BarcodeMatch> resolve_barcode(std::string_view barcode,
                                            const std::optional<std::string>& brand) {
  const std::vector<std::string> candidates = barcode_candidates(barcode);
  if (candidates.empty()) return std::nullopt;

  // The named brand's palette first (its name compared with ASCII case
  // folded, untrimmed), then every other palette in catalogue order.
  std::vector<const ThreadPalette*> order;
  order.reserve(kThreadPaletteCount);
  if (brand) {
    const std::string folded = ascii_lower(*brand);
    for (const ThreadPalette& palette : thread_palettes()) {
      if (ascii_lower(palette.name) == folded) {
        order.push_back(&palette);
        break;
      }
    }
  }
  for (const ThreadPalette& palette : thread_palettes()) {
    // With no brand, or one that matched no palette, the first palette enters through the empty
    // test and the rest follow. Otherwise the named palette at the front is skipped here so it
    // isn't searched twice.
    if (order.empty() || order.front() != &palette) order.push_back(&palette);
  }

  // Candidates form the outer loop, so a longer code found in any palette beats a shorter one in
  // the named brand: with "310" and "10", every palette is tried for "310" first. The brand only
  // decides between palettes sharing the same code.
  for (const std::string& candidate : candidates) {
    for (const ThreadPalette* palette : order) {
      for (const ThreadEntry& entry : palette->entries) {
        if (entry.code != candidate) continue;
        BarcodeMatch match;
        match.brand = std::string(palette->name);
        match.code = candidate;
        match.name = std::string(entry.name);
        match.hex = std::string(entry.hex);
        return match;
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmorin

#pragma once
// Thread brand lookups: questions about the built-in thread catalogue that
// touch no file. Which brands exist, what a brand's code is called and what
// colour it has, which threads match what the user is typing, which hand-dyed
// threads can stand in for a DMC thread, and which thread a product barcode
// names. Nothing fails: a lookup that finds nothing answers empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/api_records.h"
#include "engine/core/palettes.h"

namespace velmorin {

// The thirty brand names in catalogue order, spelt as stored.
std::vector<std::string> list_brands();

// The same list as list_brands.
std::vector<std::string> list_thread_brands();

// The thread of `brand` whose code equals `code` (trimmed, ASCII case
// ignored), with the palette's own spelling; none for an unknown brand or code.
std::optional<BrandCodeInfo> lookup_brand_code(std::string_view brand, std::string_view code);

// Threads of `brand` for a typed query, at most `limit` (0 counts as 1): the
// threads whose code begins with the query first, then those whose name
// contains it, each group in palette order, no thread twice. A blank query
// gives the palette's first threads.
std::vector<BrandCodeInfo> search_brand_codes(std::string_view brand, std::string_view query,
                                              std::uint32_t limit);

// Hand-dyed threads for a DMC code, in the order Weeks Dye Works, The Gentle
// Art, Classic Colorworks; 0 to 3 of them.
std::vector<HandDyedSuggestion> lookup_hand_dyed_substitutions(std::string_view dmc_code);

// The thread that a product barcode names: the digits without the check digit
// are tried as codes from their last five digits down to the last one, in the
// given brand's palette first, then in every palette in catalogue order.
std::optional<BarcodeMatch> resolve_barcode(std::string_view barcode,
                                            const std::optional<std::string>& brand);

// A thread entry as the bridge record.
BrandCodeInfo brand_code_info(const ThreadEntry& entry);

}  // namespace velmorin

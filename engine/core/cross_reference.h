#pragma once
// DMC thread codes converted to other brands' codes or colour names, from
// constant tables. Every lookup trims Unicode white space around the code,
// drops a leading "DMC " (case-sensitive, once), and matches a table key of
// the same length ignoring case of A-Z only. No match, or an empty cell, gives
// none. Results view constant text; nothing fails or allocates beyond the call.

#include <optional>
#include <span>
#include <string_view>

namespace velmorin {

// The Anchor code of a DMC code, from the DMC-to-Anchor table.
std::optional<std::string_view> dmc_to_anchor(std::string_view code);

// The Sullivans code of a DMC code, from the DMC-to-Sullivans table.
std::optional<std::string_view> dmc_to_sullivans(std::string_view code);

// Hand-dyed substitutions: the colour name of Weeks Dye Works, The Gentle Art
// or Classic Colorworks for a DMC code.
std::optional<std::string_view> dmc_to_weeks_dye_works(std::string_view code);
std::optional<std::string_view> dmc_to_gentle_art(std::string_view code);
std::optional<std::string_view> dmc_to_classic_colorworks(std::string_view code);

// The general cross-reference's cell for `brand` (Anchor, Cosmo, J&P Coats,
// Sullivans, Finca, Madeira, Appletons, Kreinik, Lucas and their aliases;
// trimmed, A-Z folded, whole text). An unknown brand gives none.
std::optional<std::string_view> convert_dmc_code(std::string_view brand, std::string_view code);

namespace detail {
struct DmcPairRow;

// The second column of the row of `table` whose key matches `code`.
std::optional<std::string_view> lookup_dmc_table(std::span<const DmcPairRow> table,
                                                 std::string_view code);
}  // namespace detail
}  // namespace velmorin

#pragma once
// Small operations the chart assemblies share: the brand thread that a
// legend's number text names, legend-row filters, the thread codes of a
// palette, and the palette items that are hard to tell apart or print dark.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/colour.h"
#include "engine/core/palettes.h"
#include "engine/import/pdf_importer.h"

namespace velmorin::pdf {

// The brand thread a number text names: trimmed, a leading brand name (any
// ASCII case, any separator) and trailing "*" removed, compared with the
// codes without regard to ASCII case, else with "B" before it (5200 gives
// B5200). None for a text that names no thread.
std::optional<ThreadEntry> palette_entry_for_number(const ThreadPalette& palette, std::string_view number);

// Confusable pairs (CIEDE2000 below 3) and dark items (Rec. 709 luma below
// 128) of a finished palette; the cloth and items without a readable colour
// take no part.
struct ContrastFindings {
  std::vector<ImportConfusablePair> confusable;
  std::vector<std::uint32_t> low_contrast;

  bool operator==(const ContrastFindings&) const = default;
};
ContrastFindings palette_contrast(const std::vector<PaletteItem>& items);

// A legend row's symbol and swatch colour levels (each level as
// level x 1024 / 31).
using LegendColourKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// Drops every row whose key is already in `keys` (rows before it included),
// adding the keys of the rows kept.
void remove_rows_with_colour_keys(std::vector<LegendRow>& rows, std::set<LegendColourKey>& keys);

// Keeps the rows whose number names a brand thread.
void keep_rows_with_known_codes(std::vector<LegendRow>& rows, const ThreadPalette& palette);

// Keeps the rows with a swatch and those whose number names a brand thread.
void keep_rows_with_swatch_or_known_code(std::vector<LegendRow>& rows, const ThreadPalette& palette);

// Keeps, besides those, the rows that show a symbol the chart uses and whose
// number reads as a thread number (or a blend of two, "293+95"): the legend
// binds such a row by its symbol even where the brand's table lacks its code.
void keep_rows_with_swatch_known_code_or_chart_symbol(std::vector<LegendRow>& rows, const ThreadPalette& palette,
                                                      const std::set<std::uint32_t>& chart_symbols);

// The colour of the thread a legend number names: the brand table's; for a
// code the table lacks, the DMC thread the cross-reference gives for it; for
// a blend ("293+95") the mean of its two threads' colours. None when a
// thread is not known.
std::optional<Rgb> thread_colour_for_number(const ThreadPalette& palette, std::string_view number);

// Adds the thread-code key of every thread item: the brand code in upper
// case, else the number's letters and digits upper-cased.
void insert_palette_code_keys(const std::vector<PaletteItem>& items, const ThreadPalette& palette,
                              std::set<std::string>& keys);

// A brand code as a thread-code key: ASCII letters upper-cased.
std::string thread_code_key(std::string_view code);

// The brand's palette, the DMC palette when the brand names none.
const ThreadPalette& brand_palette_or_dmc(std::string_view brand);

}  // namespace velmorin::pdf

/*
 * Lists a chart's palette with its stitch counts and edits it: adds, removes, merges or rewrites
 * rows, or moves them to another thread brand. The editing functions that take a path first check
 * that it is an OXS file, then run the matching step on the chart in memory inside the in-place
 * edit frame. Rows and stitches are tied only by the palette index, so a step that drops a row
 * must also deal with the stitches that use it. Index 0 is the cloth. Edits that answer the
 * palette count it afresh from the edited chart, while list_palette only reads and goes through
 * the loader.
 */
#include "engine/api/palette_editing.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/core/cross_reference.h"
#include "engine/core/errors.h"
#include "engine/core/palettes.h"
#include "engine/core/stitch_walk.h"
#include "engine/core/text.h"

namespace velmorin {

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Drops every leading hash, so "##ff00aa" gives "ff00aa". The answer is a view into the caller's
// text and must not outlive it.
std::string_view strip_hashes(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return text;
}

// Adds no quotes itself; the texts before and after must carry them.
std::string quoted_error(std::string_view before, std::string_view text, std::string_view after) {
  std::string out(before);
  out += text;
  out += after;
  return out;
}

std::string no_item_error(std::uint32_t palindex) {
  return "no palette item with palindex " + std::to_string(palindex);
}

std::string unknown_brand_error(std::string_view brand) {
  return quoted_error("unknown brand '", brand, "'");
}

// Builds the text a row stores as its number: a palette named DMC and the code 310 give "DMC 310".
// The spelling comes from the tables, not from what the caller typed.
std::string thread_number(const ThreadPalette& palette, const ThreadEntry& entry) {
  std::string number(palette.name);
  number += ' ';
  number += entry.code;
  return number;
}

bool has_index(const Chart& chart, std::uint32_t palindex) {
  return find_palette_item(chart.palette, palindex) != nullptr;
}

// The thread of the target palette that the cross-reference tables give for
// a DMC-numbered row, or none when the row is not DMC or has no entry.
std::optional<ThreadEntry> converted_dmc_thread(const ThreadPalette& target, std::string_view number) {
  // The prefix must be in capitals. "DMC 310" and "DMC310" both yield the code 310, while "dmc
  // 310" counts as no DMC row.
  if (number.size() < 3 || number.substr(0, 3) != "DMC") return std::nullopt;
  std::string_view rest = number.substr(3);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::string_view code = trim_unicode_white_space(rest);
  std::optional<std::string_view> converted = convert_dmc_code(target.name, code);
  if (!converted) {
    // These two tables are asked only when the general conversion gave nothing. The name is
    // lowered first so that its capitals do not matter.
    const std::string name = ascii_lower(target.name);
    if (name == "sullivans") {
      converted = dmc_to_sullivans(code);
    } else if (name == "anchor") {
      converted = dmc_to_anchor(code);
    }
  }
  if (!converted) return std::nullopt;
  // A converted code that the target palette lacks also gives none, so the caller can fall back to
  // the colour.
  return find_thread_code(target, *converted);
}

// Runs a step that changes the chart and reports only success or an error. The entries are built
// after it, so the answer shows the edited palette with new counts; an error returns before any
// write is asked for.
template <class Step>
Result<std::vector<PaletteEntry>, std::string> edit_palette(const std::string& path, Step&& step) {
  return edit_oxs_in_place<std::vector<PaletteEntry>>(
      path, WriteWording::Oxs, [&](Chart& chart) -> EditStepResult<std::vector<PaletteEntry>> {
        auto edited = step(chart);
        if (!edited) return fail(std::move(edited).error());
        return edit_and_write(palette_entries_for_chart(chart));
      });
}

}  // namespace

// Checks nothing: "#ff00aa" becomes "FF00AA", and text that is no colour comes back in capitals as
// well.
std::string normalized_hex(std::string_view color) {
  std::string out(strip_hashes(color));
  for (char& c : out) c = upper(c);
  return out;
}

Result<Rgb, std::string> parse_hex_color(std::string_view text) {
  const std::string_view digits = trim_unicode_white_space(strip_hashes(text));
  const bool ascii = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The size is in bytes, so three two-byte letters also measure 6. The ASCII test gives them this
  // message instead of the one about a hex byte.
  if (digits.size() != 6 || !ascii) {
    return fail(quoted_error("hex color must be 6 ASCII hex digits, got '", text, "'"));
  }
  static constexpr std::string_view kChannels[] = {"red", "green", "blue"};
  std::uint8_t channel[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    // Channel i takes digits 2i and 2i+1. For "FF8000" the second round reads "80" and gives 8 *
    // 16 + 0 = 128. A negative digit value means the character is not hexadecimal, and the error
    // names the first channel that fails.
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      std::string message = quoted_error("invalid hex byte in '", text, "' (");
      message += kChannels[i];
      message += ')';
      return fail(std::move(message));
    }
    channel[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channel[0], channel[1], channel[2]};
}

// Counts all stitches in one pass, then joins the counts to the rows in palette order. Stitches
// whose index has no row are not reported, and a row without stitches keeps the default counts of
// PaletteEntry.
std::vector<PaletteEntry> palette_entries_for_chart(const Chart& chart) {
  struct Counts {
    std::uint32_t stitches = 0;
    std::uint32_t marked = 0;
  };
  std::unordered_map<std::uint32_t, Counts> counts;
  auto add = [&](std::uint32_t palindex, bool marked) {
    Counts& c = counts[palindex];
    ++c.stitches;
    if (marked) ++c.marked;
  };
  for_each_stitch(chart, [&](const auto& stitch) {
    // A split part stitch of one thread counts once for it.
    std::optional<std::uint32_t> counted;
    for_each_thread_index(stitch, [&](const std::uint32_t& index) {
      // A part stitch with threads 5 and 5 adds one to row 5, and one with 5 and 7 adds one to
      // each. The counts of all rows together can therefore exceed the number of stitches.
      if (counted == index) return;
      add(index, stitch.marked);
      counted = index;
    });
  });

  std::vector<PaletteEntry> out;
  out.reserve(chart.palette.palette_item.size());
  for (const PaletteItem& item : chart.palette.palette_item) {
    PaletteEntry entry;
    entry.palindex = item.index;
    entry.number = item.number;
    entry.name = item.name;
    // Only the listed entry is normalised; the chart's own row keeps its colour text as stored.
    entry.hex = normalized_hex(item.color);
    entry.symbol = item.symbol;
    if (auto it = counts.find(item.index); it != counts.end()) {
      entry.stitch_count = it->second.stitches;
      entry.marked_count = it->second.marked;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<PaletteEntry>, std::string> list_palette(const std::string& path,
                                                            std::uint32_t overlap_rows,
                                                            const std::string& brand) {
  // The chart may be shared with the parse cache, so it is only read here. The entries hold their
  // own data and can outlive it.
  auto chart = load_shared_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  return palette_entries_for_chart(**chart);
}

// All checks come before the new row is appended, so a failure leaves the chart unchanged. An
// empty symbol is refused in add_cluster, not here, so a direct caller must check that itself.
Result<std::uint32_t, std::string> add_cluster_in_chart(Chart& chart, std::string_view brand,
                                                        std::string_view code, std::string_view symbol) {
  const std::string_view trimmed_symbol = trim_unicode_white_space(symbol);
  std::vector<PaletteItem>& items = chart.palette.palette_item;
  for (const PaletteItem& item : items) {
    // Every row is compared, the cloth's included, and capitals count: "a" and "A" are different
    // symbols.
    if (item.symbol == trimmed_symbol) {
      return fail(quoted_error("symbol '", trimmed_symbol, "' is already in use by another cluster"));
    }
  }
  const ThreadPalette* palette = find_thread_palette(brand);
  if (palette == nullptr) return fail(unknown_brand_error(brand));
  const std::optional<ThreadEntry> entry = find_thread_code(*palette, trim_unicode_white_space(code));
  if (!entry) {
    std::string message = quoted_error("brand '", brand, "' has no code '");
    message += code;
    message += '\'';
    return fail(std::move(message));
  }

  // The new index is one above the largest, not the row count, so it cannot meet an existing one:
  // rows 0, 3 and 7 give 8. An empty palette starts at 1, which leaves 0 for the cloth.
  std::uint32_t index = 1;
  if (!items.empty()) {
    std::uint32_t largest = 0;
    for (const PaletteItem& item : items) largest = std::max(largest, item.index);
    // Adding 1 here would wrap to 0, the index of the cloth.
    if (largest == std::numeric_limits<std::uint32_t>::max()) {
      return fail(kind_message(ErrorKind::NotAnOxs, "palette index overflow"));
    }
    index = largest + 1;
  }

  PaletteItem item;
  item.index = index;
  item.number = thread_number(*palette, *entry);
  item.name = std::string(entry->name);
  item.color = std::string(entry->hex);
  item.strands = 2;
  item.symbol = std::string(trimmed_symbol);
  items.push_back(std::move(item));
  return index;
}

Result<std::uint32_t, std::string> add_cluster(const std::string& path, const std::string& brand,
                                               const std::string& code, const std::string& symbol) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  // Checked before the edit frame is entered, so a blank symbol fails without the chart being
  // read.
  if (trim_unicode_white_space(symbol).empty()) return fail("symbol cannot be empty");
  return edit_oxs_in_place<std::uint32_t>(path, WriteWording::Oxs,
                                          [&](Chart& chart) -> EditStepResult<std::uint32_t> {
                                            auto added = add_cluster_in_chart(chart, brand, code, symbol);
                                            if (!added) return fail(std::move(added).error());
                                            return edit_and_write(*added);
                                          });
}

Result<void, std::string> remove_cluster_in_chart(Chart& chart, std::uint32_t palindex,
                                                  std::optional<std::uint32_t> merge_into) {
  // Both indexes are checked before anything is erased, so an error leaves the chart whole and
  // merged stitches always get an index that has a row.
  if (merge_into && !has_index(chart, *merge_into)) {
    return fail("merge_into palindex " + std::to_string(*merge_into) + " doesn't exist in this chart");
  }
  if (!has_index(chart, palindex)) return fail(no_item_error(palindex));
  // Removes every row with this index, so duplicates do not stay behind.
  std::erase_if(chart.palette.palette_item, [&](const PaletteItem& item) { return item.index == palindex; });

  if (merge_into) {
    const std::uint32_t target = *merge_into;
    for_each_stitch(chart, [&](auto& stitch) {
      for_each_thread_index(stitch, [&](std::uint32_t& index) {
        // The index is a reference into the stitch, so the assignment moves the stitch to the
        // target thread and its marked flag stays. When 7 is merged into 5, a part stitch with
        // threads 5 and 7 becomes 5 and 5 and then counts once.
        if (index == palindex) index = target;
      });
    });
    return {};
  }
  // Without a merge target, a stitch that uses the thread is erased whole, whether marked or not.
  erase_stitches_if(chart, [&](const auto& stitch) { return uses_thread(stitch, palindex); });
  return {};
}

Result<std::vector<PaletteEntry>, std::string> remove_cluster(const std::string& path,
                                                              std::uint32_t palindex,
                                                              std::optional<std::uint32_t> merge_into) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  // The tests for the cloth and for a merge into itself stand only here; remove_cluster_in_chart
  // relies on its caller for both.
  if (palindex == 0) return fail("cannot remove cloth (palindex 0)");
  // Merging a thread into itself would remove its row and leave its stitches
  // pointing at an index no row has.
  if (merge_into && *merge_into == palindex) {
    return fail(kind_message(ErrorKind::BadOption, "merge_into palindex " + std::to_string(palindex) +
                                                       " is the palindex being removed"));
  }
  return edit_palette(path, [&](Chart& chart) { return remove_cluster_in_chart(chart, palindex, merge_into); });
}

Result<void, std::string> update_cluster_in_chart(Chart& chart, std::uint32_t palindex,
                                                  const std::optional<std::string>& brand_code,
                                                  const std::optional<std::string>& symbol,
                                                  const std::optional<std::string>& name,
                                                  const std::optional<std::string>& hex) {
  // The brand code is resolved completely before the row is looked up, so an unknown brand or code
  // leaves the row as it was.
  const ThreadPalette* palette = nullptr;
  std::optional<ThreadEntry> entry;
  if (brand_code) {
    const std::string_view whole = trim_unicode_white_space(*brand_code);
    // Splits at the first space, so a code may contain spaces but a brand may not. "DMC 310" gives
    // "DMC" and "310", and the trims below absorb extra spaces between them.
    const std::size_t space = whole.find(' ');
    if (space == std::string_view::npos) {
      return fail(quoted_error("brand_code '", *brand_code, "' must be '<brand> <number>'"));
    }
    const std::string_view brand = trim_unicode_white_space(whole.substr(0, space));
    const std::string_view code = trim_unicode_white_space(whole.substr(space + 1));
    palette = find_thread_palette(brand);
    if (palette == nullptr) return fail(unknown_brand_error(brand));
    entry = find_thread_code(*palette, code);
    if (!entry) {
      std::string message = quoted_error("brand '", brand, "' has no code '");
      message += code;
      message += '\'';
      return fail(std::move(message));
    }
  }

  PaletteItem* item = find_palette_item(chart.palette, palindex);
  if (item == nullptr) return fail(no_item_error(palindex));
  if (entry) {
    item->number = thread_number(*palette, *entry);
    // A name or colour given by the caller wins over the one from the thread table. With a brand
    // code and a name but no hex, the row takes the table's number and colour and the caller's
    // name.
    if (!name) item->name = std::string(entry->name);
    if (!hex) item->color = std::string(entry->hex);
  }
  if (symbol) item->symbol = *symbol;
  if (name) item->name = *name;
  if (hex) item->color = normalized_hex(*hex);
  return {};
}

Result<std::vector<PaletteEntry>, std::string> update_cluster(const std::string& path,
                                                              std::uint32_t palindex,
                                                              const std::optional<std::string>& brand_code,
                                                              const std::optional<std::string>& symbol,
                                                              const std::optional<std::string>& name,
                                                              const std::optional<std::string>& hex) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  return edit_palette(path, [&](Chart& chart) {
    return update_cluster_in_chart(chart, palindex, brand_code, symbol, name, hex);
  });
}

// Rewrites number, name and colour but leaves each row's index and symbol, so no stitch has to
// change, even when two rows end on the same thread. Once a row has another brand's number, a
// later rebind can no longer use the DMC tables for it and goes by colour.
Result<void, std::string> rebind_chart_to_brand(Chart& chart, std::string_view brand) {
  const ThreadPalette* target = find_thread_palette(brand);
  if (target == nullptr) return fail(unknown_brand_error(brand));
  for (PaletteItem& item : chart.palette.palette_item) {
    // The cloth is not a thread and keeps its row.
    if (item.index == 0) continue;
    std::optional<ThreadEntry> chosen = converted_dmc_thread(*target, item.number);
    if (!chosen) {
      // Second choice, when the tables give no thread: the target's nearest colour to the row's
      // present one. A row whose colour cannot be read, or that gets no nearest thread, stays as
      // it is, so the palette can end up with mixed brands.
      auto colour = parse_hex_color(item.color);
      if (!colour) continue;
      chosen = nearest_palette_entry(*target, *colour);
      if (!chosen) continue;
    }
    item.number = thread_number(*target, *chosen);
    item.name = std::string(chosen->name);
    item.color = std::string(chosen->hex);
  }
  return {};
}

Result<std::vector<PaletteEntry>, std::string> rebind_palette_to_brand(const std::string& path,
                                                                       const std::string& brand) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  // An unknown brand fails inside the step before any row is touched, and edit_palette passes that
  // error on.
  return edit_palette(path, [&](Chart& chart) { return rebind_chart_to_brand(chart, brand); });
}

}  // namespace velmorin

#pragma once
// Palette listing and cluster editing. A chart's palette rows are its
// clusters: one thread of one brand, drawn with one symbol, that stitches
// refer to by index. The listing shows every row with its stitch counts; the
// edits add a thread of a built-in brand, remove a thread (deleting its
// stitches or moving them to another thread), change a thread's code, symbol,
// name or colour, and re-bind every thread to the nearest equivalent of
// another brand. Edits run in the in-place edit frame on OXS files only and
// answer with the palette as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/api_records.h"
#include "engine/core/chart.h"
#include "engine/core/colour.h"
#include "engine/core/result.h"

namespace velmorin {

// The palette of any chart the loader reads (OXS, PDF, image), one entry per
// row in palette order with its stitch and marked counts. Loader errors are
// returned as the loader gives them.
Result<std::vector<PaletteEntry>, std::string> list_palette(const std::string& path,
                                                            std::uint32_t overlap_rows,
                                                            const std::string& brand);

// Appends the brand's thread `code` with `symbol` (trimmed, not used by any
// row) as a new row after the largest index; returns the new index.
Result<std::uint32_t, std::string> add_cluster(const std::string& path, const std::string& brand,
                                               const std::string& code, const std::string& symbol);

// Removes every row with index `palindex` (not the cloth). With `merge_into`
// (an existing other index) its stitches move there, marks kept; without it
// they are deleted.
Result<std::vector<PaletteEntry>, std::string> remove_cluster(const std::string& path,
                                                              std::uint32_t palindex,
                                                              std::optional<std::uint32_t> merge_into);

// Changes the first row with index `palindex`: `brand_code` ("<brand>
// <code>") takes number, name and colour from the table unless a name or hex
// is given too; symbol and name are stored as given; hex loses its leading
// "#" and is upper-cased.
Result<std::vector<PaletteEntry>, std::string> update_cluster(const std::string& path,
                                                              std::uint32_t palindex,
                                                              const std::optional<std::string>& brand_code,
                                                              const std::optional<std::string>& symbol,
                                                              const std::optional<std::string>& name,
                                                              const std::optional<std::string>& hex);

// Re-binds every thread row (not the cloth) to `brand`: DMC numbers through
// the cross-reference tables where they have an entry, every other row to the
// nearest thread by colour. Symbols, strands, indices and stitches stay.
Result<std::vector<PaletteEntry>, std::string> rebind_palette_to_brand(const std::string& path,
                                                                       const std::string& brand);

// One entry per palette row of the chart, the cloth included, with counts:
// every full stitch, back stitch and ornament counts for its index, a part
// stitch for each of its distinct indices; marked stitches also raise the
// marked count.
std::vector<PaletteEntry> palette_entries_for_chart(const Chart& chart);

// Reads a colour of six hexadecimal digits after any leading "#" and around
// white space. The messages name the text as given.
Result<Rgb, std::string> parse_hex_color(std::string_view text);

// A stored colour as shown: leading "#" removed, ASCII letters upper-cased.
std::string normalized_hex(std::string_view color);

// ---- The edits on a chart in memory -----------------------------------------

// The edit of add_cluster after its symbol check; `symbol` is trimmed here.
Result<std::uint32_t, std::string> add_cluster_in_chart(Chart& chart, std::string_view brand,
                                                        std::string_view code, std::string_view symbol);

// The edit of remove_cluster after its argument checks.
Result<void, std::string> remove_cluster_in_chart(Chart& chart, std::uint32_t palindex,
                                                  std::optional<std::uint32_t> merge_into);

// The edit of update_cluster.
Result<void, std::string> update_cluster_in_chart(Chart& chart, std::uint32_t palindex,
                                                  const std::optional<std::string>& brand_code,
                                                  const std::optional<std::string>& symbol,
                                                  const std::optional<std::string>& name,
                                                  const std::optional<std::string>& hex);

// The edit of rebind_palette_to_brand.
Result<void, std::string> rebind_chart_to_brand(Chart& chart, std::string_view brand);

}  // namespace velmorin

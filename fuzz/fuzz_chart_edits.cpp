// Chart edits and queries on arbitrary OXS documents: the first eight bytes
// choose cells and indices, the rest is the chart. Flood fills, rectangles,
// cell edits, cluster edits, inspection and project counts must not crash
// whatever sizes, indices and colours the chart declares.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/brand_lookups.h"
#include "engine/api/cell_editing.h"
#include "engine/api/cell_inspection.h"
#include "engine/api/palette_editing.h"
#include "engine/api/project_metadata.h"
#include "engine/core/oxs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmorin;
  if (size < 8) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
  auto parsed = parse_oxs(text);

  // The text functions take any bytes.
  (void)parse_hex_color(text.substr(0, 16));
  (void)is_remote_or_device_path(text.substr(0, 16), PathSyntax::windows);
  (void)resolve_barcode(text.substr(0, 32), std::string(text.substr(0, 8)));
  (void)search_brand_codes(data[0] % 2 ? "DMC" : "Classic Colorworks", text.substr(0, 8), data[1]);
  (void)lookup_hand_dyed_substitutions(text.substr(0, 12));
  if (!parsed.ok()) return 0;

  Chart chart = std::move(parsed).value();
  // Keep painted areas small: the edit area cap allows tens of millions of
  // new stitches, which is memory a fuzzer should not spend.
  const std::uint32_t x0 = data[0];
  const std::uint32_t y0 = data[1];
  const std::uint32_t x1 = x0 + data[2] % 16;
  const std::uint32_t y1 = y0 + data[3] % 16;
  const std::uint32_t palindex = data[4] % 8;
  const std::uint32_t other = data[5] % 8;

  (void)palette_entries_for_chart(chart);
  (void)project_stitch_counts(chart);
  (void)inspect_chart_cell(chart, x0, y0, data[6] % 2 ? "DMC" : "Anchor");
  switch (data[7] % 8) {
    case 0: (void)flood_fill_in_chart(chart, x0, y0, palindex); break;
    case 1: (void)paint_rect_in_chart(chart, x0, y0, x1, y1, palindex); break;
    case 2: (void)reassign_cell_in_chart(chart, x0, y0, palindex); break;
    case 3: unset_cell_in_chart(chart, x0, y0); break;
    case 4: (void)remove_cluster_in_chart(chart, palindex, data[6] % 2 ? std::optional<std::uint32_t>(other)
                                                                          : std::nullopt); break;
    case 5: (void)add_cluster_in_chart(chart, "DMC", "310", text.substr(0, 2)); break;
    case 6: (void)rebind_chart_to_brand(chart, data[6] % 2 ? "Anchor" : "DMC"); break;
    default: (void)update_cluster_in_chart(chart, palindex, std::string("DMC 310"), std::nullopt,
                                           std::nullopt, std::string(text.substr(0, 8))); break;
  }
  (void)palette_entries_for_chart(chart);
  (void)write_oxs_string(chart);
  return 0;
}

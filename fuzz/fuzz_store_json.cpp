// Feeds arbitrary text to the readers of the three store files. Whatever a
// reader accepts must be written back and read again to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/utf8.h"
#include "engine/stores/store_files.h"
#include "engine/stores/store_json.h"

namespace {

template <class Doc, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto doc = read(text);
  if (!doc.ok()) return;
  auto written = write(*doc);
  if (!written.ok()) std::abort();
  auto again = read(*written);
  if (!again.ok() || !(*again == *doc)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The store files are checked for UTF-8 before they are parsed.
  if (!velmorin::is_utf8(text)) return 0;
  round_trip<velmorin::InventoryDoc>(text, velmorin::read_inventory_json, velmorin::write_inventory_json);
  round_trip<velmorin::PatternInventoryDoc>(text, velmorin::read_pattern_inventory_json,
                                            velmorin::write_pattern_inventory_json);
  const velmorin::RecentRows rows = velmorin::read_recent_json(text);
  auto written = velmorin::write_recent_json(rows.rows);
  if (!written.ok()) std::abort();
  const velmorin::RecentRows again = velmorin::read_recent_json(*written);
  if (again.unreadable || again.rows != rows.rows) std::abort();
  return 0;
}

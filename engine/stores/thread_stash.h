#pragma once
// The thread stash: the threads the user owns or wants, one InventoryItem per
// (brand, code), kept in "inventory.json" in the data directory. Every change
// is one load, change and save under the stash lock; every function returns
// the whole stash after the call. Errors are texts led by "[io_error]" (the
// store file) or "[bad_option]" (a quantity that is not a finite number).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"
#include "engine/stores/store_records.h"

namespace velmorin {

// How far the stash covers one palette entry of a chart.
struct PaletteInventoryStatus {
  uint32_t palindex = 0;
  bool owned = false;
  bool low = false;
  bool wishlist = false;
  double quantity = 0;

  bool operator==(const PaletteInventoryStatus&) const = default;
};

// Adds skeins to the stored thread with the same key (merging the other
// fields), or appends a new thread; a new thread with a negative quantity is
// dropped without writing. The update time is the stores' clock.
Result<std::vector<InventoryItem>, std::string> inventory_add(InventoryItem item);

// Replaces the first stored thread with the same key, in place, or appends;
// always writes.
Result<std::vector<InventoryItem>, std::string> inventory_upsert(InventoryItem item);

// Removes every thread with the key; writes only when one was removed.
Result<std::vector<InventoryItem>, std::string> inventory_remove(std::string_view brand,
                                                                 std::string_view code);

// The whole stash in file order.
Result<std::vector<InventoryItem>, std::string> inventory_list();

// One row per palette entry, in palette order: the cloth (index 0) as zeros,
// every other entry looked up by the brand and code of its number.
Result<std::vector<PaletteInventoryStatus>, std::string> inventory_match_palette_items(
    const std::vector<PaletteItem>& palette);

// --- Operations on a loaded list --------------------------------------------

// The merge of inventory_add (its time already set); true when the list
// changed.
bool inventory_merge_add(std::vector<InventoryItem>& items, const InventoryItem& item);

// Replaces the first item with the same key or appends; true when appended.
bool upsert_inventory_item(std::vector<InventoryItem>& items, const InventoryItem& item);

// Removes every item with the key; true when one was removed.
bool remove_inventory_item(std::vector<InventoryItem>& items, std::string_view brand, std::string_view code);

// The first item with the key, or null.
const InventoryItem* find_inventory_item(const std::vector<InventoryItem>& items, std::string_view brand,
                                         std::string_view code);

// A palette number split at its last space into (brand, code), each trimmed:
// "DMC 310" gives ("DMC", "310"), "310" gives ("", "310").
std::pair<std::string, std::string> split_palette_number(std::string_view number);

// The stash state of one palette entry against a loaded stash.
PaletteInventoryStatus palette_inventory_status(const PaletteItem& entry,
                                                const std::vector<InventoryItem>& items);

}  // namespace velmorin

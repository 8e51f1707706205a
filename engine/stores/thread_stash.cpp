/*
 * Edits and queries the thread list kept in one JSON file. Each changing call passes change_stash
 * a callback that edits the loaded items through a list function such as inventory_merge_add, and
 * the callback's bool tells whether the list has to be written. The list functions touch neither
 * file nor lock, so they also work on a list already in memory. Reading goes through
 * inventory_list, which the palette match uses as well.
 */
#include "engine/stores/thread_stash.h"

#include <cmath>
#include <mutex>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"
#include "engine/stores/store_files.h"
#include "engine/stores/store_round.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStashFileName = "inventory.json";

std::mutex& stash_lock() {
  static std::mutex lock;
  return lock;
}

using Items = std::vector<InventoryItem>;

bool same_key(const InventoryItem& item, std::string_view brand, std::string_view code) {
  return ascii_equal_ignoring_case(item.brand, brand) && ascii_equal_ignoring_case(item.code, code);
}

// A quantity or threshold that is not finite would be written as null, which
// the reader refuses: the whole stash would stop loading.
Result<void, std::string> check_finite(const InventoryItem& item, std::string_view function) {
  const auto refuse = [&](std::string_view field, double value) {
    return fail(kind_message(ErrorKind::BadOption, std::string(function) + ": " + std::string(field) + " " +
                                                       std::to_string(value) + " is not a finite number"));
  };
  if (!std::isfinite(item.quantity_skeins)) return refuse("quantity_skeins", item.quantity_skeins);
  if (!std::isfinite(item.low_stock_threshold)) return refuse("low_stock_threshold", item.low_stock_threshold);
  return {};
}

Result<fs::path, std::string> stash_path() {
  auto path = data_file_path(kStashFileName);
  if (!path) return fail(kind_message(ErrorKind::IoError, path.error()));
  return path;
}

Result<InventoryDoc, std::string> load_stash(const fs::path& path) {
  auto doc = load_inventory(path);
  if (!doc) return fail(kind_error(ErrorKind::IoError, "loading inventory " + path_text(path), doc.error()));
  return doc;
}

Result<void, std::string> save_stash(InventoryDoc& doc, const fs::path& path) {
  if (auto saved = save_inventory(doc, path); !saved) {
    return fail(kind_error(ErrorKind::IoError, "writing inventory " + path_text(path), saved.error()));
  }
  return {};
}

constexpr StoreFileSteps<InventoryDoc> kStashSteps{stash_path, load_stash, save_stash};

// A change of the stash's items in the stores' round; answers the items.
template <class Change>
Result<Items, std::string> change_stash(Change&& change) {
  // The callback runs under the stash lock, so it must not call inventory_add, inventory_upsert or
  // inventory_remove: std::mutex is not recursive.
  auto doc = change_store(stash_lock(), kStashSteps, [&](InventoryDoc& d) { return change(d.items); });
  if (!doc) return fail(std::move(doc).error());
  return std::move(doc->items);
}

}  // namespace

// Merges into the first match only. Name and colour just fill gaps, while a location or note that
// is given replaces the stored one, so empty fields in the added item never erase anything.
bool inventory_merge_add(Items& items, const InventoryItem& item) {
  for (InventoryItem& stored : items) {
    if (!same_key(stored, item.brand, item.code)) continue;
    const double sum = stored.quantity_skeins + item.quantity_skeins;
    // Taking out more than is stored stops at zero: 2 plus -5 gives -3, kept as 0. The thread
    // stays in the list with its notes and threshold.
    stored.quantity_skeins = sum > 0 ? sum : 0;  // NaN is not above 0 either
    if (stored.name.empty()) stored.name = item.name;
    if (stored.color_hex.empty()) stored.color_hex = item.color_hex;
    if (!item.storage_location.empty()) stored.storage_location = item.storage_location;
    if (!item.notes.empty()) stored.notes = item.notes;
    if (item.low_stock_threshold > 0) stored.low_stock_threshold = item.low_stock_threshold;
    // Adding real skeins ends a wish, but a zero or negative amount leaves the flag as it was.
    if (item.wishlist) {
      stored.wishlist = true;
    } else if (item.quantity_skeins > 0) {
      stored.wishlist = false;
    }
    stored.updated_at_epoch = item.updated_at_epoch;
    return true;
  }
  // Zero passes, so a thread can be listed before any skein is owned.
  if (item.quantity_skeins < 0) return false;
  items.push_back(item);
  return true;
}

// Unlike the merge, this overwrites the whole item, so empty fields and a zero threshold do clear
// the stored values.
bool upsert_inventory_item(Items& items, const InventoryItem& item) {
  for (InventoryItem& stored : items) {
    if (same_key(stored, item.brand, item.code)) {
      stored = item;
      return false;
    }
  }
  items.push_back(item);
  return true;
}

// The views must not point into an item of this list, because erasing moves items while the key is
// still being compared.
bool remove_inventory_item(Items& items, std::string_view brand, std::string_view code) {
  return std::erase_if(items, [&](const InventoryItem& item) { return same_key(item, brand, code); }) > 0;
}

// The pointer refers into the vector and is invalid once an item is appended or removed.
const InventoryItem* find_inventory_item(const Items& items, std::string_view brand, std::string_view code) {
  for (const InventoryItem& item : items) {
    if (same_key(item, brand, code)) return &item;
  }
  return nullptr;
}

std::pair<std::string, std::string> split_palette_number(std::string_view number) {
  // Splitting at the last space keeps brands of several words whole: "Classic Colorworks 123"
  // gives "Classic Colorworks" and "123".
  const size_t space = number.rfind(' ');
  if (space == std::string_view::npos) return {"", std::string(trim_unicode_white_space(number))};
  return {std::string(trim_unicode_white_space(number.substr(0, space))),
          std::string(trim_unicode_white_space(number.substr(space + 1)))};
}

PaletteInventoryStatus palette_inventory_status(const PaletteItem& entry, const Items& items) {
  PaletteInventoryStatus status;
  status.palindex = entry.index;
  if (entry.index == 0) return status;
  const auto [brand, code] = split_palette_number(entry.number);
  const InventoryItem* item = find_inventory_item(items, brand, code);
  if (item == nullptr) return status;
  status.quantity = item->quantity_skeins;
  status.wishlist = item->wishlist;
  status.owned = !item->wishlist && item->quantity_skeins > 0;
  // Low requires owned, so a thread at 0 is not low. With a threshold of 1, 0.5 skeins is low and
  // exactly 1 is not.
  status.low = status.owned && item->low_stock_threshold > 0 && item->quantity_skeins < item->low_stock_threshold;
  return status;
}

Result<Items, std::string> inventory_add(InventoryItem item) {
  if (auto ok = check_finite(item, "inventory_add"); !ok) return fail(std::move(ok).error());
  item.updated_at_epoch = unix_seconds(store_now());
  return change_stash([&](Items& items) -> Result<bool, std::string> {
    const InventoryItem* stored = find_inventory_item(items, item.brand, item.code);
    // Two finite amounts can still overflow: 1e308 plus 1e308 is infinity, which check_finite
    // cannot foresee. A sum of negative infinity needs no refusal, since the merge turns it into
    // 0.
    if (stored != nullptr && std::isinf(stored->quantity_skeins + item.quantity_skeins) &&
        stored->quantity_skeins + item.quantity_skeins > 0) {
      return fail(kind_message(ErrorKind::BadOption, "inventory_add: adding " +
                                                         std::to_string(item.quantity_skeins) +
                                                         " skeins overflows the stored quantity"));
    }
    return inventory_merge_add(items, item);
  });
}

Result<Items, std::string> inventory_upsert(InventoryItem item) {
  if (auto ok = check_finite(item, "inventory_upsert"); !ok) return fail(std::move(ok).error());
  item.updated_at_epoch = unix_seconds(store_now());
  return change_stash([&](Items& items) -> Result<bool, std::string> {
    upsert_inventory_item(items, item);
    // The result of upsert_inventory_item means appended, not changed; returning it would leave a
    // replacement unsaved.
    return true;
  });
}

Result<Items, std::string> inventory_remove(std::string_view brand, std::string_view code) {
  return change_stash([&](Items& items) -> Result<bool, std::string> {
    return remove_inventory_item(items, brand, code);
  });
}

// Takes no lock, so the list may be outdated by the time it is used; changes belong in
// change_stash.
Result<Items, std::string> inventory_list() {
  auto path = stash_path();
  if (!path) return fail(std::move(path).error());
  auto doc = load_stash(*path);
  if (!doc) return fail(std::move(doc).error());
  return std::move(doc->items);
}

Result<std::vector<PaletteInventoryStatus>, std::string> inventory_match_palette_items(
    const std::vector<PaletteItem>& palette) {
  // One load serves the whole palette, so all rows describe the same state of the stash.
  auto items = inventory_list();
  if (!items) return fail(std::move(items).error());
  std::vector<PaletteInventoryStatus> rows;
  rows.reserve(palette.size());
  for (const PaletteItem& entry : palette) rows.push_back(palette_inventory_status(entry, *items));
  return rows;
}

}  // namespace velmorin

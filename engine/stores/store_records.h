#pragma once
// The records of the engine's store files, each declared once: its fields,
// their JSON keys in writing order and whether a key may be absent. The
// reader, the writer and the tests all work from these declarations.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velmorin {

// One thread of the stash ("inventory.json"); also the bridge record.
struct InventoryItem {
  std::string brand;
  std::string code;
  std::string name;
  std::string color_hex;
  double quantity_skeins = 0;
  std::string storage_location;
  double low_stock_threshold = 0;
  std::string notes;
  bool wishlist = false;
  int64_t updated_at_epoch = 0;

  bool operator==(const InventoryItem&) const = default;
};

// One pattern of the pattern library ("pattern_inventory.json"); also the
// bridge record.
struct PatternEntry {
  std::string id;
  std::string title;
  std::string designer;
  std::string source;
  std::string status;
  std::vector<std::string> tags;
  std::string notes;
  std::string oxs_path;
  std::string photo_path;
  std::string date_acquired;
  std::string fabric;
  std::string finished_size;
  int64_t updated_at_epoch = 0;

  bool operator==(const PatternEntry&) const = default;
};

// One row of "recent.json" as stored: the path relative to the data directory
// when it lies inside it.
struct StoredRecent {
  std::string path;
  std::string display_name;
  uint64_t opened_at_epoch = 0;

  bool operator==(const StoredRecent&) const = default;
};

// Whole content of "inventory.json". The version is kept as read.
struct InventoryDoc {
  uint32_t version = 1;
  std::vector<InventoryItem> items;

  bool operator==(const InventoryDoc&) const = default;
};

// Whole content of "pattern_inventory.json".
struct PatternInventoryDoc {
  uint32_t version = 1;
  std::vector<PatternEntry> items;

  bool operator==(const PatternInventoryDoc&) const = default;
};

// One declared field: its JSON key, the member it fills and whether the key
// must be present when reading.
template <class Record>
struct RecordField {
  using Member = std::variant<std::string Record::*, double Record::*, bool Record::*,
                              int64_t Record::*, uint64_t Record::*,
                              std::vector<std::string> Record::*>;
  const char* key;
  Member member;
  bool required;
};

// The declared fields, in writing order.
std::span<const RecordField<InventoryItem>> inventory_item_fields();
std::span<const RecordField<PatternEntry>> pattern_entry_fields();
std::span<const RecordField<StoredRecent>> stored_recent_fields();

}  // namespace velmorin

/*
 * Ties the JSON keys of the store records to the struct members they fill. Each table row holds a
 * key, a pointer to member and the required flag, and the variant in RecordField keeps the
 * member's type so that generic code can visit it. The accessors at the end return spans over
 * these constant tables, which live as long as the program.
 */
#include "engine/stores/store_records.h"

#include <array>

namespace velmorin {

namespace {

using ItemField = RecordField<InventoryItem>;
using EntryField = RecordField<PatternEntry>;
using RecentField = RecordField<StoredRecent>;

// Row order is the order in which keys are written. The array size must follow the rows: too many
// fail to compile, while too few leave trailing rows with a null key.
const std::array<ItemField, 10> kInventoryItemFields{{
    {"brand", &InventoryItem::brand, true},
    {"code", &InventoryItem::code, true},
    {"name", &InventoryItem::name, true},
    {"color_hex", &InventoryItem::color_hex, true},
    {"quantity_skeins", &InventoryItem::quantity_skeins, true},
    {"storage_location", &InventoryItem::storage_location, false},
    {"low_stock_threshold", &InventoryItem::low_stock_threshold, false},
    {"notes", &InventoryItem::notes, false},
    {"wishlist", &InventoryItem::wishlist, false},
    {"updated_at_epoch", &InventoryItem::updated_at_epoch, false},
}};

// Only "id" and "title" must be present. A member added to PatternEntry takes part in its
// operator== at once but has no JSON key until it gets a row here.
const std::array<EntryField, 13> kPatternEntryFields{{
    {"id", &PatternEntry::id, true},
    {"title", &PatternEntry::title, true},
    {"designer", &PatternEntry::designer, false},
    {"source", &PatternEntry::source, false},
    {"status", &PatternEntry::status, false},
    {"tags", &PatternEntry::tags, false},
    {"notes", &PatternEntry::notes, false},
    {"oxs_path", &PatternEntry::oxs_path, false},
    {"photo_path", &PatternEntry::photo_path, false},
    {"date_acquired", &PatternEntry::date_acquired, false},
    {"fabric", &PatternEntry::fabric, false},
    {"finished_size", &PatternEntry::finished_size, false},
    {"updated_at_epoch", &PatternEntry::updated_at_epoch, false},
}};

// All three keys are required, the time included, unlike "updated_at_epoch" in the other two
// tables.
const std::array<RecentField, 3> kStoredRecentFields{{
    {"path", &StoredRecent::path, true},
    {"display_name", &StoredRecent::display_name, true},
    {"opened_at_epoch", &StoredRecent::opened_at_epoch, true},
}};

}  // namespace

std::span<const RecordField<InventoryItem>> inventory_item_fields() { return kInventoryItemFields; }
std::span<const RecordField<PatternEntry>> pattern_entry_fields() { return kPatternEntryFields; }
std::span<const RecordField<StoredRecent>> stored_recent_fields() { return kStoredRecentFields; }

}  // namespace velmorin

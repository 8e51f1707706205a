#pragma once
// Reading and writing the engine's three store files: the two inventories are
// whole documents written pretty-printed, the recent list a bare array written
// compact. Every save replaces its file atomically. None of these operations
// takes a store lock: each store serialises its own file.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/stores/store_records.h"

namespace velmorin {

// --- Text forms -----------------------------------------------------------

// Parses the text of "inventory.json". The error is the reader's description
// with its position ("missing field `name` at line 3 column 5").
Result<InventoryDoc, std::string> read_inventory_json(std::string_view text);
Result<PatternInventoryDoc, std::string> read_pattern_inventory_json(std::string_view text);

// The pretty form of a document: every key in declared order, no final line
// feed. Fails on text that is not UTF-8 or a number that is not finite.
Result<std::string, std::string> write_inventory_json(const InventoryDoc& doc);
Result<std::string, std::string> write_pattern_inventory_json(const PatternInventoryDoc& doc);

// The rows of "recent.json" that read; `unreadable` tells that the text was
// not an array or that some element was skipped.
struct RecentRows {
  std::vector<StoredRecent> rows;
  bool unreadable = false;
};
RecentRows read_recent_json(std::string_view text);

// The compact form of the recent list.
Result<std::string, std::string> write_recent_json(std::span<const StoredRecent> rows);

// --- Files ----------------------------------------------------------------

// The whole file as UTF-8 text; none when the file system has no metadata for
// the path (above all a missing file). Errors: the operating system's text, or
// "stream did not contain valid UTF-8".
Result<std::optional<std::string>, std::string> read_store_text(const std::filesystem::path& path);

// Replaces the target with the bytes through a flushed temporary file beside
// it; on failure the temporary file is gone and the target untouched.
Result<void, std::string> replace_store_file(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             std::string_view fallback_name);

// A missing file gives a new document (version 1, no items). Parse faults
// come back as "parsing inventory JSON: <description> at line <n> column <m>".
Result<InventoryDoc, std::string> load_inventory(const std::filesystem::path& path);
Result<PatternInventoryDoc, std::string> load_pattern_inventory(const std::filesystem::path& path);

// Creates the parent folder when missing, then replaces the file atomically.
// Errors: the folder's creation error, "serializing inventory: <cause>", or
// the write or rename error.
Result<void, std::string> save_inventory(const InventoryDoc& doc, const std::filesystem::path& path);
Result<void, std::string> save_pattern_inventory(const PatternInventoryDoc& doc,
                                                 const std::filesystem::path& path);

}  // namespace velmorin

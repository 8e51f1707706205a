#pragma once
// The pattern inventory: the user's library of patterns, one PatternEntry per
// id, kept in "pattern_inventory.json" in the data directory. Chart and photo
// paths inside the data directory are stored relative to it and come back
// absolute, relinked into the library or photo folder when the file has gone
// missing. Every change is one load, change and save under the pattern lock;
// every function returns the whole inventory. Errors are texts led by
// "[io_error]".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/stores/store_records.h"

namespace velmorin {

// Stores the entry (a fresh id when its id is blank), replacing the first
// entry with an equal id in place or appending it, stamped with the stores'
// clock.
Result<std::vector<PatternEntry>, std::string> pattern_upsert(PatternEntry entry);

// Removes every entry whose id equals the given one (ASCII case ignored, not
// trimmed); writes only when one was removed.
Result<std::vector<PatternEntry>, std::string> pattern_remove(std::string_view id);

// The whole inventory in file order.
Result<std::vector<PatternEntry>, std::string> pattern_list();

// --- Operations on a loaded list --------------------------------------------

// Replaces the first entry with an equal id or appends; true when appended.
bool upsert_pattern_entry(std::vector<PatternEntry>& entries, const PatternEntry& entry);

// Removes every entry with an equal id; true when one was removed.
bool remove_pattern_entry(std::vector<PatternEntry>& entries, std::string_view id);

// The returned form of one entry's paths against the given folders.
PatternEntry resolve_pattern_paths(PatternEntry entry, std::string_view data_dir_text,
                                   std::string_view library_dir_text, std::string_view photos_dir_text);

// --- Ids ----------------------------------------------------------------------

// A new id from the stores' clock and the process-wide id counter: 32
// lower-case hexadecimal digits carrying the version 4 and variant bits of a
// random UUID.
std::string new_pattern_id();

// The generator's seed: nanoseconds since 1970 (none before 1970) and the
// counter value, mixed with fixed odd constants.
uint64_t pattern_id_seed(std::optional<uint64_t> nanos_since_epoch, uint64_t counter);

// The id grown from one seed by a 64-bit xorshift generator.
std::string pattern_id_from_seed(uint64_t seed);

}  // namespace velmorin

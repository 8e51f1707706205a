/*
 * Changes and lists the stored patterns by handing three file steps (find, load, save) and a small
 * edit to the shared change_store round. Entries are normalised before they are stored: id filled
 * in, time stamped, paths made relative. On the way out returned_form makes the paths usable
 * again, on the caller's copy only. The list operations and the id generator work on plain values
 * and touch no file.
 */
#include "engine/stores/pattern_inventory.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"
#include "engine/stores/store_files.h"
#include "engine/stores/store_paths.h"
#include "engine/stores/store_round.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPatternFileName = "pattern_inventory.json";

std::mutex& pattern_lock() {
  static std::mutex lock;
  return lock;
}

// Starts at 0 in every run; it tells apart ids made at the same clock reading within one process.
std::atomic<uint64_t> g_id_counter{0};

using Entries = std::vector<PatternEntry>;

// Finding the path also creates the data directory when it is missing, so this step can fail with
// a disk error.
Result<fs::path, std::string> pattern_path() {
  auto path = data_file_path(kPatternFileName);
  if (!path) return fail(kind_message(ErrorKind::IoError, path.error()));
  return path;
}

Result<PatternInventoryDoc, std::string> load_patterns(const fs::path& path) {
  auto doc = load_pattern_inventory(path);
  if (!doc) return fail(kind_error(ErrorKind::IoError, "loading pattern inventory " + path_text(path), doc.error()));
  return doc;
}

Result<void, std::string> save_patterns(PatternInventoryDoc& doc, const fs::path& path) {
  if (auto saved = save_pattern_inventory(doc, path); !saved) {
    return fail(kind_error(ErrorKind::IoError, "writing pattern inventory " + path_text(path), saved.error()));
  }
  return {};
}

constexpr StoreFileSteps<PatternInventoryDoc> kPatternSteps{pattern_path, load_patterns, save_patterns};

// The folder texts are worked out once for the whole list. A relinked path is not written back
// here, so the search for a missing file happens again on the next call.
Entries returned_form(Entries entries) {
  const std::string base = path_text(data_dir());
  const std::string library = path_text(library_dir());
  const std::string photos = path_text(photos_dir());
  for (PatternEntry& entry : entries) entry = resolve_pattern_paths(std::move(entry), base, library, photos);
  return entries;
}

}  // namespace

bool upsert_pattern_entry(Entries& entries, const PatternEntry& entry) {
  for (PatternEntry& stored : entries) {
    if (ascii_equal_ignoring_case(stored.id, entry.id)) {
      // The whole record is replaced, not merged, so fields the caller left at their defaults
      // overwrite stored ones, and the id takes the caller's letter case.
      stored = entry;
      return false;
    }
  }
  entries.push_back(entry);
  return true;
}

bool remove_pattern_entry(Entries& entries, std::string_view id) {
  const auto same_id = [&](const PatternEntry& entry) { return ascii_equal_ignoring_case(entry.id, id); };
  return std::erase_if(entries, same_id) > 0;
}

PatternEntry resolve_pattern_paths(PatternEntry entry, std::string_view data_dir_text,
                                   std::string_view library_dir_text, std::string_view photos_dir_text) {
  const auto resolve = [&](std::string& path, std::string_view folder) {
    // Resolve first: the check for a missing file needs the full path, as a relative one would be
    // looked up from the current directory.
    path = resolve_stored_path(path, data_dir_text);
    if (auto moved = relink_missing_file(path, folder)) path = *std::move(moved);
  };
  resolve(entry.oxs_path, library_dir_text);
  resolve(entry.photo_path, photos_dir_text);
  return entry;
}

uint64_t pattern_id_seed(std::optional<uint64_t> nanos_since_epoch, uint64_t counter) {
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  if (nanos_since_epoch) seed ^= *nanos_since_epoch;
  // The product wraps modulo 2^64. Because the multiplier is odd, different counters give
  // different products, so two ids made at the same nanosecond still start from different seeds.
  return seed ^ (counter * 0xD1B54A32D192ED03ULL);
}

std::string pattern_id_from_seed(uint64_t seed) {
  unsigned char bytes[16];
  // A seed of 0 would stay 0 through every shift and xor, leaving only the fixed bits below in the
  // id.
  uint64_t x = seed;
  for (unsigned char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<unsigned char>(x & 0xFF);
  }
  // Overwrites the high four bits with 4: a byte 0xA7 becomes 0x47, so digit 13 of the id is "4".
  // The next line keeps six bits and sets the top two to binary 10: 0xFF becomes 0xBF, so digit 17
  // is one of 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (const unsigned char byte : bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0F];
  }
  return id;
}

std::string new_pattern_id() {
  const auto since = store_now().time_since_epoch();
  std::optional<uint64_t> nanos;
  if (since.count() >= 0) {
    // Whole seconds times 1e9 plus the nanoseconds, wrapping.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    // Done in unsigned arithmetic, so a far-off clock time wraps instead of overflowing a signed
    // count.
    nanos = static_cast<uint64_t>(seconds.count()) * 1000000000ULL + static_cast<uint64_t>(rest.count());
  }
  // Relaxed order is enough: each caller needs a distinct number, and no other data is published
  // through the counter.
  return pattern_id_from_seed(pattern_id_seed(nanos, g_id_counter.fetch_add(1, std::memory_order_relaxed)));
}

Result<Entries, std::string> pattern_upsert(PatternEntry entry) {
  // Trimming serves only this test; an id with text in it is stored with its surrounding spaces.
  if (trim_unicode_white_space(entry.id).empty()) entry.id = new_pattern_id();
  entry.updated_at_epoch = unix_seconds(store_now());
  const std::string base = path_text(data_dir());
  entry.oxs_path = path_relative_to(entry.oxs_path, base);
  entry.photo_path = path_relative_to(entry.photo_path, base);

  auto doc = change_store(pattern_lock(), kPatternSteps, [&](PatternInventoryDoc& d) -> Result<bool, std::string> {
    upsert_pattern_entry(d.items, entry);
    // An upsert counts as a change even when the entry is the same as before, since its time stamp
    // is new.
    return true;
  });
  if (!doc) return fail(std::move(doc).error());
  return returned_form(std::move(doc->items));
}

Result<Entries, std::string> pattern_remove(std::string_view id) {
  auto doc = change_store(pattern_lock(), kPatternSteps, [&](PatternInventoryDoc& d) -> Result<bool, std::string> {
    // The result doubles as the answer to whether the file needs writing.
    return remove_pattern_entry(d.items, id);
  });
  if (!doc) return fail(std::move(doc).error());
  return returned_form(std::move(doc->items));
}

// Writes nothing and does not take the pattern lock.
Result<Entries, std::string> pattern_list() {
  auto path = pattern_path();
  if (!path) return fail(std::move(path).error());
  auto doc = load_patterns(*path);
  if (!doc) return fail(std::move(doc).error());
  return returned_form(std::move(doc->items));
}

}  // namespace velmorin

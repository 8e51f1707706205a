/*
 * Converts the store files between bytes on disk and typed records. Reading goes from
 * read_store_text through parse_json to visit_record, which matches values to a record's field
 * table, and decode_member, which checks each type and assigns it; writing walks the same tables
 * in the other direction. The two inventory documents are strict: one bad value fails the whole
 * load. The recent list is lenient: a bad row is skipped and flagged. Faults carry the position in
 * the text, so a hand-edited file can be mended.
 */
#include "engine/stores/store_files.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "engine/core/utf8.h"
#include "engine/platform/atomic_write.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_json.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

// How a value of the wrong kind is named in a fault, after the JSON reader
// habit: `invalid type: string "abc", expected f64`.
std::string describe_value(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
    case JsonValue::Kind::number:
      // `text` is the number's own spelling, so the fault shows what the file holds.
      return (value.integral ? "integer `" : "floating point `") + value.text + "`";
    case JsonValue::Kind::string:
      return "string \"" + value.text + "\"";
    case JsonValue::Kind::array:
      return "sequence";
    case JsonValue::Kind::object:
      return "map";
  }
  // Reached only if `kind` holds none of the enumerators above.
  return "value";
}

// For a value of the wrong kind; invalid_value below is for the right kind with a number that does
// not fit.
std::string invalid_type(const JsonValue& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected) +
         json_position_suffix(value.end);
}

std::string invalid_value(const JsonValue& value, std::string_view expected) {
  return "invalid value: " + describe_value(value) + ", expected " + std::string(expected) +
         json_position_suffix(value.end);
}

// Integers accept only numbers written without fraction or exponent that fit
// the target type.
template <class Int>
Result<Int, std::string> decode_integer(const JsonValue& value, std::string_view type_name) {
  if (value.kind != JsonValue::Kind::number) return fail(invalid_type(value, type_name));
  Int out{};
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  // A number such as 3.0 stops here as a wrong type, even though its value is whole.
  if (!value.integral) return fail(invalid_type(value, type_name));
  const auto [ptr, ec] = std::from_chars(first, last, out);
  // For u32, both 4294967296 (too large) and -1 (from_chars takes no minus sign for unsigned
  // types) end here as invalid values. Comparing `ptr` with `last` makes sure the whole text was
  // used.
  if (ec != std::errc() || ptr != last) return fail(invalid_value(value, type_name));
  return out;
}

using DecodeResult = Result<void, std::string>;

template <class Record>
DecodeResult decode_member(const JsonValue& value, Record& record,
                           const typename RecordField<Record>::Member& member) {
  // The variant's pointer-to-member type selects the overload, so the field table alone decides
  // which JSON kind is accepted. A new member type needs an overload here and in write_record, or
  // std::visit will not compile. Each overload assigns only after its checks have passed.
  struct Visitor {
    const JsonValue& value;
    Record& record;
    DecodeResult operator()(std::string Record::*m) const {
      if (value.kind != JsonValue::Kind::string) return fail(invalid_type(value, "a string"));
      record.*m = value.text;
      return {};
    }
    DecodeResult operator()(double Record::*m) const {
      // Whole numbers are accepted as well: a plain 3 is good for a double field.
      if (value.kind != JsonValue::Kind::number) return fail(invalid_type(value, "f64"));
      record.*m = json_number_value(value);
      return {};
    }
    DecodeResult operator()(bool Record::*m) const {
      if (value.kind != JsonValue::Kind::boolean) return fail(invalid_type(value, "a boolean"));
      record.*m = value.boolean;
      return {};
    }
    DecodeResult operator()(int64_t Record::*m) const {
      auto n = decode_integer<int64_t>(value, "i64");
      if (!n) return fail(std::move(n).error());
      record.*m = *n;
      return {};
    }
    DecodeResult operator()(uint64_t Record::*m) const {
      auto n = decode_integer<uint64_t>(value, "u64");
      if (!n) return fail(std::move(n).error());
      record.*m = *n;
      return {};
    }
    DecodeResult operator()(std::vector<std::string> Record::*m) const {
      if (value.kind != JsonValue::Kind::array) return fail(invalid_type(value, "a sequence"));
      // Gathered apart and moved in at the end, so the list replaces the field's default instead
      // of adding to it, and a bad item leaves the field untouched.
      std::vector<std::string> texts;
      for (const JsonValue& item : value.items) {
        if (item.kind != JsonValue::Kind::string) return fail(invalid_type(item, "a string"));
        texts.push_back(item.text);
      }
      record.*m = std::move(texts);
      return {};
    }
  };
  return std::visit(Visitor{value, record}, member);
}

// One declared slot of a record: its key and whether it must be present.
struct Slot {
  const char* key;
  bool required;
};

// The inventory documents refuse a key given twice; rows of the recent list let the last one win.
enum class RepeatedKeys { refused, last_counts };

// Walks a record given either as an object (keys matched exactly, unknown keys
// ignored) or as an array of its values in declared order, and hands each
// value to `decode(slot index, value)`.
template <class Decode>
DecodeResult visit_record(const JsonValue& value, std::span<const Slot> slots,
                          std::string_view record_name, RepeatedKeys repeated, Decode&& decode) {
  const std::string expected = "struct " + std::string(record_name);
  if (value.kind == JsonValue::Kind::array) {
    // Extra values are refused because they have no slot to go to: a document has two slots, so
    // [1, [], 0] fails with "invalid length 3".
    if (value.items.size() > slots.size()) {
      return fail("invalid length " + std::to_string(value.items.size()) +
                  ", expected fewer elements in array" + json_position_suffix(value.end));
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      if (i >= value.items.size()) {
        if (slots[i].required) {
          return fail("invalid length " + std::to_string(value.items.size()) + ", expected " +
                      expected + " with " + std::to_string(slots.size()) + " elements" +
                      json_position_suffix(value.end));
        }
        // A missing optional value is not decoded, so the record keeps its default. The document
        // [1] therefore sets the version and leaves the items empty.
        continue;
      }
      if (auto r = decode(i, value.items[i]); !r) return r;
    }
    return {};
  }
  if (value.kind != JsonValue::Kind::object) return fail(invalid_type(value, expected));

  // Keys are gathered first and decoded afterwards in slot order. A repeated key is thus refused
  // before any value is decoded, and where the last one counts, an earlier value of the wrong type
  // does no harm. The pointers refer into `value`, which outlives them.
  std::vector<const JsonValue*> found(slots.size(), nullptr);
  for (const JsonMember& member : value.members) {
    for (size_t i = 0; i < slots.size(); ++i) {
      // A key that matches no slot falls out of the inner loop and is ignored.
      if (member.key != slots[i].key) continue;
      if (found[i] != nullptr && repeated == RepeatedKeys::refused) {
        return fail("duplicate field `" + member.key + "`" + json_position_suffix(member.key_end));
      }
      found[i] = &member.value;
      break;
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (found[i] == nullptr) {
      if (slots[i].required) {
        return fail("missing field `" + std::string(slots[i].key) + "`" + json_position_suffix(value.end));
      }
      continue;
    }
    if (auto r = decode(i, *found[i]); !r) return r;
  }
  return {};
}

// Keeps the order of the field table, because decode_record uses a slot's index to find the field
// it came from.
template <class Record>
std::vector<Slot> slots_of(std::span<const RecordField<Record>> fields) {
  std::vector<Slot> slots;
  slots.reserve(fields.size());
  for (const auto& field : fields) slots.push_back({field.key, field.required});
  return slots;
}

template <class Record>
Result<Record, std::string> decode_record(const JsonValue& value,
                                          std::span<const RecordField<Record>> fields,
                                          std::string_view record_name, RepeatedKeys repeated) {
  // Starts from the record's own default values, which remain wherever an optional field is
  // absent.
  Record record;
  const std::vector<Slot> slots = slots_of(fields);
  auto r = visit_record(value, slots, record_name, repeated, [&](size_t i, const JsonValue& v) {
    return decode_member(v, record, fields[i].member);
  });
  if (!r) return fail(std::move(r).error());
  return record;
}

template <class Doc, class Item>
Result<Doc, std::string> read_document(std::string_view text, std::string_view doc_name,
                                       std::string_view item_name,
                                       std::span<const RecordField<Item>> item_fields) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(std::move(parsed).error());
  Doc doc;
  // The order is fixed: the callback takes index 0 as the version and the other as the items. Both
  // are optional, so {} reads as a default document.
  static constexpr Slot kDocSlots[] = {{"version", false}, {"items", false}};
  auto r = visit_record(*parsed, kDocSlots, doc_name, RepeatedKeys::refused,
                        [&](size_t i, const JsonValue& v) -> DecodeResult {
                          if (i == 0) {
                            auto version = decode_integer<uint32_t>(v, "u32");
                            if (!version) return fail(std::move(version).error());
                            doc.version = *version;
                            return {};
                          }
                          if (v.kind != JsonValue::Kind::array) return fail(invalid_type(v, "a sequence"));
                          for (const JsonValue& element : v.items) {
                            auto item = decode_record(element, item_fields, item_name, RepeatedKeys::refused);
                            // The first bad item ends the load, and nothing of the half-built
                            // document is returned.
                            if (!item) return fail(std::move(item).error());
                            doc.items.push_back(std::move(*item));
                          }
                          return {};
                        });
  if (!r) return fail(std::move(r).error());
  return doc;
}

// Writes each field of the table in declared order, optional ones and defaults included, under the
// keys that decoding looks for.
template <class Record>
void write_record(JsonWriter& out, const Record& record, std::span<const RecordField<Record>> fields) {
  struct Visitor {
    JsonWriter& out;
    const Record& record;
    void operator()(std::string Record::*m) const { out.string(record.*m); }
    void operator()(double Record::*m) const { out.number(record.*m); }
    void operator()(bool Record::*m) const { out.boolean(record.*m); }
    void operator()(int64_t Record::*m) const { out.integer(record.*m); }
    void operator()(uint64_t Record::*m) const { out.unsigned_integer(record.*m); }
    void operator()(std::vector<std::string> Record::*m) const {
      out.begin_array();
      for (const std::string& text : record.*m) out.string(text);
      out.end_array();
    }
  };
  out.begin_object();
  for (const auto& field : fields) {
    out.key(field.key);
    std::visit(Visitor{out, record}, field.member);
  }
  out.end_object();
}

template <class Doc, class Item>
Result<std::string, std::string> write_document(const Doc& doc,
                                                std::span<const RecordField<Item>> item_fields) {
  JsonWriter out(JsonWriter::Layout::pretty);
  out.begin_object();
  out.key("version");
  // Writes back the version that was read, or the document's default when the file gave none.
  out.unsigned_integer(doc.version);
  out.key("items");
  out.begin_array();
  for (const Item& item : doc.items) write_record(out, item, item_fields);
  out.end_array();
  out.end_object();
  // The writer remembers its error, so one check at the end covers every call above and no partial
  // text gets out.
  if (!out.error().empty()) return fail(out.error());
  return out.text();
}

// A missing file gives a default document, while a file that exists but does not read or parse is
// an error, so a damaged inventory cannot pass for an empty one.
template <class Doc>
Result<Doc, std::string> load_document(const fs::path& path, Result<Doc, std::string> (*read)(std::string_view),
                                       std::string_view what) {
  auto text = read_store_text(path);
  if (!text) return fail(std::move(text).error());
  if (!text->has_value()) return Doc{};
  auto doc = read(**text);
  if (!doc) return fail("parsing " + std::string(what) + " JSON: " + doc.error());
  return doc;
}

template <class Doc>
Result<void, std::string> save_document(const Doc& doc, const fs::path& path,
                                        Result<std::string, std::string> (*write)(const Doc&),
                                        std::string_view what, std::string_view fallback_name) {
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent, meaning the current directory, and there is nothing to
  // create.
  if (!parent.empty()) {
    if (!has_metadata(parent)) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return fail(ec.message());
    }
  }
  // Serialised in full before the target is touched, so a record that cannot be written leaves the
  // old file in place.
  auto bytes = write(doc);
  if (!bytes) return fail("serializing " + std::string(what) + ": " + bytes.error());
  return replace_store_file(path, *bytes, fallback_name);
}

}  // namespace

Result<InventoryDoc, std::string> read_inventory_json(std::string_view text) {
  return read_document<InventoryDoc>(text, "InventoryDoc", "InventoryItem", inventory_item_fields());
}

Result<PatternInventoryDoc, std::string> read_pattern_inventory_json(std::string_view text) {
  return read_document<PatternInventoryDoc>(text, "PatternInventoryDoc", "PatternEntry",
                                            pattern_entry_fields());
}

Result<std::string, std::string> write_inventory_json(const InventoryDoc& doc) {
  return write_document<InventoryDoc>(doc, inventory_item_fields());
}

Result<std::string, std::string> write_pattern_inventory_json(const PatternInventoryDoc& doc) {
  return write_document<PatternInventoryDoc>(doc, pattern_entry_fields());
}

// Returns rows and a flag instead of an error. If the second of three rows is just the number 5,
// the result is rows one and three with `unreadable` set, which tells the caller to keep the
// original bytes before rewriting.
RecentRows read_recent_json(std::string_view text) {
  RecentRows out;
  auto parsed = parse_json(text);
  // With no array there are no rows to rescue, so the whole text counts as unreadable.
  if (!parsed || parsed->kind != JsonValue::Kind::array) {
    out.unreadable = true;
    return out;
  }
  for (const JsonValue& element : parsed->items) {
    // A row given as an array must hold all three values.
    if (element.kind == JsonValue::Kind::array && element.items.size() != 3) {
      out.unreadable = true;
      continue;
    }
    auto row = decode_record(element, stored_recent_fields(), "StoredRecent", RepeatedKeys::last_counts);
    if (!row) {
      out.unreadable = true;
      continue;
    }
    out.rows.push_back(std::move(*row));
  }
  return out;
}

Result<std::string, std::string> write_recent_json(std::span<const StoredRecent> rows) {
  // One compact array without a version or a wrapping object, which is the shape read_recent_json
  // expects.
  JsonWriter out(JsonWriter::Layout::compact);
  out.begin_array();
  for (const StoredRecent& row : rows) write_record(out, row, stored_recent_fields());
  out.end_array();
  if (!out.error().empty()) return fail(out.error());
  return out.text();
}

// Three outcomes: no value when the file system shows nothing at the path, the text when it reads,
// or an error. An empty file is a value holding an empty text, not a missing file.
Result<std::optional<std::string>, std::string> read_store_text(const fs::path& path) {
  if (!has_metadata(path)) return std::optional<std::string>{};
  const auto system_text = [](int code) {
    // Code 0 would be worded as success, so a failure without a code is reported as a general
    // input/output error.
    return std::generic_category().message(code != 0 ? code : EIO);
  };
  // A named pipe or a device would hold the read up or feed it without end.
  if (auto kind = platform::entry_kind(path, true);
      kind && *kind != platform::EntryKind::Regular && *kind != platform::EntryKind::Directory) {
    // Directories are let through on purpose of the check above: opening or reading one then fails
    // with the system's own wording.
    return fail(std::string("it is ") + platform::entry_kind_text(*kind) + ", not a regular file");
  }
  // Cleared so that a value left by an earlier call is not reported as the cause of this failure.
  errno = 0;
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return fail(system_text(errno));
  std::string text;
  char buffer[16384];
  while (true) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    // A short read means the end or an error, and ferror tells which below. A file of 40000 bytes
    // arrives as 16384, 16384 and 7232 and stops there; one of exactly 16384 needs a second read
    // that returns 0.
    if (got < sizeof buffer) break;
  }
  // Taken before fclose, which may change errno.
  const int read_error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (read_error != 0) return fail(system_text(read_error));
  // Checked here once, so the JSON readers get valid UTF-8 from every store file.
  if (!is_utf8(text)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

Result<void, std::string> replace_store_file(const fs::path& target, std::string_view bytes,
                                             std::string_view fallback_name) {
  // Only the message of the write error is kept; callers put the file and the action in front of
  // it.
  if (auto written = atomic_write(target, bytes, fallback_name); !written) return fail(written.error().message);
  return {};
}

Result<InventoryDoc, std::string> load_inventory(const fs::path& path) {
  return load_document<InventoryDoc>(path, &read_inventory_json, "inventory");
}

Result<PatternInventoryDoc, std::string> load_pattern_inventory(const fs::path& path) {
  return load_document<PatternInventoryDoc>(path, &read_pattern_inventory_json, "pattern inventory");
}

Result<void, std::string> save_inventory(const InventoryDoc& doc, const fs::path& path) {
  return save_document<InventoryDoc>(doc, path, &write_inventory_json, "inventory", "inventory.json");
}

Result<void, std::string> save_pattern_inventory(const PatternInventoryDoc& doc, const fs::path& path) {
  return save_document<PatternInventoryDoc>(doc, path, &write_pattern_inventory_json, "pattern inventory",
                                            "pattern_inventory.json");
}

}  // namespace velmorin

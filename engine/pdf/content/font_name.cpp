/*
 * Shares one counted entry per font name through a mutex-guarded table: construction finds or adds
 * the entry, and release_last removes it when its count reaches 0.
 */
#include "engine/pdf/content/font_name.h"

#include <mutex>
#include <ostream>
#include <unordered_map>

namespace velmorin::pdf {

namespace {

struct NameTable {
  std::mutex lock;
  std::unordered_map<std::string_view, FontName::Entry*> entries;  // keys view their entry's text
};

// Never destroyed, so that names released during the process's exit still
// find it.
NameTable& name_table() {
  static auto* table = new NameTable();
  return *table;
}

}  // namespace

FontName::FontName(std::string_view name) {
  if (name.empty()) return;
  NameTable& table = name_table();
  std::lock_guard<std::mutex> held(table.lock);
  if (const auto found = table.entries.find(name); found != table.entries.end()) {
    m_entry = found->second;
    m_entry->refs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  auto* entry = new Entry{std::string(name)};
  // The key views the entry's own text, since the caller's characters may go away sooner.
  table.entries.emplace(entry->text, entry);
  m_entry = entry;
}

void FontName::release_last(Entry* entry) noexcept {
  NameTable& table = name_table();
  std::lock_guard<std::mutex> held(table.lock);
  // Before this lock was taken, a constructor may have found the entry and raised its count from 1
  // to 2; it then drops to 1 and the entry stays.
  if (entry->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  table.entries.erase(entry->text);
  delete entry;
}

const std::string& FontName::empty_text() noexcept {
  static const auto* text = new std::string();
  return *text;
}

std::ostream& operator<<(std::ostream& out, const FontName& name) { return out << name.str(); }

}  // namespace velmorin::pdf

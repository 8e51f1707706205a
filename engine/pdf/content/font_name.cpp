#include "engine/pdf/content/font_name.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace velmorin::pdf {

struct FontName::Entry {
  std::string text;
  // How many FontNames share this copy. It only falls to 0 with the table's
  // lock held, and the entry then leaves the table before the lock is given
  // up, so a name looked up in the table is never one being removed.
  std::atomic<std::uint64_t> refs{1};
};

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

void retain(FontName::Entry* entry) noexcept {
  if (entry != nullptr) entry->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(FontName::Entry* entry) noexcept {
  if (entry == nullptr) return;
  std::uint64_t refs = entry->refs.load(std::memory_order_relaxed);
  while (refs > 1) {
    if (entry->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return;
    }
  }
  NameTable& table = name_table();
  std::lock_guard<std::mutex> held(table.lock);
  if (entry->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  table.entries.erase(entry->text);
  delete entry;
}

const std::string& empty_text() {
  static const auto* text = new std::string();
  return *text;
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
  table.entries.emplace(entry->text, entry);
  m_entry = entry;
}

FontName::FontName(const FontName& other) noexcept : m_entry(other.m_entry) { retain(m_entry); }

FontName& FontName::operator=(const FontName& other) noexcept {
  if (m_entry != other.m_entry) {
    retain(other.m_entry);
    release(m_entry);
    m_entry = other.m_entry;
  }
  return *this;
}

FontName& FontName::operator=(FontName&& other) noexcept {
  if (this != &other) {
    release(m_entry);
    m_entry = other.m_entry;
    other.m_entry = nullptr;
  }
  return *this;
}

FontName::~FontName() { release(m_entry); }

const std::string& FontName::str() const noexcept { return m_entry != nullptr ? m_entry->text : empty_text(); }

std::ostream& operator<<(std::ostream& out, const FontName& name) { return out << name.str(); }

}  // namespace velmorin::pdf

#pragma once
// The font resource name a shown glyph carries. A page shows thousands of
// glyphs in a handful of fonts, so every FontName of one name shares one
// copy of it: a FontName is one pointer, copied with a count, compared by
// identity, and the shared copy goes when its last FontName does.

#include <atomic>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmorin::pdf {

class FontName {
 public:
  // The shared copy of one name.
  struct Entry {
    std::string text;
    // How many FontNames share this copy. It only falls to 0 with the name
    // table's lock held, and the entry then leaves the table before the lock
    // is given up, so a name found in the table is never one being removed.
    std::atomic<std::uint64_t> refs{1};
  };

  // The empty name (no font selected yet).
  FontName() noexcept = default;
  FontName(std::string_view name);  // NOLINT(google-explicit-constructor): a name stands for its text
  FontName(const std::string& name) : FontName(std::string_view(name)) {}  // NOLINT(google-explicit-constructor)
  FontName(const char* name) : FontName(std::string_view(name)) {}         // NOLINT(google-explicit-constructor)
  FontName(const FontName& other) noexcept : m_entry(other.m_entry) { retain(m_entry); }
  FontName(FontName&& other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
  FontName& operator=(const FontName& other) noexcept {
    if (m_entry != other.m_entry) {
      retain(other.m_entry);
      release(m_entry);
      m_entry = other.m_entry;
    }
    return *this;
  }
  FontName& operator=(FontName&& other) noexcept {
    if (this != &other) {
      release(m_entry);
      m_entry = other.m_entry;
      other.m_entry = nullptr;
    }
    return *this;
  }
  ~FontName() { release(m_entry); }

  const std::string& str() const noexcept { return m_entry != nullptr ? m_entry->text : empty_text(); }
  operator const std::string&() const noexcept { return str(); }  // NOLINT(google-explicit-constructor)
  bool empty() const noexcept { return m_entry == nullptr; }

  // Equal names share their copy, so identity is equality.
  friend bool operator==(const FontName& a, const FontName& b) noexcept { return a.m_entry == b.m_entry; }
  friend std::strong_ordering operator<=>(const FontName& a, const FontName& b) noexcept {
    return a.m_entry == b.m_entry ? std::strong_ordering::equal : a.str().compare(b.str()) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& out, const FontName& name);

 private:
  static void retain(Entry* entry) noexcept {
    if (entry != nullptr) entry->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Counts one holder less; the last one goes to the table (release_last).
  static void release(Entry* entry) noexcept {
    if (entry == nullptr) return;
    std::uint64_t refs = entry->refs.load(std::memory_order_relaxed);
    while (refs > 1) {
      if (entry->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return;
      }
    }
    release_last(entry);
  }
  static void release_last(Entry* entry) noexcept;
  static const std::string& empty_text() noexcept;

  Entry* m_entry = nullptr;  // null for the empty name
};

}  // namespace velmorin::pdf

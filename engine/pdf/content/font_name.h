#pragma once
// The font resource name a shown glyph carries. A page shows thousands of
// glyphs in a handful of fonts, so every FontName of one name shares one
// copy of it: a FontName is one pointer, copied with a count, compared by
// identity, and the shared copy goes when its last FontName does.

#include <compare>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmorin::pdf {

class FontName {
 public:
  // The empty name (no font selected yet).
  FontName() noexcept = default;
  FontName(std::string_view name);  // NOLINT(google-explicit-constructor): a name stands for its text
  FontName(const std::string& name) : FontName(std::string_view(name)) {}  // NOLINT(google-explicit-constructor)
  FontName(const char* name) : FontName(std::string_view(name)) {}         // NOLINT(google-explicit-constructor)
  FontName(const FontName& other) noexcept;
  FontName(FontName&& other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
  FontName& operator=(const FontName& other) noexcept;
  FontName& operator=(FontName&& other) noexcept;
  ~FontName();

  const std::string& str() const noexcept;
  operator const std::string&() const noexcept { return str(); }  // NOLINT(google-explicit-constructor)
  bool empty() const noexcept { return m_entry == nullptr; }

  // Equal names share their copy, so identity is equality.
  friend bool operator==(const FontName& a, const FontName& b) noexcept { return a.m_entry == b.m_entry; }
  friend std::strong_ordering operator<=>(const FontName& a, const FontName& b) noexcept {
    return a.m_entry == b.m_entry ? std::strong_ordering::equal : a.str().compare(b.str()) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& out, const FontName& name);

  struct Entry;

 private:
  Entry* m_entry = nullptr;  // null for the empty name
};

}  // namespace velmorin::pdf

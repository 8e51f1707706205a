#pragma once
// The objects that content-stream operands are made of: PDF's null, boolean,
// integer, real, name, string, reference, array, dictionary and (for inline
// images) stream. Strings remember whether they were written literally or in
// hexadecimal; reals are 32-bit, as the content gives them to the reader.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmorin::pdf {

class PdfValue;

struct PdfNull {
  bool operator==(const PdfNull&) const = default;
};

// A name's bytes after the slash, with #XX escapes resolved.
struct PdfName {
  std::string bytes;
  bool operator==(const PdfName&) const = default;
};

// A string's bytes (escapes or hex digits resolved) and the form it was
// written in.
struct PdfString {
  std::string bytes;
  bool hex = false;
  bool operator==(const PdfString&) const = default;
};

struct PdfReference {
  std::uint32_t object = 0;
  std::uint16_t generation = 0;
  bool operator==(const PdfReference&) const = default;
};

struct PdfArray {
  std::vector<PdfValue> items;
  bool operator==(const PdfArray&) const;
};

// Entries in the order they were first written; setting a key that is already
// there replaces its value in place.
class PdfDictionary {
 public:
  void set(std::string key, PdfValue value);
  // The value under `key`, or nullptr.
  const PdfValue* find(std::string_view key) const;
  std::size_t size() const { return m_keys.size(); }
  bool empty() const { return m_keys.empty(); }
  const std::string& key(std::size_t i) const { return m_keys[i]; }
  const PdfValue& value(std::size_t i) const;
  bool operator==(const PdfDictionary&) const;

 private:
  std::size_t index_of(std::string_view key) const;

  std::vector<std::string> m_keys;
  std::vector<PdfValue> m_values;
  // Key positions, kept once the dictionary is large enough that a linear
  // search would make building it quadratic.
  std::map<std::string, std::size_t, std::less<>> m_index;
};

struct PdfStream {
  PdfDictionary dictionary;
  std::vector<std::uint8_t> data;
  bool operator==(const PdfStream&) const;
};

class PdfValue {
 public:
  using Variant = std::variant<PdfNull, bool, std::int64_t, float, PdfName, PdfString, PdfReference, PdfArray,
                               PdfDictionary, PdfStream>;

  // Null. Written out so that a new value is not zero-filled first.
  PdfValue() noexcept : m_value(PdfNull{}) {}
  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, PdfValue>>>
  PdfValue(T&& value) : m_value(std::forward<T>(value)) {}

  const Variant& variant() const { return m_value; }
  Variant& variant() { return m_value; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(m_value); }
  // The alternative `T`, or nullptr when the value holds another kind.
  template <class T>
  const T* get() const { return std::get_if<T>(&m_value); }

  bool is_number() const { return is<std::int64_t>() || is<float>(); }
  // An integer or a real as a float; nothing for other kinds.
  bool number(float& out) const;

  bool operator==(const PdfValue&) const = default;

 private:
  Variant m_value;
};

}  // namespace velmorin::pdf

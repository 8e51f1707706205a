/*
 * Gives the PDF value types their lookup, insertion, equality and numeric conversion. A dictionary
 * keeps keys and values in parallel vectors, and set and find both go through index_of, which
 * scans the keys until the index exists.
 */
#include "engine/pdf/content/content_value.h"

namespace velmorin::pdf {

bool PdfArray::operator==(const PdfArray& other) const { return items == other.items; }

namespace {
constexpr std::size_t kIndexedSize = 16;
}

std::size_t PdfDictionary::index_of(std::string_view key) const {
  if (!m_index.empty()) {
    const auto it = m_index.find(key);
    return it == m_index.end() ? m_keys.size() : it->second;
  }
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    if (m_keys[i] == key) return i;
  }
  // The size, one past the last position, means the key is absent.
  return m_keys.size();
}

void PdfDictionary::set(std::string key, PdfValue value) {
  const std::size_t at = index_of(key);
  if (at < m_keys.size()) {
    m_values[at] = std::move(value);
    return;
  }
  // The 16th key builds the index (15 stored + 1 reaches kIndexedSize). Later keys must enter it
  // too, as index_of then stops scanning. The key is copied here, before the move below.
  if (!m_index.empty()) {
    m_index.emplace(key, m_keys.size());
  } else if (m_keys.size() + 1 >= kIndexedSize) {
    for (std::size_t i = 0; i < m_keys.size(); ++i) m_index.emplace(m_keys[i], i);
    m_index.emplace(key, m_keys.size());
  }
  m_keys.push_back(std::move(key));
  m_values.push_back(std::move(value));
}

const PdfValue* PdfDictionary::find(std::string_view key) const {
  const std::size_t at = index_of(key);
  return at < m_keys.size() ? &m_values[at] : nullptr;
}

const PdfValue& PdfDictionary::value(std::size_t i) const { return m_values[i]; }

bool PdfDictionary::operator==(const PdfDictionary& other) const {
  return m_keys == other.m_keys && m_values == other.m_values;
}

bool PdfStream::operator==(const PdfStream& other) const {
  return dictionary == other.dictionary && data == other.data;
}

bool PdfValue::number(float& out) const {
  // Large integers may round: 16777217 becomes 16777216.
  if (const auto* i = get<std::int64_t>()) {
    out = static_cast<float>(*i);
    return true;
  }
  if (const auto* r = get<float>()) {
    out = *r;
    return true;
  }
  return false;
}

}  // namespace velmorin::pdf

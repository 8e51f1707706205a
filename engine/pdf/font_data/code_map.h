#pragma once
// A read-only map from character codes to values, made once from a list of
// insertions in which a later insertion for a code replaces an earlier one.
// Kept as one sorted array so that lookups in a hot loop are cheap and
// iteration is in code order.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velmorin::pdf {

template <class V>
class CodeMap {
 public:
  using Entry = std::pair<std::uint32_t, V>;

  CodeMap() = default;
  // From insertions in order; for a code inserted twice the later value stays.
  static CodeMap from_insertions(std::vector<Entry> insertions) {
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    CodeMap map;
    map.m_entries.reserve(insertions.size());
    for (std::size_t i = 0; i < insertions.size(); ++i) {
      if (i + 1 < insertions.size() && insertions[i + 1].first == insertions[i].first) continue;
      map.m_entries.push_back(std::move(insertions[i]));
    }
    map.m_entries.shrink_to_fit();
    map.index_densely();
    return map;
  }

  const V* find(std::uint32_t code) const {
    if (!m_dense.empty()) {
      const std::uint32_t offset = code - m_dense_base;
      if (code < m_dense_base || offset >= m_dense.size()) return nullptr;
      const std::uint32_t at = m_dense[offset];
      return at == kNone ? nullptr : &m_entries[at].second;
    }
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), code,
                                     [](const Entry& e, std::uint32_t c) { return e.first < c; });
    return it != m_entries.end() && it->first == code ? &it->second : nullptr;
  }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const std::vector<Entry>& entries() const { return m_entries; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Codes that lie close together (as in fonts, which number their glyphs
  // from a small base) get a direct table from code to entry, a few bytes per
  // code, so that reading a long string costs one load per code.
  void index_densely() {
    if (m_entries.empty()) return;
    const std::uint64_t span = std::uint64_t{m_entries.back().first} - m_entries.front().first + 1;
    if (span > 8 * m_entries.size() + 1024) return;
    m_dense_base = m_entries.front().first;
    m_dense.assign(static_cast<std::size_t>(span), kNone);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      m_dense[m_entries[i].first - m_dense_base] = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<Entry> m_entries;
  std::uint32_t m_dense_base = 0;
  std::vector<std::uint32_t> m_dense;
};

}  // namespace velmorin::pdf

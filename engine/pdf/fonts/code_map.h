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
    return map;
  }

  const V* find(std::uint32_t code) const {
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), code,
                                     [](const Entry& e, std::uint32_t c) { return e.first < c; });
    return it != m_entries.end() && it->first == code ? &it->second : nullptr;
  }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const std::vector<Entry>& entries() const { return m_entries; }

 private:
  std::vector<Entry> m_entries;
};

}  // namespace velmorin::pdf

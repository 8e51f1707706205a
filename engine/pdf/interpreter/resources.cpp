/*
 * Holds resource dictionaries as ordered entry lists and merges a form's onto those of the content
 * invoking it. Lookups go through find and then read either an entry's merged list or the
 * document's own dictionary. Only resolve_resources fills merged, which is why both lookups test
 * it before value.
 */
#include "engine/pdf/interpreter/resources.h"

namespace velmorin::pdf {

namespace {

bool is_direct_dictionary(const PdfObject& object) { return object.is_dictionary() && !object.id(); }

ResourceEntries entries_of(const PdfObject& dictionary) {
  ResourceEntries entries;
  if (!dictionary.is_dictionary()) return entries;
  for (std::string& key : dictionary.keys()) {
    PdfObject value = dictionary.get(key);
    entries.emplace_back(std::move(key), std::move(value));
  }
  return entries;
}

// Inserts in the dictionary's own way: an existing key keeps its place.
void insert_entry(ResourceEntries& entries, std::string key, PdfObject value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

}  // namespace

ResourceDict ResourceDict::from_dictionary(const PdfObject& dictionary) {
  ResourceDict out;
  for (auto& [key, value] : entries_of(dictionary)) out.m_entries.push_back({std::move(key), std::move(value), {}});
  return out;
}

std::vector<std::string> ResourceDict::keys() const {
  std::vector<std::string> out;
  out.reserve(m_entries.size());
  for (const Entry& e : m_entries) out.push_back(e.key);
  return out;
}

ResourceDict::Entry* ResourceDict::find(std::string_view key) {
  for (Entry& e : m_entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

const ResourceDict::Entry* ResourceDict::find(std::string_view key) const {
  return const_cast<ResourceDict*>(this)->find(key);
}

std::optional<ResourceEntries> ResourceDict::sub_dictionary(std::string_view key) const {
  const Entry* e = find(key);
  if (!e) return std::nullopt;
  if (e->merged) return *e->merged;
  if (!e->value.is_dictionary()) return std::nullopt;
  return entries_of(e->value);
}

PdfObject ResourceDict::sub_entry(std::string_view key, std::string_view name) const {
  const Entry* e = find(key);
  if (!e) return {};
  if (e->merged) {
    for (const auto& [k, v] : *e->merged) {
      if (k == name) return v;
    }
    return {};
  }
  if (!e->value.is_dictionary()) return {};
  return e->value.get(name);
}

ResourceDict resolve_resources(const ResourceDict& parent, const PdfObject& form) {
  ResourceDict out = parent;
  for (auto& [key, value] : entries_of(form)) {
    // Points into out.m_entries, so it must not be used after a push_back; the branch that appends
    // leaves the iteration at once.
    ResourceDict::Entry* mine = out.find(key);
    if (!mine) {
      out.m_entries.push_back({std::move(key), std::move(value), {}});
      continue;
    }
    const bool mine_direct = mine->merged || is_direct_dictionary(mine->value);
    if (mine_direct && is_direct_dictionary(value)) {
      // Filled from value only the first time: for a form within a form, the list already holds
      // the outer merge, and refilling it would lose those entries. Parent fonts F1=a, F2=b with
      // form fonts F2=c, F3=d give F1=a, F2=c, F3=d.
      if (!mine->merged) mine->merged = entries_of(mine->value);
      for (auto& [k, v] : entries_of(value)) insert_entry(*mine->merged, std::move(k), std::move(v));
    } else {
      mine->value = std::move(value);
      // Lookups prefer merged, so a list left here would hide the new value.
      mine->merged.reset();
    }
  }
  return out;
}

}  // namespace velmorin::pdf

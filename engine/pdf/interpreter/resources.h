#pragma once
// The resources a content stream runs with: a page's Resources dictionary,
// or a form's resources merged onto those of the content that invokes it.
// The reader's dictionaries cannot be changed, so a merged dictionary keeps
// its entries here; everything else stays a view into the document.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// The entries of one dictionary, in its order.
using ResourceEntries = std::vector<std::pair<std::string, PdfObject>>;

class ResourceDict {
 public:
  ResourceDict() = default;
  // The entries of a dictionary (empty for any other object).
  static ResourceDict from_dictionary(const PdfObject& dictionary);

  bool empty() const { return m_entries.empty(); }
  std::vector<std::string> keys() const;

  // The dictionary under `key` as its entries: a direct dictionary, one
  // given by reference, or one merged here; nothing for any other value.
  std::optional<ResourceEntries> sub_dictionary(std::string_view key) const;
  // The entry `name` of the dictionary under `key` (null when either is
  // missing), as the reader gives it (id() tells a reference).
  PdfObject sub_entry(std::string_view key, std::string_view name) const;

  // The form's resources merged onto `parent` (see resolve_resources).
  friend ResourceDict resolve_resources(const ResourceDict& parent, const PdfObject& form);

 private:
  struct Entry {
    std::string key;
    PdfObject value;
    // Set when this entry is a direct dictionary merged from two: its
    // entries, in order (value is then unused).
    std::optional<ResourceEntries> merged;
  };
  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;

  std::vector<Entry> m_entries;
};

// A form's resources over those in force: a copy of `parent`, then each
// entry of the form's dictionary in its order. Where both entries are direct
// dictionaries, the form's entries are inserted into the parent's (an
// existing key keeps its place, a new one goes to the end); otherwise the
// form's entry replaces or adds the parent's. References are not followed,
// so a parent Font given by reference is replaced whole.
ResourceDict resolve_resources(const ResourceDict& parent, const PdfObject& form);

}  // namespace velmorin::pdf

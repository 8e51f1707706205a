#pragma once
// A pull parser for OXS text: start tags with their attributes, end tags, text
// and CDATA, with comments, processing instructions and the document type
// declaration skipped. It checks well-formedness as it goes (end tags match,
// attributes are unique and well formed, the XML declaration names version
// 1.0 or 1.1), decodes references, resolves namespace prefixes for the
// nil test, and reports failures with byte offsets into the text.
//
// It never recurses: open elements are kept on a heap stack, so any depth of
// nesting is safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmorin::oxs_detail {

enum class XmlEvent : uint8_t { Start, End, Text, CData, Eof, Error };

// One attribute of the current start tag, as offsets into the text.
struct XmlAttr {
  std::size_t key_pos = 0;
  std::size_t key_len = 0;
  std::size_t colon = 0;  // index of the first ':' in the key, or key_len
  std::size_t value_pos = 0;
  std::size_t value_len = 0;
  bool needs_decode = false;  // value holds '&', tab, line feed or carriage return
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view text);

  // The next event. Start covers empty-element tags too (see empty()); End
  // has already been checked against its start tag. Error leaves the message
  // in error().
  XmlEvent next();

  // The current start tag.
  std::string_view name() const { return m_name; }
  std::string_view local_name() const;
  std::size_t name_pos() const { return m_name_pos; }
  bool empty() const { return m_empty; }
  const std::vector<XmlAttr>& attrs() const { return m_attrs; }

  std::string_view key(const XmlAttr& a) const { return m_text.substr(a.key_pos, a.key_len); }
  std::string_view raw_value(const XmlAttr& a) const { return m_text.substr(a.value_pos, a.value_len); }
  // The name an attribute matches fields by: its local name, the whole name
  // for the xml prefix, and empty for a namespace declaration.
  std::string_view match_name(const XmlAttr& a) const;

  // The attribute value with references replaced and white space normalised,
  // checked to be UTF-8 unless `validate` is false (for values that are parsed
  // as numbers, whose parser refuses any byte that is not ASCII). `scratch`
  // holds the result when decoding was needed.
  bool attr_value(const XmlAttr& a, std::string& scratch, std::string_view& value, bool validate = true);
  // Fails with the UTF-8 error when the attribute value is not UTF-8.
  bool check_value_utf8(const XmlAttr& a);

  // The current text or CDATA.
  std::string_view raw_text() const { return m_text.substr(m_text_pos, m_text_len); }
  // Appends the current text (references replaced) or CDATA to `out`.
  bool append_text(std::string& out);

  // Takes the current start tag as an element that will be read: binds its
  // namespace declarations and tells whether it carries xsi:nil "true"/"1".
  bool enter(bool& nil);
  // Ends an entered element that was an empty-element tag.
  void leave_empty();

  // Skips the content of the current start tag up to its matching end tag.
  bool skip_element();

  // Records a failure; always returns false.
  bool fail(std::string message);
  const std::string& error() const { return m_error; }

  std::size_t depth() const { return m_open.size(); }

 private:
  struct Binding {
    std::size_t depth;
    std::string_view prefix;
    std::string uri;
  };

  XmlEvent start_tag(const char* lt);
  XmlEvent end_tag(const char* lt);
  int bang(const char* lt);  // 0 skipped, 1 CDATA, -1 error
  bool processing_instruction(const char* lt);
  bool parse_attrs(const char* p);
  bool check_duplicate(std::size_t index, const char* at);
  bool fail_in_tag(std::string message, const char* at);
  bool check_declaration(const char* content, const char* close);
  bool decode(std::string_view raw, std::size_t pos, bool attribute, std::string& out);
  void pop_bindings();
  XmlEvent error_event(std::string message);

  std::size_t pos_of(const char* p) const { return static_cast<std::size_t>(p - m_begin); }

  std::string_view m_text;
  const char* m_begin;
  const char* m_p;
  const char* m_end;

  std::string_view m_name;
  std::size_t m_name_pos = 0;
  bool m_empty = false;
  bool m_prefixed_attrs = false;  // some attribute has a prefix or is xmlns
  std::vector<XmlAttr> m_attrs;
  std::unordered_map<std::string_view, std::size_t> m_attr_index;  // only for very long tags

  std::size_t m_text_pos = 0;
  std::size_t m_text_len = 0;
  bool m_cdata = false;

  std::vector<std::string_view> m_open;
  std::vector<Binding> m_bindings;
  // For each bound prefix, the positions of its bindings in m_bindings, the
  // innermost last; lookups stay constant-time however many are in scope.
  std::unordered_map<std::string_view, std::vector<std::size_t>> m_bindings_by_prefix;
  std::string m_error;
};

}  // namespace velmorin::oxs_detail

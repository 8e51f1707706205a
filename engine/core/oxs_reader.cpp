/*
 * Walks the text with one cursor, m_p, and hands out one event per next() call without copying:
 * names, keys, values and text are views or offsets into the input, decoded only when a caller
 * asks through attr_value() or append_text(). next() looks at the byte after `<` and passes the
 * markup to the matching helper, which moves the cursor past it on success. A start tag with
 * content pushes its name on m_open and end_tag() pops it, and the size of that stack also decides
 * how long namespace bindings live. A caller answers a Start with enter(), followed by
 * leave_empty() for an empty-element tag, or with skip_element(). Each failure leaves its message
 * in m_error.
 */
#include "engine/core/oxs_reader.h"

#include <cstring>
#include <utility>

#include "engine/core/oxs_values.h"
#include "engine/core/utf8.h"

namespace velmorin::oxs_detail {

namespace {

// enter() compares decoded declaration values with these strings byte for byte, so a URI that
// differs in letter case or by a final slash counts as another namespace.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

constexpr std::string_view kTagNotClosed = "syntax error: tag not closed: `>` not found before end of input";

// Byte classes of attribute values: what ends or changes a value.
constexpr uint8_t kSpecial = 1;  // needs decoding: '&', tab, LF, CR
// The two quotes have separate bits because only the quote that opened a value ends it: in a value
// opened by a double quote, an apostrophe is an ordinary byte.
constexpr uint8_t kDouble = 2;
constexpr uint8_t kSingle = 4;

// Built at compile time. Bytes not named here keep class 0, so the scan in parse_attrs() passes
// over them without stopping or asking for a decode.
constexpr auto make_value_classes() {
  struct Table {
    uint8_t v[256] = {};
  } t;
  t.v[static_cast<unsigned char>('&')] = kSpecial;
  t.v[static_cast<unsigned char>('\t')] = kSpecial;
  t.v[static_cast<unsigned char>('\n')] = kSpecial;
  t.v[static_cast<unsigned char>('\r')] = kSpecial;
  t.v[static_cast<unsigned char>('"')] = kDouble;
  t.v[static_cast<unsigned char>('\'')] = kSingle;
  return t;
}
constexpr auto kValueClasses = make_value_classes();

std::string attr_error(std::string_view detail) {
  return "error while parsing attribute: " + std::string(detail);
}

std::string position_text(std::size_t pos) { return "position " + std::to_string(pos); }

// The number of a character reference ("#65", "#x41" without the '#'), or
// the detail text of why it is not one.
bool parse_char_ref(std::string_view digits, uint32_t& cp, std::string& error) {
  // Only a small x selects hexadecimal. With a capital X the radix stays 10 and the X itself is
  // refused as an invalid digit.
  unsigned radix = 10;
  if (!digits.empty() && digits.front() == 'x') {
    radix = 16;
    digits.remove_prefix(1);
  }
  // The digit loop would refuse a sign as well, but as an invalid digit; testing it first gives it
  // its own message.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    error = "unexpected number sign";
    return false;
  }
  if (digits.empty()) {
    error = "cannot parse integer from empty string";
    return false;
  }
  // For `x41` the loop goes 0, then 4, then 4 * 16 + 1 = 65, the letter A.
  uint64_t value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      error = "invalid digit found in string";
      return false;
    }
    // Digits are checked one by one, so an overflow is reported where it
    // happens, before any bad digit after it.
    value = value * radix + d;
    // The value entering a step is at most 0xFFFFFFFF, so multiplying by 16 and adding 15 cannot
    // overflow 64 bits, and this test sees the true number.
    if (value > 0xFFFFFFFFull) {
      error = "number too large to fit in target type";
      return false;
    }
  }
  if (value == 0) {
    error = "0x0 character is not permitted in XML";
    return false;
  }
  // Numbers past the last Unicode code point and the UTF-16 surrogates have no UTF-8 form, so they
  // must not reach append_utf8().
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    error = "`" + std::to_string(value) + "` is not a valid codepoint";
    return false;
  }
  cp = static_cast<uint32_t>(value);
  return true;
}

// `upper` must be in capitals already, since only the text's side is folded, and only for ASCII
// letters.
bool starts_with_ignoring_case(const char* p, const char* end, std::string_view upper) {
  if (static_cast<std::size_t>(end - p) < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Returns the start of the first match, or nullptr. Callers add the length of the terminator
// themselves to step over it.
const char* find(const char* from, const char* end, std::string_view what) {
  std::string_view hay(from, static_cast<std::size_t>(end - from));
  const std::size_t at = hay.find(what);
  return at == std::string_view::npos ? nullptr : from + at;
}

}  // namespace

// The text is not copied, so its bytes must outlive the reader and every view taken from it. A
// leading UTF-8 byte order mark is skipped by moving m_p alone; m_begin stays put, so reported
// offsets count the three bytes and the first tag after a mark is at position 3.
XmlReader::XmlReader(std::string_view text)
    : m_text(text), m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    m_p += 3;
  }
}

bool XmlReader::fail(std::string message) {
  m_error = std::move(message);
  return false;
}

XmlEvent XmlReader::error_event(std::string message) {
  m_error = std::move(message);
  return XmlEvent::Error;
}

// Cuts at the first colon only, so `a:b:c` gives `b:c`.
std::string_view XmlReader::local_name() const {
  const std::size_t colon = m_name.find(':');
  return colon == std::string_view::npos ? m_name : m_name.substr(colon + 1);
}

// `x` and `p:x` both give `x`, `xml:lang` stays whole, and `xmlns` and `xmlns:p` give the empty
// name. The prefix is not resolved here, so an undeclared prefix matches just like a declared one.
std::string_view XmlReader::match_name(const XmlAttr& a) const {
  std::string_view k = key(a);
  if (a.colon == a.key_len) return k == "xmlns" ? std::string_view() : k;
  std::string_view prefix = k.substr(0, a.colon);
  if (prefix == "xmlns") return {};
  if (prefix == "xml") return k;
  return k.substr(a.colon + 1);
}

XmlEvent XmlReader::next() {
  for (;;) {
    // The end of input is a normal end only when every start tag has been matched; otherwise the
    // innermost open element is named in the error. This is why a caller inside an element can
    // never meet Eof.
    if (m_p >= m_end) {
      if (!m_open.empty()) {
        return error_event("ill-formed document: start tag not closed: `</" + std::string(m_open.back()) +
                           ">` not found before end of input");
      }
      return XmlEvent::Eof;
    }
    // A text run reaches to the next `<` or the end of input and has at least one byte; white
    // space between tags is reported as Text too. A comment or CDATA section splits a run, so
    // `ab<!--x-->cd` gives two Text events whose pieces the caller joins.
    if (*m_p != '<') {
      const void* lt = std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p));
      const char* stop = lt ? static_cast<const char*>(lt) : m_end;
      m_text_pos = pos_of(m_p);
      m_text_len = static_cast<std::size_t>(stop - m_p);
      m_cdata = false;
      m_p = stop;
      return XmlEvent::Text;
    }
    const char* lt = m_p;
    // A lone `<` as the last byte has no following byte to choose by, so it must be caught before
    // the switch reads lt[1].
    if (lt + 1 >= m_end) return error_event(std::string(kTagNotClosed));
    switch (lt[1]) {
      case '/': return end_tag(lt);
      case '!': {
        const int kind = bang(lt);
        if (kind < 0) return XmlEvent::Error;
        if (kind == 1) return XmlEvent::CData;
        continue;
      }
      case '?':
        if (!processing_instruction(lt)) return XmlEvent::Error;
        continue;
      default: return start_tag(lt);
    }
  }
}

// The name is kept with its prefix, as written, because end_tag() compares whole names. An
// empty-element tag is not pushed on m_open and gets no End event, so callers must look at
// empty().
XmlEvent XmlReader::start_tag(const char* lt) {
  const char* p = lt + 1;
  const char* name_start = p;
  while (p < m_end) {
    const char c = *p;
    if (c == '>' || c == '/' || is_xml_space(c)) break;
    ++p;
  }
  m_name = std::string_view(name_start, static_cast<std::size_t>(p - name_start));
  m_name_pos = pos_of(name_start);
  if (!parse_attrs(p)) return XmlEvent::Error;
  if (!m_empty) m_open.push_back(m_name);
  return XmlEvent::Start;
}

// `at` must lie outside any quoted value, or the quote tracking would run inverted. The rest of
// the tag is scanned, and `message` is used only if a `>` outside quotes is found.
bool XmlReader::fail_in_tag(std::string message, const char* at) {
  // A tag that never closes is reported as such, whatever else is wrong in it.
  char quote = 0;
  for (const char* p = at; p < m_end; ++p) {
    const char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return fail(std::move(message));
    }
  }
  if (quote) {
    return fail(std::string("syntax error: attribute value not closed: `") + quote +
                "` not found before end of input");
  }
  return fail(std::string(kTagNotClosed));
}

// Fills m_attrs for the tag and sets the cursor only once its end is found. Both the list and the
// flags are replaced by the next start tag, so attributes must be used before next() is called
// again.
bool XmlReader::parse_attrs(const char* p) {
  m_attrs.clear();
  m_prefixed_attrs = false;
  for (;;) {
    while (p < m_end && is_xml_space(*p)) ++p;
    if (p >= m_end) return fail(std::string(kTagNotClosed));
    if (*p == '>') {
      m_empty = false;
      m_p = p + 1;
      return true;
    }
    if (*p == '/' && p + 1 < m_end && p[1] == '>') {
      m_empty = true;
      m_p = p + 2;
      return true;
    }
    const char* key_start = p;
    const char* colon = nullptr;
    while (p < m_end) {
      const char c = *p;
      if (c == '=' || c == '>' || c == '"' || c == '\'' || is_xml_space(c)) break;
      // A slash is part of a key unless `>` follows. In `<a b/>` the key therefore ends after `b`,
      // and the missing `=` is reported instead of a key named `b/`.
      if (c == '/' && p + 1 < m_end && p[1] == '>') break;
      if (c == ':' && !colon) colon = p;
      ++p;
    }
    const char* key_end = p;
    while (p < m_end && is_xml_space(*p)) ++p;
    if (p >= m_end) return fail(std::string(kTagNotClosed));
    // The message gives the end of the key, while the scan for the tag's end goes on from p,
    // behind any white space that followed the key.
    if (*p != '=') {
      return fail_in_tag(attr_error(position_text(pos_of(key_end)) +
                                    ": attribute key must be directly followed by `=` or space"),
                         p);
    }
    ++p;
    while (p < m_end && is_xml_space(*p)) ++p;
    if (p >= m_end) return fail(std::string(kTagNotClosed));
    const char quote = *p;
    if (quote != '"' && quote != '\'') {
      if (quote == '>' || (quote == '/' && p + 1 < m_end && p[1] == '>')) {
        return fail_in_tag(attr_error(position_text(pos_of(p)) + ": `=` must be followed by an attribute value"), p);
      }
      return fail_in_tag(attr_error(position_text(pos_of(p)) +
                                    ": attribute value must be enclosed in `\"` or `'`"),
                         p);
    }
    const uint8_t stop = quote == '"' ? kDouble : kSingle;
    const char* v = p + 1;
    uint8_t seen = 0;
    while (v < m_end) {
      // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed. Such
      // bytes have class 0 here; whether they form UTF-8 is checked later, when the value is read.
      const uint8_t cls = kValueClasses.v[static_cast<unsigned char>(*v)];
      if (cls & stop) break;
      seen |= cls;
      ++v;
    }
    if (v >= m_end) {
      return fail(std::string("syntax error: attribute value not closed: `") + quote +
                  "` not found before end of input");
    }
    XmlAttr a;
    a.key_pos = pos_of(key_start);
    a.key_len = static_cast<std::size_t>(key_end - key_start);
    a.colon = colon && colon < key_end ? static_cast<std::size_t>(colon - key_start) : a.key_len;
    // The bare `xmlns` has no colon but still declares a namespace, so it is tested by its full
    // five bytes. A key such as `xmlnsfoo` does not set the flag.
    if (a.colon != a.key_len || (a.key_len == 5 && std::memcmp(key_start, "xmlns", 5) == 0)) m_prefixed_attrs = true;
    a.value_pos = pos_of(p + 1);
    a.value_len = static_cast<std::size_t>(v - (p + 1));
    // `seen` may also hold the bit of the other quote, which needs no decoding, so only the
    // kSpecial bit is tested.
    a.needs_decode = (seen & kSpecial) != 0;
    m_attrs.push_back(a);
    // The attribute must be in m_attrs first, since the check looks it up by index. Passing v + 1,
    // just behind the closing quote, lets an error scan start outside quotes.
    if (!check_duplicate(m_attrs.size() - 1, v + 1)) return false;
    p = v + 1;
  }
}

// Keys are compared as written, prefix included, so `a:x` and `b:x` are different here. Comparing
// each pair is cheap for short tags but would grow with the square of the attribute count in a
// very long one.
bool XmlReader::check_duplicate(std::size_t index, const char* at) {
  // Tags have a handful of attributes; only a very long one gets a map.
  constexpr std::size_t kLinearLimit = 32;
  const XmlAttr& a = m_attrs[index];
  const std::string_view k = key(a);
  std::size_t previous = index;
  if (index < kLinearLimit) {
    for (std::size_t i = 0; i < index; ++i) {
      if (m_attrs[i].key_len == a.key_len && key(m_attrs[i]) == k) {
        previous = i;
        break;
      }
    }
  } else {
    // Index 32 is the 33rd attribute. At that point the map still holds the keys of an earlier
    // long tag, if there was one, so it is cleared and filled with the first 32 before the current
    // key is tried.
    if (index == kLinearLimit) {
      m_attr_index.clear();
      for (std::size_t i = 0; i < index; ++i) m_attr_index.emplace(key(m_attrs[i]), i);
    }
    // emplace() keeps the existing entry when the key is there already, so the entry found is the
    // earlier declaration that the message points to.
    auto [it, inserted] = m_attr_index.emplace(k, index);
    if (!inserted) previous = it->second;
  }
  if (previous == index) return true;
  return fail_in_tag(attr_error(position_text(a.key_pos) + ": duplicated attribute, previous declaration at position " +
                                std::to_string(m_attrs[previous].key_pos)),
                     at);
}

XmlEvent XmlReader::end_tag(const char* lt) {
  const char* p = lt + 2;
  const void* found = std::memchr(p, '>', static_cast<std::size_t>(m_end - p));
  if (!found) return error_event(std::string(kTagNotClosed));
  const char* gt = static_cast<const char*>(found);
  // White space is allowed after the name but not before it: `</a >` closes `a`, while in `</ a>`
  // the space belongs to the name and the match fails.
  const char* e = gt;
  while (e > p && is_xml_space(e[-1])) --e;
  const std::string_view name(p, static_cast<std::size_t>(e - p));
  if (m_open.empty()) {
    return error_event("ill-formed document: close tag `</" + std::string(name) + ">` does not match any open tag");
  }
  if (name != m_open.back()) {
    return error_event("ill-formed document: expected `</" + std::string(m_open.back()) + ">`, but `</" +
                       std::string(name) + ">` was found");
  }
  // The element must leave m_open before pop_bindings() runs, because that drops the bindings
  // deeper than the stack's new size.
  m_open.pop_back();
  pop_bindings();
  m_name = name;
  m_p = gt + 1;
  return XmlEvent::End;
}

int XmlReader::bang(const char* lt) {
  const char* p = lt + 2;
  if (m_end - p >= 2 && p[0] == '-' && p[1] == '-') {
    // The search starts behind the opening dashes, so `<!-->` does not close itself with the
    // dashes that opened it.
    const char* close = find(p + 2, m_end, "-->");
    if (!close) {
      fail("syntax error: comment not closed: `-->` not found before end of input");
      return -1;
    }
    m_p = close + 3;
    return 0;
  }
  // The content is kept as a raw range. The m_cdata flag tells append_text() to leave references
  // in it alone, so `&lt;` stays four characters.
  if (m_end - p >= 7 && std::memcmp(p, "[CDATA[", 7) == 0) {
    const char* content = p + 7;
    const char* close = find(content, m_end, "]]>");
    if (!close) {
      fail("syntax error: CDATA not closed: `]]>` not found before end of input");
      return -1;
    }
    m_text_pos = pos_of(content);
    m_text_len = static_cast<std::size_t>(close - content);
    m_cdata = true;
    m_p = close + 3;
    return 1;
  }
  if (starts_with_ignoring_case(p, m_end, "DOCTYPE")) {
    // The internal subset may hold markup of its own; angle brackets are
    // counted outside quoted literals. Its declarations are not used.
    const char* q = p + 7;
    // The declaration's own `<` counts as 1. In `<!DOCTYPE a [<!ELEMENT b ANY>]>` the inner markup
    // raises the depth to 2 and its `>` lowers it to 1, so only the last `>` brings it to 0 and
    // ends the loop.
    int depth = 1;
    char quote = 0;
    for (; q < m_end; ++q) {
      const char c = *q;
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        break;
      }
    }
    if (q >= m_end) {
      fail("syntax error: DOCTYPE not closed: `>` not found before end of input");
      return -1;
    }
    const char* n = p + 7;
    while (n < q && is_xml_space(*n)) ++n;
    if (n == q) {
      fail("ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type");
      return -1;
    }
    m_p = q + 1;
    return 0;
  }
  fail("syntax error: unknown or missed symbol in markup");
  return -1;
}

bool XmlReader::processing_instruction(const char* lt) {
  const char* p = lt + 2;
  const char* t = p;
  while (t < m_end && *t != '?' && !is_xml_space(*t)) ++t;
  // The target must be exactly `xml`; `xml-stylesheet` is an ordinary instruction whose content is
  // skipped unread. The target stops at a `?`, so t never lies beyond the closing `?>`.
  const bool declaration = std::string_view(p, static_cast<std::size_t>(t - p)) == "xml";
  const char* close = find(p, m_end, "?>");
  if (!close) {
    return fail(declaration ? "syntax error: XML declaration not closed: `?>` not found before end of input"
                            : "syntax error: processing instruction not closed: `?>` not found before end of input");
  }
  if (declaration && !check_declaration(t, close)) return false;
  m_p = close + 2;
  return true;
}

// Reads only between the target and the closing `?>`, both given by the caller. `version` must
// come first, and whatever follows its value, such as an encoding, is not looked at.
bool XmlReader::check_declaration(const char* p, const char* close) {
  while (p < close && is_xml_space(*p)) ++p;
  if (p >= close) return fail("ill-formed document: an XML declaration does not contain `version` attribute");
  const char* key = p;
  while (p < close && *p != '=' && !is_xml_space(*p)) ++p;
  const std::string_view name(key, static_cast<std::size_t>(p - key));
  if (name != "version") {
    return fail("ill-formed document: an XML declaration must start with `version` attribute, but in starts with `" +
                std::string(name) + "`");
  }
  while (p < close && is_xml_space(*p)) ++p;
  if (p >= close || *p != '=') {
    return fail(attr_error(position_text(pos_of(p)) + ": attribute key must be directly followed by `=` or space"));
  }
  ++p;
  while (p < close && is_xml_space(*p)) ++p;
  if (p >= close) return fail(attr_error(position_text(pos_of(p)) + ": `=` must be followed by an attribute value"));
  const char quote = *p;
  if (quote != '"' && quote != '\'') {
    return fail(attr_error(position_text(pos_of(p)) + ": attribute value must be enclosed in `\"` or `'`"));
  }
  const char* v = p + 1;
  while (v < close && *v != quote) ++v;
  if (v >= close) {
    return fail(attr_error(position_text(pos_of(close)) + ": missing closing quote `" + quote + "` in attribute value"));
  }
  const std::string_view version(p + 1, static_cast<std::size_t>(v - (p + 1)));
  if (version != "1.0" && version != "1.1") {
    return fail("ill-formed document: unknown XML version: either 1.0 or 1.1 is expected");
  }
  return true;
}

// Appends to `out`, copying unchanged stretches in one go: `run` marks the first byte not yet
// copied and is moved behind each replacement. `pos` is the offset of `raw` in the text and serves
// only the messages. On failure `out` may already hold the part before the fault.
bool XmlReader::decode(std::string_view raw, std::size_t pos, bool attribute, std::string& out) {
  std::size_t run = 0;
  std::size_t i = 0;
  const std::size_t n = raw.size();
  while (i < n) {
    const char c = raw[i];
    if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
      out.append(raw.data() + run, i - run);
      out += ' ';
      // A carriage return and line feed pair becomes one space, not two. A line feed written as
      // `&#10;` takes the reference path below and stays a line feed.
      i += (c == '\r' && i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
      run = i;
      continue;
    }
    if (c != '&') {
      ++i;
      continue;
    }
    out.append(raw.data() + run, i - run);
    // A reference ends at the first ';'; another '&' before it means this
    // one was never closed.
    const std::size_t semi = raw.find_first_of(";&", i + 1);
    if (semi == std::string_view::npos || raw[semi] == '&') {
      if (attribute) {
        return fail("Error while escaping character at range " + std::to_string(pos + i) + ".." +
                    std::to_string(pos + n) + ": Cannot find ';' after '&'");
      }
      return fail("ill-formed document: entity or character reference not closed: `;` not found before end of input");
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (!name.empty() && name.front() == '#') {
      uint32_t cp = 0;
      std::string detail;
      if (!parse_char_ref(name.substr(1), cp, detail)) return fail("invalid character reference: " + detail);
      append_utf8(out, cp);
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "apos") {
      out += '\'';
    } else if (name == "quot") {
      out += '"';
    } else {
      // The range covers the name without `&` and `;`. Entities declared in a document type
      // declaration end up here too, since only the five predefined names are known.
      return fail("at " + std::to_string(pos + i + 1) + ".." + std::to_string(pos + semi) + ": unrecognized entity `" +
                  std::string(name) + "`");
    }
    i = semi + 1;
    run = i;
  }
  out.append(raw.data() + run, n - run);
  return true;
}

bool XmlReader::check_value_utf8(const XmlAttr& a) {
  if (auto bad = find_utf8_fault(raw_value(a))) {
    return fail("cannot decode input using UTF-8: " + describe_utf8_fault(*bad, a.value_pos));
  }
  return true;
}

// `value` points either into the text or into `scratch`, so it holds only until `scratch` is
// changed or reused. The bytes are validated before decoding, while their offsets still match the
// text.
bool XmlReader::attr_value(const XmlAttr& a, std::string& scratch, std::string_view& value, bool validate) {
  const std::string_view raw = raw_value(a);
  if (validate && !check_value_utf8(a)) return false;
  if (!a.needs_decode) {
    value = raw;
    return true;
  }
  scratch.clear();
  if (!decode(raw, a.value_pos, true, scratch)) return false;
  value = scratch;
  return true;
}

// Adds to what `out` holds, so an element's text that arrives as several Text and CData events can
// be gathered in one string.
bool XmlReader::append_text(std::string& out) {
  const std::string_view raw = raw_text();
  if (auto bad = find_utf8_fault(raw)) {
    return fail("cannot decode input using UTF-8: " + describe_utf8_fault(*bad, m_text_pos));
  }
  if (m_cdata) {
    out.append(raw);
    return true;
  }
  return decode(raw, m_text_pos, false, out);
}

// Works on the attributes of the latest Start, so it must run before the next call of next(). Two
// passes are needed because the declaration of a prefix may stand after the attribute that uses it
// in the same tag.
bool XmlReader::enter(bool& nil) {
  nil = false;
  // Only a prefixed attribute or a default namespace declaration matters.
  if (!m_prefixed_attrs) return true;
  bool any_prefixed_nil = false;
  std::string scratch;
  for (const XmlAttr& a : m_attrs) {
    const std::string_view k = key(a);
    if (k.size() < 5 || k.substr(0, 5) != "xmlns" || (k.size() > 5 && k[5] != ':')) {
      if (a.colon != a.key_len && k.substr(a.colon + 1) == "nil") any_prefixed_nil = true;
      continue;
    }
    // `xmlns` alone gives the empty prefix, and `xmlns:p` gives `p`, the part behind the sixth
    // byte.
    const std::string_view prefix = k.size() == 5 ? std::string_view() : k.substr(6);
    std::string_view uri;
    if (!attr_value(a, scratch, uri)) return false;
    if (prefix == "xmlns") {
      return fail("namespace error: the prefix `xmlns` cannot be bound to `" + std::string(uri) + "`");
    }
    if (prefix == "xml" && uri != kXmlNamespace) {
      return fail("namespace error: the prefix `xml` cannot be bound to `" + std::string(uri) + "`");
    }
    if (prefix != "xml" && uri == kXmlNamespace) {
      return fail("namespace error: the namespace `" + std::string(kXmlNamespace) + "` cannot be bound to prefix `" +
                  std::string(prefix) + "`");
    }
    if (uri == kXmlnsNamespace) {
      return fail("namespace error: the namespace `" + std::string(kXmlnsNamespace) + "` cannot be bound to prefix `" +
                  std::string(prefix) + "`");
    }
    m_bindings_by_prefix[prefix].push_back(m_bindings.size());
    // A tag with content is on m_open already, while an empty one is not and counts as one level
    // deeper. With two elements open, an empty tag binds at depth 3, which leave_empty() then
    // drops. The URI is copied because `uri` may point into `scratch`; the prefix is a view into
    // the text and stays valid.
    m_bindings.push_back(Binding{m_empty ? m_open.size() + 1 : m_open.size(), prefix, std::string(uri)});
  }
  if (!any_prefixed_nil) return true;
  for (const XmlAttr& a : m_attrs) {
    const std::string_view k = key(a);
    if (a.colon == a.key_len || k.substr(a.colon + 1) != "nil") continue;
    const std::string_view prefix = k.substr(0, a.colon);
    const auto found = m_bindings_by_prefix.find(prefix);
    // A prefix whose bindings have all ended keeps its map entry with an empty list, so finding
    // the entry is not enough. An unbound prefix makes the attribute count for nothing rather than
    // fail.
    if (found == m_bindings_by_prefix.end() || found->second.empty()) continue;
    if (m_bindings[found->second.back()].uri != kXsiNamespace) continue;
    std::string_view value;
    if (!attr_value(a, scratch, value)) return false;
    if (value == "true" || value == "1") nil = true;
  }
  return true;
}

// An empty-element tag has no End event to drop its bindings, so without this call they would
// still apply to the elements that follow it.
void XmlReader::leave_empty() { pop_bindings(); }

// Depths never fall from bottom to top of m_bindings when each entered element is left in turn, so
// it is enough to look at the top. Both stacks are popped together, which keeps the positions in
// m_bindings_by_prefix true.
void XmlReader::pop_bindings() {
  while (!m_bindings.empty() && m_bindings.back().depth > m_open.size()) {
    m_bindings_by_prefix[m_bindings.back().prefix].pop_back();
    m_bindings.pop_back();
  }
}

// Call it only after a Start with content: an empty tag is not on m_open, and the parent would be
// skipped instead. With two elements open the target is 1; a child takes the size to 3 and back to
// 2, and only the element's own end tag brings it to 1. Skipped markup is still checked for form,
// but its values and texts are neither decoded nor checked as UTF-8.
bool XmlReader::skip_element() {
  const std::size_t target = m_open.size() - 1;
  for (;;) {
    switch (next()) {
      case XmlEvent::Error: return false;
      case XmlEvent::End:
        if (m_open.size() == target) return true;
        break;
      default: break;
    }
  }
}

}  // namespace velmorin::oxs_detail

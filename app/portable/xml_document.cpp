#include "app/portable/xml_document.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmorin::app {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool startsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// The offset of the first byte that is not part of valid UTF-8 or is NUL, or
// `size` when there is none.
std::size_t firstInvalidUtf8(const unsigned char* s, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time, none of them NUL.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      const std::uint64_t highBits = word & 0x8080808080808080ull;
      const std::uint64_t zeroBytes = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
      if (highBits == 0 && zeroBytes == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07;
    } else {
      return i;
    }
    if (i + length > size) return i;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return i;
    }
    i += length;
  }
  return size;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

class XmlReader {
 public:
  XmlReader(XmlDocument& doc, const XmlLimits& limits)
      : m_doc(doc),
        m_limits(limits),
        m_begin(doc.m_source.constData()),
        m_p(m_begin),
        m_end(m_begin + doc.m_source.size()) {}

  void run() {
    if (static_cast<std::size_t>(m_end - m_begin) > m_limits.maxBytes) {
      throw XmlParseError("The text is larger than the " + std::to_string(m_limits.maxBytes) +
                          " bytes that can be read.");
    }
    const std::size_t bad =
        firstInvalidUtf8(reinterpret_cast<const unsigned char*>(m_begin), static_cast<std::size_t>(m_end - m_begin));
    if (bad != static_cast<std::size_t>(m_end - m_begin)) {
      fail(m_begin + bad, m_begin[bad] == 0 ? "it holds a NUL character" : "it is not valid UTF-8 text");
    }
    if (startsWith(m_p, m_end, "\xEF\xBB\xBF")) {
      m_doc.m_byteOrderMark = true;
      m_p += 3;
    }
    if (startsWith(m_p, m_end, "<?xml") && m_p + 5 < m_end && (isSpace(m_p[5]) || m_p[5] == '?')) {
      const char* close = find(m_p + 5, "?>");
      if (close == nullptr) fail(m_p, "the XML declaration is not closed");
      addContent(XmlNodeKind::declaration, m_p, close + 2);
      m_p = close + 2;
    }
    bool rootSeen = false;
    bool doctypeSeen = false;
    while (m_p < m_end) {
      if (*m_p != '<') {
        readText();
        continue;
      }
      if (m_p + 1 < m_end && m_p[1] == '/') {
        readEndTag();
      } else if (startsWith(m_p, m_end, "<!--")) {
        const char* close = find(m_p + 4, "-->");
        if (close == nullptr) fail(m_p, "a comment is not closed");
        addContent(XmlNodeKind::comment, m_p + 4, close);
        m_p = close + 3;
      } else if (startsWith(m_p, m_end, "<![CDATA[")) {
        if (m_open.empty()) fail(m_p, "a CDATA section lies outside the root element");
        const char* close = find(m_p + 9, "]]>");
        if (close == nullptr) fail(m_p, "a CDATA section is not closed");
        addContent(XmlNodeKind::cdata, m_p + 9, close);
        m_p = close + 3;
      } else if (startsWith(m_p, m_end, "<?")) {
        readProcessingInstruction();
      } else if (startsWith(m_p, m_end, "<!DOCTYPE")) {
        if (!m_open.empty() || rootSeen || doctypeSeen) fail(m_p, "a document type declaration is out of place");
        doctypeSeen = true;
        readDocumentType();
      } else if (m_p + 1 < m_end && m_p[1] == '!') {
        fail(m_p, "unknown markup begins with \"<!\"");
      } else {
        if (m_open.empty() && rootSeen) fail(m_p, "a second root element follows the first");
        rootSeen = true;
        readStartTag();
      }
    }
    if (!m_open.empty()) {
      fail(m_end, "the element <" + std::string(m_doc.nameText(m_doc.m_nodes[m_open.back()].name)) + "> is not closed");
    }
    if (!rootSeen) fail(m_end, "it has no root element");
  }

 private:
  [[noreturn]] void fail(const char* at, const std::string& what) const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (const char* q = m_begin; q < at && q < m_end; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
        ++column;
      }
    }
    throw XmlParseError("The text is not well-formed XML: " + what + " (line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ").");
  }

  const char* find(const char* from, std::string_view needle) const {
    const std::string_view rest(from, static_cast<std::size_t>(m_end - from));
    const std::size_t at = rest.find(needle);
    return at == std::string_view::npos ? nullptr : from + at;
  }

  XmlNode parentNode() const { return m_open.empty() ? 0 : m_open.back(); }

  std::uint32_t offsetOf(const char* p) const { return static_cast<std::uint32_t>(p - m_begin); }

  void addContent(XmlNodeKind kind, const char* from, const char* to) {
    const XmlNode node = m_doc.newNode(kind);
    m_doc.m_nodes[node].a = offsetOf(from);
    m_doc.m_nodes[node].b = static_cast<std::uint32_t>(to - from);
    m_doc.link(parentNode(), node);
  }

  const char* scanName(const char* p) const {
    if (p >= m_end || !isNameStart(static_cast<unsigned char>(*p))) fail(p, "a name is expected");
    ++p;
    while (p < m_end && isNameChar(static_cast<unsigned char>(*p))) ++p;
    return p;
  }

  const char* skipSpace(const char* p) const {
    while (p < m_end && isSpace(*p)) ++p;
    return p;
  }

  // Interns a name read from the text; most names repeat the one read at
  // the same place before (the n-th attribute of the previous element), so
  // that one is tried first.
  XmlName name(const char* from, const char* to, XmlName& hint) {
    const std::string_view text(from, static_cast<std::size_t>(to - from));
    if (hint < m_doc.m_names.size() && m_doc.m_names[hint] == text) return hint;
    hint = m_doc.intern(text);
    return hint;
  }

  // Expands the references in [from, to) into the document's pool and
  // returns its offset there.
  std::uint32_t decode(const char* from, const char* to) {
    std::string out;
    out.reserve(static_cast<std::size_t>(to - from));
    const char* p = from;
    while (p < to) {
      const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(to - p)));
      if (amp == nullptr) {
        out.append(p, to);
        break;
      }
      out.append(p, amp);
      const char* semi = static_cast<const char*>(std::memchr(amp, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(to - amp, 64))));
      if (semi == nullptr) fail(amp, "an \"&\" does not begin a reference");
      const std::string_view ref(amp + 1, static_cast<std::size_t>(semi - amp - 1));
      if (ref == "lt") {
        out += '<';
      } else if (ref == "gt") {
        out += '>';
      } else if (ref == "amp") {
        out += '&';
      } else if (ref == "apos") {
        out += '\'';
      } else if (ref == "quot") {
        out += '"';
      } else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
          int digit;
          if (c >= '0' && c <= '9') {
            digit = c - '0';
          } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
          } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
          } else {
            ok = false;
            break;
          }
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
          if (code > 0x10FFFF) {
            ok = false;
            break;
          }
        }
        if (!ok || code == 0 || (code >= 0xD800 && code <= 0xDFFF)) fail(amp, "a character reference is not valid");
        appendUtf8(out, code);
      } else {
        // Entities declared in a document type are never expanded.
        fail(amp, "the entity \"&" + std::string(ref) + ";\" is not one of the predefined entities");
      }
      p = semi + 1;
    }
    return m_doc.store(out);
  }

  void readText() {
    const char* lt = static_cast<const char*>(std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p)));
    const char* to = lt == nullptr ? m_end : lt;
    if (m_open.empty()) {
      for (const char* q = m_p; q < to; ++q) {
        if (!isSpace(*q)) fail(q, "text lies outside the root element");
      }
    }
    const XmlNode node = m_doc.newNode(XmlNodeKind::text);
    if (std::memchr(m_p, '&', static_cast<std::size_t>(to - m_p)) != nullptr) {
      const std::size_t before = m_doc.m_extra.size();
      m_doc.m_nodes[node].a = decode(m_p, to);
      m_doc.m_nodes[node].b = static_cast<std::uint32_t>(m_doc.m_extra.size() - before);
    } else {
      m_doc.m_nodes[node].a = offsetOf(m_p);
      m_doc.m_nodes[node].b = static_cast<std::uint32_t>(to - m_p);
    }
    m_doc.link(parentNode(), node);
    m_p = to;
  }

  void readProcessingInstruction() {
    const char* nameEnd = scanName(m_p + 2);
    std::string target(m_p + 2, nameEnd);
    std::transform(target.begin(), target.end(), target.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (target == "xml") fail(m_p, "the XML declaration may only stand at the very beginning");
    const char* close = find(nameEnd, "?>");
    if (close == nullptr) fail(m_p, "a processing instruction is not closed");
    addContent(XmlNodeKind::processingInstruction, m_p + 2, close);
    m_p = close + 2;
  }

  // Kept whole as text: its declarations (entities included) are not read.
  void readDocumentType() {
    const char* p = m_p + 9;
    int brackets = 0;
    while (true) {
      if (p >= m_end) fail(m_p, "the document type declaration is not closed");
      const char c = *p;
      if (c == '"' || c == '\'') {
        const char* close = static_cast<const char*>(std::memchr(p + 1, c, static_cast<std::size_t>(m_end - p - 1)));
        if (close == nullptr) fail(p, "a quoted text is not closed");
        p = close + 1;
      } else if (brackets > 0 && startsWith(p, m_end, "<!--")) {
        const char* close = find(p + 4, "-->");
        if (close == nullptr) fail(p, "a comment is not closed");
        p = close + 3;
      } else if (brackets > 0 && startsWith(p, m_end, "<?")) {
        const char* close = find(p + 2, "?>");
        if (close == nullptr) fail(p, "a processing instruction is not closed");
        p = close + 2;
      } else if (c == '[') {
        ++brackets, ++p;
      } else if (c == ']') {
        if (brackets == 0) fail(p, "a \"]\" has no \"[\"");
        --brackets, ++p;
      } else if (c == '>' && brackets == 0) {
        ++p;
        break;
      } else {
        ++p;
      }
    }
    addContent(XmlNodeKind::documentType, m_p, p);
    m_p = p;
  }

  void readStartTag() {
    const char* nameStart = m_p + 1;
    const char* p = scanName(nameStart);
    const XmlNode element = m_doc.newNode(XmlNodeKind::element);
    {
      XmlDocument::Node& node = m_doc.m_nodes[element];
      node.name = name(nameStart, p, m_elementHint);
      node.a = static_cast<std::uint32_t>(m_doc.m_attrs.size());
    }
    std::uint32_t count = 0;
    while (true) {
      const char* afterSpace = skipSpace(p);
      const bool spaced = afterSpace != p;
      p = afterSpace;
      if (p >= m_end) fail(m_p, "a start tag is not closed");
      if (*p == '>') {
        ++p;
        if (static_cast<int>(m_open.size()) >= m_limits.maxDepth) {
          fail(m_p, "elements nest deeper than " + std::to_string(m_limits.maxDepth) + " levels");
        }
        m_doc.link(parentNode(), element);
        m_open.push_back(element);
        break;
      }
      if (*p == '/') {
        if (p + 1 >= m_end || p[1] != '>') fail(p, "\"/\" must be followed by \">\"");
        p += 2;
        m_doc.m_nodes[element].selfClosing = true;
        if (static_cast<int>(m_open.size()) >= m_limits.maxDepth) {
          fail(m_p, "elements nest deeper than " + std::to_string(m_limits.maxDepth) + " levels");
        }
        m_doc.link(parentNode(), element);
        break;
      }
      if (!spaced) fail(p, "attributes must be separated by white space");
      const char* attrEnd = scanName(p);
      XmlName& hint = count < kHints ? m_attrHints[count] : m_attrHints[kHints - 1];
      const XmlName attrName = name(p, attrEnd, hint);
      p = skipSpace(attrEnd);
      if (p >= m_end || *p != '=') fail(p, "an attribute must have \"=\" and a value");
      p = skipSpace(p + 1);
      if (p >= m_end || (*p != '"' && *p != '\'')) fail(p, "an attribute value must be quoted");
      const char quote = *p;
      const char* valueStart = p + 1;
      const char* valueEnd =
          static_cast<const char*>(std::memchr(valueStart, quote, static_cast<std::size_t>(m_end - valueStart)));
      if (valueEnd == nullptr) fail(p, "an attribute value is not closed");
      const std::size_t valueLength = static_cast<std::size_t>(valueEnd - valueStart);
      if (const void* lt = std::memchr(valueStart, '<', valueLength)) {
        fail(static_cast<const char*>(lt), "an attribute value holds \"<\"");
      }
      if (attrName >= m_seen.size()) m_seen.resize(attrName + 1, kNoXmlNode);
      if (m_seen[attrName] == element) fail(p, "the attribute \"" + std::string(m_doc.nameText(attrName)) + "\" is repeated");
      m_seen[attrName] = element;
      XmlDocument::Attr attr{attrName, 0, 0, quote};
      if (std::memchr(valueStart, '&', valueLength) != nullptr) {
        const std::size_t before = m_doc.m_extra.size();
        attr.offset = decode(valueStart, valueEnd);
        attr.length = static_cast<std::uint32_t>(m_doc.m_extra.size() - before);
      } else {
        attr.offset = offsetOf(valueStart);
        attr.length = static_cast<std::uint32_t>(valueLength);
      }
      m_doc.m_attrs.push_back(attr);
      ++count;
      p = valueEnd + 1;
    }
    m_doc.m_nodes[element].b = count;
    m_p = p;
  }

  void readEndTag() {
    const char* nameStart = m_p + 2;
    const char* p = scanName(nameStart);
    const std::string_view closing(nameStart, static_cast<std::size_t>(p - nameStart));
    if (m_open.empty()) fail(m_p, "the end tag </" + std::string(closing) + "> has no start tag");
    const std::string_view open = m_doc.nameText(m_doc.m_nodes[m_open.back()].name);
    if (closing != open) {
      fail(m_p, "the end tag </" + std::string(closing) + "> does not match <" + std::string(open) + ">");
    }
    p = skipSpace(p);
    if (p >= m_end || *p != '>') fail(p, "an end tag is not closed");
    m_open.pop_back();
    m_p = p + 1;
  }

  static constexpr std::uint32_t kHints = 8;

  XmlDocument& m_doc;
  const XmlLimits& m_limits;
  const char* m_begin;
  const char* m_p;
  const char* m_end;
  std::vector<XmlNode> m_open;
  std::vector<XmlNode> m_seen;
  XmlName m_elementHint = kNoXmlNode;
  XmlName m_attrHints[kHints] = {kNoXmlNode, kNoXmlNode, kNoXmlNode, kNoXmlNode,
                                 kNoXmlNode, kNoXmlNode, kNoXmlNode, kNoXmlNode};
};

// ---------------------------------------------------------------------------
// Writing

class XmlWriter {
 public:
  explicit XmlWriter(const XmlDocument& doc, std::optional<XmlName> skipped)
      : m_doc(doc), m_skipped(skipped.value_or(kNoXmlNode)) {}

  QByteArray run() {
    m_out.resize(static_cast<qsizetype>(m_doc.m_source.size() + m_doc.m_extra.size() + 256));
    m_p = m_out.data();
    m_end = m_p + m_out.size();
    if (m_doc.m_byteOrderMark) raw("\xEF\xBB\xBF");
    const auto& nodes = m_doc.m_nodes;
    XmlNode n = nodes[0].firstChild;
    while (n != kNoXmlNode) {
      const XmlDocument::Node& node = nodes[n];
      if (node.kind == XmlNodeKind::element) {
        startTag(node);
        if (node.firstChild != kNoXmlNode) {
          raw(">");
          n = node.firstChild;
          continue;
        }
        if (node.selfClosing) {
          raw("/>");
        } else {
          raw("></");
          raw(m_doc.nameText(node.name));
          raw(">");
        }
      } else {
        leaf(node);
      }
      while (nodes[n].next == kNoXmlNode) {
        n = nodes[n].parent;
        if (n == 0 || n == kNoXmlNode) {
          n = kNoXmlNode;
          break;
        }
        raw("</");
        raw(m_doc.nameText(nodes[n].name));
        raw(">");
      }
      if (n != kNoXmlNode) n = nodes[n].next;
    }
    m_out.resize(m_p - m_out.data());
    return std::move(m_out);
  }

 private:
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(m_end - m_p) >= n) return;
    const qsizetype used = m_p - m_out.data();
    const qsizetype size = std::max<qsizetype>(m_out.size() * 2, used + static_cast<qsizetype>(n));
    m_out.resize(size);
    m_p = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
  }

  void raw(std::string_view text) {
    reserve(text.size());
    std::memcpy(m_p, text.data(), text.size());
    m_p += text.size();
  }

  void hexReference(std::uint32_t code) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *m_p++ = '&';
    *m_p++ = '#';
    *m_p++ = 'x';
    if (code >= 0x10) *m_p++ = kDigits[(code >> 4) & 0xF];
    *m_p++ = kDigits[code & 0xF];
    *m_p++ = ';';
  }

  // Writes a value or text escaped. In attribute values (quote given) the
  // quote, line feed, carriage return and tab are escaped too; in text the
  // sequence "]]>" is broken.
  void escaped(std::string_view text, char quote) {
    // Worst case: every byte becomes a six-character reference.
    reserve(text.size() * 6);
    const bool attribute = quote != 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char c = s[i];
      const bool special = c < 0x20 || c == '&' || c == '<' || c == 0x7F || c == 0xC2 ||
                           (attribute ? c == static_cast<unsigned char>(quote) : c == '>');
      if (!special) continue;
      std::memcpy(m_p, s + run, i - run);
      m_p += i - run;
      run = i + 1;
      if (c == '&') {
        std::memcpy(m_p, "&amp;", 5), m_p += 5;
      } else if (c == '<') {
        std::memcpy(m_p, "&lt;", 4), m_p += 4;
      } else if (c == '"' && attribute) {
        std::memcpy(m_p, "&quot;", 6), m_p += 6;
      } else if (c == '\'' && attribute) {
        std::memcpy(m_p, "&apos;", 6), m_p += 6;
      } else if (c == '>') {
        if (i >= 2 && s[i - 1] == ']' && s[i - 2] == ']') {
          std::memcpy(m_p, "&gt;", 4), m_p += 4;
        } else {
          *m_p++ = '>';
        }
      } else if (c == 0) {
        // Not representable in XML: the replacement character.
        std::memcpy(m_p, "\xEF\xBF\xBD", 3), m_p += 3;
      } else if (c == 0xC2) {
        // U+0080..U+009F except U+0085 are control characters.
        const unsigned char next = i + 1 < size ? s[i + 1] : 0;
        if (next >= 0x80 && next <= 0x9F && next != 0x85) {
          hexReference(next);
          ++i;
          run = i + 1;
        } else {
          *m_p++ = static_cast<char>(c);
        }
      } else if (!attribute && (c == '\n' || c == '\r' || c == '\t')) {
        *m_p++ = static_cast<char>(c);
      } else {
        hexReference(c);
      }
    }
    std::memcpy(m_p, s + run, size - run);
    m_p += size - run;
  }

  void startTag(const XmlDocument::Node& node) {
    raw("<");
    raw(m_doc.nameText(node.name));
    for (std::uint32_t i = node.a, end = node.a + node.b; i < end; ++i) {
      const XmlDocument::Attr& attr = m_doc.m_attrs[i];
      if (attr.name == m_skipped) continue;
      const std::string_view name = m_doc.nameText(attr.name);
      reserve(name.size() + 4);
      *m_p++ = ' ';
      std::memcpy(m_p, name.data(), name.size());
      m_p += name.size();
      *m_p++ = '=';
      *m_p++ = attr.quote;
      escaped(m_doc.view(attr.offset, attr.length), attr.quote);
      reserve(1);
      *m_p++ = attr.quote;
    }
  }

  void leaf(const XmlDocument::Node& node) {
    const std::string_view text = m_doc.view(node.a, node.b);
    switch (node.kind) {
      case XmlNodeKind::text: escaped(text, 0); break;
      case XmlNodeKind::cdata: raw("<![CDATA["), raw(text), raw("]]>"); break;
      case XmlNodeKind::comment: raw("<!--"), raw(text), raw("-->"); break;
      case XmlNodeKind::processingInstruction: raw("<?"), raw(text), raw("?>"); break;
      case XmlNodeKind::declaration:
      case XmlNodeKind::documentType: raw(text); break;
      case XmlNodeKind::document:
      case XmlNodeKind::element: break;
    }
  }

  const XmlDocument& m_doc;
  const XmlName m_skipped;
  QByteArray m_out;
  char* m_p = nullptr;
  char* m_end = nullptr;
};

// ---------------------------------------------------------------------------
// The document

XmlDocument::XmlDocument() { m_nodes.emplace_back(); }

XmlDocument XmlDocument::parse(const QByteArray& utf8, const XmlLimits& limits) {
  XmlDocument doc;
  doc.m_source = utf8;
  if (static_cast<std::size_t>(utf8.size()) >= kExtra) throw XmlParseError("The text is too large to be read.");
  // Most documents have about one node per start of markup.
  doc.m_nodes.reserve(static_cast<std::size_t>(utf8.size() / 48 + 16));
  doc.m_attrs.reserve(static_cast<std::size_t>(utf8.size() / 16 + 16));
  XmlReader(doc, limits).run();
  return doc;
}

QByteArray XmlDocument::write() const { return XmlWriter(*this, std::nullopt).run(); }

QByteArray XmlDocument::writeWithout(XmlName skipped) const { return XmlWriter(*this, skipped).run(); }

XmlName XmlDocument::intern(std::string_view name) {
  if (auto found = m_nameIds.find(name); found != m_nameIds.end()) return found->second;
  const auto id = static_cast<XmlName>(m_names.size());
  m_names.emplace_back(name);
  m_nameIds.emplace(m_names.back(), id);
  return id;
}

std::optional<XmlName> XmlDocument::findName(std::string_view name) const {
  if (auto found = m_nameIds.find(name); found != m_nameIds.end()) return found->second;
  return std::nullopt;
}

XmlNode XmlDocument::rootElement() const { return firstChildElement(0); }

XmlNode XmlDocument::firstChildElement(XmlNode parent, std::optional<XmlName> name) const {
  for (XmlNode n = m_nodes[parent].firstChild; n != kNoXmlNode; n = m_nodes[n].next) {
    if (m_nodes[n].kind == XmlNodeKind::element && (!name || m_nodes[n].name == *name)) return n;
  }
  return kNoXmlNode;
}

XmlNode XmlDocument::nextSiblingElement(XmlNode node, std::optional<XmlName> name) const {
  for (XmlNode n = m_nodes[node].next; n != kNoXmlNode; n = m_nodes[n].next) {
    if (m_nodes[n].kind == XmlNodeKind::element && (!name || m_nodes[n].name == *name)) return n;
  }
  return kNoXmlNode;
}

std::string_view XmlDocument::localName(XmlNode element) const {
  const std::string_view name = nameText(m_nodes[element].name);
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

XmlNode XmlDocument::newNode(XmlNodeKind kind) {
  if (m_nodes.size() >= kNoXmlNode) throw std::length_error("too many XML nodes");
  m_nodes.emplace_back();
  m_nodes.back().kind = kind;
  return static_cast<XmlNode>(m_nodes.size() - 1);
}

void XmlDocument::link(XmlNode parent, XmlNode child) {
  Node& p = m_nodes[parent];
  Node& c = m_nodes[child];
  c.parent = parent;
  c.prev = p.lastChild;
  c.next = kNoXmlNode;
  if (p.lastChild == kNoXmlNode) {
    p.firstChild = child;
  } else {
    m_nodes[p.lastChild].next = child;
  }
  p.lastChild = child;
}

XmlNode XmlDocument::createElement(XmlName name) {
  const XmlNode node = newNode(XmlNodeKind::element);
  m_nodes[node].name = name;
  m_nodes[node].selfClosing = true;
  m_nodes[node].a = static_cast<std::uint32_t>(m_attrs.size());
  return node;
}

XmlNode XmlDocument::createContent(XmlNodeKind kind, std::string_view content) {
  const XmlNode node = newNode(kind);
  m_nodes[node].a = store(content);
  m_nodes[node].b = static_cast<std::uint32_t>(content.size());
  return node;
}

void XmlDocument::appendChild(XmlNode parent, XmlNode child) {
  if (m_nodes[child].parent != kNoXmlNode) remove(child);
  link(parent, child);
}

void XmlDocument::remove(XmlNode node) {
  Node& n = m_nodes[node];
  if (n.parent == kNoXmlNode) return;
  Node& p = m_nodes[n.parent];
  if (n.prev == kNoXmlNode) {
    p.firstChild = n.next;
  } else {
    m_nodes[n.prev].next = n.next;
  }
  if (n.next == kNoXmlNode) {
    p.lastChild = n.prev;
  } else {
    m_nodes[n.next].prev = n.prev;
  }
  n.parent = n.prev = n.next = kNoXmlNode;
}

std::uint32_t XmlDocument::store(std::string_view text) {
  const std::size_t offset = m_extra.size();
  if (offset + text.size() >= kExtra) throw std::length_error("XML document text pool is full");
  if (!m_extra.empty() && text.data() >= m_extra.data() && text.data() < m_extra.data() + m_extra.size()) {
    // The text lies in the pool itself, which may move as it grows.
    const std::string copy(text);
    m_extra.append(copy);
  } else {
    m_extra.append(text);
  }
  return static_cast<std::uint32_t>(offset) | kExtra;
}

void XmlDocument::setAttribute(XmlNode element, XmlName name, std::string_view value) {
  Node& n = m_nodes[element];
  for (std::uint32_t i = n.a, end = n.a + n.b; i < end; ++i) {
    Attr& attr = m_attrs[i];
    if (attr.name != name) continue;
    if ((attr.offset & kExtra) && value.size() <= attr.length) {
      // The pool's bytes belong to this value alone: overwrite them.
      std::memmove(m_extra.data() + (attr.offset & ~kExtra), value.data(), value.size());
    } else {
      attr.offset = store(value);
    }
    attr.length = static_cast<std::uint32_t>(value.size());
    return;
  }
  const std::uint32_t offset = store(value);
  Node& node = m_nodes[element];
  if (node.a + node.b != m_attrs.size()) {
    // Move the element's attributes to the end, where the new one can follow.
    const std::uint32_t first = static_cast<std::uint32_t>(m_attrs.size());
    for (std::uint32_t i = 0; i < node.b; ++i) {
      const Attr moved = m_attrs[node.a + i];
      m_attrs.push_back(moved);
    }
    node.a = first;
  }
  m_attrs.push_back(Attr{name, offset, static_cast<std::uint32_t>(value.size()), '"'});
  ++node.b;
}

void XmlDocument::removeAttribute(XmlNode element, XmlName name) {
  Node& n = m_nodes[element];
  for (std::uint32_t i = n.a, end = n.a + n.b; i < end; ++i) {
    if (m_attrs[i].name != name) continue;
    std::move(m_attrs.begin() + i + 1, m_attrs.begin() + end, m_attrs.begin() + i);
    --n.b;
    return;
  }
}

}  // namespace velmorin::app

#include "app/portable/xml_document.h"

#include "app/platform/huge_pages.h"

#include <algorithm>
#include <array>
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

// How many bytes of `text` are "<" and how many "=", eight bytes at a time.
std::pair<std::size_t, std::size_t> countMarkup(const char* text, std::size_t size) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // The high bit of every byte of `word` that is zero, exactly.
  const auto zeroBytes = [](std::uint64_t word) {
    return ~(((word & kLow7) + kLow7) | word | kLow7);
  };
  std::size_t lessThan = 0;
  std::size_t equals = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    // One bit per matching byte, summed by a multiply into the top byte
    // (without a population count instruction the compiler calls a routine).
    lessThan += static_cast<std::size_t>(((zeroBytes(word ^ (kOnes * '<')) >> 7) * kOnes) >> 56);
    equals += static_cast<std::size_t>(((zeroBytes(word ^ (kOnes * '=')) >> 7) * kOnes) >> 56);
  }
  for (; i < size; ++i) {
    lessThan += text[i] == '<';
    equals += text[i] == '=';
  }
  return {lessThan, equals};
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

// Whether the bytes at `p` are a C1 control character (U+0080..U+009F but
// U+0085), which the writer escapes.
bool isC1Control(const char* p, const char* end) {
  if (static_cast<unsigned char>(*p) != 0xC2 || p + 1 >= end) return false;
  const auto next = static_cast<unsigned char>(p[1]);
  return next >= 0x80 && next <= 0x9F && next != 0x85;
}

// What each byte needs when written: kInValue in attribute values, kInText
// in text. Everything else is copied as it is.
constexpr std::uint8_t kInValue = 1;
constexpr std::uint8_t kInText = 2;
constexpr auto kEscapes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kInValue | kInText;
  for (unsigned char c : {'&', '<'}) table[c] = kInValue | kInText;
  table['"'] = table['\''] = kInValue;
  table['>'] = kInText;
  // U+007F, and the lead byte of U+0080..U+00BF (the C1 controls among them).
  table[0x7F] = table[0xC2] = kInValue | kInText;
  return table;
}();

// Classes of bytes for the reader's scans of values and text.
constexpr std::uint8_t kScanStop = 1;     // quotes, "<" and "&"
constexpr std::uint8_t kScanControl = 2;  // C0 controls, DEL and the lead byte of the C1 controls
constexpr std::uint8_t kScanGreater = 4;
constexpr auto kScan = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kScanControl;
  for (unsigned char c : {'"', '\'', '<', '&'}) table[c] = kScanStop;
  table[0x7F] = table[0xC2] = kScanControl;
  table['>'] = kScanGreater;
  return table;
}();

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
      fail(m_end, "the element <" + std::string(m_doc.nameText(m_doc.m_nodes[m_open.back().element].name)) +
                      "> is not closed");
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

  XmlNode parentNode() const { return m_open.empty() ? 0 : m_open.back().element; }

  // A child read in the form the writer gives, or not.
  void childClean(bool clean) {
    if (!clean && !m_open.empty()) m_open.back().clean = false;
  }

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
    if (hint < m_doc.m_nameViews.size() && m_doc.m_nameViews[hint] == text) return hint;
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
    bool references = false;
    bool clean = true;
    for (const char* q = m_p; q < to; ++q) {
      const auto c = static_cast<unsigned char>(*q);
      const std::uint8_t scan = kScan[c];
      if (scan == 0) continue;
      if (c == '&') {
        references = true;
      } else if (scan & kScanControl) {
        if (c != '\t' && c != '\n' && c != '\r' && (c != 0xC2 || isC1Control(q, to))) clean = false;
      } else if (c == '>' && q - m_p >= 2 && q[-1] == ']' && q[-2] == ']') {
        clean = false;
      }
    }
    const XmlNode node = m_doc.newNode(XmlNodeKind::text);
    if (references) {
      const std::size_t before = m_doc.m_extra.size();
      m_doc.m_nodes[node].a = decode(m_p, to);
      m_doc.m_nodes[node].b = static_cast<std::uint32_t>(m_doc.m_extra.size() - before);
    } else {
      m_doc.m_nodes[node].a = offsetOf(m_p);
      m_doc.m_nodes[node].b = static_cast<std::uint32_t>(to - m_p);
    }
    m_doc.link(parentNode(), node);
    childClean(clean && !references);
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
      node.start = offsetOf(m_p);
    }
    if (static_cast<int>(m_open.size()) >= m_limits.maxDepth) {
      fail(m_p, "elements nest deeper than " + std::to_string(m_limits.maxDepth) + " levels");
    }
    // Whether the tag has the writer's form: one space before each
    // attribute, none elsewhere, values that need no escaping.
    bool clean = true;
    std::uint32_t count = 0;
    while (true) {
      const char* afterSpace = skipSpace(p);
      const bool spaced = afterSpace != p;
      const bool oneSpace = afterSpace == p + 1 && *p == ' ';
      p = afterSpace;
      if (p >= m_end) fail(m_p, "a start tag is not closed");
      if (*p == '>' || *p == '/') {
        const bool selfClosing = *p == '/';
        if (selfClosing && (p + 1 >= m_end || p[1] != '>')) fail(p, "\"/\" must be followed by \">\"");
        p += selfClosing ? 2 : 1;
        XmlDocument::Node& node = m_doc.m_nodes[element];
        node.b = count;
        node.tagEnd = offsetOf(p);
        node.selfClosing = selfClosing;
        node.startClean = clean && !spaced;
        m_doc.link(parentNode(), element);
        if (selfClosing) {
          node.end = node.tagEnd;
          node.subtreeClean = node.startClean;
          childClean(node.subtreeClean);
        } else {
          m_open.push_back({element, true});
        }
        break;
      }
      if (!spaced) fail(p, "attributes must be separated by white space");
      clean = clean && oneSpace;
      const char* attrEnd = scanName(p);
      XmlName& hint = count < kHints ? m_attrHints[count] : m_attrHints[kHints - 1];
      const XmlName attrName = name(p, attrEnd, hint);
      p = skipSpace(attrEnd);
      if (p >= m_end || *p != '=') fail(p, "an attribute must have \"=\" and a value");
      clean = clean && p == attrEnd;
      const char* equals = p;
      p = skipSpace(p + 1);
      if (p >= m_end || (*p != '"' && *p != '\'')) fail(p, "an attribute value must be quoted");
      clean = clean && p == equals + 1;
      const char quote = *p;
      const char* valueStart = p + 1;
      const char* valueEnd = valueStart;
      bool references = false;
      bool plain = true;
      for (;; ++valueEnd) {
        if (valueEnd >= m_end) fail(p, "an attribute value is not closed");
        const auto c = static_cast<unsigned char>(*valueEnd);
        const std::uint8_t scan = kScan[c];
        if (scan == 0) continue;
        if (c == static_cast<unsigned char>(quote)) break;
        if (c == '<') fail(valueEnd, "an attribute value holds \"<\"");
        if (c == '&') {
          references = true;
        } else if ((scan & kScanControl) && (c != 0xC2 || isC1Control(valueEnd, m_end))) {
          plain = false;
        }
      }
      clean = clean && plain && !references;
      if (attrName >= m_seen.size()) m_seen.resize(attrName + 1, kNoXmlNode);
      if (m_seen[attrName] == element) fail(p, "the attribute \"" + std::string(m_doc.nameText(attrName)) + "\" is repeated");
      m_seen[attrName] = element;
      XmlDocument::Attr attr{attrName, quote == '\'', 0, 0, 0};
      if (references) {
        const std::size_t before = m_doc.m_extra.size();
        attr.offset = decode(valueStart, valueEnd);
        attr.length = static_cast<std::uint32_t>(m_doc.m_extra.size() - before);
      } else {
        attr.offset = offsetOf(valueStart);
        attr.length = static_cast<std::uint32_t>(valueEnd - valueStart);
        attr.plain = plain && m_doc.movable(attr.offset, attr.length);
      }
      m_doc.m_attrs.push_back(attr);
      ++count;
      p = valueEnd + 1;
    }
    m_p = p;
  }

  void readEndTag() {
    const char* nameStart = m_p + 2;
    const char* p = scanName(nameStart);
    const std::string_view closing(nameStart, static_cast<std::size_t>(p - nameStart));
    if (m_open.empty()) fail(m_p, "the end tag </" + std::string(closing) + "> has no start tag");
    const OpenElement open = m_open.back();
    XmlDocument::Node& node = m_doc.m_nodes[open.element];
    const std::string_view opened = m_doc.nameText(node.name);
    if (closing != opened) {
      fail(m_p, "the end tag </" + std::string(closing) + "> does not match <" + std::string(opened) + ">");
    }
    const char* nameEnd = p;
    p = skipSpace(p);
    if (p >= m_end || *p != '>') fail(p, "an end tag is not closed");
    m_p = p + 1;
    node.end = offsetOf(m_p);
    node.subtreeClean = node.startClean && open.clean && p == nameEnd;
    m_open.pop_back();
    childClean(node.subtreeClean);
  }

  struct OpenElement {
    XmlNode element;
    // Every child read so far is in the writer's form.
    bool clean;
  };

  static constexpr std::uint32_t kHints = 8;

  XmlDocument& m_doc;
  const XmlLimits& m_limits;
  const char* m_begin;
  const char* m_p;
  const char* m_end;
  std::vector<OpenElement> m_open;
  std::vector<XmlNode> m_seen;
  XmlName m_elementHint = kNoXmlNode;
  XmlName m_attrHints[kHints] = {kNoXmlNode, kNoXmlNode, kNoXmlNode, kNoXmlNode,
                                 kNoXmlNode, kNoXmlNode, kNoXmlNode, kNoXmlNode};
};

// ---------------------------------------------------------------------------
// Writing

// Where a document's texts lie. The writer keeps copies of these in locals:
// every byte it writes through a char pointer could, for the compiler, have
// changed any object it would otherwise read again from memory.
struct TextStore {
  const char* source;
  std::size_t sourceSize;
  const char* extra;
  std::size_t extraSize;

  std::string_view view(std::uint32_t offset, std::uint32_t length) const {
    return offset & XmlDocument::kExtra ? std::string_view(extra + (offset & ~XmlDocument::kExtra), length)
                                        : std::string_view(source + offset, length);
  }
  // Whether a short text is followed by enough readable bytes for a 16-byte move.
  bool movable(std::uint32_t offset, std::uint32_t length) const {
    const std::size_t at = offset & ~XmlDocument::kExtra;
    return length <= 16 && at + 16 <= (offset & XmlDocument::kExtra ? extraSize : sourceSize);
  }
};

class XmlWriter {
 public:
  XmlWriter(const XmlDocument& doc, std::optional<XmlName> skipped, bool copy = true)
      : m_doc(doc),
        m_skipped(skipped.value_or(kNoXmlNode)),
        m_copy(copy),
        m_texts{doc.m_source.constData(), static_cast<std::size_t>(doc.m_source.size()), doc.m_extra.data(),
                doc.m_extra.size()} {}

  QByteArray run() {
    // The text read and the texts added, with room for the markup of added
    // attributes and what escaping adds.
    const auto source = static_cast<std::size_t>(m_doc.m_source.size());
    grow(source + source / 8 + m_doc.m_extra.size() + 65536);
    if (m_doc.m_byteOrderMark) raw("\xEF\xBB\xBF");
    const auto& nodes = m_doc.m_nodes;
    XmlNode n = nodes[0].firstChild;
    while (n != kNoXmlNode) {
      const XmlDocument::Node& node = nodes[n];
      if (node.kind == XmlNodeKind::element) {
        if (node.subtreeClean && m_copy && m_skipped == kNoXmlNode) {
          n = copyRun(n);
        } else if (element(node)) {
          n = node.firstChild;
          continue;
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
        endTag(nodes[n].name);
      }
      if (n != kNoXmlNode) n = nodes[n].next;
    }
    m_out.resize(m_p - m_begin);
    return std::move(m_out);
  }

 private:
  // Room beyond every piece reserved: the few bytes of markup around it and
  // the fixed-size moves of short names and values.
  static constexpr std::size_t kSlack = 64;

  // Makes room for `n` bytes and the slack.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(m_end - m_p) < n + kSlack) [[unlikely]] {
      grow(n + kSlack);
    }
  }

  [[gnu::noinline]] void grow(std::size_t n) {
    const qsizetype used = m_p - m_begin;
    m_out.resize(std::max<qsizetype>(m_out.size() * 2, used + static_cast<qsizetype>(n)));
    m_begin = m_out.data();
    m_p = m_begin + used;
    m_end = m_begin + m_out.size();
  }

  // A name at `out`, within the room made: short names (stored padded) in
  // one move. The writing functions work on a local pointer, which the
  // compiler need not reload after every byte written.
  static char* putName(char* out, std::string_view name) {
    if (name.size() <= XmlDocument::kNamePadding) {
      std::memcpy(out, name.data(), XmlDocument::kNamePadding);
    } else {
      std::memcpy(out, name.data(), name.size());
    }
    return out + name.size();
  }

  // Copies an unchanged element and the unchanged siblings that followed it
  // in the text read, in one move; returns the last sibling copied. After
  // an edit most siblings still lie side by side as they were read.
  XmlNode copyRun(XmlNode first) {
    const auto& nodes = m_doc.m_nodes;
    const std::uint32_t start = nodes[first].start;
    std::uint32_t end = nodes[first].end;
    XmlNode last = first;
    for (XmlNode next = nodes[first].next; next != kNoXmlNode; next = nodes[next].next) {
      const XmlDocument::Node& sibling = nodes[next];
      if (sibling.kind != XmlNodeKind::element || !sibling.subtreeClean || sibling.start != end) break;
      end = sibling.end;
      last = next;
    }
    raw(m_texts.view(start, end - start));
    return last;
  }

  // An element's start tag, or the whole element; returns whether its
  // children are still to be written.
  bool element(const XmlDocument::Node& node) {
    if (node.startClean && m_copy && !(node.selfClosing && node.firstChild != kNoXmlNode) &&
        (m_skipped == kNoXmlNode || !has(node, m_skipped))) {
      raw(m_texts.view(node.start, node.tagEnd - node.start));
      if (node.firstChild != kNoXmlNode) return true;
      if (!node.selfClosing) endTag(node.name);
      return false;
    }
    if (m_skipped == kNoXmlNode) {
      elementWritten<false>(node);
    } else {
      elementWritten<true>(node);
    }
    return node.firstChild != kNoXmlNode;
  }

  bool has(const XmlDocument::Node& node, XmlName attribute) const {
    for (std::uint32_t i = node.a, end = node.a + node.b; i < end; ++i) {
      if (m_doc.m_attrs[i].name == attribute) return true;
    }
    return false;
  }

  void endTag(XmlName element) {
    const std::string_view name = m_doc.nameText(element);
    room(name.size());
    char* out = m_p;
    *out++ = '<', *out++ = '/';
    out = putName(out, name);
    *out++ = '>';
    m_p = out;
  }

  // An attribute's name with the space before it, "=" and a double quote
  // (which the writer overwrites with the attribute's quote), padded so that
  // it is written in one fixed-size move; longer ones are written in parts.
  struct AttributePrefix {
    char bytes[24];
    std::size_t size;
  };

  // The most an attribute written in the fast way takes: its padded prefix
  // (name, "=" and quote) and value moved whole, and the closing quote.
  static constexpr std::size_t kFastAttribute = sizeof(AttributePrefix::bytes) + 16 + 1;

  // An element's start tag written from its attributes, or the whole
  // element when it has no children. `kSkips`: whether an attribute is left out.
  template <bool kSkips>
  void elementWritten(const XmlDocument::Node& node) {
    const std::string_view* const names = m_doc.m_nameViews.data();
    const TextStore texts = m_texts;
    const XmlName skipped = m_skipped;
    const std::string_view name = names[node.name];
    const XmlDocument::Attr* attr = m_doc.m_attrs.data() + node.a;
    const XmlDocument::Attr* const last = attr + node.b;
    // Room for the whole element when every attribute takes the fast way;
    // an attribute that does not makes its own.
    room(2 * name.size() + std::size_t{node.b} * kFastAttribute);
    char* out = m_p;
    *out++ = '<';
    out = putName(out, name);
    const AttributePrefix* const prefixes = m_prefixes.data();
    for (; attr != last; ++attr) {
      const XmlDocument::Attr a = *attr;
      if (kSkips && a.name == skipped) continue;
      const AttributePrefix& prefix = prefixes[a.name];
      const char quote = a.quote();
      if (a.plain && prefix.size <= sizeof prefix.bytes) [[likely]] {
        std::memcpy(out, prefix.bytes, sizeof prefix.bytes);
        out += prefix.size;
        out[-1] = quote;
        std::memcpy(out, texts.view(a.offset, 0).data(), 16);
        out += a.length;
        *out++ = quote;
        continue;
      }
      out = attributeEscaped(out, attr, static_cast<std::size_t>(last - attr), name.size());
    }
    if (node.firstChild != kNoXmlNode) {
      *out++ = '>';
    } else if (node.selfClosing) {
      *out++ = '/', *out++ = '>';
    } else {
      *out++ = '>', *out++ = '<', *out++ = '/';
      out = putName(out, name);
      *out++ = '>';
    }
    m_p = out;
  }

  // An attribute with a long name or a value that may need escaping, with
  // room made for it and for the fast ones after it (`left` with it); kept
  // out of line so that the loop above keeps its values in registers.
  [[gnu::noinline]] char* attributeEscaped(char* out, const XmlDocument::Attr* attr, std::size_t left,
                                           std::size_t nameSize) {
    const XmlDocument::Attr a = *attr;
    const char quote = a.quote();
    const std::size_t need = m_prefixes[a.name].size + 6 * std::size_t{a.length} + 2 * nameSize + left * kFastAttribute + kSlack;
    if (static_cast<std::size_t>(m_end - out) < need) {
      m_p = out;
      grow(need);
      out = m_p;
    }
    *out++ = ' ';
    out = putName(out, m_doc.m_nameViews[a.name]);
    *out++ = '=';
    *out++ = quote;
    out = escaped(out, m_texts, a.offset, a.length, quote);
    *out++ = quote;
    return out;
  }

  void raw(std::string_view text) {
    room(text.size());
    std::memcpy(m_p, text.data(), text.size());
    m_p += text.size();
  }

  static char* hexReference(char* out, std::uint32_t code) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
    if (code >= 0x10) *out++ = kDigits[(code >> 4) & 0xF];
    *out++ = kDigits[code & 0xF];
    *out++ = ';';
    return out;
  }

  // Writes a value (quote given) or text (quote 0), escaped, within room of
  // six bytes per byte.
  char* escaped(char* out, const TextStore& texts, std::uint32_t offset, std::uint32_t length, char quote) const {
    const std::string_view text = texts.view(offset, length);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint8_t mask = quote != 0 ? kInValue : kInText;
    std::size_t plain = 0;
    while (plain < text.size() && !(kEscapes[s[plain]] & mask)) ++plain;
    if (plain == text.size() && texts.movable(offset, length)) {
      std::memcpy(out, s, 16);
      return out + text.size();
    }
    std::memcpy(out, s, plain);
    return escapedFrom(out + plain, text, plain, quote);
  }

  // The rest of escaped() from the first byte that may need escaping. In
  // values the quote, line feed, carriage return and tab are escaped too; in
  // text the sequence "]]>" is broken.
  char* escapedFrom(char* out, std::string_view text, std::size_t from, char quote) const {
    const bool value = quote != 0;
    const std::uint8_t mask = value ? kInValue : kInText;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = from; i < size; ++i) {
      const unsigned char c = s[i];
      if (!(kEscapes[c] & mask)) {
        *out++ = static_cast<char>(c);
        continue;
      }
      switch (c) {
        case '&': std::memcpy(out, "&amp;", 5), out += 5; break;
        case '<': std::memcpy(out, "&lt;", 4), out += 4; break;
        case '"':
        case '\'':
          if (c == static_cast<unsigned char>(quote)) {
            std::memcpy(out, c == '"' ? "&quot;" : "&apos;", 6), out += 6;
          } else {
            *out++ = static_cast<char>(c);
          }
          break;
        case '>':
          // What was written before may end in "]]", from this text or the one before.
          if (out - m_begin >= 2 && out[-1] == ']' && out[-2] == ']') {
            std::memcpy(out, "&gt;", 4), out += 4;
          } else {
            *out++ = '>';
          }
          break;
        case 0:
          // Not representable in XML: the replacement character.
          std::memcpy(out, "\xEF\xBF\xBD", 3), out += 3;
          break;
        case 0xC2: {
          // U+0080..U+009F except U+0085 are control characters.
          const unsigned char next = i + 1 < size ? s[i + 1] : 0;
          if (next >= 0x80 && next <= 0x9F && next != 0x85) {
            out = hexReference(out, next);
            ++i;
          } else {
            *out++ = static_cast<char>(c);
          }
          break;
        }
        default:
          if (!value && (c == '\n' || c == '\r' || c == '\t')) {
            *out++ = static_cast<char>(c);
          } else {
            out = hexReference(out, c);
          }
      }
    }
    return out;
  }

  void leaf(const XmlDocument::Node& node) {
    const std::string_view text = m_doc.view(node.a, node.b);
    switch (node.kind) {
      case XmlNodeKind::text:
        room(6 * text.size());
        m_p = escaped(m_p, m_texts, node.a, node.b, 0);
        break;
      case XmlNodeKind::cdata: raw("<![CDATA["), raw(text), raw("]]>"); break;
      case XmlNodeKind::comment: raw("<!--"), raw(text), raw("-->"); break;
      case XmlNodeKind::processingInstruction: raw("<?"), raw(text), raw("?>"); break;
      case XmlNodeKind::declaration:
      case XmlNodeKind::documentType: raw(text); break;
      case XmlNodeKind::document:
      case XmlNodeKind::element: break;
    }
  }

  static std::vector<AttributePrefix> prefixesOf(const XmlDocument& doc) {
    std::vector<AttributePrefix> prefixes(doc.m_nameViews.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      const std::string_view name = doc.m_nameViews[i];
      AttributePrefix& prefix = prefixes[i];
      std::memset(prefix.bytes, 0, sizeof prefix.bytes);
      prefix.size = name.size() + 3;
      if (prefix.size <= sizeof prefix.bytes) {
        prefix.bytes[0] = ' ';
        std::memcpy(prefix.bytes + 1, name.data(), name.size());
        prefix.bytes[name.size() + 1] = '=';
        prefix.bytes[name.size() + 2] = '"';
      }
    }
    return prefixes;
  }

  const XmlDocument& m_doc;
  const XmlName m_skipped;
  const bool m_copy;
  const TextStore m_texts;
  const std::vector<AttributePrefix> m_prefixes = prefixesOf(m_doc);
  QByteArray m_out;
  char* m_begin = nullptr;
  char* m_p = nullptr;
  char* m_end = nullptr;
};

// ---------------------------------------------------------------------------
// The document

XmlDocument::XmlDocument() { m_nodes.emplace_back(); }

XmlDocument XmlDocument::parse(const QByteArray& utf8, const XmlLimits& limits) {
  XmlDocument doc;
  // Bytes that only point at memory of the caller's (QByteArray::fromRawData
  // has no capacity of its own) are copied: the document outlives them.
  doc.m_source = utf8.capacity() == 0 && !utf8.isEmpty() ? QByteArray(utf8.constData(), utf8.size()) : utf8;
  if (static_cast<std::size_t>(utf8.size()) >= kExtra) throw XmlParseError("The text is too large to be read.");
  // Room for a node per "<" (text between markup may need more) and an
  // attribute per "=": counting is cheaper than growing the tables.
  if (static_cast<std::size_t>(utf8.size()) <= limits.maxBytes) {
    const auto [lessThan, equals] = countMarkup(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    doc.m_nodes.reserve(lessThan + 2);
    doc.m_attrs.reserve(equals);
    adviseHugePages(doc.m_nodes.data(), doc.m_nodes.capacity() * sizeof(Node));
    adviseHugePages(doc.m_attrs.data(), doc.m_attrs.capacity() * sizeof(Attr));
  }
  XmlReader(doc, limits).run();
  return doc;
}

QByteArray XmlDocument::write() const { return XmlWriter(*this, std::nullopt).run(); }

QByteArray XmlDocument::writeWithout(XmlName skipped) const { return XmlWriter(*this, skipped).run(); }

QByteArray XmlDocument::writeRewritten() const { return XmlWriter(*this, std::nullopt, false).run(); }

XmlName XmlDocument::intern(std::string_view name) {
  if (auto found = m_nameIds.find(name); found != m_nameIds.end()) return found->second;
  // Attributes keep a name in 31 bits.
  if (m_names.size() >= 0x7FFFFFFFu) throw std::length_error("too many XML names");
  const auto id = static_cast<XmlName>(m_names.size());
  std::string& stored = m_names.emplace_back(name);
  stored.append(kNamePadding, '\0');
  m_nameViews.emplace_back(stored.data(), name.size());
  m_nameIds.emplace(m_nameViews.back(), id);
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

void XmlDocument::changed(XmlNode element) {
  // A changed subtree's ancestors are changed too, so the walk can stop at
  // the first one already marked.
  for (XmlNode n = element; n != kNoXmlNode && m_nodes[n].subtreeClean; n = m_nodes[n].parent) {
    m_nodes[n].subtreeClean = false;
  }
}

void XmlDocument::appendChild(XmlNode parent, XmlNode child) {
  if (m_nodes[child].parent != kNoXmlNode) remove(child);
  link(parent, child);
  changed(parent);
}

void XmlDocument::remove(XmlNode node) {
  Node& n = m_nodes[node];
  if (n.parent == kNoXmlNode) return;
  changed(n.parent);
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
  if (value.size() >= kExtra) throw std::length_error("XML attribute value too long");
  m_nodes[element].startClean = false;
  changed(element);
  const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
    return (kEscapes[static_cast<unsigned char>(c)] & kInValue) != 0;
  });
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
    // The pool only grows: a value movable now stays so.
    attr.plain = plain && movable(attr.offset, attr.length);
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
  m_attrs.push_back(Attr{name, 0, offset, static_cast<std::uint32_t>(value.size()), plain && movable(offset, static_cast<std::uint32_t>(value.size()))});
  ++node.b;
}

void XmlDocument::removeAttribute(XmlNode element, XmlName name) {
  Node& n = m_nodes[element];
  for (std::uint32_t i = n.a, end = n.a + n.b; i < end; ++i) {
    if (m_attrs[i].name != name) continue;
    std::move(m_attrs.begin() + i + 1, m_attrs.begin() + end, m_attrs.begin() + i);
    --n.b;
    n.startClean = false;
    changed(element);
    return;
  }
}

}  // namespace velmorin::app

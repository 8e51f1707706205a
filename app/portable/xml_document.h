#pragma once
// A small XML document model that writes back what it read: every node in
// order (declaration, document type, comments, processing instructions,
// CDATA sections, text and white space), each attribute's quote character and
// whether each element was written self-closing. It writes without
// indentation or added line breaks.
//
// Only the five predefined entities and character references are expanded;
// a document type declaration is kept as text and its entities are never
// expanded. Input size and element nesting are capped.
//
// Nodes are small numbers into the document's own tables; a node stays valid
// (detached nodes included) for the document's lifetime. Texts are UTF-8 and
// are handed out as views that stay valid until the document next changes.

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmorin::app {

using XmlNode = std::uint32_t;
inline constexpr XmlNode kNoXmlNode = 0xFFFFFFFFu;

// An element or attribute name, interned in its document.
using XmlName = std::uint32_t;

enum class XmlNodeKind : std::uint8_t {
  document,
  element,
  text,
  cdata,
  comment,
  processingInstruction,
  declaration,
  documentType,
};

struct XmlLimits {
  std::size_t maxBytes = 52'428'800;
  int maxDepth = 256;
};

// Text that is not well-formed XML, or past a limit; the message is a
// finished sentence with the line and column of the fault.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XmlDocument {
 public:
  // A document holding only its document node.
  XmlDocument();
  // Names are looked up through views of their own storage: a document
  // moves, and is copied by writing and reading it again.
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;

  // Reads UTF-8 text; throws XmlParseError. The bytes are kept (shared, not
  // copied) as the storage of the texts read.
  static XmlDocument parse(const QByteArray& utf8, const XmlLimits& limits = {});

  // The document as text, in the form described above.
  QByteArray write() const;
  // The same, leaving out every attribute named `skipped`.
  QByteArray writeWithout(XmlName skipped) const;
  // The same text as write(), written node by node from the model: write()
  // copies the parts left as they were read (for tests of that copying).
  QByteArray writeRewritten() const;

  // Names.
  XmlName intern(std::string_view name);
  std::optional<XmlName> findName(std::string_view name) const;
  std::string_view nameText(XmlName name) const { return m_nameViews[name]; }

  // Tree.
  XmlNode documentNode() const { return 0; }
  // The root element, or kNoXmlNode.
  XmlNode rootElement() const;
  XmlNodeKind kind(XmlNode node) const { return m_nodes[node].kind; }
  XmlNode parent(XmlNode node) const { return m_nodes[node].parent; }
  XmlNode firstChild(XmlNode node) const { return m_nodes[node].firstChild; }
  XmlNode lastChild(XmlNode node) const { return m_nodes[node].lastChild; }
  XmlNode nextSibling(XmlNode node) const { return m_nodes[node].next; }
  XmlNode previousSibling(XmlNode node) const { return m_nodes[node].prev; }
  // The first child element named `name` (any name when absent), and the next one after `node`.
  XmlNode firstChildElement(XmlNode parent, std::optional<XmlName> name = std::nullopt) const;
  XmlNode nextSiblingElement(XmlNode node, std::optional<XmlName> name = std::nullopt) const;

  // Elements.
  XmlName elementName(XmlNode element) const { return m_nodes[element].name; }
  std::string_view localName(XmlNode element) const;
  bool selfClosing(XmlNode element) const { return m_nodes[element].selfClosing; }
  // A new detached element, self-closing while it has no children.
  XmlNode createElement(XmlName name);
  // Appends a detached node as the last child of `parent`.
  void appendChild(XmlNode parent, XmlNode child);
  // Detaches a node from its parent; it and its subtree stay readable.
  void remove(XmlNode node);

  // Attributes, in their order.
  std::uint32_t attributeCount(XmlNode element) const { return m_nodes[element].b; }
  XmlName attributeName(XmlNode element, std::uint32_t i) const { return m_attrs[m_nodes[element].a + i].name; }
  std::string_view attributeValue(XmlNode element, std::uint32_t i) const {
    const Attr& attr = m_attrs[m_nodes[element].a + i];
    return view(attr.offset, attr.length);
  }
  char attributeQuote(XmlNode element, std::uint32_t i) const { return m_attrs[m_nodes[element].a + i].quote(); }
  std::optional<std::string_view> attribute(XmlNode element, XmlName name) const {
    const Node& n = m_nodes[element];
    for (std::uint32_t i = n.a, end = n.a + n.b; i < end; ++i) {
      if (m_attrs[i].name == name) return view(m_attrs[i].offset, m_attrs[i].length);
    }
    return std::nullopt;
  }
  // Sets a value in place (keeping position and quote), or appends the
  // attribute in double quotes.
  void setAttribute(XmlNode element, XmlName name, std::string_view value);
  void removeAttribute(XmlNode element, XmlName name);

  // Text, CDATA, comments, processing instructions (target and data as
  // written), the declaration and the document type (each whole, as written).
  std::string_view content(XmlNode node) const { return view(m_nodes[node].a, m_nodes[node].b); }
  // A detached node of one of those kinds holding `content`.
  XmlNode createContent(XmlNodeKind kind, std::string_view content);

  // Whether the text began with a UTF-8 byte order mark (written back).
  bool byteOrderMark() const { return m_byteOrderMark; }

 private:
  friend class XmlReader;
  friend class XmlWriter;
  friend struct TextStore;

  struct Node {
    XmlNode parent = kNoXmlNode;
    XmlNode firstChild = kNoXmlNode;
    XmlNode lastChild = kNoXmlNode;
    XmlNode prev = kNoXmlNode;
    XmlNode next = kNoXmlNode;
    // Elements: first attribute and attribute count; other kinds: the text.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    XmlName name = 0;
    // Elements read: where the element and its start tag lie in the text read.
    std::uint32_t start = 0;
    std::uint32_t tagEnd = 0;
    std::uint32_t end = 0;
    XmlNodeKind kind = XmlNodeKind::document;
    bool selfClosing = false;
    // The start tag, or the whole element, is unchanged since it was read and
    // was written in the form the writer gives: the writer copies it.
    bool startClean = false;
    bool subtreeClean = false;
  };
  struct Attr {
    XmlName name : 31;
    // Written in single quotes (else double).
    std::uint32_t single : 1;
    std::uint32_t offset;
    std::uint32_t length : 31;
    // The value needs no escaping, is at most 16 bytes long and is followed
    // by enough readable bytes to be written in one 16-byte move.
    std::uint32_t plain : 1;
    char quote() const { return single ? '\'' : '"'; }
  };

  // Texts live in the bytes read (offsets below kExtra) or in the document's
  // own pool (offsets from kExtra on).
  static constexpr std::uint32_t kExtra = 0x80000000u;
  std::string_view view(std::uint32_t offset, std::uint32_t length) const {
    return offset & kExtra ? std::string_view(m_extra.data() + (offset & ~kExtra), length)
                           : std::string_view(m_source.constData() + offset, length);
  }
  std::uint32_t store(std::string_view text);
  // Whether a value needing no escaping may be written in one 16-byte move.
  bool movable(std::uint32_t offset, std::uint32_t length) const {
    const std::size_t at = offset & ~kExtra;
    return length <= 16 && at + 16 <= (offset & kExtra ? m_extra.size() : static_cast<std::size_t>(m_source.size()));
  }
  // Marks the element's subtree and those of its ancestors as changed.
  void changed(XmlNode element);
  XmlNode newNode(XmlNodeKind kind);
  void link(XmlNode parent, XmlNode child);

  QByteArray m_source;
  std::string m_extra;
  std::vector<Node> m_nodes;
  std::vector<Attr> m_attrs;
  // Each name is stored with kNamePadding bytes after it, so that the
  // writer may copy a short name in one fixed-size move.
  static constexpr std::size_t kNamePadding = 16;
  std::deque<std::string> m_names;
  std::vector<std::string_view> m_nameViews;
  std::unordered_map<std::string_view, XmlName> m_nameIds;
  bool m_byteOrderMark = false;
};

}  // namespace velmorin::app

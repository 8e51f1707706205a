// Printable copies of a portable chart: printed symbols, the SVG document and
// the paged HTML document.
//
// Both documents are written in one pass over the marks into one buffer. For
// the HTML document that pass writes the chart group's elements and notes,
// for every one, where its text lies in the buffer and which pages its box
// touches; the pages then share that text instead of each writing its own.
// A full stitch's cell and its symbol, and the other symbols of the chart,
// are defined once in the HTML document and placed on the pages with `use`,
// so that the document stays small.

#include "app/portable/portable_chart_print.h"

#include "app/util/text_units.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/platform/huge_pages.h"
#include "app/portable/portable_chart_data.h"

namespace velmorin::app {

namespace {

// Turns a chart into two printable forms, one standalone SVG and an HTML document cut into pages.
// symbols() settles one distinct printed symbol per thread, and a Builder made for each call turns
// colours and symbols into ready text before drawing. The chart group is a numbered run of items:
// marks, copy labels, then grid lines. The SVG writes that run once. The HTML runs it twice, first
// to learn which pages each item touches and which shapes are used, then again page by page,
// copying the elements that belong there; the shape definitions are written between the two.
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kFreeSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One page's window in SVG units.
constexpr int kPageWidthUnits = PortableChartPrint::kPageColumns * PortableChartPrint::kCellUnits;
constexpr int kPageHeightUnits = PortableChartPrint::kPageRows * PortableChartPrint::kCellUnits;
// An element this close to a page edge lies on both pages.
constexpr double kEdgeTolerance = 0.1;

constexpr std::string_view kStyleSheet =
    "body{font-family:system-ui;margin:16px;color:#000;background:#fff}.controls{margin:12px 0}"
    ".page{break-after:page;page-break-after:always}.chart{display:block;width:170mm;height:238mm;max-width:none}"
    ".page h2{font-size:12px;line-height:1.2;margin:0 0 3mm;overflow-wrap:anywhere}"
    ".page p{font-size:10px;line-height:1.2;margin:0 0 3mm;overflow-wrap:anywhere}"
    ".legend ul{padding-left:0;list-style:none}"
    ".legend li{display:flex;align-items:center;gap:8px;margin:8px 0;break-inside:avoid}"
    ".swatch{display:inline-flex;align-items:center;justify-content:center;flex:0 0 20px;width:20px;height:20px;"
    "border:1px solid #000;font:14px sans-serif;white-space:nowrap}.legend{break-after:auto}"
    "@media print{.controls{display:none}body{margin:0}@page{size:A4 portrait;margin:12mm}"
    ".chart{print-color-adjust:exact;-webkit-print-color-adjust:exact}"
    ".swatch{print-color-adjust:exact;-webkit-print-color-adjust:exact}}";

void appendText(QByteArray& out, std::string_view text) {
  out.append(text.data(), static_cast<qsizetype>(text.size()));
}

// Escapes UTF-8 text for markup (see PortableChartPrint::escape).
void appendEscaped(QByteArray& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Bytes that need no change are copied in runs. For "a&b" the loop stops at index 1, copies "a",
  // adds the replacement and sets the run to 2; the copy after the loop adds "b". The apostrophe
  // is left as it is, so the result belongs in element text or in double-quoted attributes.
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = s[i];
    std::string_view replacement;
    std::size_t length = 1;
    switch (c) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      // Tab, line feed and carriage return are written as character references because an XML
      // parser would otherwise turn them into spaces inside attribute values or change line
      // endings. The other control characters below 0x20 are not allowed in XML 1.0 even as
      // references, hence the replacement character.
      case '\t':
        replacement = "&#9;";
        break;
      case '\n':
        replacement = "&#10;";
        break;
      case '\r':
        replacement = "&#13;";
        break;
      default:
        if (c < 0x20) {
          replacement = kReplacement;
        } else if (c == 0xEF && i + 2 < size && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) {
          // U+FFFE and U+FFFF are no XML characters.
          replacement = kReplacement;
          length = 3;
        } else {
          continue;
        }
    }
    out.append(text.data() + run, static_cast<qsizetype>(i - run));
    appendText(out, replacement);
    // The loop adds 1 itself, so a three-byte sequence moves on by 2 here and the next run starts
    // right behind it.
    i += length - 1;
    run = i + 1;
  }
  out.append(text.data() + run, static_cast<qsizetype>(size - run));
}

void appendEscaped(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  appendEscaped(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

qsizetype codePoints(const QString& text) {
  qsizetype count = 0;
  // A character outside the basic plane takes two UTF-16 units, a high and a low surrogate.
  // Leaving out the low ones counts the pair once, so such a symbol gets the font size of a single
  // character.
  for (const QChar c : text) count += c.isLowSurrogate() ? 0 : 1;
  return count;
}

// Unicode white space and the byte order mark at both ends removed.
QString trimmedSymbol(const QString& text) {
  const auto blank = [](QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; };
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.mid(first, last - first);
}

std::string_view attributeOf(const XmlDocument& doc, XmlNode element, std::optional<XmlName> name) {
  // A name that was not found gives empty text, the same as a missing attribute. Use
  // optionalAttribute() where absent and empty must be told apart, as keyLabel() does for strands.
  if (!name) return {};
  return doc.attribute(element, *name).value_or(std::string_view());
}

std::optional<std::string_view> optionalAttribute(const XmlDocument& doc, XmlNode element,
                                                  std::optional<XmlName> name) {
  if (!name) return std::nullopt;
  return doc.attribute(element, *name);
}

// `_strands`: how many strands a thread is stitched with, in words.
QString strandsText(std::optional<std::string_view> value) {
  const QString trimmed = value ? detail::toQString(*value).trimmed() : QString();
  // An attribute that is absent, empty or only white space gives the same words. The singular
  // depends on the exact text: "1" gives "1 strand", while "01" gives "01 strands".
  if (trimmed.isEmpty()) return QStringLiteral("strands not specified");
  return trimmed + (trimmed == QLatin1String("1") ? QStringLiteral(" strand") : QStringLiteral(" strands"));
}

// Font size of a symbol: `size`, or less so that long symbols fit the cell.
double symbolFontSize(double size, qsizetype length) {
  // With a size of 14, one character keeps 14, two get 8 and four get 4. With a size of 8 the
  // shrinking starts at three characters, about 5.33. The lower bound of 1 avoids a division by
  // zero for an empty symbol.
  return std::min(size, 16.0 / static_cast<double>(std::max<qsizetype>(1, length)));
}

int pageOf(double units, double page, int count) {
  const double at = std::floor(units / page);
  // Written as a negated comparison so that a NaN goes to page 0 along with negative positions.
  // The upper limit is also compared as a double, before the conversion, so a position far off the
  // chart lands on the last page instead of overflowing int.
  if (!(at > 0)) return 0;
  return at >= count - 1 ? count - 1 : static_cast<int>(at);
}

}  // namespace

// ---------------------------------------------------------------------------
// Symbols

struct PortableChartPrint::Symbols {
  // Palette order, the cloth left out.
  std::vector<int> indices;
  std::vector<QString> printed;
  std::unordered_map<int, std::size_t> position;
  bool aliases = false;
};

const PortableChartPrint::Symbols& PortableChartPrint::symbols() const {
  // The choice is made once and kept, so that key, drawing and notes agree on the symbols. A
  // palette change made after the first call is not seen by this object. The chart type cannot be
  // copied, so m_chart refers to the caller's chart, which has to outlive this object.
  if (m_symbols) return *m_symbols;
  auto symbols = std::make_unique<Symbols>();
  const XmlDocument& doc = m_chart.document();
  const std::optional<XmlName> symbolName = doc.findName("symbol");
  std::vector<QString> stored;
  for (const int index : m_chart.paletteIndices()) {
    if (index == 0) continue;
    symbols->position.emplace(index, symbols->indices.size());
    symbols->indices.push_back(index);
    stored.push_back(trimmedSymbol(detail::toQString(attributeOf(doc, m_chart.paletteItem(index), symbolName))));
  }
  // A stored symbol is kept only when exactly one thread has it. Every stored symbol is marked as
  // used first, so a substitute cannot clash with one further down the palette. Stored "X", "X",
  // "" and "A" print as "B", "C", "D" and "A": neither holder of "X" keeps it.
  QHash<QString, int> holders;
  QSet<QString> used;
  for (const QString& symbol : stored) {
    if (symbol.isEmpty()) continue;
    ++holders[symbol];
    used.insert(symbol);
  }
  symbols->printed.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (!stored[i].isEmpty() && holders.value(stored[i]) == 1) {
      symbols->printed.push_back(stored[i]);
      continue;
    }
    QString chosen;
    for (const char c : kFreeSymbols) {
      const QString candidate(QChar::fromLatin1(c));
      if (!used.contains(candidate)) {
        chosen = candidate;
        break;
      }
    }
    // Reached when all 62 letters and digits are taken. Thread 70 then becomes "P70", or "P70.2"
    // if a thread already uses that text, counting on until the name is free.
    if (chosen.isEmpty()) {
      const QString base = QStringLiteral("P") + QString::number(symbols->indices[i]);
      chosen = base;
      for (int counter = 2; used.contains(chosen); ++counter)
        chosen = base + QLatin1Char('.') + QString::number(counter);
    }
    used.insert(chosen);
    symbols->printed.push_back(chosen);
    symbols->aliases = true;
  }
  m_symbols = std::move(symbols);
  return *m_symbols;
}

// ---------------------------------------------------------------------------
// The copy's texts

PortableChartPrint::PortableChartPrint(const PortableChart& chart, ChartCopyStyle style)
    : m_chart(chart), m_style(style) {}

PortableChartPrint::~PortableChartPrint() = default;

QString PortableChartPrint::styleLabel() const {
  return m_style == ChartCopyStyle::color ? QStringLiteral("Color") : QStringLiteral("Black and white");
}

QString PortableChartPrint::symbol(int index) const {
  const Symbols& s = symbols();
  const auto found = s.position.find(index);
  // An index the palette lacks is shown as its number, so its stitches can still be told apart on
  // the chart. The cloth has no entry in the map and gives empty text.
  if (found != s.position.end()) return s.printed[found->second];
  return index == 0 ? QString() : QString::number(index);
}

bool PortableChartPrint::hasSymbolAliases() const { return symbols().aliases; }

QString PortableChartPrint::keyLabel(const PaletteEntry& entry) const {
  const qint64 count = entry.stitchCount();
  QString label = entry.number() + QLatin1Char(' ') + entry.name() + QStringLiteral(" \u2014 ") +
                  QString::number(count) + (count == 1 ? QStringLiteral(" stitch") : QStringLiteral(" stitches")) +
                  QStringLiteral(" using this thread");
  const XmlDocument& doc = m_chart.document();
  const XmlNode item = m_chart.paletteItem(static_cast<int>(entry.palindex()));
  if (item == kNoXmlNode) return label;
  const std::optional<XmlName> blendName = doc.findName("blend");
  const std::optional<XmlName> numberName = doc.findName("number");
  const std::optional<XmlName> nameName = doc.findName("name");
  const std::optional<XmlName> strandsName = doc.findName("strands");
  QStringList details;
  // Blend children take the place of the item's own strands, which are then not shown. Each thread
  // goes by its number, else its name, else a fixed phrase. A blend thread without strands says
  // so, while a plain item without the attribute gets no strands detail at all.
  XmlNode blend = blendName ? doc.firstChildElement(item, *blendName) : kNoXmlNode;
  if (blend != kNoXmlNode) {
    QStringList parts;
    for (; blend != kNoXmlNode; blend = doc.nextSiblingElement(blend, *blendName)) {
      QString thread = detail::toQString(attributeOf(doc, blend, numberName)).trimmed();
      if (thread.isEmpty()) thread = detail::toQString(attributeOf(doc, blend, nameName)).trimmed();
      if (thread.isEmpty()) thread = QStringLiteral("unnamed thread");
      parts.push_back(thread + QStringLiteral(" (") + strandsText(optionalAttribute(doc, blend, strandsName)) +
                      QLatin1Char(')'));
    }
    details.push_back(QStringLiteral("blend: ") + parts.join(QStringLiteral(" + ")));
  } else if (const std::optional<std::string_view> strands = optionalAttribute(doc, item, strandsName)) {
    details.push_back(strandsText(strands));
  }
  if (const std::optional<std::string_view> backStrands = optionalAttribute(doc, item, doc.findName("bsstrands"))) {
    details.push_back(QStringLiteral("backstitch: ") + strandsText(backStrands));
  }
  if (!details.isEmpty()) label += QStringLiteral("; ") + details.join(QStringLiteral("; "));
  return label;
}

QStringList PortableChartPrint::notes() const {
  QStringList lines{
      styleLabel() + QStringLiteral(" \u00B7 Complete chart, including completed stitches."),
      QStringLiteral("Thread counts do not tell you how much thread you need. Review a separate supply list."),
  };
  if (hasSymbolAliases()) {
    lines.push_back(QStringLiteral(
        "Missing or repeated symbols use unique symbols in this copy. Your editable chart is unchanged."));
  }
  return lines;
}

QString PortableChartPrint::contrast(const QString& hex) {
  const bool digits = hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](QChar c) {
                        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
                      });
  // Refused with an exception instead of a default colour. makeThread() relies on this in the
  // colour copy, where the palette's colour text is later written into attributes without
  // escaping.
  if (!digits) throw std::invalid_argument("not a six-digit colour: " + hex.toStdString());
  const uint value = hex.toUInt(nullptr, 16);
  const auto linear = [](uint channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // This is the relative luminance and contrast ratio of the WCAG. Pure red has luminance 0.2126,
  // which gives black (0.2626 / 0.05) about 5.25 and white (1.05 / 0.2626) about 4.0, so black is
  // chosen. Pure blue, at 0.0722, gives about 2.4 and 8.6 and gets white. A tie goes to black.
  const double luminance =
      0.2126 * linear((value >> 16) & 0xFF) + 0.7152 * linear((value >> 8) & 0xFF) + 0.0722 * linear(value & 0xFF);
  const double withBlack = (luminance + 0.05) / 0.05;
  const double withWhite = 1.05 / (luminance + 0.05);
  return withBlack >= withWhite ? QStringLiteral("#000000") : QStringLiteral("#FFFFFF");
}

QString PortableChartPrint::escape(const QString& text) {
  QByteArray out;
  appendEscaped(out, text);
  return QString::fromUtf8(out);
}

// ---------------------------------------------------------------------------
// Writing the documents

// A text buffer written through a cursor. Every piece first makes room for
// itself, so that most writes are one bounds check and one copy; the bytes
// are handed over without a copy when the document is done.
namespace {

// Appends text at a cursor inside a QByteArray that is kept larger than its content; size() is
// what was written, not what is allocated. Each writer calls room() before it touches memory, and
// a new writer has to do the same. Growing may move the bytes, so a pointer from data() holds only
// until the next write. clear() rewinds the cursor and keeps the memory, which makes the buffer
// cheap to use again for each item.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t capacity) { grow(capacity); }

  void room(std::size_t n) {
    if (static_cast<std::size_t>(m_end - m_p) < n) [[unlikely]] {
      grow(n);
    }
  }
  void raw(std::string_view text) {
    room(text.size());
    std::memcpy(m_p, text.data(), text.size());
    m_p += text.size();
  }
  void integer(long long value) {
    // The longest long long takes 20 characters with its sign, so 24 always suffice and the result
    // of to_chars needs no error check.
    room(24);
    m_p = std::to_chars(m_p, m_p + 24, value).ptr;
  }
  void real(double value) {
    room(kMaxRealText);
    m_p = writeReal(m_p, value);
  }
  void escaped(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    appendEscaped(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    raw(std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
  }

  std::size_t size() const { return static_cast<std::size_t>(m_p - m_begin); }
  const char* data() const { return m_begin; }
  void clear() { m_p = m_begin; }
  QByteArray take() {
    // The array is cut down to the written bytes before it is handed over. The pointers are
    // cleared because they would otherwise still lead into memory that now belongs to the caller.
    m_bytes.resize(static_cast<qsizetype>(size()));
    m_begin = m_p = m_end = nullptr;
    return std::move(m_bytes);
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    // The written length is taken before the resize, because it comes from the old pointers. The
    // new size is at least double the old one, and at least the request plus 4096 bytes, so a
    // single large text fits in one step and small ones rarely come back here.
    const std::size_t used = size();
    m_bytes.resize(static_cast<qsizetype>(std::max(static_cast<std::size_t>(m_bytes.size()) * 2, used + n + 4096)));
    m_begin = m_bytes.data();
    m_p = m_begin + used;
    m_end = m_begin + m_bytes.size();
    adviseHugePages(m_p, static_cast<std::size_t>(m_end - m_p));
  }

  QByteArray m_bytes;
  char* m_begin = nullptr;
  char* m_p = nullptr;
  char* m_end = nullptr;
};

}  // namespace

// Holds the state of writing one document and is used for one document only. prepareKey() must run
// first, since drawing looks up the threads it makes. The drawing methods serve both targets: they
// write into `out`, and in the HTML chart group they also note each element's box and replace
// repeated shapes by references. Outside the chart group, or for the SVG, the same calls write the
// shapes in full and note nothing.
struct PortableChartPrint::Builder {
  // The standalone SVG document, or the pieces of the HTML document's pages.
  enum class Target : std::uint8_t { svg, html };

  // The shapes a thread is drawn with that the HTML document defines once and
  // every page then uses: the cell of a full stitch, its symbol, the smaller
  // symbol of a part stitch's triangle and the haloed label beside a line or
  // ornament in black and white.
  enum Shape : std::uint8_t { kCellShape, kSymbolShape, kSmallSymbolShape, kLabelShape, kShapes };
  // Indexed by Shape, so the letters have to keep the order of the enum. Together with the
  // thread's id they form the element ids: 'c' and 3 give "c3", the cell of thread 3.
  static constexpr char kShapePrefix[kShapes] = {'c', 's', 't', 'h'};

  // What one thread looks like in this copy, ready to be written.
  struct Thread {
    std::string colour;      // strokes: the thread colour, black in black and white
    std::string fill;        // cells and filled shapes: the thread colour, white in black and white
    std::string symbolFill;  // symbols on the fill
    std::string symbol;      // escaped
    std::string fontSize14;  // symbol font sizes in cells
    std::string fontSize8;
    // Counted in UTF-16 units, unlike the font sizes, which use code points. It only feeds the
    // estimate of the text's width.
    int symbolUnits = 0;  // UTF-16 length, for the element's box
    int id = 0;           // numbers the thread's shapes in the HTML document
    bool used[kShapes] = {};
  };

  // One element of the chart group: its text in the buffer and the pages it lies on.
  struct Element {
    // An offset and not a pointer, because the buffer may move while later elements are written.
    std::size_t begin;
    std::uint32_t length;
    std::uint16_t firstColumn, lastColumn, firstRow, lastRow;
  };

  Builder(const PortableChartPrint& print, Target target)
      : print(print),
        chart(print.m_chart),
        doc(chart.document()),
        blackAndWhite(print.m_style == ChartCopyStyle::blackAndWhite),
        html(target == Target::html),
        width(chart.width()),
        height(chart.height()),
        pagesAcross((width + kPageColumns - 1) / kPageColumns),
        pagesDown((height + kPageRows - 1) / kPageRows),
        colorName(doc.findName("color")),
        objectTypeName(doc.findName("objecttype")),
        cornerName(doc.findName("velmorin_corner")),
        palindex1Name(doc.findName("palindex1")),
        palindex2Name(doc.findName("palindex2")),
        out(estimatedBytes()) {}

  const PortableChartPrint& print;
  const PortableChart& chart;
  const XmlDocument& doc;
  const bool blackAndWhite;
  const bool html;
  const int width;
  const int height;
  const int pagesAcross;
  const int pagesDown;
  const std::optional<XmlName> colorName, objectTypeName, cornerName, palindex1Name, palindex2Name;

  // Members are initialised in the order they are declared, not in the order of the constructor's
  // list. estimatedBytes() reads chart, html, width and height, and the page counts read width and
  // height, so these have to stay declared ahead of their users.
  TextBuffer out;
  // While the chart group is written: its elements are noted for the pages.
  bool inChartGroup = false;
  std::vector<Element> elements;
  std::size_t elementBegin = 0;
  std::vector<Thread> threads;                        // by position in the symbol map
  std::unordered_map<int, Thread> threadsOffPalette;  // indices the palette does not have
  int nextThreadId = 0;
  // The thread key.
  QList<PaletteEntry> entries;
  QStringList labels;

  std::size_t estimatedBytes() const {
    // The HTML document writes one item at a time into this buffer; a full
    // stitch and its symbol take about 210 bytes in the SVG.
    if (html) return 65536;
    return chart.marks().size() * 216 + static_cast<std::size_t>(width + height) * 48 +
           static_cast<std::size_t>(chart.paletteIndices().size()) * 400 + 8192;
  }

  // Threads.

  std::string threadColour(int index) const {
    if (blackAndWhite) return "#000000";
    const XmlNode item = chart.paletteItem(index);
    if (item == kNoXmlNode) return "#000000";
    return "#" + std::string(attributeOf(doc, item, colorName));
  }

  Thread makeThread(int index) {
    Thread t;
    t.colour = threadColour(index);
    t.fill = blackAndWhite ? "#FFFFFF" : t.colour;
    // In colour this call also checks that the thread's colour has six hexadecimal digits, and
    // throws if not. In black and white it is not made, and the palette's colour text is not used
    // at all.
    t.symbolFill = blackAndWhite ? "#000000" : print.contrast(QString::fromStdString(t.colour.substr(1))).toStdString();
    const QString symbol = print.symbol(index);
    QByteArray escaped;
    appendEscaped(escaped, symbol);
    t.symbol = escaped.toStdString();
    t.symbolUnits = static_cast<int>(symbol.size());
    t.fontSize14 = realNumberText(symbolFontSize(14, codePoints(symbol))).toStdString();
    t.fontSize8 = realNumberText(symbolFontSize(8, codePoints(symbol))).toStdString();
    // Ids are handed out in the order threads are made: first the palette colours, then indices
    // the palette lacks, as they turn up. They stay the same for the whole document, so references
    // and definitions agree.
    t.id = nextThreadId++;
    return t;
  }

  void prepareThreads() {
    const Symbols& symbols = print.symbols();
    threads.reserve(symbols.indices.size());
    // Pushed in the order of symbols.indices, because the position map gives places in that list
    // and thread() uses them directly in this vector.
    for (const int index : symbols.indices) threads.push_back(makeThread(index));
  }

  // A palette colour's thread (not the cloth).
  const Thread& threadOf(int index) const { return threads.at(print.symbols().position.at(index)); }

  Thread& thread(int index) {
    const Symbols& symbols = print.symbols();
    const auto found = symbols.position.find(index);
    if (found != symbols.position.end()) return threads[found->second];
    // A mark may use an index the palette does not have. Its thread is made at first use, in black
    // and with the number as its symbol, and kept. The returned reference stays valid when more
    // are added, since an unordered_map does not move its elements.
    auto extra = threadsOffPalette.find(index);
    if (extra == threadsOffPalette.end()) extra = threadsOffPalette.emplace(index, makeThread(index)).first;
    return extra->second;
  }

  // Writing.

  void raw(std::string_view text) { out.raw(text); }
  void real(double value) { out.real(value); }
  void integer(long long value) { out.integer(value); }
  void escaped(const QString& text) { out.escaped(text); }

  // Whether the HTML document's pages draw this shape of a thread from its definition.
  bool usesShape(Thread& t, Shape shape) {
    if (!html || !inChartGroup) return false;
    // Asking also records the use, and shapeDefinitions() writes only shapes recorded here. A
    // shape asked for the first time after the definitions were written would leave a reference
    // without a target.
    t.used[shape] = true;
    return true;
  }
  // `<use href="#{shape}{id}" x="{x}" y="{y}"/>`: a defined shape placed at a point.
  void use(const Thread& t, Shape shape, double x, double y) {
    raw("<use href=\"#");
    raw(std::string_view(&kShapePrefix[shape], 1));
    integer(t.id);
    raw("\" x=\"");
    real(x);
    raw("\" y=\"");
    real(y);
    raw("\"/>");
  }

  // There is one start position, so elements cannot be nested: each beginElement() needs its
  // endElement() before the next begins.
  void beginElement() { elementBegin = out.size(); }
  // Notes the element just written with its box, when it belongs to the pages.
  void endElement(double left, double top, double right, double bottom) {
    if (!html || !inChartGroup) return;
    // The tolerance puts elements that touch a page edge on both sides of it. A stitch in the last
    // column of the first page ends exactly at the page width W, and (W + 0.1) / W rounds down to
    // 1, so the second page lists it too.
    elements.push_back(Element{
        elementBegin,
        static_cast<std::uint32_t>(out.size() - elementBegin),
        static_cast<std::uint16_t>(pageOf(left - kEdgeTolerance, kPageWidthUnits, pagesAcross)),
        static_cast<std::uint16_t>(pageOf(right + kEdgeTolerance, kPageWidthUnits, pagesAcross)),
        static_cast<std::uint16_t>(pageOf(top - kEdgeTolerance, kPageHeightUnits, pagesDown)),
        static_cast<std::uint16_t>(pageOf(bottom + kEdgeTolerance, kPageHeightUnits, pagesDown)),
    });
  }
  void endTextElement(double x, double y, int textUnits) {
    // Text is not measured; its width is taken as 10 units per UTF-16 unit, and at least 20. One
    // character at x 30 gets a box from 20 to 40. The box only decides which pages the text is
    // written on.
    const double left = x - 10;
    endElement(left, y - 20, left + std::max(20.0, 10.0 * textUnits), y + 4);
  }

  // The attributes of a symbol's text element after its position, up to its text.
  void symbolStyle(const Thread& t, std::string_view fontSize, std::string_view fill, bool halo) {
    raw("\" text-anchor=\"middle\" dominant-baseline=\"central\" font-family=\"sans-serif\" font-size=\"");
    raw(fontSize);
    raw("\" fill=\"");
    raw(fill);
    raw("\"");
    if (halo) raw(" stroke=\"#FFFFFF\" stroke-width=\"2\" paint-order=\"stroke\" stroke-linejoin=\"round\"");
    raw(">");
    raw(t.symbol);
    raw("</text>");
  }

  // `_symbolText`: the symbol of a thread centred on a point.
  void symbolText(Thread& t, Shape shape, double x, double y, std::string_view fontSize, std::string_view fill,
                  bool halo) {
    beginElement();
    // When the shape is used, fontSize, fill and halo are ignored and the look comes from
    // shapeDefinitions(). The values callers pass for each shape must therefore match those used
    // there, or the SVG and the HTML would draw the symbol differently.
    if (usesShape(t, shape)) {
      use(t, shape, x, y);
    } else {
      raw("<text x=\"");
      real(x);
      raw("\" y=\"");
      real(y);
      symbolStyle(t, fontSize, fill, halo);
    }
    endTextElement(x, y, t.symbolUnits);
  }

  // The small haloed symbol beside a line or ornament in black and white.
  void label(Thread& t, double x, double y, bool clamped) {
    // In colour the line itself tells the thread, so no label is drawn and none is recorded as a
    // used shape.
    if (!blackAndWhite) return;
    if (clamped) {
      // Keeps the label 4 units inside the chart: with 20-unit cells and 10 columns, x stays
      // between 4 and 196. The inner maximum keeps the upper bound from dropping below the lower
      // one, which std::clamp does not allow.
      x = std::clamp(x, 4.0, std::max(4.0, kCellUnits * width - 4.0));
      y = std::clamp(y, 4.0, std::max(4.0, kCellUnits * height - 4.0));
    }
    symbolText(t, kLabelShape, x, y, t.fontSize8, "#000000", true);
  }

  void line(double x1, double y1, double x2, double y2, std::string_view stroke, std::string_view strokeWidth) {
    beginElement();
    raw("<line x1=\"");
    real(x1);
    raw("\" y1=\"");
    real(y1);
    raw("\" x2=\"");
    real(x2);
    raw("\" y2=\"");
    real(y2);
    raw("\" stroke=\"");
    raw(stroke);
    raw("\" stroke-width=\"");
    raw(strokeWidth);
    raw("\"/>");
    // The ends may come in any order, so the box is made from their minimum and maximum. It
    // follows the line itself and leaves out the stroke's width.
    endElement(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  }

  // `<polygon points="x,y x,y x,y" fill="{fill}"{outline}/>`.
  void polygon(const double (&points)[6], std::string_view fill, std::string_view outline) {
    beginElement();
    raw("<polygon points=\"");
    for (int i = 0; i < 6; i += 2) {
      if (i > 0) raw(" ");
      real(points[i]);
      raw(",");
      real(points[i + 1]);
    }
    raw("\" fill=\"");
    raw(fill);
    raw("\"");
    raw(outline);
    raw("/>");
    endElement(std::min({points[0], points[2], points[4]}), std::min({points[1], points[3], points[5]}),
               std::max({points[0], points[2], points[4]}), std::max({points[1], points[3], points[5]}));
  }

  // Marks, one function per kind.

  void fullStitch(const PortableMark& mark) {
    // Gives two elements, the cell and its symbol, each with its own box. A stitch at column 3,
    // row 2 has its corner at 60, 40 and its symbol at 70, 50. The literal 20 and 10 here and in
    // the definitions stand for a whole and half a cell, so they have to change together with
    // kCellUnits.
    Thread& t = thread(mark.indices()[0]);
    const double e = kCellUnits * mark.x();
    const double f = kCellUnits * mark.y();
    beginElement();
    if (usesShape(t, kCellShape)) {
      use(t, kCellShape, e, f);
    } else {
      raw("<rect x=\"");
      real(e);
      raw("\" y=\"");
      real(f);
      raw("\" width=\"20\" height=\"20\" fill=\"");
      raw(t.fill);
      raw("\"/>");
    }
    endElement(e, f, e + kCellUnits, f + kCellUnits);
    symbolText(t, kSymbolShape, e + 10, f + 10, t.fontSize14, t.symbolFill, false);
  }

  void backStitch(const PortableMark& mark) {
    Thread& t = thread(mark.indices()[0]);
    line(kCellUnits * mark.x(), kCellUnits * mark.y(), kCellUnits * mark.x2(), kCellUnits * mark.y2(), t.colour, "2");
    // Ten times the sum of both ends is the middle of the line in 20-unit cells: from 0.5 to 4.5
    // that is 50. Taking 6 off y moves the label above the line, and clamping keeps it on the
    // chart along the top edge.
    label(t, 10 * (mark.x() + mark.x2()), 10 * (mark.y() + mark.y2()) - 6, true);
  }

  void partStitch(const PortableMark& mark) {
    const double e = kCellUnits * mark.x();
    const double f = kCellUnits * mark.y();
    const int direction = mark.direction();
    if (direction >= 3) {
      // A half stitch: one line across the cell.
      Thread& t = thread(mark.indices()[0]);
      // y grows downwards, so direction 3 rises from bottom left to top right and any higher one
      // falls from top left. The label goes to the side the line leaves free: the lower right
      // quarter of the cell for 3, the upper right for the other.
      if (direction == 3) {
        line(e, f + kCellUnits, e + kCellUnits, f, t.colour, "4.4");
        label(t, e + 15, f + 15, false);
      } else {
        line(e, f, e + kCellUnits, f + kCellUnits, t.colour, "4.4");
        label(t, e + 15, f + 5, false);
      }
      return;
    }
    // Two triangles split along a diagonal, each in its own colour.
    const XmlNode element = mark.element();
    // Read from the element and not from indices(), which drops zeros and repeats and so cannot
    // tell which half a colour belongs to. With indices 0 and 5 the first triangle stays empty and
    // the second is drawn in 5; a missing or unreadable index counts as 0.
    const int colours[2] = {
        detail::parseWhole(attributeOf(doc, element, palindex1Name)).value_or(0),
        detail::parseWhole(attributeOf(doc, element, palindex2Name)).value_or(0),
    };
    // The centroids lie a third and two thirds across the cell.
    const double third = kCellUnits * (1.0 / 3.0);
    const double twoThirds = kCellUnits * (2.0 / 3.0);
    const double c = kCellUnits;
    // The symbol's point is the average of the corners. For direction 2 the first triangle has its
    // corners at 0,0, 20,0 and 0,20, which gives 20/3 both ways. For the falling split it has 0,0,
    // 0,20 and 20,20, so x is 20/3 and y is 40/3. The second triangle mirrors the first.
    struct Triangle {
      double points[6];
      double x, y;
    };
    // Falling diagonal: bottom left, then top right; rising: top left, then bottom right.
    const Triangle split[2] = {
        direction == 2 ? Triangle{{e, f, e + c, f, e, f + c}, e + third, f + third}
                       : Triangle{{e, f, e, f + c, e + c, f + c}, e + third, f + twoThirds},
        direction == 2 ? Triangle{{e + c, f + c, e + c, f, e, f + c}, e + twoThirds, f + twoThirds}
                       : Triangle{{e + c, f + c, e, f, e + c, f}, e + twoThirds, f + third},
    };
    for (int i = 0; i < 2; ++i) {
      if (colours[i] == 0) continue;
      Thread& t = thread(colours[i]);
      if (blackAndWhite) {
        polygon(split[i].points, "#FFFFFF", R"( stroke="#000000" stroke-width=".6")");
      } else {
        polygon(split[i].points, t.colour, "");
      }
      symbolText(t, kSmallSymbolShape, split[i].x, split[i].y, t.fontSize8, t.symbolFill, false);
    }
  }

  void ornament(const PortableMark& mark) {
    Thread& t = thread(mark.indices()[0]);
    const double e = kCellUnits * mark.x();
    const double f = kCellUnits * mark.y();
    const std::optional<std::string_view> type = optionalAttribute(doc, mark.element(), objectTypeName);
    const std::string_view kind = type.value_or("backstitch");
    const std::string_view outline = blackAndWhite ? " stroke=\"#000000\" stroke-width=\"1\"" : "";
    if (kind == "quarter") {
      int corner = 0;
      const std::string_view named = attributeOf(doc, mark.element(), cornerName);
      // The named corner wins over the direction, and the numbers follow the order addDetail()
      // writes them in, clockwise from the top left. The line runs from the ornament's point half
      // a cell towards that corner: corner 3 ends at +10, +10. Any other number is drawn like
      // corner 1.
      if (named == "top-left") corner = 1;
      if (named == "top-right") corner = 2;
      if (named == "bottom-right") corner = 3;
      if (named == "bottom-left") corner = 4;
      if (corner == 0) corner = mark.direction();
      const double dx = corner == 2 || corner == 3 ? 10 : -10;
      const double dy = corner == 3 || corner == 4 ? 10 : -10;
      line(e, f, e + dx, f + dy, t.colour, "3.6");
    } else if (kind == "triangle") {
      const double points[6] = {e, f, e - 10, f, e, f - 10};
      polygon(points, t.fill, outline);
    } else if (kind == "tent" || kind == "tent_stitch") {
      // Direction 2 rises to the right and every other value falls, each as a line of half a
      // cell's width centred on the point.
      if (mark.direction() == 2) {
        line(e - 5, f + 5, e + 5, f - 5, t.colour, "2");
      } else {
        line(e - 5, f - 5, e + 5, f + 5, t.colour, "2");
      }
    } else {
      // Any type whose name contains "bead" becomes an ellipse, and what is left, including an
      // object without a type, becomes a circle. The radii here serve the page box and have to
      // agree with those in the text written below.
      const bool bead = kind.find("bead") != std::string_view::npos;
      const double rx = bead ? 4.5 : 4;
      const double ry = bead ? 6.5 : 4;
      beginElement();
      raw(bead ? "<ellipse cx=\"" : "<circle cx=\"");
      real(e);
      raw("\" cy=\"");
      real(f);
      raw(bead ? "\" rx=\"4.5\" ry=\"6.5\" fill=\"" : "\" r=\"4\" fill=\"");
      raw(t.fill);
      raw("\"");
      raw(outline);
      raw("/>");
      endElement(e - rx, f - ry, e + rx, f + ry);
    }
    label(t, e + 8, f - 6, true);
  }

  // The `object` elements of the copy labels, in document order.
  std::vector<XmlNode> copyLabelObjects() const {
    std::vector<XmlNode> objects;
    const std::optional<XmlName> containerName = doc.findName("ornaments_inc_knots_and_beads");
    const std::optional<XmlName> objectName = doc.findName("object");
    if (!containerName || !objectName) return objects;
    const XmlNode container = doc.firstChildElement(doc.rootElement(), *containerName);
    if (container == kNoXmlNode) return objects;
    const std::optional<XmlName> typeName = doc.findName("objecttype");
    for (XmlNode object = doc.firstChildElement(container, *objectName); object != kNoXmlNode;
         object = doc.nextSiblingElement(object, *objectName)) {
      if (optionalAttribute(doc, object, typeName) == std::optional<std::string_view>("copylabel")) {
        objects.push_back(object);
      }
    }
    return objects;
  }

  void copyLabel(XmlNode object) {
    const auto point = [&](const char* first, const char* second) {
      std::optional<std::string_view> text = optionalAttribute(doc, object, doc.findName(first));
      // The second name is tried only when the first attribute is absent; one that is present but
      // unreadable or not finite gives 0. The label is then still drawn, at the chart's left or
      // top edge.
      if (!text) text = optionalAttribute(doc, object, doc.findName(second));
      const std::optional<double> value = text ? detail::parseReal(*text) : std::nullopt;
      return value && std::isfinite(*value) ? *value : 0.0;
    };
    const double x = kCellUnits * point("x1", "x");
    const double y = kCellUnits * point("y1", "y");
    const QString words = detail::toQString(attributeOf(doc, object, doc.findName("words")));
    beginElement();
    raw("<text x=\"");
    real(x);
    raw("\" y=\"");
    real(y);
    raw("\" font-family=\"sans-serif\" font-size=\"10\" fill=\"#000000\">");
    escaped(words);
    raw("</text>");
    // The length is limited before the conversion to int so that very long words cannot overflow
    // it. The cap only shortens the box, not the text.
    endTextElement(x, y, static_cast<int>(std::min<qsizetype>(words.size(), 1 << 24)));
  }

  // Grid line j: the vertical ones from the left, then the horizontal ones from the top.
  void gridLine(int j) {
    const auto stroke = [this](int k) -> std::string_view {
      if (blackAndWhite)
        return k % 10 == 0 ? R"(" stroke="#000000" stroke-width="1"/>)" : R"(" stroke="#000000" stroke-width=".3"/>)";
      return k % 10 == 0 ? R"(" stroke="#555555" stroke-width="1"/>)" : R"(" stroke="#AAAAAA" stroke-width=".3"/>)";
    };
    const int right = kCellUnits * width;
    const int bottom = kCellUnits * height;
    beginElement();
    // There are width + 1 vertical lines, counting both edges. On a chart 10 columns wide, j 10 is
    // the right edge and j 11 becomes 0, the top horizontal line. Every tenth line is drawn
    // heavier, counted separately in each direction. The stroke text begins with the quote that
    // closes the path data.
    if (j <= width) {
      raw("<path d=\"M");
      integer(kCellUnits * j);
      raw(" 0V");
      integer(bottom);
      raw(stroke(j));
      endElement(kCellUnits * j, 0, kCellUnits * j, bottom);
    } else {
      j -= width + 1;
      raw("<path d=\"M0 ");
      integer(kCellUnits * j);
      raw("H");
      integer(right);
      raw(stroke(j));
      endElement(0, kCellUnits * j, right, kCellUnits * j);
    }
  }

  void mark(const PortableMark& mark) {
    switch (mark.kind()) {
      case PortableKind::full:
        fullStitch(mark);
        break;
      case PortableKind::part:
        partStitch(mark);
        break;
      case PortableKind::back:
        backStitch(mark);
        break;
      case PortableKind::ornament:
        ornament(mark);
        break;
    }
  }

  // The chart group's items, each giving one or more elements: the marks,
  // then the copy labels, then the grid lines.
  std::vector<XmlNode> copyLabels;
  std::size_t itemCount() const {
    return chart.marks().size() + copyLabels.size() + static_cast<std::size_t>(width + 1 + height + 1);
  }
  void item(std::size_t i) {
    // The position fixes what lies on top: marks first, then copy labels, then the grid over both.
    // copyLabels has to be filled before itemCount() or this is called, otherwise the numbers past
    // the marks would mean different items.
    const std::vector<PortableMark>& marks = chart.marks();
    if (i < marks.size()) return mark(marks[i]);
    i -= marks.size();
    if (i < copyLabels.size()) return copyLabel(copyLabels[i]);
    gridLine(static_cast<int>(i - copyLabels.size()));
  }

  // The marks, copy labels and grid lines of the chart group.
  void chartGroup() {
    inChartGroup = true;
    copyLabels = copyLabelObjects();
    for (std::size_t i = 0, n = itemCount(); i < n; ++i) item(i);
    inChartGroup = false;
  }

  void prepareKey() {
    prepareThreads();
    entries = chart.paletteEntries();
    labels.reserve(entries.size());
    for (const PaletteEntry& entry : entries) labels.push_back(print.keyLabel(entry));
  }

  // The whole SVG document.
  void svg() {
    prepareKey();
    const QStringList noteLines = print.notes();
    const QString title = chart.title();
    const QString authorLine = chart.author() + QLatin1Char(' ') + chart.copyright();

    // Text widths are estimated per code point, as nothing measures the font here. The widest of
    // chart, title, author line, notes and key rows sets the width, and never less than 650; key
    // rows add 36 because their text starts at 28.
    long long pageWidth = std::max<long long>(650, static_cast<long long>(kCellUnits) * width);
    pageWidth = std::max<long long>(pageWidth, 18 * codePoints(title) + 8);
    pageWidth = std::max<long long>(pageWidth, 10 * codePoints(authorLine) + 8);
    for (const QString& line : noteLines) pageWidth = std::max<long long>(pageWidth, 10 * codePoints(line) + 8);
    for (const QString& label : labels) pageWidth = std::max<long long>(pageWidth, 12 * codePoints(label) + 36);
    // The chart group is moved down by 60, so the first key row lies 24 below the chart. With 10
    // rows of 20 units, one thread and two notes, the key is at 284, the notes at 318 and 332, and
    // the page is 380 high.
    const long long keyTop = static_cast<long long>(kCellUnits) * height + 84;
    const long long pageHeight =
        static_cast<long long>(kCellUnits) * height + 24LL * entries.size() + 14LL * noteLines.size() + 128;

    raw("<svg xmlns=\"");
    raw(kSvgNamespace);
    raw("\" width=\"");
    integer(pageWidth);
    raw("\" height=\"");
    integer(pageHeight);
    raw("\" viewBox=\"0 0 ");
    integer(pageWidth);
    raw(" ");
    integer(pageHeight);
    raw("\"><rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>");
    raw(R"(<text x="4" y="22" font-family="sans-serif" font-size="18" fill="#000000">)");
    escaped(title);
    raw(R"(</text><text x="4" y="42" font-family="sans-serif" font-size="10" fill="#000000">)");
    escaped(authorLine);
    raw(R"svg(</text><g transform="translate(0 60)">)svg");
    chartGroup();
    raw("</g>");

    for (qsizetype i = 0; i < entries.size(); ++i) {
      const PaletteEntry& entry = entries[i];
      const long long y = keyTop + 24 * i;
      Thread& t = thread(static_cast<int>(entry.palindex()));
      raw(R"(<rect x="4" y=")");
      integer(y - 16);
      raw(R"(" width="16" height="16" fill=")");
      raw(t.fill);
      raw(R"(" stroke="#000000" stroke-width=".6"/>)");
      const QByteArray keySize =
          realNumberText(symbolFontSize(12, codePoints(print.symbol(static_cast<int>(entry.palindex())))));
      // The chart group has ended, so this writes the symbol in full with the key's own font size,
      // even though it names a shape that elsewhere has a fixed size. The point 12, y - 8 is the
      // middle of the 16-unit swatch.
      symbolText(t, kSymbolShape, 12, static_cast<double>(y - 8),
                 std::string_view(keySize.constData(), static_cast<std::size_t>(keySize.size())), t.symbolFill, false);
      raw(R"(<text x="28" y=")");
      integer(y);
      raw(R"(" font-family="sans-serif" font-size="12" fill="#000000">)");
      escaped(labels[i]);
      raw("</text>");
    }
    const long long notesTop = keyTop + 24LL * entries.size() + 10;
    for (qsizetype k = 0; k < noteLines.size(); ++k) {
      raw(R"(<text x="4" y=")");
      integer(notesTop + 14 * k);
      raw(R"(" font-family="sans-serif" font-size="10" fill="#000000">)");
      escaped(noteLines[k]);
      raw("</text>");
    }
    raw("</svg>");
  }

  // The definitions of the shapes the pages use, in a hidden SVG of their own.
  void shapeDefinitions(TextBuffer& page) const {
    std::vector<const Thread*> all;
    all.reserve(threads.size() + threadsOffPalette.size());
    for (const Thread& t : threads) all.push_back(&t);
    for (const auto& [index, t] : threadsOffPalette) all.push_back(&t);
    // Threads outside the palette come from an unordered map whose order is not fixed. Sorting by
    // id gives them a steady order in the document.
    std::sort(all.begin(), all.end(), [](const Thread* a, const Thread* b) { return a->id < b->id; });
    page.raw("<svg xmlns=\"");
    page.raw(kSvgNamespace);
    page.raw("\" width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>");
    for (const Thread* t : all) {
      for (int shape = 0; shape < kShapes; ++shape) {
        if (!t->used[shape]) continue;
        const bool cell = shape == kCellShape;
        page.raw(cell ? "<rect id=\"" : "<text id=\"");
        page.raw(std::string_view(&kShapePrefix[shape], 1));
        page.integer(t->id);
        if (cell) {
          page.raw("\" width=\"20\" height=\"20\" fill=\"");
          page.raw(t->fill);
          page.raw("\"/>");
          continue;
        }
        page.raw("\" text-anchor=\"middle\" dominant-baseline=\"central\" font-family=\"sans-serif\" font-size=\"");
        // Must match what the drawing methods pass to symbolText(): the large size for full
        // stitches, the small one for triangles and labels. Labels are black with a white halo,
        // the others take the thread's symbol colour.
        page.raw(shape == kSymbolShape ? t->fontSize14 : t->fontSize8);
        page.raw("\" fill=\"");
        page.raw(shape == kLabelShape ? std::string_view("#000000") : std::string_view(t->symbolFill));
        page.raw("\"");
        if (shape == kLabelShape) {
          page.raw(" stroke=\"#FFFFFF\" stroke-width=\"2\" paint-order=\"stroke\" stroke-linejoin=\"round\"");
        }
        page.raw(">");
        page.raw(t->symbol);
        page.raw("</text>");
      }
    }
    page.raw("</defs></svg>");
  }

  // The HTML document. A first pass over the chart group's items notes the
  // pages each lies on; every page then writes its items again, keeping the
  // elements whose box touches it. Each item is written into a small buffer
  // that stays in the cache, and the document straight into its own.
  QByteArray htmlDocument() {
    prepareKey();
    copyLabels = copyLabelObjects();
    // Set for the rest of the document, since both passes draw items. The first pass throws its
    // text away and keeps only the page lists, the byte count and the record of used shapes.
    // Storing item numbers instead of text keeps memory small at the price of writing each item
    // again for every page it is on.
    inChartGroup = true;
    const std::size_t pageCount = static_cast<std::size_t>(pagesAcross) * static_cast<std::size_t>(pagesDown);
    const std::size_t items = itemCount();
    // The items of every page, in the chart group's order.
    std::vector<std::vector<std::uint32_t>> onPage(pageCount);
    for (auto& list : onPage) list.reserve(items / pageCount + 64);
    std::size_t elementBytes = 0;
    for (std::size_t i = 0; i < items; ++i) {
      out.clear();
      elements.clear();
      item(i);
      for (const Element& element : elements) {
        for (int r = element.firstRow; r <= element.lastRow; ++r) {
          for (int c = element.firstColumn; c <= element.lastColumn; ++c) {
            std::vector<std::uint32_t>& list = onPage[static_cast<std::size_t>(r) * pagesAcross + c];
            // One item can give several elements on the same page, such as a cell and its symbol.
            // Items are visited in rising order, so comparing with the last entry is enough to
            // list each once. The bytes are added for each page, as the text is repeated there.
            if (list.empty() || list.back() != i) list.push_back(static_cast<std::uint32_t>(i));
            elementBytes += element.length;
          }
        }
      }
    }

    QByteArray title;
    appendEscaped(title, chart.title());
    QByteArray authorLine;
    appendEscaped(authorLine, chart.author() + QLatin1Char(' ') + chart.copyright());
    const std::string_view titleText(title.constData(), static_cast<std::size_t>(title.size()));
    const std::string_view authorText(authorLine.constData(), static_cast<std::size_t>(authorLine.size()));

    // The elements' bytes are known exactly from the first pass; the rest is an estimate for
    // headings, definitions and key rows. A wrong estimate costs another growth of the buffer, not
    // content.
    TextBuffer page(elementBytes + pageCount * static_cast<std::size_t>(title.size() + authorLine.size() + 240) +
                    (threads.size() + threadsOffPalette.size()) * 4 * 200 +
                    static_cast<std::size_t>(entries.size() + labels.size()) * 600 + 8192);
    const auto text = [&page](std::string_view t) { page.raw(t); };
    text("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>");
    text(titleText);
    text(" \u2014 printable chart</title><style>");
    text(kStyleSheet);
    text("</style></head><body>");
    // Has to come after the first pass, which records the shapes in use and makes threads for
    // indices the palette lacks, and before the pages that refer to them.
    shapeDefinitions(page);
    text("<div class=\"controls\"><button id=\"velmorin-print\">Print or save as PDF</button><p>");
    text(blackAndWhite ? "Black and white" : "Color");
    text(
        ". These pages include the whole pattern, including stitches you have completed. Each square prints at the "
        "same size on every page. Use your browser\u2019s print settings to save a PDF. You can also press "
        "Ctrl/Cmd+P.</p></div>");

    for (int r = 0; r < pagesDown; ++r) {
      for (int c = 0; c < pagesAcross; ++c) {
        const int firstColumn = kPageColumns * c;
        const int firstRow = kPageRows * r;
        text("<section class=\"page\"><h2>");
        text(titleText);
        text(" \u2014 columns ");
        page.integer(firstColumn + 1);
        text("\u2013");
        // The last page across may be partly filled, so its heading ends at the chart's own last
        // column. On a chart one column wider than a page, the second page names that single
        // column as both start and end.
        page.integer(firstColumn + std::min(kPageColumns, width - firstColumn));
        text(", rows ");
        page.integer(firstRow + 1);
        text("\u2013");
        page.integer(firstRow + std::min(kPageRows, height - firstRow));
        text("</h2><p>");
        text(authorText);
        text("</p><svg class=\"chart\" xmlns=\"");
        text(kSvgNamespace);
        text("\" viewBox=\"");
        page.integer(kCellUnits * firstColumn);
        text(" ");
        page.integer(kCellUnits * firstRow);
        text(" ");
        // The window is a full page even where the chart ends earlier. That keeps the scale equal
        // on every page, so a square prints at the same size on a partly filled one.
        page.integer(kPageWidthUnits);
        text(" ");
        page.integer(kPageHeightUnits);
        text("\">");
        for (const std::uint32_t i : onPage[static_cast<std::size_t>(r) * pagesAcross + c]) {
          // Drawing the item again gives the same elements and boxes as in the first pass. The
          // item is listed here if at least one element touches the page, so each element is still
          // checked; a cell on the edge may belong while its symbol does not.
          out.clear();
          elements.clear();
          item(i);
          for (const Element& element : elements) {
            if (r >= element.firstRow && r <= element.lastRow && c >= element.firstColumn &&
                c <= element.lastColumn) {
              text(std::string_view(out.data() + element.begin, element.length));
            }
          }
        }
        text("</svg></section>");
      }
    }

    text("<section class=\"legend\"><h2>");
    text(titleText);
    text(" \u2014 thread key</h2><p>");
    text(authorText);
    text("</p><ul>");
    for (qsizetype i = 0; i < entries.size(); ++i) {
      const int index = static_cast<int>(entries[i].palindex());
      // Unlike thread(), this throws for an index the palette does not have. The key rows come
      // from the palette without the cloth, which is the range the symbol map covers.
      const Thread& t = threadOf(index);
      const double size = 16.0 / static_cast<double>(std::max<qsizetype>(1, codePoints(print.symbol(index))));
      text("<li><span class=\"swatch\" style=\"font-size:");
      if (size < 14) {
        page.real(size);
      } else {
        text("14");
      }
      text("px;background:");
      text(t.fill);
      text(";color:");
      text(t.symbolFill);
      text("\">");
      text(t.symbol);
      text("</span><span>");
      // Escaped here because labels are plain text. Title, author line and thread symbols were
      // escaped when they were prepared and are written as they are; escaping them again would
      // show the markup codes.
      page.escaped(labels[i]);
      text("</span></li>");
    }
    text(
        "</ul><p>A stitch using two colors is included in both thread counts. Counts do not tell you how much thread "
        "you need. Use the designer\u2019s supply list, or review the app\u2019s estimate for full crosses.</p>"
        "<p>Small symbols beside backstitches and details identify their thread in black and white. Keep the "
        "designer\u2019s name and copyright with your copies.</p>");
    if (print.hasSymbolAliases()) {
      text("<p>Missing or repeated symbols use unique symbols in this copy. Your editable chart is unchanged.</p>");
    }
    text("</section></body></html>");
    return page.take();
  }
};

QByteArray PortableChartPrint::svgUtf8() const {
  // A new builder for every call, because take() empties its buffer and the thread and shape
  // records belong to one document.
  Builder builder(*this, Builder::Target::svg);
  builder.svg();
  return builder.out.take();
}

QString PortableChartPrint::svg() const { return QString::fromUtf8(svgUtf8()); }

QByteArray PortableChartPrint::htmlUtf8() const {
  Builder builder(*this, Builder::Target::html);
  return builder.htmlDocument();
}

QString PortableChartPrint::html() const { return QString::fromUtf8(htmlUtf8()); }

}  // namespace velmorin::app

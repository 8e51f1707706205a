// Reading an OXS chart into the model, and the model's read-only queries.

#include "app/portable/portable_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/platform/huge_pages.h"
#include "app/portable/portable_chart_data.h"

namespace velmorin::app {

namespace detail {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isHexColour(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Palette indices below this are looked up in a table instead of a map.
constexpr int kNearPalette = 4096;

}  // namespace

// Accepts an optional sign and ASCII digits, with space around them but not inside: " +12 " gives
// 12, while "1.5", "- 3" and a lone sign give none.
std::optional<int> parseWhole(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is. The
    // limit applies before the sign: -2147483647 is read, -2147483648 is not.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  // Most coordinates are short whole numbers.
  if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Nine digits reach at most 999999999, which fits an int; a tenth could overflow it.
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
  }
  // from_chars reads a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "3.5mm" stops at the first m and is refused. Texts such as
  // "inf" and "nan" get through, so callers must check for finite values.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Lowers only `text`, and only A to Z, so `lower` must be given in lower case already.
bool equalsLowerCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

PortableNames::PortableNames(XmlDocument& doc) {
#define VELMORIN_PORTABLE_NAME_INTERN(n) n = doc.intern(#n);
  VELMORIN_PORTABLE_NAMES(VELMORIN_PORTABLE_NAME_INTERN)
#undef VELMORIN_PORTABLE_NAME_INTERN
}

// `names` and `root` are taken from the member `doc`, because the parameter has been moved from.
// Members are initialised in the order they are declared, so `doc` has to be declared before both.
PortableChartData::PortableChartData(XmlDocument document)
    : doc(std::move(document)), names(doc), root(doc.rootElement()) {}

void PortableChartData::refuseAttribute(XmlNode element, XmlName name) const {
  refuse("Invalid " + std::string(doc.nameText(name)) + " in " + std::string(doc.localName(element)) + ".");
}

// A missing attribute is read as empty text, which parseWhole rejects, so missing, unreadable and
// negative values end in the same refusal. The dereference relies on refuseAttribute not
// returning.
int PortableChartData::integer(XmlNode element, XmlName name) const {
  const std::optional<int> value = parseWhole(doc.attribute(element, name).value_or(std::string_view()));
  if (!value || *value < 0) refuseAttribute(element, name);
  return *value;
}

double PortableChartData::coordinate(XmlNode element, XmlName name, std::optional<XmlName> fallback) const {
  std::optional<std::string_view> text = doc.attribute(element, name);
  // The fallback stands in only for an absent attribute; an unreadable first one is refused. A
  // refusal names the first attribute even when the fallback held the bad value.
  if (!text && fallback) text = doc.attribute(element, *fallback);
  if (!text) refuseAttribute(element, name);
  const std::optional<double> value = parseReal(*text);
  if (!value || !std::isfinite(*value) || *value < 0) refuseAttribute(element, name);
  return *value;
}

// Fills the model from the document in a fixed order: size, palette, marks, cell index. readMark
// checks against the size and the palette, and indexCells needs the finished list of marks.
void PortableChartData::read() {
  properties = doc.firstChildElement(root, names.properties);
  if (properties == kNoXmlNode) refuse("Chart properties are missing.");
  const int w = integer(properties, names.chartwidth);
  const int h = integer(properties, names.chartheight);
  if (w < 1 || w > PortableChart::kMaxSide || h < 1 || h > PortableChart::kMaxSide) {
    refuse("Chart dimensions must be between 1 and 8192.");
  }
  width = w;
  height = h;
  palette.clear();
  paletteNear.clear();
  paletteFar.clear();
  marks.clear();
  byCell.clear();
  readPalette();
  // The position in this table is cast to PortableKind below, so the rows must keep the order of
  // that enum.
  const std::pair<XmlName, XmlName> containers[] = {
      {names.fullstitches, names.stitch},
      {names.partstitches, names.partstitch},
      {names.backstitches, names.backstitch},
      {names.ornaments_inc_knots_and_beads, names.object},
  };
  // Counts every child node, whatever its name, which gives an upper bound: readMark adds at most
  // one mark for each element. The reserve then keeps the vector from reallocating as it fills.
  std::size_t elements = 0;
  for (const auto& [containerName, elementName] : containers) {
    const XmlNode container = doc.firstChildElement(root, containerName);
    if (container == kNoXmlNode) continue;
    for (XmlNode e = doc.firstChild(container); e != kNoXmlNode; e = doc.nextSibling(e)) ++elements;
  }
  marks.reserve(elements);
  // Given the capacity, since the vector is still empty and its size would cover nothing.
  adviseHugePages(marks.data(), marks.capacity() * sizeof(PortableMark));
  for (std::size_t kind = 0; kind < std::size(containers); ++kind) {
    const XmlNode container = doc.firstChildElement(root, containers[kind].first);
    if (container == kNoXmlNode) continue;
    for (XmlNode e = doc.firstChildElement(container, containers[kind].second); e != kNoXmlNode;
         e = doc.nextSiblingElement(e, containers[kind].second)) {
      readMark(e, static_cast<PortableKind>(kind));
    }
  }
  indexCells();
}

void PortableChartData::readPalette() {
  const XmlNode paletteElement = doc.firstChildElement(root, names.palette);
  if (paletteElement != kNoXmlNode) {
    for (XmlNode item = doc.firstChildElement(paletteElement, names.palette_item); item != kNoXmlNode;
         item = doc.nextSiblingElement(item, names.palette_item)) {
      const int index = integer(item, names.index);
      if (inPalette(index)) refuse("The chart has an invalid palette.");
      const std::optional<std::string_view> colour = doc.attribute(item, names.color);
      // Exactly six hex digits, with no # and no space around them: "ff8800" passes, "#ff8800"
      // does not.
      if (!colour || !isHexColour(*colour)) refuse("The chart has an invalid palette.");
      const int position = static_cast<int>(palette.size());
      palette.push_back({index, item});
      if (index < kNearPalette) {
        // Slots without an entry hold -1. If the first item has index 5, the table grows to six
        // slots and slot 5 gets position 0.
        if (paletteNear.size() <= static_cast<std::size_t>(index)) paletteNear.resize(static_cast<std::size_t>(index) + 1, -1);
        paletteNear[static_cast<std::size_t>(index)] = position;
      } else {
        paletteFar.emplace(index, position);
      }
    }
  }
  if (palette.empty()) refuse("The chart has no palette.");
}

void PortableChartData::readMark(XmlNode element, PortableKind kind) {
  if (kind == PortableKind::ornament) {
    const std::optional<std::string_view> type = doc.attribute(element, names.objecttype);
    // Copy labels are skipped before their other attributes are looked at.
    if (type && *type == "copylabel") return;
  }
  PortableMark mark;
  switch (kind) {
    case PortableKind::full:
    case PortableKind::part:
      mark.m_x = coordinate(element, names.x);
      mark.m_y = coordinate(element, names.y);
      mark.m_x2 = mark.m_x, mark.m_y2 = mark.m_y;
      break;
    case PortableKind::back:
      mark.m_x = coordinate(element, names.x1);
      mark.m_y = coordinate(element, names.y1);
      mark.m_x2 = coordinate(element, names.x2);
      mark.m_y2 = coordinate(element, names.y2);
      break;
    case PortableKind::ornament:
      mark.m_x = coordinate(element, names.x1, names.x);
      mark.m_y = coordinate(element, names.y1, names.y);
      mark.m_x2 = mark.m_x, mark.m_y2 = mark.m_y;
      break;
  }
  const bool cellKind = kind == PortableKind::full || kind == PortableKind::part;
  // Lines and ornaments may sit on the far edge, stitches that fill a cell may not: on a chart 10
  // wide, x = 10 is accepted for a backstitch and refused for a full stitch.
  if (mark.m_x > width || mark.m_y > height || mark.m_x2 > width || mark.m_y2 > height ||
      (cellKind && (mark.m_x >= width || mark.m_y >= height))) {
    refuse("A stitch lies outside the chart.");
  }
  int colours[2] = {0, 0};
  if (kind == PortableKind::part) {
    colours[0] = integer(element, names.palindex1);
    // Only the first colour of a part stitch is required; an absent second one stays 0, which
    // means no colour here.
    if (doc.attribute(element, names.palindex2)) colours[1] = integer(element, names.palindex2);
  } else if (const std::optional<std::string_view> text = doc.attribute(element, names.palindex)) {
    // An unreadable index becomes -1 rather than 0, so that it goes to the palette check instead
    // of passing as no colour.
    colours[0] = parseWhole(*text).value_or(-1);
  }
  for (int colour : colours) {
    if (colour != 0 && !inPalette(colour)) refuse("A stitch refers to a missing palette color.");
  }
  if (const std::optional<std::string_view> flag = doc.attribute(element, names.marked)) {
    if (!equalsLowerCase(*flag, "0") && !equalsLowerCase(*flag, "1") && !equalsLowerCase(*flag, "false") &&
        !equalsLowerCase(*flag, "true")) {
      refuse("A stitch has an invalid progress flag.");
    }
  }
  for (int colour : colours) {
    // Colour 0 and a repeat of the first colour are left out: 3 and 3 give one index, 0 and 5 give
    // just 5.
    if (colour == 0 || (mark.m_indexCount == 1 && mark.m_indices[0] == colour)) continue;
    mark.m_indices[mark.m_indexCount++] = colour;
  }
  // Dropped only now, after the checks, so a bad coordinate or progress flag refuses the chart
  // even on an element without a colour.
  if (mark.m_indexCount == 0) return;
  mark.m_data = this;
  mark.m_element = element;
  mark.m_kind = kind;
  // The clamp puts marks on the far edge into the last row or column. With width 10 and height 10,
  // x = 10 and y = 2.5 give column 9, row 2 and cell 29.
  const int row = std::clamp(static_cast<int>(std::floor(mark.m_y)), 0, height - 1);
  const int column = std::clamp(static_cast<int>(std::floor(mark.m_x)), 0, width - 1);
  mark.m_cell = row * width + column;
  marks.push_back(mark);
}

void PortableChartData::indexCells() {
  // Cell and position in one key: sorting the keys orders by cell, then by
  // position. Charts are mostly written cell by cell, so the sort is often
  // not needed.
  std::vector<std::uint64_t> keys(marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Cell 3 at position 7 becomes 3 * 2^32 + 7. The position has to fit in the low 32 bits, or it
    // would run into the cell.
    keys[i] = (static_cast<std::uint64_t>(marks[i].m_cell) << 32) | i;
  }
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  byCell.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) byCell[i] = static_cast<std::uint32_t>(keys[i]);
}

// Gives a half-open range in byCell, not in marks, and needs byCell sorted by cell. With marks in
// cells 2, 5, 5 and 9, cell 5 gives {1, 3} and the empty cell 7 gives {3, 3}.
std::pair<std::size_t, std::size_t> PortableChartData::cellRange(int cell) const {
  const auto below = [this](std::uint32_t position, int c) { return marks[position].m_cell < c; };
  const auto above = [this](int c, std::uint32_t position) { return c < marks[position].m_cell; };
  const auto first = std::lower_bound(byCell.begin(), byCell.end(), cell, below);
  const auto last = std::upper_bound(first, byCell.end(), cell, above);
  return {static_cast<std::size_t>(first - byCell.begin()), static_cast<std::size_t>(last - byCell.begin())};
}

// Creates the container as the last child of the root when there is none, so the call can change
// the document.
XmlNode PortableChartData::container(XmlName name) {
  XmlNode found = doc.firstChildElement(root, name);
  if (found == kNoXmlNode) {
    found = doc.createElement(name);
    doc.appendChild(root, found);
  }
  return found;
}

XmlNode appendElement(XmlDocument& doc, XmlNode parent, XmlName name, Attributes attributes) {
  const XmlNode element = doc.createElement(name);
  for (const auto& [attribute, value] : attributes) doc.setAttribute(element, attribute, value);
  doc.appendChild(parent, element);
  return element;
}

}  // namespace detail

using detail::PortableChartData;
using detail::refuse;
using detail::toQString;

// ---------------------------------------------------------------------------
// PortableMark

int PortableMark::direction() const {
  // Read from the document at each call, so a changed attribute shows without rebuilding the mark.
  // Missing or unreadable text counts as 1.
  const std::optional<std::string_view> text = m_data->doc.attribute(m_element, m_data->names.direction);
  return text ? detail::parseWhole(*text).value_or(1) : 1;
}

bool PortableMark::marked() const {
  const std::optional<std::string_view> text = m_data->doc.attribute(m_element, m_data->names.marked);
  // readMark admits only 0, 1, false and true, in upper or lower case, so a value from the file
  // that fails both tests means unmarked.
  return text && (*text == "1" || detail::equalsLowerCase(*text, "true"));
}

bool PortableMark::matches(std::optional<int> colour) const {
  if (!colour) return true;
  for (int index : indices()) {
    if (index == *colour) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// PortableChart

PortableChart::PortableChart(std::unique_ptr<detail::PortableChartData> data) : d(std::move(data)) {}
// Defaulted here, where PortableChartData is a complete type, as deleting it through the
// unique_ptr requires. A chart that was moved from holds no data and can only be assigned to or
// destroyed.
PortableChart::PortableChart(PortableChart&&) noexcept = default;
PortableChart& PortableChart::operator=(PortableChart&&) noexcept = default;
PortableChart::~PortableChart() = default;

// The size limit is applied to the UTF-8 bytes, not to the characters of `text`.
PortableChart PortableChart::fromOxs(const QString& text) { return fromOxsUtf8(text.toUtf8()); }

PortableChart PortableChart::fromOxsUtf8(const QByteArray& utf8) {
  if (utf8.size() > kMaxTextBytes) refuse("The chart exceeds the 50 MB import limit.");
  XmlDocument document;
  try {
    document = XmlDocument::parse(utf8, XmlLimits{static_cast<std::size_t>(kMaxTextBytes), 256});
  } catch (const XmlParseError& error) {
    refuse(error.what());
  }
  const XmlNode root = document.rootElement();
  if (document.localName(root) != "chart") refuse("This file is not an OXS chart.");
  // Put on the heap before read(), because each mark stores the address of this object. Moving a
  // PortableChart passes on the pointer and leaves that address unchanged.
  auto data = std::make_unique<PortableChartData>(std::move(document));
  data->read();
  return PortableChart(std::move(data));
}

// Written from the document alone; `marks` and `palette` play no part in the output.
QString PortableChart::oxs() const { return QString::fromUtf8(d->doc.write()); }
QByteArray PortableChart::oxsUtf8() const { return d->doc.write(); }

XmlDocument& PortableChart::document() { return d->doc; }
const XmlDocument& PortableChart::document() const { return d->doc; }
XmlNode PortableChart::properties() const { return d->properties; }
int PortableChart::width() const { return d->width; }
int PortableChart::height() const { return d->height; }

QString PortableChart::title() const {
  const QString title = toQString(d->doc.attribute(d->properties, d->names.charttitle).value_or("")).trimmed();
  return title.isEmpty() ? QStringLiteral("Untitled chart") : title;
}

QString PortableChart::author() const {
  return toQString(d->doc.attribute(d->properties, d->names.author).value_or(""));
}

QString PortableChart::copyright() const {
  return toQString(d->doc.attribute(d->properties, d->names.copyright).value_or(""));
}

// Keeps the order of the file and includes index 0 if the palette lists it, which paletteEntries
// leaves out.
QList<int> PortableChart::paletteIndices() const {
  QList<int> indices;
  indices.reserve(static_cast<qsizetype>(d->palette.size()));
  for (const detail::PaletteSlot& slot : d->palette) indices.push_back(slot.index);
  return indices;
}

XmlNode PortableChart::paletteItem(int index) const {
  const int position = d->palettePosition(index);
  return position < 0 ? kNoXmlNode : d->palette[static_cast<std::size_t>(position)].element;
}

const std::vector<PortableMark>& PortableChart::marks() const { return d->marks; }

// Yields positions in marks(), not marks. The span looks straight into byCell, so resizing that
// vector can make it invalid.
std::span<const std::uint32_t> PortableChart::marksInCell(int cell) const {
  const auto [first, last] = d->cellRange(cell);
  return std::span<const std::uint32_t>(d->byCell).subspan(first, last - first);
}

int PortableChart::cellOf(const PortableMark& mark) const { return mark.m_cell; }

QList<const PortableMark*> PortableChart::at(int column, int row, std::optional<int> colour) const {
  QList<const PortableMark*> found;
  // Without this test a column past the edge would run into the next row: on a chart 10 wide,
  // column 12 of row 1 would be cell 22, which is column 2 of row 2.
  if (column < 0 || row < 0 || column >= d->width || row >= d->height) return found;
  for (std::uint32_t position : marksInCell(row * d->width + column)) {
    const PortableMark& mark = d->marks[position];
    if (mark.matches(colour)) found.push_back(&mark);
  }
  return found;
}

QList<PaletteEntry> PortableChart::paletteEntries() const {
  std::vector<qint64> stitches(d->palette.size(), 0);
  std::vector<qint64> marked(d->palette.size(), 0);
  for (const PortableMark& mark : d->marks) {
    const bool complete = mark.marked();
    // A mark with two colours counts once under each, so the totals can add up to more than the
    // number of marks.
    for (int index : mark.indices()) {
      const auto position = static_cast<std::size_t>(d->palettePosition(index));
      ++stitches[position];
      if (complete) ++marked[position];
    }
  }
  const auto text = [this](XmlNode element, XmlName name) {
    return toQString(d->doc.attribute(element, name).value_or(""));
  };
  QList<PaletteEntry> entries;
  for (std::size_t i = 0; i < d->palette.size(); ++i) {
    const detail::PaletteSlot& slot = d->palette[i];
    // readMark stores no colour 0, so an entry for it would have no stitches to show.
    if (slot.index == 0) continue;
    entries.push_back(PaletteEntry(slot.index, text(slot.element, d->names.number), text(slot.element, d->names.name),
                                   text(slot.element, d->names.color), text(slot.element, d->names.symbol),
                                   stitches[i], marked[i]));
  }
  return entries;
}

// Lists one row for each plain colour and one for each part of a blend, numbered from 1 in row
// order instead of by palette index. An entry with three blend parts gives three rows, each with
// the full stitch count of that entry, so adding up the rows counts blended stitches more than
// once.
QList<PaletteEntry> PortableChart::suppliesEntries() const {
  const detail::PortableNames& n = d->names;
  const auto text = [this](XmlNode element, XmlName name) {
    return toQString(d->doc.attribute(element, name).value_or(""));
  };
  QList<PaletteEntry> rows;
  for (const PaletteEntry& entry : paletteEntries()) {
    const XmlNode item = paletteItem(static_cast<int>(entry.palindex()));
    XmlNode blend = d->doc.firstChildElement(item, n.blend);
    if (blend == kNoXmlNode) {
      rows.push_back(PaletteEntry(rows.size() + 1, entry.number(), entry.name(), entry.hex(), entry.symbol(),
                                  entry.stitchCount(), entry.markedCount()));
      continue;
    }
    for (; blend != kNoXmlNode; blend = d->doc.nextSiblingElement(blend, n.blend)) {
      const std::optional<std::string_view> strands = d->doc.attribute(blend, n.strands);
      // A blend part without a valid hex colour takes the colour of the whole entry.
      const std::optional<std::string_view> colour = d->doc.attribute(blend, n.color);
      // An absent strand count shows as a question mark, as in "Red (blend: ? strand(s))".
      const QString name = text(blend, n.name) + QStringLiteral(" (blend: ") +
                           (strands ? toQString(*strands) : QStringLiteral("?")) + QStringLiteral(" strand(s))");
      rows.push_back(PaletteEntry(rows.size() + 1, text(blend, n.number), name,
                                  colour && detail::isHexColour(*colour) ? toQString(*colour) : entry.hex(),
                                  entry.symbol(), entry.stitchCount(), entry.markedCount()));
    }
  }
  return rows;
}

}  // namespace velmorin::app

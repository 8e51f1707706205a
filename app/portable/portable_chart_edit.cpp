// Editing a portable chart: the blank chart, colours, painting, filling and
// details. Every edit changes the document in place and reads it again.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_chart_data.h"

namespace velmorin::app {

using detail::PortableChartData;
using detail::refuse;

namespace {

// Carries out the edits of a chart: each one changes elements of the XML document in place and
// ends in read(), which rebuilds the palette and mark indices. paintCells and floodFill depend on
// that order, because until read() runs the marks and cell ranges still describe the chart as it
// was, even while elements are being removed and added. After read() any mark pointer taken
// earlier is stale. Range checks come before the first change, so those refusals leave the
// document as it was. blank() takes another path: it builds a separate document and passes its
// text through the normal reader.
constexpr const char* kOutside = "A stitch lies outside the chart.";

// The centre of a cell along one axis ("3.5").
std::string half(int cell) { return std::to_string(cell) + ".5"; }

// A number of a value being compared: a whole number, else a real one.
std::optional<double> comparable(std::string_view text) {
  // Whole numbers are tried first; text such as "3.5", or a whole number too large for int, falls
  // through to the real reading. Both come back as double, so "3" and "3.0" compare equal.
  if (const std::optional<int> whole = detail::parseWhole(text)) return *whole;
  return detail::parseReal(text);
}

// Whether two attribute values are equal as numbers when the new one is a
// number, else as trimmed texts.
bool sameValue(std::string_view existing, std::string_view wanted) {
  // The new value decides how the two are compared. Wanted "3.5" matches an existing "3.50" or "
  // 3.5 ", and an existing value that cannot be read as a number counts as different. A wanted
  // "knot" is no number, so both are compared as trimmed text, with letter case significant.
  if (const std::optional<double> number = comparable(wanted)) {
    const std::optional<double> other = comparable(existing);
    return other && *other == *number;
  }
  const QString a = detail::toQString(existing).trimmed();
  const QString b = detail::toQString(wanted).trimmed();
  return a == b;
}

}  // namespace

PortableChart PortableChart::blank(int width, int height, const QString& title) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
    refuse("Chart dimensions must be between 1 and 8192.");
  }
  XmlDocument doc;
  doc.appendChild(doc.documentNode(),
                  doc.createContent(XmlNodeKind::declaration, R"(<?xml version="1.0" encoding="UTF-8"?>)"));
  // The names are made from this same document, so they have to exist before the first element
  // that uses them. The chart read back at the end builds its own set.
  const detail::PortableNames n(doc);
  const auto add = [&doc](XmlNode parent, XmlName name,
                          std::initializer_list<std::pair<XmlName, std::string_view>> attributes) {
    return detail::appendElement(doc, parent, name, attributes);
  };
  const XmlNode chart = add(doc.documentNode(), n.chart, {});
  add(chart, n.format, {});
  const std::string widthText = std::to_string(width);
  const std::string heightText = std::to_string(height);
  // Kept in a named variable because the attribute list below holds only a view of its bytes;
  // widthText and heightText are named for the same reason.
  const QByteArray titleText = title.toUtf8();
  add(chart, n.properties,
      {{n.oxs_version, "1.0"},
       {n.software, "Velmorin"},
       {n.chartwidth, widthText},
       {n.chartheight, heightText},
       {n.charttitle, std::string_view(titleText.constData(), static_cast<std::size_t>(titleText.size()))},
       {n.author, ""},
       {n.copyright, ""},
       {n.stitchesperinch, "14"},
       {n.palettecount, "1"}});
  const XmlNode palette = add(chart, n.palette, {});
  add(palette, n.palette_item, {{n.index, "0"}, {n.number, "cloth"}, {n.name, "Cloth"}, {n.color, "FFFFFF"}});
  add(palette, n.palette_item,
      {{n.index, "1"}, {n.number, "DMC 310"}, {n.name, "Black"}, {n.color, "000000"}, {n.symbol, "X"}, {n.strands, "2"}});
  add(chart, n.fullstitches, {});
  add(chart, n.backstitches, {});
  // Writing the document and reading it back gives the new chart its indices through the same code
  // as a loaded one, so nothing has to be set up by hand here.
  return fromOxsUtf8(doc.write());
}

int PortableChart::addColor(const QString& number, const QString& name, const QString& color, const QString& symbol) {
  const detail::PortableNames& n = d->names;
  // The search starts at 0, so even an empty palette yields index 1 and the cloth's index 0 is not
  // handed out. Gaps are not reused: indices 0, 1 and 5 give 6. The sum is made in 64 bits so that
  // adding 1 cannot overflow.
  std::int64_t largest = 0;
  for (const detail::PaletteSlot& slot : d->palette) largest = std::max<std::int64_t>(largest, slot.index);
  const std::int64_t index = largest + 1;
  const XmlNode palette = d->container(n.palette);
  const std::string indexText = std::to_string(index);
  const QByteArray numberText = number.toUtf8();
  const QByteArray nameText = name.toUtf8();
  const QByteArray colorText = color.toUpper().toUtf8();
  const QByteArray symbolText = symbol.toUtf8();
  const auto view = [](const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  };
  detail::appendElement(d->doc, palette, n.palette_item,
                   {{n.index, indexText},
                    {n.number, view(numberText)},
                    {n.name, view(nameText)},
                    {n.color, view(colorText)},
                    {n.symbol, view(symbolText)},
                    {n.strands, "2"}});
  // The palettecount attribute leaves out the cloth, as in a blank chart, which has two items and
  // a count of 1. An item whose index is missing or unreadable is not equal to 0 and is therefore
  // counted.
  int colours = 0;
  for (XmlNode item = d->doc.firstChildElement(palette, n.palette_item); item != kNoXmlNode;
       item = d->doc.nextSiblingElement(item, n.palette_item)) {
    if (detail::parseWhole(d->doc.attribute(item, n.index).value_or("")) != 0) ++colours;
  }
  d->doc.setAttribute(d->properties, n.palettecount, std::to_string(colours));
  d->read();
  return static_cast<int>(index);
}

void PortableChart::paintCells(const QList<int>& cells, int colour, bool erase) {
  // All cells are checked before anything is changed, so one bad cell refuses the whole stroke.
  // Erasing needs no colour, which is why the palette check after this loop applies to painting
  // only.
  const int cellCount = d->width * d->height;
  for (int cell : cells) {
    if (cell < 0 || cell >= cellCount) refuse(kOutside);
  }
  if (!erase && (colour == 0 || !d->inPalette(colour))) refuse("Choose a thread color before painting.");
  const detail::PortableNames& n = d->names;
  std::unordered_set<int> given;
  std::vector<int> order;
  given.reserve(static_cast<std::size_t>(cells.size()));
  for (int cell : cells) {
    if (given.insert(cell).second) order.push_back(cell);
  }
  // The full stitches of the given cells; a full stitch lies in the cell of its corner.
  std::vector<const PortableMark*> collected;
  // Cells that already hold a full stitch in the wanted colour. Their elements are neither removed
  // nor written again, so attributes such as `marked` survive painting over them with the same
  // colour.
  std::unordered_set<int> kept;
  for (int cell : order) {
    for (std::uint32_t position : marksInCell(cell)) {
      const PortableMark& mark = d->marks[position];
      if (mark.kind() != PortableKind::full) continue;
      collected.push_back(&mark);
      if (!erase && mark.indices()[0] == colour) kept.insert(cell);
    }
  }
  // Removal waits until every cell has been looked at, since a cell is known to be kept only after
  // all its marks were seen. The collected pointers lead into d->marks, which stays unchanged
  // until read(). When erasing, nothing is kept and every collected stitch goes.
  for (const PortableMark* mark : collected) {
    if (!kept.contains(mark->m_cell)) d->doc.remove(mark->element());
  }
  if (!erase) {
    const XmlNode container = d->container(n.fullstitches);
    const std::string palindex = std::to_string(colour);
    for (int cell : order) {
      if (kept.contains(cell)) continue;
      // The cell number is split back into its column and row: on a chart 10 cells wide, cell 23
      // becomes x 3 and y 2. New stitches go to the end of the container in the order the cells
      // were given.
      detail::appendElement(d->doc, container, n.stitch,
                       {{n.x, std::to_string(cell % d->width)}, {n.y, std::to_string(cell / d->width)}, {n.palindex, palindex}});
    }
  }
  d->read();
}

void PortableChart::floodFill(int column, int row, int colour) {
  const int w = d->width;
  const int h = d->height;
  if (column < 0 || row < 0 || column >= w || row >= h) refuse(kOutside);
  // The colour of a cell: its last full stitch's, or none.
  const auto colourAt = [this](int cell) -> std::optional<int> {
    std::optional<int> found;
    for (std::uint32_t position : marksInCell(cell)) {
      const PortableMark& mark = d->marks[position];
      if (mark.kind() == PortableKind::full) found = mark.indices()[0];
    }
    return found;
  };
  const int start = row * w + column;
  const std::optional<int> target = colourAt(start);
  // Filling with the colour that is already there changes nothing and skips the reread. An empty
  // start cell has no value, which differs from every colour number, so an empty area does get
  // filled.
  if (target == colour) return;

  // Depth first over the 4-connected neighbours, without recursion.
  const auto cellCount = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // One bit per cell, in words of 64: cell 130 is bit 2 of word 2. A cell can be pushed by several
  // neighbours, so the test is made when it is popped, and the bit is set before its colour is
  // compared.
  std::vector<std::uint64_t> examined((cellCount + 63) / 64, 0);
  const auto wasExamined = [&examined](int cell) {
    return (examined[static_cast<std::size_t>(cell) >> 6] >> (cell & 63)) & 1u;
  };
  std::vector<int> stack{start};
  std::vector<int> area;
  std::size_t examinedCount = 0;
  while (!stack.empty()) {
    const int cell = stack.back();
    stack.pop_back();
    if (wasExamined(cell)) continue;
    examined[static_cast<std::size_t>(cell) >> 6] |= std::uint64_t{1} << (cell & 63);
    ++examinedCount;
    // Cells of another colour stop the fill here, but they have been examined and count towards
    // the limit. The refusal comes while the document is still untouched, since the first change
    // is made after this loop.
    if (colourAt(cell) != target) continue;
    if (examinedCount > static_cast<std::size_t>(kMaxFillCells)) {
      refuse("This fill covers over a million squares. Use smaller regions to keep the editor responsive. "
             "Nothing was changed.");
    }
    area.push_back(cell);
    const int x = cell % w;
    const int y = cell / w;
    if (x > 0) stack.push_back(cell - 1);
    if (x + 1 < w) stack.push_back(cell + 1);
    if (y > 0) stack.push_back(cell - w);
    if (y + 1 < h) stack.push_back(cell + w);
  }

  const detail::PortableNames& n = d->names;
  const XmlNode container = d->container(n.fullstitches);
  for (XmlNode e = d->doc.firstChildElement(container, n.stitch); e != kNoXmlNode;) {
    // The next stitch is fetched before the current one may be removed. The examined bits also
    // cover the differently coloured border, so the colour is compared again; colourAt() reads the
    // old index and is not affected by the removals. Stitches off the chart are passed over.
    const XmlNode next = d->doc.nextSiblingElement(e, n.stitch);
    const int y = d->integer(e, n.y);
    const int x = d->integer(e, n.x);
    if (x < w && y < h) {
      const int cell = y * w + x;
      if (wasExamined(cell) && colourAt(cell) == target) d->doc.remove(e);
    }
    e = next;
  }
  const std::string palindex = std::to_string(colour);
  for (int cell : area) {
    detail::appendElement(d->doc, container, n.stitch,
                     {{n.x, std::to_string(cell % w)}, {n.y, std::to_string(cell / w)}, {n.palindex, palindex}});
  }
  d->read();
}

void PortableChart::addDetail(PortableKind kind, int column, int row, int endColumn, int endRow, int colour,
                              int direction, const QString& objectType) {
  const bool quarter = kind == PortableKind::ornament && objectType == QStringLiteral("quarter");
  // The range matters beyond the message: a quarter's direction picks an entry of kCorners with
  // direction - 1, so it has to be 1 to 4 before that point. For back stitches and other ornaments
  // the direction is not checked.
  if ((kind == PortableKind::part || quarter) && (direction < 1 || direction > 4)) {
    refuse("Choose a valid stitch direction.");
  }
  if (kind == PortableKind::full) throw std::invalid_argument("Use paintCell for full stitches");
  const auto onChart = [this](int c, int r) { return c >= 0 && r >= 0 && c < d->width && r < d->height; };
  if (!onChart(column, row) || (kind == PortableKind::back && !onChart(endColumn, endRow))) refuse(kOutside);

  const detail::PortableNames& n = d->names;
  static constexpr const char* kCorners[] = {"top-left", "top-right", "bottom-right", "bottom-left"};
  const std::string colourText = std::to_string(colour);
  const std::string directionText = std::to_string(direction);
  const QByteArray typeText = objectType.toUtf8();
  const std::string_view type(typeText.constData(), static_cast<std::size_t>(typeText.size()));
  std::vector<std::pair<XmlName, std::string>> attributes;
  XmlName containerName = 0;
  XmlName elementName = 0;
  switch (kind) {
    case PortableKind::part:
      containerName = n.partstitches, elementName = n.partstitch;
      attributes = {{n.x, std::to_string(column)}, {n.y, std::to_string(row)}, {n.palindex1, colourText},
                    {n.direction, directionText}};
      break;
    case PortableKind::back:
      containerName = n.backstitches, elementName = n.backstitch;
      attributes = {{n.x1, half(column)},    {n.y1, half(row)},       {n.x2, half(endColumn)},
                    {n.y2, half(endRow)},    {n.palindex, colourText}, {n.objecttype, "backstitch"}};
      break;
    case PortableKind::ornament:
      containerName = n.ornaments_inc_knots_and_beads, elementName = n.object;
      attributes = {{n.x1, half(column)}, {n.y1, half(row)}, {n.palindex, colourText}, {n.objecttype, std::string(type)}};
      if (quarter) {
        attributes.push_back({n.direction, directionText});
        attributes.push_back({n.velmorin_corner, kCorners[direction - 1]});
      }
      break;
    case PortableKind::full: break;
  }

  // An equal element in the container means there is nothing to add.
  const auto equal = [&](XmlNode existing) {
    const std::optional<std::string_view> existingDirection = d->doc.attribute(existing, n.direction);
    // The direction is compared for every kind, even where none is written, and a missing
    // attribute counts as 1. A back stitch or knot therefore matches an existing element without
    // the attribute only when the caller passes 1.
    if ((existingDirection ? detail::parseWhole(*existingDirection) : std::optional<int>(1)) != direction) return false;
    if (kind == PortableKind::part) {
      const std::optional<std::string_view> second = d->doc.attribute(existing, n.palindex2);
      // A part stitch added here has one colour. An existing one with a second colour is a
      // different stitch; a second index of 0 means that half is empty and does not matter, while
      // an unreadable one counts as different.
      if (second && detail::parseWhole(*second) != 0) return false;
    }
    for (const auto& [name, wanted] : attributes) {
      std::optional<std::string_view> value = d->doc.attribute(existing, name);
      // Attributes that other writers leave out or name differently get their usual meaning. An
      // object with x="3.5" and no x1 matches a wanted x1 of 3.5, and a missing corner name is
      // passed over because the direction has already been compared.
      if (!value) {
        if (name == n.velmorin_corner) continue;
        if (name == n.x1) value = d->doc.attribute(existing, n.x);
        if (name == n.y1) value = d->doc.attribute(existing, n.y);
        if (name == n.direction) value = "1";
        if (name == n.objecttype && kind == PortableKind::back) value = "backstitch";
      }
      if (!value || !sameValue(*value, wanted)) return false;
    }
    return true;
  };
  // An equal element returns before anything was written, so the document, the indices and earlier
  // mark pointers stay as they are. A missing container is created only once it is certain that
  // something will be added.
  XmlNode container = d->doc.firstChildElement(d->root, containerName);
  if (container != kNoXmlNode) {
    for (XmlNode e = d->doc.firstChildElement(container, elementName); e != kNoXmlNode;
         e = d->doc.nextSiblingElement(e, elementName)) {
      if (equal(e)) return;
    }
  } else {
    container = d->container(containerName);
  }
  std::vector<std::pair<XmlName, std::string_view>> views(attributes.begin(), attributes.end());
  detail::appendElement(d->doc, container, elementName, views);
  d->read();
}

}  // namespace velmorin::app

#pragma once
// The inside of a PortableChart, shared by its reading, editing and progress
// sources: the document, the names the model reads, and the three indices.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/portable/portable_chart.h"
#include "app/portable/xml_document.h"

namespace velmorin::app::detail {

// A whole number as OXS writes one: optional white space around an optional
// sign and decimal digits, within the range of int.
std::optional<int> parseWhole(std::string_view text);
// A real number: optional white space around a decimal or exponent form.
std::optional<double> parseReal(std::string_view text);
// Whether `text`, with ASCII letters lower-cased, equals `lower`.
bool equalsLowerCase(std::string_view text, std::string_view lower);
inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The element and attribute names the model reads and writes.
#define VELMORIN_PORTABLE_NAMES(X)                                                                                \
  X(chart) X(format) X(properties) X(oxs_version) X(software) X(chartwidth) X(chartheight) X(charttitle) X(author) \
  X(copyright) X(stitchesperinch) X(palettecount) X(palette) X(palette_item) X(index) X(number) X(name) X(color)   \
  X(symbol) X(strands) X(blend) X(fullstitches) X(stitch) X(partstitches) X(partstitch) X(backstitches)            \
  X(backstitch) X(ornaments_inc_knots_and_beads) X(object) X(objecttype) X(x) X(y) X(x1) X(y1) X(x2) X(y2)          \
  X(palindex) X(palindex1) X(palindex2) X(direction) X(marked) X(velmorin_corner)

struct PortableNames {
#define VELMORIN_PORTABLE_NAME_MEMBER(n) XmlName n = 0;
  VELMORIN_PORTABLE_NAMES(VELMORIN_PORTABLE_NAME_MEMBER)
#undef VELMORIN_PORTABLE_NAME_MEMBER
  explicit PortableNames(XmlDocument& doc);
};

struct PaletteSlot {
  int index;
  XmlNode element;
};

struct PortableChartData {
  explicit PortableChartData(XmlDocument document);

  XmlDocument doc;
  PortableNames names;
  XmlNode root = kNoXmlNode;
  XmlNode properties = kNoXmlNode;
  int width = 0;
  int height = 0;
  // Palette items in document order, with their position by index.
  std::vector<PaletteSlot> palette;
  std::vector<int> paletteNear;                 // index -> position, for small indices (-1: none)
  std::unordered_map<int, int> paletteFar;      // the other indices
  std::vector<PortableMark> marks;
  // Positions in `marks`, ordered by cell and, within a cell, by position.
  std::vector<std::uint32_t> byCell;

  // Builds the three indices from the document; throws PortableChartError.
  void read();

  int palettePosition(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < paletteNear.size()) return paletteNear[static_cast<std::size_t>(index)];
    const auto found = paletteFar.find(index);
    return found == paletteFar.end() ? -1 : found->second;
  }
  bool inPalette(int index) const { return palettePosition(index) >= 0; }

  // An attribute read as a whole number ≥ 0; refuses "Invalid <name> in <element>.".
  int integer(XmlNode element, XmlName name) const;
  // An attribute (or `fallback` when absent) read as a finite real ≥ 0; the
  // refusal names `name`.
  double coordinate(XmlNode element, XmlName name, std::optional<XmlName> fallback = std::nullopt) const;
  [[noreturn]] void refuseAttribute(XmlNode element, XmlName name) const;

  // The marks of one cell, as a range of `byCell`.
  std::pair<std::size_t, std::size_t> cellRange(int cell) const;

  // The root's first child named `name`; a new empty one at the end of the root when there is none.
  XmlNode container(XmlName name);

 private:
  void readPalette();
  void readMark(XmlNode element, PortableKind kind);
  void indexCells();
};

using Attributes = std::span<const std::pair<XmlName, std::string_view>>;
// Appends a new element with attributes (in order) to `parent`.
XmlNode appendElement(XmlDocument& doc, XmlNode parent, XmlName name, Attributes attributes);
inline XmlNode appendElement(XmlDocument& doc, XmlNode parent, XmlName name,
                             std::initializer_list<std::pair<XmlName, std::string_view>> attributes) {
  return appendElement(doc, parent, name, Attributes(attributes.begin(), attributes.size()));
}

[[noreturn]] inline void refuse(const char* message) { throw PortableChartError(message); }
[[noreturn]] inline void refuse(const std::string& message) { throw PortableChartError(message); }

}  // namespace velmorin::app::detail

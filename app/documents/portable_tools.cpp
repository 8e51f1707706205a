/*
 * Supplies what the portable chart screen shows as text or symbol colour: tool labels, which tools
 * a mode offers, a readable colour on a swatch, and stitch names. The functions keep no state of
 * their own and can be called in any order. Stitch names come from the mark's kind and, for
 * ornaments, from the chart's XML.
 */
#include "app/documents/portable_tools.h"

#include <cmath>

namespace velmorin::app {

QString portableToolLabel(PortableTool tool) {
  switch (tool) {
    case PortableTool::pan: return QStringLiteral("Pan");
    case PortableTool::mark: return QStringLiteral("Mark rectangle");
    case PortableTool::unmark: return QStringLiteral("Unmark rectangle");
    case PortableTool::park: return QStringLiteral("Park");
    case PortableTool::highlight: return QStringLiteral("Highlight");
    case PortableTool::paint: return QStringLiteral("Paint full stitches");
    case PortableTool::erase: return QStringLiteral("Erase full stitches");
    case PortableTool::fill: return QStringLiteral("Fill");
    case PortableTool::half: return QStringLiteral("Half stitch");
    case PortableTool::quarter: return QStringLiteral("Quarter stitch");
    case PortableTool::back: return QStringLiteral("Backstitch");
    case PortableTool::knot: return QStringLiteral("Knot");
    case PortableTool::bead: return QStringLiteral("Bead");
  }
  // Reached only by a value outside the enum; with no default case, a compiler can warn when a new
  // tool lacks a label.
  return QString();
}

bool portableToolOffered(PortableTool tool, bool editing) {
  if (tool == PortableTool::pan) return true;
  // Relies on the enum's order: paint and all tools declared after it edit the pattern, so a new
  // progress tool must go before paint.
  const bool editingTool = tool >= PortableTool::paint;
  return editingTool == editing;
}

double portableLuminance(unsigned rgb) {
  const auto linear = [](unsigned channel) {
    const double c = channel / 255.0;
    // Undoes the sRGB curve; channels up to 10 take the straight part, as 10 / 255 is about
    // 0.0392.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

QString portableContrastHex(const QString& hex) {
  bool ok = false;
  const unsigned rgb = hex.toUInt(&ok, 16);
  // Palette colours are always six valid digits; anything else reads as black.
  const double luminance = ok && hex.size() == 6 ? portableLuminance(rgb) : 0.0;
  // FF0000 has luminance 0.2126 and gets white; 00FF00 has 0.7152 and gets black.
  return luminance > 0.4 ? QStringLiteral("black") : QStringLiteral("white");
}

QString portableStitchName(const PortableChart& chart, const PortableMark& mark) {
  switch (mark.kind()) {
    case PortableKind::full: return QStringLiteral("Full cross");
    case PortableKind::part: return mark.direction() < 3 ? QStringLiteral("Split stitch") : QStringLiteral("Half stitch");
    case PortableKind::back: return QStringLiteral("Backstitch");
    case PortableKind::ornament: break;
  }
  // Only ornaments get here; their objecttype attribute tells them apart.
  const XmlDocument& doc = chart.document();
  const std::optional<XmlName> name = doc.findName("objecttype");
  const std::optional<std::string_view> type = name ? doc.attribute(mark.element(), *name) : std::nullopt;
  if (!type) return QStringLiteral("backstitch");
  if (*type == "quarter") return QStringLiteral("Quarter stitch");
  if (*type == "knot" || *type == "french_knot") return QStringLiteral("Knot");
  if (type->find("bead") != std::string_view::npos) return QStringLiteral("Bead");
  // An unrecognised type is shown as the chart spells it.
  return QString::fromUtf8(type->data(), qsizetype(type->size()));
}

}  // namespace velmorin::app

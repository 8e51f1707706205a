// The tools of the portable chart screen, in the order the tool bar offers
// them: pan, the four progress tools, then the pattern-editing tools.
#pragma once

#include <QString>

#include <cstdint>

#include "app/portable/portable_chart.h"

namespace velmorin::app {

enum class PortableTool : std::uint8_t { pan, mark, unmark, park, highlight, paint, erase, fill, half, quarter, back, knot, bead };

inline constexpr PortableTool kPortableTools[] = {
    PortableTool::pan,   PortableTool::mark,  PortableTool::unmark, PortableTool::park, PortableTool::highlight,
    PortableTool::paint, PortableTool::erase, PortableTool::fill,   PortableTool::half, PortableTool::quarter,
    PortableTool::back,  PortableTool::knot,  PortableTool::bead};

// The tool's chip label ("Mark rectangle").
QString portableToolLabel(PortableTool tool);
// Whether the tool is offered while tracking progress (false) or editing the pattern (true); pan is offered in both.
bool portableToolOffered(PortableTool tool, bool editing);

// The relative luminance (WCAG 2.0) of an opaque colour given as 0xRRGGBB.
double portableLuminance(unsigned rgb);
// The symbol colour on a thread swatch of six hexadecimal digits: "black"
// when the colour's luminance is above 0.4, else "white".
QString portableContrastHex(const QString& hex);
// The kind of a stitch as the stitcher reads it ("Full cross", "Half stitch",
// "Knot", ...).
QString portableStitchName(const PortableChart& chart, const PortableMark& mark);

}  // namespace velmorin::app

#include "app/documents/portable_tools.h"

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
  return QString();
}

bool portableToolOffered(PortableTool tool, bool editing) {
  if (tool == PortableTool::pan) return true;
  const bool editingTool = tool >= PortableTool::paint;
  return editingTool == editing;
}

}  // namespace velmorin::app

#pragma once
// What the PDF importer knows of its pages, shared by page analysis, legend
// reading, chart assembly and the raster fallback: one record per concept,
// declared here once. Page analysis fills them; the document loader only
// hands them on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/pdf/content/content_records.h"

namespace velmorin {

// A chart grid fitted on a page, in page space (points, y up). The row of a
// point is floor((y - y0) / pitch_y), its column floor((x - x0) / pitch_x).
struct PageLattice {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float pitch_x = 0, pitch_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const PageLattice&) const = default;
};

// One analysed page: what its content draws (glyphs and filled rectangles,
// in page space) and the lattice fitted on it.
struct PageScan {
  std::vector<pdf::PageGlyph> glyphs;
  std::vector<pdf::FilledRect> rects;
  std::uint32_t page_number = 0;  // 1-based, as printed in traces
  float width = 0;                // points; not above 0 when the page has no size
  float height = 0;
  bool has_grid = false;  // a lattice was fitted
  PageLattice lattice;
};

// A design size in stitches printed in a pattern's text.
struct DeclaredSize {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const DeclaredSize&) const = default;
};

// "DeclaredSize { cols: 120, rows: 80 }", the form traces print.
std::string to_string(const DeclaredSize& size);

// The chart of one assembly with its summary text (also the chart's
// copyright) and its diagnostics record.
struct AssembledChart {
  Chart chart;
  std::string note;
  std::optional<VelmorinDiagnostics> diagnostics;
};

}  // namespace velmorin

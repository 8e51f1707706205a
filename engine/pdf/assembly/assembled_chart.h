#pragma once
// The result of one chart assembly of the PDF importer (the automatic scan,
// a user grid, vector-filled cells): the chart in the OXS model and its
// import report, with the few facts of the assembly that the shared report
// record has no field for.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// What the report keeps of one chart page beside its ImportPageReport.
struct AssembledPageNote {
  std::string note;    // "glyph_chart_likelihood 0.83: 1200 in-grid glyphs, 40x30 grid (1200 cells)"
  std::string method;  // "vector" or "user grid"
  float page_value = 0;  // chart pages: the page's grid score; legend pages: their legend rows
};

// The facts of an assembly beside the shared report. The legend counts live
// in the report's legend summary: `found` the legend rows kept for binding,
// `matched` the distinct legend rows that clusters were bound to,
// `bound_colours` the clusters bound to a legend row, `unmatched` the
// clusters given the nearest brand thread; its `method` is the legend source
// ("auto-scan", "single-page-hint", "user-regions", "none (no legend region)").
struct AssemblySummary {
  std::string confidence_note;             // "max page grid_confidence ... × binding completeness ..."
  std::vector<AssembledPageNote> pages;    // one per report page, same order
  std::uint32_t page_rows = 1;             // rows and columns of the page layout
  std::uint32_t page_cols = 1;
  std::uint32_t pages_dropped = 0;         // chart pages left out by the page selection
  std::uint32_t overlap_rows = 0;          // the row overlap applied when joining
  std::uint8_t route_code = 0;             // set by the import driver
};

// One assembled chart. The chart's copyright holds the assembly's one-line
// note; its palette starts with the cloth item; its full stitches are sorted
// by row, then column. The chart carries no diagnostics record: the driver
// builds it from `report` once it keeps the result.
struct AssembledChart {
  Chart chart;
  ImportReport report;
  AssemblySummary summary;
};

// A chart as every assembly starts it: the importer's properties ("1.0",
// "velmorin-pdf", "0.6.0", 14 stitches per inch), the size and note given,
// and a palette holding the cloth item alone.
Chart start_assembled_chart(std::uint32_t cols, std::uint32_t rows, std::string note);

// The cloth item: index 0, "cloth", "Cloth", "FFFFFF", no symbol or strands.
PaletteItem cloth_palette_item();

// Fills the verdict, the confidence and its note as the last steps of an
// assembly: won't parse without columns or rows; with caveats when clusters
// were given nearest threads, the route is not the first, or a report of
// several pages holds a page of unknown role; the note "max page
// grid_confidence {:.2} × binding completeness {:.2} ({}/{})" and the best
// page grid score times the share of clusters bound to the legend.
void finish_assembled_report(AssembledChart& result);

}  // namespace velmorin::pdf

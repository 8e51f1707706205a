#pragma once
// Page analysis: every page of an opened document read into a PageScan, with
// a chart lattice fitted on the pages that carry a chart.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_analysis.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// Counts the legend rows on a page without a chart grid (its glyphs and
// filled rectangles); a page with one or more is a legend page.
using LegendRowCounter = std::function<std::uint32_t(std::span<const PageGlyph>, const std::vector<FilledRect>&)>;

// One PageScan per page in page order, or the first error: a content error
// of a page, "glyphs" (the document's glyph total) or "page_positions" (one
// page's distinct half-point positions on an axis) passed, or the deadline.
// Pages whose content cannot be used become empty pages and add their page
// number to `warnings`. Pages without a chart grid are sampled for legend
// rows with `count_legend_rows` (the legend reader's count unless a test
// gives its own); an empty counter makes no page a legend page.
Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(
    const PdfDocument& document, const PdfBudgets& budgets, std::vector<std::string>& warnings,
    const LegendRowCounter& count_legend_rows = LegendRowCounter(count_nogrid_legend_rows));

// The lattice with the cells that a sheet's edge cuts through taken in: a
// part of a cell (a twentieth to nearly all of it) between the lattice and
// the sheet's edge, with rules running from the lattice on to that edge on
// more than half the lattice's lines, becomes a column or row of its own,
// its far edge beyond the sheet where the whole cell's would be.
PageLattice extend_to_cut_edges(const PageLattice& lattice, const PageScan& page);

// The segments that reach into the sheet widened by a tenth on each side;
// all of them when the sheet has no size.
std::vector<LineSegment> clip_segments_to_page(const std::vector<LineSegment>& segments, float width, float height);

// The grid trace, on when VELMORIN_DEBUG_GRID is set: one line for a lattice
// at a stage ("raw", "pitch", "bounds", "clamp", "relaxed"), and one for a
// page the relaxed fit refused.
std::string grid_stage_line(std::uint32_t page, std::string_view stage, const PageLattice& lattice);
void trace_grid_stage(std::uint32_t page, std::string_view stage, const PageLattice& lattice);
void trace_relaxed_refusal(std::uint32_t page, std::string_view reason);

// The page analysis the document loader runs.
class PdfPageAnalysis final : public PageAnalysis {
 public:
  explicit PdfPageAnalysis(LegendRowCounter count_legend_rows = LegendRowCounter(count_nogrid_legend_rows))
      : m_count_legend_rows(std::move(count_legend_rows)) {}

  Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document,
                                                                  const PdfBudgets& budgets,
                                                                  std::vector<std::string>& warnings) override;

 private:
  LegendRowCounter m_count_legend_rows;
};

}  // namespace velmorin::pdf

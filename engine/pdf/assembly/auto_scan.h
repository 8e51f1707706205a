#pragma once
// The automatic chart assembly of a vector pattern PDF: chart pages chosen
// and joined, every symbol glyph placed in its chart cell, symbols grouped
// into clusters and bound to the legend and the thread brand, and the chart
// with its palette, stitches, note and report.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The chart of the analysed pages, or nothing: when no page has a lattice
// (among the options' chart pages, when given), when the deadline passed at
// one of the assembly's checks, when most glyphs fell outside every lattice,
// or when no stitch could be placed. Fails only with TooLarge, for chart
// pages that join to more than 8192 cells on an axis. Reads its inputs only.
// Told, when the chart will be returned, its size and how many stitches it
// holds, before those stitches are made: the pages' glyphs, lines, squares
// and shapes are not read after this, so the caller may let them go.
using BeforeStitches = std::function<void(std::uint32_t cols, std::uint32_t rows, std::uint64_t stitches)>;

Result<std::optional<AssembledChart>, PdfImportError> assemble_auto_scan(
    const std::vector<PageScan>& pages, const PdfImportOptions& options,
    const std::vector<DeclaredSize>& declared_sizes, const ImportDeadline& deadline,
    const BeforeStitches& before_stitches = {});

// The legend rows found on a list of pages, merged across them.
using LegendPageScan = std::function<std::vector<LegendRow>(const std::vector<PageScan>&)>;

// What assemble_auto_scan reaches outside its inputs, replaceable in tests:
// the legend page scan, and the brand palette (the options' brand, or DMC).
struct AutoScanSeams {
  LegendPageScan scan_legend;
  const ThreadPalette* brand_palette = nullptr;
  BeforeStitches before_stitches;
};

// assemble_auto_scan with its seams given.
Result<std::optional<AssembledChart>, PdfImportError> assemble_auto_scan_with(
    const std::vector<PageScan>& pages, const PdfImportOptions& options,
    const std::vector<DeclaredSize>& declared_sizes, const ImportDeadline& deadline, const AutoScanSeams& seams);

}  // namespace velmorin::pdf

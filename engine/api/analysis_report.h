#pragma once
// The compatibility report of an import: how well a pattern PDF or a chart
// image can be read, page by page, with the legend and colour-matching counts
// and the chart's validation warnings. `analyze_pdf` runs the automatic import
// without writing anything and answers with it; the automatic and in-memory
// imports attach the same report to their results.

#include <optional>
#include <string>
#include <string_view>

#include "engine/api/api_records.h"
#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/core/result.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

// The brand to import with: the text trimmed of white space, "DMC" when
// nothing is left, refused unless it names one of the thirty thread palettes
// (ASCII case ignored). A known name keeps the caller's letter case.
Result<std::string, std::string> resolve_brand_arg(const std::string& brand);

// The report of an import: verdict and warnings from the chart's validation,
// confidence or the sentence that explains its absence, one entry per page
// record (numbered from 1), the legend counts and the binding counts. Never
// fails.
AnalysisReport build_analysis_report(const Chart& chart, const ImportReport& report);

// The report of an analysis that read no chart: verdict "fail", everything
// else empty, and `kind` as the error kind.
AnalysisReport failure_report(std::string_view kind);

// The kind token of an importer's error ("not_a_pdf", "too_large", ...).
std::string_view import_error_token(const ImportError& error);

// Analyses a PDF or a chart image by importing it, without writing anything;
// the import is kept in the parse cache, where an automatic import of the same
// source with the same brand also leaves its own. Every problem comes back as
// a failure report inside the result; only an unknown brand is an error.
Result<AnalysisReport, std::string> analyze_pdf(const std::string& path, const std::string& brand);

// The report of the import that wrote a chart, built again from the
// diagnostics record the chart file keeps: pages, colour bindings and
// confidence as recorded, verdict and warnings from the chart as it is now.
// The file keeps no legend counts, so the legend summary is empty and a
// colour bound to a legend row counts as a legend read; the reading method
// is told by a picture as the recorded source or chart pages read as
// pictures. None for a chart without the record.
std::optional<AnalysisReport> stored_analysis_report(const Chart& chart);

// stored_analysis_report of an OXS chart file; other extensions are refused
// as the editing functions refuse them. The parse cache's chart of the file
// answers while the file is unchanged since it was loaded or written.
Result<std::optional<AnalysisReport>, std::string> stored_import_report(const std::string& path);

}  // namespace velmorin

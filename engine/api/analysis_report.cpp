/*
 * Turns a chart and the record of its import into the report a caller sees: a verdict, a
 * confidence or the reason there is none, page and colour summaries, and warnings.
 * build_analysis_report does this for both ways in. analyze_pdf resolves the brand, answers from
 * the cache when it can, and otherwise reads and imports the source and hands the result to the
 * cache. stored_import_report takes a chart already saved, and stored_analysis_report rebuilds an
 * import record from the diagnostics in it, so that the same builder can run again.
 */
#include "engine/api/analysis_report.h"

#include <limits>
#include <memory>
#include <utility>

#include "engine/api/cell_inspection.h"
#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "engine/core/errors.h"
#include "engine/core/palettes.h"
#include "engine/core/text.h"
#include "engine/core/validate.h"

namespace velmorin {

namespace {

// Texts for confidence_note; missing_confidence_note picks at most one of them.
constexpr std::string_view kNoteTiles =
    "the chart was joined from images, so no grid fit was measured; colors were matched to the nearest legend "
    "thread";
constexpr std::string_view kNoteImage =
    "the chart was read from an image, so colors were matched to the nearest thread shade instead of a legend";
constexpr std::string_view kNoteNoPages = "no page grid was measured for this chart";
constexpr std::string_view kNoteNoLegend = "no legend was found, so colors were matched to the nearest thread shade";

std::string_view verdict_text(IssueSeverity worst) {
  switch (worst) {
    case IssueSeverity::info: return "compatible";
    case IssueSeverity::warn: return "caveats";
    case IssueSeverity::error: return "fail";
  }
  // Reached only by a value outside the enumerators, which then counts as the worst verdict.
  return "fail";
}

bool read_from_images(ImportReadingMethod method) {
  return method == ImportReadingMethod::single_image || method == ImportReadingMethod::image_tiles;
}

// Why a report carries no confidence, or none when it does.
std::optional<std::string_view> missing_confidence_note(ImportReadingMethod method, bool no_pages, bool legend_read) {
  // The order decides which reason is given when several hold. The picture methods come first, so
  // a chart from a single image that also has no pages and no legend gets kNoteImage, not
  // kNoteNoPages.
  if (method == ImportReadingMethod::image_tiles) return kNoteTiles;
  if (method == ImportReadingMethod::single_image) return kNoteImage;
  if (no_pages) return kNoteNoPages;
  if (!legend_read) return kNoteNoLegend;
  return std::nullopt;
}

// The inverse of to_text for page roles, found by comparing with each role's text. Text that
// matches none gives nullopt, and the caller chooses the fallback.
std::optional<ImportPageRole> page_role_of(std::string_view text) {
  for (ImportPageRole role : {ImportPageRole::chart, ImportPageRole::legend, ImportPageRole::cover,
                              ImportPageRole::instruction, ImportPageRole::unknown}) {
    if (text == to_text(role)) return role;
  }
  return std::nullopt;
}

// A page the import read as a picture rather than from drawn cells.
bool read_as_picture(const VelmorinPageDiagnostic& page) {
  // A page without raster data counts as not a picture; with it, any verdict text other than that
  // of not_raster counts as one.
  return page.velmorin_raster && page.velmorin_raster->verdict != to_text(RasterVerdict::not_raster);
}

// How the chart was read, as far as its file tells: a chart whose recorded
// source is a picture was read from it; one whose chart pages were read as
// pictures was read from one image, or joined from several.
ImportReadingMethod stored_reading_method(const Chart& chart, const VelmorinDiagnostics& diagnostics) {
  // The recorded source path settles the matter before any page is looked at; the page count below
  // serves charts that have no such path or whose path is not an image.
  if (chart.velmorin_project && chart.velmorin_project->velmorin_source_path &&
      path_source_kind(*chart.velmorin_project->velmorin_source_path) == SourceKind::Image) {
    return ImportReadingMethod::single_image;
  }
  // Only pages with the chart role count, so a scanned cover or legend does not alter the method.
  // No picture page gives page_grid, one gives single_image, two or more give image_tiles.
  std::size_t pictures = 0;
  for (const VelmorinPageDiagnostic& page : diagnostics.velmorin_page) {
    if (page.role == to_text(ImportPageRole::chart) && read_as_picture(page)) ++pictures;
  }
  if (pictures == 1) return ImportReadingMethod::single_image;
  if (pictures > 1) return ImportReadingMethod::image_tiles;
  return ImportReadingMethod::page_grid;
}

}  // namespace

// A blank brand means DMC. A known name matches whatever its ASCII case and comes back trimmed but
// in the caller's own spelling, so " dmc " gives "dmc".
Result<std::string, std::string> resolve_brand_arg(const std::string& brand) {
  const std::string_view trimmed = trim_unicode_white_space(brand);
  if (trimmed.empty()) return std::string("DMC");
  for (const ThreadPalette& palette : thread_palettes()) {
    if (ascii_equal_ignoring_case(trimmed, palette.name)) return std::string(trimmed);
  }
  return fail("unknown thread brand '" + brand + "'; call list_thread_brands() for valid names");
}

AnalysisReport build_analysis_report(const Chart& chart, const ImportReport& report) {
  AnalysisReport out;
  const std::vector<ValidationIssue> issues = validate_chart(chart);
  out.verdict = std::string(verdict_text(worst_severity(issues)));

  const bool from_images = read_from_images(report.reading_method);
  // Either count is enough to show that a legend was read.
  const bool legend_read = report.legend.found != 0 || report.legend.matched != 0;
  // Exactly one of confidence_note and confidence is set, so a reader never gets a number together
  // with a reason for its absence.
  if (auto note = missing_confidence_note(report.reading_method, report.pages.empty(), legend_read)) {
    out.confidence_note = std::string(*note);
  } else {
    out.confidence = report.confidence;
  }

  out.pages.reserve(report.pages.size());
  for (const ImportPageReport& page : report.pages) {
    PageDiagnostic diag;
    // Pages are shown numbered from 1; the last index keeps its value rather
    // than wrapping to 0.
    diag.page = page.page == std::numeric_limits<std::uint32_t>::max() ? page.page : page.page + 1;
    diag.role = std::string(to_text(page.role));
    diag.note = page.placement;
    // Left unset for charts read from images, in line with the note that no grid fit stands behind
    // them.
    if (!from_images) diag.grid_confidence = page.grid_confidence;
    diag.cells = page.cells;
    diag.in_grid = page.in_grid_glyphs;
    diag.outside_grid = page.outside_glyphs;
    out.pages.push_back(std::move(diag));
  }

  out.legend.method = report.legend.method;
  out.legend.entries_found = report.legend.found;
  out.legend.matched = report.legend.matched;
  out.legend.not_matched = report.legend.unmatched;

  // Each binding falls in one of three groups, so the groups add up to total_colors: ten bindings
  // with two nearest_dmc and one unbound leave seven from_legend.
  for (const ImportBinding& binding : report.bindings) {
    ++out.binding.total_colors;
    switch (binding.source) {
      case BindingSource::nearest_dmc: ++out.binding.nearest_shade; break;
      case BindingSource::unbound: ++out.binding.not_matched; break;
      default: ++out.binding.from_legend; break;
    }
  }

  out.warnings.reserve(issues.size());
  for (const ValidationIssue& issue : issues) {
    WarningDto warning;
    warning.code = std::string(to_text(issue.kind));
    warning.severity = std::string(to_text(issue.severity));
    warning.message = issue.message;
    warning.hint = issue.location;
    out.warnings.push_back(std::move(warning));
  }

  // An empty chart still gets its full report; parse_error is added to it, and the verdict stays
  // the one validation gave.
  if (chart.fullstitches.stitch.empty()) out.parse_error = std::string(kind_token(ErrorKind::NoChartFound));
  return out;
}

AnalysisReport failure_report(std::string_view kind) {
  AnalysisReport out;
  out.verdict = "fail";
  out.parse_error = std::string(kind);
  return out;
}

std::string_view import_error_token(const ImportError& error) { return kind_token(import_error_kind(error)); }

// Only an unknown brand comes back as an error. Failures to read or import the source come back as
// a successful result holding a failure_report, so callers must look at parse_error too.
Result<AnalysisReport, std::string> analyze_pdf(const std::string& path, const std::string& brand) {
  auto resolved = resolve_brand_arg(brand);
  if (!resolved) return fail(std::move(resolved).error());

  // The key under which the automatic import stores the same source.
  const std::optional<ChartCacheKey> key = cache_key({.path = path, .brand = *resolved}, true);
  if (key) {
    // A cached chart without an import report cannot answer, because the builder needs both; the
    // source is then imported afresh.
    if (auto hit = cache_lookup(*key); hit && hit->report) {
      return build_analysis_report(hit->chart, *hit->report);
    }
  }

  auto st = stat_path(path);
  if (!st) return failure_report(kind_token(ErrorKind::IoError));
  // Checked before reading, so a file known to be too large is not loaded.
  if (st->size > kInputByteCap) return failure_report(kind_token(ErrorKind::TooLarge));
  auto bytes = read_whole_file(path, kInputByteCap);
  if (!bytes) {
    // A file that grew past the cap since it was measured is refused alike.
    const bool grew = bytes.error().kind == ReadFailure::Kind::TooLarge;
    return failure_report(kind_token(grew ? ErrorKind::TooLarge : ErrorKind::IoError));
  }

  // The kind comes from the path and is judged after the read, so an unreadable file of an
  // unsupported kind reports IoError, not UnsupportedFormat.
  const SourceKind kind = path_source_kind(path);
  std::optional<ParsedChart> imported;
  if (kind == SourceKind::Pdf) {
    auto out = pdf_importer()->import_pdf(*bytes, pdf_import_options_for(*resolved));
    if (!out) return failure_report(import_error_token(out.error()));
    imported.emplace(std::move(*out));
  } else if (kind == SourceKind::Image) {
    auto out = image_recogniser()->import_image_bytes(*bytes, image_import_options_for(*resolved));
    if (!out) return failure_report(import_error_token(out.error()));
    imported.emplace(std::move(*out));
  } else {
    return failure_report(kind_token(ErrorKind::UnsupportedFormat));
  }
  bytes->clear();

  // Must come before the store below, which moves the chart and the import report away.
  AnalysisReport report = build_analysis_report(imported->chart, imported->report);
  cache_store_import(key, std::move(imported->chart),
                     std::make_shared<const ImportReport>(std::move(imported->report)));
  return report;
}

std::optional<AnalysisReport> stored_analysis_report(const Chart& chart) {
  // No diagnostics means there is nothing to report, which is distinct from a failed analysis.
  if (!chart.velmorin_diagnostics) return std::nullopt;
  const VelmorinDiagnostics& diagnostics = *chart.velmorin_diagnostics;
  ImportReport report;
  report.confidence = diagnostics.confidence;
  report.reading_method = stored_reading_method(chart, diagnostics);
  for (const VelmorinPageDiagnostic& stored : diagnostics.velmorin_page) {
    ImportPageReport page;
    // Kept as stored; build_analysis_report adds the 1 for display, so adding it here would count
    // it twice.
    page.page = stored.page;
    page.role = page_role_of(stored.role).value_or(ImportPageRole::unknown);
    page.grid_confidence = stored.grid_confidence;
    page.cells = stored.cells;
    page.in_grid_glyphs = stored.in_grid_glyphs;
    page.outside_glyphs = stored.outside_glyphs;
    report.pages.push_back(std::move(page));
  }
  bool legend_read = false;
  for (const VelmorinBindingOutcome& stored : diagnostics.velmorin_binding) {
    ImportBinding binding;
    binding.palindex = stored.palindex;
    binding.delta_e = stored.delta_e;
    if (stored.source == to_text(BindingSource::nearest_dmc)) {
      binding.source = BindingSource::nearest_dmc;
    } else if (stored.source == to_text(BindingSource::unbound)) {
      binding.source = BindingSource::unbound;
    } else {
      // Any source text other than the two above lands here and counts as proof of a legend.
      binding.source = BindingSource::legend;
      legend_read = true;
    }
    report.bindings.push_back(binding);
  }
  AnalysisReport out = build_analysis_report(chart, report);
  // The file keeps no legend counts: the legend summary stays empty, and a
  // colour bound to a legend row tells that a legend was read.
  if (!read_from_images(report.reading_method)) {
    // The builder saw legend counts of zero, so a chart with pages was given kNoteNoLegend even if
    // its colours came from a legend. Both fields are cleared and chosen again with legend_read,
    // which keeps exactly one of them set.
    out.confidence_note.reset();
    out.confidence.reset();
    if (auto note = missing_confidence_note(report.reading_method, report.pages.empty(), legend_read)) {
      out.confidence_note = std::string(*note);
    } else {
      out.confidence = report.confidence;
    }
  }
  return out;
}

// Three outcomes: an error when the path is refused or the file cannot be read, an empty optional
// when the chart holds no diagnostics, and otherwise the report.
Result<std::optional<AnalysisReport>, std::string> stored_import_report(const std::string& path) {
  // Runs ahead of the cache lookup, so a refused path is not answered from memory either.
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  // The chart this process last loaded or wrote of the file, while the file
  // is as it was then: a chart just imported and opened is not read again.
  if (const std::optional<ChartCacheKey> key = cache_key({.path = path}, false)) {
    // The report is rebuilt from the held chart's own diagnostics, as it would be after reading
    // the file, so both routes go through the same steps.
    if (const auto held = cache_lookup_any_brand(*key)) return stored_analysis_report(held->chart);
  }
  auto chart = read_oxs_chart_file(path);
  if (!chart) return fail(std::move(chart).error());
  return stored_analysis_report(*chart);
}

}  // namespace velmorin

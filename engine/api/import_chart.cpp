/*
 * Turns chart sources into OXS, as a file on disk or as text in memory. The automatic import calls
 * the PDF importer or image recogniser itself and refuses a chart it cannot use, while the file
 * conversion takes whatever the loader answers. The in-memory route mixes the two: importers for
 * PDF and image bytes, the loader for the rest. Arguments are checked before parsing starts, and a
 * failure travels back as message text. When importing to a file, the source path is recorded
 * before the chart is written, and the cache is filled only after the write has succeeded.
 */
#include "engine/api/import_chart.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/api/analysis_report.h"
#include "engine/api/chart_summary.h"
#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "engine/core/errors.h"
#include "engine/core/oxs.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

namespace {

// Shared by the file and in-memory routes so that both word the refusal alike; the first argument
// is the path in one and the word "input" in the other.
std::string too_large_input(std::string_view what, std::uint64_t size) {
  std::string text(what);
  text += " is ";
  text += std::to_string(size);
  text += " bytes (> ";
  text += std::to_string(kInputByteCap);
  text += " byte cap); refusing to parse";
  return kind_message(ErrorKind::TooLarge, text);
}

// An absent count passes unchecked. Columns are tested first, so when both counts are over the cap
// the error names expected_cols.
Result<void, std::string> check_expected_size(std::optional<std::uint32_t> cols, std::optional<std::uint32_t> rows) {
  if (cols) {
    if (auto c = check_cell_cap(*cols, "expected_cols"); !c) return fail(std::move(c).error());
  }
  if (rows) {
    if (auto r = check_cell_cap(*rows, "expected_rows"); !r) return fail(std::move(r).error());
  }
  return {};
}

}  // namespace

// An existing project record keeps its other fields and only the path is replaced. For an OXS
// source the chart is left untouched, so a path it already carries from an earlier import survives
// a later conversion.
void record_source_path(Chart& chart, const std::string& source) {
  if (path_source_kind(source) == SourceKind::Oxs) return;
  if (!chart.velmorin_project) chart.velmorin_project.emplace();
  chart.velmorin_project->velmorin_source_path = source;
}

// Compares canonical paths first and file identity second. A lookup that yields nothing counts as
// no match, so a target that does not exist yet is accepted.
Result<void, std::string> refuse_target_is_source(const std::string& target, const std::string& source) {
  bool same = false;
  const auto target_canonical = canonical_path(target);
  const auto source_canonical = canonical_path(source);
  if (target_canonical && source_canonical && *target_canonical == *source_canonical) same = true;
  if (!same) {
    // A hard link names the same file under another path.
    auto target_stat = stat_path(target);
    auto source_stat = stat_path(source);
    // An inode number is unique only within its device, so both must agree, and both files must
    // exist before the numbers are compared.
    same = target_stat && source_stat && target_stat->exists && source_stat->exists &&
           target_stat->device == source_stat->device && target_stat->inode == source_stat->inode;
  }
  if (!same) return {};
  return fail(kind_message(ErrorKind::BadOption, "target " + target + " is the source file " + source +
                                                     " itself; choose another path for the OXS chart"));
}

// The brand and the input file are checked first, then the kind of source, then the target; only
// after that is the source read. The report and summary in the answer describe the same chart that
// is written.
Result<ImportResult, std::string> import_chart_auto(const std::string& src, const std::string& dst,
                                                    const std::string& brand) {
  auto resolved = resolve_brand_arg(brand);
  if (!resolved) return fail(std::move(resolved).error());
  if (auto checked = check_input_file(src); !checked) return fail(std::move(checked).error());

  const std::string ext = path_extension_lower(src);
  const SourceKind kind = source_kind(ext);
  const bool is_pdf = kind == SourceKind::Pdf;
  // Tested ahead of the target check, so importing an OXS file onto itself is answered with the
  // advice to open it directly.
  if (kind == SourceKind::Oxs) {
    return fail(kind_message(ErrorKind::BadOption,
                             src + " is already OXS; open OXS directly instead of importing it"));
  }
  if (kind == SourceKind::Unsupported) {
    return fail(kind_message(ErrorKind::UnsupportedFormat, "unsupported extension '." + ext +
                                                               "'; expected .pdf / " +
                                                               supported_image_extensions_text()));
  }
  if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());

  // The key uses the resolved brand, not the argument as given. It is formed before the source is
  // read and handed to the cache only at the end.
  const std::optional<ChartCacheKey> key = cache_key({.path = src, .brand = *resolved}, true);

  auto bytes = read_whole_file(src, kInputByteCap);
  if (!bytes) {
    ReadFailure failure = std::move(bytes).error();
    // Going over the cap during the read is reported as too large, with the size found; other read
    // failures become an I/O error.
    if (failure.kind == ReadFailure::Kind::TooLarge) return fail(too_large_input(src, failure.size));
    return fail(kind_message(ErrorKind::IoError, "reading " + src + ": " + failure.message));
  }

  // Filled by exactly one of the two branches below, since a failure in either returns at once.
  std::optional<ParsedChart> imported;
  // The PDF's symbol font, kept beside the chart; an image has none.
  std::optional<PdfEmbeddedFont> font;
  if (is_pdf) {
    auto out = pdf_importer()->import_pdf_with_symbol_font(*bytes, pdf_import_options_for(*resolved));
    if (!out) return fail(kind_error(import_error_kind(out.error()), "parsing PDF " + src, out.error().to_string()));
    imported.emplace(std::move(out->parsed));
    font = std::move(out->symbol_font);
  } else {
    auto out = image_recogniser()->import_image_bytes(*bytes, image_import_options_for(*resolved));
    if (!out) {
      return fail(kind_error(import_error_kind(out.error()), "parsing image " + src, out.error().to_string()));
    }
    imported.emplace(std::move(*out));
  }
  // The source's bytes are let go before the chart is written: the file
  // write and the chart's cache entry need room of their own.
  std::string().swap(*bytes);

  // Nothing is written for an import that holds no chart: the caller gets the
  // failure with what the importer noted, never an empty chart as a success.
  if (!is_usable_chart(imported->chart)) {
    return fail(no_chart_error((is_pdf ? "parsing PDF " : "parsing image ") + src, imported->chart));
  }

  // The report and the summary must be built here, because the chart and the import report are
  // moved into the cache entry further down.
  ImportResult result;
  result.report = build_analysis_report(imported->chart, imported->report);
  result.summary = summarize_chart(imported->chart);

  // Must come before the entry is made: the entry is shared as const, and the written file and the
  // cached chart should both carry the path.
  record_source_path(imported->chart, src);
  // One entry, kept under the source's key and, when it reads back as it is,
  // under the written file's.
  const auto entry = std::make_shared<const CachedChart>(
      CachedChart{std::move(imported->chart), std::make_shared<const ImportReport>(std::move(imported->report))});
  // A failed write returns before the source's key is stored, so a later call does not find an
  // import whose file was never completed.
  if (auto written = write_imported_chart_with_font(dst, entry, font); !written) {
    return fail(std::move(written).error());
  }
  cache_store_import(key, entry);
  result.oxs_path = dst;
  return result;
}

// The target check comes first, before the loader runs. The brand is passed on as given, unlike in
// the automatic import, which resolves it beforehand.
Result<std::string, std::string> convert_to_oxs(const std::string& src, const std::string& dst,
                                                std::uint32_t overlap_rows, const std::string& brand) {
  if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());
  auto chart = load_chart({.path = src, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  // Whatever the loader returned is written, an empty chart included: undo
  // snapshots are restored through this conversion.
  record_source_path(*chart, src);
  if (auto written = write_imported_chart(dst, *chart, src); !written) return fail(std::move(written).error());
  return dst;
}

// The size of the input, the expected counts and the brand are checked before parsing. The overlap
// and the expected counts reach the PDF importer and the loader; the image branch uses neither.
Result<ChartBytesImport, std::string> chart_bytes_to_oxs(std::string_view bytes, const std::string& extension,
                                                         std::uint32_t overlap_rows, const std::string& brand,
                                                         std::optional<std::uint32_t> expected_cols,
                                                         std::optional<std::uint32_t> expected_rows) {
  // Input of exactly the cap is still accepted.
  if (bytes.size() > kInputByteCap) return fail(too_large_input("input", bytes.size()));
  if (auto sized = check_expected_size(expected_cols, expected_rows); !sized) return fail(std::move(sized).error());
  auto resolved = resolve_brand_arg(brand);
  if (!resolved) return fail(std::move(resolved).error());

  ChartBytesImport result;
  Chart chart;
  // Lower case is used only to choose the branch, so "PDF" and "pdf" both reach the PDF importer.
  const SourceKind kind = source_kind(ascii_lower(extension));
  if (kind == SourceKind::Pdf) {
    PdfImportOptions options = pdf_import_options_for(*resolved, overlap_rows);
    options.expected_cols = expected_cols;
    options.expected_rows = expected_rows;
    auto out = pdf_importer()->import_pdf(bytes, options);
    if (!out) return fail(kind_message(import_error_kind(out.error()), out.error().to_string()));
    // Checked before the report is built, so a chart that cannot be used ends as an error carrying
    // the importer's notes.
    if (!is_usable_chart(out->chart)) return fail(no_chart_error("parsing PDF", out->chart));
    result.report = build_analysis_report(out->chart, out->report);
    chart = std::move(out->chart);
  } else if (kind == SourceKind::Image) {
    auto out = image_recogniser()->import_image_bytes(bytes, image_import_options_for(*resolved));
    if (!out) return fail(kind_message(import_error_kind(out.error()), out.error().to_string()));
    if (!is_usable_chart(out->chart)) return fail(no_chart_error("parsing image", out->chart));
    result.report = build_analysis_report(out->chart, out->report);
    chart = std::move(out->chart);
  } else {
    // The extension goes on as given: the loader takes ".pdf" for no PDF.
    auto loaded = load_chart_bytes(bytes, extension, *resolved, overlap_rows, expected_cols, expected_rows);
    // No usable-chart check follows on this branch: a chart the loader accepts is turned into text
    // even when it is empty, and the result's report stays as it was initialised.
    if (!loaded) return fail(std::move(loaded).error());
    chart = std::move(*loaded);
  }

  auto text = write_oxs_string(chart);
  if (!text) return fail(text.error().to_string());
  result.oxs = std::move(*text);
  return result;
}

}  // namespace velmorin

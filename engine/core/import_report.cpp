/*
 * Flattens an import report into the record kept with the chart. build_diagnostics copies the
 * totals, then converts pages, bindings, overlap and contrast in turn, with build_page and
 * build_geometry handling the nested parts. The to_text overloads turn enumerations into the
 * stored words. The report is only read, and the record owns copies of its texts, so it may
 * outlive the report.
 */
#include "engine/core/import_report.h"

namespace velmorin {

// This and the overloads below return views of literals, which stay valid for the whole run. An
// empty text after the switch stands for a value outside the enumeration; leaving out a default
// lets compilers point at an enumerator without a case.
std::string_view to_text(ImportVerdict verdict) {
  switch (verdict) {
    case ImportVerdict::compatible: return "compatible";
    case ImportVerdict::compatible_with_caveats: return "compatible_with_caveats";
    case ImportVerdict::wont_parse: return "wont_parse";
  }
  return "";
}

std::string_view to_text(ImportPageRole role) {
  switch (role) {
    case ImportPageRole::chart: return "chart";
    case ImportPageRole::legend: return "legend";
    case ImportPageRole::cover: return "cover";
    case ImportPageRole::instruction: return "instruction";
    case ImportPageRole::unknown: return "unknown";
  }
  return "";
}

std::string_view to_text(BindingSource source) {
  switch (source) {
    case BindingSource::legend: return "legend";
    case BindingSource::nearest_dmc: return "nearest_dmc";
    case BindingSource::unbound: return "unbound";
  }
  return "";
}

std::string_view to_text(RasterVerdict verdict) {
  switch (verdict) {
    case RasterVerdict::ok: return "ok";
    case RasterVerdict::warn: return "warn";
    case RasterVerdict::fail: return "fail";
    case RasterVerdict::not_raster: return "not_raster";
  }
  return "";
}

// Only the kind is put into words here; the expected size travels separately through
// build_geometry.
std::string_view to_text(const SizeAgreement& agreement) {
  switch (agreement.kind) {
    case SizeAgreement::Kind::agrees: return "agrees";
    case SizeAgreement::Kind::disagrees: return "disagrees";
    case SizeAgreement::Kind::no_expectation: return "";
  }
  return "";
}

namespace {

VelmorinGridGeometry build_geometry(const ImportPageGeometry& g) {
  VelmorinGridGeometry out;
  out.cols = g.cols;
  out.rows = g.rows;
  out.cell_pitch_pt = g.cell_pitch_pt;
  out.spi = g.spi;
  out.design_w_in = g.design_w_in;
  out.design_h_in = g.design_h_in;
  out.expected_agreement = std::string(to_text(g.agreement));
  // The expected size means something only when it differs from the one found. If 120 x 80 was
  // declared and 100 x 80 found, 120 and 80 are recorded; otherwise both fields keep their initial
  // state, so the zeros of the other kinds are not mistaken for a declared size.
  if (g.agreement.kind == SizeAgreement::Kind::disagrees) {
    out.expected_cols = g.agreement.expected_cols;
    out.expected_rows = g.agreement.expected_rows;
  }
  return out;
}

// Geometry, raster and font are independent of each other: each is filled only if the page has it,
// and is otherwise left as the new record starts out.
VelmorinPageDiagnostic build_page(const ImportPageReport& page) {
  VelmorinPageDiagnostic out;
  out.page = page.page;
  out.role = std::string(to_text(page.role));
  out.grid_confidence = page.grid_confidence;
  out.cells = page.cells;
  out.in_grid_glyphs = page.in_grid_glyphs;
  out.outside_glyphs = page.outside_glyphs;
  if (page.geometry) out.velmorin_geometry = build_geometry(*page.geometry);
  if (page.raster) {
    // The values are positional, and their order differs from that of ImportPageRaster: the
    // resolution comes before the colour space here.
    out.velmorin_raster = VelmorinRasterSufficiency{
        page.raster->dpi, page.raster->color_space, page.raster->bit_depth,
        std::string(to_text(page.raster->verdict))};
  }
  if (page.font) {
    // The two flags stand side by side and have the same type, so swapping them would still
    // compile and silently exchange their meaning. The coverage comes last, unlike in
    // ImportPageFont.
    out.velmorin_font = VelmorinFontEmbedding{page.font->base_font, page.font->embedded,
                                              page.font->has_tounicode,
                                              page.font->glyph_coverage};
  }
  return out;
}

// The separator is written before each index except the first, so 3, 7 and 12 give "3 7 12" with
// no space at either end, and an empty list gives an empty text.
std::string join_indices(const std::vector<std::uint32_t>& indices) {
  std::string out;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(indices[i]);
  }
  return out;
}

}  // namespace

VelmorinDiagnostics build_diagnostics(const ImportReport& report) {
  VelmorinDiagnostics out;
  out.verdict = std::string(to_text(report.verdict));
  out.confidence = report.confidence;
  out.brand_source = report.brand;
  out.design_w_in = report.design_w_in;
  out.design_h_in = report.design_h_in;

  out.velmorin_page.reserve(report.pages.size());
  for (const ImportPageReport& page : report.pages) out.velmorin_page.push_back(build_page(page));

  out.velmorin_binding.reserve(report.bindings.size());
  for (const ImportBinding& b : report.bindings) {
    out.velmorin_binding.push_back(
        VelmorinBindingOutcome{b.palindex, std::string(to_text(b.source)), b.delta_e});
  }

  // A user who gave no overlap leaves nothing to record; an overlap of zero
  // that the importer detected is still a finding.
  const bool no_overlap =
      report.overlap_user_supplied && report.overlap_rows == 0 && report.overlap_cols == 0;
  // All three conditions must hold to leave the record out. A user's 2 rows and 0 columns are
  // recorded, and so is 0 by 0 without the user flag, marked "auto".
  if (!no_overlap) {
    out.velmorin_overlap = VelmorinOverlapFinding{
        report.overlap_rows, report.overlap_cols, report.overlap_confidence,
        report.overlap_user_supplied ? "user_supplied" : "auto"};
  }

  // One non-empty list is enough for a contrast record. With confusable pairs alone, the
  // low-contrast text in it is empty.
  if (!report.confusable_pairs.empty() || !report.low_contrast_indices.empty()) {
    VelmorinContrastReport contrast;
    contrast.low_print_contrast = join_indices(report.low_contrast_indices);
    contrast.velmorin_confusable.reserve(report.confusable_pairs.size());
    for (const ImportConfusablePair& p : report.confusable_pairs) {
      contrast.velmorin_confusable.push_back(VelmorinConfusablePair{p.a, p.b, p.delta_e2000});
    }
    out.velmorin_contrast = std::move(contrast);
  }
  return out;
}

}  // namespace velmorin

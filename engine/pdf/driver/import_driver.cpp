/*
 * Takes one PDF from bytes to a finished chart by trying several readings in order until one is
 * kept. A first stage loads the document and analyses its pages; the second may refit the page
 * lattices to expected or declared sizes, then bundles all it knows into one context for the
 * cascade. The page list is shared and changeable: refits alter its lattices, and the cascade can
 * empty its contents and have them read again. A kept vector chart is turned and resized towards
 * the declared sizes before its report is finished. Deadline checks between the steps end a late
 * import with an error.
 */
#include "engine/pdf/driver/import_driver.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/driver/symbol_font.h"
#include "engine/pdf/interpreter/declared_size.h"

namespace velmorin::pdf {

namespace {

// The share is taken of `actual`, so the two arguments are not interchangeable: with actual 100
// and share 0.08, a declared 107 passes and 109 fails. Subtracting as floats matters, because the
// unsigned difference would wrap when declared is the smaller.
bool within(std::uint32_t declared, std::uint32_t actual, float share) {
  return std::fabs(static_cast<float>(declared) - static_cast<float>(actual)) <= share * static_cast<float>(actual);
}

std::uint64_t full_stitch_count(const Chart& chart) { return chart.fullstitches.stitch.size(); }

// Whether a grid point (back-stitch end, ornament) lies on the chart.
bool on_chart(float x, float y, std::uint32_t w, std::uint32_t h) {
  // The far edges count as inside because these are points on grid lines and not cells: on a chart
  // 40 wide, x = 40 is the right border. A NaN coordinate fails the comparisons and so lies off
  // the chart.
  return x >= 0.0f && y >= 0.0f && x <= static_cast<float>(w) && y <= static_cast<float>(h);
}

// The route code of an automatic result of a chart's size and stitch count:
// kAutoScan when it is kept.
std::uint8_t refusal_code_of(std::uint64_t w, std::uint64_t h, std::uint64_t stitches) {
  if (w == 0 || h == 0) return route::kNoAutoChart;
  // The order of the tests picks the code: an empty 5 x 5 grid has 25 cells and is reported as too
  // small, not as lacking stitches. The 64-bit parameters keep the product of two 32-bit sides
  // exact.
  if (w * h < 30) return route::kTooSmall;
  if (stitches == 0) return route::kNoStitches;
  // Two stitches a cell on average are still accepted: a 10 x 10 chart passes with 200 stitches
  // and is refused with 201.
  if (stitches > 2 * w * h) return route::kCrowded;
  return route::kAutoScan;
}

// The route code of a refused automatic result.
std::uint8_t refusal_code(const std::optional<AssembledChart>& result) {
  // A missing result shares its code with a chart that has a side of zero.
  if (!result) return route::kNoAutoChart;
  return refusal_code_of(result->chart.properties.chartwidth, result->chart.properties.chartheight,
                         full_stitch_count(result->chart));
}

// Lets go of what the pages draw (their glyphs, lines, squares and shapes);
// their lattices, kinds and counts stay.
void let_page_contents_go(std::vector<PageScan>& pages) {
  for (PageScan& page : pages) {
    PageGlyphList().swap(page.glyphs);
    // Swapping with an empty temporary frees the vector's storage at the end of the statement,
    // whereas clear() would keep the capacity allocated.
    std::vector<LineSegment>().swap(page.segments);
    std::vector<FilledRect>().swap(page.rects);
    std::vector<FilledShape>().swap(page.paths);
  }
}

bool has_size(const AssembledChart& parsed, std::uint32_t min_side) {
  return parsed.chart.properties.chartwidth >= min_side && parsed.chart.properties.chartheight >= min_side;
}

// What the cascade works with, read once per import.
struct ImportContext {
  // Every member is a reference to something held by finish_pdf_import or its callers, so the
  // context is valid only while that call runs.
  const PdfImportOptions& options;
  const PdfBudgets& budgets;
  const PdfDocument& document;
  // The analysed pages, and how they are made again once their contents went.
  std::vector<PageScan>& pages;
  // Success replaces the whole page list, so references to single pages or their glyphs taken
  // earlier must not be used after the call.
  const std::function<Result<void, PdfImportError>()>& read_pages_again;
  const DocumentInfo& info;
  const std::vector<DeclaredSize>& sizes;
  const std::optional<SymbolFontCoverage>& font;
  ChartReadings& readings;
};

// The finishing steps of a kept vector result (automatic or filled squares).
AssembledChart finish_vector_result(AssembledChart result, std::uint8_t route_code, bool automatic,
                                    const ImportContext& context) {
  Chart& chart = result.chart;
  apply_pdf_title_author(chart, context.info);
  // Turning comes before resizing, because reconcile_declared_size compares width with columns and
  // height with rows: a 60 x 100 chart for a declared 100 x 60 matches nothing until it has been
  // turned.
  rotate_to_declared_orientation(chart, context.sizes);
  reconcile_declared_size(chart, context.sizes);
  // Filled-square charts pass false here and skip this fallback; an automatic chart reaches it
  // already turned and resized.
  if (automatic) declared_size_fallback(chart, context.sizes, context.pages, context.readings);
  result.summary.route_code = route_code;
  apply_symbol_font(result.report.pages, context.font);
  // Comes last, so that the report is finished with the route code and the symbol font already in
  // place.
  finish_assembled_report(result);
  return result;
}

// What each reading of the cascade found, for the note of a result without
// stitches: the stage that found nothing is named there.
class StageTrail {
 public:
  // Entries are joined as "stage: outcome; stage: outcome", in the order in which the cascade
  // tries its readings.
  void add(std::string_view stage, std::string_view outcome) {
    m_text += m_text.empty() ? "" : "; ";
    m_text += stage;
    m_text += ": ";
    m_text += outcome;
  }
  // Appends the trail to the chart's note when the chart holds no stitch.
  void note_on(Chart& chart) const {
    // A chart taken at the first attempt has an empty trail, and a chart with stitches needs no
    // explanation, so both keep their note unchanged.
    if (m_text.empty() || !chart.fullstitches.stitch.empty()) return;
    chart.properties.copyright += " \u00b7 readings tried: " + m_text;
  }

 private:
  std::string m_text;
};

std::string_view refusal_text(std::uint8_t code) {
  switch (code) {
    case route::kNoAutoChart: return "no page with a chart grid and symbols";
    case route::kTooSmall: return "a grid of fewer than 30 cells";
    case route::kNoStitches: return "a grid without symbols in its cells";
    case route::kCrowded: return "more than two symbols a cell";
    default: return "a chart";
  }
}

// Each reading either returns a finished chart or adds its outcome to the trail and lets the next
// one try. `code` starts as the verdict on the automatic scan. The raster step replaces it when it
// is skipped or reads too small a chart, and leaves it when it reads nothing, so the code reported
// at the end may come from either.
Result<AssembledChart, PdfImportError> run_cascade(const ImportContext& context) {
  const PdfImportOptions& options = context.options;
  const ImportDeadline& deadline = context.budgets.deadline;
  ChartReadings& readings = context.readings;

  // A chart the scan will keep needs nothing more of the pages' contents:
  // they go before its stitches are made, so that a large chart's glyphs and
  // its stitches are not held at once. Read again should it be refused all
  // the same.
  bool contents_gone = false;
  const BeforeStitches let_contents_go = [&](std::uint32_t cols, std::uint32_t rows, std::uint64_t stitches) {
    // Applies the test of refusal_code to the size and count announced before the stitches exist.
    // A chart about to be refused leaves the pages intact, since the readings after it work on
    // them.
    if (refusal_code_of(cols, rows, stitches) != route::kAutoScan) return;
    let_page_contents_go(context.pages);
    contents_gone = true;
  };
  auto auto_scan = readings.assemble_auto_scan(context.pages, options, context.sizes, deadline, let_contents_go);
  if (!auto_scan) return fail(std::move(auto_scan).error());
  // A refused result is held on to: when neither the filled cells nor the pictures give a chart,
  // it is still the one returned further down.
  std::optional<AssembledChart> automatic = std::move(*auto_scan);
  if (auto late = check_deadline(deadline); !late) return fail(std::move(late).error());
  std::uint8_t code = refusal_code(automatic);
  // The finished chart can be refused although its announced numbers passed. The filled-cell scan
  // takes the same pages, so their contents must be back before it runs.
  if (contents_gone && code != route::kAutoScan) {
    if (auto again = context.read_pages_again(); !again) return fail(std::move(again).error());
  }
  StageTrail trail;

  if (code != route::kAutoScan) {
    trail.add("text symbols", refusal_text(code));
    auto fill_scan = readings.detect_vector_fill_cells(context.pages, options, context.sizes, deadline);
    if (!fill_scan) return fail(std::move(fill_scan).error());
    std::optional<AssembledChart> filled = std::move(*fill_scan);
    if (auto late = check_deadline(deadline); !late) return fail(std::move(late).error());
    // The bar is lower than for the automatic scan, which wants 30 cells: a 4 x 4 grid with a
    // single filled square is kept here.
    if (filled && has_size(*filled, 4) && full_stitch_count(filled->chart) >= 1) {
      // The route code remains the reason why the automatic scan was refused, for example
      // kNoStitches for a grid without symbols in its cells.
      return finish_vector_result(std::move(*filled), code, false, context);
    }
    trail.add("filled cells", !filled ? "no page with a chart grid and filled cells"
                                      : "fewer than 4 cells a side or no filled cell");

    const std::size_t page_count = context.document.page_count();
    // Pictures are tried on at most 25 pages, and then only if one is placed or a size is
    // declared. The page count is tested first, so a longer document is not searched for placed
    // images at all.
    const bool try_raster = page_count < 26 && (readings.pages_with_placed_images(context.document, deadline) ||
                                                !context.sizes.empty());
    if (try_raster) {
      std::optional<ParsedChart> raster =
          readings.run_raster_fallback(context.document, options, context.budgets, context.sizes);
      // Stands before the result is looked at, so a picture chart that arrives after the deadline
      // is dropped in favour of the error.
      if (auto late = check_deadline(deadline); !late) return fail(std::move(late).error());
      // Both sides must reach 10: a 9 x 200 picture chart is turned down and leads to
      // kRasterTooSmall.
      if (raster && raster->chart.properties.chartwidth >= 10 && raster->chart.properties.chartheight >= 10) {
        AssembledChart result;
        result.chart = std::move(raster->chart);
        result.report = std::move(raster->report);
        result.summary.route_code = route::kRaster;
        // A picture chart gets its own, shorter finish: it is titled and turned like a vector one,
        // but not resized to a declared size, and no symbol font is applied to its report.
        apply_pdf_title_author(result.chart, context.info);
        rotate_to_declared_orientation(result.chart, context.sizes);
        result.report.overlap_rows = options.overlap_rows;
        result.summary.overlap_rows = options.overlap_rows;
        result.report.reading_method = ImportReadingMethod::single_image;
        finish_assembled_report(result);
        return result;
      }
      // Only a chart that was read and is too small changes the code; when no picture reads as a
      // chart, the refusal of the automatic scan stands.
      if (raster) code = route::kRasterTooSmall;
      trail.add("embedded pictures", raster ? "a picture chart under 10 x 10 cells" : "no picture read as a chart");
    } else {
      code = route::kRasterNotTried;
      trail.add("embedded pictures", page_count >= 26 ? "not tried on 26 pages or more"
                                                      : "not tried: no placed picture and no declared size");
    }
  }

  // Reached by a kept scan, and by a refused one that no other reading replaced. In the first case
  // the trail is empty; in the second its text is added only if the chart has no stitch, so a
  // crowded chart that still holds its stitches is returned without it.
  if (automatic) {
    AssembledChart result = finish_vector_result(std::move(*automatic), code, true, context);
    trail.note_on(result.chart);
    return result;
  }

  Chart chart = readings.no_chart_message(context.pages);
  apply_pdf_title_author(chart, context.info);
  declared_size_fallback(chart, context.sizes, context.pages, readings);
  // The tile reading works from the declared sizes, so without one, or on 26 pages or more, the
  // import ends here with the message chart and the trail.
  if (context.document.page_count() >= 26 || context.sizes.empty()) {
    trail.note_on(chart);
    return report_without_chart(std::move(chart), code, options);
  }
  std::optional<TiledRasterRead> tiles =
      raster_tiles_chart(context.document, options, context.budgets, context.sizes, chart, readings);
  if (auto late = check_deadline(deadline); !late) return fail(std::move(late).error());
  // The same chart is reported either way: together with the tiles when some were read, otherwise
  // as a report without a chart under the current code.
  if (tiles) return raster_tiles_report(std::move(chart), *tiles, options);
  trail.add("picture tiles", "none of the declared size");
  trail.note_on(chart);
  return report_without_chart(std::move(chart), code, options);
}

}  // namespace

void rotate_to_declared_orientation(Chart& chart, const std::vector<DeclaredSize>& sizes) {
  const std::uint32_t w = chart.properties.chartwidth;
  const std::uint32_t h = chart.properties.chartheight;
  // The code below does not turn part stitches, so a chart that has them is left alone. The zero
  // tests also protect the divisions that follow.
  if (chart.partstitches || w == 0 || h == 0 || sizes.empty()) return;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // A near-square chart can match one declared size both ways round within the 8 % tolerance, so
  // its shape says nothing about its orientation: 100 x 90 has a ratio of 1.11 and stays, 100 x 80
  // has 1.25 and goes on.
  if (std::max(fw / fh, fh / fw) < 1.15f) return;
  for (const DeclaredSize& size : sizes) {
    // One declared size that fits the chart as it stands is enough to keep it, even if another
    // would fit it turned.
    if (within(size.cols, w, 0.08f) && within(size.rows, h, 0.08f)) return;
  }
  // Columns are compared with the height and rows with the width, so a detected 60 x 100 chart
  // matches a declared 100 x 60.
  const bool turned = std::any_of(sizes.begin(), sizes.end(), [&](const DeclaredSize& size) {
    return within(size.cols, h, 0.08f) && within(size.rows, w, 0.08f);
  });
  if (!turned) return;

  for (FullStitch& s : chart.fullstitches.stitch) {
    const std::uint32_t x = s.x;
    s.x = s.y;
    // The old column, counted from the right, becomes the new row. With w = 60, the top right cell
    // (59, 0) goes to (0, 0) and the top left cell (0, 0) to (0, 59). Each x must be below w, or
    // the unsigned subtraction wraps.
    s.y = w - 1 - x;
  }
  // The turn mixes up the order of rows, so the list is sorted again by row and then column. A
  // stable sort keeps stitches that share a cell in their earlier order.
  std::stable_sort(chart.fullstitches.stitch.begin(), chart.fullstitches.stitch.end(),
                   [](const FullStitch& a, const FullStitch& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  // Points sit on grid lines, so their mirror has no "- 1" as the cells have: with a width of 60,
  // x = 60 becomes y = 0 and x = 0 becomes y = 60.
  const auto turn = [fw](float& x, float& y) {
    const float old_x = x;
    x = y;
    y = fw - old_x;
  };
  if (chart.backstitches) {
    for (Backstitch& b : chart.backstitches->backstitch) {
      turn(b.x1, b.y1);
      turn(b.x2, b.y2);
    }
  }
  if (chart.ornaments_inc_knots_and_beads) {
    for (Ornament& o : chart.ornaments_inc_knots_and_beads->object) turn(o.x1, o.y1);
  }
  chart.properties.chartwidth = h;
  chart.properties.chartheight = w;
  // `w` and `h` still hold the size before the turn, so the note names them swapped for the new
  // size and in order for the detected one.
  chart.properties.copyright += " \u00b7 chart printed rotated; rotated back to the declared design orientation " +
                                std::to_string(h) + "x" + std::to_string(w) + " (detected " + std::to_string(w) +
                                "x" + std::to_string(h) + ")";
}

void reconcile_declared_size(Chart& chart, const std::vector<DeclaredSize>& sizes) {
  const std::uint32_t w = chart.properties.chartwidth;
  const std::uint32_t h = chart.properties.chartheight;
  if (w == 0 || h == 0) return;
  const DeclaredSize* taken = nullptr;
  for (const DeclaredSize& size : sizes) {
    if (!within(size.cols, w, 0.12f) || !within(size.rows, h, 0.12f)) continue;
    // Of several sizes within the tolerance, the one with the fewest cells wins, and the first
    // listed on a tie: a 100 x 100 chart with 105 x 105 and 98 x 98 declared takes 98 x 98.
    // Widening before the multiplication keeps large sides from overflowing 32 bits.
    if (!taken || std::uint64_t{size.cols} * size.rows < std::uint64_t{taken->cols} * taken->rows) taken = &size;
  }
  if (!taken || (taken->cols == w && taken->rows == h)) return;
  const std::uint32_t cols = taken->cols, rows = taken->rows;

  // The box that the full and part stitches occupy.
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max(), min_y = min_x, max_x = 0, max_y = 0;
  // Tells a chart without stitches apart, for which the box keeps its starting values and must not
  // be used; such a chart is resized without a shift.
  bool any = false;
  const auto occupy = [&](const auto& stitches) {
    any = any || !stitches.empty();
    for (const auto& s : stitches) {
      min_x = std::min(min_x, s.x);
      max_x = std::max(max_x, s.x);
      min_y = std::min(min_y, s.y);
      max_y = std::max(max_y, s.y);
    }
  };
  occupy(chart.fullstitches.stitch);
  if (chart.partstitches) occupy(chart.partstitches->partstitch);
  std::uint32_t shift_x = 0, shift_y = 0;
  if (any) {
    // An axis that grows needs no shift, because its new cells are added at the right or the
    // bottom.
    if (cols < w) {
      // The shift is the number of occupied columns beyond the new width. From 100 to 95 columns
      // with stitches in columns 3 to 97, it is 97 + 1 - 95 = 3. Signed 64-bit arithmetic lets the
      // difference go below zero, where it is raised to 0.
      shift_x = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{max_x} + 1 - cols));
      // Fewer free columns on the left than the shift needs would push stitches off the chart.
      // Nothing has been written yet, so returning leaves the chart whole; passing this test also
      // means that the subtraction below cannot wrap.
      if (min_x < shift_x) return;
    }
    if (rows < h) {
      shift_y = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{max_y} + 1 - rows));
      // Failing on the rows also gives up a column shift already worked out, so a chart is resized
      // on both axes or not at all.
      if (min_y < shift_y) return;
    }
  }

  // A chart trimmed at its far edges keeps its origin: its stitches are not
  // walked again.
  if (shift_x != 0 || shift_y != 0) {
    for (FullStitch& s : chart.fullstitches.stitch) {
      s.x -= shift_x;
      s.y -= shift_y;
    }
    if (chart.partstitches) {
      for (PartStitch& s : chart.partstitches->partstitch) {
        s.x -= shift_x;
        s.y -= shift_y;
      }
    }
  }
  // Back stitches and knots move with the stitches they outline; those left
  // off the resized chart would lie outside it.
  const float dx = static_cast<float>(shift_x), dy = static_cast<float>(shift_y);
  // Runs with a shift of zero too: a chart trimmed at its far edges may still have points beyond
  // the new border.
  if (chart.backstitches) {
    auto& list = chart.backstitches->backstitch;
    for (Backstitch& b : list) {
      b.x1 -= dx;
      b.x2 -= dx;
      b.y1 -= dy;
      b.y2 -= dy;
    }
    // A back stitch is not clipped: one end outside removes it whole. With 95 columns, an end at x
    // = 95 lies on the border and stays.
    std::erase_if(list, [&](const Backstitch& b) {
      return !on_chart(b.x1, b.y1, cols, rows) || !on_chart(b.x2, b.y2, cols, rows);
    });
  }
  if (chart.ornaments_inc_knots_and_beads) {
    auto& list = chart.ornaments_inc_knots_and_beads->object;
    for (Ornament& o : list) {
      o.x1 -= dx;
      o.y1 -= dy;
    }
    std::erase_if(list, [&](const Ornament& o) { return !on_chart(o.x1, o.y1, cols, rows); });
  }
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  chart.properties.copyright += " \u00b7 dimensions reconciled to the pattern's declared design size " +
                                std::to_string(cols) + "x" + std::to_string(rows) + " (assembled " +
                                std::to_string(w) + "x" + std::to_string(h) + ")";
}

namespace {

// Everything of the import after its first stage, over the analysed
// document and pages (the lattices may be refitted in place).
Result<AssembledChart, PdfImportError> finish_pdf_import(AnalysedPdf& analysed, const PdfImportOptions& options,
                                                         const PdfBudgets& budgets, std::vector<std::string>& warnings,
                                                         ChartReadings& readings, AnalysedChartFont* analysed_font) {
  // The warnings are handed over before any step that can fail, so the caller has them even when
  // the import ends in an error.
  warnings.insert(warnings.end(), std::make_move_iterator(analysed.warnings.begin()),
                  std::make_move_iterator(analysed.warnings.end()));
  analysed.warnings.clear();
  const PdfDocument& document = analysed.document;
  std::vector<PageScan>& pages = analysed.pages;
  // The dominant font depends on the glyphs and lattices alone; the refits
  // below change lattices only, so it is found again only when they did.
  std::optional<DominantFont> dominant = dominant_chart_font(pages);
  // Copies of the lattices before any refit, compared further down to see whether the dominant
  // font has to be found again.
  std::vector<std::optional<PageLattice>> analysed_lattices;
  analysed_lattices.reserve(pages.size());
  for (const PageScan& page : pages) analysed_lattices.push_back(page.lattice);
  if (analysed_font) {
    // Set even when no dominant font was found, in which case the name and program stay untouched.
    // As this precedes the deadline check, the caller has the answer even if the import fails
    // later.
    analysed_font->read = true;
    if (dominant) {
      analysed_font->name = dominant->name;
      if (analysed_font->want_program) analysed_font->program = embedded_symbol_font(document, dominant->name);
    }
  }
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  // Both sides have to be given and be at least 2, otherwise the expected size is ignored.
  // read_pages_again repeats this condition and the refit; the two must stay alike, or pages read
  // again would end up with other lattices.
  if (options.expected_cols && options.expected_rows && *options.expected_cols >= 2 && *options.expected_rows >= 2) {
    readings.fit_expected_size_lattice(pages, *options.expected_cols, *options.expected_rows);
  }
  const DocumentInfo info = readings.read_pdf_info(document);
  // Searched for once, after the expected size was fitted. The list is then fixed, and pages that
  // are read again are matched against the same sizes.
  const std::vector<DeclaredSize> sizes = find_declared_size(pages);
  readings.match_declared_sizes(pages, sizes);
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  // A changed page count counts as a refit by itself, which also keeps the loop from indexing past
  // the saved lattices.
  bool refitted = pages.size() != analysed_lattices.size();
  for (std::size_t i = 0; i < pages.size() && !refitted; ++i) refitted = pages[i].lattice != analysed_lattices[i];
  if (refitted) dominant = dominant_chart_font(pages);
  const std::optional<SymbolFontCoverage> font = symbol_font_coverage(document, dominant, options.stream_bytes);
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  // The pages as this analysis made them, for a cascade that let their
  // contents go and needs them after all (its warnings were given already).
  const std::function<Result<void, PdfImportError>()> read_pages_again = [&]() -> Result<void, PdfImportError> {
    std::vector<std::string> repeated;
    auto again = readings.analyze_pdf_pages(document, budgets, repeated);
    if (!again) return fail(std::move(again).error());
    if (options.expected_cols && options.expected_rows && *options.expected_cols >= 2 &&
        *options.expected_rows >= 2) {
      readings.fit_expected_size_lattice(*again, *options.expected_cols, *options.expected_rows);
    }
    readings.match_declared_sizes(*again, sizes);
    // `pages` refers to the list inside `analysed`, so this assignment renews what the cascade
    // sees through its context. An error further up leaves the old list in place.
    pages = std::move(*again);
    return {};
  };
  const ImportContext context{options, budgets, document, pages, read_pages_again, info, sizes, font, readings};
  return run_cascade(context);
}

}  // namespace

Result<AnalysedPdf, PdfImportError> analyse_pdf_for_import(std::string_view pdf, const PdfImportOptions& options,
                                                           const PdfBudgets& budgets, ChartReadings& readings,
                                                           bool borrow_bytes) {
  // With `borrow_bytes` the document goes on reading the caller's buffer, so those bytes must
  // outlive the returned AnalysedPdf.
  auto document = load_pdf_with_limits(pdf, options, budgets.deadline, borrow_bytes);
  if (!document) return fail(std::move(document).error());
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  std::vector<std::string> warnings;
  readings.scan_page_image_xobjects(*document, warnings, budgets.deadline);
  auto pages = readings.analyze_pdf_pages(*document, budgets, warnings);
  if (!pages) return fail(std::move(pages).error());
  return AnalysedPdf{std::move(document).value(), std::move(pages).value(), std::move(warnings)};
}

Result<AssembledChart, PdfImportError> run_pdf_import(std::string_view pdf, const PdfImportOptions& options,
                                                       std::vector<std::string>& warnings, ChartReadings& readings,
                                                       AnalysedChartFont* analysed_font) {
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  // The document lives only in this call, within the caller's bytes.
  auto analysed = analyse_pdf_for_import(pdf, options, budgets, readings, true);
  if (!analysed) return fail(std::move(analysed).error());
  return finish_pdf_import(*analysed, options, budgets, warnings, readings, analysed_font);
}

Result<AssembledChart, PdfImportError> run_pdf_import(AnalysedPdf analysed, const PdfImportOptions& options,
                                                       std::vector<std::string>& warnings, ChartReadings& readings,
                                                       AnalysedChartFont* analysed_font) {
  // The budgets come from the options of this call, since the first stage hands none over.
  // `analysed` is taken by value because the rest of the import uses it up: it moves the warnings
  // out, refits lattices and may empty the pages.
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  return finish_pdf_import(analysed, options, budgets, warnings, readings, analysed_font);
}


}  // namespace velmorin::pdf

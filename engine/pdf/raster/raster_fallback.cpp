/*
 * Turns the pictures placed on PDF pages into a chart, either by trying candidates one after
 * another or by reading one image through a grid the user laid on its page. In both routes the
 * placed images are listed, grouped into candidates, one is picked and encoded as JPEG or PNG
 * bytes, and the image recogniser reads those bytes. Candidates refer to images by index into the
 * placed list they were built from, so that list must stay unchanged while they are in use. Every
 * step works against one shared deadline, and a failed step mostly gives an empty result, not an
 * error.
 */
#include "engine/pdf/raster/raster_fallback.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>

#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/raster/image_extraction.h"
#include "engine/pdf/raster/placed_images.h"
#include "engine/pdf/raster/raster_candidates.h"
#include "engine/pdf/raster/rgb_png.h"

namespace velmorin::pdf {

namespace {

// A candidate's picture as the recogniser reads it, with its provenance.
struct EncodedPicture {
  std::vector<std::uint8_t> bytes;  // the embedded JPEG as stored, or a PNG
  std::string provenance;
};

// Extracts the candidate's picture and encodes a decoded one as PNG; nothing
// when either fails.
std::optional<EncodedPicture> encode_candidate_image(const RasterCandidate& candidate, const PdfDocument& document,
                                                     const std::vector<PlacedImage>& placed,
                                                     std::uint64_t byte_limit) {
  auto extracted = extract_image_xobject(candidate, document, placed, byte_limit);
  if (!extracted) return std::nullopt;
  // A stored JPEG is passed on without decoding; any other payload is taken as an RGB raster, and
  // std::get would throw if it were something else.
  if (auto* jpeg = std::get_if<std::vector<std::uint8_t>>(&extracted->payload)) {
    return EncodedPicture{std::move(*jpeg), std::move(extracted->provenance)};
  }
  auto png = encode_rgb_png(std::get<RgbRaster>(extracted->payload));
  if (!png) return std::nullopt;
  return EncodedPicture{std::move(*png), std::move(extracted->provenance)};
}

// The recogniser's reading of the picture on a grid of `cols` x `rows`
// spanning it whole; nothing on any recogniser error.
std::optional<ParsedChart> read_with_full_image_grid(ImageRecogniser& recogniser, std::string_view bytes,
                                                     std::uint32_t width, std::uint32_t height, std::uint32_t cols,
                                                     std::uint32_t rows, const PdfImportOptions& options,
                                                     const ImportDeadline& deadline) {
  UserGrid grid;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The corners run clockwise from the top left and lie on the picture's outer edges, so the far
  // corner is (w, h), not (w-1, h-1). A 1000 x 800 picture with 100 x 80 cells gives cells of
  // exactly 10 pixels.
  grid.corners = {GridPoint{0, 0}, GridPoint{w, 0}, GridPoint{w, h}, GridPoint{0, h}};
  grid.cols = cols;
  grid.rows = rows;
  auto read = recogniser.import_image_with_user_grid(bytes, grid, raster_image_options(options, deadline));
  if (!read) return std::nullopt;
  return std::move(read).value();
}

// The report of a declared-size route: the new reading's report with the
// route label as its first page's placement.
ImportReport merge_route_report(const ImportReport&, ImportReport next, const std::string& route_label) {
  // The report keeps no free-text notes of its own, so the new reading's
  // report stands whole, its first page naming the route.
  if (!next.pages.empty()) next.pages.front().placement = route_label;
  return next;
}


// A bound on the absolute logarithm of the ratio between two aspect ratios: e^0.165 is about 1.18,
// so shapes may differ by some 18% either way.
constexpr float kShapeTolerance = 0.165f;
// A fraction of the declared side, applied to each axis separately.
constexpr float kSizeAgreement = 0.08f;
// The driver keeps raster charts of at least this many cells a side.
constexpr std::uint32_t kUsefulChartSide = 10;
// Pictures read at most by one fallback run.
constexpr int kMaxPicturesTried = 8;

// The view borrows the bytes, so the vector must outlive each recogniser call that uses it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The absolute log makes too wide and too tall count alike, with 0 for equal shapes. A 1200 x 800
// picture against 100 x 80 cells gives 1.5 / 1.25 = 1.2 and a distance of 0.182, just over the
// tolerance. Heights and rows below 1 count as 1 to avoid dividing by zero; zero columns give an
// infinite distance for any picture with a width, so such a size matches none.
float shape_distance(float w, float h, float cols, float rows) {
  return std::abs(std::log((w / std::max(h, 1.0f)) / (cols / std::max(rows, 1.0f))));
}

// The width is widened to 64 bits before the product, so two large 32-bit sides cannot overflow.
std::uint64_t pixels_of(const RasterCandidate& c) { return std::uint64_t{c.width_px} * c.height_px; }

std::string sizes_text(const std::vector<DeclaredSize>& sizes) {
  std::string out = "[";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(sizes[i].cols) + "x" + std::to_string(sizes[i].rows);
  }
  return out + "]";
}

std::string id_text(PdfObjectId id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

// Whether grid a agrees with declared size d on both axes, within 8%.
bool agrees(std::uint32_t a_cols, std::uint32_t a_rows, const DeclaredSize& d) {
  auto axis = [](std::uint32_t a, std::uint32_t want) {
    // A declared 0 would divide by zero, so it agrees only with a measured 0. For a declared 100,
    // a measured 107 agrees and 109 does not.
    if (want == 0) return a == 0;
    return std::abs(static_cast<float>(a) - static_cast<float>(want)) / static_cast<float>(want) <= kSizeAgreement;
  };
  return axis(a_cols, d.cols) && axis(a_rows, d.rows);
}

// Whether a grid's shape fits some declared shape (a declared width of 0
// fits any).
bool fits_a_declared_shape(std::uint32_t cols, std::uint32_t rows, const std::vector<DeclaredSize>& declared) {
  // An empty list fits nothing, so callers test for that case first. Only proportions count here:
  // a 50 x 40 grid fits a declared 100 x 80, which agrees() would refuse.
  for (const DeclaredSize& d : declared) {
    const float ratio = static_cast<float>(d.cols) / std::max(static_cast<float>(d.rows), 1.0f);
    if (d.cols == 0) return true;
    if (ratio > 0.0f && shape_distance(static_cast<float>(cols), static_cast<float>(rows), static_cast<float>(d.cols),
                                       static_cast<float>(d.rows)) <= kShapeTolerance) {
      return true;
    }
  }
  return false;
}

std::uint32_t chart_cols(const ParsedChart& c) { return c.chart.properties.chartwidth; }
std::uint32_t chart_rows(const ParsedChart& c) { return c.chart.properties.chartheight; }

void trace_inventory(const std::vector<PlacedImage>& placed, const std::vector<RasterCandidate>& candidates,
                     bool dominating, const std::vector<DeclaredSize>& declared) {
  // Leaving early spares building the text of every image and candidate when tracing is off.
  if (!debug_switch_on(kDebugRaster)) return;
  raster_trace(format_text("[raster] %zu placed images, %zu candidates, dominating=%s, declared=%s", placed.size(),
                           candidates.size(), dominating ? "true" : "false", sizes_text(declared).c_str()));
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedImage& p = placed[i];
    raster_trace(format_text("[raster]   placed%zu: obj=%s page=%s %ux%upx area=%.0fpt2", i, id_text(p.image_id).c_str(),
                             id_text(p.page_id).c_str(), p.width_px, p.height_px,
                             static_cast<double>(p.placed_area())));
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const RasterCandidate& c = candidates[i];
    std::string chain = "[";
    for (std::size_t k = 0; k < c.slices.size(); ++k) chain += (k ? ", " : "") + std::to_string(c.slices[k]);
    chain += "]";
    raster_trace(format_text("[raster]   cand%zu: %ux%upx chain=%s page=%.0fx%.0f cov=%.2f cs=%s bpc=%u", i,
                             c.width_px, c.height_px, chain.c_str(), static_cast<double>(c.page_width_pt),
                             static_cast<double>(c.page_height_pt), static_cast<double>(c.coverage),
                             c.color_space.c_str(), c.bits_per_component));
  }
}

// The chosen candidate and, in the declared-match mode, the size it matched.
struct Selection {
  // Position in the candidate list as it was when chosen; it goes stale once an entry is erased.
  std::size_t index = 0;
  // Empty when the candidate was taken for its pixel count alone, which keeps the reader from
  // forcing a declared grid on it.
  std::optional<DeclaredSize> declared;
};

// Compares every candidate with every declared size and keeps the closest shape. If no shape is
// near enough, the candidate with the most pixels is taken, but only when a picture dominates a
// page; otherwise nothing is chosen.
std::optional<Selection> choose_candidate(const std::vector<RasterCandidate>& candidates,
                                          const std::vector<DeclaredSize>& declared, bool dominating) {
  std::optional<Selection> best;
  float best_s = 0.0f;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const RasterCandidate& c = candidates[i];
    for (const DeclaredSize& d : declared) {
      const float s = shape_distance(static_cast<float>(c.width_px), static_cast<float>(c.height_px),
                                     static_cast<float>(d.cols), static_cast<float>(d.rows));
      // Written as a negated test so that a NaN distance, as from a zero width against zero
      // columns, is refused too.
      if (!(s <= kShapeTolerance)) continue;
      bool take = !best;
      if (best) {
        const float gap = std::abs(s - best_s);
        // Shapes within 0.02 of each other count as equally good, and then more pixels win: a
        // distance of 0.025 with 4 million pixels beats 0.010 with 1 million. The strict
        // comparison keeps the earlier pair on a tie, so one candidate matching two sizes about
        // equally well stays with the size listed first.
        take = gap <= 0.02f ? pixels_of(c) > pixels_of(candidates[best->index]) : s < best_s;
      }
      if (take) {
        best = Selection{i, d};
        best_s = s;
      }
    }
  }
  if (best || !dominating) return best;
  std::optional<Selection> largest;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Among equal pixel counts the earliest candidate stays.
    if (!largest || pixels_of(candidates[i]) > pixels_of(candidates[largest->index])) largest = Selection{i, {}};
  }
  return largest;
}

// The declared-size routes when the automatic grid disagrees with the
// declared size; the current result and route label move on when one reads.
void declared_size_routes(ImageRecogniser& recogniser, std::string_view bytes, const RasterCandidate& candidate,
                          const DeclaredSize& d, const PdfImportOptions& options, const ImportDeadline& deadline,
                          ParsedChart& current, std::string& route) {
  const std::uint32_t a_cols = chart_cols(current), a_rows = chart_rows(current);
  const bool agree = agrees(a_cols, a_rows, d);
  // A zero on either axis means the automatic reading found no usable grid, which is judged by
  // page coverage below, not by comparing sizes.
  const bool abstained = a_cols == 0 || a_rows == 0;
  // Governs only the last resort of stretching the declared grid over the whole picture; the
  // ink-extent fit is tried regardless.
  bool irreconcilable;
  if (abstained) {
    // With no grid to compare, a picture covering less than 30% of its page is not assumed to be
    // filled by the chart.
    irreconcilable = candidate.coverage < 0.3f;
  } else if (d.cols == 0 || d.rows == 0) {
    // A grid with an undeclared side cannot be spread over the picture.
    irreconcilable = true;
  } else {
    auto far = [](std::uint32_t a, std::uint32_t want) {
      const float r = static_cast<float>(a) / static_cast<float>(want);
      // Taking the larger of the ratio and its inverse catches both directions: 4 measured columns
      // against 100 declared give 25 and count as far apart, while 10 against 100 do not. Zeros
      // were dealt with above, so neither division meets one.
      return std::max(r, 1.0f / r) > 20.0f;
    };
    irreconcilable = far(a_cols, d.cols) || far(a_rows, d.rows);
  }
  raster_trace(format_text(
      "[raster] declared-grid override: auto=%ux%u declared=%ux%u agrees=%s abstained=%s irreconcilable=%s cov=%.2f "
      "%ux%upx",
      a_cols, a_rows, d.cols, d.rows, agree ? "true" : "false", abstained ? "true" : "false",
      irreconcilable ? "true" : "false", static_cast<double>(candidate.coverage), candidate.width_px,
      candidate.height_px));
  // The automatic reading and its route label stay as they are.
  if (agree) return;

  auto grid = recogniser.estimate_image_pitch(bytes, d.cols, d.rows, raster_image_options(options, deadline));
  // The outer test is for a failed call, the inner one for a call that worked but found no grid.
  if (grid && grid->has_value()) {
    const UserGrid& g = **grid;
    std::string corners;
    for (const GridPoint& p : g.corners) corners += format_text("(%.1f, %.1f)", static_cast<double>(p.x), static_cast<double>(p.y));
    raster_trace(format_text("[raster] ink-extent fit: declared %ux%u over corners %s", d.cols, d.rows, corners.c_str()));
    auto read = recogniser.import_image_with_user_grid(bytes, g, raster_image_options(options, deadline));
    if (read) {
      static const std::string kInkExtent = "declared design size \u2192 ink-extent grid";
      // Report and chart are replaced together so that they describe the same reading. When
      // neither route reads, the caller keeps the automatic result.
      current.report = merge_route_report(current.report, std::move(read->report), kInkExtent);
      current.chart = std::move(read->chart);
      route = kInkExtent;
      return;
    }
  }
  if (irreconcilable) return;
  auto whole = read_with_full_image_grid(recogniser, bytes, candidate.width_px, candidate.height_px, d.cols, d.rows,
                                         options, deadline);
  if (whole) {
    static const std::string kUserGrid = "declared design size \u2192 user grid";
    current.report = merge_route_report(current.report, std::move(whole->report), kUserGrid);
    current.chart = std::move(whole->chart);
    route = kUserGrid;
  }
}

// Steps from the automatic reading of one extracted picture to the amended
// chart; nothing when it gives no chart. `out_of_time` tells a reading the
// time budget ended.
std::optional<ParsedChart> read_picture(const PdfDocument& document, const std::vector<PlacedImage>& placed,
                                        const EncodedPicture& picture, const RasterCandidate& chosen,
                                        const std::optional<DeclaredSize>& declared,
                                        const std::vector<DeclaredSize>& declared_sizes,
                                        const PdfImportOptions& options, const ImportDeadline& deadline,
                                        bool& out_of_time) {
  const std::shared_ptr<ImageRecogniser> recogniser = image_recogniser();
  const std::string_view bytes = as_text(picture.bytes);
  auto automatic = recogniser->import_image_bytes(bytes, raster_image_options(options, deadline));
  if (!automatic) {
    // Written only on failure, so the caller must set it to false beforehand. Other errors leave
    // it false, and the caller may then go on to another picture.
    out_of_time = automatic.error().kind == ImageImportError::Kind::Timeout;
    return std::nullopt;
  }
  ParsedChart current = std::move(automatic).value();
  std::string route = picture.provenance;

  if (declared) {
    // With a matched size, a disagreeing grid is read again at that size. Without one, a grid
    // whose shape fits none of the declared sizes rejects the picture, but a reading with no grid
    // passes on to the fine-lattice attempt below.
    declared_size_routes(*recogniser, bytes, chosen, *declared, options, deadline, current, route);
  } else if (!declared_sizes.empty() && chart_cols(current) >= 1 && chart_rows(current) >= 1 &&
             !fits_a_declared_shape(chart_cols(current), chart_rows(current), declared_sizes)) {
    raster_trace(format_text("[raster] declined: auto=%ux%u contradicts every declared shape %s", chart_cols(current),
                             chart_rows(current), sizes_text(declared_sizes).c_str()));
    return std::nullopt;
  }

  // One short side is enough to try again, and so is a side of 0, which means no grid was found.
  if ((chart_cols(current) < kUsefulChartSide || chart_rows(current) < kUsefulChartSide) && !deadline_passed(deadline)) {
    auto fine = recogniser->read_fine_lattice_image(bytes, raster_image_options(options, deadline));
    if (fine && fine->has_value()) {
      ParsedChart& f = **fine;
      const std::uint32_t f_cols = chart_cols(f), f_rows = chart_rows(f);
      // A matched size demands both sides within 8%. Otherwise the shape alone is checked, and a
      // reading without a grid passes here only to be turned away by the zero test further down.
      const bool fits = declared ? agrees(f_cols, f_rows, *declared)
                                 : declared_sizes.empty() || f_cols == 0 || f_rows == 0 ||
                                       fits_a_declared_shape(f_cols, f_rows, declared_sizes);
      raster_trace(format_text("[raster] fine-lattice reading %ux%u: fits declared sizes = %s", f_cols, f_rows,
                               fits ? "true" : "false"));
      if (fits) {
        // The whole reading is replaced, report included, so the route label has to change with
        // it.
        current = std::move(f);
        route = "fine-lattice grid";
      }
    }
  }

  // Comes after the last point where the report can be replaced; set earlier, the record would be
  // lost with the old report.
  if (!current.report.pages.empty()) fill_raster_sufficiency(current.report.pages.front(), chosen);
  if (chart_cols(current) == 0 || chart_rows(current) == 0) return std::nullopt;

  const std::string sentence =
      format_text(" \u00B7 raster-fallback: parsed via velmorin-image from a %zu-byte %s covering %.0f%% of its page",
                  picture.bytes.size(), route.c_str(), static_cast<double>(chosen.coverage * 100.0f));
  std::string& note = current.chart.properties.copyright;
  note = note.empty() ? "Auto-extracted from PDF" + sentence : note + sentence;

  if (!chosen.slices.empty() && chosen.slices.front() < placed.size() && !current.report.pages.empty()) {
    // The first slice tells the page, and its 0-based index in the document goes into the report.
    // If the page is not found, the report's own number stays.
    if (const auto index = page_index_of(document, placed[chosen.slices.front()].page_id)) {
      current.report.pages.front().page = *index;
    }
  }
  // Built last so that the diagnostics take in the resolution record and page index set above.
  current.chart.velmorin_diagnostics = build_diagnostics(current.report);
  return current;
}

// Whether two readings of one size stitch nearly the same cells: one chart
// printed twice (in colour and in symbols, say), not two pieces of one.
bool same_cells_stitched(const ParsedChart& a, const ParsedChart& b) {
  if (chart_cols(a) != chart_cols(b) || chart_rows(a) != chart_rows(b)) return false;
  const std::uint64_t cols = chart_cols(a), cells = cols * chart_rows(a);
  std::vector<std::uint8_t> stitched(static_cast<std::size_t>(cells), 0);
  // Bit 1 marks cells stitched in the first chart and bit 2 those in the second. Setting bits
  // makes repeated stitches harmless, and stitches outside the grid are skipped, which also keeps
  // the index within the vector.
  for (const FullStitch& s : a.chart.fullstitches.stitch)
    if (s.x < cols && std::uint64_t{s.y} * cols + s.x < cells) stitched[s.y * cols + s.x] |= 1;
  for (const FullStitch& s : b.chart.fullstitches.stitch)
    if (s.x < cols && std::uint64_t{s.y} * cols + s.x < cells) stitched[s.y * cols + s.x] |= 2;
  // A value of 3 is stitched in both and 0 in neither; only 1 and 2 are differences. Colours are
  // not compared, so a colour print and a symbol print of one chart can match.
  const auto differ = std::count_if(stitched.begin(), stitched.end(), [](std::uint8_t v) { return v == 1 || v == 2; });
  // The share is taken of the whole grid, not of the stitched cells: a 100 x 80 chart has 8000
  // cells, so up to 800 may differ.
  return static_cast<double>(differ) <= 0.1 * static_cast<double>(cells);
}

// The first slice stands for the whole candidate. `placed` must be the list the candidate was
// built from, or the index would name another image.
std::optional<PdfObjectId> page_of(const RasterCandidate& candidate, const std::vector<PlacedImage>& placed) {
  if (candidate.slices.empty() || candidate.slices.front() >= placed.size()) return std::nullopt;
  return placed[candidate.slices.front()].page_id;
}

// Whether a picture on another page than `chosen`'s reads as a chart that
// shares the columns or the rows of `read` but stitches other cells: a
// neighbouring piece of one chart printed over several pages. At most `budget` pictures are read, each
// extracted within `byte_limit`.
bool another_page_continues_the_chart(const PdfDocument& document, const std::vector<PlacedImage>& placed,
                                      const std::vector<RasterCandidate>& others, const RasterCandidate& chosen,
                                      const ParsedChart& read, const std::vector<DeclaredSize>& declared_sizes,
                                      const PdfImportOptions& options, const ImportDeadline& deadline,
                                      std::uint64_t byte_limit, int budget) {
  const std::optional<PdfObjectId> page = page_of(chosen, placed);
  if (!page) return false;
  for (const RasterCandidate& other : others) {
    // Running out of budget or time counts as no continuation found, so the chart already read is
    // kept.
    if (budget <= 0 || deadline_passed(deadline)) return false;
    const std::optional<PdfObjectId> other_page = page_of(other, placed);
    if (!other_page || *other_page == *page) continue;
    const std::optional<EncodedPicture> picture = encode_candidate_image(other, document, placed, byte_limit);
    if (!picture) continue;
    // Only pictures that could be extracted use up the budget.
    --budget;
    bool out_of_time = false;
    // No matched size is passed, so a piece is not forced onto the size declared for the full
    // chart; its shape is still checked against the declared ones.
    const std::optional<ParsedChart> piece =
        read_picture(document, placed, *picture, other, std::nullopt, declared_sizes, options, deadline, out_of_time);
    if (!piece || chart_cols(*piece) < kUsefulChartSide || chart_rows(*piece) < kUsefulChartSide) continue;
    // Must come before the shared-side test, since a second print of the same chart shares both
    // sides and would be taken for a continuation.
    if (same_cells_stitched(*piece, read)) continue;
    // One equal side is enough: a 100 x 60 piece continues a 100 x 80 chart downwards or upwards.
    if (chart_cols(*piece) == chart_cols(read) || chart_rows(*piece) == chart_rows(read)) {
      raster_trace(format_text("[raster] declined: the %ux%u chart continues on page object %s as %ux%u",
                               chart_cols(read), chart_rows(read), id_text(*other_page).c_str(), chart_cols(*piece),
                               chart_rows(*piece)));
      return true;
    }
  }
  return false;
}

// A page drawn as a grid of tiles dominates its page as one picture.
bool a_grid_of_tiles_dominates(const std::vector<RasterCandidate>& candidates) {
  // Only candidates with tile positions count here; single images are covered by
  // has_dominating_image, which the callers ask as well.
  return std::any_of(candidates.begin(), candidates.end(),
                     [](const RasterCandidate& c) { return !c.tile_x.empty() && dominates_its_page(c); });
}

}  // namespace

bool has_dominating_picture(const PdfDocument& document, const PdfBudgets& budgets) {
  // The direct test comes first, so images are listed and joined only when it finds nothing.
  if (has_dominating_image(document, budgets.deadline)) return true;
  const std::vector<PlacedImage> placed = list_placed_images(document, budgets);
  return a_grid_of_tiles_dominates(join_side_by_side(list_raster_candidates(document, placed), placed));
}

// Tries candidates in order of preference until one gives a chart of useful size. Page hints
// narrow the images first; a missing or empty hint list keeps them all.
std::optional<ParsedChart> run_raster_fallback(const PdfDocument& document, const PdfImportOptions& options,
                                               const PdfBudgets& budgets,
                                               const std::vector<DeclaredSize>& declared_sizes) {
  const ImportDeadline& deadline = budgets.deadline;
  std::vector<PlacedImage> placed = list_placed_images(document, budgets);
  if (options.chart_pages && !options.chart_pages->empty()) {
    // Page hints are 1-based page numbers.
    const auto& pages = document.pages();
    std::vector<PlacedImage> kept;
    for (const PlacedImage& image : placed) {
      const auto index = page_index_of(document, image.page_id);
      if (!index || *index >= pages.size()) continue;
      for (std::uint32_t hint : *options.chart_pages) {
        if (hint == *index + 1) {
          kept.push_back(image);
          // Stops at the first match, so a page hinted twice does not add its image twice.
          break;
        }
      }
    }
    // The list must be narrowed before candidates are built, because their slices are indices into
    // it.
    placed = std::move(kept);
  }
  std::vector<RasterCandidate> candidates = join_side_by_side(list_raster_candidates(document, placed), placed);
  const bool dominating = has_dominating_image(document, deadline) || a_grid_of_tiles_dominates(candidates);
  trace_inventory(placed, candidates, dominating, declared_sizes);

  // A picture that gives no chart of at least kUsefulChartSide cells a side
  // (a cover or legend page scanned at the chart page's size, say) is passed
  // over for the next candidate; the first small chart stands when none
  // reads better.
  std::optional<ParsedChart> small;
  // Counts pictures encoded and passed to the reader. The continuation check gets what is left of
  // the same allowance: a chart found on the third picture leaves five for it.
  for (int tried = 0; tried < kMaxPicturesTried; ++tried) {
    std::optional<EncodedPicture> picture;
    RasterCandidate chosen;
    std::optional<DeclaredSize> declared;
    // Candidates that cannot be extracted are dropped without using up a try. Each pass removes
    // one, so the loop ends.
    while (!picture) {
      if (deadline_passed(deadline) || candidates.empty()) return small;
      const auto selection = choose_candidate(candidates, declared_sizes, dominating);
      if (!selection) return small;
      picture = encode_candidate_image(candidates[selection->index], document, placed, budgets.stream_bytes);
      // The move has to follow the encoding, which still needs the entry, and come before the
      // erase. Removing the entry keeps it from being chosen again and hides it from the
      // continuation check.
      chosen = std::move(candidates[selection->index]);
      declared = selection->declared;
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(selection->index));
    }
    if (deadline_passed(deadline)) return small;
    bool out_of_time = false;
    std::optional<ParsedChart> read =
        read_picture(document, placed, *picture, chosen, declared, declared_sizes, options, deadline, out_of_time);
    if (read && chart_cols(*read) >= kUsefulChartSide && chart_rows(*read) >= kUsefulChartSide) {
      // A chart printed a piece a page, each page a picture, would come out
      // as the one piece read: pictures are not joined across pages (no
      // printed size or page text says where each piece goes), so such a
      // file gives no chart rather than a chart of the wrong size.
      if (another_page_continues_the_chart(document, placed, candidates, chosen, *read, declared_sizes, options,
                                           deadline, budgets.stream_bytes, kMaxPicturesTried - 1 - tried)) {
        return std::nullopt;
      }
      return read;
    }
    // Later small charts do not replace the first.
    if (read && !small) small = std::move(read);
    // The remaining pictures share the same time budget, so there is no point in trying them.
    if (out_of_time) break;
  }
  return small;
}


// Carries the four corners of a page grid into the pixels of a single placed image by undoing its
// placement, which may be rotated or skewed. Stacks and tiles are refused, as one placement cannot
// describe them.
std::optional<std::array<GridPoint, 4>> map_grid_into_image(const RasterCandidate& candidate,
                                                            const std::vector<PlacedImage>& placed,
                                                            const UserGrid& grid) {
  if (candidate.slices.size() != 1 || candidate.slices.front() >= placed.size()) return std::nullopt;
  const PlacedImage& image = placed[candidate.slices.front()];
  // The determinant of the placement's two side vectors. Near zero the image is flattened to a
  // line and the placement cannot be undone.
  const float d = image.u.x * image.v.y - image.v.x * image.u.y;
  if (std::abs(d) < 0.000001f) return std::nullopt;
  std::array<GridPoint, 4> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const float dx = grid.corners[i].x - image.origin.x;
    const float dy = grid.corners[i].y - image.origin.y;
    // Cramer's rule gives the corner as fractions s and t along the image's sides. With origin
    // (50, 100), u = (400, 0) and v = (0, 300), the corner (150, 250) has d = 120000, s = 0.25 and
    // t = 0.5; in an 800 x 600 image that is pixel (200, 300).
    float s = (image.v.y * dx - image.v.x * dy) / d;
    float t = (image.u.x * dy - image.u.y * dx) / d;
    // Corners up to 1% outside are accepted and pulled to the edge; one corner further out rejects
    // the image. The negated form also turns away NaN.
    if (!(s >= -0.01f && s <= 1.01f && t >= -0.01f && t <= 1.01f)) return std::nullopt;
    s = std::clamp(s, 0.0f, 1.0f);
    t = std::clamp(t, 0.0f, 1.0f);
    // t runs up the image while pixel rows run down, hence 1 - t.
    out[i] = GridPoint{s * static_cast<float>(image.width_px), (1.0f - t) * static_cast<float>(image.height_px)};
  }
  return out;
}

std::optional<ParsedChart> read_page_with_user_grid(const PdfDocument& document, std::uint32_t page_index,
                                                    const UserGrid& grid, const PdfImportOptions& options,
                                                    const PdfBudgets& budgets) {
  const ImportDeadline& deadline = budgets.deadline;
  if (deadline_passed(deadline)) return std::nullopt;
  const auto& pages = document.pages();
  // The largest value is refused as well because the note at the end prints page_index + 1, which
  // would wrap to 0.
  if (page_index == UINT32_MAX || page_index >= pages.size()) return std::nullopt;
  const auto page_id = pages[page_index].id();
  if (!page_id) return std::nullopt;
  std::vector<PlacedImage> placed;
  for (PlacedImage& image : list_placed_images(document, budgets)) {
    // Keeps only this page's images, and the candidates' slices index this shorter list.
    if (image.page_id == *page_id) placed.push_back(std::move(image));
  }
  if (deadline_passed(deadline)) return std::nullopt;
  // Stacks are not joined side by side here, since only a candidate made of one image can take the
  // grid.
  const std::vector<RasterCandidate> candidates = list_raster_candidates(document, placed);

  std::optional<std::size_t> choice;
  std::array<GridPoint, 4> corners{};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const RasterCandidate& c = candidates[i];
    if (c.slices.size() != 1) continue;
    const auto mapped = map_grid_into_image(c, placed, grid);
    if (!mapped) continue;
    bool take = !choice;
    if (choice) {
      const float a = c.coverage, b = candidates[*choice].coverage;
      // The image covering least of the page wins, so a chart at 0.5 coverage is preferred to a
      // full-page background at 0.9 that also holds the grid. Coverages within 1% of the larger
      // count as equal, and then more pixels win.
      take = std::abs(a - b) <= 0.01f * std::max(a, b) ? pixels_of(c) > pixels_of(candidates[*choice])
                                                       : std::strong_order(a, b) < 0;
    }
    if (take) {
      choice = i;
      corners = *mapped;
    }
  }
  if (!choice || deadline_passed(deadline)) return std::nullopt;
  const RasterCandidate& chosen = candidates[*choice];
  auto picture = encode_candidate_image(chosen, document, placed, budgets.stream_bytes);
  if (!picture || deadline_passed(deadline)) return std::nullopt;

  // Same cell counts as the user's grid, with the corners now in picture pixels.
  UserGrid pixel_grid;
  pixel_grid.corners = corners;
  pixel_grid.cols = grid.cols;
  pixel_grid.rows = grid.rows;
  auto read = image_recogniser()->import_image_with_user_grid(as_text(picture->bytes), pixel_grid,
                                                              raster_image_options(options, deadline));
  if (!read) return std::nullopt;
  ParsedChart out = std::move(read).value();
  // A reading without a single full stitch counts as a failure.
  if (out.chart.fullstitches.stitch.empty()) return std::nullopt;
  out.chart.velmorin_diagnostics.reset();
  if (!out.report.pages.empty()) {
    // The report takes the 0-based index, whereas the note below shows the page number from 1.
    out.report.pages.front().page = page_index;
    fill_raster_sufficiency(out.report.pages.front(), chosen);
  }
  out.chart.properties.copyright += format_text(" \u00B7 user grid on page %u read from its %ux%upx %s",
                                                page_index + 1, chosen.width_px, chosen.height_px,
                                                picture->provenance.c_str());
  return out;
}

ImageImportOptions raster_image_options(const PdfImportOptions& options, const ImportDeadline& deadline) {
  ImageImportOptions out = default_image_import_options();
  out.brand = options.brand;
  if (const auto& at = deadline.instant()) {
    const auto now = std::chrono::steady_clock::now();
    // The recogniser takes a duration, not a point in time, so options are built afresh for each
    // call to hold only the time left. A deadline already past gives zero, never a negative
    // budget, while a missing deadline clears the limit.
    out.time_budget = *at > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(*at - now)
                                : std::chrono::nanoseconds(0);
  } else {
    out.time_budget = std::nullopt;
  }
  out.shape_signatures = false;
  out.lab_user_grid_cells = false;
  return out;
}

void raster_trace(const std::string& line) {
  // Checked here so that callers may trace freely, though their line is already formatted by then.
  if (!debug_switch_on(kDebugRaster)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace velmorin::pdf

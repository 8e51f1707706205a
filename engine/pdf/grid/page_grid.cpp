#include "engine/pdf/grid/page_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "engine/core/numeric.h"
#include "engine/core/trace.h"
#include "engine/core/utf8.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/grid/cell_signature.h"
#include "engine/pdf/grid/edge_bars.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/regular_rules.h"
#include "engine/pdf/grid/strict_lattice.h"
#include "engine/pdf/interpreter/page_content.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

// A part lattice is kept only when the page's glyphs on it look like a chart.
constexpr float kPartLatticeConfidence = 0.5f;

bool grid_trace_on() { return debug_switch_on(kDebugGrid); }

// A minimum or maximum in which a non-number operand gives way to the other.
float lesser(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }
float greater(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }

// half_point_key of a value beyond +-2e18 or not a number.
std::int64_t far_half_point_key(double twice) {
  const double doubled = std::floor(twice);
  if (std::isnan(doubled)) return 0;
  if (doubled <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  if (doubled >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(doubled);
}

// floor(2v) as a signed 64-bit key, saturated, a non-number giving 0.
// Inline: every glyph's position passes through it twice.
inline std::int64_t half_point_key(float v) {
  const double twice = 2.0 * static_cast<double>(v);
  if (twice > -4e18 && twice < 4e18) return floor_below_2_62(twice);
  return far_half_point_key(twice);
}

// How many different values the keys hold (the keys may be reordered).
// Positions on a page span a few thousand half points, so they are marked
// on a table over their range when it is small next to the list.
std::size_t count_distinct(std::vector<std::int64_t>& keys) {
  if (keys.empty()) return 0;
  const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
  const auto lowest = static_cast<std::uint64_t>(*low);
  const std::uint64_t range = static_cast<std::uint64_t>(*high) - lowest;  // wraps like the keys' difference
  if (range < 4 * std::uint64_t{keys.size()} + 4096) {
    std::vector<std::uint8_t> seen(range + 1, 0);
    std::size_t distinct = 0;
    for (std::int64_t key : keys) {
      std::uint8_t& slot = seen[static_cast<std::uint64_t>(key) - lowest];
      distinct += slot == 0;
      slot = 1;
    }
    return distinct;
  }
  std::sort(keys.begin(), keys.end());
  return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// The bounds and number of one kind of position on a page. A kind of no
// more positions, or whose half-point keys span no more values, than the
// budget cannot pass it, and its distinct keys need no count. The keys rise
// with the position (a non-number's key is 0), so the bounds' keys bound
// them all.
struct PositionSpan {
  float low = 0;
  float high = 0;
  bool numbers = false;  // a position that is a number was added
  bool non_number = false;
  std::uint64_t count = 0;

  void add(float v) {
    ++count;
    if (std::isnan(v)) {
      non_number = true;
    } else if (!numbers) {
      low = high = v;
      numbers = true;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  bool within(std::uint64_t budget) const {
    if (count <= budget) return true;
    std::int64_t low_key = numbers ? half_point_key(low) : 0;
    std::int64_t high_key = numbers ? half_point_key(high) : 0;
    if (non_number) {
      low_key = std::min<std::int64_t>(low_key, 0);
      high_key = std::max<std::int64_t>(high_key, 0);
    }
    return static_cast<std::uint64_t>(high_key) - static_cast<std::uint64_t>(low_key) < budget;
  }
};

// Calls `visit(kind, value)` for every position the budget counts: the x of
// each vertical segment (kind 0), the y of each horizontal one (1), each
// glyph's x (2) and y (3).
template <class Visit>
void visit_page_positions(const PageContent& content, Visit&& visit) {
  for (const LineSegment& s : content.segments) {
    if (is_vertical(s)) visit(0, s.x0);
    if (is_horizontal(s)) visit(1, s.y0);
  }
  for (const PageGlyph& glyph : content.glyphs) {
    visit(2, glyph.x);
    visit(3, glyph.y);
  }
}

Result<void, PdfImportError> check_page_positions(const PageContent& content, const PdfBudgets& budgets) {
  // One walk finds each kind's bounds; the keys are gathered and counted
  // only for a kind that may pass the budget. The largest count, which the
  // error reports, is then always among those counted.
  const std::uint64_t budget = budgets.page_positions;
  std::array<PositionSpan, 4> spans;
  visit_page_positions(content, [&](int kind, float v) { spans[kind].add(v); });
  std::array<bool, 4> counted{};
  bool any = false;
  for (int kind = 0; kind < 4; ++kind) any |= counted[kind] = !spans[kind].within(budget);
  if (!any) return {};
  std::array<std::vector<std::int64_t>, 4> keys;
  for (int kind = 0; kind < 4; ++kind)
    if (counted[kind]) keys[kind].reserve(spans[kind].count);
  visit_page_positions(content, [&](int kind, float v) {
    if (counted[kind]) keys[kind].push_back(half_point_key(v));
  });
  std::size_t most = 0;
  for (int kind = 0; kind < 4; ++kind)
    if (counted[kind]) most = std::max(most, count_distinct(keys[kind]));
  if (most > budget) return fail(PdfImportError::too_complex("page_positions", most, budget));
  return {};
}

// Whether one of the page's Flate-compressed content streams fails to
// inflate (read up to one byte past the stream budget).
bool content_fails_to_inflate(const PdfObject& page, const PdfBudgets& budgets) {
  const PdfObject contents = page.get("Contents");
  std::vector<PdfObject> streams;
  if (contents.is_stream()) {
    streams.push_back(contents);
  } else if (contents.is_array()) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      if (PdfObject item = contents.at(i); item.is_stream()) streams.push_back(std::move(item));
    }
  }
  const std::uint64_t cap =
      budgets.stream_bytes == std::numeric_limits<std::uint64_t>::max() ? budgets.stream_bytes : budgets.stream_bytes + 1;
  for (const PdfObject& stream : streams) {
    const PdfObject filter = stream.stream_dictionary().get("Filter");
    bool flate = filter.as_name() == "FlateDecode";
    for (std::size_t i = 0; filter.is_array() && i < filter.size(); ++i) flate = flate || filter.at(i).as_name() == "FlateDecode";
    const auto raw = stream.raw_bytes();
    if (!flate || !raw || raw->empty()) continue;
    const auto size = stream.decoded_size(cap);
    if (!size && size.error() == StreamDecodeFailure::Failed) return true;
  }
  return false;
}

std::optional<PageLattice> candidate_lattice(const PageScan& page, const std::vector<LineSegment>& clipped) {
  if (auto lattice = fit_rule_lattice(clipped)) return lattice;
  if (auto lattice = fit_glyph_lattice(page.glyphs)) return lattice;
  if (auto lattice = fit_glyph_lattice_in_parts(page.glyphs)) {
    if (score_page_grid(page.glyphs, *lattice) >= kPartLatticeConfidence) return lattice;
  }
  return fit_rect_lattice(page.rects);
}

// The strict chain: the first fitter's lattice through the gate and the
// three stages, or none.
std::optional<PageLattice> strict_page_lattice(const PageScan& page) {
  const std::vector<LineSegment> clipped = clip_segments_to_page(page.segments, page.width, page.height);
  const auto raw = candidate_lattice(page, clipped);
  const SheetSize sheet{page.width, page.height};
  if (!raw || !passes_strict_gate(*raw, sheet)) return std::nullopt;
  trace_grid_stage(page.page_number, "raw", *raw);
  const PageLattice pitched = refine_lattice_pitch(*raw, page.glyphs);
  trace_grid_stage(page.page_number, "pitch", pitched);
  const PageLattice bounded = trim_label_margins(pitched, page.glyphs);
  trace_grid_stage(page.page_number, "bounds", bounded);
  // The points the clamp reads, gathered only for a lattice it can change.
  std::vector<std::pair<float, float>> points;
  if (lattice_reaches_off_page(bounded, sheet)) {
    points.reserve(page.glyphs.size() + page.rects.size());
    for (const PageGlyph& glyph : page.glyphs) points.emplace_back(glyph.x, glyph.y);
    for (const FilledRect& rect : page.rects) points.emplace_back(rect.x + rect.width / 2, rect.y + rect.height / 2);
  }
  const auto clamped = clamp_lattice_to_page(bounded, sheet, points);
  if (!clamped) return std::nullopt;
  trace_grid_stage(page.page_number, "clamp", *clamped);
  if (!passes_strict_gate(*clamped, std::nullopt)) return std::nullopt;
  return clamped;
}

void make_chart_page(PageScan& page, const PageLattice& lattice) {
  page.page_kind = PageKind::Chart;
  // score_page_grid, counting the glyphs with a cell and summarising their
  // marks for the duplicate-page and same-sheet rules on the same walk. That rule's cells
  // are these on a lattice with columns and rows; on any other it finds
  // cells this walk does not, and summarises the page itself.
  GridScoreTally tally(lattice, page.glyphs.size());
  const LatticeCellFinder cell_of(lattice);
  const bool summarised = lattice.cols > 0 && lattice.rows > 0;
  CellSignatureTally marks(summarised ? lattice : PageLattice{}, page.glyphs.size());
  SheetMarkTally sheet_marks(lattice, page.glyphs.size());
  std::uint64_t in_cells = 0;
  for (const PageGlyph& glyph : page.glyphs) {
    if (const auto cell = cell_of(glyph.x, glyph.y)) {
      ++in_cells;
      tally.add(glyph, *cell);
      marks.add(glyph, static_cast<std::uint32_t>(cell->col), static_cast<std::uint32_t>(cell->row));
      sheet_marks.add(glyph);
    }
  }
  page.grid_confidence = tally.score();
  page.lattice = lattice;
  page.scored = ScoredLattice{lattice, in_cells, std::nullopt, sheet_marks.count()};
  if (summarised) page.scored->cell_marks = marks.summary();
}

void make_no_grid_page(PageScan& page, const LegendRowCounter& count_legend_rows) {
  const std::uint32_t rows = count_legend_rows ? count_legend_rows(page.glyphs, page.rects) : 0;
  page.page_kind = rows > 0 ? PageKind::Legend : PageKind::Unknown;
  page.legend_rows = rows;
  page.grid_confidence = 0;
  page.lattice.reset();
  page.scored.reset();
}

// The whole relaxed pass over the pages, run when no page has a strict
// lattice.
Result<void, PdfImportError> relaxed_pass(std::vector<PageScan>& pages, const PdfBudgets& budgets) {
  for (PageScan& page : pages) {
    if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
    const auto fit = fit_relaxed_lattice(clip_segments_to_page(page.segments, page.width, page.height), page.glyphs);
    if (const auto* refusal = std::get_if<RelaxedRefusal>(&fit)) {
      trace_relaxed_refusal(page.page_number, refusal->reason);
      continue;
    }
    const PageLattice& lattice = std::get<PageLattice>(fit);
    if (!(lattice.x1 > 0 && lattice.y1 > 0 && lattice.x0 < page.width && lattice.y0 < page.height)) {
      trace_relaxed_refusal(page.page_number, kLatticeOffSheet);
      continue;
    }
    trace_grid_stage(page.page_number, "relaxed", lattice);
    make_chart_page(page, lattice);
  }
  return {};
}

}  // namespace

// A chart tiled onto sheets whose edges cut through its cells (a wide
// drawing printed over several pages) shows part of a cell between the
// lattice and the sheet's edge: taken in, it joins the part the next sheet
// shows, as the overlap of the two sheets.
PageLattice extend_to_cut_edges(const PageLattice& lattice, const PageScan& page) {
  if (!(page.width > 0 && page.height > 0) || !(lattice.pitch_x > 0 && lattice.pitch_y > 0)) return lattice;
  // Rules that run from within the lattice on to the sheet's edge, along one axis.
  const auto rules_to_edge = [&](bool horizontal, float edge, float inside) {
    std::uint32_t count = 0;
    for (const LineSegment& s : page.segments) {
      const float a = horizontal ? s.x0 : s.y0, b = horizontal ? s.x1 : s.y1;
      const float across = horizontal ? std::fabs(s.y0 - s.y1) : std::fabs(s.x0 - s.x1);
      if (!(across < 0.5f)) continue;
      const float at = horizontal ? s.y0 : s.x0;
      const bool in_span = horizontal ? at >= lattice.y0 - 0.5f && at <= lattice.y1 + 0.5f
                                      : at >= lattice.x0 - 0.5f && at <= lattice.x1 + 0.5f;
      if (!in_span) continue;
      const float lo = std::min(a, b), hi = std::max(a, b);
      const bool reaches = edge <= 0 ? lo <= edge + 0.5f && hi >= inside : hi >= edge - 0.5f && lo <= inside;
      count += reaches ? 1 : 0;
    }
    return count;
  };
  // A part of a cell: wider than a twentieth of it, narrower than all of it.
  const auto cut = [](float gap, float pitch) { return gap > 0.05f * pitch && gap < 0.98f * pitch; };
  PageLattice out = lattice;
  const std::uint32_t rows_needed = lattice.rows / 2 + 1, cols_needed = lattice.cols / 2 + 1;
  if (cut(lattice.x0, lattice.pitch_x) && rules_to_edge(true, 0, lattice.x0) >= rows_needed) {
    out.x0 -= lattice.pitch_x;
    ++out.cols;
  }
  if (cut(page.width - lattice.x1, lattice.pitch_x) && rules_to_edge(true, page.width, lattice.x1) >= rows_needed) {
    out.x1 += lattice.pitch_x;
    ++out.cols;
  }
  if (cut(lattice.y0, lattice.pitch_y) && rules_to_edge(false, 0, lattice.y0) >= cols_needed) {
    out.y0 -= lattice.pitch_y;
    ++out.rows;
  }
  if (cut(page.height - lattice.y1, lattice.pitch_y) && rules_to_edge(false, page.height, lattice.y1) >= cols_needed) {
    out.y1 += lattice.pitch_y;
    ++out.rows;
  }
  return out;
}

std::vector<LineSegment> clip_segments_to_page(const std::vector<LineSegment>& segments, float width, float height) {
  if (!(width > 0) || !(height > 0)) return segments;
  const float mx = 0.1f * width, my = 0.1f * height;
  std::vector<LineSegment> kept;
  for (const LineSegment& s : segments) {
    if (greater(s.x0, s.x1) >= -mx && lesser(s.x0, s.x1) <= width + mx && greater(s.y0, s.y1) >= -my &&
        lesser(s.y0, s.y1) <= height + my) {
      kept.push_back(s);
    }
  }
  return kept;
}

std::string grid_stage_line(std::uint32_t page, std::string_view stage, const PageLattice& l) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, ": %ux%u pitch %.2fx%.2f x [%.1f..%.1f] y [%.1f..%.1f]\n", l.cols, l.rows,
                static_cast<double>(l.pitch_x), static_cast<double>(l.pitch_y), static_cast<double>(l.x0),
                static_cast<double>(l.x1), static_cast<double>(l.y0), static_cast<double>(l.y1));
  return "[grid] page " + std::to_string(page) + " " + std::string(stage) + numbers;
}

void trace_grid_stage(std::uint32_t page, std::string_view stage, const PageLattice& lattice) {
  if (!grid_trace_on()) return;
  std::fputs(grid_stage_line(page, stage, lattice).c_str(), stderr);
}

void trace_relaxed_refusal(std::uint32_t page, std::string_view reason) {
  if (!grid_trace_on()) return;
  const std::string line = "[grid] page " + std::to_string(page) + " relaxed: refused, " + std::string(reason) + "\n";
  std::fputs(line.c_str(), stderr);
}

Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document,
                                                                const PdfBudgets& budgets,
                                                                std::vector<std::string>& warnings,
                                                                const LegendRowCounter& count_legend_rows) {
  const std::vector<PdfObject>& page_objects = document.pages();
  std::vector<PageScan> pages;
  pages.reserve(page_objects.size());
  std::uint64_t glyph_total = 0;
  // Every page's content is decoded into this one buffer, and recorded into
  // these lists.
  PdfBytes content_bytes;
  PageContent records;
  DocumentFonts fonts;
  // The pages' glyph lists, let go together once nothing reads them.
  const auto glyph_arena = std::make_shared<GlyphArena>();
  for (std::size_t index = 0; index < page_objects.size(); ++index) {
    const PdfObject& page_object = page_objects[index];
    PageScan page;
    page.page_number = static_cast<std::uint32_t>(index + 1);
    if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

    const auto id = page_object.id();
    if (id) {
      if (const auto box = page_media_box(document, *id)) {
        page.width = box->first;
        page.height = box->second;
        const std::uint32_t rotation = page_rotation(document, *id);
        if (rotation == 90 || rotation == 270) std::swap(page.width, page.height);
      }
    }
    std::optional<PageContent> content;
    if (id) {
      auto read = read_page_content(document, *id, budgets, nullptr, content_bytes, &records, &fonts);
      if (!read) return fail(std::move(read).error());
      content = std::move(*read);
    }
    if (!content) {
      warnings.push_back(std::to_string(page.page_number));
      content.emplace();
    } else if (content->glyphs.empty() && content->segments.empty() && content->rects.empty() &&
               content_fails_to_inflate(page_object, budgets)) {
      warnings.push_back(std::to_string(page.page_number));
    }

    glyph_total += content->glyphs.size();
    if (glyph_total > budgets.glyphs) return fail(PdfImportError::too_complex("glyphs", glyph_total, budgets.glyphs));
    if (auto positions = check_page_positions(*content, budgets); !positions) return fail(std::move(positions).error());
    if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

    if (glyph_arena->keeps(content->glyphs.size() * sizeof(PageGlyph))) {
      page.glyphs = PageGlyphList(std::make_move_iterator(content->glyphs.begin()),
                                  std::make_move_iterator(content->glyphs.end()),
                                  GlyphArenaAllocator<PageGlyph>(glyph_arena));
      PageGlyphList().swap(content->glyphs);
    } else {
      page.glyphs = std::move(content->glyphs);
    }
    page.segments = std::move(content->segments);
    page.rects = std::move(content->rects);
    page.paths = std::move(content->shapes);
    page.cluster_count = count_glyph_clusters(page.glyphs);
    if (const auto lattice = strict_page_lattice(page)) {
      make_chart_page(page, extend_to_cut_edges(*lattice, page));
    } else {
      make_no_grid_page(page, count_legend_rows);
      page.paths = {};
    }
    pages.push_back(std::move(page));
  }

  const auto gridded = std::count_if(pages.begin(), pages.end(), [](const PageScan& p) { return p.lattice.has_value(); });
  if (gridded >= 2) {
    for (PageScan& page : pages) {
      if (!page.lattice) continue;
      if (const auto trimmed = trim_edge_bars(*page.lattice, page.rects)) {
        // An untouched lattice keeps the score it has.
        if (*trimmed != *page.lattice) make_chart_page(page, *trimmed);
      } else {
        make_no_grid_page(page, count_legend_rows);
      }
    }
  }
  if (gridded == 0) {
    if (auto relaxed = relaxed_pass(pages, budgets); !relaxed) return fail(std::move(relaxed).error());
  }
  return pages;
}

Result<std::vector<PageScan>, PdfImportError> PdfPageAnalysis::analyze_pdf_pages(const PdfDocument& document,
                                                                                 const PdfBudgets& budgets,
                                                                                 std::vector<std::string>& warnings) {
  return pdf::analyze_pdf_pages(document, budgets, warnings, m_count_legend_rows);
}

}  // namespace velmorin::pdf

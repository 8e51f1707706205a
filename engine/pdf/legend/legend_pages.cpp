/*
 * Turns scanned pages into one merged list of legend rows. scan_legend_pages takes the pages in
 * order: one with a lattice goes through read_gridded_sheet, which sets the glyphs outside the
 * lattice apart, another goes whole through read_nogrid_legend_page. Both paths cut the glyphs
 * into lines and give them to read_page_lines, whose readers run in a fixed order, and
 * PageRowMerge joins the results page by page. The glyph and rectangle lists hold pointers into
 * the PageScan, so the page must stay alive and unchanged while they are in use.
 */
#include "engine/pdf/legend/legend_pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "engine/pdf/document/point_box.h"
#include "engine/pdf/legend/deadline_probe.h"
#include "engine/pdf/legend/legend_table.h"
#include "engine/pdf/legend/legend_trace.h"
#include "engine/pdf/legend/swatch_rows.h"
#include "engine/pdf/legend/symbol_rows.h"

namespace velmorin::pdf {
namespace {

constexpr float kLineReach = 3.0f;
constexpr float kTableTolerance = 3.0f;
constexpr std::size_t kTracedOutsideGlyphs = 30;
constexpr std::size_t kTracedSwatchRows = 15;

// A NaN coordinate passes the rectangle test and counts as in cell 0.
// Inline: every glyph of a gridded page is tested.
inline bool outside_lattice(const PageLattice& l, float x, float y) {
  if (x < l.x0 || x > l.x1 || y < l.y0 || y > l.y1) return true;
  // The rectangle test includes its edges, so a point on the top edge can still fail here: with y0
  // = 0, pitch_y = 10, 5 rows and y1 = 50, y = 50 gives the quotient 5, which is not below 5, and
  // the point counts as outside.
  return !cell_quotients_in_lattice(l, (x - l.x0) / l.pitch_x, (y - l.y0) / l.pitch_y);
}

// The points that outside_lattice certainly finds inside a lattice of
// positive pitches, told by comparisons alone: those in its rectangle at
// least a row below its top row's upper edge. Their column quotient is 0 or
// more, and their row quotient, the float difference and division each
// within a relative 2^-24 of the exact value, stays below the row count for
// counts below 2^22; the bound is made in double. Empty for other lattices.
PointBox certainly_inside(const PageLattice& l) {
  constexpr std::uint32_t kLargestRows = 1u << 22;
  if (!(l.pitch_x > 0.0f && l.pitch_y > 0.0f) || l.rows == 0 || l.rows >= kLargestRows) return {};
  // With y0 = 100, pitch_y = 10 and 20 rows the upper bound is at most 290, so glyphs in the top
  // row, 290 to 300, are left to outside_lattice.
  return PointBox{l.x0, l.x1, l.y0, std::min<double>(l.y1, l.y0 + (static_cast<double>(l.rows) - 1.0) * l.pitch_y)};
}

std::string row_trace_line(const LegendRow& row) {
  return "[legend]   cp=" + trace_code_point(row.code_point) + " color=#" + trace_colour_upper(row.r, row.g, row.b) +
         " number=" + trace_escaped(row.number) + " name=" + trace_escaped(row.name);
}

void trace_rows(const std::string& header, const std::vector<LegendRow>& rows) {
  write_legend_trace(header);
  for (const LegendRow& row : rows) write_legend_trace(row_trace_line(row));
}

void trace_nogrid_sample(const GlyphRefs& glyphs, const RectRefs& rects) {
  write_legend_trace("[legend] no-grid page: " + std::to_string(glyphs.size()) + " glyphs, " +
                     std::to_string(rects.size()) + " rects; sample:");
  const auto square_ish = [](const FilledRect& r) { return std::max(r.width / r.height, r.height / r.width) < 2; };
  std::vector<float> centres;
  for (const FilledRect* r : rects)
    if (r->width > 3 && r->width < 30 && square_ish(*r)) centres.push_back(r->y + r->height / 2);
  std::stable_sort(centres.begin(), centres.end(), [](float a, float b) { return total_order_less(b, a); });
  // Each centre is compared with the last one kept, not the last one seen: of 100, 98 and 96.5 the
  // second is dropped and the third, 3.5 below 100, is kept.
  std::vector<float> kept;
  for (const float y : centres)
    if (kept.empty() || !(std::fabs(kept.back() - y) < 3)) kept.push_back(y);
  for (std::size_t i = 0; i < kept.size() && i < kTracedSwatchRows; ++i) {
    write_legend_trace("[legend] glyphs near swatch y=" + trace_one_decimal(kept[i]) + ":");
    for (GlyphRef g : glyphs) {
      if (!(std::fabs(g->y - kept[i]) < 8)) continue;
      write_legend_trace("[legend]   x=" + trace_one_decimal(g->x) + " y=" + trace_one_decimal(g->y) +
                         " cp=" + trace_code_point(g->code_point) + " color=#" + trace_colour_upper(g->r(), g->g(), g->b()));
    }
  }
  if (rects.empty()) return;
  write_legend_trace("[legend] no-grid page rect sample (square-ish only):");
  for (const FilledRect* r : rects) {
    if (!(r->width > 3 && square_ish(*r))) continue;
    write_legend_trace("[legend]   rect x=" + trace_one_decimal(r->x) + " y=" + trace_one_decimal(r->y) +
                       " w=" + trace_one_decimal(r->width) + " h=" + trace_one_decimal(r->height) + " color=#" +
                       trace_colour_upper(r->r, r->g, r->b));
  }
}

// The table, symbol-row and swatch-row readers over one page's lines, merged
// in that order. The swatch readers see `swatch_rects`.
std::vector<LegendRow> read_page_lines(const std::vector<GlyphRefs>& lines, const RectRefs& rects,
                                       const RectRefs& swatch_rects, const ImportDeadline& deadline) {
  std::vector<LegendRow> rows = read_legend_table(lines, rects, kTableTolerance, deadline);
  // symbol_rows_from_lines and read_colour_code_rows take no deadline, so a passed one is caught
  // before they start. The table rows are then returned without tidy_row_names.
  if (deadline_passed(deadline)) return rows;
  append_new_legend_rows(rows, symbol_rows_from_lines(lines, rects));
  // This reader and the next are given the rows gathered so far, so their place in the order
  // matters. On a gridded page swatch_rects leaves out rectangles centred inside the lattice,
  // which the other readers still see.
  append_new_legend_rows(rows, read_sibling_rows(lines, swatch_rects, rows, deadline));
  append_new_legend_rows(rows, read_swatch_rows(lines, swatch_rects, rows, deadline));
  append_new_legend_rows(rows, read_colour_code_rows(lines, rects));
  tidy_row_names(rows);
  return rows;
}

// Merging the rows of several pages: rows are told apart by symbol and
// colour, rows without a symbol by their number key (or colour when they
// have none). Colours compare as floats: -0 equals 0, NaN equals nothing.
class PageRowMerge {
 public:
  // A row with a known key overwrites the earlier one in its place, so keys stay in the order they
  // first appeared: A and B from page 1 and a new A from page 2 give the new A, then B. A row
  // without a key is appended and never replaced.
  void add(LegendRow row) {
    const auto key = key_of(row);
    if (key) {
      if (auto it = m_index.find(*key); it != m_index.end()) {
        m_rows[it->second] = std::move(row);
        return;
      }
      m_index.emplace(*key, m_rows.size());
    }
    m_rows.push_back(std::move(row));
  }
  // Moves the rows out but leaves m_index with their old positions, so this must be the last call
  // on the object.
  std::vector<LegendRow> take() { return std::move(m_rows); }

 private:
  using Key = std::tuple<std::uint32_t, std::string, std::uint32_t, std::uint32_t, std::uint32_t>;

  // A row without a symbol but with a number is keyed by the number alone, whatever its colour.
  // The others leave the number field empty, so the two kinds of key cannot collide, and the
  // number of a row with a symbol plays no part.
  static std::optional<Key> key_of(const LegendRow& row) {
    if (row.code_point == kNoSymbol) {
      std::string number = number_key(row.number);
      if (!number.empty()) return Key{row.code_point, std::move(number), 0, 0, 0};
    }
    // The key compares bit patterns, under which two identical NaNs would be equal, so such a row
    // gets no key at all.
    if (std::isnan(row.r) || std::isnan(row.g) || std::isnan(row.b)) return std::nullopt;
    // Adding 0.0f turns -0 into +0, whose bits differ although the floats compare equal.
    return Key{row.code_point, std::string(), std::bit_cast<std::uint32_t>(row.r + 0.0f),
               std::bit_cast<std::uint32_t>(row.g + 0.0f), std::bit_cast<std::uint32_t>(row.b + 0.0f)};
  }

  std::vector<LegendRow> m_rows;
  std::map<Key, std::size_t> m_index;
};

}  // namespace

namespace {

// Whether sheet_glyphs keeps the glyph; `sized` that the page has a size.
inline bool on_sheet(const PageScan& page, bool sized, const PageGlyph& g) {
  // A glyph 12 high is kept down to x = -12, one 0.4 high down to x = -1. On a sized page a NaN
  // coordinate fails the comparisons and drops the glyph.
  const float m = std::max(std::fabs(g.height()), 1.0f);
  return !sized || (-m <= g.x && g.x <= page.width && -m <= g.y && g.y <= page.height);
}

RectRefs sheet_rects(const PageScan& page) {
  RectRefs rects;
  const bool sized = page.width > 0 && page.height > 0;
  for (const FilledRect& r : page.rects) {
    // min and max find the true edges when a width or height is negative: x = 50 with width -60
    // spans -10 to 50. A rectangle that just touches the sheet stays.
    const bool on_sheet = std::max(r.x, r.x + r.width) >= 0 && std::max(r.y, r.y + r.height) >= 0 &&
                          std::min(r.x, r.x + r.width) <= page.width && std::min(r.y, r.y + r.height) <= page.height;
    if (!sized || on_sheet) rects.push_back(&r);
  }
  return rects;
}

// read_gridded_legend_page once the glyphs outside the lattice are set
// apart; `tested` is the number of glyphs they were taken from.
std::vector<LegendRow> read_outside_glyphs(GlyphRefs outside, std::size_t tested, const PageLattice& lattice,
                                           const RectRefs& rects, const ImportDeadline& deadline) {
  if (debug_switch_on(kDebugLegend)) {
    write_legend_trace("[legend] " + std::to_string(outside.size()) + " outside-grid glyphs (of " +
                       std::to_string(tested) + " total), " + std::to_string(rects.size()) + " filled rects");
    for (std::size_t i = 0; i < outside.size() && i < kTracedOutsideGlyphs; ++i) {
      const PageGlyph& g = *outside[i];
      write_legend_trace("[legend]   glyph cp=" + trace_code_point(g.code_point) + " x=" + trace_one_decimal(g.x) +
                         " y=" + trace_one_decimal(g.y) + " color=#" + trace_colour_upper(g.r(), g.g(), g.b()));
    }
  }
  if (outside.empty()) return {};
  const std::vector<GlyphRefs> lines = legend_lines(std::move(outside));
  RectRefs outside_rects;
  // The centre decides, so a swatch that straddles the lattice edge falls wholly on one side.
  for (const FilledRect* r : rects)
    if (outside_lattice(lattice, r->x + r->width / 2, r->y + r->height / 2)) outside_rects.push_back(r);
  std::vector<LegendRow> rows = read_page_lines(lines, rects, outside_rects, deadline);
  if (debug_switch_on(kDebugLegend)) trace_rows("[legend] " + std::to_string(rows.size()) + " entries found:", rows);
  return rows;
}

// read_gridded_legend_page of the page's sheet glyphs, which are picked in
// the same walk that sets the ones outside the lattice apart: a chart page
// holds thousands of glyphs, nearly all inside.
std::vector<LegendRow> read_gridded_sheet(const PageScan& page, const ImportDeadline& deadline) {
  const PageLattice& lattice = *page.lattice;
  const bool sized = page.width > 0 && page.height > 0;
  DeadlineProbe probe(deadline);
  GlyphRefs outside;
  std::size_t tested = 0;
  const PointBox inside = certainly_inside(lattice);
  for (const PageGlyph& g : page.glyphs) {
    if (!on_sheet(page, sized, g)) continue;
    ++tested;
    if (probe.passed()) return {};
    // The box test comes first to spare the divisions in outside_lattice; a glyph it does not hold
    // is not yet known to be outside and needs the exact test.
    if (!inside.holds(g.x, g.y) && outside_lattice(lattice, g.x, g.y)) outside.push_back(&g);
  }
  return read_outside_glyphs(std::move(outside), tested, lattice, sheet_rects(page), deadline);
}

}  // namespace

GlyphRefs sheet_glyphs(const PageScan& page) {
  GlyphRefs glyphs;
  const bool sized = page.width > 0 && page.height > 0;
  glyphs.reserve(page.glyphs.size());
  for (const PageGlyph& g : page.glyphs)
    if (on_sheet(page, sized, g)) glyphs.push_back(&g);
  return glyphs;
}

SheetMaterial sheet_material(const PageScan& page) {
  SheetMaterial out;
  out.glyphs = sheet_glyphs(page);
  out.rects = sheet_rects(page);
  return out;
}

std::vector<GlyphRefs> legend_lines(GlyphRefs glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(), [](GlyphRef a, GlyphRef b) { return total_order_less(b->y, a->y); });
  std::vector<GlyphRefs> lines;
  float first_y = 0;
  for (GlyphRef g : glyphs) {
    // The reach is measured from the line's first glyph, so a line cannot drift: of y = 100, 98
    // and 96 the second joins and the third, 4 away, starts a new line. The negated test gives a
    // glyph with a NaN y a line of its own.
    if (lines.empty() || !(std::fabs(g->y - first_y) <= kLineReach)) {
      lines.emplace_back();
      first_y = g->y;
    }
    lines.back().push_back(g);
  }
  return lines;
}

std::vector<LegendRow> read_gridded_legend_page(const GlyphRefs& glyphs, const PageLattice& lattice,
                                                const RectRefs& rects, const ImportDeadline& deadline) {
  DeadlineProbe probe(deadline);
  GlyphRefs outside;
  for (GlyphRef g : glyphs) {
    if (probe.passed()) return {};
    if (outside_lattice(lattice, g->x, g->y)) outside.push_back(g);
  }
  return read_outside_glyphs(std::move(outside), glyphs.size(), lattice, rects, deadline);
}

std::vector<LegendRow> read_nogrid_legend_page(const GlyphRefs& glyphs, const RectRefs& rects,
                                               const ImportDeadline& deadline) {
  if (glyphs.empty()) return {};
  if (debug_switch_on(kDebugLegend)) trace_nogrid_sample(glyphs, rects);
  return read_page_lines(legend_lines(glyphs), rects, rects, deadline);
}

// Counts the rows of a full read. No sheet filter is applied, so the count can differ from what
// scan_legend_pages reads when glyphs or rectangles lie off the sheet.
std::uint32_t count_nogrid_legend_rows(std::span<const PageGlyph> glyphs, const std::vector<FilledRect>& rects) {
  GlyphRefs refs;
  refs.reserve(glyphs.size());
  for (const PageGlyph& g : glyphs) refs.push_back(&g);
  const std::size_t count = read_nogrid_legend_page(refs, rect_refs(rects)).size();
  return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<LegendRow> scan_legend_pages(std::span<const PageScan> pages, const ImportDeadline& deadline) {
  const bool tracing = debug_switch_on(kDebugLegend);
  if (tracing) {
    write_legend_trace("[legend] scanning " + std::to_string(pages.size()) + " pages:");
    for (const PageScan& page : pages)
      write_legend_trace("[legend]   page " + std::to_string(page.page_number) + " glyphs=" +
                         std::to_string(page.glyphs.size()) + " rects=" + std::to_string(page.rects.size()) +
                         " grid=" + (page.lattice ? "yes" : "no"));
  }
  PageRowMerge merged;
  // Page order matters, since a later page wins in PageRowMerge. The deadline is looked at again
  // before each page because the page readers return short or empty lists without saying that time
  // ran out.
  for (const PageScan& page : pages) {
    if (deadline_passed(deadline)) break;
    std::vector<LegendRow> rows;
    if (page.lattice) {
      rows = read_gridded_sheet(page, deadline);
    } else {
      const SheetMaterial sheet = sheet_material(page);
      rows = read_nogrid_legend_page(sheet.glyphs, sheet.rects, deadline);
    }
    for (LegendRow& row : rows) merged.add(std::move(row));
  }
  std::vector<LegendRow> rows = merged.take();
  if (debug_switch_on(kDebugLegend))
    trace_rows("[legend] " + std::to_string(rows.size()) + " entries across " + std::to_string(pages.size()) +
                   " pages:",
               rows);
  return rows;
}

}  // namespace velmorin::pdf

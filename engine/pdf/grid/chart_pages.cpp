#include "engine/pdf/grid/chart_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "engine/core/numeric.h"
#include "engine/core/trace.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/cell_signature.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/page_rulers.h"
#include "engine/pdf/grid/position_sort.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

constexpr const char* kTraceVariable = "VELMORIN_DEBUG_PAGINATION";
// Pages with at most this many marks are never dropped as copies.
constexpr std::size_t kFewMarks = 199;
constexpr float kSameSheetContainment = 0.98f;
constexpr float kNearDuplicateContainment = 0.9f;
constexpr float kTallyMatch = 0.8f;

// (column, row from the top, code point, colour) of a glyph in a lattice, the
// cell signature's element. The colour counts only on pages of one symbol
// (see drop_duplicate_chart_pages) and is 0 elsewhere.
using CellMark = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// The duplicate-page rule places glyphs by floors of their own, not by
// lattice_cell_of_point: no test for a lattice without columns.
// The column and row of signature_mark; false for a glyph without a mark.
inline bool signature_cell(const PageLattice& lattice, const PageGlyph& glyph, std::uint32_t& col_out,
                           std::uint32_t& row_out) {
  if (!(glyph.x >= lattice.x0 && glyph.x <= lattice.x1 && glyph.y >= lattice.y0 && glyph.y <= lattice.y1))
    return false;
  const std::int64_t col = floor_i32((glyph.x - lattice.x0) / lattice.pitch_x);
  const std::int64_t d = floor_i32((glyph.y - lattice.y0) / lattice.pitch_y);
  const std::int64_t row = static_cast<std::int64_t>(lattice.rows) - 1 - d;
  if (row < 0 || col < 0) return false;
  const std::int64_t last_col = std::max<std::int64_t>(0, static_cast<std::int64_t>(lattice.cols) - 1);
  col_out = static_cast<std::uint32_t>(std::min(col, last_col));
  row_out = static_cast<std::uint32_t>(row);
  return true;
}

std::optional<CellMark> signature_mark(const PageLattice& lattice, const PageGlyph& glyph) {
  std::uint32_t col = 0, row = 0;
  if (!signature_cell(lattice, glyph, col, row)) return std::nullopt;
  return CellMark{col, row, static_cast<std::uint32_t>(glyph.code_point), 0};
}

struct CellSignature {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::vector<CellMark> marks;  // sorted, without repeats

  auto operator<=>(const CellSignature&) const = default;
};

// Marks of a page at absolute page positions in units of pitch, sorted and
// without repeats: the same chart drawn at the same place on two sheets gives
// the same marks.
using SymbolMarks = std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t>>;

SymbolMarks cell_symbol_set(const PageScan& page) {
  SymbolMarks marks;
  if (!page.lattice) return marks;
  marks.reserve(page.glyphs.size());
  const PageLattice& lattice = *page.lattice;
  const float unit_x = std::max(lattice.pitch_x, 0.01f);
  const float unit_y = std::max(lattice.pitch_y, 0.01f);
  const LatticeCellFinder cell_of(lattice);
  for (const PageGlyph& glyph : page.glyphs) {
    if (!cell_of(glyph.x, glyph.y)) continue;
    marks.emplace_back(round_i32(glyph.x / unit_x), round_i32(glyph.y / unit_y),
                       static_cast<std::uint32_t>(glyph.code_point));
  }
  sort_by_position(
      marks, [](const auto& mark) { return std::pair{std::get<0>(mark), std::get<1>(mark)}; }, std::less<>());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  return marks;
}

std::size_t distinct_code_points(const SymbolMarks& marks) {
  CodePointCount seen;
  for (const auto& mark : marks) seen.add(std::get<2>(mark));
  return seen.size();
}

// |a ∩ b| of two sorted lists without repeats.
std::size_t common_count(const SymbolMarks& a, const SymbolMarks& b) {
  std::size_t count = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++count;
      ++i;
      ++j;
    }
  }
  return count;
}

// Computed in 32-bit floats, so that a share of exactly 0.9 or 0.98 meets
// its threshold.
float containment(const SymbolMarks& tested, const SymbolMarks& kept) {
  return static_cast<float>(common_count(tested, kept)) / static_cast<float>(std::max<std::size_t>(1, tested.size()));
}

float mean_pitch(const PageScan& page) {
  return page.lattice ? (page.lattice->pitch_x + page.lattice->pitch_y) / 2 : 0.0f;
}

bool same_sheet_lattice(const PageScan& tested, const PageScan& kept) {
  if (!tested.lattice || !kept.lattice) return false;
  const PageLattice& a = *tested.lattice;
  const PageLattice& b = *kept.lattice;
  if (a.cols != b.cols || a.rows != b.rows) return false;
  if (!pitches_agree(mean_pitch(tested), mean_pitch(kept))) return false;
  const float t = std::max({a.pitch_x, a.pitch_y, 0.01f});
  return std::fabs(a.x0 - b.x0) <= t && std::fabs(a.y0 - b.y0) <= t && std::fabs(a.x1 - b.x1) <= t &&
         std::fabs(a.y1 - b.y1) <= t;
}

void trace_comparison(const char* what, int decimals, std::size_t tested, std::size_t kept, float value,
                      std::size_t tested_ink, std::size_t kept_ink) {
  std::fprintf(stderr, "[pagination] %s page%zu vs page%zu: containment=%.*f ink=%zu vs %zu\n", what, tested, kept,
               decimals, static_cast<double>(value), tested_ink, kept_ink);
}

// (code point, colour bytes with red lowest) to a count.
using SymbolTally = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>;

void add_to_tally(SymbolTally& tally, const PageScan& page) {
  if (!page.lattice) return;
  for (const PageGlyph& glyph : page.glyphs)
    if (lattice_cell_of_point(*page.lattice, glyph.x, glyph.y))
      ++tally[{static_cast<std::uint32_t>(glyph.code_point), colour24(glyph)}];
}

std::uint64_t tally_ink(const SymbolTally& tally) {
  std::uint64_t ink = 0;
  for (const auto& [key, count] : tally) ink += count;
  return ink;
}

float tally_overlap(const SymbolTally& a, const SymbolTally& b) {
  const std::uint64_t larger = std::max(tally_ink(a), tally_ink(b));
  if (larger == 0) return 0;
  std::uint64_t common = 0;
  for (const auto& [key, count] : a) {
    const auto found = b.find(key);
    if (found != b.end()) common += std::min(count, found->second);
  }
  return static_cast<float>(static_cast<double>(common) / static_cast<double>(larger));
}

// What drop_contained_pages reads of a page's symbol marks (cell_symbol_set),
// each part made when first asked for: the sorted marks are needed only
// where two pages are compared, their count and code points on every page.
class PageMarks {
 public:
  explicit PageMarks(const PageScan& page) : m_page(&page) {}

  std::size_t size() {
    if (!m_size) count();
    return *m_size;
  }
  std::size_t code_points() {
    if (!m_code_points) count();
    return *m_code_points;
  }
  const SymbolMarks& set() {
    if (!m_set) m_set = cell_symbol_set(*m_page);
    return *m_set;
  }
  // How many glyphs with a cell show each code point, by code point: no
  // fewer than the marks of that code point.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>>& code_point_counts() {
    if (!m_code_point_counts) {
      std::map<std::uint32_t, std::uint64_t> counts;
      if (const PageScan& page = *m_page; page.lattice) {
        const LatticeCellFinder cell_of(*page.lattice);
        for (const PageGlyph& glyph : page.glyphs)
          if (cell_of(glyph.x, glyph.y)) ++counts[static_cast<std::uint32_t>(glyph.code_point)];
      }
      m_code_point_counts.emplace(counts.begin(), counts.end());
    }
    return *m_code_point_counts;
  }

 private:
  // The count of distinct marks: the one page analysis made on the same
  // glyphs and lattice when there is one, else made here (SheetMarkTally),
  // or on the sorted marks where the tally gives none (kept only when a
  // comparison made them already).
  void count() {
    std::optional<SheetMarkCount> counted;
    if (const PageScan& page = *m_page; page.lattice) {
      if (page.scored && page.scored->sheet_marks && same_lattice_bits(page.scored->lattice, *page.lattice)) {
        counted = page.scored->sheet_marks;
      } else {
        SheetMarkTally tally(*page.lattice, page.glyphs.size());
        const LatticeCellFinder cell_of(*page.lattice);
        for (const PageGlyph& glyph : page.glyphs)
          if (cell_of(glyph.x, glyph.y)) tally.add(glyph);
        counted = tally.count();
      }
    }
    if (counted) {
      m_size = counted->marks;
      m_code_points = counted->code_points;
    } else if (m_set) {
      m_size = m_set->size();
      m_code_points = distinct_code_points(*m_set);
    } else {
      // Marks sorted only to be counted go again: most pages are never
      // compared, and a comparison sorts them anew.
      const SymbolMarks marks = cell_symbol_set(*m_page);
      m_size = marks.size();
      m_code_points = distinct_code_points(marks);
    }
  }

  const PageScan* m_page;
  std::optional<std::size_t> m_size;
  std::optional<std::size_t> m_code_points;
  std::optional<SymbolMarks> m_set;
  std::optional<std::vector<std::pair<std::uint32_t, std::uint64_t>>> m_code_point_counts;
};

// No fewer than the marks two pages share (common_count of their sets): a
// shared mark shows one code point on both.
std::uint64_t shared_marks_bound(PageMarks& a, PageMarks& b) {
  const auto& in_a = a.code_point_counts();
  const auto& in_b = b.code_point_counts();
  std::uint64_t bound = 0;
  auto i = in_a.begin();
  auto j = in_b.begin();
  while (i != in_a.end() && j != in_b.end()) {
    if (i->first < j->first) {
      ++i;
    } else if (j->first < i->first) {
      ++j;
    } else {
      bound += std::min(i->second, j->second);
      ++i;
      ++j;
    }
  }
  return bound;
}

// How a page is dropped as a copy of an earlier kept one: which kept pages
// it is compared with, the containment that drops it, and its trace label.
struct ContainmentRule {
  const char* label;
  int decimals;
  float threshold;
  std::size_t min_code_points;  // a page with no more distinct symbols is kept
  // What the two pages' lattices alone must show for `compared` to hold: a
  // page that no kept page passes is kept without counting its marks.
  std::function<bool(const PageScan&, const PageScan&)> may_compare;
  std::function<bool(const PageScan&, PageMarks&, const PageScan&, PageMarks&)> compared;
};

// Walks the pages in order, dropping each page of more than kFewMarks marks
// whose marks a compared kept page contains to the rule's share.
PageRefs drop_contained_pages(const PageRefs& pages, const ContainmentRule& rule) {
  const bool trace = debug_switch_on(kTraceVariable);
  std::vector<PageMarks> marks;
  marks.reserve(pages.size());
  for (const PageScan* page : pages) marks.emplace_back(*page);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bool dropped = false;
    // Counting a page's marks takes a walk over its glyphs, which a page no
    // kept page can be compared with does not need.
    const bool comparable = std::any_of(kept.begin(), kept.end(),
                                        [&](std::size_t k) { return rule.may_compare(*pages[i], *pages[k]); });
    if (comparable && marks[i].size() > kFewMarks && marks[i].code_points() > rule.min_code_points) {
      for (std::size_t k : kept) {
        if (!rule.compared(*pages[i], marks[i], *pages[k], marks[k])) continue;
        // A share the code points' counts keep below the threshold needs no
        // marks sorted and compared (as containment counts it: the tested
        // page's marks are as many as its set holds); a trace shows each.
        if (!trace && static_cast<float>(shared_marks_bound(marks[i], marks[k])) /
                              static_cast<float>(std::max<std::size_t>(1, marks[i].size())) <
                          rule.threshold) {
          continue;
        }
        const float share = containment(marks[i].set(), marks[k].set());
        if (trace) trace_comparison(rule.label, rule.decimals, i, k, share, marks[i].size(), marks[k].size());
        if (share >= rule.threshold) {
          dropped = true;
          break;
        }
      }
    }
    if (!dropped) kept.push_back(i);
  }
  PageRefs result;
  for (std::size_t k : kept) result.push_back(pages[k]);
  return result;
}

}  // namespace

namespace {

// The cell signature of a page with a lattice.
CellSignature cell_signature(const PageScan& page) {
  CellSignature signature{page.lattice->cols, page.lattice->rows, {}};
  std::vector<const PageGlyph*> marked;
  for (const PageGlyph& glyph : page.glyphs)
    if (const auto mark = signature_mark(*page.lattice, glyph)) {
      signature.marks.push_back(*mark);
      marked.push_back(&glyph);
    }
  if (signature.marks.empty()) return signature;
  // A page of one symbol (coloured squares read as one mark, say) tells
  // its cells apart by colour alone: two such pages are copies only when
  // the colours agree too, or every page of one size would be a copy.
  const std::uint32_t first = std::get<2>(signature.marks.front());
  const bool one_symbol = std::all_of(signature.marks.begin(), signature.marks.end(),
                                      [&](const CellMark& mark) { return std::get<2>(mark) == first; });
  if (one_symbol)
    for (std::size_t i = 0; i < marked.size(); ++i) std::get<3>(signature.marks[i]) = colour24(*marked[i]);
  sort_by_position(
      signature.marks, [](const CellMark& mark) { return std::pair{std::get<0>(mark), std::get<1>(mark)}; },
      std::less<>());
  signature.marks.erase(std::unique(signature.marks.begin(), signature.marks.end()), signature.marks.end());
  return signature;
}

// What a page's cell signature must share with another's to equal it, found
// without sorting when every mark lies in a cell of its own (a cell holds
// one glyph on a chart): then the signature holds each mark once, and its
// size and the sum of its marks' hashes summarise it. A page with a crowded
// cell, or whose cells do not fit a table, is summarised by its size alone
// (`exact` false) and compared in full with every page of its size.
struct SignatureSummary {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::size_t marks = 0;
  std::uint64_t hash_sum = 0;
  bool exact = false;

  bool may_equal(const SignatureSummary& other) const {
    if (cols != other.cols || rows != other.rows) return false;
    if (!exact || !other.exact) return true;
    return marks == other.marks && hash_sum == other.hash_sum;
  }
};

// The summary of a page with a lattice: the one page analysis made on the
// same glyphs and lattice when there is one, else made here.
SignatureSummary signature_summary(const PageScan& page) {
  const PageLattice& lattice = *page.lattice;
  SignatureSummary summary{lattice.cols, lattice.rows};
  CellMarkSummary marks;
  if (page.scored && page.scored->cell_marks && same_lattice_bits(page.scored->lattice, lattice)) {
    marks = *page.scored->cell_marks;
  } else {
    CellSignatureTally tally(lattice, page.glyphs.size());
    for (const PageGlyph& glyph : page.glyphs) {
      std::uint32_t col = 0, row = 0;
      if (signature_cell(lattice, glyph, col, row)) tally.add(glyph, col, row);
    }
    marks = tally.summary();
  }
  summary.marks = marks.marks;
  summary.hash_sum = marks.hash_sum;
  summary.exact = marks.exact;
  return summary;
}

}  // namespace

namespace {

// Ruler numbers that place two pages apart: a page that repeats another cell
// for cell (a plain background, a repeated border) but whose numbers show it
// at another place in the chart is a page of its own.
bool rulers_place_apart(const PageScan& a, const PageScan& b) {
  const RulerOrigin first = read_ruler_origin(a), second = read_ruler_origin(b);
  const auto apart = [](const std::optional<float>& x, const std::optional<float>& y) {
    return x && y && std::fabs(*x - *y) > 2.0f;
  };
  return apart(first.col, second.col) || apart(first.row, second.row);
}

}  // namespace

PageRefs drop_duplicate_chart_pages(const PageRefs& pages) {
  // A page is a copy when its cell signature equals that of an earlier page
  // kept with marks. Signatures are built and compared only between pages
  // whose summaries agree: the rest cannot be equal.
  struct Seen {
    const PageScan* page;
    SignatureSummary summary;
    std::optional<CellSignature> signature;  // built when first compared
  };
  std::vector<Seen> seen;
  PageRefs kept;
  for (const PageScan* page : pages) {
    if (!page->lattice) {
      kept.push_back(page);
      continue;
    }
    const SignatureSummary summary = signature_summary(*page);
    std::optional<CellSignature> signature;
    if (!summary.exact) {
      signature = cell_signature(*page);
      if (signature->marks.empty()) {
        kept.push_back(page);
        continue;
      }
    } else if (summary.marks == 0) {
      kept.push_back(page);
      continue;
    }
    bool copy = false;
    for (Seen& earlier : seen) {
      if (!earlier.summary.may_equal(summary)) continue;
      if (!earlier.signature) earlier.signature = cell_signature(*earlier.page);
      if (!signature) signature = cell_signature(*page);
      if (*earlier.signature == *signature && !rulers_place_apart(*earlier.page, *page)) {
        copy = true;
        break;
      }
    }
    if (copy) continue;
    seen.push_back({page, summary, std::move(signature)});
    kept.push_back(page);
  }
  return kept;
}

PageRefs detect_same_sheet_pages(const PageRefs& pages) {
  const ContainmentRule rule{"same-sheet", 4, kSameSheetContainment, 0, same_sheet_lattice,
                             [](const PageScan& tested, PageMarks& tested_marks, const PageScan& kept,
                                PageMarks& kept_marks) {
                               return same_sheet_lattice(tested, kept) && kept_marks.size() > tested_marks.size();
                             }};
  return drop_contained_pages(pages, rule);
}

PageRefs group_pages_by_pitch(const PageRefs& pages) {
  std::vector<std::size_t> order(pages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_less(mean_pitch(*pages[a]), mean_pitch(*pages[b]));
  });
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i : order) {
    if (!groups.empty() && pitches_agree(mean_pitch(*pages[i]), mean_pitch(*pages[groups.back().front()])))
      groups.back().push_back(i);
    else
      groups.push_back({i});
  }
  if (groups.size() < 2) return pages;
  for (auto& group : groups) std::sort(group.begin(), group.end());

  std::vector<SymbolTally> tallies(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t i : groups[g]) add_to_tally(tallies[g], *pages[i]);
  std::size_t best = 0;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (tally_ink(tallies[g]) >= tally_ink(tallies[best])) best = g;  // the later group on equal ink
  if (tallies[best].size() < 3) return pages;

  std::vector<float> overlaps(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) overlaps[g] = g == best ? 1.0f : tally_overlap(tallies[g], tallies[best]);
  if (debug_switch_on(kTraceVariable)) {
    for (std::size_t g = 0; g < groups.size(); ++g)
      std::fprintf(stderr, "[pagination] pitch group %zu: %zu page(s) pitch %.2f vocab %zu ink %llu match %.2f\n", g,
                   groups[g].size(), static_cast<double>(mean_pitch(*pages[groups[g].front()])), tallies[g].size(),
                   static_cast<unsigned long long>(tally_ink(tallies[g])), static_cast<double>(overlaps[g]));
  }
  std::vector<std::size_t> matching;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (g == best || overlaps[g] >= kTallyMatch) matching.push_back(g);
  if (matching.size() < 2) return pages;

  std::size_t chosen = matching.front();
  for (std::size_t g : matching) {
    if (groups[g].size() < groups[chosen].size() ||
        (groups[g].size() == groups[chosen].size() &&
         total_order_less(mean_pitch(*pages[groups[chosen].front()]), mean_pitch(*pages[groups[g].front()]))))
      chosen = g;
  }
  std::vector<bool> discarded(pages.size(), false);
  for (std::size_t g : matching)
    if (g != chosen)
      for (std::size_t i : groups[g]) discarded[i] = true;
  PageRefs result;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (!discarded[i]) result.push_back(pages[i]);
  return result;
}

PageRefs drop_near_duplicate_pages(const PageRefs& pages) {
  const auto same_pitch = [](const PageScan& tested, const PageScan& kept) {
    return pitches_agree(mean_pitch(tested), mean_pitch(kept));
  };
  const ContainmentRule rule{"near-dup", 3, kNearDuplicateContainment, 2, same_pitch,
                             [same_pitch](const PageScan& tested, PageMarks&, const PageScan& kept, PageMarks&) {
                               return same_pitch(tested, kept);
                             }};
  return drop_contained_pages(pages, rule);
}

}  // namespace velmorin::pdf

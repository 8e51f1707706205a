#include "engine/pdf/legend/legend_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/legend/deadline_probe.h"

namespace velmorin::pdf {

namespace {

constexpr float kSymbolReach = 200.0f;  // farthest a symbol stands left of its number
constexpr float kSwatchReachX = 24.0f;

// The symbol candidates of a row: in row order for the searches, and sorted
// by address for membership tests (a hostile row may hold many).
struct Candidates {
  GlyphRefs in_row_order;
  GlyphRefs by_address;

  explicit Candidates(GlyphRefs list) : in_row_order(std::move(list)), by_address(in_row_order) {
    std::sort(by_address.begin(), by_address.end(), std::less<GlyphRef>());
  }
  bool contains(GlyphRef g) const {
    return std::binary_search(by_address.begin(), by_address.end(), g, std::less<GlyphRef>());
  }
  std::size_t size() const { return in_row_order.size(); }
};

bool is_named_code_text(std::string_view text) {
  const auto t = ascii_lower(trim_unicode_white_space(text));
  return t == "ecru" || t == "blanc" || t == "white";
}

bool is_brand_text(std::string_view text) {
  const auto t = trim_unicode_white_space(text);
  return t.size() >= 3 && is_brand_word(t);
}

// A glyph that can stand for a thread's symbol where no symbol-font glyph
// does. White space never does, as with the symbol font's candidates: some
// producers map the text font's space to a tab, which must not become a
// legend row's symbol.
bool serves_as_symbol(GlyphRef g) { return is_symbol_like(g->code_point) && !is_unicode_white_space(g->code_point); }

// Glyphs of the row in a font other than the row's dominant one, drawn
// alone: a symbol font's character beside the text font's number and name.
GlyphRefs collect_symbol_candidates(const GlyphRefs& row) {
  if (row.size() < 2) return {};
  std::map<std::string_view, GlyphRefs> by_font;
  for (const auto* g : row) by_font[g->font().str()].push_back(g);
  if (by_font.size() < 2) return {};
  // Largest count; among equal counts the byte-wise smallest name (map order).
  const GlyphRefs* dominant = nullptr;
  for (const auto& [font, glyphs] : by_font)
    if (!dominant || glyphs.size() > dominant->size()) dominant = &glyphs;
  const auto& dominant_font = dominant->front()->font();
  // The row's first glyph may be a symbol font's space: some pattern programs
  // give a thread's symbol (a filled square) that character.
  GlyphRef first = nullptr;
  for (const auto* g : row)
    if (!first || total_order_less(g->x, first->x)) first = g;
  GlyphRefs out;
  for (const auto* g : row) {
    if (g->font() == dominant_font) continue;
    if (is_unicode_white_space(g->code_point) && !(g == first && g->code_point == ' ' && by_font[g->font().str()].size() == 1))
      continue;
    const auto& same_font = by_font[g->font().str()];
    if (same_font.size() > 4) continue;
    const bool crowded = std::any_of(same_font.begin(), same_font.end(),
                                     [&](GlyphRef h) { return h != g && std::fabs(h->x - g->x) <= 8.0f; });
    if (!crowded) out.push_back(g);
  }
  return out;
}

// Runs with a decimal point or comma inside their span (14.5) are no thread numbers.
void drop_decimal_runs(std::vector<GlyphRefs>& runs, const GlyphRefs& row) {
  std::vector<float> points;  // x of every "." and ","; NaN never lies inside a span
  for (const auto* g : row)
    if ((g->code_point == '.' || g->code_point == ',') && !std::isnan(g->x)) points.push_back(g->x);
  if (points.empty()) return;
  std::sort(points.begin(), points.end());
  std::erase_if(runs, [&](const GlyphRefs& run) {
    const float a = run.front()->x, b = run.back()->x;
    const auto it = std::upper_bound(points.begin(), points.end(), a);
    return it != points.end() && *it < b;
  });
}

// The glyph of `list` accepted by `keep` with the largest x below `x`; on
// equal x the later one.
template <typename Keep>
GlyphRef last_before(const GlyphRefs& list, float x, Keep keep) {
  GlyphRef best = nullptr;
  for (const auto* g : list)
    if (g->x < x && keep(g) && (!best || g->x >= best->x)) best = g;
  return best;
}

GlyphRef first_after(const GlyphRefs& list, float x) {
  GlyphRef best = nullptr;
  for (const auto* g : list)
    if (g->x > x && (!best || g->x < best->x)) best = g;
  return best;
}

GlyphRefs collect_name_glyphs(const GlyphRefs& row, float end_x, float next_x, const Candidates& candidates) {
  GlyphRefs out;
  for (const auto* g : row) {
    if (g->x > end_x && g->x < next_x && !serves_as_symbol(g) && !candidates.contains(g) &&
        !is_ascii_digit(g->code_point))
      out.push_back(g);
  }
  return out;
}

void append_name_glyph(GlyphRef g, std::string& name, const Candidates& candidates) {
  if (!is_symbol_like(g->code_point) && !candidates.contains(g)) glyph_list_text({g}, name);
}

std::string_view trim_non_alphanumeric(std::string_view word) {
  const auto cps_begin = [](std::string_view w) {
    // Offset of the first alphanumeric character, or npos.
    std::size_t i = 0;
    while (i < w.size()) {
      const auto s = decode_utf8(w.substr(i));
      const std::size_t len = s ? s->length : 1;
      if (s && is_alphanumeric(s->value)) return i;
      i += len;
    }
    return std::string_view::npos;
  };
  const auto begin = cps_begin(word);
  if (begin == std::string_view::npos) return {};
  word.remove_prefix(begin);
  // End: past the last alphanumeric character.
  std::size_t end = 0, i = 0;
  while (i < word.size()) {
    const auto s = decode_utf8(word.substr(i));
    const std::size_t len = s ? s->length : 1;
    if (s && is_alphanumeric(s->value)) end = i + len;
    i += len;
  }
  return word.substr(0, end);
}

// A name with a word that is neither a brand word nor digits and punctuation.
bool has_name_word(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t start = i;
    while (start < name.size()) {
      const auto s = decode_utf8(name.substr(start));
      if (!s || !is_unicode_white_space(s->value)) break;
      start += s->length;
    }
    std::size_t end = start;
    while (end < name.size()) {
      const auto s = decode_utf8(name.substr(end));
      if (s && is_unicode_white_space(s->value)) break;
      end += s ? s->length : 1;
    }
    if (end == start) break;
    const auto word = trim_non_alphanumeric(name.substr(start, end - start));
    if (holds_alphabetic(word) && (word.size() < 3 || !is_brand_word(word))) return true;
    i = end;
  }
  return false;
}

struct Colour {
  float r = 0, g = 0, b = 0;
  bool swatch = false;
};

Colour colour_for(GlyphRef symbol, const std::vector<const FilledRect*>& rects, float tolerance) {
  const FilledRect* best = nullptr;
  float best_distance = 0;
  for (const auto* rect : rects) {
    const float dy = std::fabs((rect->y + rect->height * 0.5f) - symbol->y);
    const float dx = std::fabs(symbol->x - (rect->x + rect->width * 0.5f));
    if (!(dy <= 2 * tolerance && dx <= kSwatchReachX)) continue;
    if (!best || dx < best_distance) {
      best = rect;
      best_distance = dx;
    }
  }
  if (!best) return {symbol->r(), symbol->g(), symbol->b(), false};
  return {best->r, best->g, best->b, true};
}

LegendRow make_row(std::string number, std::string name, GlyphRef symbol, const Colour& colour) {
  LegendRow row;
  row.number = std::move(number);
  row.name = std::move(name);
  row.code_point = symbol->code_point;
  row.r = colour.r;
  row.g = colour.g;
  row.b = colour.b;
  row.has_swatch = colour.swatch;
  return row;
}

// Where the name of an entry of the first pass lies on its row, and the
// entry's symbol.
struct NameSpan {
  GlyphRef symbol = nullptr;
  float x0 = 0, x1 = 0;
};

// A named code (white, ecru, blanc) inside the name of a numbered entry with
// the same symbol is a word of that name (24 White Lavender), not an entry.
bool is_word_of_a_read_name(const RowToken& token, GlyphRef symbol, const std::vector<NameSpan>& names) {
  if (!is_named_code_text(token.text)) return false;
  const float x = token.glyphs.front()->x;
  return std::any_of(names.begin(), names.end(),
                     [&](const NameSpan& n) { return n.symbol == symbol && n.x0 <= x && x <= n.x1; });
}

// A first-pass entry's digit run on its row.
struct RunSpan {
  float first_x = 0, last_x = 0;
};

void read_digit_run_entries(const GlyphRefs& row, const Candidates& candidates, const std::vector<GlyphRefs>& runs,
                            const std::vector<const FilledRect*>& rects, float tolerance, DeadlineProbe& probe,
                            std::vector<LegendRow>& out, std::vector<NameSpan>& names, std::vector<RunSpan>& spans) {
  float anchor = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Every run scans the row a few times.
    if (probe.passed(row.size() + candidates.size())) return;
    const auto& run = runs[i];
    auto number = glyph_list_text(run);
    if (!is_thread_number(number)) continue;
    if (std::all_of(run.begin(), run.end(), [&](GlyphRef g) { return candidates.contains(g); })) continue;
    const float xf = run.front()->x, xl = run.back()->x;
    const auto* left = last_before(row, xf, [](GlyphRef) { return true; });
    const auto* right = first_after(row, xl);
    if (left && left->code_point == '(') continue;
    if (left && right && left->code_point == '[' && right->code_point == ']') continue;

    GlyphRef symbol = last_before(candidates.in_row_order, xf, [](GlyphRef) { return true; });
    if (!symbol || !(xf - symbol->x <= kSymbolReach)) {
      // A number sign set against the number (#310) marks it; it is no symbol.
      const float advance = run.size() > 1 ? (xl - xf) / static_cast<float>(run.size() - 1) : 0.7f * run.front()->height();
      const auto marks_number = [&](GlyphRef g) { return g->code_point == '#' && xf - g->x <= 1.6f * advance; };
      symbol = last_before(row, xf, [&](GlyphRef g) { return serves_as_symbol(g) && !marks_number(g); });
      if (symbol && !(symbol->x > anchor && xf - symbol->x <= kSymbolReach)) symbol = nullptr;
    }
    if (!symbol) continue;

    const float next_x = i + 1 < runs.size() ? runs[i + 1].front()->x : std::numeric_limits<float>::infinity();
    auto name_glyphs = collect_name_glyphs(row, xl, next_x, candidates);
    sort_glyphs_by_x(name_glyphs);
    // A brand word before a named code (DMC blanc) starts the next entry.
    const auto tokens = split_row_into_tokens(name_glyphs);
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
      if (is_brand_text(tokens[k].text) && is_named_code_text(tokens[k + 1].text)) {
        const float cut = tokens[k].glyphs.front()->x;
        std::erase_if(name_glyphs, [&](GlyphRef g) { return !(g->x < cut); });
        break;
      }
    }
    std::string name(trim_unicode_white_space(glyph_list_text(name_glyphs)));
    const auto colour = colour_for(symbol, rects, tolerance);
    if (is_legend_boilerplate(symbol->code_point, name, number)) continue;
    const bool named = has_name_word(name);
    if (!name_glyphs.empty()) names.push_back({symbol, name_glyphs.front()->x, name_glyphs.back()->x});
    out.push_back(make_row(std::move(number), std::move(name), symbol, colour));
    spans.push_back({xf, xl});
    if (named) anchor = xl;
  }
}

void read_lettered_entries(const GlyphRefs& row, const Candidates& candidates,
                           const std::vector<const FilledRect*>& rects, float tolerance, DeadlineProbe& probe,
                           const std::vector<NameSpan>& names, std::vector<LegendRow>& out) {
  auto tokens = split_row_into_tokens(row);
  // A code printed after a number sign (#Blanc, #B5200, #310) is the code;
  // the sign is no symbol.
  for (RowToken& token : tokens) {
    if (token.text.size() > 1 && token.text.front() == '#' && is_thread_number(token.text.substr(1))) {
      token.text.erase(0, 1);
      token.glyphs.erase(token.glyphs.begin());
    }
    // A named or lettered code joined to the brand by a hyphen (DMC-White,
    // DMC-B5200) is that code.
    const std::size_t joined = brand_joiner_length(token.text);
    if (joined > 0 && !is_thread_number(token.text) && is_lettered_thread_code(token.text.substr(joined)) &&
        joined < token.glyphs.size()) {
      token.text.erase(0, joined);
      token.glyphs.erase(token.glyphs.begin(), token.glyphs.begin() + static_cast<std::ptrdiff_t>(joined));
    }
  }
  std::vector<std::size_t> codes;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A named code right after another code is that code's name (Blanc
    // White), not an entry of its own.
    if (is_lettered_thread_code(tokens[i].text) &&
        !(is_named_code_text(tokens[i].text) && !codes.empty() && codes.back() + 1 == i)) {
      codes.push_back(i);
    }
  }
  std::size_t anchor = 0;
  for (std::size_t p = 0; p < codes.size(); ++p) {
    const std::size_t e = codes[p];
    if (probe.passed(row.size() + candidates.size())) return;
    const float ex = tokens[e].glyphs.front()->x;
    GlyphRef symbol = last_before(candidates.in_row_order, ex, [](GlyphRef) { return true; });
    for (std::size_t t = e; !symbol && t > anchor; --t) {
      const auto& glyphs = tokens[t - 1].glyphs;
      for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) {
        if (serves_as_symbol(*it)) {
          symbol = *it;
          break;
        }
      }
    }
    if (!symbol || is_word_of_a_read_name(tokens[e], symbol, names)) continue;

    std::size_t a = p + 1 < codes.size() ? codes[p + 1] : tokens.size();
    if (a < tokens.size() && is_named_code_text(tokens[a].text) && e + 1 < a && is_brand_text(tokens[a - 1].text))
      --a;
    std::string name;
    for (std::size_t t = e + 1; t < a; ++t)
      for (const auto* g : tokens[t].glyphs) append_name_glyph(g, name, candidates);
    name = std::string(trim_unicode_white_space(name));
    const auto colour = colour_for(symbol, rects, tolerance);
    if (is_legend_boilerplate(symbol->code_point, name, tokens[e].text)) continue;
    const bool named = has_name_word(name);
    out.push_back(make_row(tokens[e].text, std::move(name), symbol, colour));
    if (named) anchor = e + 1;
  }
}

// A thread code of a single digit (Anchor 1, ANC 2) forms no digit run: it
// is taken as a run of its own where a brand word or abbreviation stands
// just before it.
void add_lone_digit_codes(const GlyphRefs& row, const Candidates& candidates, std::vector<GlyphRefs>& runs) {
  GlyphRefs text;
  for (const auto* g : row)
    if (!candidates.contains(g)) text.push_back(g);
  const auto tokens = split_row_into_tokens(text);
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    const RowToken& token = tokens[k];
    if (token.glyphs.size() == 1 && is_ascii_digit(token.glyphs.front()->code_point) &&
        names_a_brand(tokens[k - 1].text)) {
      runs.push_back(token.glyphs);
    }
  }
}

bool is_blend_word(std::string_view text) {
  const auto t = ascii_lower(trim_unicode_white_space(text));
  return t == "blended" || t == "blend";
}

// A blend printed on one row (symbol, 293, "ANC 293 blended ANC 95", 95):
// the first entry of the symbol numbered before the word "blended" becomes
// one row numbered "293+95", with the first other number printed after the
// word, named by the text from its number to that one; the symbol's other
// entries on the row were parts of it. `first` is where this row's first-pass entries
// begin in `out`, `spans` their digit runs, `runs` all the row's runs.
void merge_blended_entries(const GlyphRefs& row, const Candidates& candidates, std::size_t first,
                           const std::vector<RunSpan>& spans, const std::vector<GlyphRefs>& runs,
                           std::vector<LegendRow>& out) {
  GlyphRefs text;
  for (const auto* g : row)
    if (!candidates.contains(g)) text.push_back(g);
  for (const RowToken& token : split_row_into_tokens(text)) {
    if (!is_blend_word(token.text)) continue;
    const float at = token.glyphs.front()->x;
    // The symbol of the last entry before the word, and that symbol's first
    // entry on the row.
    std::optional<std::size_t> before, blend;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].first_x < at) before = i;
    }
    if (!before) continue;
    for (std::size_t i = 0; i <= *before && !blend; ++i) {
      if (out[first + i].code_point == out[first + *before].code_point) blend = i;
    }
    const LegendRow base = out[first + *blend];
    const GlyphRefs* partner = nullptr;
    for (const GlyphRefs& run : runs) {
      if (run.front()->x > at && glyph_list_text(run) != base.number && is_thread_number(glyph_list_text(run))) {
        partner = &run;
        break;
      }
    }
    if (!partner) continue;
    GlyphRefs name_glyphs;
    for (const auto* g : text) {
      if (g->x > spans[*blend].last_x && g->x <= partner->back()->x) name_glyphs.push_back(g);
    }
    sort_glyphs_by_x(name_glyphs);
    std::vector<LegendRow> kept;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      LegendRow& entry = out[first + i];
      if (i == *blend) {
        entry.number = base.number + "+" + glyph_list_text(*partner);
        entry.name = std::string(trim_unicode_white_space(glyphs_to_text(name_glyphs)));
      } else if (i > *blend && entry.code_point == base.code_point) {
        continue;
      }
      kept.push_back(std::move(entry));
    }
    out.resize(first);
    for (LegendRow& entry : kept) out.push_back(std::move(entry));
    return;
  }
}

}  // namespace

std::vector<LegendRow> read_legend_table(const std::vector<GlyphRefs>& rows,
                                         const std::vector<const FilledRect*>& rects, float tolerance,
                                         const ImportDeadline& deadline) {
  std::vector<LegendRow> out;
  DeadlineProbe probe(deadline);
  for (const auto& row : rows) {
    if (probe.passed(row.size())) break;
    if (row.empty()) continue;
    auto runs = find_digit_runs(row);
    drop_decimal_runs(runs, row);
    const Candidates candidates(collect_symbol_candidates(row));
    add_lone_digit_codes(row, candidates, runs);
    std::stable_sort(runs.begin(), runs.end(),
                     [](const GlyphRefs& a, const GlyphRefs& b) { return total_order_less(a.front()->x, b.front()->x); });
    std::vector<NameSpan> names;
    std::vector<RunSpan> spans;
    const std::size_t first = out.size();
    read_digit_run_entries(row, candidates, runs, rects, tolerance, probe, out, names, spans);
    merge_blended_entries(row, candidates, first, spans, runs, out);
    read_lettered_entries(row, candidates, rects, tolerance, probe, names, out);
  }
  return out;
}

}  // namespace velmorin::pdf

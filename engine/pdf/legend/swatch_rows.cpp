/*
 * Finds legend rows in glyph lines and filled rectangles in three ways. The sibling reader goes to
 * lines where an earlier row's number and symbol both stand and takes the other symbol, number and
 * name groups there. The swatch reader takes rows without a symbol: it assigns rectangles to
 * lines, groups them into swatches, gives each swatch a horizontal band and parses the band's
 * text. The colour code reader turns tokens such as #EF434E into rows. The first two compare
 * against the rows read so far, so those must be gathered first; nothing is kept between calls.
 */
#include "engine/pdf/legend/swatch_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "engine/core/text.h"
#include "engine/pdf/legend/deadline_probe.h"
#include "engine/pdf/legend/legend_trace.h"

namespace velmorin::pdf {
namespace {

// How far a colour code's swatch may stand before it, and how far its centre
// from the code's baseline.
constexpr float kColourCodeSwatchReach = 80.0f;
constexpr float kColourCodeSwatchRise = 8.0f;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A sibling's symbol stands this far from the number at least, in digit
// advances; a gap this wide also ends the name.
constexpr float kSiblingGapAdvances = 3.5f;
// A symbol must also stand at least this many digit advances before the number, so a character set
// tight against the digits is not taken for one.
constexpr float kSymbolMinAdvances = 1.1f;
// How near a rectangle must lie to a sibling's symbol to be its swatch.
constexpr float kSiblingSwatchDy = 6.0f;
constexpr float kSiblingSwatchDx = 24.0f;
// How near a rectangle's centre must lie to a line's mean y to belong to it.
constexpr float kSwatchLineReach = 7.5f;
// Neighbouring rectangles form one swatch when the gap is at most this share
// of the wider one.
constexpr float kSwatchJoinShare = 0.6f;

float centre_x(const FilledRect& r) { return r.x + 0.5f * r.width; }
float centre_y(const FilledRect& r) { return r.y + 0.5f * r.height; }

bool holds_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_short_ascii_word(std::string_view text) {
  return !text.empty() && text.size() <= 12 &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
}

// A `from` at or past the end gives an empty string, which is how a number with no words after it
// ends up with an empty name.
std::string join_words(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  return std::string(trim_unicode_white_space(out));
}

// Some palettes and legends mark a thread number with an asterisk (3894*):
// a "*" right after the digits of a number, no farther than 1.5 digit steps,
// is that mark, no chart symbol. `by_x` is sorted by x.
bool is_number_mark(const GlyphRefs& by_x, std::size_t i) {
  // Two digits are needed to measure a step, so a star after a lone digit still counts as a
  // symbol. With digits at x 10 and 16 the step is 6, and a star up to x 25 is a mark.
  if (i < 2 || by_x[i]->code_point != '*') return false;
  const PageGlyph& last = *by_x[i - 1];
  const PageGlyph& before = *by_x[i - 2];
  if (!is_ascii_digit(last.code_point) || !is_ascii_digit(before.code_point)) return false;
  const float step = last.x - before.x;
  return step > 0 && by_x[i]->x - last.x <= 1.5f * step;
}

// A token's thread number without its asterisk mark.
std::string_view without_number_mark(std::string_view token) {
  // Removes one asterisk and only after a digit: 3894* gives 3894, while 310** stays whole. The
  // result is a view into the argument's characters, so it must not outlive them.
  if (token.size() > 1 && token.back() == '*' && is_ascii_digit(static_cast<unsigned char>(token[token.size() - 2])))
    token.remove_suffix(1);
  return token;
}

// Compares glyph addresses, not characters, so both lists must refer to the same page data.
bool contains(const GlyphRefs& glyphs, GlyphRef g) { return std::find(glyphs.begin(), glyphs.end(), g) != glyphs.end(); }

// The rectangle nearest in x among those around the symbol, or null.
const FilledRect* sibling_swatch(const RectRefs& rects, const PageGlyph& symbol) {
  const FilledRect* best = nullptr;
  float best_dx = 0;
  for (const FilledRect* r : rects) {
    const float dx = std::fabs(symbol.x - centre_x(*r));
    // Written as a negated test so that a rectangle with a non-number coordinate is skipped. On
    // equal distance the earlier rectangle stays.
    if (!(std::fabs(centre_y(*r) - symbol.y) <= kSiblingSwatchDy && dx <= kSiblingSwatchDx)) continue;
    if (!best || dx < best_dx) {
      best = r;
      best_dx = dx;
    }
  }
  return best;
}

// The sibling row of one digit run, or none.
std::optional<LegendRow> sibling_row(const GlyphRefs& line, const GlyphRefs& ordered, const GlyphRefs& run,
                                     const std::vector<const GlyphRefs*>& claimed, const RectRefs& rects,
                                     const std::set<std::string>& known_keys) {
  const std::string text = glyph_list_text(run);
  // Numbers of earlier rows are refused here, which also drops the claimed runs themselves when
  // the caller offers them.
  if (!is_thread_number(text) || known_keys.count(number_key(text))) return std::nullopt;
  const float first_x = run.front()->x, last_x = run.back()->x;

  GlyphRef left = nullptr, right = nullptr;
  // The direct neighbours are sought in the whole line, white space included. A number right after
  // "(" or enclosed in "[" and "]" is an aside in the text and starts no row.
  for (GlyphRef g : line) {
    if (g->x < first_x && (!left || g->x >= left->x)) left = g;
    if (g->x > last_x && (!right || g->x < right->x)) right = g;
  }
  if (left && left->code_point == '(') return std::nullopt;
  if (left && left->code_point == '[' && right && right->code_point == ']') return std::nullopt;

  const std::size_t m = run.size();
  if (m < 2 || ordered.empty()) return std::nullopt;
  // The advance is the mean step between digits and the unit for the gap tests below. Digits at
  // 100, 106 and 112 give 6, so the symbol must stand at least 6.6 before x 100, and a gap of 21
  // counts as wide.
  const float advance = m >= 3 ? (last_x - first_x) / static_cast<float>(m - 1) : last_x - first_x;
  if (!(advance > 0)) return std::nullopt;

  // The run's first digit is looked up by address in the x-sorted line without white space, so the
  // entry before it is the nearest visible glyph. A number that opens the line has no symbol and
  // gives no row.
  const auto at = std::find(ordered.begin(), ordered.end(), run.front());
  if (at == ordered.end() || at == ordered.begin()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(at - ordered.begin());
  const PageGlyph& symbol = *ordered[i - 1];
  // The candidate must stand alone: without a wide gap before it, it would be the last letter of
  // the previous column's name. The first glyph of the line needs no such gap.
  if (i >= 2 && !(symbol.x - ordered[i - 2]->x >= kSiblingGapAdvances * advance)) return std::nullopt;
  if (first_x - symbol.x < kSymbolMinAdvances * advance) return std::nullopt;
  // A digit of a number that already has its row must not serve as the symbol of the next one.
  for (const GlyphRefs* c : claimed)
    if (contains(*c, &symbol)) return std::nullopt;
  if (!is_alphanumeric(symbol.code_point) && !is_symbol_like(symbol.code_point)) return std::nullopt;

  // The name runs until the first wide gap, or to the end of the line. The search starts from the
  // last digit, so a wide gap right after the number leaves the name empty and the run is refused.
  float name_end = kInfinity;
  float previous = last_x;
  for (GlyphRef g : ordered) {
    if (!(g->x > last_x)) continue;
    if (g->x - previous >= kSiblingGapAdvances * advance) {
      name_end = g->x;
      break;
    }
    previous = g->x;
  }
  // Collected from the full line rather than the list without white space, so that the spaces
  // between the words of the name survive.
  GlyphRefs name_glyphs;
  for (GlyphRef g : line)
    if (g->x > last_x && g->x < name_end) name_glyphs.push_back(g);
  sort_glyphs_by_x(name_glyphs);
  const std::string name(trim_unicode_white_space(glyph_list_text(name_glyphs)));
  if (name.empty() || !holds_alphabetic(name)) return std::nullopt;
  if (is_legend_boilerplate(symbol.code_point, name, text)) return std::nullopt;

  LegendRow row;
  row.number = text;
  row.name = name;
  row.code_point = symbol.code_point;
  // A rectangle near the symbol gives the thread's colour; failing that, the symbol's own ink
  // does, and has_swatch is left unset.
  if (const FilledRect* swatch = sibling_swatch(rects, symbol)) {
    row.r = swatch->r;
    row.g = swatch->g;
    row.b = swatch->b;
    row.has_swatch = true;
  } else {
    row.r = symbol.r();
    row.g = symbol.g();
    row.b = symbol.b();
  }
  return row;
}

// A group of neighbouring rectangles on one line.
struct Swatch {
  // The horizontal extent of the whole group, the distinct image sources among its members, and
  // the member whose colour stands for it. The representative is set for every finished group,
  // since a group starts with one rectangle.
  float left = 0, right = 0;
  std::vector<std::uint32_t> sources;
  const FilledRect* representative = nullptr;
};

bool is_image_rect(const FilledRect& r) { return r.source != kPathFillSource; }

bool same_box(const FilledRect& a, const FilledRect& b) {
  // The tolerance is a tenth of the longest side of either box: for 20 by 20 and 19 by 18 it is 2,
  // and they count as the same box if their corners also lie within 2 of each other.
  const float side = std::max({a.width, a.height, b.width, b.height});
  const float t = 0.1f * side;
  return std::fabs(a.x - b.x) <= t && std::fabs(a.y - b.y) <= t && std::fabs(a.width - b.width) <= t &&
         std::fabs(a.height - b.height) <= t;
}

// Whether `candidate` takes over as the swatch's colour from `current`: an
// image over a path fill of the same box, else the strictly larger area.
bool replaces(const FilledRect& current, const FilledRect& candidate) {
  if (same_box(current, candidate)) {
    if (is_image_rect(candidate) && !is_image_rect(current)) return true;
    if (!is_image_rect(candidate) && is_image_rect(current)) return false;
  }
  // Equal areas keep the current rectangle, so the leftmost wins. The negated form lets the
  // candidate in when either area is a non-number.
  return !(current.width * current.height >= candidate.width * candidate.height);
}

std::vector<Swatch> group_swatches(RectRefs rects) {
  // Joining looks only at the latest group, so the rectangles must come in x order. The stable
  // sort keeps drawing order among equal positions, which decides ties for the representative.
  std::stable_sort(rects.begin(), rects.end(),
                   [](const FilledRect* a, const FilledRect* b) { return total_order_less(a->x, b->x); });
  std::vector<Swatch> swatches;
  std::vector<RectRefs> members;
  float widest = 0;
  for (const FilledRect* r : rects) {
    // The allowed gap grows with the widest member so far. After a rectangle from 10 to 20,
    // another 10 wide joins at x 25, since the limit is 26, but starts a new swatch at x 27.
    if (!swatches.empty() && r->x <= swatches.back().right + kSwatchJoinShare * std::max(widest, r->width)) {
      swatches.back().right = std::max(swatches.back().right, r->x + r->width);
      members.back().push_back(r);
    } else {
      swatches.push_back(Swatch{r->x, r->x + r->width, {}, nullptr});
      members.push_back({r});
      widest = 0;
    }
    // A non-number width is kept out, as it would spoil the gap test for the rest of the group.
    if (!std::isnan(r->width)) widest = std::max(widest, r->width);
  }
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    Swatch& s = swatches[i];
    for (const FilledRect* r : members[i]) {
      if (is_image_rect(*r) && std::find(s.sources.begin(), s.sources.end(), r->source) == s.sources.end())
        s.sources.push_back(r->source);
      if (!s.representative || replaces(*s.representative, *r)) s.representative = r;
    }
  }
  return swatches;
}

// The band starts of the swatches over the line's glyphs in x order.
std::vector<float> band_starts(const std::vector<Swatch>& swatches, const GlyphRefs& by_x) {
  // One start per swatch, in the same order. The first band reaches to the left without limit, so
  // text before the first swatch belongs to it.
  std::vector<float> starts;
  for (std::size_t k = 0; k < swatches.size(); ++k) {
    if (k == 0) {
      starts.push_back(-kInfinity);
      continue;
    }
    const float left = swatches[k].left;
    // The floor keeps the reach above zero for a swatch without width.
    const float d = std::max(swatches[k].right - left, std::numeric_limits<float>::min());
    float start = left;
    for (std::size_t j = 0; j < by_x.size(); ++j) {
      const float x = by_x[j]->x;
      if (!(x < left && left - x <= 1.5f * d)) continue;
      // A band is stretched left to a glyph that opens a new piece of text just before the swatch,
      // such as a symbol printed there. For a swatch from 200 to 220, a glyph at 185 whose
      // predecessor is at 150 moves the start to 185; with a predecessor at 180 it does not.
      if (j == 0 || x - by_x[j - 1]->x >= d) start = std::min(start, x);
    }
    starts.push_back(start);
  }
  return starts;
}

struct NumberAndName {
  std::string number;
  std::string name;
  // Set when the number carries letters or a word before it. The word is stored in brand_word only
  // if it was a token of its own, and it may be no known brand, so the caller tests it.
  bool branded = false;
  std::optional<std::string> brand_word;
};

// Named codes hold no digit and are passed over here. A first token that fits is the number by
// itself; a later one needs a short word before it.
std::optional<NumberAndName> number_by_digits(const std::vector<std::string>& tokens) {
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    const std::string token(without_number_mark(tokens[j]));
    if (!holds_ascii_digit(token) || !is_thread_number(token)) continue;
    if (j == 0) {
      const bool lettered = std::any_of(token.begin(), token.end(),
                                        [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
      return NumberAndName{token, join_words(tokens, 1), lettered, std::nullopt};
    }
    // "Anchor 403 Black" gives the number "Anchor 403" and the name "Black". Words before the
    // brand position are dropped.
    if (is_short_ascii_word(tokens[j - 1])) return NumberAndName{tokens[j - 1] + " " + token, join_words(tokens, j + 1), true, tokens[j - 1]};
  }
  return std::nullopt;
}

std::optional<NumberAndName> number_by_named_code(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return std::nullopt;
  const bool has_brand = is_brand_word(tokens[0]);
  const std::size_t start = has_brand ? 1 : 0;
  if (start >= tokens.size() || !is_named_thread_code(tokens[start])) return std::nullopt;
  // After the code only further named codes may follow, as in "Blanc White". Any other word
  // rejects the text, so a sentence that starts with "White" makes no row.
  for (std::size_t k = start + 1; k < tokens.size(); ++k) {
    const std::string later = ascii_lower(trim_unicode_white_space(tokens[k]));
    if (later != "ecru" && later != "blanc" && later != "white") return std::nullopt;
  }
  NumberAndName out;
  out.number = has_brand ? tokens[0] + " " + tokens[start] : tokens[start];
  out.name = join_words(tokens, start + 1);
  out.branded = has_brand;
  if (has_brand) out.brand_word = tokens[0];
  return out;
}

bool is_strand_count(const std::string& token) { return token.size() == 1 && token[0] >= '1' && token[0] <= '6'; }

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number and name of a swatch's text. A legend table with a strands
// column prints the strand count before the code (2 310 Black, 2 DMC Blanc
// White) and counts after the name (stitches, skeins): the count before is
// no code when a code follows it, and the counts after belong to no name.
std::optional<NumberAndName> swatch_number_and_name(std::vector<std::string> tokens) {
  // A named code joined to the brand by a hyphen (DMC-White) is the brand
  // and the code.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::size_t joined = brand_joiner_length(tokens[i]);
    if (joined == 0 || !is_named_thread_code(std::string_view(tokens[i]).substr(joined))) continue;
    // The code is copied out before the token is cut, since the cut discards it. "DMC-White"
    // becomes "DMC" and "White"; the index then skips the new token. "DMC-310" is left joined, as
    // 310 is no named code.
    std::string code = tokens[i].substr(joined);
    tokens[i].resize(joined - 1);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(code));
    ++i;
  }
  if (tokens.size() >= 2 && is_strand_count(tokens[0])) {
    // Works on a copy, so the original tokens are still there if no code follows. "2 310 Black 120
    // 1" becomes "310 Black"; at least one token is always left.
    std::vector<std::string> rest(tokens.begin() + 1, tokens.end());
    while (rest.size() > 1 && all_ascii_digits(rest.back())) rest.pop_back();
    // The token after the count decides: one with a digit must be a thread number, a brand word
    // must be followed by a number or named code, and anything else must be a named code.
    const bool code_follows = holds_ascii_digit(rest.front()) ? is_thread_number(without_number_mark(rest.front()))
                              : rest.size() >= 2 && is_brand_word(rest.front())
                                  ? is_thread_number(without_number_mark(rest[1])) || is_named_thread_code(rest[1])
                                  : is_named_thread_code(rest.front());
    if (code_follows) {
      if (auto parts = number_by_digits(rest)) return parts;
      // A brand word and a named code in the code column: the name column
      // after them holds what it holds (DMC Ecru Ecru/off-white).
      if (rest.size() >= 2 && is_brand_word(rest[0]) && is_named_thread_code(rest[1])) {
        return NumberAndName{rest[0] + " " + rest[1], join_words(rest, 2), true, rest[0]};
      }
      if (auto parts = number_by_named_code(rest)) return parts;
    }
  }
  // Without a strand count before a code, a leading digit is itself tried as the number.
  if (auto parts = number_by_digits(tokens)) return parts;
  return number_by_named_code(tokens);
}

// A row still waiting for the brand and for the check against known symbols. The line index and
// band limits let that last check find its glyphs again.
struct LegendEntry {
  LegendRow row;
  std::size_t line_index = 0;
  float band_start = 0, band_end = 0;
  bool bare = false;
};

float mean_y(const GlyphRefs& line) {
  // An empty line lies infinitely far away, so no rectangle at a finite height can fall within
  // reach of it.
  if (line.empty()) return kInfinity;
  double sum = 0;
  for (GlyphRef g : line) sum += g->y;
  return static_cast<float>(sum / static_cast<double>(line.size()));
}

void trace_swatch_entry(float row_y, const Swatch& s, float band_start, float band_end, const NumberAndName& parts) {
  if (!debug_switch_on(kDebugSwatch)) return;
  const FilledRect& c = *s.representative;
  write_legend_trace("[swatch] row_y=" + trace_one_decimal(row_y) + " block=[" + trace_one_decimal(s.left) + "," +
                     trace_one_decimal(s.right) + "] col=[" + trace_one_decimal(band_start) + "," +
                     trace_one_decimal(band_end) + "] color=#" + trace_colour_lower(c.r, c.g, c.b) +
                     " number=" + trace_escaped(parts.number) + " name=" + trace_escaped(parts.name));
}

}  // namespace

std::vector<LegendRow> read_sibling_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects,
                                         const std::vector<LegendRow>& rows_so_far, const ImportDeadline& deadline) {
  DeadlineProbe probe(deadline);
  std::set<std::string> known_keys;
  // One number may have rows with several symbols, so the pair is the key; walking from (key, 0)
  // visits them together.
  std::set<std::pair<std::string, std::uint32_t>> symbol_keys;  // (number key, symbol) of rows with a symbol
  for (const LegendRow& row : rows_so_far) {
    known_keys.insert(number_key(row.number));
    if (row.code_point != kNoSymbol) symbol_keys.insert({number_key(row.number), row.code_point});
  }
  std::vector<LegendRow> out;
  for (const GlyphRefs& line : lines) {
    // When the deadline passes, this reader stops and returns the rows found so far, unlike the
    // swatch reader, which gives them up.
    if (probe.passed(line.size() + rects.size())) break;
    std::vector<GlyphRefs> runs = find_digit_runs(line);
    // A point or comma between the first and last digit marks an amount such as 1.5 or 1,250, not
    // a thread number.
    std::erase_if(runs, [&](const GlyphRefs& run) {
      const float a = run.front()->x, b = run.back()->x;
      return std::any_of(line.begin(), line.end(), [&](GlyphRef g) {
        return (g->code_point == '.' || g->code_point == ',') && g->x > a && g->x < b;
      });
    });
    std::set<std::uint32_t> line_code_points;
    for (GlyphRef g : line) line_code_points.insert(g->code_point);
    // Holds pointers into `runs`, so that list must not change from here on. A run is claimed when
    // an earlier row has its number and that row's symbol also occurs on this line; a line with no
    // claimed run is not read.
    std::vector<const GlyphRefs*> claimed;
    for (const GlyphRefs& run : runs) {
      const std::string key = number_key(glyph_list_text(run));
      for (auto it = symbol_keys.lower_bound({key, 0}); it != symbol_keys.end() && it->first == key; ++it) {
        if (line_code_points.count(it->second)) {
          claimed.push_back(&run);
          break;
        }
      }
    }
    if (claimed.empty()) continue;
    GlyphRefs ordered;
    for (GlyphRef g : line)
      if (!is_unicode_white_space(g->code_point)) ordered.push_back(g);
    sort_glyphs_by_x(ordered);
    for (const GlyphRefs& run : runs) {
      if (probe.passed(line.size())) break;
      if (auto row = sibling_row(line, ordered, run, claimed, rects, known_keys)) out.push_back(std::move(*row));
    }
  }
  return out;
}

std::vector<LegendRow> read_swatch_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects,
                                        const std::vector<LegendRow>& rows_so_far, const ImportDeadline& deadline) {
  if (rects.empty()) return {};
  DeadlineProbe probe(deadline);
  std::vector<float> line_y;
  line_y.reserve(lines.size());
  for (const GlyphRefs& line : lines) line_y.push_back(mean_y(line));

  std::vector<RectRefs> line_rects(lines.size());
  for (const FilledRect* r : rects) {
    // From here until the entries are complete, a passed deadline returns nothing: the brand
    // choice below counts over the whole legend and would be skewed by a part of it.
    if (probe.passed(lines.size())) return {};
    const float cy = centre_y(*r);
    std::size_t nearest = lines.size();
    float best = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const float d = std::fabs(cy - line_y[i]);
      // Takes the first distance that is a number, then only strictly smaller ones, so a rectangle
      // midway between two lines goes to the earlier. Each rectangle joins at most one line.
      if (nearest == lines.size() ? !std::isnan(d) : d < best) {
        nearest = i;
        best = d;
      }
    }
    if (nearest < lines.size() && best <= kSwatchLineReach) line_rects[nearest].push_back(r);
  }

  std::vector<LegendEntry> entries;
  std::size_t branded = 0;
  std::vector<std::string> brand_words;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const GlyphRefs& line = lines[li];
    if (line.empty() || line_rects[li].empty()) continue;
    if (probe.passed(line.size() * line_rects[li].size())) return {};
    const std::vector<Swatch> swatches = group_swatches(line_rects[li]);
    GlyphRefs by_x = line;
    sort_glyphs_by_x(by_x);
    const std::vector<float> starts = band_starts(swatches, by_x);
    for (std::size_t k = 0; k < swatches.size(); ++k) {
      const Swatch& s = swatches[k];
      const float band_start = starts[k];
      const float band_end = k + 1 < swatches.size() ? starts[k + 1] : kInfinity;
      const auto in_band = [&](GlyphRef g) { return band_start <= g->x && g->x < band_end; };
      // White space is never a symbol, though some producers map their text
      // font's space to a tab, a control character.
      bool symbol_in_band = false;
      for (std::size_t j = 0; j < by_x.size() && !symbol_in_band; ++j)
        symbol_in_band = in_band(by_x[j]) && is_symbol_like(by_x[j]->code_point) &&
                         !is_unicode_white_space(by_x[j]->code_point) && !is_number_mark(by_x, j);
      // A band with a chart symbol is no row for this reader, whose rows carry kNoSymbol.
      if (symbol_in_band) continue;
      // The number and name are read from the right edge of the swatch onward; glyphs before it
      // count only for the symbol tests.
      GlyphRefs text_glyphs;
      for (GlyphRef g : by_x)
        if (s.right <= g->x && g->x < band_end) text_glyphs.push_back(g);
      std::string text = glyphs_to_text(text_glyphs);
      // A remark in brackets ends the text: "310 Black (2 strands)" is read as "310 Black".
      if (const auto paren = text.find('('); paren != std::string::npos) text.resize(paren);
      const std::vector<std::string> tokens = collect_words(trim_unicode_white_space(text));
      if (tokens.empty()) continue;
      std::optional<NumberAndName> parts = swatch_number_and_name(tokens);
      if (!parts) continue;
      if (is_legend_boilerplate(kNoSymbol, parts->name, parts->number)) continue;
      // An empty name is allowed, but one without letters, such as a column of counts, is not.
      if (!parts->name.empty() && !holds_alphabetic(parts->name)) continue;
      // Must come before the parts are moved into the entry. It shows the number before a brand is
      // added, and the entry may still be dropped later.
      trace_swatch_entry(line_y[li], s, band_start, band_end, *parts);
      if (parts->branded) {
        ++branded;
        if (parts->brand_word && is_brand_word(*parts->brand_word)) brand_words.push_back(*parts->brand_word);
      }
      LegendEntry entry;
      entry.row.number = std::move(parts->number);
      entry.row.name = std::move(parts->name);
      entry.row.alternate_code_points = s.sources;
      entry.row.code_point = kNoSymbol;
      entry.row.r = s.representative->r;
      entry.row.g = s.representative->g;
      entry.row.b = s.representative->b;
      entry.row.has_swatch = true;
      entry.line_index = li;
      entry.band_start = band_start;
      entry.band_end = band_end;
      // Covers a lone "310" as well as a lone "Ecru": no brand or letters in the number and no
      // name after it.
      entry.bare = !parts->branded && entry.row.name.empty();
      entries.push_back(std::move(entry));
    }
  }

  // Bare named codes take the legend's brand, or go when too few entries
  // carry one to tell it.
  if (std::any_of(entries.begin(), entries.end(), [](const LegendEntry& e) { return e.bare; })) {
    // With fewer than two branded entries the bare ones go. With two or more but no separate brand
    // word, as when the numbers are B5200 and DMC-310, they stay unchanged.
    if (branded < 2) {
      std::erase_if(entries, [](const LegendEntry& e) { return e.bare; });
    } else if (!brand_words.empty()) {
      // Counted in list order; a word that reaches the best count so far
      // takes the lead, so among equally frequent words the last one wins.
      std::map<std::string, std::size_t> counts;
      std::string best;
      std::size_t best_count = 0;
      for (const std::string& word : brand_words) {
        const std::size_t count = ++counts[word];
        if (count >= best_count) {
          best = word;
          best_count = count;
        }
      }
      for (LegendEntry& e : entries)
        if (e.bare) e.row.number = best + " " + e.row.number;
    }
  }

  std::set<std::uint32_t> known_symbols;
  for (const LegendRow& row : rows_so_far)
    if (row.code_point != kNoSymbol) known_symbols.insert(row.code_point);
  std::vector<LegendRow> out;
  for (LegendEntry& e : entries) {
    const GlyphRefs& line = lines[e.line_index];
    // A letter or digit used as a chart symbol passes the symbol test above, so the band is
    // searched again for the symbols of earlier rows, and a match drops the entry as already read.
    const bool repeats = std::any_of(line.begin(), line.end(), [&](GlyphRef g) {
      return e.band_start <= g->x && g->x < e.band_end && known_symbols.count(g->code_point);
    });
    if (!repeats) out.push_back(std::move(e.row));
  }
  return out;
}

std::vector<LegendRow> read_colour_code_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects) {
  std::vector<LegendRow> out;
  for (const GlyphRefs& line : lines) {
    for (const RowToken& token : split_row_into_tokens(line)) {
      const auto colour = colour_code_of(token.text);
      if (!colour) continue;
      std::string number = token.text;
      // Upper case makes "#ef434e" and "#EF434E" one number, so the later of them is skipped as a
      // repeat.
      for (char& c : number) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
      if (std::any_of(out.begin(), out.end(), [&](const LegendRow& row) { return row.number == number; })) continue;
      LegendRow row;
      row.number = std::move(number);
      row.code_point = kNoSymbol;
      // The colour written in the code is the fallback when no rectangle fits; EF is 239 and gives
      // about 0.937.
      row.r = static_cast<float>((*colour)[0]) / 255.0f;
      row.g = static_cast<float>((*colour)[1]) / 255.0f;
      row.b = static_cast<float>((*colour)[2]) / 255.0f;
      row.has_swatch = true;
      // The swatch before the code, as drawn: the chart's cells are drawn
      // alike, whatever colour space turned the code into ink.
      const GlyphRef first = token.glyphs.front();
      const FilledRect* swatch = nullptr;
      for (const FilledRect* rect : rects) {
        // The gap runs from the rectangle's right edge to the code's first glyph; an overlap of up
        // to 1 is tolerated. Rectangles under 2 in either direction, such as ruled lines, are
        // passed over, and the nearest remaining one wins.
        const float gap = first->x - (rect->x + rect->width);
        if (!(std::fabs(rect->y + rect->height / 2 - first->y) <= kColourCodeSwatchRise && gap >= -1.0f &&
              gap <= kColourCodeSwatchReach && rect->width >= 2.0f && rect->height >= 2.0f)) {
          continue;
        }
        // Of swatches drawn at one place the last shows.
        if (!swatch || gap <= first->x - (swatch->x + swatch->width)) swatch = rect;
      }
      if (swatch) {
        row.r = swatch->r;
        row.g = swatch->g;
        row.b = swatch->b;
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace velmorin::pdf

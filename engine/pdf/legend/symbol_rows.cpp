/*
 * Reads legend entries that begin with a symbol glyph followed by a thread number and a name.
 * Lines are cut into stretches at wide gaps and each stretch is offered to parse_symbol_row, which
 * checks the symbol, then the text, then looks for a swatch. A stretch that fails may be joined
 * with the next one when a wide column gap has parted number and name. The colour is that of the
 * nearest suitable rectangle, else that of the symbol glyph.
 */
#include "engine/pdf/legend/symbol_rows.h"

#include <algorithm>
#include <string_view>

#include "engine/core/text.h"
#include "engine/core/utf8.h"

namespace velmorin::pdf {

namespace {

constexpr float kSegmentGap = 60.0f;
constexpr float kNameColumnReach = 120.0f;
// A rectangle larger than this in either direction is not taken for a swatch.
constexpr float kSwatchMaxSize = 30.0f;
// Measured on each axis from the symbol's position to the centre of the rectangle.
constexpr float kSwatchReach = 25.0f;

using CodePoints = std::vector<std::uint32_t>;

bool is_space(std::uint32_t c) { return is_unicode_white_space(c); }

void skip_white_space(const CodePoints& cps, std::size_t& pos) {
  while (pos < cps.size() && is_space(cps[pos])) ++pos;
}

// Moves `pos` only on a full match. `pos` must not be past the end, as the unsigned subtraction
// would wrap; the skip functions stop at the end and so keep to this.
bool match_literal(const CodePoints& cps, std::size_t& pos, std::string_view literal) {
  if (cps.size() - pos < literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i)
    if (cps[pos + i] != static_cast<unsigned char>(literal[i])) return false;
  pos += literal.size();
  return true;
}

// Advances past a run of ASCII digits; the run's length.
std::size_t skip_digits(const CodePoints& cps, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < cps.size() && is_ascii_digit(cps[pos])) ++pos;
  return pos - start;
}

std::uint32_t ascii_lower_cp(std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// 120w x 80h or 120 x 80 stitches from the start of the (lowered) list.
bool is_design_size_statement(const CodePoints& cps) {
  // Each form starts again at the first code point and ignores what follows its last word. "120 x
  // 80 stitches" fails the first form at the missing "w" and matches the second.
  const auto form = [&](bool with_units) {
    std::size_t pos = 0;
    if (skip_digits(cps, pos) == 0) return false;
    skip_white_space(cps, pos);
    if (with_units) {
      if (!match_literal(cps, pos, "w")) return false;
      skip_white_space(cps, pos);
    }
    if (!match_literal(cps, pos, "x")) return false;
    skip_white_space(cps, pos);
    if (skip_digits(cps, pos) == 0) return false;
    skip_white_space(cps, pos);
    return match_literal(cps, pos, with_units ? "h" : "stitches");
  };
  return form(true) || form(false);
}

std::string codepoints_to_text(const CodePoints& cps, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
  return out;
}

// Asks for a letter, so digits or punctuation after a number do not pass as a name.
bool is_plausible_name(std::string_view name) { return !name.empty() && holds_alphabetic(name); }

struct NumberAndName {
  std::string number;
  std::string name;
};

// "2 DMC 310 Black", "2dmc-310 Black": a count and a brand before the number.
std::optional<NumberAndName> brand_form(const CodePoints& t) {
  // `t` is the text after the symbol. "2dmc-310 Black" gives count 2, brand "dmc", a skipped
  // hyphen, number "310" and name "Black"; the count and the brand are checked but not returned.
  std::size_t pos = 0;
  skip_white_space(t, pos);
  const std::size_t count = skip_digits(t, pos);
  if (count < 1 || count > 2 || pos >= t.size()) return std::nullopt;
  skip_white_space(t, pos);
  std::string brand;
  while (pos < t.size() && is_ascii_letter(t[pos])) brand.push_back(static_cast<char>(t[pos++]));
  if (!is_brand_word(brand)) return std::nullopt;
  skip_white_space(t, pos);
  if (pos < t.size() && (t[pos] == '-' || t[pos] == '.')) {
    ++pos;
    skip_white_space(t, pos);
  }
  const std::size_t start = pos;
  const std::size_t digits = skip_digits(t, pos);
  if (digits < 1 || digits > 5) return std::nullopt;
  // A number of zeros alone, such as "000", is refused, while "0310" passes here.
  if (std::all_of(t.begin() + static_cast<std::ptrdiff_t>(start), t.begin() + static_cast<std::ptrdiff_t>(pos),
                  [](std::uint32_t c) { return c == '0'; }))
    return std::nullopt;
  const auto rest = codepoints_to_text(t, pos, t.size());
  std::string name(trim_unicode_white_space(rest));
  if (!is_plausible_name(name)) return std::nullopt;
  return NumberAndName{codepoints_to_text(t, start, pos), std::move(name)};
}

std::optional<NumberAndName> plain_form(const CodePoints& t) {
  std::size_t pos = 0;
  skip_white_space(t, pos);
  const std::size_t start = pos;
  const std::size_t digits = skip_digits(t, pos);
  if (digits < 1 || digits > 5) return std::nullopt;
  // A leading zero is accepted only in numbers of four or five digits: "0310 Black" is read, "05
  // Black" is not.
  if (t[start] == '0' && digits < 4) return std::nullopt;
  // Taken before the asterisk is skipped, so the mark ends up in neither the number nor the name.
  const std::size_t number_end = pos;
  if (pos < t.size() && t[pos] == '*') ++pos;  // the number's asterisk mark (3894*)
  std::string name(trim_unicode_white_space(codepoints_to_text(t, pos, t.size())));
  if (!is_plausible_name(name)) return std::nullopt;
  return NumberAndName{codepoints_to_text(t, start, number_end), std::move(name)};
}

// A table printed in columns can leave more than the segment gap between a
// short thread number and its name (■ 22 | Alizarian): a stretch that is a
// symbol and a number alone is read with the next stretch when that one
// starts, within kNameColumnReach, with a letter. Both stretches are sorted
// by x already.
bool is_name_column_continuation(const GlyphRefs& stretch, const GlyphRefs& next) {
  if (stretch.size() < 2 || next.empty()) return false;
  bool digits = false;
  // Starts at 1 because glyph 0 is the symbol, which may be any character, even a digit.
  for (std::size_t i = 1; i < stretch.size(); ++i) {
    const std::uint32_t c = stretch[i]->code_point;
    if (is_ascii_digit(c)) digits = true;
    else if (!is_space(c)) return false;
  }
  if (!digits) return false;
  const auto first = std::find_if(next.begin(), next.end(), [](GlyphRef g) { return !is_space(g->code_point); });
  if (first == next.end() || !is_ascii_letter((*first)->code_point)) return false;
  // The distance runs from the position of the stretch's last glyph, not from its right edge, so
  // that glyph's width counts towards the reach.
  return (*first)->x - stretch.back()->x <= kNameColumnReach;
}

}  // namespace

// Takes the segment by value because it sorts it. Returns nothing unless a symbol standing apart
// is followed by a number and a name.
std::optional<LegendRow> parse_symbol_row(GlyphRefs segment, const RectRefs& rects) {
  if (segment.size() < 2) return std::nullopt;
  sort_glyphs_by_x(segment);
  const auto& symbol = *segment[0];
  const auto& second = *segment[1];
  // A glyph this close means the first one begins a word or number and is not a symbol. At a
  // height of 10 a second glyph 5 away rejects the segment and one 7 away does not.
  if (!is_space(second.code_point) && second.x - symbol.x < 0.6f * symbol.height()) return std::nullopt;

  const std::uint32_t c = symbol.code_point;
  // These code points count as white space, yet a chart font may draw a symbol with them, so they
  // are let through; other white space cannot be a symbol.
  const bool control_space = (c >= 0x09 && c <= 0x0D) || c == 0x85;
  if (is_space(c) && !control_space) return std::nullopt;
  const bool digit_symbol = is_ascii_digit(c);
  if (digit_symbol) {
    // A digit may be a chart symbol, but not when it opens a run of two or more digits, which is a
    // number.
    for (const auto& run : find_digit_runs(segment))
      if (run.size() >= 2 && run.front() == segment[0]) return std::nullopt;
  }

  CodePoints text;
  for (std::size_t i = 1; i < segment.size(); ++i) text.push_back(segment[i]->code_point);
  if (digit_symbol && !text.empty() && is_ascii_digit(text[0])) {
    // The symbol's digit is put back in front, as it would be the first digit of the size.
    CodePoints lowered{c};
    for (const auto cp : text) lowered.push_back(ascii_lower_cp(cp));
    if (is_design_size_statement(lowered)) return std::nullopt;
  }

  // The brand form has to come first: the plain form would read "2 DMC 310 Black" as number 2 with
  // the name "DMC 310 Black".
  auto parts = brand_form(text);
  if (!parts) parts = plain_form(text);
  if (!parts) return std::nullopt;

  LegendRow row;
  row.number = std::move(parts->number);
  row.name = std::move(parts->name);
  row.code_point = c;
  row.r = symbol.r();
  row.g = symbol.g();
  row.b = symbol.b();
  const FilledRect* best = nullptr;
  float best_distance = 0;
  for (const FilledRect* candidate : rects) {
    const FilledRect& rect = *candidate;
    // Written as a negated test so that a NaN size is rejected too; the reach test below does the
    // same for positions.
    if (!(rect.width <= kSwatchMaxSize && rect.height <= kSwatchMaxSize)) continue;
    // Near-white rectangles are passed over, so an entry with just a white swatch keeps the
    // glyph's colour and has_swatch is not set here.
    if (rect.r > 0.95f && rect.g > 0.95f && rect.b > 0.95f) continue;
    const float dx = symbol.x - (rect.x + 0.5f * rect.width);
    const float dy = symbol.y - (rect.y + 0.5f * rect.height);
    if (!(std::abs(dx) <= kSwatchReach && std::abs(dy) <= kSwatchReach)) continue;
    const float d = dx * dx + dy * dy;
    // Squared distances are enough for comparing, and on a tie the earlier rectangle stays.
    if (!best || d < best_distance) {
      best = &rect;
      best_distance = d;
    }
  }
  if (best) {
    row.r = best->r;
    row.g = best->g;
    row.b = best->b;
    row.has_swatch = true;
  }
  return row;
}

std::vector<LegendRow> symbol_rows_from_lines(const std::vector<GlyphRefs>& lines,
                                              const RectRefs& rects) {
  std::vector<LegendRow> rows;
  for (const auto& line : lines) {
    auto segments = split_line_at_gaps(line, kSegmentGap);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (auto row = parse_symbol_row(segments[i], rects)) {
        rows.push_back(std::move(*row));
        continue;
      }
      if (i + 1 < segments.size() && is_name_column_continuation(segments[i], segments[i + 1])) {
        GlyphRefs joined = segments[i];
        joined.insert(joined.end(), segments[i + 1].begin(), segments[i + 1].end());
        if (auto row = parse_symbol_row(std::move(joined), rects)) {
          rows.push_back(std::move(*row));
          // The next stretch has been used up as the name and must not be read again. When the
          // joined text does not parse, `i` is left alone and that stretch still gets its own
          // turn.
          ++i;
        }
      }
    }
  }
  return rows;
}

}  // namespace velmorin::pdf

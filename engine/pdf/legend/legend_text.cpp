/*
 * Turns positioned page glyphs into strings, tokens and digit runs, and decides which strings are
 * thread numbers, brand words, symbols or legal small print. The splitting functions share one
 * method: sort by x, take the median step between neighbours, and cut where a step exceeds a
 * multiple of it, so the limits follow the size of the print. The table reader combines the runs
 * and tokens with the classifying tests to build rows; separate steps tidy the names and drop
 * duplicates. Glyph lists hold pointers, so the page's glyphs must outlive the runs and tokens
 * made from them.
 */
#include "engine/pdf/legend/legend_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/palettes.h"
#include "engine/core/text.h"
#include "engine/core/utf8.h"

namespace velmorin::pdf {

void sort_total_order(std::vector<float>& values) {
  // Each value is sorted as its total-order key, one integer per bit
  // pattern, so that a comparison is one of integers. Equal keys are equal
  // bits, so the sorted bits are the same.
  std::vector<std::int32_t> keys(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) keys[i] = total_order_key(values[i]);
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = from_total_order_key(keys[i]);
}

// Expects ascending input. Each value is compared with the last one kept, not with its neighbour,
// so a chain of small steps cannot merge without end: with tolerance 2, the values 0, 1.5, 3 give
// 0 and 3.
std::vector<float> merge_sorted(const std::vector<float>& sorted, float tolerance) {
  std::vector<float> kept;
  for (float value : sorted) {
    if (kept.empty() || std::fabs(value - kept.back()) > tolerance) kept.push_back(value);
  }
  return kept;
}

namespace {

// For an even count this is the higher of the two middle values: four steps give index 2. The list
// must not be empty, as the middle is dereferenced unchecked; the callers test the size first.
float median_upper(std::vector<float> steps) {
  // Only the middle place is read: it holds the same bits whether the rest
  // is sorted or only split round it, as the order tells every pattern apart.
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end(), [](float a, float b) { return total_order_less(a, b); });
  return *middle;
}

bool is_white(const PageGlyph& g) { return is_unicode_white_space(g.code_point); }

bool is_ascii_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii_letter_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first word of the palette name when it is a brand word, else empty.
std::string_view palette_brand_word(std::string_view name) {
  // Brand names are ASCII; a first word holding anything else is refused below.
  const auto word = name.substr(0, name.find_first_of(" \t\n\v\f\r"));
  if (word.size() < 3) return {};
  if (!std::all_of(word.begin(), word.end(), is_ascii_letter_char)) return {};
  return word;
}

// Decodes the text into code points; malformed bytes become U+FFFD.
std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  while (!text.empty()) {
    // A malformed sequence gives one U+FFFD per byte skipped, and each pass removes at least one
    // byte, so the loop ends on any input.
    if (const auto s = decode_utf8(text)) {
      out.push_back(s->value);
      text.remove_prefix(std::max<std::size_t>(s->length, 1));
    } else {
      out.push_back(0xFFFD);
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

// Takes the glyphs in the order given and puts a space where the step to the next one is wide.
// White space glyphs are copied too, so one beside a wide step gives two spaces; callers trim or
// split the result.
std::string glyphs_to_text(const GlyphRefs& glyphs) {
  std::vector<float> steps;
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    const float step = glyphs[i]->x - glyphs[i - 1]->x;
    if (step > 0) steps.push_back(step);
  }
  const bool by_median = steps.size() >= 3;
  // With steps 5, 5, 5, 10 the median is 5 and the threshold 9, so only the last step gives a
  // space. Fewer than three forward steps make no useful median, and the glyph height decides
  // instead.
  const float threshold = by_median ? 1.8f * median_upper(steps) : 0.0f;
  std::string out;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) {
      const auto& prev = *glyphs[i - 1];
      const float x = glyphs[i]->x;
      if (by_median) {
        if (x - prev.x > threshold) out.push_back(' ');
      } else {
        const float t = 0.4f * prev.height();
        // The height part counts twice, once as an assumed glyph width and once as the gap, so a
        // space needs a step of about 0.8 of the height: 8 for a glyph 10 high.
        if (x - (prev.x + t) >= t) out.push_back(' ');
      }
    }
    append_utf8(out, glyphs[i]->code_point);
  }
  return out;
}

void glyph_list_text(const GlyphRefs& glyphs, std::string& out) {
  for (const auto* g : glyphs) append_utf8(out, g->code_point);
}

std::string glyph_list_text(const GlyphRefs& glyphs) {
  std::string out;
  glyph_list_text(glyphs, out);
  return out;
}

// The total order gives even NaN a fixed place, which keeps the comparison valid for the sort;
// glyphs at equal x keep their input order.
void sort_glyphs_by_x(GlyphRefs& glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(), [](GlyphRef a, GlyphRef b) { return total_order_less(a->x, b->x); });
}

// White space glyphs end a token and belong to none, so a token's text holds exactly one code
// point per glyph. The table reader relies on this when it cuts an ASCII prefix from the text and
// the same count from the glyphs.
std::vector<RowToken> split_row_into_tokens(const GlyphRefs& row) {
  GlyphRefs sorted = row;
  sort_glyphs_by_x(sorted);
  std::vector<float> steps;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Near-zero steps, as between overprinted glyphs, and steps of 50 or more, as between columns,
    // would pull the median away from the letter spacing.
    const float s = std::fabs(sorted[i]->x - sorted[i - 1]->x);
    if (s > 0.1f && s < 50.0f) steps.push_back(s);
  }
  float gap = 18.0f;
  if (steps.size() == 1) gap = std::max(3.0f * steps[0], 8.0f);
  // Steps 5, 5, 6, 20 have the upper median 6, so the gap is 18 and the row is cut at the step of
  // 20. The floor of 8 keeps tightly set text from being cut at small irregularities.
  if (steps.size() >= 2) gap = std::max(3.0f * median_upper(steps), 8.0f);

  std::vector<RowToken> tokens;
  GlyphRefs current;
  const auto close = [&] {
    // Nothing to close after a cut followed by white space, or between two spaces, so no empty
    // token arises.
    if (current.empty()) return;
    RowToken token;
    token.text = glyph_list_text(current);
    token.glyphs = std::move(current);
    tokens.push_back(std::move(token));
    current.clear();
  };
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i]->x - sorted[i - 1]->x > gap) close();
    if (is_white(*sorted[i]))
      close();
    else
      current.push_back(sorted[i]);
  }
  close();
  return tokens;
}

std::vector<GlyphRefs> find_digit_runs(const GlyphRefs& glyphs) {
  GlyphRefs digits;
  for (const auto* g : glyphs)
    if (is_ascii_digit(g->code_point)) digits.push_back(g);
  // A row with one digit gives no run; the table reader adds such a digit itself when a brand
  // stands just before it.
  if (digits.size() < 2) return {};
  sort_glyphs_by_x(digits);
  std::vector<float> steps;
  for (std::size_t i = 1; i < digits.size(); ++i) {
    const auto& a = *digits[i - 1];
    const auto& b = *digits[i];
    const float dx = b.x - a.x;
    if (std::fabs(b.y - a.y) < 2.0f && dx > 0.5f && dx < 30.0f) steps.push_back(dx);
  }
  const float limit = steps.empty() ? 9.0f : 1.5f * median_upper(steps);
  std::vector<GlyphRefs> runs;
  for (const auto* d : digits) {
    if (!runs.empty()) {
      const auto* last = runs.back().back();
      const bool apart = std::fabs(d->x - last->x) > limit || std::fabs(d->y - last->y) > 2.0f;
      if (!apart) {
        runs.back().push_back(d);
        continue;
      }
    }
    runs.push_back({d});
  }
  return runs;
}

bool is_named_thread_code(std::string_view text) {
  const auto t = ascii_lower(trim_unicode_white_space(text));
  return t == "ecru" || t == "blanc" || t == "white";
}

// Accepts a named code, plain digits (310), one letter and digits (B5200), or 2 to 12 letters, at
// most one hyphen or point, and digits (ANC-2). Letters without digits fail unless they are a
// named code.
bool is_thread_number(std::string_view text) {
  const auto t = trim_unicode_white_space(text);
  if (t.empty()) return false;
  if (is_named_thread_code(t)) return true;
  if (is_ascii_digits(t)) return true;
  if (t.size() >= 2 && is_ascii_letter_char(t[0]) && is_ascii_digits(t.substr(1))) return true;
  std::size_t k = 0;
  while (k < t.size() && is_ascii_letter_char(t[k])) ++k;
  // A single letter gets here only when something other than digits follows it, as in A-12, and is
  // refused.
  if (k < 2 || k > 12) return false;
  auto rest = t.substr(k);
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '.')) rest.remove_prefix(1);
  return is_ascii_digits(rest);
}

bool is_alphabetic(std::uint32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp);
  // U+00AA is the first alphabetic character past ASCII, and the upper bound keeps the cast to
  // ICU's signed type in range.
  return cp >= 0xAA && cp <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

// Counts letter-like and other numbers as well as decimal digits, so a Roman numeral character or
// a fraction such as ½ is numeric.
bool is_numeric(std::uint32_t cp) {
  if (cp < 0x80) return is_ascii_digit(cp);
  if (cp > 0x10FFFF) return false;
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool holds_alphabetic(std::string_view text) {
  const auto cps = code_points(text);
  return std::any_of(cps.begin(), cps.end(), [](std::uint32_t c) { return is_alphabetic(c); });
}

bool holds_alphanumeric(std::string_view text) {
  const auto cps = code_points(text);
  return std::any_of(cps.begin(), cps.end(), [](std::uint32_t c) { return is_alphanumeric(c); });
}

bool is_lettered_thread_code(std::string_view text) { return is_thread_number(text) && holds_alphabetic(text); }

// Compares the whole text without trimming, so callers pass a trimmed word. The brand words are
// the first words of the palette names, which means a new palette can change what counts as a
// brand.
bool is_brand_word(std::string_view text) {
  if (text.size() < 3) return false;
  for (const auto& palette : thread_palettes()) {
    const auto word = palette_brand_word(palette.name);
    if (!word.empty() && ascii_equal_ignoring_case(word, text)) return true;
  }
  return false;
}

std::string_view brand_of_abbreviation(std::string_view text) {
  // Abbreviations pattern programs print before a thread number.
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {{"ANC", "Anchor"}};
  for (const auto& [abbreviation, brand] : kAbbreviations) {
    if (ascii_equal_ignoring_case(abbreviation, text)) return brand;
  }
  return {};
}

// Takes exactly a number sign and six hex digits: #1A2B3C gives 26, 43, 60. The three-digit short
// form is refused by the length test.
std::optional<std::array<std::uint8_t, 3>> colour_code_of(std::string_view number) {
  const std::string_view t = trim_unicode_white_space(number);
  if (t.size() != 7 || t.front() != '#') return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = digit(t[1 + 2 * i]), low = digit(t[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

bool names_a_brand(std::string_view text) { return is_brand_word(text) || !brand_of_abbreviation(text).empty(); }

// Counts the hyphen in: ANC-2 gives 4, the offset of the code. Zero means no brand before a
// hyphen, or nothing after it. Accepted brands are ASCII, so the byte count is also a glyph count.
std::size_t brand_joiner_length(std::string_view text) {
  const std::size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos || hyphen == 0 || hyphen + 1 >= text.size()) return 0;
  return names_a_brand(text.substr(0, hyphen)) ? hyphen + 1 : 0;
}

bool is_symbol_like(std::uint32_t c) {
  // Control and private use characters are where symbol fonts often put their shapes. This test
  // comes before the one for white space, so a tab counts as symbol-like here and callers that
  // mind must exclude it themselves.
  if (c < 0x20 || (c >= 0xE000 && c <= 0xF8FF)) return true;
  if (is_ascii_letter(c) || is_ascii_digit(c)) return false;
  if (is_alphabetic(c) || is_numeric(c)) return false;
  if (is_unicode_white_space(c)) return false;
  switch (c) {
    // Punctuation common in names and numbers is no symbol; other marks, such as * or +, are.
    case '!': case '"': case '&': case '\'': case '(': case ')': case ',':
    case '-': case '.': case '/': case ':': case ';': case '?':
      return false;
    default:
      return true;
  }
}

bool is_legend_boilerplate(std::uint32_t code_point, std::string_view name, std::string_view number) {
  if (code_point == 0xA9 || code_point == 0xAE || code_point == 0x2122) return true;
  const auto lower = ascii_lower(name);
  for (const std::string_view needle :
       {"rights reserved", "rights ", "reserved", "copyright", "all right", "etsy", "designer"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  // A bare four-digit number from 1900 to 2099 is taken for a year, while 1899 and 2100 pass. The
  // digit test comes first so that the conversion cannot throw.
  if (number.size() == 4 && is_ascii_digits(number)) {
    const int year = std::stoi(std::string(number));
    if (year >= 1900 && year <= 2099) return true;
  }
  return false;
}

void append_alnum_upper(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      out.push_back(c);
    else if (c >= 'a' && c <= 'z')
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    else if (c >= 'A' && c <= 'Z')
      out.push_back(c);
  }
}

// Makes spellings comparable: "b-5200" and "B5200" both give B5200. A number without ASCII letters
// or digits gives an empty key, which the duplicate test treats as no number.
std::string number_key(std::string_view number) {
  std::string key;
  append_alnum_upper(number, key);
  return key;
}

// Joins the words by single spaces, so "-  Dark   Red" becomes "Dark Red"; a dash after the first
// word stays.
void tidy_row_names(std::vector<LegendRow>& rows) {
  for (LegendRow& row : rows) {
    std::string tidy;
    for (const std::string& word : collect_words(row.name)) {
      // A lone dash or colon first parts the name from the number.
      if (tidy.empty() && (word == "-" || word == "\u2013" || word == "\u2014" || word == ":")) continue;
      if (!tidy.empty()) tidy.push_back(' ');
      tidy += word;
    }
    row.name = std::move(tidy);
  }
}

std::vector<GlyphRefs> split_line_at_gaps(GlyphRefs line, float gap) {
  // An empty line comes back as one empty segment, so callers can't assume that a segment has a
  // first glyph.
  if (line.size() < 2) return {std::move(line)};
  sort_glyphs_by_x(line);
  std::vector<GlyphRefs> segments{{line[0]}};
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i]->x - line[i - 1]->x > gap) segments.emplace_back();
    segments.back().push_back(line[i]);
  }
  return segments;
}

namespace {

// Rows with different symbols are never duplicates. With the same symbol, exactly equal colours
// suffice even if the numbers differ; with unequal colours, both the number key and the name must
// agree.
bool is_duplicate(const LegendRow& existing, const LegendRow& incoming, const std::string& incoming_key) {
  if (existing.code_point != incoming.code_point) return false;
  const auto existing_key = number_key(existing.number);
  // Rows without a symbol all share this code point, so it tells nothing apart. Where both have
  // alternates, the number alone decides and equal colours no longer make a duplicate.
  if (incoming.code_point == kNoSymbol && !existing.alternate_code_points.empty() &&
      !incoming.alternate_code_points.empty() && (!existing_key.empty() || !incoming_key.empty()))
    return existing_key == incoming_key;
  if (existing.r == incoming.r && existing.g == incoming.g && existing.b == incoming.b) return true;
  return !incoming_key.empty() && existing_key == incoming_key &&
         ascii_equal_ignoring_case(trim_unicode_white_space(existing.name), trim_unicode_white_space(incoming.name));
}

}  // namespace

// The earlier row wins and nothing is merged into it. Rows just appended are compared too, so
// duplicates inside the incoming list are dropped as well.
void append_new_legend_rows(std::vector<LegendRow>& rows, std::vector<LegendRow> incoming) {
  for (auto& row : incoming) {
    const auto key = number_key(row.number);
    const bool dup = std::any_of(rows.begin(), rows.end(), [&](const LegendRow& e) { return is_duplicate(e, row, key); });
    if (!dup) rows.push_back(std::move(row));
  }
}

// The pointers refer to the caller's vector and hold only while it lives and is not reallocated.
RectRefs rect_refs(const std::vector<FilledRect>& rects) {
  RectRefs refs;
  refs.reserve(rects.size());
  for (const auto& r : rects) refs.push_back(&r);
  return refs;
}

std::vector<std::string> collect_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scalar = decode_utf8(text.substr(pos));
    // A malformed byte is kept in its word unchanged, unlike in the decoding to code points, which
    // replaces it.
    const std::size_t length = scalar ? scalar->length : 1;
    if (scalar && is_unicode_white_space(scalar->value)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text.substr(pos, length));
    }
    pos += length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace velmorin::pdf

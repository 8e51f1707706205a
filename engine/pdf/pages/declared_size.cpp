/*
 * Finds sizes in stitches, such as "120w x 80h", in the text drawn on pages. find_declared_size
 * puts each page's glyphs in reading order, cuts them into lines where y moves by more than the
 * tolerance, and passes every line that is not blank to declared_sizes_in_line. That scanner looks
 * for a number, a separator and a second number, with W or H markers allowed after the numbers.
 * The result holds a size once, in the order of first appearance over all pages.
 */
#include "engine/pdf/pages/declared_size.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/core/text.h"

namespace velmorin {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// U+00AA is the lowest alphabetic code point outside ASCII, so the property lookup is skipped
// below it; both callers test the ASCII letters on their own.
bool is_alphabetic(char32_t c) { return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_space(char32_t c) { return is_unicode_white_space(c); }
// Characters that tie a digit run to more text, as in "3.5", "1,200" or "1/2"; a run touching one
// of them is not a whole number by itself.
bool is_number_end(char32_t c) { return c == ',' || c == '-' || c == '.' || c == '/'; }
bool is_separator(char32_t c) { return c == 'x' || c == 'X' || c == 0xD7; }

// A character that, before a digit, makes the digit part of a word.
bool is_word_char(char32_t c) { return is_ascii_alnum(c) || is_number_end(c) || is_alphabetic(c); }

// A character that, after a unit letter, makes the letter part of a word.
bool is_alnum_after_unit(char32_t c) {
  if (is_ascii_alnum(c)) return true;
  if (c < 0xAA) return false;
  if (is_alphabetic(c)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

enum class Marker { None, W, H };

struct Number {
  std::uint64_t value = 0;
  bool too_large = false;  // reached 2^32
  std::size_t end = 0;
};

Number read_number(std::u32string_view t, std::size_t at) {
  Number n;
  n.end = at;
  while (n.end < t.size() && is_digit(t[n.end])) {
    // Once the value reaches 2^32 it stops growing, so it cannot overflow 64 bits, but `end` still
    // moves past the remaining digits.
    if (!n.too_large) {
      n.value = n.value * 10 + (t[n.end] - '0');
      if (n.value >= (std::uint64_t{1} << 32)) n.too_large = true;
    }
    ++n.end;
  }
  return n;
}

std::size_t skip_space(std::u32string_view t, std::size_t at) {
  while (at < t.size() && is_space(t[at])) ++at;
  return at;
}

// The W or H marker after a number (white space allowed between), and the
// position after it; the position stays at `at` without one.
std::pair<Marker, std::size_t> read_marker(std::u32string_view t, std::size_t at) {
  const std::size_t p = skip_space(t, at);
  if (p >= t.size()) return {Marker::None, at};
  const char32_t c = t[p];
  const Marker m = (c == 'w' || c == 'W') ? Marker::W : (c == 'h' || c == 'H') ? Marker::H : Marker::None;
  if (m == Marker::None) return {Marker::None, at};
  // The letter must stand alone: in "120 wide" the W is followed by a letter and is no marker.
  if (p + 1 < t.size() && is_alnum_after_unit(t[p + 1])) return {Marker::None, at};
  return {m, p + 1};
}

// Whether the next word is a physical unit: "in", "cm", "mm" or an inch mark.
bool physical_unit_follows(std::u32string_view t, std::size_t at) {
  const std::size_t p = skip_space(t, at);
  std::string word;
  for (std::size_t i = p; i < t.size() && i < p + 6; ++i) {
    const char32_t c = t[i];
    word.push_back(c < 0x80 ? ascii_lower_char(static_cast<char>(c)) : '\x80');
  }
  if (!word.empty() && word[0] == '"') return true;
  // Only the start of the word is compared, so "inches" counts as "in" does.
  return word.starts_with("in") || word.starts_with("cm") || word.starts_with("mm");
}

bool contains_stitch(std::u32string_view t) {
  std::string lowered;
  lowered.reserve(t.size());
  // Characters outside ASCII all become one byte that matches no letter of the searched word.
  for (char32_t c : t) lowered.push_back(c < 0x80 ? ascii_lower_char(static_cast<char>(c)) : '\x80');
  return lowered.find("stitch") != std::string::npos;
}

void add_unique(std::vector<DeclaredSize>& list, DeclaredSize size) {
  if (std::find(list.begin(), list.end(), size) == list.end()) list.push_back(size);
}

// A float's position in the IEEE total order, as a signed integer.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // For a negative float the shift gives 0x7FFFFFFF, and the XOR then reverses the order of the
  // magnitudes; -0.0 becomes -1, just below the 0 of +0.0.
  return bits ^ static_cast<std::int32_t>((static_cast<std::uint32_t>(bits >> 31)) >> 1);
}

}  // namespace

std::vector<DeclaredSize> declared_sizes_in_line(std::u32string_view t) {
  std::vector<DeclaredSize> found;
  const bool has_stitch = contains_stitch(t);
  const std::size_t n = t.size();
  std::size_t o = 0;
  // Every pass that goes on leaves `o` further right, so the scan ends. A number may start only
  // where no word character stands before it, which keeps the 120 of "A120" out.
  while (true) {
    while (o < n && !(is_digit(t[o]) && (o == 0 || !is_word_char(t[o - 1])))) ++o;
    if (o >= n) break;
    const Number first = read_number(t, o);
    if (first.too_large) {
      // One step is enough: the following digits have a digit before them, so none of them can
      // start a number.
      ++o;
      continue;
    }
    if (first.end >= n) break;
    // In "3.5 x 4" the 3 is refused here, and the 5 cannot start a number because of the point
    // before it.
    if (is_number_end(t[first.end])) {
      ++o;
      continue;
    }
    const auto [first_marker, after_first] = read_marker(t, first.end);
    const std::size_t sep = skip_space(t, after_first);
    if (sep >= n || !is_separator(t[sep])) {
      o = std::max(after_first, o + 1);
      continue;
    }
    const std::size_t second_at = skip_space(t, sep + 1);
    if (second_at >= n || !is_digit(t[second_at]) || is_word_char(t[second_at - 1])) {
      o = sep + 1;
      continue;
    }
    const Number second = read_number(t, second_at);
    if (second.too_large || (second.end < n && is_number_end(t[second.end]))) {
      o = sep + 1;
      continue;
    }
    const auto [second_marker, after_second] = read_marker(t, second.end);
    // Resuming after the second number keeps it from being used twice: "10 x 20 x 30" is tried as
    // 10 by 20, and 30 is left without a partner.
    o = after_second;
    if (physical_unit_follows(t, after_second)) continue;
    const auto in_range = [](std::uint64_t v) { return v >= kDeclaredSizeMin && v <= kDeclaredSizeMax; };
    if (!in_range(first.value) || !in_range(second.value)) continue;
    // A bare pair could measure anything, so without a marker the line has to mention stitches.
    if (first_marker == Marker::None && second_marker == Marker::None && !has_stitch) continue;
    const auto a = static_cast<std::uint32_t>(first.value);
    const auto b = static_cast<std::uint32_t>(second.value);
    // The first marker decides, and the second only when the first is absent: "80h x 120w" has a =
    // 80 and b = 120 and gives 120 columns and 80 rows.
    const bool swapped = first_marker == Marker::H || (first_marker == Marker::None && second_marker == Marker::W);
    add_unique(found, swapped ? DeclaredSize{b, a} : DeclaredSize{a, b});
  }
  return found;
}

std::vector<DeclaredSize> find_declared_size(const std::vector<PageScan>& pages) {
  std::vector<DeclaredSize> result;
  // The glyphs in reading order: top line first (y descending, in the total
  // order of floats), left to right, content order among equal positions.
  // The order is one unsigned key, y's key inverted above x's, sorted
  // stably; pages drawn in reading order need no sort.
  const auto biased = [](float f) { return static_cast<std::uint32_t>(total_order_key(f)) ^ 0x80000000u; };
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::vector<std::pair<std::uint64_t, const pdf::PageGlyph*>> order;
  for (const PageScan& page : pages) {
    order.clear();
    order.reserve(page.glyphs.size());
    for (const pdf::PageGlyph& g : page.glyphs) {
      // Complementing y's key gives the higher glyph the smaller key, so y = 700 sorts before y =
      // 500 whatever their x.
      order.emplace_back((std::uint64_t{~biased(g.y)} << 32) | biased(g.x), &g);
    }
    if (!std::is_sorted(order.begin(), order.end(), by_key)) std::stable_sort(order.begin(), order.end(), by_key);
    std::u32string line;
    float line_y = 0;
    auto close_line = [&] {
      bool blank = true;
      for (char32_t c : line) blank = blank && is_space(c);
      if (!line.empty() && !blank) {
        for (const DeclaredSize& size : declared_sizes_in_line(line)) add_unique(result, size);
      }
      line.clear();
    };
    for (const auto& [key, g] : order) {
      // The comparison is with the line's first glyph, not the previous one, so small shifts
      // cannot add up and carry a line into the next.
      if (!line.empty() && std::fabs(g->y - line_y) <= kDeclaredLineTolerance) {
        line.push_back(g->code_point);
        continue;
      }
      close_line();
      line_y = g->y;
      line.push_back(g->code_point);
    }
    // No later glyph closes the page's last line, and closing it here also keeps text of two pages
    // from joining.
    close_line();
  }
  return result;
}

}  // namespace velmorin

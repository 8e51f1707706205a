#include "engine/pdf/interpreter/declared_size.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "engine/core/numeric.h"
#include "engine/core/text.h"

namespace velmorin {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alphabetic(char32_t c) { return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_space(char32_t c) { return is_unicode_white_space(c); }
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
  return word.starts_with("in") || word.starts_with("cm") || word.starts_with("mm");
}

bool contains_stitch(std::u32string_view t) {
  std::string lowered;
  lowered.reserve(t.size());
  for (char32_t c : t) lowered.push_back(c < 0x80 ? ascii_lower_char(static_cast<char>(c)) : '\x80');
  return lowered.find("stitch") != std::string::npos;
}

void add_unique(std::vector<DeclaredSize>& list, DeclaredSize size) {
  if (std::find(list.begin(), list.end(), size) == list.end()) list.push_back(size);
}

}  // namespace

std::vector<DeclaredSize> declared_sizes_in_line(std::u32string_view t) {
  std::vector<DeclaredSize> found;
  const bool has_stitch = contains_stitch(t);
  const std::size_t n = t.size();
  std::size_t o = 0;
  while (true) {
    while (o < n && !(is_digit(t[o]) && (o == 0 || !is_word_char(t[o - 1])))) ++o;
    if (o >= n) break;
    const Number first = read_number(t, o);
    if (first.too_large) {
      ++o;
      continue;
    }
    if (first.end >= n) break;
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
    o = after_second;
    if (physical_unit_follows(t, after_second)) continue;
    const auto in_range = [](std::uint64_t v) { return v >= kDeclaredSizeMin && v <= kDeclaredSizeMax; };
    if (!in_range(first.value) || !in_range(second.value)) continue;
    if (first_marker == Marker::None && second_marker == Marker::None && !has_stitch) continue;
    const auto a = static_cast<std::uint32_t>(first.value);
    const auto b = static_cast<std::uint32_t>(second.value);
    const bool swapped = first_marker == Marker::H || (first_marker == Marker::None && second_marker == Marker::W);
    add_unique(found, swapped ? DeclaredSize{b, a} : DeclaredSize{a, b});
  }
  return found;
}

namespace {

// A glyph in reading order: y descending, then x, each coordinate in the
// total order, packed into one number; `line` numbers the page's lines.
struct Placed {
  std::uint64_t order;
  float y;
  char32_t code_point;
  std::uint32_t line;
};

std::uint32_t ordered(std::int32_t key) { return static_cast<std::uint32_t>(key) ^ 0x8000'0000u; }

std::uint64_t reading_key(const pdf::PageGlyph& g) {
  return (std::uint64_t{~ordered(total_order_key(g.y))} << 32) | ordered(total_order_key(g.x));
}

// Runs declared_sizes_in_line on a line that holds more than white space.
void read_line(const std::u32string& line, std::vector<DeclaredSize>& result) {
  bool blank = true;
  for (char32_t c : line) blank = blank && is_space(c);
  if (line.empty() || blank) return;
  for (const DeclaredSize& size : declared_sizes_in_line(line)) add_unique(result, size);
}

// The page's glyphs in reading order, each line of them (glyphs whose y lies
// within the tolerance of the line's first) read in turn. Every glyph is
// sorted: the rule for pages whose glyphs are not all at finite heights,
// where a line's first y does not carry to the glyphs of equal y.
void read_page_sorted(const PageScan& page, std::vector<DeclaredSize>& result) {
  std::vector<Placed> sorted;
  sorted.reserve(page.glyphs.size());
  for (const pdf::PageGlyph& g : page.glyphs) sorted.push_back({reading_key(g), g.y, g.code_point, 0});
  const auto reading_order = [](const Placed& a, const Placed& b) { return a.order < b.order; };
  if (!std::is_sorted(sorted.begin(), sorted.end(), reading_order)) {
    std::stable_sort(sorted.begin(), sorted.end(), reading_order);
  }
  std::u32string line;
  float line_y = 0;
  for (const Placed& g : sorted) {
    if (!line.empty() && std::fabs(g.y - line_y) <= kDeclaredLineTolerance) {
      line.push_back(g.code_point);
      continue;
    }
    read_line(line, result);
    line.clear();
    line_y = g.y;
    line.push_back(g.code_point);
  }
  read_line(line, result);
}

// The same lines as read_page_sorted, for glyphs all at finite heights (false,
// and nothing read, on a page with a glyph at another height). Lines
// break on y alone, and glyphs of one y fall in one line, so the lines are
// found from the page's distinct heights (a chart row shares one); only the
// lines holding a digit can declare a size, and only their glyphs are
// sorted. A chart page draws thousands of symbols and a few lines of text.
bool read_page_by_heights(const PageScan& page, std::vector<DeclaredSize>& result) {
  struct Height {
    std::uint32_t key;  // ~ordered(total_order_key(y)): ascending is y descending
    float y;
    bool digit = false;
    std::uint32_t line = 0;
    bool read = false;  // its line holds a digit
  };
  std::vector<Height> heights;
  std::unordered_map<std::uint32_t, std::uint32_t> height_of_key;
  // Glyphs come in runs of one height (a line of text, a chart row): the
  // runs, not every glyph, keep their height, and the glyphs of lines that
  // are not read are passed over a run at a time.
  struct Run {
    std::size_t begin = 0;
    std::uint32_t height = 0;
  };
  std::vector<Run> runs;
  std::uint32_t last_key = 0;
  std::uint32_t last_height = UINT32_MAX;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const pdf::PageGlyph& g = page.glyphs[i];
    if (!std::isfinite(g.y)) return false;
    const std::uint32_t key = ~ordered(total_order_key(g.y));
    if (last_height == UINT32_MAX || key != last_key) {
      const auto [found, added] = height_of_key.try_emplace(key, static_cast<std::uint32_t>(heights.size()));
      if (added) heights.push_back({key, g.y});
      last_key = key;
      last_height = found->second;
      runs.push_back({i, last_height});
    }
    if (is_digit(g.code_point)) heights[last_height].digit = true;
  }
  std::vector<std::uint32_t> by_key(heights.size());
  for (std::uint32_t h = 0; h < by_key.size(); ++h) by_key[h] = h;
  std::sort(by_key.begin(), by_key.end(), [&](std::uint32_t a, std::uint32_t b) { return heights[a].key < heights[b].key; });
  std::vector<std::uint8_t> line_has_digit;
  float line_y = 0;
  for (std::uint32_t h : by_key) {
    Height& height = heights[h];
    if (line_has_digit.empty() || !(std::fabs(height.y - line_y) <= kDeclaredLineTolerance)) {
      line_has_digit.push_back(0);
      line_y = height.y;
    }
    height.line = static_cast<std::uint32_t>(line_has_digit.size() - 1);
    if (height.digit) line_has_digit[height.line] = 1;
  }
  for (Height& height : heights) height.read = line_has_digit[height.line] != 0;
  std::vector<Placed> sorted;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Height& height = heights[runs[r].height];
    if (!height.read) continue;
    const std::size_t end = r + 1 < runs.size() ? runs[r + 1].begin : page.glyphs.size();
    for (std::size_t i = runs[r].begin; i < end; ++i) {
      const pdf::PageGlyph& g = page.glyphs[i];
      sorted.push_back({reading_key(g), g.y, g.code_point, height.line});
    }
  }
  const auto reading_order = [](const Placed& a, const Placed& b) { return a.order < b.order; };
  if (!std::is_sorted(sorted.begin(), sorted.end(), reading_order)) {
    std::stable_sort(sorted.begin(), sorted.end(), reading_order);
  }
  std::u32string line;
  std::uint32_t line_number = 0;
  for (const Placed& g : sorted) {
    if (!line.empty() && g.line != line_number) {
      read_line(line, result);
      line.clear();
    }
    line_number = g.line;
    line.push_back(g.code_point);
  }
  read_line(line, result);
  return true;
}

}  // namespace

std::vector<DeclaredSize> find_declared_size(const std::vector<PageScan>& pages) {
  std::vector<DeclaredSize> result;
  for (const PageScan& page : pages) {
    if (page.glyphs.size() >= UINT32_MAX || !read_page_by_heights(page, result)) read_page_sorted(page, result);
  }
  return result;
}

}  // namespace velmorin

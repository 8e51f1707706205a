/*
 * Turns the bytes of a ToUnicode CMap into code-to-character insertions, and from those into a
 * lookup map. CmapTokens cuts one token at a given offset, and CmapReader walks the offsets,
 * handing control to a section reader when it meets beginbfchar or beginbfrange and resuming at
 * the offset that reader returns. Source codes and destinations go through one shared digit
 * buffer, and destinations are decoded by tounicode_dest_char. Insertions keep stream order,
 * because a later one for the same code replaces an earlier one when the map is built.
 */
#include "engine/pdf/font_data/tounicode_cmap.h"

#include <string>

namespace velmorin::pdf {

namespace {

bool is_cmap_separator(std::uint8_t b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

bool is_hex(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

// Expects a digit that is_hex accepts. Decimal digits sort below letters in ASCII, and setting bit
// 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), giving 11.
std::uint32_t hex_digit_value(char c) {
  if (c <= '9') return static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// Takes 64 bits so that a range's start plus its offset can be tested before it is narrowed.
bool is_scalar_value(std::uint64_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

struct CmapToken {
  enum class Kind { End, Hex, Open, Close, Word };
  Kind kind = Kind::End;
  std::size_t begin = 0;  // the token's bytes (for Hex: between the angles)
  std::size_t end = 0;
  std::size_t next = 0;   // where the following token starts its search
};

// Cuts a CMap into tokens on demand, so that a large stream costs no token list.
class CmapTokens {
 public:
  explicit CmapTokens(std::span<const std::uint8_t> data) : m_data(data) {}

  // Keeps no position of its own, so a caller can look ahead and still return to an earlier
  // offset. Except at the end of the data, next lies beyond pos, which is what lets the reading
  // loops finish.
  CmapToken at(std::size_t pos) const {
    const std::size_t n = m_data.size();
    while (pos < n && is_cmap_separator(m_data[pos])) ++pos;
    CmapToken token;
    token.begin = pos;
    if (pos >= n) {
      token.end = token.next = n;
      return token;
    }
    const std::uint8_t b = m_data[pos];
    if (b == '<') {
      std::size_t i = pos + 1;
      while (i < n && m_data[i] != '>') ++i;
      token.kind = CmapToken::Kind::Hex;
      token.begin = pos + 1;
      token.end = i;
      // A hex token without its closing angle runs to the end of the data.
      token.next = i < n ? i + 1 : n;
    } else if (b == '[' || b == ']') {
      token.kind = b == '[' ? CmapToken::Kind::Open : CmapToken::Kind::Close;
      token.end = token.next = pos + 1;
    } else {
      std::size_t i = pos + 1;
      while (i < n && !is_cmap_separator(m_data[i]) && m_data[i] != '<' && m_data[i] != '[' && m_data[i] != ']') ++i;
      token.kind = CmapToken::Kind::Word;
      token.end = token.next = i;
    }
    return token;
  }

  bool is_word(const CmapToken& token, std::string_view word) const {
    return token.kind == CmapToken::Kind::Word && token.end - token.begin == word.size() &&
           std::equal(word.begin(), word.end(), m_data.begin() + static_cast<std::ptrdiff_t>(token.begin));
  }

  // The hexadecimal digits of a hex token.
  const std::string& digits(const CmapToken& token) {
    // The buffer is reused to avoid an allocation per token, so the returned reference holds only
    // until the next call of digits, code or destination.
    m_digits.clear();
    for (std::size_t i = token.begin; i < token.end; ++i) {
      // Other bytes between the angles are dropped: <00 41> reads as 0041.
      if (is_hex(m_data[i])) m_digits.push_back(static_cast<char>(m_data[i]));
    }
    return m_digits;
  }

  // A hex token of 1 to 8 digits as a code.
  std::optional<std::uint32_t> code(const CmapToken& token) {
    if (token.kind != CmapToken::Kind::Hex) return std::nullopt;
    const std::string& d = digits(token);
    // Eight digits are the most that fit 32 bits. The digit count is not kept, so <41> and <0041>
    // are the same code.
    if (d.empty() || d.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : d) value = value * 16 + hex_digit_value(c);
    return value;
  }

  // Does not check the kind; callers pass Hex tokens only.
  std::optional<char32_t> destination(const CmapToken& token) { return tounicode_dest_char(digits(token)); }

 private:
  std::span<const std::uint8_t> m_data;
  std::string m_digits;
};

class CmapReader {
 public:
  explicit CmapReader(std::span<const std::uint8_t> data) : m_tokens(data) {}

  // Call once per reader, since the collected list is moved out at the end.
  std::vector<CharMap::Entry> read() {
    std::size_t pos = 0;
    while (!full()) {
      const CmapToken token = m_tokens.at(pos);
      if (token.kind == CmapToken::Kind::End) break;
      pos = token.next;
      if (m_tokens.is_word(token, "beginbfchar")) {
        pos = read_bfchar(pos);
      } else if (m_tokens.is_word(token, "beginbfrange")) {
        pos = read_bfrange(pos);
      }
    }
    return std::move(m_insertions);
  }

 private:
  // Once the cap is reached, no further insertion can change the map.
  bool full() const { return m_insertions.size() >= kCmapInsertionLimit; }
  void insert(std::uint64_t code, char32_t ch) {
    // A code can pass 32 bits in a range array: with low FFFFFFFF, the second destination would
    // belong to 100000000 and is dropped.
    if (full() || code > 0xFFFFFFFFu) return;
    m_insertions.emplace_back(static_cast<std::uint32_t>(code), ch);
  }

  // Reads source and destination pairs until a token breaks the pattern, and returns the offset of
  // the unfinished pair so that read() goes on from there. A pair of hex tokens that yields no
  // code or no character is skipped without ending the section.
  std::size_t read_bfchar(std::size_t pos) {
    while (!full()) {
      const CmapToken source = m_tokens.at(pos);
      if (source.kind != CmapToken::Kind::Hex) return pos;
      const CmapToken dest = m_tokens.at(source.next);
      if (dest.kind != CmapToken::Kind::Hex) return pos;
      const auto code = m_tokens.code(source);
      const auto ch = m_tokens.destination(dest);
      if (code && ch) insert(*code, *ch);
      pos = dest.next;
    }
    return pos;
  }

  // Reads triples of low, high and either a first destination or an array. Unlike in read_bfchar,
  // a low or high that is not a valid code ends the section.
  std::size_t read_bfrange(std::size_t pos) {
    while (!full()) {
      const CmapToken low_token = m_tokens.at(pos);
      if (m_tokens.is_word(low_token, "endbfrange")) return low_token.next;
      const auto low = m_tokens.code(low_token);
      if (!low) return pos;
      const CmapToken high_token = m_tokens.at(low_token.next);
      const auto high = m_tokens.code(high_token);
      if (!high) return pos;
      const CmapToken third = m_tokens.at(high_token.next);
      if (third.kind == CmapToken::Kind::End) return pos;
      if (third.kind == CmapToken::Kind::Open) {
        // With an array, its length decides how many codes are mapped; high is not consulted.
        pos = read_range_array(*low, third.next);
      } else if (third.kind == CmapToken::Kind::Hex) {
        insert_range(*low, *high, m_tokens.destination(third));
        pos = third.next;
      } else {
        // The unexpected token is left unconsumed, so read() can still recognise it as the start
        // of a section.
        return third.begin;
      }
    }
    return pos;
  }

  // Destinations of low, low + 1, ... up to the closing bracket, which is
  // consumed, or up to any other token that is not hex, which is not.
  std::size_t read_range_array(std::uint32_t low, std::size_t pos) {
    std::uint64_t code = low;
    while (!full()) {
      const CmapToken token = m_tokens.at(pos);
      if (token.kind == CmapToken::Kind::Close) return token.next;
      if (token.kind != CmapToken::Kind::Hex) return token.begin;
      if (const auto ch = m_tokens.destination(token)) insert(code, *ch);
      // Advances even when the destination gave no character, so later destinations stay aligned
      // with their codes.
      ++code;
      pos = token.next;
    }
    return pos;
  }

  // Maps low to first, low + 1 to first + 1, and so on through high: <10> <12> <0041> gives 10 to
  // A, 11 to B and 12 to C. Testing high < low first keeps the unsigned subtraction from wrapping.
  void insert_range(std::uint32_t low, std::uint32_t high, std::optional<char32_t> first) {
    if (!first || high < low || high - low > kCmapRangeSpanLimit) return;
    for (std::uint64_t k = 0; k <= high - low && !full(); ++k) {
      const std::uint64_t cp = static_cast<std::uint64_t>(*first) + k;
      // A value that is no character uses up its code without mapping it, and the codes after it
      // keep their offsets.
      if (is_scalar_value(cp)) insert(low + k, static_cast<char32_t>(cp));
    }
  }

  CmapTokens m_tokens;
  std::vector<CharMap::Entry> m_insertions;
};

}  // namespace

std::vector<CharMap::Entry> tounicode_cmap_insertions(std::span<const std::uint8_t> cmap) {
  return CmapReader(cmap).read();
}

CharMap parse_tounicode_cmap(std::span<const std::uint8_t> cmap) {
  return CharMap::from_insertions(tounicode_cmap_insertions(cmap));
}

std::optional<char32_t> tounicode_dest_char(std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  // Digits that do not form whole 16-bit units are read as one number: 41 is U+0041 and 1F600 is
  // U+1F600.
  if (hex.size() < 4 || hex.size() % 4 != 0) {
    std::uint64_t value = 0;
    for (char c : hex) {
      value = value * 16 + hex_digit_value(c);
      // Checked after each digit, so a long string cannot overflow the 64-bit value.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (!is_scalar_value(value)) return std::nullopt;
    return static_cast<char32_t>(value);
  }
  auto unit = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) v = v * 16 + hex_digit_value(hex[i]);
    return v;
  };
  const std::uint32_t first = unit(0);
  // Units after the first are ignored here: 00660069 gives only U+0066.
  if (first < 0xD800 || first > 0xDFFF) return static_cast<char32_t>(first);
  if (first <= 0xDBFF && hex.size() >= 8) {
    const std::uint32_t second = unit(4);
    if (second >= 0xDC00 && second <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    }
  }
  // Reached by a low surrogate in first place, or a high one with no low one after it.
  return std::nullopt;
}

}  // namespace velmorin::pdf

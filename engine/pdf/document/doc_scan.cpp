/*
 * Scans the raw bytes of a PDF as text, without building a document, and charges what it finds
 * against limits. prescan_document runs three stages: classic cross-reference tables and
 * cross-reference streams feed one RepeatTable, then an ElementCounter walks the whole file and
 * the object streams it can decode. All stages share one DeadlineGate. Malformed input merely ends
 * or skips the part being read; the errors come from limits and the deadline. Apart from that,
 * trailer_has_encrypt follows startxref to one trailer dictionary, and decode_raw_stream, which
 * the scans also use, decodes a stream from its dictionary's text.
 */
#include "engine/pdf/document/doc_scan.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/text.h"

namespace velmorin {

namespace {

// Doubles as "no limit": prescan_limits_from_options puts it in for options that are not set.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t npos = std::string_view::npos;

// ---- Byte classes and small readers --------------------------------------

bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_delimiter(unsigned char c) {
  switch (c) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The caller checks p against the size. The cast keeps bytes from 0x80 up from turning negative
// where char is signed.
unsigned char at(std::string_view data, std::size_t p) { return static_cast<unsigned char>(data[p]); }

// Skips white space and comments.
std::size_t skip_space(std::string_view data, std::size_t p) {
  // A comment stops at its CR or LF, which the next round then skips as white space.
  while (p < data.size()) {
    const auto c = at(data, p);
    if (is_space(c)) {
      ++p;
    } else if (c == '%') {
      while (p < data.size() && data[p] != '\n' && data[p] != '\r') ++p;
    } else {
      break;
    }
  }
  return p;
}

// Skips white-space bytes only (a comment is not skipped).
std::size_t skip_space_bytes(std::string_view data, std::size_t p) {
  while (p < data.size() && is_space(at(data, p))) ++p;
  return p;
}

// Returns p itself when a delimiter or white space stands there, so callers that must advance take
// at least p + 1.
std::size_t token_end(std::string_view data, std::size_t p) {
  while (p < data.size() && !is_space(at(data, p)) && !is_delimiter(at(data, p))) ++p;
  return p;
}

// An unsigned decimal integer at `p` (moved past it); nothing when there are
// no digits or the run overflows 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view data, std::size_t& p) {
  std::size_t q = p;
  std::uint64_t value = 0;
  bool overflow = false;
  while (q < data.size() && is_digit(at(data, q))) {
    const std::uint64_t digit = at(data, q) - '0';
    // Tests before multiplying, as the product could wrap unnoticed. With value
    // 1844674407370955161 a next digit of 5 still fits exactly, while 6 overflows. The loop goes
    // on only to find the end of the run.
    if (value > (kMax - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++q;
  }
  // On failure p has not moved, so callers that want to get past an overflowing run skip its
  // digits themselves.
  if (q == p || overflow) return std::nullopt;
  p = q;
  return value;
}

// Past the literal string that opens at `p` (nested parentheses counted, a
// backslash skipping the next byte); npos when it never closes.
std::size_t skip_literal_string(std::string_view data, std::size_t p) {
  // Expects p on the opening parenthesis. In "(a(b)\))" the depth goes 1, 2, 1, the escaped
  // parenthesis is jumped over, and the last one brings it to 0.
  int depth = 0;
  while (p < data.size()) {
    const char c = data[p];
    if (c == '\\') {
      // May step past the end when the backslash is the last byte; the loop then stops and the
      // string counts as unclosed.
      p += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return p + 1;
    ++p;
  }
  return npos;
}

// The signed integers of the array after the first `key` in a dictionary's
// text: digits or '-' start a number, every other byte is skipped.
std::vector<std::int64_t> integer_array(std::string_view text, std::string_view key) {
  std::vector<std::int64_t> out;
  const auto found = text.find(key);
  if (found == npos) return out;
  std::size_t p = skip_space(text, found + key.size());
  // Without an array right after the key the list is empty, just as when the key is absent.
  if (p >= text.size() || text[p] != '[') return out;
  ++p;
  while (p < text.size() && text[p] != ']') {
    const auto c = at(text, p);
    if (!is_digit(c) && c != '-') {
      ++p;
      continue;
    }
    const bool negative = c == '-';
    if (negative) ++p;
    auto magnitude = read_unsigned(text, p);
    if (!magnitude) {
      // A lone '-', or an overflow (whose digits are skipped with it).
      while (p < text.size() && is_digit(at(text, p))) ++p;
      // An overflowing run left p on its first digit, so without the skip above this loop would
      // never move on.
      continue;
    }
    // A negative number may have the magnitude 2^63, one more than a positive one. The unsigned
    // subtraction wraps to the matching bit pattern, so no signed overflow occurs; numbers outside
    // the range are dropped.
    if (negative && *magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      out.push_back(static_cast<std::int64_t>(0 - *magnitude));
    } else if (!negative && *magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out.push_back(static_cast<std::int64_t>(*magnitude));
    }
  }
  return out;
}

// The direct Length of a dictionary's text: after the first "/Length", a
// digit run not followed by a second one (which would make a reference).
std::optional<std::uint64_t> direct_length(std::string_view text) {
  if (text.size() < 7) return std::nullopt;
  const auto found = text.find("/Length");
  if (found == npos) return std::nullopt;
  std::size_t p = skip_space_bytes(text, found + 7);
  auto value = read_unsigned(text, p);
  if (!value) return std::nullopt;
  p = skip_space_bytes(text, p);
  // "/Length 12 0 R" stops here, because the 0 after 12 marks a reference; "/Length 120 /Filter"
  // gives 120.
  if (p < text.size() && is_digit(at(text, p))) return std::nullopt;
  return value;
}

// Where a stream's data ends: start + direct Length when that stays inside
// the file, else the first "endstream" from the start, else the file's end.
std::size_t stream_data_end(std::string_view data, std::size_t start, std::optional<std::uint64_t> length) {
  // A length past the end of the file (or one whose sum would overflow) is
  // not believed.
  if (length && *length <= data.size() - start) return start + static_cast<std::size_t>(*length);
  const auto end = data.find("endstream", start);
  return end == npos ? data.size() : end;
}

// The data of a stream starts after its keyword, one CR and one LF.
std::size_t stream_data_start(std::string_view data, std::size_t after_keyword) {
  // Both bytes are optional, so CR LF, a lone CR and a lone LF are all accepted; whatever follows
  // already belongs to the data.
  std::size_t p = after_keyword;
  if (p < data.size() && data[p] == '\r') ++p;
  if (p < data.size() && data[p] == '\n') ++p;
  return p;
}

// Counts steps of a long scan and looks at the clock every 4,096 of them.
class DeadlineGate {
 public:
  // Keeps a reference, so the deadline has to outlive the gate.
  explicit DeadlineGate(const ImportDeadline& deadline) : m_deadline(deadline) {}

  Result<void, PdfImportError> step() {
    // Without a deadline the steps are not even counted. With one, the steps numbered 4096, 8192
    // and so on reach the check.
    if (!m_deadline.has_value() || (++m_steps & 4095) != 0) return {};
    return check_deadline(m_deadline);
  }
  // For use after a single long piece of work, such as decoding a stream, which step() would count
  // as little or nothing.
  Result<void, PdfImportError> now() { return check_deadline(m_deadline); }

 private:
  const ImportDeadline& m_deadline;
  std::uint64_t m_steps = 0;
};

// Evaluates the expression once and returns its result from the enclosing function if it failed,
// so that function's return type has to accept it. The do/while makes it one statement, usable as
// the body of an if without braces.
#define VELMORIN_TRY(expr)                                     \
  do {                                                         \
    auto velmorin_try_result = (expr);                         \
    if (!velmorin_try_result.ok()) return velmorin_try_result; \
  } while (false)

// The smallest amount over a limit, for error reports; it stays at the maximum instead of wrapping
// to 0.
std::uint64_t one_past(std::uint64_t limit) { return limit == kMax ? kMax : limit + 1; }

// ---- Offset repeats (stages 1 and 2) ---------------------------------------

class RepeatTable {
 public:
  explicit RepeatTable(std::uint64_t limit) : m_limit(limit) {}

  Result<void, PdfImportError> count(std::uint64_t offset) {
    if (offset == 0) return {};
    const auto n = ++m_counts[offset];
    // The limit itself is allowed: with a limit of 2 the third entry for an offset fails and
    // reports 3.
    if (n > m_limit) return fail(PdfImportError::too_complex("xref_offset_repeats", n, m_limit));
    return {};
  }

 private:
  std::uint64_t m_limit;
  std::unordered_map<std::uint64_t, std::uint64_t> m_counts;
};

// One classic table starting after its "xref" keyword.
Result<void, PdfImportError> scan_xref_table(std::string_view data, std::size_t p, RepeatTable& repeats,
                                             DeadlineGate& gate) {
  p = skip_space(data, p);
  while (true) {
    // Each subsection starts with a first object number, which is read and dropped, and a count.
    // After "0 2", the entries "0000000000 65535 f" and "0000000017 00000 n" count offset 17 once.
    if (!read_unsigned(data, p)) return {};
    p = skip_space(data, p);
    auto count = read_unsigned(data, p);
    if (!count) return {};
    p = skip_space(data, p);
    // The count comes from the file and may be huge; the loop still ends at the first entry that
    // does not read as one, the end of the data included.
    for (std::uint64_t i = 0; i < *count; ++i) {
      VELMORIN_TRY(gate.step());
      auto offset = read_unsigned(data, p);
      if (!offset) return {};
      p = skip_space(data, p);
      if (!read_unsigned(data, p)) return {};
      p = skip_space(data, p);
      if (p >= data.size() || (data[p] != 'n' && data[p] != 'f')) return {};
      if (data[p] == 'n') VELMORIN_TRY(repeats.count(*offset));
      // Passes the letter and the byte after it. p may end up beyond the data, which the readers
      // take as nothing left.
      p = skip_space(data, p + 2);
    }
    // A digit opens another subsection; anything else, such as the word "trailer", ends the table.
    if (p >= data.size() || !is_digit(at(data, p))) return {};
  }
}

Result<void, PdfImportError> scan_xref_tables(std::string_view data, RepeatTable& repeats, DeadlineGate& gate) {
  for (std::size_t found = data.find("xref"); found != npos; found = data.find("xref", found + 4)) {
    VELMORIN_TRY(gate.step());
    // Demanding white space on both sides keeps the "xref" inside "startxref" from being read as a
    // table.
    const bool space_before = found == 0 || is_space(at(data, found - 1));
    const bool space_after = found + 4 == data.size() || is_space(at(data, found + 4));
    if (space_before && space_after) VELMORIN_TRY(scan_xref_table(data, found + 4, repeats, gate));
  }
  return {};
}

// From the "<<" at `open`, past the ">>" that closes it (literal strings
// skipped whole); npos when the file ends first.
std::size_t dictionary_end(std::string_view data, std::size_t open) {
  int depth = 0;
  std::size_t p = open;
  while (p + 1 < data.size()) {
    if (data[p] == '(') {
      p = skip_literal_string(data, p);
      if (p == npos) return npos;
      continue;
    }
    if (data[p] == '<' && data[p + 1] == '<') {
      ++depth;
      p += 2;
    } else if (data[p] == '>' && data[p + 1] == '>') {
      p += 2;
      // In "<</A<</B 1>>>>" the first ">>" only lowers the depth to 1; the second brings it to 0
      // and ends the dictionary.
      if (--depth == 0) return p;
    } else {
      ++p;
    }
  }
  return npos;
}

// The bytes 01 02 give 258 and a width of 0 gives 0. Beyond eight bytes the high ones are shifted
// out, leaving the low 64 bits. The caller makes sure that the range lies inside the bytes.
std::uint64_t big_endian(const PdfBytes& bytes, std::size_t start, std::uint64_t width) {
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < width; ++i) value = (value << 8) | bytes[start + static_cast<std::size_t>(i)];
  return value;
}

// The type 1 entries of one decoded cross-reference stream.
Result<void, PdfImportError> count_xref_stream_entries(std::string_view dict, const PdfBytes& rows, std::uint64_t w0,
                                                       std::uint64_t w1, std::uint64_t entry, RepeatTable& repeats,
                                                       DeadlineGate& gate) {
  std::vector<std::pair<std::int64_t, std::int64_t>> sections;
  const auto index = integer_array(dict, "/Index");
  if (index.size() >= 2) {
    // Index holds pairs of first number and count; a last number without a partner is ignored.
    for (std::size_t i = 0; i + 1 < index.size(); i += 2) sections.emplace_back(index[i], index[i + 1]);
  } else {
    // Without a usable Index there is one section from 0 to Size, and a missing or unreadable Size
    // means no entries.
    std::uint64_t size = 0;
    if (const auto found = dict.find("/Size"); found != npos) {
      std::size_t p = skip_space(dict, found + 5);
      size = read_unsigned(dict, p).value_or(0);
    }
    sections.emplace_back(0, size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(size));
  }
  std::size_t p = 0;
  for (const auto& [first, count] : sections) {
    (void)first;
    for (std::int64_t i = 0; i < count; ++i) {
      // Compared by subtraction because p + entry could wrap; p never exceeds the size, as each
      // advance has passed this test. An entry is at least one byte long (w1 is above 0), so even
      // a huge count ends with the data.
      if (entry > rows.size() - p) return {};  // the data ends inside this entry
      VELMORIN_TRY(gate.step());
      // A type field of width 0 means type 1. With widths 1 2 1 the bytes 01 01 00 00 are a type 1
      // entry for offset 256.
      const std::uint64_t type = w0 > 0 ? big_endian(rows, p, w0) : 1;
      if (type == 1) VELMORIN_TRY(repeats.count(big_endian(rows, p + static_cast<std::size_t>(w0), w1)));
      p += static_cast<std::size_t>(entry);
    }
  }
  return {};
}

Result<void, PdfImportError> scan_xref_streams(std::string_view data, const PrescanLimits& limits, RepeatTable& repeats,
                                               DeadlineGate& gate) {
  // Several occurrences often share one dictionary: the nearest "<<" before
  // an occurrence is looked for only back to the previous occurrence, and a
  // dictionary's end is found once.
  std::size_t previous = 0;
  // open is the start of the current dictionary, end belongs to the dictionary at end_of, and
  // decoded to the one at decoded_for; npos means none yet.
  std::size_t open = npos;
  std::size_t end = npos;
  std::size_t end_of = npos;
  Result<PdfBytes, StreamDecodeFailure> decoded = fail(StreamDecodeFailure::Failed);
  std::size_t decoded_for = npos;
  for (std::size_t found = data.find("/XRef"); found != npos; found = data.find("/XRef", found + 5)) {
    VELMORIN_TRY(gate.step());
    // When this window holds no "<<", open keeps its value and the occurrence is charged to the
    // dictionary found before.
    const auto window = data.substr(previous, found - previous);
    if (const auto back = window.rfind("<<"); back != npos) open = previous + back;
    // Moved ahead of every continue below, so that no stretch of the file is searched backwards
    // twice.
    previous = found;
    if (open == npos) continue;
    if (end_of != open) {
      end = dictionary_end(data, open);
      end_of = open;
    }
    if (end == npos) continue;
    const auto dict = data.substr(open, end - open);

    const auto w = integer_array(dict, "/W");
    // Needs three widths, an offset field of at least one byte, and room for the six letters of
    // "stream" after the dictionary.
    if (w.size() < 3 || w[1] <= 0 || data.size() - end < 6) continue;
    // A negative width of the first or third field is taken as 0.
    const std::uint64_t w0 = w[0] > 0 ? static_cast<std::uint64_t>(w[0]) : 0;
    const std::uint64_t w1 = static_cast<std::uint64_t>(w[1]);
    const std::uint64_t w2 = w[2] > 0 ? static_cast<std::uint64_t>(w[2]) : 0;
    // Widths whose sum overflows describe no entry that could fit anywhere.
    if (w0 > kMax - w1 || w0 + w1 > kMax - w2) continue;
    const std::uint64_t entry = w0 + w1 + w2;

    const auto keyword = data.find("stream", end);
    if (keyword == npos) continue;
    const auto start = stream_data_start(data, keyword + 6);
    const auto stop = stream_data_end(data, start, direct_length(dict));
    // The stream of the dictionary met last is decoded once, however many
    // occurrences lead to it (its entries count each time).
    if (decoded_for != open) {
      decoded = decode_raw_stream(dict, data.substr(start, stop - start), limits.object_stream_bytes);
      decoded_for = open;
      // Decoding is one long step for the gate, so the clock is read right after it.
      VELMORIN_TRY(gate.now());
    }
    // Too large or undecodable: the stream is skipped, not a failure.
    if (!decoded.ok()) continue;
    VELMORIN_TRY(count_xref_stream_entries(dict, *decoded, w0, w1, entry, repeats, gate));
  }
  return {};
}

// ---- Element count (stage 3) ------------------------------------------------

enum class Container : std::uint8_t { DictAwaitsKey, DictAwaitsValue, Array };

// Past the indirect reference that starts at `p` ("12 0 R"), or npos.
std::size_t reference_end(std::string_view data, std::size_t p) {
  // "12 0 R" and "12 0R" are accepted, "12 0 obj" is not. White space is required between the two
  // numbers, since otherwise they would be one.
  std::size_t q = p;
  auto digits = [&] {
    const auto from = q;
    while (q < data.size() && is_digit(at(data, q))) ++q;
    return q > from;
  };
  if (!digits()) return npos;
  const auto gap = q;
  q = skip_space_bytes(data, q);
  if (q == gap || !digits()) return npos;
  q = skip_space_bytes(data, q);
  if (q >= data.size() || data[q] != 'R') return npos;
  ++q;
  // R has to end its token, so "12 0 Rx" is no reference.
  if (q < data.size() && !is_space(at(data, q)) && !is_delimiter(at(data, q))) return npos;
  return q;
}

// Counts the values held in arrays and dictionaries. scan walks the tokens with a stack of open
// containers, value charges each one to m_count, and stream handles stream data, calling scan
// again for object streams. The one counter therefore totals the file and its decoded object
// streams together.
class ElementCounter {
 public:
  ElementCounter(const PrescanLimits& limits, DeadlineGate& gate) : m_limits(limits), m_gate(gate) {}

  Result<void, PdfImportError> scan(std::string_view data, bool top_level) {
    std::vector<Container> stack;
    std::size_t dict_start = npos;  // where the open top-level dictionary began
    std::string_view recorded;      // the latest top-level dictionary since the last stream
    std::size_t p = 0;
    while (true) {
      VELMORIN_TRY(m_gate.step());
      p = skip_space(data, p);
      if (p >= data.size()) return {};
      const auto c = at(data, p);
      const bool pair = p + 1 < data.size() && data[p + 1] == static_cast<char>(c);
      if (c == '(') {
        VELMORIN_TRY(value(stack));
        p = skip_literal_string(data, p);
        // An unclosed string swallows the rest of the data, so the scan ends here without an
        // error.
        if (p == npos) return {};
      } else if (c == '<' && pair) {
        // Charged before the push, so that the dictionary counts as one element of the container
        // around it and not of itself.
        VELMORIN_TRY(value(stack));
        if (stack.empty()) dict_start = p;
        stack.push_back(Container::DictAwaitsKey);
        p += 2;
      } else if (c == '<') {
        VELMORIN_TRY(value(stack));
        const auto close = data.find('>', p + 1);
        p = close == npos ? data.size() : close + 1;
      } else if (c == '>' && pair) {
        // A ">>" that does not match the innermost container is passed over without closing
        // anything, and so is a stray "]" below.
        if (!stack.empty() && stack.back() != Container::Array) {
          stack.pop_back();
          if (stack.empty() && dict_start != npos) {
            // Kept with both pairs of brackets, since a stream keyword may follow and need this
            // text for its length and filters.
            recorded = data.substr(dict_start, p + 2 - dict_start);
            dict_start = npos;
          }
        }
        p += 2;
      } else if (c == '[') {
        VELMORIN_TRY(value(stack));
        stack.push_back(Container::Array);
        ++p;
      } else if (c == ']') {
        if (!stack.empty() && stack.back() == Container::Array) stack.pop_back();
        ++p;
      } else if (c == '/') {
        // A name where a key is due is the key and is not counted; it only makes the dictionary
        // wait for its value. Elsewhere a name is a value.
        if (!stack.empty() && stack.back() == Container::DictAwaitsKey) {
          stack.back() = Container::DictAwaitsValue;
        } else {
          VELMORIN_TRY(value(stack));
        }
        p = token_end(data, p + 1);
      } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        VELMORIN_TRY(value(stack));
        // A whole reference such as "12 0 R" counts as one element, not three.
        const auto reference = reference_end(data, p);
        p = reference != npos ? reference : std::max(token_end(data, p), p + 1);
      } else if (is_letter(c)) {
        const auto end = token_end(data, p);
        // The keyword counts only outside all containers and only in the file itself. Decoded
        // object streams are scanned with top_level false, so the recursion goes no deeper than
        // one level.
        if (top_level && stack.empty() && data.substr(p, end - p) == "stream") {
          bool done = false;
          VELMORIN_TRY(stream(data, end, recorded, p, done));
          // Forgotten at once, so that a later stream without a dictionary of its own does not
          // take over this one's length.
          recorded = {};
          if (done) return {};
        } else {
          // Words like true or null count inside containers; at the top level, where obj and
          // endobj stand, value charges nothing.
          VELMORIN_TRY(value(stack));
          p = end;
        }
      } else {
        ++p;
      }
    }
  }

 private:
  Result<void, PdfImportError> value(std::vector<Container>& stack) {
    // Values outside containers are free, and so are those that stand where a key is due. In a
    // top-level "<</A 1 /B [2 3]>>" the charged ones are 1, the array, 2 and 3, four in all.
    if (stack.empty() || stack.back() == Container::DictAwaitsKey) return {};
    if (stack.back() == Container::DictAwaitsValue) stack.back() = Container::DictAwaitsKey;
    if (++m_count > m_limits.document_elements) {
      return fail(PdfImportError::too_complex("document_elements", m_count, m_limits.document_elements));
    }
    return {};
  }

  // A top-level stream whose keyword ends at `after_keyword`; sets `resume`
  // to where the scan goes on, or `done` when it ends.
  Result<void, PdfImportError> stream(std::string_view data, std::size_t after_keyword, std::string_view dict,
                                      std::size_t& resume, bool& done) {
    const auto start = stream_data_start(data, after_keyword);
    // Without a recorded dictionary there is no length to go by, so the data ends at the next
    // "endstream".
    const auto stop = stream_data_end(data, start, dict.empty() ? std::nullopt : direct_length(dict));
    if (dict.size() > 5 && dict.find("ObjStm") != npos) {
      auto decoded = decode_raw_stream(dict, data.substr(start, stop - start), m_limits.object_stream_bytes);
      VELMORIN_TRY(m_gate.now());
      if (decoded.ok()) {
        // Runs while decoded is still alive, as the scan only views its bytes. Its elements add to
        // the same total, and going over the limit inside it fails the whole scan.
        VELMORIN_TRY(scan(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()), false));
      } else if (decoded.error() == StreamDecodeFailure::CapExceeded) {
        // An object stream over the cap is an error here, whereas scan_xref_streams skips an
        // oversized stream. Other decoding failures leave its elements uncounted and the scan goes
        // on.
        return fail(PdfImportError::too_complex("object_stream_bytes", one_past(m_limits.object_stream_bytes),
                                                m_limits.object_stream_bytes));
      }
    }
    // "endstream" has nine letters, so fewer bytes than that cannot hold it. Without the keyword
    // nothing after the data is scanned.
    const auto endstream = data.size() - stop < 9 ? npos : data.find("endstream", stop);
    if (endstream == npos) {
      done = true;
    } else {
      resume = endstream + 9;
    }
    return {};
  }

  const PrescanLimits& m_limits;
  DeadlineGate& m_gate;
  std::uint64_t m_count = 0;
};

// ---- Trailer ----------------------------------------------------------------

// Past the container opening at `p` ("<<" or "["), counting both kinds;
// comments and strings skipped. The end of the data when it never closes.
std::size_t container_end(std::string_view data, std::size_t p) {
  // Both kinds share one depth: "[1 <</A 2>>]" goes 1, 2, 1, 0.
  int depth = 0;
  while (p < data.size()) {
    const char c = data[p];
    const bool pair = p + 1 < data.size() && data[p + 1] == c;
    if (c == '%') {
      p = skip_space(data, p);
    } else if (c == '(') {
      p = skip_literal_string(data, p);
      if (p == npos) return data.size();
    } else if (c == '<' && pair) {
      ++depth;
      p += 2;
    } else if (c == '<') {
      // Hex strings are passed whole, so that in "<</A <48>>>" the bracket closing the string is
      // not paired with the next one.
      const auto close = data.find('>', p + 1);
      p = close == npos ? data.size() : close + 1;
    } else if ((c == '>' && pair) || c == ']') {
      p += c == ']' ? 1 : 2;
      if (--depth <= 0) return p;
    } else if (c == '[') {
      ++depth;
      ++p;
    } else {
      ++p;
    }
  }
  return data.size();
}

// Resolves the #xx escapes of a name: "#45ncrypt" becomes "Encrypt", as 4 * 16 + 5 is 69, the
// letter E. A "#" without two hex digits after it stays as it is.
std::string decoded_name(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Past the value that starts at `p` inside a trailer dictionary.
std::size_t skip_value(std::string_view data, std::size_t p) {
  // The caller guarantees that p lies inside the data.
  const char c = data[p];
  const bool pair = p + 1 < data.size() && data[p + 1] == c;
  if (c == '(') {
    const auto end = skip_literal_string(data, p);
    return end == npos ? data.size() : end;
  }
  if (c == '/') return token_end(data, p + 1);
  if ((c == '<' && pair) || c == '[') return container_end(data, p);
  if (c == '<') {
    const auto close = data.find('>', p + 1);
    return close == npos ? data.size() : close + 1;
  }
  if (const auto reference = reference_end(data, p); reference != npos) return reference;
  // Moves at least one byte even when a delimiter stands at p, so the caller's loop cannot stall.
  return std::max(token_end(data, p), p + 1);
}

}  // namespace

PrescanLimits prescan_limits_from_options(const PdfImportOptions& options) {
  // The values are matched to the limits by position, so their order has to follow the fields of
  // PrescanLimits.
  return {options.document_elements.value_or(kMax), options.object_stream_bytes.value_or(kMax),
          options.xref_offset_repeats.value_or(kMax)};
}

Result<void, PdfImportError> prescan_document(std::string_view bytes, const PrescanLimits& limits,
                                              const ImportDeadline& deadline) {
  DeadlineGate gate(deadline);
  // A deadline that has already passed fails before any scanning; step() alone would first look
  // after 4,096 steps.
  VELMORIN_TRY(gate.now());
  RepeatTable repeats(limits.xref_offset_repeats);
  VELMORIN_TRY(scan_xref_tables(bytes, repeats, gate));
  VELMORIN_TRY(scan_xref_streams(bytes, limits, repeats, gate));
  ElementCounter counter(limits, gate);
  return counter.scan(bytes, true);
}

bool trailer_has_encrypt(std::string_view bytes) {
  const auto header = bytes.size() < 5 ? npos : bytes.find("%PDF-");
  // Offsets in the file are taken from the "%PDF-" header, so bytes before it shift them all;
  // without a header they count from 0.
  const std::size_t base = header == npos ? 0 : header;
  // The end marker is looked for in the last 512 bytes only, and never before the header.
  const std::size_t window = std::max(base, bytes.size() >= 512 ? bytes.size() - 512 : std::size_t{0});
  const auto tail = bytes.substr(window);
  const auto eof_in_tail = tail.rfind("%%EOF");
  if (eof_in_tail == npos) return false;
  const std::size_t eof = window + eof_in_tail;
  if (eof - base < 26) return false;
  // "startxref" has to lie whole within the 25 bytes before "%%EOF", which leaves at most 16 for
  // the offset and white space.
  const std::size_t before = std::max(base, eof - 25);
  const auto startxref_in = bytes.substr(before, eof - before).rfind("startxref");
  // As at the other early exits, false here means only that no Encrypt key was found by this
  // route.
  if (startxref_in == npos) return false;

  std::size_t p = skip_space(bytes, before + startxref_in + 9);
  const auto offset = read_unsigned(bytes, p);
  if (!offset || *offset >= bytes.size() - base) return false;
  p = skip_space(bytes, base + static_cast<std::size_t>(*offset));
  if (bytes.substr(p, 4) == "xref") {
    const auto trailer = bytes.find("trailer", p);
    if (trailer == npos) return false;
    p = trailer + 7;
  } else {
    // Not a classic table, so an object header such as "12 0 obj" is expected; the dictionary of a
    // cross-reference stream serves as the trailer.
    if (!read_unsigned(bytes, p)) return false;
    p = skip_space(bytes, p);
    if (!read_unsigned(bytes, p)) return false;
    p = skip_space(bytes, p);
    if (bytes.substr(p, 3) != "obj") return false;
    p += 3;
  }
  p = skip_space(bytes, p);
  if (bytes.substr(p, 2) != "<<") return false;
  const auto end = container_end(bytes, p);
  p += 2;
  while (true) {
    p = skip_space(bytes, p);
    // end lies just past the closing ">>", so two bytes or fewer left means that no key remains.
    if (p >= end || end - p <= 2) return false;  // at the closing ">>"
    if (bytes[p] != '/') return false;
    const auto key_end = token_end(bytes, p + 1);
    // Compared after decoding, so a key written as "/#45ncrypt" is recognised too.
    if (decoded_name(bytes.substr(p + 1, key_end - p - 1)) == "Encrypt") return true;
    p = skip_space(bytes, key_end);
    if (p >= end) return false;
    // The value is passed whole, so a key named Encrypt in a nested dictionary does not count.
    p = skip_value(bytes, p);
  }
}

Result<PdfBytes, StreamDecodeFailure> decode_raw_stream(std::string_view dictionary_text, std::string_view data,
                                                        std::uint64_t limit) {
  const auto text = dictionary_text;
  std::vector<std::string> filters;
  // Filter may be one name or an array of names; the names keep their order, and without the key
  // the list stays empty.
  if (const auto found = text.find("/Filter"); found != npos) {
    std::size_t p = skip_space(text, found + 7);
    if (p < text.size() && text[p] == '[') {
      ++p;
      while (p < text.size() && text[p] != ']') {
        if (text[p] == '/') {
          const auto end = token_end(text, p + 1);
          filters.emplace_back(text.substr(p + 1, end - p - 1));
          p = end;
        } else {
          ++p;
        }
      }
    } else if (p < text.size() && text[p] == '/') {
      const auto end = token_end(text, p + 1);
      filters.emplace_back(text.substr(p + 1, end - p - 1));
    }
  }

  std::vector<PdfDocument::IntegerParam> parms;
  if (const auto found = text.find("/DecodeParms"); found != npos) {
    std::size_t p = skip_space(text, found + 12);
    // Parameters are read only from a dictionary that follows the key directly; otherwise parms
    // stays empty.
    if (text.substr(p, 2) == "<<") {
      p += 2;
      while (p < text.size()) {
        p = skip_space(text, p);
        if (p >= text.size() || text.substr(p, 2) == ">>") break;
        if (text[p] != '/') {
          ++p;
          continue;
        }
        const auto key_end = token_end(text, p + 1);
        const auto key = text.substr(p + 1, key_end - p - 1);
        std::size_t q = skip_space(text, key_end);
        const bool negative = q < text.size() && text[q] == '-';
        if (negative) ++q;
        // Only integer values are kept: "/Predictor 12 /Columns 5" gives the pairs Predictor 12
        // and Columns 5.
        if (q >= text.size() || !is_digit(at(text, q))) {
          p = key_end;  // the next name is read as a key
          continue;
        }
        auto magnitude = read_unsigned(text, q);
        while (q < text.size() && is_digit(at(text, q))) ++q;
        p = q;
        constexpr auto kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // As in integer_array, the negative side reaches one further, to -2^63; a value outside
        // the range is dropped along with its key.
        if (!magnitude || *magnitude > kMaxSigned + (negative ? 1 : 0)) continue;
        const auto value = negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
        parms.push_back({std::string(key), value});
      }
    }
  }
  return PdfDocument::decode_detached(filters, parms, data, limit);
}

}  // namespace velmorin

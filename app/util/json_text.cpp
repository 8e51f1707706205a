/*
 * Writes JSON string literals and compact objects, and reads JSON back without building a tree.
 * The writing functions all end in appendJsonStringUtf8, which measures the literal first and then
 * fills it in. Reading rests on Reader, which moves one pointer over the caller's bytes and checks
 * the grammar; the public functions note its position before and after a value and return the
 * bytes between as a view. Such views own nothing, so the source buffer must stay alive and
 * unchanged while they are used. Decoding into text or numbers is a separate step on one value.
 */
#include "app/util/json_text.h"


#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velmorin::app {

QByteArray jsonString(const QString& text) {
  QByteArray out;
  appendJsonString(out, text);
  return out;
}

void appendJsonString(QByteArray& out, QStringView text) { appendJsonStringUtf8(out, text.toUtf8()); }

// An empty list gives {}, and a repeated key is written each time it occurs.
QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields) {
  QByteArray out = "{";
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, fields[i].first);
    out += ':';
    appendJsonString(out, fields[i].second);
  }
  out += '}';
  return out;
}

namespace {

// Bounds the recursion of readValue, and with it the stack that nested input can use. The
// outermost value has depth 0; a value at depth 512 is still read, one at 513 is refused.
constexpr int kMaxDepth = 512;

// UTF-8 to text keeping a leading U+FEFF: inside a JSON string it is part of
// the text, not a byte-order mark (QString::fromUtf8 would drop it, and a
// string starting with two of them would lose one each time it is read).
QString textOfUtf8(QByteArrayView utf8) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(utf8);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the multi-byte UTF-8 sequence at `p` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
qsizetype utf8SequenceLength(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  qsizetype length;
  std::uint32_t code;
  // The lead byte gives the length and the top bits of the code point. 0xC0 and 0xC1 could only
  // start overlong two-byte forms and are left out, so that length needs no range check below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (end - p < length) return 0;
  for (qsizetype i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (c & 0x3F);
  }
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

// A strict reader over JSON text: each read* step checks one value and moves
// past it, or answers false.
class Reader {
 public:
  // Keeps only pointers into the text, which must outlive the reader. After a failed read the
  // position is not restored, so callers give up rather than try another rule.
  explicit Reader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

  const char* position() const { return m_p; }
  bool atEnd() const { return m_p == m_end; }
  void skipSpace() {
    while (m_p != m_end && isSpace(*m_p)) ++m_p;
  }
  bool take(char c) {
    if (m_p == m_end || *m_p != c) return false;
    ++m_p;
    return true;
  }
  // The '\0' at the end matches no digit, sign or exponent letter, so readNumber can look ahead
  // without testing for the end itself.
  char peek() const { return m_p == m_end ? '\0' : *m_p; }

  // Expects the position on the value's first character; skipping white space is the caller's
  // part. Anything that starts none of the other kinds goes to readNumber, which refuses it unless
  // it is a number.
  bool readValue(int depth) {
    if (depth > kMaxDepth || m_p == m_end) return false;
    switch (*m_p) {
      case '{': return readObject(depth);
      case '[': return readArray(depth);
      case '"': return readString();
      case 't': return readWord("true");
      case 'f': return readWord("false");
      case 'n': return readWord("null");
      default: return readNumber();
    }
  }

  // Checks without decoding. The decoders below rely on what this accepts: each backslash has its
  // full escape after it, and the bytes from 0x80 up form valid UTF-8.
  bool readString() {
    if (!take('"')) return false;
    while (m_p != m_end) {
      const auto c = static_cast<unsigned char>(*m_p);
      if (c == '"') {
        ++m_p;
        return true;
      }
      if (c < 0x20) return false;
      // The escape is consumed whole, so an escaped quote is not taken for the closing one.
      if (c == '\\') {
        ++m_p;
        if (m_p == m_end) return false;
        const char e = *m_p++;
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (m_p == m_end || hexDigit(*m_p++) < 0) return false;
          }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++m_p;
        continue;
      }
      if (!readUtf8Sequence()) return false;
    }
    return false;
  }

 private:
  bool readObject(int depth) {
    ++m_p;
    skipSpace();
    if (take('}')) return true;
    while (true) {
      skipSpace();
      if (!readString()) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!readValue(depth + 1)) return false;
      skipSpace();
      if (take('}')) return true;
      // After a comma the loop demands another key, so {"a":1,} fails at the closing brace.
      if (!take(',')) return false;
    }
  }

  bool readArray(int depth) {
    ++m_p;
    skipSpace();
    if (take(']')) return true;
    while (true) {
      skipSpace();
      if (!readValue(depth + 1)) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  bool readWord(const char* word) {
    for (const char* w = word; *w; ++w) {
      // Only the word itself is matched. For "nullx" this succeeds and leaves the x, which the
      // caller refuses because it is neither a separator nor the end.
      if (!take(*w)) return false;
    }
    return true;
  }

  bool readNumber() {
    take('-');
    // For "01" the reader stops after the 0 and answers true; the leftover 1 then fails in the
    // caller.
    if (take('0')) {
      // no leading zeros
    } else {
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++m_p;
    }
    if (take('.')) {
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++m_p;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++m_p;
      if (!take('+')) take('-');
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++m_p;
    }
    return true;
  }

  bool readUtf8Sequence() {
    const qsizetype length = utf8SequenceLength(m_p, m_end);
    // A length of 0 leaves the position on the offending byte and makes the read fail.
    m_p += length;
    return length > 0;
  }

  const char* m_p;
  const char* m_end;
};

QByteArrayView between(const char* from, const char* to) { return QByteArrayView(from, to - from); }

// The text without the white space around it.
QByteArrayView trimmed(QByteArrayView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.sliced(begin, end - begin);
}

// Appends the UTF-8 form of a code point (a lone surrogate as U+FFFD).
void appendUtf8(QByteArray& out, std::uint32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// Needs four hex digits at `p`, which readString has checked: the -1 that hexDigit gives for
// another character would set every bit of the value.
std::uint32_t hex4(const char* p) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 4) | std::uint32_t(hexDigit(p[i]));
  return value;
}

}  // namespace

void appendJsonStringUtf8(QByteArray& out, QByteArrayView utf8) {
  // How many bytes each byte takes written: 1, 2 (\" \\ \n ...) or 6
  // (\u00XX); bytes from 0x80 are checked as UTF-8 on the way.
  static constexpr auto kWidth = [] {
    std::array<std::uint8_t, 256> width{};
    for (int c = 0; c < 256; ++c) width[std::size_t(c)] = c < 0x20 ? 6 : 1;
    // Runs after the general rule, since five of these are control characters whose width of 6 has
    // to be replaced by 2.
    for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) width[std::size_t(static_cast<unsigned char>(c))] = 2;
    return width;
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  const char* data = utf8.data();
  const char* end = data + utf8.size();
  // Starts with one byte per input byte and the two quotes; the loop adds what escapes need. The
  // four bytes a, quote, b, newline come to 4 + 2 + 1 + 1 = 8.
  qsizetype size = utf8.size() + 2;
  for (const char* p = data; p != end;) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const qsizetype length = utf8SequenceLength(p, end);
      // Nothing has been added to `out` yet, so starting over leaves no half-written literal. The
      // decoder puts U+FFFD for what it cannot read, so the second call gets valid UTF-8 and does
      // not come here again.
      if (length == 0) {
        // Not UTF-8: written from text that is.
        appendJsonStringUtf8(out, textOfUtf8(utf8).toUtf8());
        return;
      }
      p += length;
      continue;
    }
    size += kWidth[c] - 1;
    ++p;
  }
  // `out` grows once to the exact size and is filled through a raw pointer. The widths counted
  // above must therefore match what the switch below writes, or the loop would overrun the buffer
  // or leave a gap.
  const qsizetype start = out.size();
  out.resize(start + size);
  char* o = out.data() + start;
  *o++ = '"';
  for (const char* p = data; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || kWidth[c] == 1) {
      *o++ = char(c);
      continue;
    }
    *o++ = '\\';
    switch (c) {
      case '"': *o++ = '"'; break;
      case '\\': *o++ = '\\'; break;
      case '\b': *o++ = 'b'; break;
      case '\f': *o++ = 'f'; break;
      case '\n': *o++ = 'n'; break;
      case '\r': *o++ = 'r'; break;
      case '\t': *o++ = 't'; break;
      default:
        *o++ = 'u', *o++ = '0', *o++ = '0';
        *o++ = kHex[c >> 4];
        *o++ = kHex[c & 15];
    }
  }
  *o = '"';
}

bool isJsonValue(QByteArrayView text) {
  Reader reader(text);
  reader.skipSpace();
  if (!reader.readValue(0)) return false;
  reader.skipSpace();
  // Text left after the first value, as in "1 2", makes the whole invalid.
  return reader.atEnd();
}

std::optional<std::vector<QByteArrayView>> jsonArrayElements(QByteArrayView value) {
  Reader reader(value);
  reader.skipSpace();
  if (!reader.take('[')) return std::nullopt;
  std::vector<QByteArrayView> elements;
  reader.skipSpace();
  if (!reader.take(']')) {
    while (true) {
      reader.skipSpace();
      const char* start = reader.position();
      // Elements start at depth 1, as they would inside readArray, so the nesting limit is the
      // same as in isJsonValue.
      if (!reader.readValue(1)) return std::nullopt;
      elements.push_back(between(start, reader.position()));
      reader.skipSpace();
      if (reader.take(']')) break;
      if (!reader.take(',')) return std::nullopt;
    }
  }
  reader.skipSpace();
  if (!reader.atEnd()) return std::nullopt;
  return elements;
}

std::optional<std::vector<JsonMember>> jsonObjectMembers(QByteArrayView value) {
  Reader reader(value);
  reader.skipSpace();
  if (!reader.take('{')) return std::nullopt;
  std::vector<JsonMember> members;
  reader.skipSpace();
  if (!reader.take('}')) {
    while (true) {
      reader.skipSpace();
      const char* keyStart = reader.position();
      if (!reader.readString()) return std::nullopt;
      // The key can be dereferenced below without a test, because readString has just accepted
      // these same bytes.
      std::optional<QString> key = jsonStringValue(between(keyStart, reader.position()));
      reader.skipSpace();
      if (!reader.take(':')) return std::nullopt;
      reader.skipSpace();
      const char* start = reader.position();
      if (!reader.readValue(1)) return std::nullopt;
      members.push_back({std::move(*key), between(start, reader.position())});
      reader.skipSpace();
      if (reader.take('}')) break;
      if (!reader.take(',')) return std::nullopt;
    }
  }
  reader.skipSpace();
  if (!reader.atEnd()) return std::nullopt;
  return members;
}

std::optional<QByteArrayView> jsonMember(const std::vector<JsonMember>& members, QStringView key) {
  // Searched from the back so that the last of several equal keys wins: {"a":1,"a":2} gives 2.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return it->value;
  }
  return std::nullopt;
}

std::optional<QString> jsonStringValue(QByteArrayView value) {
  std::optional<QByteArray> utf8 = jsonStringUtf8(value);
  if (!utf8) return std::nullopt;
  return textOfUtf8(*utf8);
}

std::optional<QByteArray> jsonStringUtf8(QByteArrayView value) {
  value = trimmed(value);
  {
    // Checks the whole literal first; the decoding below leans on this and makes no bounds tests
    // of its own for escapes.
    Reader reader(value);
    if (!reader.readString() || !reader.atEnd()) return std::nullopt;
  }
  const QByteArrayView inner = value.sliced(1, value.size() - 2);
  if (!inner.contains('\\')) return inner.toByteArray();
  QByteArray utf8;
  utf8.reserve(inner.size());
  const char* p = inner.data();
  const char* end = p + inner.size();
  while (p != end) {
    // Searching for the byte is enough, as a backslash never occurs inside a multi-byte UTF-8
    // sequence.
    const char* slash = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p)));
    if (slash == nullptr) {
      utf8.append(p, end - p);
      break;
    }
    utf8.append(p, slash - p);
    const char e = slash[1];
    p = slash + 2;
    switch (e) {
      case 'b': utf8 += '\b'; break;
      case 'f': utf8 += '\f'; break;
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case 'u': {
        std::uint32_t code = hex4(p);
        p += 4;
        // A high surrogate followed by an escaped low one is one code point.
        if (code >= 0xD800 && code <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. If the second escape
          // is no low surrogate, it is not consumed and the loop decodes it by itself.
          const std::uint32_t low = hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          }
        }
        appendUtf8(utf8, code);
        break;
      }
      default: utf8 += e;  // '"', '\\', '/'
    }
  }
  return utf8;
}

std::optional<qint64> jsonIntegerValue(QByteArrayView value) {
  value = trimmed(value);
  qsizetype i = 0;
  const bool negative = !value.isEmpty() && value[0] == '-';
  if (negative) ++i;
  // Refuses empty text, a lone minus and leading zeros; "0" and "-0" both pass and give 0.
  if (i == value.size() || (value[i] == '0' && value.size() - i > 1)) return std::nullopt;
  // Accumulated as a negative number, which reaches the range's low end.
  qint64 result = 0;
  for (; i < value.size(); ++i) {
    if (!isDigit(value[i])) return std::nullopt;
    const int digit = value[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // so the bound is exact: after -922337203685477580 a digit 8 still fits and reaches the
    // minimum, while a 9 is refused.
    if (result < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
    result = result * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in qint64, so 9223372036854775808 without a minus is
    // out of range.
    if (result == std::numeric_limits<qint64>::min()) return std::nullopt;
    result = -result;
  }
  return result;
}

bool isJsonNull(QByteArrayView value) { return trimmed(value) == QByteArrayView("null"); }

bool isJsonObject(QByteArrayView value) {
  value = trimmed(value);
  // The first character decides because in valid JSON only an object starts with a brace; the rest
  // is not checked here.
  return !value.isEmpty() && value[0] == '{';
}

}  // namespace velmorin::app

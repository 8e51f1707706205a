#include "engine/core/oxs.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "engine/core/oxs_reader.h"
#include "engine/core/oxs_records.h"
#include "engine/core/oxs_values.h"

namespace velmorin {

std::string OxsError::to_string() const {
  switch (kind) {
    case Kind::Xml: return "OXS XML error: " + message;
    case Kind::Serialize: return "OXS XML serialize error: " + message;
    case Kind::Io: return "I/O error: " + message;
  }
  return message;
}

namespace oxs_detail {
namespace {

// ---- Reading ----------------------------------------------------------------

struct ReadContext {
  XmlReader& rd;
  std::string scratch;
};

template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64";
}

template <class T>
bool decode_value(ReadContext& c, const XmlAttr& a, bool flag, T& out) {
  if constexpr (is_optional_v<T>) {
    return decode_value(c, a, flag, out.emplace());
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view v;
    if (!c.rd.attr_value(a, c.scratch, v)) return false;
    out.assign(v.data(), v.size());
    return true;
  } else {
    // Numbers and booleans: a value that is not ASCII fails to parse, so
    // UTF-8 is checked only for the message of that failure.
    std::string_view v;
    if (!c.rd.attr_value(a, c.scratch, v, false)) return false;
    bool ok;
    std::string_view expected;
    if constexpr (std::is_same_v<T, bool>) {
      if (flag) {
        out = parse_flag(v);
        return true;
      }
      ok = parse_bool(v, out);
      expected = "a boolean";
    } else if constexpr (std::is_same_v<T, float>) {
      ok = parse_f32(v, out);
      expected = "f32";
    } else {
      static_assert(std::is_unsigned_v<T>);
      uint64_t value = 0;
      ok = parse_unsigned(v, std::numeric_limits<T>::max(), value);
      out = static_cast<T>(value);
      expected = unsigned_name<T>();
    }
    if (ok) return true;
    if (!c.rd.check_value_utf8(a)) return false;
    return c.rd.fail(invalid_type(v, expected));
  }
}

template <class R>
bool read_record(ReadContext& c, R& out, bool nil_self);

bool fail_duplicate(ReadContext& c, bool attribute, std::string_view name) {
  std::string message = "duplicate field `";
  if (attribute) message += '@';
  message += name;
  message += '`';
  return c.rd.fail(std::move(message));
}

// Reads the content of a text element: text and CDATA joined, trimmed.
bool read_text(ReadContext& c, std::string& out) {
  out.clear();
  if (c.rd.empty()) {
    c.rd.leave_empty();
    return true;
  }
  for (;;) {
    switch (c.rd.next()) {
      case XmlEvent::Error: return false;
      case XmlEvent::Eof: return c.rd.fail("unexpected end of input");
      case XmlEvent::Text:
      case XmlEvent::CData:
        if (!c.rd.append_text(out)) return false;
        break;
      case XmlEvent::Start: return c.rd.fail("unexpected start tag `<" + std::string(c.rd.name()) + ">`");
      case XmlEvent::End: {
        const std::string_view trimmed = trim_xml_space(out);
        if (trimmed.size() != out.size()) out = std::string(trimmed);
        return true;
      }
    }
  }
}

// Skips an element that was entered but is not read.
bool skip_entered(ReadContext& c) {
  if (c.rd.empty()) {
    c.rd.leave_empty();
    return true;
  }
  return c.rd.skip_element();
}

template <class R>
bool read_attrs(ReadContext& c, R& out, uint64_t& filled) {
  for (const XmlAttr& a : c.rd.attrs()) {
    const std::string_view key = c.rd.match_name(a);
    if (key.empty()) continue;
    int result = 0;
    for_each_field<R>([&](auto index, const auto& f) {
      using F = std::decay_t<decltype(f)>;
      if constexpr (is_attr_field<F>::value) {
        if (result != 0) return;
        if (key != f.name && (f.alias.empty() || key != f.alias)) return;
        constexpr uint64_t bit = uint64_t{1} << decltype(index)::value;
        if (filled & bit) {
          fail_duplicate(c, true, f.name);
          result = -1;
          return;
        }
        filled |= bit;
        result = decode_value(c, a, f.flag, out.*(f.member)) ? 1 : -1;
      }
    });
    if (result < 0) return false;
  }
  return true;
}

// Reads one child element into the field it names. Returns 1 when read, 0
// when no field has that name, -1 on failure. `run` is the list field whose
// run of items is open, or -1.
template <class R>
int read_child(ReadContext& c, R& out, bool nil_self, uint64_t& filled, int& run) {
  const std::string_view local = c.rd.local_name();
  int result = 0;
  for_each_field<R>([&](auto index, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    constexpr int kIndex = static_cast<int>(decltype(index)::value);
    constexpr uint64_t bit = uint64_t{1} << kIndex;
    if constexpr (is_list_field<F>::value) {
      if (result != 0 || local != f.name) return;
      if (filled & bit) {
        fail_duplicate(c, false, f.name);
        result = -1;
        return;
      }
      if (run != kIndex) {
        if (run >= 0) filled |= uint64_t{1} << run;
        run = kIndex;
      }
      bool nil = false;
      if (!c.rd.enter(nil)) {
        result = -1;
        return;
      }
      auto& items = out.*(f.member);
      items.emplace_back();
      if constexpr (std::is_same_v<typename F::item_type, std::string>) {
        result = read_text(c, items.back()) ? 1 : -1;
      } else {
        result = read_record(c, items.back(), nil) ? 1 : -1;
      }
    } else if constexpr (is_element_field<F>::value) {
      if (result != 0 || local != f.name) return;
      if (run >= 0) {
        filled |= uint64_t{1} << run;
        run = -1;
      }
      if (filled & bit) {
        fail_duplicate(c, false, f.name);
        result = -1;
        return;
      }
      filled |= bit;
      bool nil = false;
      if (!c.rd.enter(nil)) {
        result = -1;
        return;
      }
      using M = typename F::member_type;
      if constexpr (is_optional_v<M>) {
        if (nil_self || nil) {
          result = skip_entered(c) ? 1 : -1;
          return;
        }
        auto& value = (out.*(f.member)).emplace();
        if constexpr (std::is_same_v<M, std::optional<std::string>>) {
          result = read_text(c, value) ? 1 : -1;
        } else {
          result = read_record(c, value, nil) ? 1 : -1;
        }
      } else {
        result = read_record(c, out.*(f.member), nil) ? 1 : -1;
      }
    }
  });
  return result;
}

template <class R>
bool check_required(ReadContext& c, uint64_t filled) {
  bool ok = true;
  for_each_field<R>([&](auto index, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_attr_field<F>::value || is_element_field<F>::value) {
      constexpr uint64_t bit = uint64_t{1} << decltype(index)::value;
      if (ok && f.required && !(filled & bit)) {
        ok = c.rd.fail(std::string("missing field `") + (is_attr_field<F>::value ? "@" : "") + std::string(f.name) +
                       "`");
      }
    }
  });
  return ok;
}

// Reads the element whose start tag is current (and entered) into `out`.
template <class R>
bool read_record(ReadContext& c, R& out, bool nil_self) {
  static_assert(field_count<R> <= 64, "a record keeps its filled fields in one 64-bit mask");
  uint64_t filled = 0;
  if (!read_attrs(c, out, filled)) return false;
  if (c.rd.empty()) {
    c.rd.leave_empty();
    return check_required<R>(c, filled);
  }
  int run = -1;
  for (;;) {
    switch (c.rd.next()) {
      case XmlEvent::Error: return false;
      case XmlEvent::Eof: return c.rd.fail("unexpected end of input");
      case XmlEvent::End: return check_required<R>(c, filled);
      case XmlEvent::Text:
      case XmlEvent::CData:
        // Text fills no field here, but text that is not blank ends a run.
        if (run >= 0 && !is_blank(c.rd.raw_text())) {
          filled |= uint64_t{1} << run;
          run = -1;
        }
        break;
      case XmlEvent::Start: {
        const int result = read_child(c, out, nil_self, filled, run);
        if (result < 0) return false;
        if (result == 0) {
          if (run >= 0) {
            filled |= uint64_t{1} << run;
            run = -1;
          }
          if (!c.rd.empty() && !c.rd.skip_element()) return false;
        }
        break;
      }
    }
  }
}

// ---- Writing ----------------------------------------------------------------

// The small steps of writing one attribute are forced inline: the field
// names are constants of the record tables, so inlined their copies become
// a few moves instead of library calls, which matters with one record per
// stitch of a large chart.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORIN_WRITE_INLINE [[gnu::always_inline]] inline
#else
#define VELMORIN_WRITE_INLINE inline
#endif

// An output buffer written through a cursor: callers reserve room first, so
// the small appends of attribute names and numbers need no checks. The buffer
// is not cleared when made or grown: every byte up to the cursor is written
// before it is read, and a chart of many stitches makes megabytes of it.
// With a sink, the buffer is a window of the document: what is written so
// far goes to the sink whenever the room asked for does not fit, so the
// whole text is never held at once.
class Writer {
 public:
  explicit Writer(std::size_t hint)
      : m_buf(std::make_unique_for_overwrite<char[]>(hint)), m_capacity(hint) {}
  Writer(std::size_t window, const OxsPieceSink& sink) : Writer(window) { m_sink = &sink; }

  VELMORIN_WRITE_INLINE void reserve(std::size_t n) {
    if (m_len + n > m_capacity) make_room(n);
  }
  VELMORIN_WRITE_INLINE void raw(char c) { m_buf[m_len++] = c; }
  VELMORIN_WRITE_INLINE void raw(std::string_view s) {
    std::memcpy(m_buf.get() + m_len, s.data(), s.size());
    m_len += s.size();
  }
  VELMORIN_WRITE_INLINE void put(char c) {
    reserve(1);
    raw(c);
  }
  VELMORIN_WRITE_INLINE void put(std::string_view s) {
    reserve(s.size());
    raw(s);
  }
  char* cursor() { return m_buf.get() + m_len; }
  void advance_to(char* p) { m_len = static_cast<std::size_t>(p - m_buf.get()); }

  std::string_view written() const { return {m_buf.get(), m_len}; }
  OxsText take() { return OxsText(std::move(m_buf), m_len); }

  // Hands what is left to the sink; false when the sink refused a piece.
  bool finish() {
    emit();
    return !m_refused;
  }

 private:
  void make_room(std::size_t n) {
    if (m_sink != nullptr) {
      emit();
      if (n <= m_capacity) return;
    }
    grow(n);
  }
  void grow(std::size_t n) {
    const std::size_t capacity = std::max(m_capacity * 2, m_len + n);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_len != 0) std::memcpy(bigger.get(), m_buf.get(), m_len);
    m_buf = std::move(bigger);
    m_capacity = capacity;
  }
  // After a refused piece the rest is still laid out (the walk has no way
  // out) but goes nowhere.
  void emit() {
    if (m_len != 0 && !m_refused) m_refused = !(*m_sink)(written());
    m_len = 0;
  }

  std::unique_ptr<char[]> m_buf;
  std::size_t m_capacity = 0;
  std::size_t m_len = 0;
  const OxsPieceSink* m_sink = nullptr;
  bool m_refused = false;
};

// The room of a writer with a sink: large enough that a chart of many
// stitches takes few calls of the sink, small beside the chart itself.
constexpr std::size_t kPieceWindow = std::size_t{64} << 10;

constexpr std::size_t kNumberRoom = 96;

template <bool kAttr>
void write_escaped_xml_chars(Writer& w, std::string_view text) {
  w.reserve(text.size() * 6);
  char* out = w.cursor();
  for (char ch : text) {
    switch (ch) {
      case '&': std::memcpy(out, "&amp;", 5), out += 5; break;
      case '<': std::memcpy(out, "&lt;", 4), out += 4; break;
      case '>': std::memcpy(out, "&gt;", 4), out += 4; break;
      case '"':
        if (kAttr) {
          std::memcpy(out, "&quot;", 6), out += 6;
          break;
        }
        [[fallthrough]];
      default: *out++ = ch;
    }
  }
  w.advance_to(out);
}

// Writes the text escaped, each character XML 1.0 forbids replaced by U+FFFD
// first. Markup and numbers are plain ASCII, so replacing within each text
// gives the document that replacing over the whole of it would.
template <bool kAttr>
void write_escaped(Writer& w, std::string_view text) {
  const std::size_t bad = find_non_xml_char(text);
  if (bad == std::string_view::npos) {
    write_escaped_xml_chars<kAttr>(w, text);
    return;
  }
  std::string replaced(text);
  replace_non_xml_from(replaced, bad);
  write_escaped_xml_chars<kAttr>(w, replaced);
}

// The most characters a value of type T writes, or 0 for texts, whose length
// has no bound.
template <class T>
constexpr std::size_t value_room() {
  if constexpr (is_optional_v<T>) {
    return value_room<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return 0;
  } else if constexpr (std::is_same_v<T, bool>) {
    return 5;  // "false"
  } else if constexpr (std::is_same_v<T, float>) {
    return kNumberRoom;
  } else {
    static_assert(std::is_unsigned_v<T>);
    return std::numeric_limits<T>::digits10 + 1;
  }
}

VELMORIN_WRITE_INLINE char* put_chars(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// The two digits of 0..99, in order.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `value`. Stitch coordinates and palette indices are
// mostly below 1000: those take a digit pair from a table (and one division
// for the hundreds) instead of the general conversion.
template <class T>
VELMORIN_WRITE_INLINE char* put_unsigned(char* p, T value) {
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) {
    std::memcpy(p, kDigitPairs + 2 * static_cast<std::size_t>(value), 2);
    return p + 2;
  }
  if (value < 1000) {
    const auto hundreds = static_cast<std::size_t>(value / 100);
    p[0] = static_cast<char>('0' + hundreds);
    std::memcpy(p + 1, kDigitPairs + 2 * (static_cast<std::size_t>(value) - hundreds * 100), 2);
    return p + 3;
  }
  return std::to_chars(p, p + value_room<T>(), value).ptr;
}

// Writes a number or flag at `p`, which has value_room<T>() characters of room.
template <class T>
VELMORIN_WRITE_INLINE char* put_value(char* p, const T& value, bool flag) {
  if constexpr (std::is_same_v<T, bool>) {
    return put_chars(p, flag ? (value ? "1" : "0") : (value ? "true" : "false"));
  } else if constexpr (std::is_same_v<T, float>) {
    if (std::isnan(value)) return put_chars(p, "NaN");
    if (std::isinf(value)) return put_chars(p, value < 0 ? "-inf" : "inf");
    return format_f32_fixed(p, value);
  } else {
    static_assert(std::is_unsigned_v<T>);
    return put_unsigned(p, value);
  }
}

// Whether the attribute is written at all.
template <class F, class T>
VELMORIN_WRITE_INLINE bool attr_written(const F& f, const T& value) {
  if constexpr (is_optional_v<T>) {
    return value.has_value() || f.emit == Emit::Always;
  } else if constexpr (std::is_same_v<T, bool>) {
    return f.emit != Emit::WhenTrue || value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return f.emit != Emit::WhenNotEmpty || !value.empty();
  } else {
    return true;
  }
}

// The room an attribute with a number or flag value may take: ` name="value"`.
template <class F>
constexpr std::size_t bounded_attr_room(const F& f) {
  return f.name.size() + 4 + value_room<typename F::member_type>();
}

// Writes an attribute whose value is a number or flag at `p`, which has
// bounded_attr_room(f) characters of room.
template <class F, class T>
VELMORIN_WRITE_INLINE char* put_bounded_attr(char* p, const F& f, const T& value) {
  if (!attr_written(f, value)) return p;
  *p++ = ' ';
  p = put_chars(p, f.name);
  *p++ = '=';
  *p++ = '"';
  if constexpr (is_optional_v<T>) {
    if (value.has_value()) p = put_value(p, *value, f.flag);
  } else {
    p = put_value(p, value, f.flag);
  }
  *p++ = '"';
  return p;
}

template <class F, class T>
VELMORIN_WRITE_INLINE void write_attr(Writer& w, const F& f, const T& value) {
  if constexpr (value_room<T>() != 0) {
    w.reserve(bounded_attr_room(f));
    w.advance_to(put_bounded_attr(w.cursor(), f, value));
  } else {
    if (!attr_written(f, value)) return;
    w.reserve(f.name.size() + 4);
    w.raw(' ');
    w.raw(f.name);
    w.raw("=\"");
    if constexpr (is_optional_v<T>) {
      if (value.has_value()) write_escaped<true>(w, *value);
    } else {
      write_escaped<true>(w, value);
    }
    w.put('"');
  }
}

// Whether a record is attributes alone, each a number or a flag (stitches,
// back stitches, ornaments), and if so the room its attributes may take; 0
// otherwise.
template <class R>
constexpr std::size_t bounded_record_room() {
  std::size_t room = 0;
  bool bounded = true;
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_attr_field<F>::value) {
      if constexpr (value_room<typename F::member_type>() == 0) {
        bounded = false;
      } else {
        room += bounded_attr_room(f);
      }
    } else {
      bounded = false;
    }
  });
  return bounded ? room : 0;
}

void write_text_element(Writer& w, std::string_view name, std::string_view text) {
  w.reserve(name.size() * 2 + 5);
  w.raw('<');
  w.raw(name);
  if (text.empty()) {
    w.raw("/>");
    return;
  }
  w.raw('>');
  write_escaped<false>(w, text);
  w.reserve(name.size() + 3);
  w.raw("</");
  w.raw(name);
  w.raw('>');
}

template <class R>
bool has_content(const R& r) {
  bool content = false;
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_element_field<F>::value) {
      if constexpr (is_optional_v<typename F::member_type>) {
        content = content || (r.*(f.member)).has_value();
      } else {
        content = true;
      }
    } else if constexpr (is_list_field<F>::value) {
      content = content || !(r.*(f.member)).empty();
    }
  });
  return content;
}

template <class R>
void write_record(Writer& w, const R& r, std::string_view name) {
  if constexpr (constexpr std::size_t room = bounded_record_room<R>(); room != 0) {
    // One stitch per record of a large chart: the room of the whole element
    // is made once, and it is written through a local cursor.
    w.reserve(name.size() + room + 3);
    char* p = w.cursor();
    *p++ = '<';
    p = put_chars(p, name);
    for_each_field<R>([&](auto, const auto& f) { p = put_bounded_attr(p, f, r.*(f.member)); });
    *p++ = '/';
    *p++ = '>';
    w.advance_to(p);
    return;
  }
  w.reserve(name.size() + 1);
  w.raw('<');
  w.raw(name);
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_attr_field<F>::value) write_attr(w, f, r.*(f.member));
  });
  if (!has_content(r)) {
    w.put("/>");
    return;
  }
  w.put('>');
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (is_element_field<F>::value) {
      using M = typename F::member_type;
      const M& value = r.*(f.member);
      if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (value) write_text_element(w, f.name, *value);
      } else if constexpr (is_optional_v<M>) {
        if (value) write_record(w, *value, f.name);
      } else {
        write_record(w, value, f.name);
      }
    } else if constexpr (is_list_field<F>::value) {
      for (const auto& item : r.*(f.member)) {
        if constexpr (std::is_same_v<typename F::item_type, std::string>) {
          write_text_element(w, f.name, item);
        } else {
          write_record(w, item, f.name);
        }
      }
    }
  });
  w.reserve(name.size() + 3);
  w.raw("</");
  w.raw(name);
  w.raw('>');
}

// Whether a text comes back as it was written: in an attribute a tab or line
// break comes back as a space, at either end of an element's text white space
// is dropped, and a character XML forbids is replaced.
bool text_reads_back(std::string_view text, bool attribute) {
  if (find_non_xml_char(text) != std::string_view::npos) return false;
  if (attribute) return text.find_first_of("\t\n\r") == std::string_view::npos;
  return text.empty() || (!is_xml_space(text.front()) && !is_xml_space(text.back()));
}

template <class F, class T>
bool attr_reads_back(const F& f, const T& value) {
  if constexpr (is_optional_v<T>) {
    // An absent value written all the same comes back present.
    if (!value) return !attr_written(f, value);
    return attr_reads_back(f, *value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text_reads_back(value, true);
  } else if constexpr (std::is_same_v<T, float>) {
    return !std::isnan(value);
  } else {
    return true;
  }
}

// The same walk as write_record, asking of every value whether it reads back.
template <class R>
bool record_reads_back(const R& r) {
  bool exact = true;
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if (!exact) return;
    if constexpr (is_attr_field<F>::value) {
      exact = attr_reads_back(f, r.*(f.member));
    } else if constexpr (is_element_field<F>::value) {
      using M = typename F::member_type;
      const M& value = r.*(f.member);
      if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        exact = !value || text_reads_back(*value, false);
      } else if constexpr (is_optional_v<M>) {
        exact = !value || record_reads_back(*value);
      } else {
        exact = record_reads_back(value);
      }
    } else if constexpr (is_list_field<F>::value) {
      for (const auto& item : r.*(f.member)) {
        if constexpr (std::is_same_v<typename F::item_type, std::string>) {
          exact = text_reads_back(item, false);
        } else {
          exact = record_reads_back(item);
        }
        if (!exact) return;
      }
    }
  });
  return exact;
}

// A first guess of the written size, so that large charts grow the buffer
// only a few times.
std::size_t size_hint(const Chart& chart) {
  std::size_t items = chart.palette.palette_item.size() * 3 + chart.fullstitches.stitch.size();
  if (chart.partstitches) items += chart.partstitches->partstitch.size();
  if (chart.backstitches) items += chart.backstitches->backstitch.size() * 2;
  if (chart.ornaments_inc_knots_and_beads) items += chart.ornaments_inc_knots_and_beads->object.size() * 2;
  if (chart.velmorin_progress) items += chart.velmorin_progress->velmorin_stitch.size() * 2;
  if (chart.velmorin_parked) items += chart.velmorin_parked->velmorin_thread.size() * 2;
  return 1024 + items * 48;
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace
}  // namespace oxs_detail

Result<Chart, OxsError> parse_oxs(std::string_view text) {
  using namespace oxs_detail;
  XmlReader rd(text);
  ReadContext c{rd, {}};
  for (bool at_root = false; !at_root;) {
    switch (rd.next()) {
      case XmlEvent::Error: return fail(OxsError::xml(rd.error()));
      case XmlEvent::Eof: return fail(OxsError::xml("unexpected end of input"));
      case XmlEvent::End: return fail(OxsError::xml("unexpected end tag"));
      case XmlEvent::Text:
      case XmlEvent::CData: {
        if (is_blank(rd.raw_text())) break;
        std::string value;
        if (!rd.append_text(value)) return fail(OxsError::xml(rd.error()));
        const std::string_view trimmed = trim_xml_space(value);
        if (trimmed.empty()) break;
        return fail(OxsError::xml(invalid_type(trimmed, "struct " + std::string(Record<Chart>::type_name))));
      }
      case XmlEvent::Start: at_root = true; break;
    }
  }
  bool nil = false;
  if (!rd.enter(nil)) return fail(OxsError::xml(rd.error()));
  Chart chart;
  if (!read_record(c, chart, nil)) return fail(OxsError::xml(rd.error()));
  return chart;
}

Result<OxsText, OxsError> write_oxs_text(const Chart& chart) {
  using namespace oxs_detail;
  Writer w(size_hint(chart));
  w.put(kDeclaration);
  write_record(w, chart, kChartElement);
  return w.take();
}

Result<void, OxsError> write_oxs_pieces(const Chart& chart, const OxsPieceSink& sink) {
  using namespace oxs_detail;
  Writer w(std::min(size_hint(chart), kPieceWindow), sink);
  w.put(kDeclaration);
  write_record(w, chart, kChartElement);
  if (!w.finish()) return fail(OxsError::io("the chart's output refused a piece of the document"));
  return {};
}

bool oxs_reads_back_exactly(const Chart& chart) { return oxs_detail::record_reads_back(chart); }

Result<std::string, OxsError> write_oxs_string(const Chart& chart) {
  auto text = write_oxs_text(chart);
  if (!text) return fail(std::move(text).error());
  return std::move(*text).str();
}

std::string replace_non_xml_chars(std::string text) {
  const std::size_t bad = oxs_detail::find_non_xml_char(text);
  if (bad != std::string::npos) oxs_detail::replace_non_xml_from(text, bad);
  return text;
}

}  // namespace velmorin

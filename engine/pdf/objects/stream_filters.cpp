// The capped decoders. qpdf keeps its own Flate, LZW and run-length decoders
// private and puts no bound on what they produce, so a small compressed stream
// could inflate to gigabytes while a document opens. These decoders replace
// them: Flate decoding is qpdf's own Pl_Flate, followed by a counting stage
// that stops at the thread's cap; the LZW and run-length decoders and the PNG
// and TIFF predictors are written here because qpdf does not publish them.
// Each decoder streams: nothing is held beyond one predictor row and one LZW
// string, and a predictor row grows only with the bytes that arrive.

#include "engine/pdf/objects/stream_filters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFStreamFilter.hh>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace velmorin::detail {

namespace {

thread_local DecodeCap* t_decode_cap = nullptr;

// Passes bytes on, counting them against the cap that was in force when the
// decode started.
class CapGuard final : public Pipeline {
 public:
  CapGuard(Pipeline* next, DecodeCap* cap) : Pipeline("decode cap", next), m_cap(cap) {}

  void write(unsigned char const* data, size_t len) override {
    if (m_cap != nullptr && m_cap->limit) {
      m_count += len;
      if (m_count > *m_cap->limit) {
        m_cap->overrun = true;
        throw DecodeCapExceeded();
      }
    }
    getNext()->write(data, len);
  }
  void finish() override { getNext()->finish(); }

 private:
  DecodeCap* m_cap;
  std::uint64_t m_count = 0;
};

// The predictor settings of a Flate or LZW stream's decode parameters.
struct PredictorParams {
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t bits_per_component = 8;
  std::int64_t columns = 1;
  std::int64_t early_change = 1;

  std::uint64_t row_bytes() const {
    return (static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(colors) *
                static_cast<std::uint64_t>(bits_per_component) +
            7) /
           8;
  }
  std::uint64_t pixel_bytes() const {
    return std::max<std::uint64_t>(
        1, (static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(bits_per_component) + 7) / 8);
  }
};

bool read_int_param(QPDFObjectHandle dict, const char* key, std::int64_t& out) {
  if (!dict.hasKey(key)) return true;
  auto value = dict.getKey(key);
  if (value.isNull()) return true;
  if (!value.isInteger()) return false;
  out = value.getIntValue();
  return true;
}

// False when the parameters ask for something these decoders cannot do.
bool read_predictor_params(QPDFObjectHandle parms, PredictorParams& out) {
  if (parms.isNull()) return true;
  if (!parms.isDictionary()) return false;
  if (!read_int_param(parms, "/Predictor", out.predictor) || !read_int_param(parms, "/Colors", out.colors) ||
      !read_int_param(parms, "/BitsPerComponent", out.bits_per_component) ||
      !read_int_param(parms, "/Columns", out.columns) || !read_int_param(parms, "/EarlyChange", out.early_change)) {
    return false;
  }
  const bool known_predictor = out.predictor == 1 || out.predictor == 2 || (out.predictor >= 10 && out.predictor <= 15);
  const auto bpc = out.bits_per_component;
  const bool known_depth = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
  return known_predictor && known_depth && out.colors >= 1 && out.colors <= 32 && out.columns >= 1 &&
         out.columns <= 0x7fffffff && (out.early_change == 0 || out.early_change == 1);
}

// Collects whole rows and hands each one to `process` before passing it on.
// The row buffer grows with the data, so a huge declared row width costs only
// the bytes that actually arrive.
class RowPipeline : public Pipeline {
 public:
  RowPipeline(const char* id, Pipeline* next, std::uint64_t row_bytes) : Pipeline(id, next), m_row_bytes(row_bytes) {}

  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      const auto take = static_cast<size_t>(std::min<std::uint64_t>(len, m_row_bytes - m_row.size()));
      m_row.insert(m_row.end(), data, data + take);
      data += take;
      len -= take;
      if (m_row.size() == m_row_bytes) flush_row();
    }
  }
  void finish() override {
    if (!m_row.empty()) flush_row();
    getNext()->finish();
  }

 protected:
  // Turns the collected bytes (a whole row, or the last partial one) into
  // output bytes in place; returns how many leading bytes to skip.
  virtual size_t process(std::vector<unsigned char>& row) = 0;

 private:
  void flush_row() {
    const size_t skip = process(m_row);
    if (m_row.size() > skip) getNext()->write(m_row.data() + skip, m_row.size() - skip);
    m_row.clear();
  }

  std::uint64_t m_row_bytes;
  std::vector<unsigned char> m_row;
};

// PNG predictors (10 to 15): each row is led by its own filter-type byte.
class PngUnpredictor final : public RowPipeline {
 public:
  PngUnpredictor(Pipeline* next, const PredictorParams& p)
      : RowPipeline("png predictor", next, p.row_bytes() + 1), m_bpp(static_cast<size_t>(p.pixel_bytes())) {}

 protected:
  size_t process(std::vector<unsigned char>& row) override {
    const size_t n = row.size() - 1;
    unsigned char* cur = row.data() + 1;
    if (m_prev.size() < n) m_prev.resize(n, 0);
    const unsigned char* up = m_prev.data();
    switch (row[0]) {
      case 1:
        for (size_t i = m_bpp; i < n; ++i) cur[i] = static_cast<unsigned char>(cur[i] + cur[i - m_bpp]);
        break;
      case 2:
        for (size_t i = 0; i < n; ++i) cur[i] = static_cast<unsigned char>(cur[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < n; ++i) {
          const unsigned left = i >= m_bpp ? cur[i - m_bpp] : 0;
          cur[i] = static_cast<unsigned char>(cur[i] + (left + up[i]) / 2);
        }
        break;
      case 4:
        for (size_t i = 0; i < n; ++i) {
          const int a = i >= m_bpp ? cur[i - m_bpp] : 0;
          const int b = up[i];
          const int c = i >= m_bpp ? up[i - m_bpp] : 0;
          const int p = a + b - c;
          const int pa = p > a ? p - a : a - p;
          const int pb = p > b ? p - b : b - p;
          const int pc = p > c ? p - c : c - p;
          const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          cur[i] = static_cast<unsigned char>(cur[i] + pred);
        }
        break;
      default:  // 0 (none) and unknown types pass the row unchanged
        break;
    }
    std::copy(cur, cur + n, m_prev.begin());
    return 1;
  }

 private:
  size_t m_bpp;
  std::vector<unsigned char> m_prev;
};

// TIFF predictor 2: each sample holds its difference to the sample of the
// same colour one pixel to the left.
class TiffUnpredictor final : public RowPipeline {
 public:
  TiffUnpredictor(Pipeline* next, const PredictorParams& p)
      : RowPipeline("tiff predictor", next, p.row_bytes()),
        m_colors(static_cast<size_t>(p.colors)),
        m_bpc(static_cast<unsigned>(p.bits_per_component)) {}

 protected:
  size_t process(std::vector<unsigned char>& row) override {
    if (m_bpc == 8) {
      for (size_t i = m_colors; i < row.size(); ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - m_colors]);
      return 0;
    }
    const size_t samples = row.size() * 8 / m_bpc;
    for (size_t i = m_colors; i < samples; ++i) set_sample(row, i, sample(row, i) + sample(row, i - m_colors));
    return 0;
  }

 private:
  unsigned sample(const std::vector<unsigned char>& row, size_t i) const {
    if (m_bpc == 16) return (unsigned{row[2 * i]} << 8) | row[2 * i + 1];
    const size_t bit = i * m_bpc;
    const unsigned shift = 8 - m_bpc - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << m_bpc) - 1);
  }
  void set_sample(std::vector<unsigned char>& row, size_t i, unsigned value) const {
    if (m_bpc == 16) {
      row[2 * i] = static_cast<unsigned char>(value >> 8);
      row[2 * i + 1] = static_cast<unsigned char>(value);
      return;
    }
    const size_t bit = i * m_bpc;
    const unsigned shift = 8 - m_bpc - static_cast<unsigned>(bit % 8);
    const unsigned mask = ((1u << m_bpc) - 1) << shift;
    row[bit / 8] = static_cast<unsigned char>((row[bit / 8] & ~mask) | ((value << shift) & mask));
  }

  size_t m_colors;
  unsigned m_bpc;
};

// LZW as PDF uses it: 9 to 12 bit codes, most significant bit first, 256
// clears the table and 257 ends the data; with early change the code width
// grows one code sooner.
class LzwDecoder final : public Pipeline {
 public:
  LzwDecoder(Pipeline* next, bool early_change) : Pipeline("lzw", next), m_early(early_change ? 1 : 0) { reset(); }

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !m_done; ++i) {
      m_bits = (m_bits << 8) | data[i];
      m_bit_count += 8;
      while (m_bit_count >= m_code_size && !m_done) {
        m_bit_count -= m_code_size;
        const unsigned code = (m_bits >> m_bit_count) & ((1u << m_code_size) - 1);
        m_bits &= (1u << m_bit_count) - 1;
        handle(code);
      }
    }
  }
  void finish() override { getNext()->finish(); }

 private:
  static constexpr unsigned kClear = 256;
  static constexpr unsigned kEnd = 257;
  static constexpr unsigned kTableSize = 4096;

  struct Entry {
    std::uint16_t prefix = 0;
    std::uint16_t length = 1;
    unsigned char last = 0;
    unsigned char first = 0;
  };

  void reset() {
    m_next_code = 258;
    m_code_size = 9;
    m_have_previous = false;
  }

  void handle(unsigned code) {
    if (code == kClear) {
      reset();
      return;
    }
    if (code == kEnd) {
      m_done = true;
      return;
    }
    if (!m_have_previous) {
      if (code > 255) throw std::runtime_error("lzw: bad code after table reset");
      emit(code);
      m_previous = code;
      m_have_previous = true;
      return;
    }
    if (code < m_next_code) {
      emit(code);
      add(m_previous, first_byte(code));
    } else if (code == m_next_code) {
      const unsigned char first = first_byte(m_previous);
      add(m_previous, first);
      emit(code);
    } else {
      throw std::runtime_error("lzw: code out of range");
    }
    m_previous = code;
  }

  unsigned char first_byte(unsigned code) const {
    return code < 256 ? static_cast<unsigned char>(code) : m_table[code].first;
  }

  void add(unsigned prefix, unsigned char last) {
    if (m_next_code >= kTableSize) return;
    Entry& e = m_table[m_next_code];
    e.prefix = static_cast<std::uint16_t>(prefix);
    e.last = last;
    e.first = first_byte(prefix);
    e.length = static_cast<std::uint16_t>((prefix < 256 ? 1 : m_table[prefix].length) + 1);
    ++m_next_code;
    const unsigned width_of = m_next_code + m_early;
    m_code_size = width_of < 512 ? 9 : width_of < 1024 ? 10 : width_of < 2048 ? 11 : 12;
  }

  void emit(unsigned code) {
    if (code < 256) {
      const unsigned char byte = static_cast<unsigned char>(code);
      getNext()->write(&byte, 1);
      return;
    }
    const size_t length = m_table[code].length;
    size_t at = length;
    unsigned c = code;
    while (c >= 256) {
      m_string[--at] = m_table[c].last;
      c = m_table[c].prefix;
    }
    m_string[--at] = static_cast<unsigned char>(c);
    getNext()->write(m_string.data(), length);
  }

  unsigned m_early;
  std::uint32_t m_bits = 0;
  unsigned m_bit_count = 0;
  unsigned m_code_size = 9;
  unsigned m_next_code = 258;
  unsigned m_previous = 0;
  bool m_have_previous = false;
  bool m_done = false;
  std::array<Entry, kTableSize> m_table{};
  std::array<unsigned char, kTableSize + 1> m_string{};
};

// Run-length decoding: a length byte below 128 copies that many plus one
// bytes, one above 128 repeats the next byte 257 minus it times, 128 ends.
class RunLengthDecoder final : public Pipeline {
 public:
  explicit RunLengthDecoder(Pipeline* next) : Pipeline("run length", next) {}

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !m_done; ++i) {
      const unsigned char b = data[i];
      if (m_copy > 0) {
        getNext()->write(&b, 1);
        --m_copy;
      } else if (m_repeat > 0) {
        std::array<unsigned char, 128> run{};
        run.fill(b);
        getNext()->write(run.data(), m_repeat);
        m_repeat = 0;
      } else if (b < 128) {
        m_copy = b + 1u;
      } else if (b > 128) {
        m_repeat = 257u - b;
      } else {
        m_done = true;
      }
    }
  }
  void finish() override { getNext()->finish(); }

 private:
  unsigned m_copy = 0;
  unsigned m_repeat = 0;
  bool m_done = false;
};

// Owns the stages of one decode, built back to front.
class Stages {
 public:
  template <class P, class... Args>
  Pipeline* push(Args&&... args) {
    m_stages.push_back(std::make_unique<P>(std::forward<Args>(args)...));
    return m_stages.back().get();
  }
  void clear() { m_stages.clear(); }

 private:
  std::vector<std::unique_ptr<Pipeline>> m_stages;
};

Pipeline* push_predictor(Stages& stages, Pipeline* next, const PredictorParams& p) {
  if (p.predictor == 2) return stages.push<TiffUnpredictor>(next, p);
  if (p.predictor >= 10) return stages.push<PngUnpredictor>(next, p);
  return next;
}

// Flate and LZW: the decoder, the cap on what it produces, then the
// predictor of the decode parameters.
class PredictedFilter final : public QPDFStreamFilter {
 public:
  enum class Decoder { Flate, Lzw };
  explicit PredictedFilter(Decoder decoder) : m_decoder(decoder) {}

  bool setDecodeParms(QPDFObjectHandle parms) override { return read_predictor_params(parms, m_params); }
  Pipeline* getDecodePipeline(Pipeline* next) override {
    m_stages.clear();
    Pipeline* tail = push_predictor(m_stages, next, m_params);
    tail = m_stages.push<CapGuard>(tail, current_decode_cap());
    if (m_decoder == Decoder::Lzw) return m_stages.push<LzwDecoder>(tail, m_params.early_change != 0);
    auto* flate = static_cast<Pl_Flate*>(m_stages.push<Pl_Flate>("flate", tail, Pl_Flate::a_inflate));
    // Damaged Flate data keeps what inflated before the damage, as qpdf does.
    flate->setWarnCallback([](char const*, int) {});
    return flate;
  }

 private:
  Decoder m_decoder;
  PredictorParams m_params;
  Stages m_stages;
};

class RunLengthFilter final : public QPDFStreamFilter {
 public:
  Pipeline* getDecodePipeline(Pipeline* next) override {
    m_stages.clear();
    Pipeline* tail = m_stages.push<CapGuard>(next, current_decode_cap());
    return m_stages.push<RunLengthDecoder>(tail);
  }
  bool isSpecializedCompression() override { return true; }

 private:
  Stages m_stages;
};

}  // namespace

WholeInflate inflate_whole_stream(const unsigned char* data, std::size_t size, std::uint64_t room,
                                  std::vector<std::uint8_t>& out, std::size_t start, std::size_t& produced) {
  // The header: deflate (method 8) with a window of at most 32 KiB, its
  // check bits right and no preset dictionary.
  if (size < 2 || size > UINT_MAX || start > out.size()) return WholeInflate::Declined;
  const unsigned cmf = data[0];
  const unsigned flg = data[1];
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0) {
    return WholeInflate::Declined;
  }
  z_stream zs{};
  // Raw deflate after the header, with the largest window (the header's
  // window size only ever bounds the distances a valid stream uses).
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return WholeInflate::Declined;
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};
  const std::uint64_t limit = std::min<std::uint64_t>(room, UINT_MAX);
  zs.next_in = const_cast<unsigned char*>(data + 2);
  zs.avail_in = static_cast<uInt>(size - 2);
  std::uint64_t done = 0;
  // Room at first for content that compressed to an eighth, or the bytes the
  // buffer already holds past `start` when more (a buffer kept from page to
  // page holds the last page's, written over without being zeroed again),
  // then half as much again each time. Asked to finish, the inflater keeps no
  // window of its own when the stream ends within the room.
  const std::uint64_t spare = out.size() - start;
  std::uint64_t step = std::min<std::uint64_t>(
      limit, std::max<std::uint64_t>({16384, std::uint64_t{size} * 8, spare}));
  for (;;) {
    if (step == 0) break;  // no room left: the reader's decoder reports the cap
    const std::size_t need = start + static_cast<std::size_t>(done + step);
    // Grown to the room asked for, not to twice the bytes held: a page's
    // content is inflated into a buffer kept for the whole document.
    if (out.capacity() < need) out.reserve(need);
    if (out.size() < need) out.resize(need);
    zs.next_out = out.data() + start + done;
    zs.avail_out = static_cast<uInt>(step);
    const int status = inflate(&zs, Z_FINISH);
    done += step - zs.avail_out;
    // The four bytes of the check value must follow: a stream cut short
    // there is the reader's decoder's to judge.
    if (status == Z_STREAM_END && zs.avail_in >= 4) {
      produced = static_cast<std::size_t>(done);
      return WholeInflate::Done;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    // Output full: more room, up to the limit. Input used up first: cut short.
    if (zs.avail_out != 0) break;
    // The room the input still to come needs at the rate it inflated so
    // far, with an eighth to spare: at least a sixteenth of the bytes made
    // (and 16 KiB), at most half of them.
    const std::uint64_t used = std::uint64_t{size - 2} - zs.avail_in;
    const double rate = used == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(used);
    const double expected = rate * static_cast<double>(zs.avail_in);
    const std::uint64_t most = std::max<std::uint64_t>(done / 2, 16384);
    const std::uint64_t least = std::max<std::uint64_t>(done / 16, 16384);
    const std::uint64_t wanted =
        used == 0 || !(expected < static_cast<double>(most)) ? most : static_cast<std::uint64_t>(expected * 1.125) + 16384;
    step = std::min(limit - done, std::clamp(wanted, least, most));
  }
  return WholeInflate::Declined;
}

DecodeCapScope::DecodeCapScope(DecodeCap& cap) : m_previous(t_decode_cap) { t_decode_cap = &cap; }
DecodeCapScope::~DecodeCapScope() { t_decode_cap = m_previous; }

DecodeCap* current_decode_cap() { return t_decode_cap; }

void install_capped_stream_filters() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto flate = [] { return std::make_shared<PredictedFilter>(PredictedFilter::Decoder::Flate); };
    auto lzw = [] { return std::make_shared<PredictedFilter>(PredictedFilter::Decoder::Lzw); };
    auto run_length = [] { return std::make_shared<RunLengthFilter>(); };
    QPDF::registerStreamFilter("/FlateDecode", flate);
    QPDF::registerStreamFilter("/Fl", flate);
    QPDF::registerStreamFilter("/LZWDecode", lzw);
    QPDF::registerStreamFilter("/LZW", lzw);
    QPDF::registerStreamFilter("/RunLengthDecode", run_length);
    QPDF::registerStreamFilter("/RL", run_length);
  });
}

}  // namespace velmorin::detail

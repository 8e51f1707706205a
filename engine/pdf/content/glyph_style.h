#pragma once
// How a shown glyph looks: its font, its size, its fill colour and whether it
// is drawn. A page shows thousands of glyphs in a handful of looks, so every
// look is kept once in a process-wide table and a GlyphStyle is the 32-bit
// number of its entry there: copied with a count, compared by number (equal
// looks, bit for bit, share one entry), and the entry goes when its last
// GlyphStyle does.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/pdf/content/font_name.h"

namespace velmorin::pdf {

class GlyphStyle {
 public:
  // The fields a GlyphStyle stands for.
  struct Look {
    FontName font;          // resource name of the font selected by the last Tf (empty before any)
    float height = 0;       // the Tf size, scaled neither by the text matrix nor the CTM
    float r = 0, g = 0, b = 0;  // fill colour, never clamped
    bool invisible = false;     // render mode 3 or 7
  };

  // The plain look: no font, size 0, black, drawn. It has no entry.
  GlyphStyle() noexcept = default;
  explicit GlyphStyle(const Look& look);
  GlyphStyle(const GlyphStyle& other) noexcept : m_id(other.m_id) { retain(m_id); }
  GlyphStyle(GlyphStyle&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
  GlyphStyle& operator=(const GlyphStyle& other) noexcept {
    if (m_id != other.m_id) {
      retain(other.m_id);
      release(m_id);
      m_id = other.m_id;
    }
    return *this;
  }
  GlyphStyle& operator=(GlyphStyle&& other) noexcept {
    if (this != &other) {
      release(m_id);
      m_id = other.m_id;
      other.m_id = 0;
    }
    return *this;
  }
  ~GlyphStyle() { release(m_id); }

  const Look& look() const noexcept { return m_id == 0 ? plain_look() : entry(m_id).look; }

  // Equal looks share their entry, so the number is the identity: a walk
  // over glyphs can tell a look from the last one's without reading it.
  std::uint32_t number() const noexcept { return m_id; }
  friend bool operator==(const GlyphStyle& a, const GlyphStyle& b) noexcept { return a.m_id == b.m_id; }

  // The table's entries, in chunks that never move once made.
  struct Entry {
    Look look;
    // How many GlyphStyles share this entry. It only falls to 0 with the
    // table's lock held, and the entry then leaves the table before the lock
    // is given up, so an entry found in the table is never one being removed.
    std::atomic<std::uint32_t> refs{0};
  };
  static constexpr unsigned kChunkBits = 10;
  static constexpr std::uint32_t kChunkSize = std::uint32_t{1} << kChunkBits;
  // 2^18 chunks: 2^28 numbers, far more looks than the page budgets let a
  // process hold at once. The chunk pointers take 2 MiB of address space,
  // untouched (and so unbacked) past the chunks in use.
  static constexpr std::size_t kChunkCount = std::size_t{1} << 18;

 private:
  static Entry& entry(std::uint32_t id) noexcept {
    return s_chunks[id >> kChunkBits][id & (kChunkSize - 1)];
  }
  static void retain(std::uint32_t id) noexcept {
    if (id != 0) entry(id).refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Counts one holder less; the last one goes to the table (release_last).
  static void release(std::uint32_t id) noexcept {
    if (id == 0) return;
    std::atomic<std::uint32_t>& refs = entry(id).refs;
    std::uint32_t held = refs.load(std::memory_order_relaxed);
    while (held > 1) {
      if (refs.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
    }
    release_last(id);
  }
  static void release_last(std::uint32_t id) noexcept;
  friend class GlyphStyleSupply;
  // Each set once, under the table's lock, before any number in its chunk is
  // handed out, and never freed: whoever holds a number reads a pointer
  // written before the number was made, so plain pointers need no atomics
  // (and repeated reads of one look can be merged by the compiler).
  static inline Entry* s_chunks[kChunkCount] = {};
  static const Look& plain_look() noexcept;

  std::uint32_t m_id = 0;  // 0 for the plain look
};

// Copies of one style for the glyphs a page shows in it, their holders
// counted ahead a batch at a time: a copy then costs no change of the count
// of its own (every glyph would otherwise change it once as it is made). The
// count always includes every copy handed out and the batch still ahead, so
// a copy is a holder like any other; what is left of the batch is given
// back when the supply moves to another style or ends, and the supply's own
// copy of the style keeps the count above 0 while it does.
class GlyphStyleSupply {
 public:
  GlyphStyleSupply() noexcept = default;
  GlyphStyleSupply(GlyphStyleSupply&& other) noexcept
      : m_style(std::move(other.m_style)), m_ahead(other.m_ahead) {
    other.m_ahead = 0;
  }
  GlyphStyleSupply& operator=(GlyphStyleSupply&& other) noexcept {
    if (this != &other) {
      give_back();
      m_style = std::move(other.m_style);
      m_ahead = other.m_ahead;
      other.m_ahead = 0;
    }
    return *this;
  }
  GlyphStyleSupply(const GlyphStyleSupply&) = delete;
  GlyphStyleSupply& operator=(const GlyphStyleSupply&) = delete;
  ~GlyphStyleSupply() { give_back(); }

  const GlyphStyle& style() const noexcept { return m_style; }
  // Supplies `style` from now on.
  void reset(GlyphStyle style) noexcept {
    give_back();
    m_style = std::move(style);
  }
  // One more holder of the style.
  GlyphStyle copy() noexcept {
    GlyphStyle out;
    if (m_style.m_id == 0) return out;
    if (m_ahead == 0) {
      GlyphStyle::entry(m_style.m_id).refs.fetch_add(kBatch, std::memory_order_relaxed);
      m_ahead = kBatch;
    }
    --m_ahead;
    out.m_id = m_style.m_id;
    return out;
  }

 private:
  static constexpr std::uint32_t kBatch = 64;

  void give_back() noexcept {
    if (m_ahead == 0) return;
    GlyphStyle::entry(m_style.m_id).refs.fetch_sub(m_ahead, std::memory_order_acq_rel);
    m_ahead = 0;
  }

  GlyphStyle m_style;
  std::uint32_t m_ahead = 0;  // holders counted and not yet handed out
};

}  // namespace velmorin::pdf

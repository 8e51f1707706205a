/*
 * Assembles a TrueType file byte by byte from a TestFontLayout, and separately loads a real font
 * from disk. Multi-byte values go through Writer, which emits them in the big-endian order the
 * format demands. build_test_font fills one buffer per table, with glyph_data supplying the
 * outlines and cmap_subtable the character maps, and keeps the buffers in a map keyed by tag. The
 * table directory is written last, because it needs the size of each table to work out the
 * offsets.
 */
#include "tests/render/test_font.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace velmorin::test_support {

namespace {

struct Writer {
  std::vector<std::uint8_t> bytes;

  void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8((v >> 8) & 0xFF);
    u8(v & 0xFF);
  }
  // Masking keeps the two's complement bits, so -200 is written as 0xFF38.
  void i16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void pad4() {
    while (bytes.size() % 4 != 0) u8(0);
  }
  void append(const std::vector<std::uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

std::vector<std::uint8_t> cmap_subtable(const TestCmap& cmap) {
  Writer w;
  if (cmap.format == 0) {
    w.u16(0);
    w.u16(262);
    w.u16(0);
    for (unsigned code = 0; code < 256; ++code) {
      const auto it = cmap.mapping.find(code);
      w.u8(it == cmap.mapping.end() ? 0 : it->second);
    }
    return w.bytes;
  }
  // Format 4: one segment per mapped code, then the closing 0xFFFF segment.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> segs(cmap.mapping.begin(), cmap.mapping.end());
  // Format 4 requires a last segment ending at 0xFFFF. Appending it keeps the segments sorted, as
  // std::map already yields the codes in ascending order.
  segs.emplace_back(0xFFFF, 0);
  const auto seg_count = static_cast<unsigned>(segs.size());
  // Finds the largest power of two not above the segment count, for the header's binary search
  // fields. Two codes plus the closing segment make 3, so search is 2 and selector 1, and the
  // fields become 4, 1 and 6 - 4 = 2.
  unsigned search = 1, selector = 0;
  while (search * 2 <= seg_count) {
    search *= 2;
    ++selector;
  }
  w.u16(4);
  w.u16(16 + 8 * seg_count);
  w.u16(0);
  w.u16(seg_count * 2);
  w.u16(search * 2);
  w.u16(selector);
  w.u16(seg_count * 2 - search * 2);
  for (const auto& s : segs) w.u16(s.first);
  w.u16(0);
  for (const auto& s : segs) w.u16(s.first);
  // A reader adds this delta to the code modulo 65536 to get the glyph. For code 0xF041 and glyph
  // 1 the delta is 0x0FC0, and the sum wraps round to 1. The closing segment uses 1, so that
  // 0xFFFF maps to glyph 0.
  for (const auto& s : segs) w.u16(s.first == 0xFFFF ? 1 : (s.second - s.first) & 0xFFFF);
  for (std::size_t i = 0; i < segs.size(); ++i) w.u16(0);
  return w.bytes;
}

std::vector<std::uint8_t> glyph_data(const TestGlyph& g) {
  Writer w;
  // No bytes means that two neighbouring loca offsets are equal, which is how the format marks a
  // glyph without an outline.
  if (g.x_min >= g.x_max || g.y_min >= g.y_max) return {};
  w.i16(1);
  w.i16(g.x_min);
  w.i16(g.y_min);
  w.i16(g.x_max);
  w.i16(g.y_max);
  w.u16(3);  // end point of the only contour
  w.u16(0);  // no instructions
  for (int i = 0; i < 4; ++i) w.u8(0x01);  // on-curve, 16-bit deltas
  // Clockwise rectangle: bottom-left, top-left, top-right, bottom-right.
  const int xs[4] = {g.x_min, g.x_min, g.x_max, g.x_max};
  const int ys[4] = {g.y_min, g.y_max, g.y_max, g.y_min};
  // Coordinates are stored as differences from the previous point: x values 100, 100, 600, 600
  // become 100, 0, 500, 0.
  int last = 0;
  for (int x : xs) {
    w.i16(x - last);
    last = x;
  }
  last = 0;
  for (int y : ys) {
    w.i16(y - last);
    last = y;
  }
  w.pad4();
  return w.bytes;
}

}  // namespace

std::vector<std::uint8_t> build_test_font(const TestFontLayout& layout) {
  std::vector<TestGlyph> glyphs = layout.glyphs;
  glyphs.insert(glyphs.begin(), TestGlyph{});
  const auto num_glyphs = static_cast<unsigned>(glyphs.size());

  std::map<std::string, std::vector<std::uint8_t>> tables;

  Writer glyf, loca;
  for (const TestGlyph& g : glyphs) {
    loca.u32(static_cast<std::uint32_t>(glyf.bytes.size()));
    glyf.append(glyph_data(g));
  }
  // loca has one entry more than there are glyphs, because a glyph's length is the next offset
  // minus its own.
  loca.u32(static_cast<std::uint32_t>(glyf.bytes.size()));
  tables["glyf"] = glyf.bytes;
  tables["loca"] = loca.bytes;

  Writer head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(0);
  head.u16(layout.units_per_em);
  for (int i = 0; i < 4; ++i) head.u32(0);
  head.i16(0);
  head.i16(layout.descender);
  head.i16(layout.units_per_em);
  head.i16(layout.ascender);
  head.u16(0);
  head.u16(8);
  head.i16(2);
  head.i16(1);  // long loca offsets
  head.i16(0);
  tables["head"] = head.bytes;

  Writer hhea;
  hhea.u32(0x00010000);
  hhea.i16(layout.ascender);
  hhea.i16(layout.descender);
  hhea.i16(0);
  hhea.u16(layout.units_per_em);
  for (int i = 0; i < 3; ++i) hhea.i16(0);
  hhea.i16(1);
  hhea.i16(0);
  hhea.i16(0);
  for (int i = 0; i < 4; ++i) hhea.i16(0);
  hhea.i16(0);
  // Equal to the glyph count, so hmtx must hold a full width and bearing pair for each glyph, as
  // the loop below writes.
  hhea.u16(num_glyphs);
  tables["hhea"] = hhea.bytes;

  Writer hmtx;
  for (const TestGlyph& g : glyphs) {
    hmtx.u16(layout.units_per_em);
    hmtx.i16(g.x_min);
  }
  tables["hmtx"] = hmtx.bytes;

  Writer maxp;
  maxp.u32(0x00010000);
  maxp.u16(num_glyphs);
  maxp.u16(64);  // max points
  maxp.u16(4);   // max contours
  maxp.u16(0);
  maxp.u16(0);
  maxp.u16(2);   // max zones
  for (int i = 0; i < 7; ++i) maxp.u16(0);
  maxp.u16(0);
  maxp.u16(0);
  tables["maxp"] = maxp.bytes;

  Writer cmap;
  cmap.u16(0);
  cmap.u16(static_cast<unsigned>(layout.cmaps.size()));
  std::vector<std::vector<std::uint8_t>> subs;
  // Subtables start after the 4-byte header and one 8-byte record per map; with two maps the first
  // is at 20.
  std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(layout.cmaps.size());
  for (const TestCmap& c : layout.cmaps) {
    subs.push_back(cmap_subtable(c));
    cmap.u16(c.platform);
    cmap.u16(c.encoding);
    cmap.u32(offset);
    offset += static_cast<std::uint32_t>(subs.back().size());
  }
  for (const auto& s : subs) cmap.append(s);
  tables["cmap"] = cmap.bytes;

  if (!layout.glyph_names.empty()) {
    Writer post;
    post.u32(0x00020000);
    for (int i = 0; i < 7; ++i) post.u32(0);  // angle, underline, pitch, memory hints
    post.u16(num_glyphs);
    post.u16(0);  // glyph 0 is .notdef
    for (std::size_t i = 1; i < num_glyphs; ++i) {
      // Indices up to 257 mean the standard Macintosh names, so glyph 1 takes 258, the first name
      // stored in this table. Glyphs beyond the given names fall back to index 0.
      post.u16(i <= layout.glyph_names.size() ? static_cast<unsigned>(257 + i) : 0);
    }
    for (const std::string& name : layout.glyph_names) {
      post.u8(static_cast<unsigned>(name.size()));
      for (char ch : name) post.u8(static_cast<unsigned char>(ch));
    }
    tables["post"] = post.bytes;
  }

  // Offset table and table directory, tables in tag order.
  Writer font;
  const auto num_tables = static_cast<unsigned>(tables.size());
  unsigned search = 1, selector = 0;
  while (search * 2 <= num_tables) {
    search *= 2;
    ++selector;
  }
  font.u32(0x00010000);
  font.u16(num_tables);
  font.u16(search * 16);
  font.u16(selector);
  font.u16(num_tables * 16 - search * 16);
  std::uint32_t data_offset = 12 + 16 * num_tables;
  Writer data;
  for (const auto& [tag, bytes] : tables) {
    for (char ch : tag) font.u8(static_cast<unsigned char>(ch));
    font.u32(0);
    font.u32(data_offset + static_cast<std::uint32_t>(data.bytes.size()));
    // The length is the unpadded one; the padding added below only brings the next table to a
    // multiple of four.
    font.u32(static_cast<std::uint32_t>(bytes.size()));
    data.append(bytes);
    data.pad4();
  }
  font.append(data.bytes);
  return font.bytes;
}

std::vector<std::uint8_t> read_dejavu_sans() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!in) throw std::runtime_error("DejaVuSans.ttf not found (package fonts-dejavu-core)");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velmorin::test_support

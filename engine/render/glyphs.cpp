#include "engine/render/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine/core/utf8.h"

namespace velmorin::detail {

namespace {

// FreeType's own allocations for one face may not exceed this. A crafted font
// that asks for more makes FreeType fail cleanly with an out-of-memory error,
// which counts as an unusable font or glyph.
constexpr std::size_t kFreeTypeHeapBudget = std::size_t{64} << 20;

// ---- A FreeType heap with a ceiling ----------------------------------------

struct BudgetHeap {
  std::size_t used = 0;
  std::size_t limit = kFreeTypeHeapBudget;
};

// Each block carries its size in front so that frees can be accounted.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                    ? alignof(std::max_align_t)
                                    : sizeof(std::size_t);

void* heap_alloc(FT_Memory memory, long size) {
  auto* heap = static_cast<BudgetHeap*>(memory->user);
  if (size <= 0) return nullptr;
  const auto bytes = static_cast<std::size_t>(size);
  if (bytes > heap->limit - heap->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  heap->used += bytes;
  return block + kHeader;
}

void heap_free(FT_Memory memory, void* ptr) {
  if (ptr == nullptr) return;
  auto* heap = static_cast<BudgetHeap*>(memory->user);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  heap->used -= bytes;
  std::free(block);
}

void* heap_realloc(FT_Memory memory, long /*cur_size*/, long new_size, void* ptr) {
  if (ptr == nullptr) return heap_alloc(memory, new_size);
  auto* heap = static_cast<BudgetHeap*>(memory->user);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old_bytes = 0;
  std::memcpy(&old_bytes, block, sizeof old_bytes);
  if (new_size <= 0) return nullptr;
  const auto bytes = static_cast<std::size_t>(new_size);
  if (bytes > old_bytes && bytes - old_bytes > heap->limit - heap->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, bytes + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &bytes, sizeof bytes);
  heap->used = heap->used - old_bytes + bytes;
  return grown + kHeader;
}

// One FreeType library and face, released together.
class FontFace {
 public:
  FontFace() {
    m_memory.user = &m_heap;
    m_memory.alloc = heap_alloc;
    m_memory.free = heap_free;
    m_memory.realloc = heap_realloc;
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace() {
    if (m_face != nullptr) FT_Done_Face(m_face);
    if (m_library != nullptr) FT_Done_Library(m_library);
  }

  bool open(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
      return false;
    }
    if (FT_New_Library(&m_memory, &m_library) != 0) return false;
    FT_Add_Default_Modules(m_library);
    return FT_New_Memory_Face(m_library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &m_face) == 0;
  }

  FT_Library library() const { return m_library; }
  FT_Face face() const { return m_face; }

 private:
  BudgetHeap m_heap;
  FT_MemoryRec_ m_memory{};
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

// ---- Characters and glyph indices -------------------------------------------

// The first Unicode scalar value of a UTF-8 text, or nothing for an empty or
// malformed text.
std::optional<char32_t> first_scalar(const std::string& text) {
  const auto scalar = decode_utf8(text);
  if (!scalar) return std::nullopt;
  return static_cast<char32_t>(scalar->value);
}

// The glyph of a character: every character map of the font is tried in the
// font's order, whatever its platform and encoding; the first that gives a
// glyph other than 0 decides. Format 8 maps are not used, nor the Unicode map
// FreeType makes up from glyph names for a font without one (it has no
// format): only the font's own maps count.
FT_UInt glyph_for_char(FT_Face face, char32_t ch) {
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    const FT_Long format = FT_Get_CMap_Format(map);
    if (format < 0 || format == 8) continue;
    if (FT_Set_Charmap(face, map) != 0) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch));
    if (glyph != 0) return glyph;
  }
  return 0;
}

// Symbol fonts put their characters at U+F0xx; charts sometimes store them
// there too while the font maps only the plain U+00xx codes.
FT_UInt glyph_for_symbol(FT_Face face, char32_t ch) {
  FT_UInt glyph = glyph_for_char(face, ch);
  if (glyph == 0 && ch >= 0xF000 && ch <= 0xF0FF) glyph = glyph_for_char(face, ch - 0xF000);
  return glyph;
}

// ---- Rasterising -------------------------------------------------------------

// A float side length as u32: negatives and NaN give 0, too large saturates.
std::uint32_t side_to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct PixelBox {
  float left = 0;
  float top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Rasterises one outline in font units, scaled by s and moved so that the
// box's top-left corner is pixel (0, 0), into a coverage bitmap of the box.
// The outline's points are rewritten in place.
std::shared_ptr<const GlyphBitmap> rasterize_glyph(FT_Library library, FT_Outline& outline, float s,
                                                   const PixelBox& box) {
  auto bitmap = std::make_shared<GlyphBitmap>();
  bitmap->width = box.width;
  bitmap->height = box.height;
  bitmap->coverage.assign(std::size_t{box.width} * box.height, 0);

  // FreeType's bitmap rows run downwards from y = height in outline space
  // (y up), so pixel row py corresponds to outline y = height - py.
  const double height = box.height;
  for (int i = 0; i < outline.n_points; ++i) {
    const double fx = static_cast<double>(outline.points[i].x);
    const double fy = static_cast<double>(outline.points[i].y);
    const double px = fx * s - box.left;
    const double py = -fy * s - box.top;
    outline.points[i].x = static_cast<FT_Pos>(std::lround(px * 64.0));
    outline.points[i].y = static_cast<FT_Pos>(std::lround((height - py) * 64.0));
  }

  FT_Bitmap target{};
  target.rows = box.height;
  target.width = box.width;
  target.pitch = static_cast<int>(box.width);
  target.buffer = bitmap->coverage.data();
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  target.num_grays = 256;
  if (FT_Outline_Get_Bitmap(library, &outline, &target) != 0) return nullptr;
  return bitmap;
}

}  // namespace

bool is_ordinary_symbol_char(char32_t ch) {
  if (ch <= 0x20 || (ch >= 0x7F && ch <= 0xA0)) return false;  // controls and spaces
  if (ch == 0x00AD || (ch >= 0x2000 && ch <= 0x200F) || (ch >= 0x2028 && ch <= 0x202F)) return false;
  if (ch == 0x205F || ch == 0x3000 || ch == 0xFEFF) return false;
  if (ch >= 0xD800 && ch <= 0xDFFF) return false;
  if (ch >= 0xE000 && ch <= 0xF8FF) return false;  // private use: symbol fonts
  if (ch >= 0xF0000) return false;                  // supplementary private use
  return true;
}

std::uint32_t max_glyph_side(std::uint32_t cell_px) {
  const std::uint32_t c = std::clamp<std::uint32_t>(cell_px, 1, 200);
  return 4 * std::max<std::uint32_t>(c, 8);
}

std::optional<GlyphTable> build_glyph_table(std::span<const std::uint8_t> font, const Palette& palette,
                                            std::uint32_t cell_px, std::size_t bytes_budget,
                                            SymbolChars chars) {
  FontFace font_face;
  if (!font_face.open(font)) return std::nullopt;
  FT_Face face = font_face.face();

  GlyphTable table;
  table.entries.resize(palette.palette_item.size());
  if (face->num_charmaps == 0) return table;

  const std::uint32_t c = std::clamp<std::uint32_t>(cell_px, 1, 200);
  const float px = std::max(0.7f * static_cast<float>(c), 6.0f);
  // Equal ascender and descender give an infinite scale: every box is then
  // empty or unbounded, and every entry absent.
  const float s = px / static_cast<float>(static_cast<int>(face->ascender) - static_cast<int>(face->descender));
  const std::uint32_t max_side = max_glyph_side(c);

  std::unordered_map<char32_t, FT_UInt> glyph_of_char;
  std::unordered_map<FT_UInt, std::shared_ptr<const GlyphBitmap>> bitmap_of_glyph;
  std::size_t bytes_used = 0;

  for (std::size_t i = 0; i < palette.palette_item.size(); ++i) {
    const std::optional<char32_t> ch = first_scalar(palette.palette_item[i].symbol);
    if (!ch) continue;
    if (chars == SymbolChars::ordinary && !is_ordinary_symbol_char(*ch)) continue;

    auto known_char = glyph_of_char.find(*ch);
    if (known_char == glyph_of_char.end()) {
      const FT_UInt found = chars == SymbolChars::any ? glyph_for_symbol(face, *ch) : glyph_for_char(face, *ch);
      known_char = glyph_of_char.emplace(*ch, found).first;
    }
    const FT_UInt glyph = known_char->second;
    if (glyph == 0) continue;

    auto known_glyph = bitmap_of_glyph.find(glyph);
    if (known_glyph != bitmap_of_glyph.end()) {
      table.entries[i] = known_glyph->second;
      continue;
    }
    // Whatever happens below, this glyph is settled for the rest of the table.
    std::shared_ptr<const GlyphBitmap>& slot = bitmap_of_glyph[glyph];

    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) continue;
    FT_GlyphSlot loaded = face->glyph;
    if (loaded->format != FT_GLYPH_FORMAT_OUTLINE || loaded->outline.n_points <= 0 ||
        loaded->outline.n_contours <= 0) {
      continue;
    }
    FT_BBox cbox;
    FT_Outline_Get_CBox(&loaded->outline, &cbox);
    if (cbox.xMin >= cbox.xMax || cbox.yMin >= cbox.yMax) continue;

    PixelBox box;
    box.left = std::floor(static_cast<float>(cbox.xMin) * s);
    box.top = std::floor(-static_cast<float>(cbox.yMax) * s);
    const float right = std::ceil(static_cast<float>(cbox.xMax) * s);
    const float bottom = std::ceil(-static_cast<float>(cbox.yMin) * s);
    box.width = side_to_u32(right - box.left);
    box.height = side_to_u32(bottom - box.top);
    if (box.width == 0 || box.height == 0) continue;
    if (box.width > max_side || box.height > max_side) continue;
    const std::size_t bytes = std::size_t{box.width} * box.height;
    if (bytes_used > bytes_budget || bytes > bytes_budget - bytes_used) continue;

    slot = rasterize_glyph(font_face.library(), loaded->outline, s, box);
    if (slot) bytes_used += bytes;
    table.entries[i] = slot;
  }
  return table;
}

}  // namespace velmorin::detail

/*
 * Opens an embedded font program from memory with FreeType and measures which characters its own
 * maps cover. Each call builds a ProgramFace with its own library and its own capped heap, so one
 * program's allocations never count against another's. A program that fails to open shows up as a
 * null face, which both public functions check before using it.
 */
#include "engine/pdf/font_data/font_program.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <limits>

namespace velmorin::pdf {

namespace {

// FreeType memory with a ceiling: every block records its size in a header,
// so the running total can be kept on free and realloc.
class CappedHeap {
 public:
  // FreeType hands its callbacks only the FT_Memory record, so `user` leads back to this object,
  // which must therefore stay at its address while the library lives.
  CappedHeap() {
    m_record.user = this;
    m_record.alloc = [](FT_Memory m, long size) { return static_cast<CappedHeap*>(m->user)->resize(nullptr, size); };
    m_record.free = [](FT_Memory m, void* block) { static_cast<CappedHeap*>(m->user)->release(block); };
    m_record.realloc = [](FT_Memory m, long, long size, void* block) {
      return static_cast<CappedHeap*>(m->user)->resize(block, size);
    };
  }
  FT_Memory memory() { return &m_record; }

 private:
  // The alignment pads the header's size to a multiple of the strictest one, so the block right
  // after it suits any type.
  struct alignas(std::max_align_t) Header {
    std::size_t size;
  };

  void* resize(void* block, long requested) {
    if (requested <= 0) return nullptr;
    const auto size = static_cast<std::size_t>(requested);
    Header* old = block ? static_cast<Header*>(block) - 1 : nullptr;
    const std::size_t old_size = old ? old->size : 0;
    // Only growth is tested, and m_used never exceeds the limit, so neither subtraction wraps.
    // With 60 MiB in use, a 2 MiB block may grow to 6 MiB but no further.
    if (size > old_size && size - old_size > kFontProgramHeapLimit - m_used) return nullptr;
    auto* header = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
    // A failed realloc leaves the old block valid, so its header and the running total must stay
    // as they were.
    if (!header) return nullptr;
    header->size = size;
    m_used = m_used - old_size + size;
    return header + 1;
  }
  void release(void* block) {
    if (!block) return;
    Header* header = static_cast<Header*>(block) - 1;
    m_used -= header->size;
    std::free(header);
  }

  FT_MemoryRec_ m_record{};
  std::size_t m_used = 0;
};

// A library and face over the program's bytes, released together.
class ProgramFace {
 public:
  explicit ProgramFace(std::span<const std::uint8_t> program) {
    if (program.empty() || program.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return;
    if (FT_New_Library(m_heap.memory(), &m_library) != 0) return;
    // FT_New_Library registers no modules; without this step no font driver could recognise the
    // program.
    FT_Add_Default_Modules(m_library);
    // FreeType reads from these bytes without copying them, so they must outlive the face.
    if (FT_New_Memory_Face(m_library, program.data(), static_cast<FT_Long>(program.size()), 0, &m_face) != 0) {
      m_face = nullptr;
    }
  }
  ProgramFace(const ProgramFace&) = delete;
  ProgramFace& operator=(const ProgramFace&) = delete;
  // The face goes before its library, and the heap, being a member, outlasts both calls that free
  // into it.
  ~ProgramFace() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_Library(m_library);
  }
  FT_Face face() const { return m_face; }

 private:
  CappedHeap m_heap;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

}  // namespace

std::optional<float> font_program_coverage(std::span<const std::uint8_t> program,
                                           const std::vector<char32_t>& code_points) {
  if (code_points.empty()) return std::nullopt;
  ProgramFace program_face(program);
  FT_Face face = program_face.face();
  // Only TrueType and OpenType programs, and only their own character maps:
  // not the ones FreeType makes up from glyph names (they have no format).
  if (!face || !FT_IS_SFNT(face)) return std::nullopt;
  std::vector<FT_CharMap> maps;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    if (FT_Get_CMap_Format(face->charmaps[i]) >= 0) maps.push_back(face->charmaps[i]);
  }
  if (maps.empty()) return std::nullopt;
  std::vector<bool> covered(code_points.size(), false);
  for (FT_CharMap map : maps) {
    if (FT_Set_Charmap(face, map) != 0) continue;
    for (std::size_t i = 0; i < code_points.size(); ++i) {
      // A character counts once, whichever map has it: if one map covers two of four and another a
      // third, the share is 0.75.
      if (!covered[i] && FT_Get_Char_Index(face, static_cast<FT_ULong>(code_points[i])) != 0) covered[i] = true;
    }
  }
  std::size_t count = 0;
  for (bool c : covered) count += c;
  return static_cast<float>(count) / static_cast<float>(code_points.size());
}

bool font_program_opens(std::span<const std::uint8_t> program) {
  const ProgramFace program_face(program);
  return program_face.face() != nullptr && program_face.face()->num_glyphs > 0;
}

}  // namespace velmorin::pdf

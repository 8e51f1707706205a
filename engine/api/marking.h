#pragma once
// Progress marking: set, clear or toggle the marked flag of stitches in an
// OXS chart file, in place. Each function checks the path's extension, then
// runs its step inside the in-place edit frame, so calls on one file run one
// after the other and each sees the previous one's result.

#include <cstdint>
#include <string>

#include "engine/core/result.h"

namespace velmorin {

// Toggles the first full stitch at (x, y); answers its new flag.
Result<bool, std::string> mark_stitch(const std::string& path, std::uint32_t x, std::uint32_t y);

// Sets the first full stitch at (x, y) to `marked`; answers whether it
// changed. When it already had that flag the file is left untouched.
Result<bool, std::string> set_stitch_marked(const std::string& path, std::uint32_t x, std::uint32_t y,
                                            bool marked);

// Toggles the first part stitch at (x, y) with that direction.
Result<bool, std::string> mark_part_stitch(const std::string& path, std::uint32_t x, std::uint32_t y,
                                           std::uint8_t direction);

// Toggles the first back stitch whose endpoints match, in either direction,
// within 0.01 grid units.
Result<bool, std::string> mark_backstitch(const std::string& path, float x1, float y1, float x2, float y2);

// Toggles the first ornament at (x, y) within 0.01 grid units.
Result<bool, std::string> mark_ornament(const std::string& path, float x, float y);

// Sets every stitch, part stitch, back stitch and ornament of a palette index
// to `marked`; answers how many changed. With none changed the file is left
// untouched.
Result<std::uint32_t, std::string> mark_color(const std::string& path, std::uint32_t palindex, bool marked);

// Sets every stitch inside the box of cells between the corners (inclusive,
// in any order) to `marked`; answers how many changed. The file is rewritten
// even when none changed.
Result<std::uint32_t, std::string> mark_rect(const std::string& path, std::uint32_t x0, std::uint32_t y0,
                                             std::uint32_t x1, std::uint32_t y1, bool marked);

// As mark_rect, only for stitches of one palette index.
Result<std::uint32_t, std::string> mark_rect_filtered(const std::string& path, std::uint32_t x0,
                                                      std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                                                      std::uint32_t palindex, bool marked);

// A float as the messages show it: plain decimal, the fewest digits that read
// back as the same value, no fraction part for whole numbers.
std::string format_f32(float value);

}  // namespace velmorin

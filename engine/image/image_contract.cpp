/*
 * Turns import failures into messages, gives the byte size of each pixel layout, matches file
 * extensions against one fixed list, and keeps the time budget of a call. A deadline from
 * image_deadline is a fixed point on the steady clock, so every check_image_deadline against it
 * counts from the same start. An absent deadline means no time limit.
 */
#include "engine/image/image_contract.h"

#include <array>

namespace velmorin {

namespace {

constexpr std::array<std::string_view, 8> kImageExtensions = {"png", "jpg", "jpeg", "webp",
                                                              "gif", "bmp", "tif",  "tiff"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded, so lower must already be in lower case; bytes outside A to Z have to match
// exactly.
bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

ImageImportOptions default_image_import_options() { return ImageImportOptions{}; }

std::string ImageImportError::to_string() const {
  switch (kind) {
    case Kind::Decode: return "image decoding failed: " + detail;
    case Kind::Io: return "I/O error: " + detail;
    case Kind::ImageTooLarge: return "image too large: " + std::to_string(amount) + " px exceeds budget";
    case Kind::UserGridTooLarge:
      return "user grid too large: " + std::to_string(amount) + " cells exceeds the " + std::to_string(cap) +
             "-cell cap";
    case Kind::TimeBudget: return "parse exceeded time budget";
  }
  return detail;
}

std::size_t bytes_per_pixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey8: return 1;
    case PixelLayout::GreyAlpha8: return 2;
    case PixelLayout::Rgb8: return 3;
    case PixelLayout::Rgba8: return 4;
    case PixelLayout::Grey16: return 2;
    case PixelLayout::GreyAlpha16: return 4;
    case PixelLayout::Rgb16: return 6;
    case PixelLayout::Rgba16: return 8;
    case PixelLayout::RgbF32: return 12;
    case PixelLayout::RgbaF32: return 16;
  }
  // Reached only for a value outside the enumerators; it gives the largest size in the table.
  return 16;
}

bool is_supported_image_extension(std::string_view extension) {
  // A single dot is dropped, so ".PNG" and "png" both match while "..png" does not; an empty text
  // or a lone dot matches nothing.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  for (const auto ext : kImageExtensions) {
    if (equals_ascii_folded(extension, ext)) return true;
  }
  return false;
}

std::string supported_image_extensions_text() {
  std::string out;
  for (const auto ext : kImageExtensions) {
    if (!out.empty()) out += " / ";
    out += '.';
    out += ext;
  }
  return out;
}

ImportDeadline image_deadline(const ImageImportOptions& options) {
  if (!options.time_budget) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto budget = std::chrono::duration_cast<Clock::duration>(*options.time_budget);
  // A negative budget gives a deadline that the first check already finds reached.
  if (budget.count() < 0) return now;
  // The budget is compared with the room left on the clock, because adding it first could overflow
  // the time point.
  if (budget > Clock::time_point::max() - now) return std::nullopt;
  return now + budget;
}

Result<void, ImageImportError> check_image_deadline(const ImportDeadline& deadline) {
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail(ImageImportError::time_budget());
  return {};
}

}  // namespace velmorin

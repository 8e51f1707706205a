/*
 * Builds the one-line message of an import error, using detail, value and limit only where the
 * kind fills them.
 */
#include "engine/import/import_error.h"

namespace velmorin {

std::string ImportError::to_string() const {
  switch (kind) {
    case Kind::Io: return "I/O error: " + detail;
    case Kind::Timeout: return "parse exceeded time budget";
    case Kind::Reader: return "PDF parsing failed: " + detail;
    case Kind::Extraction: return "Chart extraction failed: " + detail;
    // For example, too_complex("pages", 1200, 1000) reads "PDF too complex: pages = 1200 exceeds
    // limit 1000".
    case Kind::TooComplex:
      return "PDF too complex: " + detail + " = " + std::to_string(value) + " exceeds limit " +
             std::to_string(limit);
    case Kind::TooLarge:
      return "Chart too large: " + detail + " = " + std::to_string(value) + " exceeds limit " + std::to_string(limit);
    case Kind::Decode: return "image decoding failed: " + detail;
    // No limit is named, because image_too_large stores 0 there.
    case Kind::ImageTooLarge: return "image too large: " + std::to_string(value) + " px exceeds budget";
    case Kind::UserGridTooLarge:
      return "user grid too large: " + std::to_string(value) + " cells exceeds the " + std::to_string(limit) +
             "-cell cap";
    case Kind::BadUserGrid: return "invalid user grid: " + detail;
    case Kind::Unsupported: return "unsupported image feature: " + detail;
  }
  // Reached only by a kind outside the enumerators.
  return detail;
}

}  // namespace velmorin

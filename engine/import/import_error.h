#pragma once
// The one error of both importers: the kind, its message and the amount and
// limit a size error measured. The PDF importer answers the PDF kinds, the
// image recogniser the picture kinds; Io and Timeout belong to both.

#include <cstdint>
#include <string>
#include <utility>

namespace velmorin {

struct ImportError {
  enum class Kind {
    // Either importer.
    Io,
    Timeout,
    // The PDF importer.
    Reader,
    Extraction,
    TooComplex,
    TooLarge,
    // The image recogniser.
    Decode,
    ImageTooLarge,
    UserGridTooLarge,
    BadUserGrid,
    Unsupported,
  };

  Kind kind = Kind::Io;
  std::string detail;       // the message; for TooComplex the limit's name, for TooLarge the axis
  std::uint64_t value = 0;  // TooComplex, TooLarge: the amount measured; ImageTooLarge: pixels; UserGridTooLarge: cells
  std::uint64_t limit = 0;  // TooComplex, TooLarge: the limit passed; UserGridTooLarge: the cell cap

  static ImportError io(std::string message) { return {Kind::Io, std::move(message), 0, 0}; }
  static ImportError timeout() { return {Kind::Timeout, {}, 0, 0}; }

  // The PDF object reader's own error.
  static ImportError reader(std::string message) { return {Kind::Reader, std::move(message), 0, 0}; }
  static ImportError extraction(std::string message) { return {Kind::Extraction, std::move(message), 0, 0}; }
  // `name` is one of the PDF options' limit names, "pages",
  // "page_font_entries" or "malformed_inline_images".
  static ImportError too_complex(std::string name, std::uint64_t value, std::uint64_t limit) {
    return {Kind::TooComplex, std::move(name), value, limit};
  }
  // A chart larger than the engine keeps: `what` names the axis measured.
  static ImportError too_large(std::string what, std::uint64_t value, std::uint64_t limit) {
    return {Kind::TooLarge, std::move(what), value, limit};
  }

  static ImportError decode(std::string message) { return {Kind::Decode, std::move(message), 0, 0}; }
  static ImportError image_too_large(std::uint64_t pixels) { return {Kind::ImageTooLarge, {}, pixels, 0}; }
  static ImportError user_grid_too_large(std::uint64_t cells, std::uint64_t cap) {
    return {Kind::UserGridTooLarge, {}, cells, cap};
  }
  // A user grid the recogniser cannot read on (a corner that is not finite).
  static ImportError bad_user_grid(std::string message) { return {Kind::BadUserGrid, std::move(message), 0, 0}; }
  // Only the image recogniser's built-in stand-in answers with this one.
  static ImportError unsupported(std::string message) { return {Kind::Unsupported, std::move(message), 0, 0}; }

  // "I/O error: {}", "parse exceeded time budget", "PDF parsing failed: {}",
  // "Chart extraction failed: {}", "PDF too complex: {} = {} exceeds limit
  // {}", "Chart too large: {} = {} exceeds limit {}", "image decoding failed:
  // {}", "image too large: {} px exceeds budget", "user grid too large: {}
  // cells exceeds the {}-cell cap", "invalid user grid: {}" or "unsupported
  // image feature: {}".
  std::string to_string() const;
};

// The names each importer's code uses for it.
using PdfImportError = ImportError;
using ImageImportError = ImportError;

}  // namespace velmorin

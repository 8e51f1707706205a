/*
 * Finds the thread brand named in a pattern PDF and converts corner points to PDF page
 * coordinates. Both detection functions end in resolve_brand_in, which gives the importer the
 * palette names as candidates; the path version first checks the file kind and reads the file
 * under a size cap.
 */
#include "engine/api/pdf_brand.h"

#include "engine/api/file_access.h"
#include "engine/core/palettes.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

namespace {

std::string detect_error(const PdfImportError& error) { return "detecting brand: " + error.to_string(); }

// Success with an empty optional means that no brand was found; only an importer error becomes a
// failure.
Result<std::optional<std::string>, std::string> resolve_brand_in(std::string_view bytes) {
  auto found = pdf_importer()->resolve_pdf_brand(bytes, brand_candidates());
  if (!found) return fail(detect_error(found.error()));
  return std::move(*found);
}

}  // namespace

std::vector<std::string> brand_candidates() {
  std::vector<std::string> names;
  names.reserve(kThreadPaletteCount);
  for (const ThreadPalette& palette : thread_palettes()) names.emplace_back(palette.name);
  return names;
}

Result<std::optional<std::string>, std::string> detect_pdf_brand(const std::string& path) {
  if (path_source_kind(path) != SourceKind::Pdf) return std::optional<std::string>{};
  // The importer's own limits bound the work on the document; the read is
  // capped by its largest accepted file.
  auto bytes = read_whole_file(path, default_pdf_import_options().file_bytes);
  if (!bytes) {
    ReadFailure failure = std::move(bytes).error();
    if (failure.kind == ReadFailure::Kind::TooLarge) {
      const std::uint64_t cap = default_pdf_import_options().file_bytes.value_or(0);
      // Read failures are turned into the importer's error type, so they carry the same prefix as
      // its own errors.
      return fail(detect_error(PdfImportError::too_complex("file_bytes", failure.size, cap)));
    }
    return fail(detect_error(PdfImportError::io(std::move(failure.message))));
  }
  return resolve_brand_in(*bytes);
}

Result<std::optional<std::string>, std::string> detect_pdf_brand_bytes(std::string_view bytes) {
  return resolve_brand_in(bytes);
}

Result<std::vector<std::pair<float, float>>, std::string> flip_corners_for_pdf_page(
    std::vector<std::pair<float, float>> corners, float page_height) {
  if (corners.size() != 4) return fail("expected exactly 4 corners; got " + std::to_string(corners.size()));
  // On a page 800 high, y = 100 becomes 700 and y = 800 becomes 0; x is unchanged.
  for (auto& corner : corners) corner.second = page_height - corner.second;
  return corners;
}

}  // namespace velmorin

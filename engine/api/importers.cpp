#include "engine/api/importers.h"

#include <array>
#include <utility>

#include "engine/api/file_access.h"
#include "engine/api/installed_slot.h"

namespace velmorin {

namespace {

// Entries have to be lowercase and without a dot, because the lookup lowercases its input and
// compares it with them as they stand. Their order is the order shown in the error text.
constexpr std::array<std::string_view, 8> kImageExtensions = {"png", "jpg", "jpeg", "webp",
                                                              "gif", "bmp", "tif",  "tiff"};

constexpr std::string_view kPdfNotBuilt = "PDF import is not built yet";
constexpr std::string_view kImageNotBuilt = "image import is not built yet";

class UnbuiltPdfImporter final : public PdfImporter {
 public:
  Result<Chart, PdfImportError> import_chart(std::string_view, const PdfImportOptions&) override {
    return fail(PdfImportError::unsupported(std::string(kPdfNotBuilt)));
  }
  Result<Chart, PdfImportError> import_page_with_grid(std::string_view, std::uint32_t, const UserGrid&,
                                                      const PdfImportOptions&) override {
    return fail(PdfImportError::unsupported(std::string(kPdfNotBuilt)));
  }
  Result<ImportedChart, PdfImportError> import_regions(std::string_view, std::uint32_t, const UserGrid&,
                                                       const std::vector<PdfLegendRegion>&,
                                                       const PdfImportOptions&) override {
    return fail(PdfImportError::unsupported(std::string(kPdfNotBuilt)));
  }
  // Fails instead of returning an empty optional, which would say that the document was searched
  // and has no font.
  Result<std::optional<PdfEmbeddedFont>, PdfImportError> embedded_font(std::string_view) override {
    return fail(PdfImportError::unsupported(std::string(kPdfNotBuilt)));
  }
};

class UnbuiltImageRecogniser final : public ImageRecogniser {
 public:
  Result<DecodedImage, ImageImportError> decode(std::string_view, const ImageImportOptions&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
  Result<Chart, ImageImportError> adopt_grid(const DecodedImage&, const ImageImportOptions&,
                                             const ImportDeadline&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
  Result<Chart, ImageImportError> assemble_user_grid(const DecodedImage&, const UserGrid&,
                                                     const ImageImportOptions&, const ImportDeadline&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
  Result<Chart, ImageImportError> import_chart(std::string_view, const ImageImportOptions&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
  Result<ImportedChart, ImageImportError> import_with_user_grid(std::string_view, const UserGrid&,
                                                                const ImageImportOptions&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
};

using PdfSlot = detail::InstalledSlot<PdfImporter, UnbuiltPdfImporter>;
using ImageSlot = detail::InstalledSlot<ImageRecogniser, UnbuiltImageRecogniser>;

}  // namespace

PdfImportOptions default_pdf_import_options() { return PdfImportOptions{}; }

ImageImportOptions default_image_import_options() { return ImageImportOptions{}; }

// limit_exceeded("page_forms", 100001, 100000) reads "PDF too complex: page_forms = 100001 exceeds
// limit 100000". A deadline error carries no detail, so its text is fixed.
std::string PdfImportError::to_string() const {
  switch (kind) {
    case Kind::Parse: return "PDF parsing failed: " + detail;
    case Kind::UnsupportedFeature: return "Unsupported PDF feature: " + detail;
    case Kind::Extraction: return "Chart extraction failed: " + detail;
    case Kind::Io: return "I/O error: " + detail;
    case Kind::LimitExceeded:
      return "PDF too complex: " + detail + " = " + std::to_string(value) + " exceeds limit " +
             std::to_string(limit);
    case Kind::Deadline: return "parse exceeded time budget";
  }
  return detail;
}

std::string ImageImportError::to_string() const {
  switch (kind) {
    case Kind::Decode: return "image decoding failed: " + detail;
    case Kind::Io: return "I/O error: " + detail;
    case Kind::ImageTooLarge: return "image too large: " + std::to_string(amount) + " px exceeds budget";
    // A 2500 x 2000 grid gives "user grid too large: 5000000 cells exceeds the 4000000-cell cap".
    case Kind::UserGridTooLarge:
      return "user grid too large: " + std::to_string(amount) + " cells exceeds the " + std::to_string(cap) +
             "-cell cap";
    case Kind::Deadline: return "parse exceeded time budget";
    case Kind::Unsupported: return "unsupported image feature: " + detail;
  }
  return detail;
}

bool is_supported_image_extension(std::string_view extension) {
  // Drops one dot at most: ".JPG" becomes "jpg" and matches, while "..png" keeps a dot and does
  // not. The empty test comes first because front() on an empty view is undefined.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string lower = ascii_lower(extension);
  for (const auto ext : kImageExtensions) {
    if (lower == ext) return true;
  }
  return false;
}

std::string supported_image_extensions_text() {
  std::string out;
  for (const auto ext : kImageExtensions) {
    // `out` is empty just for the first entry, so the separator goes between entries and not
    // before the list.
    if (!out.empty()) out += " / ";
    out += '.';
    out += ext;
  }
  return out;
}

// Uses the steady clock, so changes to the system time neither stretch nor cut the budget. A
// budget of zero seconds gives a deadline that has already been reached.
ImportDeadline image_deadline(const ImageImportOptions& options) {
  if (!options.time_budget) return std::nullopt;
  return std::chrono::steady_clock::now() + *options.time_budget;
}

Result<void, ImageImportError> check_image_deadline(const ImportDeadline& deadline) {
  // Without a deadline the check passes. Reaching the exact time point counts as late.
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail(ImageImportError::deadline());
  return {};
}

// The returned pointer shares ownership, so a caller in the middle of an import keeps its importer
// alive if another is installed meanwhile.
std::shared_ptr<PdfImporter> pdf_importer() { return PdfSlot::instance().get(); }

std::shared_ptr<PdfImporter> set_pdf_importer(std::shared_ptr<PdfImporter> importer) {
  return PdfSlot::instance().set(std::move(importer));
}

std::shared_ptr<ImageRecogniser> image_recogniser() { return ImageSlot::instance().get(); }

std::shared_ptr<ImageRecogniser> set_image_recogniser(std::shared_ptr<ImageRecogniser> recogniser) {
  return ImageSlot::instance().set(std::move(recogniser));
}

}  // namespace velmorin

#include "engine/import/image_recogniser.h"

#include <utility>

#include "engine/import/installed_slot.h"

namespace velmorin {

namespace {

ImageImportError image_not_built() { return ImageImportError::unsupported("image import is not built yet"); }

// Answers every call as not built yet.
class UnbuiltImageRecogniser final : public ImageRecogniser {
 public:
  // The parameters are unnamed because no input is looked at: empty or broken bytes also give
  // Unsupported, not Decode.
  Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view, std::optional<ImageFormat>,
                                                            std::optional<std::uint64_t>,
                                                            std::optional<std::uint32_t>) override {
    return fail(image_not_built());
  }
  Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view,
                                                                   const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view, const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view,
                                                                const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage&,
                                                             const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  // The deadline is not consulted, so even one that has passed gives Unsupported and not Timeout.
  Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage&, const ImageImportOptions&,
                                                       const ImportDeadline&) override {
    return fail(image_not_built());
  }
  Result<Chart, ImageImportError> assemble_on_user_grid(const DecodedImage&, const UserGrid&,
                                                        const ImageImportOptions&, const ImportDeadline&) override {
    return fail(image_not_built());
  }
  Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view, const UserGrid&,
                                                                    const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  // Fails instead of answering an empty optional, which would tell the caller that the picture was
  // examined and no grid agreed.
  Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view, std::uint32_t,
                                                                         std::uint32_t,
                                                                         const ImageImportOptions&) override {
    return fail(image_not_built());
  }
  Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(std::string_view,
                                                                               const ImageImportOptions&) override {
    return fail(image_not_built());
  }
};

using ImageSlot = detail::InstalledSlot<ImageRecogniser, UnbuiltImageRecogniser>;

}  // namespace

ImageImportOptions default_image_import_options() { return ImageImportOptions{}; }

// The budget starts to run at this call, so take the deadline once per import and pass it on;
// asking again grants the full time anew.
ImportDeadline image_deadline(const ImageImportOptions& options) { return deadline_after(options.time_budget); }

// Channels times bytes per sample: Rgb16 is 3 × 2 = 6, so an unpadded image of 10 by 4 pixels
// takes 240 bytes.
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
  // Reached only by a value that is none of the enumerators.
  return 3;
}

// The caller shares ownership, so a recogniser in use stays alive even when another is installed
// meanwhile.
std::shared_ptr<ImageRecogniser> image_recogniser() { return ImageSlot::instance().get(); }

// Keep the returned pointer to put the previous recogniser back later.
std::shared_ptr<ImageRecogniser> set_image_recogniser(std::shared_ptr<ImageRecogniser> recogniser) {
  return ImageSlot::instance().set(std::move(recogniser));
}

}  // namespace velmorin

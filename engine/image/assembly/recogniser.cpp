/*
 * Strings the stages of a picture import together: decode, find or accept a grid, build the chart,
 * score it and attach a diagnostics record. Byte entry points decode and then hand a raster on, so
 * the ordinary import from bytes and the one from a raster meet in finish_image_import, while the
 * user-grid and fine-lattice paths build their own score and report. A single Deadline is made
 * near the start of each path and passed down, and where it is made decides whether decoding
 * counts against the time. A stage that fails ends the path at once with its error handed up
 * unchanged. The class in the unnamed namespace exposes the same functions through the
 * ImageRecogniser interface.
 */
#include "engine/image/assembly/recogniser.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/image/assembly/fine_lattice.h"
#include "engine/image/assembly/grid_adoption.h"
#include "engine/image/assembly/user_grid_assembly.h"
#include "engine/image/decode/decode.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/chart_scores.h"

namespace velmorin::image {

namespace {

// The diagnostics must be built before the return statement, because that statement moves the
// report they are read from into the result.
ParsedChart with_diagnostics(Chart chart, ImageImportReport report) {
  chart.velmorin_diagnostics = build_diagnostics(report.report);
  return ParsedChart{std::move(chart), std::move(report.report)};
}

// Decodes under the options' caps, then checks the deadline started before.
Result<DecodedImage, ImageImportError> decode_within(std::string_view bytes, const ImageImportOptions& options,
                                                     const Deadline& deadline) {
  // Decoding itself is not given the deadline, so a slow decode is noticed only by the check after
  // it, before any grid work begins.
  auto image = decode_image_with_options(bytes, options);
  if (!image) return fail(std::move(image).error());
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  return image;
}

// An adapter with no data members of its own: its methods forward to the free functions of this
// namespace. The image:: qualifier in those calls is needed, since a member hides a free function
// of the same name and an unqualified call would find the member instead.
class Recogniser final : public ImageRecogniser {
 public:
  Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view bytes, std::optional<ImageFormat> format,
                                                            std::optional<std::uint64_t> max_pixels,
                                                            std::optional<std::uint32_t> max_side) override {
    return image::decode_image_bytes(bytes, format, max_pixels, max_side);
  }
  Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                   const ImageImportOptions& options) override {
    return image::decode_image_with_options(bytes, options);
  }
  Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes,
                                                           const ImageImportOptions& options) override {
    return image::import_image_bytes(bytes, options);
  }
  Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view bytes,
                                                                const ImageImportOptions& options) override {
    return image::import_image_bytes_chart_only(bytes, options);
  }
  Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                             const ImageImportOptions& options) override {
    return image::import_decoded_image(image, options);
  }
  Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage& image, const ImageImportOptions& options,
                                                       const ImportDeadline& deadline) override {
    // The interface passes an ImportDeadline while the internal stages take a Deadline, so
    // bounded_deadline converts it here; the free function of the same name expects the converted
    // kind.
    return image::adopt_grid_on_pixels(image, options, bounded_deadline(deadline));
  }
  Result<Chart, ImageImportError> assemble_on_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                        const ImageImportOptions& options,
                                                        const ImportDeadline& deadline) override {
    // The corners are checked here because the call below goes straight to assembly, without
    // passing through import_image_with_user_grid and its own check.
    if (auto ok = check_user_grid_corners(grid); !ok) return fail(std::move(ok).error());
    return assemble_user_grid_chart(image, grid, options, bounded_deadline(deadline));
  }
  Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes, const UserGrid& grid,
                                                                    const ImageImportOptions& options) override {
    return image::import_image_with_user_grid(bytes, grid, options);
  }
  Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view bytes, std::uint32_t cols,
                                                                         std::uint32_t rows,
                                                                         const ImageImportOptions& options) override {
    return image::estimate_image_pitch(bytes, cols, rows, options);
  }
  Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(
      std::string_view bytes, const ImageImportOptions& options) override {
    return image::read_fine_lattice_image(bytes, options);
  }
};

}  // namespace

Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes, const ImageImportOptions& options) {
  // Made before decoding, so the time spent decoding leaves less for the grid search.
  const Deadline deadline = bounded_deadline(options);
  auto image = decode_within(bytes, options, deadline);
  if (!image) return fail(std::move(image).error());
  return finish_image_import(*image, options, deadline);
}

Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view bytes,
                                                              const ImageImportOptions& options) {
  auto parsed = import_image_bytes(bytes, options);
  if (!parsed) return fail(std::move(parsed).error());
  // Only the record inside the chart is cleared here; the separate report is dropped with the rest
  // of the parsed result. The full import still runs, so this variant saves no time.
  parsed->chart.velmorin_diagnostics.reset();
  return std::move(parsed->chart);
}

Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                           const ImageImportOptions& options) {
  const Deadline deadline = bounded_deadline(options);
  // Widened to 64 bits before multiplying: a raster of 65536 by 65536 has 4294967296 pixels, which
  // would wrap to 0 in 32 bits and slip under the cap.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // A cap that is not set refuses nothing, and a side exactly equal to the cap is accepted. The
  // caller's raster did not pass through this module's decoding, so both caps are applied here.
  const bool over_side = options.max_side && (image.width > *options.max_side || image.height > *options.max_side);
  const bool over_pixels = options.max_pixels && pixels > *options.max_pixels;
  if (over_side || over_pixels) return fail(ImageImportError::image_too_large(pixels));
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  return finish_image_import(image, options, deadline);
}

Result<ParsedChart, ImageImportError> finish_image_import(const DecodedImage& image, const ImageImportOptions& options,
                                                          const Deadline& deadline) {
  // The adopted result carries the chart and its report together; both are moved out, which is
  // fine because it is not used again.
  auto adopted = adopt_grid(image, options, deadline);
  if (!adopted) return fail(std::move(adopted).error());
  return with_diagnostics(std::move(adopted->chart), std::move(adopted->report));
}

Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage& image, const ImageImportOptions& options,
                                                     const Deadline& deadline) {
  auto adopted = adopt_grid(image, options, deadline);
  if (!adopted) return fail(std::move(adopted).error());
  // The report is discarded and no diagnostics are added at this step, unlike in
  // finish_image_import.
  return std::move(adopted->chart);
}

Result<void, ImageImportError> check_user_grid_corners(const UserGrid& grid) {
  // The names follow the index order of the corners, clockwise from the top left, so a bad corner
  // 2 is reported as bottom-right. The first bad corner ends the check.
  static constexpr const char* kCornerNames[4] = {"top-left", "top-right", "bottom-right", "bottom-left"};
  for (std::size_t i = 0; i < grid.corners.size(); ++i) {
    if (!std::isfinite(grid.corners[i].x) || !std::isfinite(grid.corners[i].y)) {
      return fail(ImageImportError::bad_user_grid(std::string(kCornerNames[i]) + " corner is not a finite point"));
    }
  }
  return {};
}

Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes, const UserGrid& grid,
                                                                  const ImageImportOptions& options) {
  // Multiplied in 64 bits so that huge column and row counts cannot wrap to a small product and
  // pass the cap.
  const std::uint64_t cells = std::uint64_t{grid.cols} * grid.rows;
  if (cells > kImageUserGridCellCap) return fail(ImageImportError::user_grid_too_large(cells, kImageUserGridCellCap));
  if (auto ok = check_user_grid_corners(grid); !ok) return fail(std::move(ok).error());
  // Plain decoding rather than decode_within, as there is no deadline yet to check against.
  auto image = decode_image_with_options(bytes, options);
  if (!image) return fail(std::move(image).error());
  // The clock starts only now: decoding does not count on this path.
  const Deadline deadline = bounded_deadline(options);
  auto assembled = assemble_on_user_grid(*image, grid, options, GridPlacer::User, deadline);
  if (!assembled) return fail(std::move(assembled).error());
  // The score is taken from the picture and the grid alone, so it does not depend on which colours
  // or stitches the assembly chose.
  const float score = user_grid_likelihood_score(*image, grid);
  // Only the bindings are moved out here; the chart is still read for the report and is moved on
  // the next statement.
  ImageImportReport report =
      build_user_grid_report(assembled->chart, score, std::move(assembled->bindings), options);
  return with_diagnostics(std::move(assembled->chart), std::move(report));
}

Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view bytes, std::uint32_t cols,
                                                                       std::uint32_t rows,
                                                                       const ImageImportOptions& options) {
  const Deadline deadline = bounded_deadline(options);
  auto image = decode_within(bytes, options, deadline);
  if (!image) return fail(std::move(image).error());
  // Tested after decoding, so a picture that cannot be decoded gives its error even when a count
  // is 0; with a readable picture a zero count is an empty answer and not an error.
  if (cols == 0 || rows == 0) return std::optional<UserGrid>{};
  return ink_extent_grid(*image, cols, rows, deadline);
}

Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(std::string_view bytes,
                                                                             const ImageImportOptions& options) {
  const Deadline deadline = bounded_deadline(options);
  auto image = decode_within(bytes, options, deadline);
  if (!image) return fail(std::move(image).error());
  auto read = read_fine_lattice(*image, options, deadline);
  if (!read) return fail(std::move(read).error());
  // There are three outcomes to keep apart: a failed Result is an error, an empty optional means
  // the reader declined, and a filled one is the chart. Declining skips scoring and reporting.
  if (!*read) return std::optional<ParsedChart>{};
  ImageChart& chart = **read;
  // The score needs the design size, which this path learns only from the chart just read. Scoring
  // runs under the same deadline, so it can still fail after a successful reading.
  auto score = chart_likelihood_score(*image, chart.chart.properties.chartwidth, chart.chart.properties.chartheight,
                                      deadline);
  if (!score) return fail(std::move(score).error());
  ImageImportReport report = build_image_report(chart.chart, *score, std::move(chart.bindings), options, {});
  return std::optional<ParsedChart>{with_diagnostics(std::move(chart.chart), std::move(report))};
}

// Each call makes a fresh object; as the class adds no state, separate instances behave alike.
std::shared_ptr<ImageRecogniser> make_image_recogniser() { return std::make_shared<Recogniser>(); }

void install_image_recogniser() { set_image_recogniser(make_image_recogniser()); }

}  // namespace velmorin::image

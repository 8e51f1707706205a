/*
 * Turns chart files and in-memory bytes into charts, picking the OXS, PDF or image reader by
 * extension and wording failures as error texts. A cached load runs from load_chart through
 * load_shared_chart, which asks the cache first, to load_uncached, which checks file and grid
 * before it calls a reader. The PDF and image file routes pass a refusal for size in a separate
 * `refused` string, which has to be looked at before their result. load_chart_bytes and
 * load_chart_with_user_grid bypass the cache. The sidecar functions keep a PDF's embedded font
 * next to a written chart.
 */
#include "engine/api/loader.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/api/file_access.h"
#include "engine/core/errors.h"
#include "engine/core/oxs.h"
#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/platform/atomic_write.h"
#include "engine/platform/file_system.h"

namespace velmorin {

namespace {

// Used by the check before the read and by the read itself, so a file over the cap gets the same
// text whichever of the two catches it.
std::string too_large_file(const std::string& path, std::uint64_t size) {
  return kind_message(ErrorKind::TooLarge, path + " is " + std::to_string(size) + " bytes (> " +
                                               std::to_string(kInputByteCap) + " byte cap); refusing to parse");
}

// Reads a PDF or image file within the input cap. A file that grew past the
// cap since it was checked is refused like one that was too large from the
// start; other failures are the importer's I/O error.
template <class ImportError>
Result<std::string, std::string> read_import_file(const std::string& path, ImportError& io_error) {
  // There are three outcomes: the bytes, a non-empty error text for a file over the cap, or an
  // empty error text that tells the caller to take the failure from `io_error`.
  auto bytes = read_whole_file(path, kInputByteCap);
  if (bytes) return std::move(*bytes);
  ReadFailure failure = std::move(bytes).error();
  if (failure.kind == ReadFailure::Kind::TooLarge) return fail(too_large_file(path, failure.size));
  // After a size refusal this line is not reached, and `io_error` keeps the value the caller gave
  // it.
  io_error = ImportError::io(std::move(failure.message));
  return fail(std::string());
}

// The result goes back without the usable_chart test that PDF and image charts get, so an OXS
// chart without a full stitch still loads if the reader accepts it.
Result<Chart, std::string> load_oxs_file(const std::string& path) {
  auto chart = read_oxs_file(path);
  if (!chart) return fail(kind_message(ErrorKind::NotAnOxs, "parsing OXS: " + chart.error().to_string()));
  return std::move(*chart);
}

// Bounds each side by itself and stops at the first failure, so a grid too large both ways is
// reported for its columns. The product of the sides is tested separately, for images, by
// check_image_grid_cells.
Result<void, std::string> check_grid_caps(const UserGrid& grid) {
  auto cols = check_cell_cap(grid.cols, "user grid cols");
  if (!cols) return fail(std::move(cols).error());
  auto rows = check_cell_cap(grid.rows, "user grid rows");
  if (!rows) return fail(std::move(rows).error());
  return {};
}

Result<void, ImageImportError> check_image_grid_cells(const UserGrid& grid) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the test. The
  // cap itself is allowed, so 2000 x 2000 = 4000000 cells goes through and 2001 x 2000 = 4002000
  // does not.
  const std::uint64_t cells = static_cast<std::uint64_t>(grid.cols) * grid.rows;
  if (cells > kImageUserGridCellCap) {
    return fail(ImageImportError::user_grid_too_large(cells, kImageUserGridCellCap));
  }
  return {};
}

std::string load_error(std::string_view context, const ImportError& error) { return import_load_error(context, error); }

// Runs a file route, turning a refusal for size into the loader's own text
// and an importer error into "[kind] context: text".
template <class T, class Route>
Result<T, std::string> run_route(std::string_view context, Route&& route) {
  std::optional<std::string> refused;
  auto result = route(refused);
  // Tested before the result: a route refused for size also returns a failed result, but its I/O
  // error has no detail and would hide the real cause.
  if (refused) return fail(std::move(*refused));
  if (!result) return fail(load_error(context, result.error()));
  return std::move(*result);
}

// The file routes below report a size refusal through `refused`.
template <class ImportError>
Result<std::string, ImportError> read_route_file(const std::string& path, std::optional<std::string>& refused) {
  // Starts as an I/O error without detail. read_import_file replaces it after an ordinary read
  // failure; after a size refusal it stays blank and the text travels in `refused`.
  ImportError io = ImportError::io({});
  auto bytes = read_import_file(path, io);
  if (bytes) return std::move(*bytes);
  // An empty text means that the failure is already in `io`, so `refused` stays unset and the
  // caller treats the result as a normal importer error.
  if (!bytes.error().empty()) refused = std::move(bytes).error();
  return fail(std::move(io));
}

// Calls the importer after a complete read only. When this fails, the caller has to look at
// `refused` first to tell a size refusal from an I/O or import error.
Result<Chart, PdfImportError> pdf_file_chart(const std::string& path, const PdfImportOptions& options,
                                             std::optional<std::string>& refused) {
  auto bytes = read_route_file<PdfImportError>(path, refused);
  if (!bytes) return fail(std::move(bytes).error());
  return pdf_importer()->import_pdf_chart(*bytes, options);
}

Result<Chart, PdfImportError> pdf_file_page_with_grid(const std::string& path, std::uint32_t page,
                                                      const UserGrid& grid, const PdfImportOptions& options,
                                                      std::optional<std::string>& refused) {
  auto bytes = read_route_file<PdfImportError>(path, refused);
  if (!bytes) return fail(std::move(bytes).error());
  return pdf_importer()->import_pdf_page_with_grid(*bytes, page, grid, options);
}

// An image file decoded for a grid route, with the time budget it runs under.
struct DecodedFile {
  DecodedImage image;
  // A fixed time point, or empty when the options set no budget. The grid step gets this same
  // value, so decoding and reading the chart share one budget instead of having one each.
  ImportDeadline deadline;
};

// Reads and decodes an image file. The time budget starts once the file is in
// memory; the encoded bytes are released before the budget is checked.
Result<DecodedFile, ImageImportError> decode_image_file(ImageRecogniser& recogniser, const std::string& path,
                                                        const ImageImportOptions& options,
                                                        std::optional<std::string>& refused) {
  auto bytes = read_route_file<ImageImportError>(path, refused);
  if (!bytes) return fail(std::move(bytes).error());
  const ImportDeadline deadline = image_deadline(options);
  auto image = recogniser.decode_image_with_options(*bytes, options);
  if (!image) return fail(std::move(image).error());
  // clear() alone keeps the string's capacity; shrink_to_fit() asks for the memory back, so that
  // the encoded file need not stay beside the decoded pixels while the grid is read. The decoded
  // image owns its pixels and does not depend on these bytes.
  bytes->clear();
  bytes->shrink_to_fit();
  // A decode that used up the budget fails here, before any grid work starts.
  if (auto late = check_deadline(deadline); !late) return fail(std::move(late).error());
  return DecodedFile{std::move(*image), deadline};
}

Result<Chart, ImageImportError> image_file_chart(const std::string& path, const ImageImportOptions& options,
                                                 std::optional<std::string>& refused) {
  // Held for the whole route, so decoding and grid reading use the same recogniser even if another
  // one is installed in between.
  auto recogniser = image_recogniser();
  auto decoded = decode_image_file(*recogniser, path, options, refused);
  if (!decoded) return fail(std::move(decoded).error());
  return recogniser->adopt_grid_on_pixels(decoded->image, options, decoded->deadline);
}

Result<Chart, ImageImportError> image_file_grid_chart(const std::string& path, const UserGrid& grid,
                                                      const ImageImportOptions& options,
                                                      std::optional<std::string>& refused) {
  // The grid is tested before the file is opened, so an over-large one fails without the cost of
  // reading and decoding.
  if (auto cells = check_image_grid_cells(grid); !cells) return fail(std::move(cells).error());
  auto recogniser = image_recogniser();
  auto decoded = decode_image_file(*recogniser, path, options, refused);
  if (!decoded) return fail(std::move(decoded).error());
  return recogniser->assemble_on_user_grid(decoded->image, grid, options, decoded->deadline);
}

// Hands the encoded bytes to the recogniser in a single call, so unlike image_file_grid_chart it
// neither decodes nor sets a deadline itself. It returns the ParsedChart whole and leaves it to
// the caller to take out the chart.
Result<ParsedChart, ImageImportError> image_file_with_user_grid(const std::string& path, const UserGrid& grid,
                                                                  const ImageImportOptions& options,
                                                                  std::optional<std::string>& refused) {
  if (auto cells = check_image_grid_cells(grid); !cells) return fail(std::move(cells).error());
  auto bytes = read_route_file<ImageImportError>(path, refused);
  if (!bytes) return fail(std::move(bytes).error());
  return image_recogniser()->import_image_with_user_grid(*bytes, grid, options);
}

// An importer's chart, refused when it holds no chart.
Result<Chart, std::string> usable_chart(Result<Chart, std::string> loaded, std::string_view context) {
  // A failed load passes through with its own error. A success without stitches or without a size
  // becomes a failure here; otherwise load_shared_chart would cache it as a good chart.
  if (loaded && !is_usable_chart(*loaded)) return fail(no_chart_error(context, *loaded));
  return loaded;
}

// A chart loaded by its source kind, before the cache stores it.
Result<Chart, std::string> load_uncached(const ChartLoadRequest& request) {
  const std::string& path = request.path;
  // File problems come first, ahead of a bad grid or an unsupported extension: a missing file
  // named a.txt gives the access error, not the extension error.
  if (auto checked = check_input_file(path); !checked) return fail(std::move(checked).error());
  // Runs before the source kind is known, so an over-large grid fails an OXS load too, although
  // load_oxs_file takes no grid.
  if (request.user_grid) {
    if (auto caps = check_grid_caps(*request.user_grid); !caps) return fail(std::move(caps).error());
  }
  const std::string ext = path_extension_lower(path);
  switch (source_kind(ext)) {
    case SourceKind::Oxs: return load_oxs_file(path);
    case SourceKind::Pdf:
      if (!request.user_grid) {
        const PdfImportOptions options = pdf_import_options_for(request.brand, request.overlap_rows);
        // The context is given twice, to run_route for importer errors and to usable_chart for an
        // empty chart, and the two have to match for both errors to name the same step.
        return usable_chart(run_route<Chart>("parsing PDF",
                                             [&](std::optional<std::string>& refused) {
                                               return pdf_file_chart(path, options, refused);
                                             }),
                            "parsing PDF");
      } else {
        // The request's overlap_rows is not passed on: a user grid lies on one page, so there are
        // no rows repeated between pages to drop.
        const PdfImportOptions options = pdf_import_options_for(request.brand);
        return usable_chart(run_route<Chart>("parsing PDF with user grid",
                                             [&](std::optional<std::string>& refused) {
                                               return pdf_file_page_with_grid(path, request.page, *request.user_grid,
                                                                              options, refused);
                                             }),
                            "parsing PDF with user grid");
      }
    case SourceKind::Image: {
      const ImageImportOptions options = image_import_options_for(request.brand, request.lab_user_grid_cells);
      if (!request.user_grid) {
        return usable_chart(run_route<Chart>("parsing image",
                                             [&](std::optional<std::string>& refused) {
                                               return image_file_chart(path, options, refused);
                                             }),
                            "parsing image");
      }
      return usable_chart(run_route<Chart>("parsing image with user grid",
                                           [&](std::optional<std::string>& refused) {
                                             return image_file_grid_chart(path, *request.user_grid, options, refused);
                                           }),
                          "parsing image with user grid");
    }
    case SourceKind::Unsupported: break;
  }
  return fail(unsupported_extension_error(ext));
}

}  // namespace

// Folds the importers' finer kinds into the loader's. TooLarge, ImageTooLarge and UserGridTooLarge
// share one kind, and the text added by import_load_error is what still tells them apart.
ErrorKind import_error_kind(const ImportError& error) {
  switch (error.kind) {
    case ImportError::Kind::Io: return ErrorKind::IoError;
    case ImportError::Kind::Timeout: return ErrorKind::Timeout;
    case ImportError::Kind::Reader: return ErrorKind::NotAPdf;
    case ImportError::Kind::Extraction: return ErrorKind::NoChartFound;
    case ImportError::Kind::TooComplex: return ErrorKind::TooComplex;
    case ImportError::Kind::TooLarge: return ErrorKind::TooLarge;
    case ImportError::Kind::Decode: return ErrorKind::NotAnImage;
    case ImportError::Kind::ImageTooLarge: return ErrorKind::TooLarge;
    case ImportError::Kind::UserGridTooLarge: return ErrorKind::TooLarge;
    case ImportError::Kind::BadUserGrid: return ErrorKind::BadOption;
    case ImportError::Kind::Unsupported: return ErrorKind::UnsupportedFeature;
  }
  // Answers for a kind without a case above, so a new enumerator would be reported as an I/O error
  // until it gets its own case.
  return ErrorKind::IoError;
}

std::string import_load_error(std::string_view context, const ImportError& error) {
  return kind_error(import_error_kind(error), context, error.to_string());
}

// Expects the extension without its dot, since the text supplies one: "txt" is shown as '.txt' and
// an empty extension as '.'. The image part of the list comes from the table that the extension
// test uses, so the two cannot drift apart.
std::string unsupported_extension_error(std::string_view lower_extension) {
  std::string text = "unsupported extension '.";
  text += lower_extension;
  text += "'; expected .oxs / .pdf / ";
  text += supported_image_extensions_text();
  return kind_message(ErrorKind::UnsupportedFormat, text);
}

UserGrid user_grid_from_corners(const std::vector<std::pair<float, float>>& corners, std::uint32_t cols,
                                std::uint32_t rows) {
  UserGrid grid;
  // Stops at the shorter of the two lists: pairs beyond the grid's corners are ignored, and
  // corners without a pair keep their default. Positions are kept, so the pairs have to come in
  // the corner order of UserGrid. The sides are not checked here; the loads do that through
  // check_grid_caps.
  for (std::size_t i = 0; i < grid.corners.size() && i < corners.size(); ++i) {
    grid.corners[i] = GridPoint{corners[i].first, corners[i].second};
  }
  grid.cols = cols;
  grid.rows = rows;
  return grid;
}

// Limits, time budget and tolerance stay at the importer's defaults. The result is a plain copy,
// to which load_chart_bytes adds the expected size.
PdfImportOptions pdf_import_options_for(const std::string& brand, std::uint32_t overlap_rows) {
  PdfImportOptions options = default_pdf_import_options();
  options.brand = brand;
  // Too many rows are cut to the cap without an error, whereas check_cell_cap refuses a cell count
  // that is too high.
  options.overlap_rows = std::min(overlap_rows, kOverlapRowsCap);
  return options;
}

ImageImportOptions image_import_options_for(const std::string& brand, bool lab_user_grid_cells) {
  ImageImportOptions options = default_image_import_options();
  options.brand = brand;
  options.lab_user_grid_cells = lab_user_grid_cells;
  return options;
}

// The stitch test looks at full stitches alone, and a zero width or height fails the chart
// whatever its stitch list holds.
bool is_usable_chart(const Chart& chart) {
  return !chart.fullstitches.stitch.empty() && chart.properties.chartwidth != 0 &&
         chart.properties.chartheight != 0;
}

// Meant for a chart that failed is_usable_chart, as it does not test the stitches again. A 40 x 30
// chart gives "no chart was found (40 x 30 cells without a full stitch)"; a 0 x 30 one gives "no
// chart was found (no chart grid)".
std::string no_chart_error(std::string_view context, const Chart& chart) {
  const std::uint32_t w = chart.properties.chartwidth, h = chart.properties.chartheight;
  std::string cause = "no chart was found (";
  if (w == 0 || h == 0) {
    cause += "no chart grid";
  } else {
    cause += std::to_string(w) + " x " + std::to_string(h) + " cells without a full stitch";
  }
  cause += ")";
  const std::string_view note = trim_unicode_white_space(chart.properties.copyright);
  if (!note.empty()) {
    cause += ": ";
    cause += note;
  }
  return kind_error(ErrorKind::NoChartFound, context, cause);
}

Result<void, std::string> check_input_file(const std::string& path) {
  auto st = stat_path(path);
  if (!st) return fail(kind_message(ErrorKind::IoError, "cannot access " + path + ": " + st.error()));
  // Pipes and devices are refused with directories: reading one could block
  // or never end.
  if (!st->regular) return fail(kind_message(ErrorKind::IoError, path + " is not a regular file"));
  // An OXS file over the cap passes here and is left to read_oxs_file; PDF, image and unknown
  // files are refused unread. A file of exactly kInputByteCap bytes is accepted.
  if (st->size > kInputByteCap && path_source_kind(path) != SourceKind::Oxs) {
    return fail(too_large_file(path, st->size));
  }
  return {};
}

// Accepts values from 0 up to and including kCellCountCap and returns them unchanged.
// `option_name` serves the message alone, so one check covers grid sides and expected sizes.
Result<std::uint32_t, std::string> check_cell_cap(std::uint32_t value, std::string_view option_name) {
  if (value <= kCellCountCap) return value;
  std::string text(option_name);
  text += ' ';
  text += std::to_string(value);
  text += " exceeds the ";
  text += std::to_string(kCellCountCap);
  text += "-cell cap";
  return fail(kind_message(ErrorKind::BadOption, text));
}

// Gives callers one typed error where pdf_file_chart has two channels: a size refusal becomes an
// Io error with the refusal text as its detail. The chart is not tested, so one without stitches
// is returned as a success.
Result<Chart, PdfImportError> import_pdf_file_chart(const std::string& path, const PdfImportOptions& options) {
  std::optional<std::string> refused;
  auto out = pdf_file_chart(path, options, refused);
  if (refused) return fail(PdfImportError::io(std::move(*refused)));
  return out;
}

Result<Chart, PdfImportError> import_pdf_file_page_with_grid(const std::string& path, std::uint32_t page,
                                                             const UserGrid& grid,
                                                             const PdfImportOptions& options) {
  std::optional<std::string> refused;
  auto out = pdf_file_page_with_grid(path, page, grid, options, refused);
  // Comes before `out` is returned, since after a refusal `out` holds an I/O error with no detail.
  if (refused) return fail(PdfImportError::io(std::move(*refused)));
  return out;
}

Result<Chart, ImageImportError> import_image_file_chart(const std::string& path,
                                                        const ImageImportOptions& options) {
  std::optional<std::string> refused;
  auto out = image_file_chart(path, options, refused);
  if (refused) return fail(ImageImportError::io(std::move(*refused)));
  return out;
}

// The cell cap is tested inside the route, so an over-large grid comes back as UserGridTooLarge,
// while an over-large file comes back as Io.
Result<Chart, ImageImportError> import_image_file_grid_chart(const std::string& path, const UserGrid& grid,
                                                             const ImageImportOptions& options) {
  std::optional<std::string> refused;
  auto out = image_file_grid_chart(path, grid, options, refused);
  if (refused) return fail(ImageImportError::io(std::move(*refused)));
  return out;
}

// Returns the recogniser's ParsedChart whole; load_chart_with_user_grid takes the same route and
// keeps just the chart.
Result<ParsedChart, ImageImportError> import_image_file_with_user_grid(const std::string& path,
                                                                         const UserGrid& grid,
                                                                         const ImageImportOptions& options) {
  std::optional<std::string> refused;
  auto out = image_file_with_user_grid(path, grid, options, refused);
  if (refused) return fail(ImageImportError::io(std::move(*refused)));
  return out;
}

Result<Chart, std::string> load_chart(const ChartLoadRequest& request) {
  auto shared = load_shared_chart(request);
  if (!shared) return fail(std::move(shared).error());
  // Copies, because the shared chart is const and may also sit in the cache; the caller can change
  // its own copy freely.
  return Chart(**shared);
}

Result<std::shared_ptr<const Chart>, std::string> load_shared_chart(const ChartLoadRequest& request) {
  // Read before the file is touched, so an edit that lands during the load
  // keeps its result out of the cache.
  const std::uint64_t generation = cache_generation(request.path);
  // Without a key the load still runs, but it neither looks up nor stores a cache entry.
  std::optional<ChartCacheKey> key = cache_key(request, false);
  if (key) {
    // An OXS chart reads the same in every brand: any brand's entry of it is
    // the file's chart.
    const bool oxs = path_source_kind(request.path) == SourceKind::Oxs;
    if (auto hit = oxs ? cache_lookup_any_brand(*key) : cache_lookup(*key)) {
      // An aliasing pointer: it points at the chart but shares ownership of the whole entry, so
      // the chart stays valid after the cache drops that entry.
      return std::shared_ptr<const Chart>(hit, &hit->chart);
    }
  }
  auto chart = load_uncached(request);
  // Failures return before the insert, so a file that failed is tried afresh on the next call.
  if (!chart) return fail(std::move(chart).error());
  auto entry = std::make_shared<const CachedChart>(CachedChart{std::move(*chart), nullptr});
  // Passes the generation read at the start. One read here would already include an edit made
  // during the load and let the old content in as current.
  if (key) cache_insert(std::move(*key), entry, generation);
  return std::shared_ptr<const Chart>(entry, &entry->chart);
}

Result<Chart, std::string> load_chart_bytes(std::string_view bytes, std::string_view extension,
                                            const std::string& brand, std::uint32_t overlap_rows,
                                            std::optional<std::uint32_t> expected_cols,
                                            std::optional<std::uint32_t> expected_rows) {
  // Covers OXS bytes as well, whereas check_input_file lets an OXS file over the cap through to
  // its reader.
  if (bytes.size() > kInputByteCap) {
    return fail(kind_message(ErrorKind::TooLarge, "input is " + std::to_string(bytes.size()) + " bytes (> " +
                                                      std::to_string(kInputByteCap) +
                                                      " byte cap); refusing to parse"));
  }
  // Both expected sizes are checked whatever the source kind, though the PDF branch is the one
  // that uses them.
  if (expected_cols) {
    if (auto c = check_cell_cap(*expected_cols, "expected_cols"); !c) return fail(std::move(c).error());
  }
  if (expected_rows) {
    if (auto r = check_cell_cap(*expected_rows, "expected_rows"); !r) return fail(std::move(r).error());
  }
  const std::string ext = ascii_lower(extension);
  switch (source_kind(ext)) {
    case SourceKind::Oxs: {
      // Runs ahead of the parser, so that a wrong encoding is reported as such and not as a parse
      // error.
      if (auto bad = find_utf8_fault(bytes)) {
        return fail(
            kind_message(ErrorKind::NotAnOxs, "OXS bytes are not valid UTF-8: " + describe_utf8_fault(*bad)));
      }
      auto chart = parse_oxs(bytes);
      if (!chart) return fail(kind_message(ErrorKind::NotAnOxs, "parsing OXS: " + chart.error().to_string()));
      return std::move(*chart);
    }
    case SourceKind::Pdf: {
      PdfImportOptions options = pdf_import_options_for(brand, overlap_rows);
      options.expected_cols = expected_cols;
      options.expected_rows = expected_rows;
      auto chart = pdf_importer()->import_pdf_chart(bytes, options);
      if (!chart) return fail(import_load_error("parsing PDF", chart.error()));
      if (!is_usable_chart(*chart)) return fail(no_chart_error("parsing PDF", *chart));
      return std::move(*chart);
    }
    case SourceKind::Image: {
      auto chart = image_recogniser()->import_image_bytes_chart_only(bytes, image_import_options_for(brand));
      if (!chart) return fail(import_load_error("parsing image", chart.error()));
      if (!is_usable_chart(*chart)) return fail(no_chart_error("parsing image", *chart));
      return std::move(*chart);
    }
    case SourceKind::Unsupported: break;
  }
  return fail(unsupported_extension_error(ext));
}

// Uses the importers' fuller results and keeps just the chart, where load_uncached calls the
// chart-only routes for the same grid. `page` matters for a PDF and `lab_user_grid_cells` for an
// image; an OXS file is read whole without either.
Result<Chart, std::string> load_chart_with_user_grid(const std::string& path, const std::string& brand,
                                                     const UserGrid& grid, std::uint32_t page,
                                                     bool lab_user_grid_cells) {
  const std::string ext = path_extension_lower(path);
  if (auto checked = check_input_file(path); !checked) return fail(std::move(checked).error());
  if (auto caps = check_grid_caps(grid); !caps) return fail(std::move(caps).error());
  switch (source_kind(ext)) {
    case SourceKind::Oxs: return load_oxs_file(path);
    case SourceKind::Pdf: {
      const PdfImportOptions options = pdf_import_options_for(brand);
      // The lambda spells out its return type because it returns both a fail(...) value and a
      // chart, from which no single type could be deduced.
      return usable_chart(
          run_route<Chart>("parsing PDF with user grid",
                           [&](std::optional<std::string>& refused) -> Result<Chart, PdfImportError> {
                             auto bytes = read_route_file<PdfImportError>(path, refused);
                             if (!bytes) return fail(std::move(bytes).error());
                             // No legend regions are given. The deadline is worked out here, after
                             // the file has been read, so the reading does not use up the import's
                             // budget.
                             auto imported = pdf_importer()->import_pdf_regions({
                                 .pdf = *bytes,
                                 .pattern = {.grid = grid, .page = page},
                                 .legend = PdfLegendRegions{},
                                 .options = options,
                                 .deadline = deadline_after(options.time_budget),
                             });
                             if (!imported) return fail(std::move(imported).error());
                             return std::move(imported->chart);
                           }),
          "parsing PDF with user grid");
    }
    case SourceKind::Image: {
      const ImageImportOptions options = image_import_options_for(brand, lab_user_grid_cells);
      return usable_chart(
          run_route<Chart>("parsing image with user grid",
                           [&](std::optional<std::string>& refused) -> Result<Chart, ImageImportError> {
                             auto imported = image_file_with_user_grid(path, grid, options, refused);
                             if (!imported) return fail(std::move(imported).error());
                             return std::move(imported->chart);
                           }),
          "parsing image with user grid");
    }
    case SourceKind::Unsupported: break;
  }
  return fail(unsupported_extension_error(ext));
}

void write_sidecar_font(const std::string& source, const std::string& target) {
  const SourceKind kind = source_kind(path_extension_lower(source));
  // An OXS source leaves an existing sidecar alone. Other sources that are not PDFs go on without
  // a font, which removes it.
  if (kind == SourceKind::Oxs) return;
  std::optional<PdfEmbeddedFont> font;
  if (kind == SourceKind::Pdf) {
    auto bytes = read_whole_file(source, kInputByteCap);
    // A failed read or extraction is not reported: `font` stays empty, with the same effect as a
    // PDF that has no embedded font.
    if (bytes) {
      auto found = pdf_importer()->extract_symbol_font(*bytes);
      if (found && found->has_value()) font = std::move(**found);
    }
  }
  write_sidecar_font_program(target, font);
}

void write_sidecar_font_program(const std::string& target, const std::optional<PdfEmbeddedFont>& font) {
  // Appended to the full target name, extension included: chart.oxs gets chart.oxs.font.ttf.
  const std::string sidecar = target + ".font.ttf";
  if (font) {
    const std::string_view data(reinterpret_cast<const char*>(font->program.data()), font->program.size());
    // A failed write leaves the chart as written; nothing is reported.
    (void)atomic_write(sidecar, data, "font");
    return;
  }
  // With no font to store, a sidecar from an earlier write to the same target is removed, so that
  // it does not pass for this chart's font.
  platform::remove_regular_file(sidecar);
}

}  // namespace velmorin

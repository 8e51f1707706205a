// The raster fallback driver, the recogniser hand-over and the page reading
// on a user grid, over generated PDFs and a scripted recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/pdf/raster/placed_images.h"
#include "engine/pdf/raster/raster_candidates.h"
#include "engine/pdf/raster/raster_fallback.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/raster_pdf.h"
#include "tests/support/charts.h"
#include "tests/support/importer_doubles.h"

namespace velmorin::pdf {
namespace {

using test_support::deflate_bytes;
using test_support::ImageRecogniserDouble;
using test_support::paint_image;
using test_support::RasterPdfBuilder;

// A grey Flate image of the given size, every pixel `shade`.
std::uint32_t grey_image(RasterPdfBuilder& b, std::uint32_t w, std::uint32_t h, char shade = '\x80') {
  // The samples are one byte per pixel without row padding, so the string holds exactly w x h
  // bytes before compression. Widening `w` first makes the product a size_t rather than a 32-bit
  // value that could wrap.
  return b.add_image(w, h, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                     deflate_bytes(std::string(std::size_t{w} * h, shade)));
}

PdfDocument open_fallback_pdf(const std::string& bytes) { return PdfDocument::open(bytes, {}).value(); }

// Builds the answer a scripted recogniser gives. A single stitch at (0, 0) is set whatever the
// size, so even `reading(0, 0)`, used below for a picture without a grid, carries a stitch, and it
// is the size that marks it as empty.
ParsedChart reading(std::uint32_t cols, std::uint32_t rows, std::string note = "") {
  ImportReport report = test_support::one_page_report();
  // The user grid routes overwrite this placement with their route text, which
  // DeclaredSizeRoutesWhenTheAutomaticGridDisagrees checks.
  report.pages[0].placement = "raster";
  Chart chart = test_support::blank_chart(cols, rows);
  chart.fullstitches.stitch = {test_support::full(0, 0, 1)};
  chart.properties.copyright = std::move(note);
  return test_support::read_import(std::move(chart), std::move(report));
}

// The recogniser is reached through a process-wide hook, not passed to the driver. Each test
// scripts the double through `recogniser` before calling `run` and afterwards reads what the
// driver asked of it.
class RasterFallback : public ::testing::Test {
 protected:
  // Some tests also call this by hand to swap in a fresh double midway, which drops the recorded
  // calls and any answers scripted so far.
  void SetUp() override {
    recogniser = std::make_shared<ImageRecogniserDouble>();
    recogniser->full = reading(20, 16);
    set_image_recogniser(recogniser);
  }
  // Clears the hook so that the double of one test is not still installed when the next suite
  // runs.
  void TearDown() override { set_image_recogniser(nullptr); }

  // Opens the bytes and runs the driver once. An empty `declared` means the PDF names no design
  // size, so no picture can be chosen by its shape.
  std::optional<ParsedChart> run(const std::string& pdf, std::vector<DeclaredSize> declared,
                                 PdfImportOptions options = default_pdf_import_options(), PdfBudgets budgets = {}) {
    const PdfDocument doc = open_fallback_pdf(pdf);
    return run_raster_fallback(doc, options, budgets, declared);
  }

  // The same object that is installed in the hook, so changes made here take effect on the next
  // `run`.
  std::shared_ptr<ImageRecogniserDouble> recogniser;
};

// Width and height of the PNG the recogniser was given.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  // PNG integers are big-endian. Each byte goes through uint8_t first because a signed char of
  // 0x80 or more would sign-extend and fill the upper bits: the bytes 0, 0, 0, 200 must give 200.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24 | std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8 | static_cast<std::uint8_t>(png[at + 3]);
  };
  // A PNG opens with an 8-byte signature, then the IHDR length and type of 4 bytes each, so the
  // width is at 16 and the height at 20. Anything under 24 bytes gives 0 x 0, which fails the size
  // comparison instead of reading past the end.
  if (png.size() < 24) return {0, 0};
  return {be32(16), be32(20)};
}

// The page only strokes a line. With no picture placed, the driver must return before it reaches
// the recogniser.
TEST_F(RasterFallback, NoImagesNoChartAndNoRecogniserCall) {
  RasterPdfBuilder b;
  b.add_page("0 0 m 10 10 l S");
  EXPECT_FALSE(run(b.finish(), {{20, 16}}));
  EXPECT_EQ(recogniser->import_calls, 0);
}

// 100 x 80 and 200 x 160 both have the declared ratio 20 / 16 = 1.25, so shape alone cannot
// decide. The larger one is painted last and still has to be read first.
TEST_F(RasterFallback, DeclaredMatchPrefersTheLargerOfEqualShapes) {
  RasterPdfBuilder b;
  const auto small = grey_image(b, 100, 80);
  const auto large = grey_image(b, 200, 160);
  b.add_page(paint_image("S", 0, 0, 100, 80) + paint_image("L", 200, 0, 200, 160), {{"S", small}, {"L", large}});
  const auto chart = run(b.finish(), {{20, 16}});
  ASSERT_TRUE(chart);
  // The size read back from the PNG tells which picture was handed over; the chart cannot, since
  // the double answers the same for both.
  EXPECT_EQ(png_size(recogniser->last_bytes), (std::pair<std::uint32_t, std::uint32_t>{200, 160}));
  // 102 x 81 against 100 x 80 agrees; here 20 x 16 equals: no other route runs.
  EXPECT_EQ(recogniser->calls, std::vector<std::string>{"import_image_bytes"});
  EXPECT_EQ(recogniser->last_options.brand, "DMC");
}

// A 100 x 100 picture has ratio 1 against the declared 1.25, so it can be chosen only by
// dominating its page. It has 10000 pixels: more than the 3686 needed on the 72 pt page, but far
// fewer than the 266342 on the 612 pt page (816 x 816 x 0.4).
TEST_F(RasterFallback, AnUnmatchedShapeIsReadOnlyWhenAnImageDominatesItsPage) {
  for (const bool dominating : {false, true}) {
    RasterPdfBuilder b;
    const auto im = grey_image(b, 100, 100);
    // On a 72 pt page 100 x 100 pixels dominate (threshold 96 x 96 x 0.4).
    const float page = dominating ? 72.0f : 612.0f;
    b.add_page(paint_image("I", 0, 0, 50, 50), {{"I", im}}, page, page);
    const auto chart = run(b.finish(), {{100, 80}});
    EXPECT_EQ(chart.has_value(), dominating) << dominating;
  }
}

// Both pictures match the declared shape and the broken one is larger, so it comes first. Its data
// cannot be inflated, and that must cost only this candidate, not the whole fallback.
TEST_F(RasterFallback, AnUnextractableCandidateMakesWayForTheNext) {
  RasterPdfBuilder b;
  const auto broken = b.add_image(200, 160, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                  "not zlib data");
  const auto good = grey_image(b, 100, 80);
  b.add_page(paint_image("B", 0, 0, 200, 160) + paint_image("G", 300, 0, 100, 80), {{"B", broken}, {"G", good}});
  ASSERT_TRUE(run(b.finish(), {{20, 16}}));
  EXPECT_EQ(png_size(recogniser->last_bytes), (std::pair<std::uint32_t, std::uint32_t>{100, 80}));
}

// A decode error concerns one picture, so the second is still tried. A timeout means the time for
// the whole import is spent, so trying another would only overrun it. No chart results either way;
// the call count tells the cases apart.
TEST_F(RasterFallback, AnUnreadablePictureGivesWayToTheNextButTheTimeBudgetEndsTheFallback) {
  struct Case {
    ImageImportError error;
    int calls;
  };
  for (const Case& c : {Case{ImageImportError::decode("bad picture"), 2}, Case{ImageImportError::timeout(), 1}}) {
    SCOPED_TRACE(c.calls);
    RasterPdfBuilder b;
    const auto one = grey_image(b, 100, 80);
    const auto two = grey_image(b, 50, 40);
    b.add_page(paint_image("A", 0, 0, 100, 80) + paint_image("B", 300, 0, 50, 40), {{"A", one}, {"B", two}});
    // The double outlives each pass of the loop, so its counter has to start again from zero.
    recogniser->import_calls = 0;
    recogniser->error = c.error;
    EXPECT_FALSE(run(b.finish(), {{20, 16}}));
    EXPECT_EQ(recogniser->import_calls, c.calls);
  }
}

TEST_F(RasterFallback, ScannedPagesOfOneSizeAreReadInTurnUntilOneHoldsAChart) {
  // A cover, a legend and a chart page scanned alike (each picture fills its
  // 72 pt page): the cover reads no grid, the legend a strip of 1 x 15 cells,
  // the chart page the chart.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> readings;  // cols x rows per page
    std::uint32_t cols;
    // Zero-based, as in the report: 2 is the third page.
    std::uint32_t page;
    int calls;
  };
  const Case cases[] = {
      {"chart on the third page", {{0, 0}, {1, 15}, {30, 25}}, 30, 2, 3},
      // The other pages are read too, for a piece of the chart on them.
      {"chart on the first page", {{30, 25}, {0, 0}, {0, 0}}, 30, 0, 3},
      {"only the small strip", {{0, 0}, {1, 15}, {0, 0}}, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterPdfBuilder b;
    for (int page = 0; page < 3; ++page) {
      const auto im = grey_image(b, 100, 100);
      b.add_page(paint_image("I", 0, 0, 72, 72), {{"I", im}}, 72, 72);
    }
    recogniser->import_calls = 0;
    recogniser->queue.clear();
    // One answer per page in page order, taken in turn by the successive import calls.
    for (const auto& [cols, rows] : c.readings) recogniser->queue.push_back(reading(cols, rows));
    // Scripts the fine lattice route to find nothing, so that the chart can come only from the
    // queued readings.
    recogniser->fine = std::optional<ParsedChart>{};
    const auto chart = run(b.finish(), {});
    // Even the 1 x 15 strip gives a chart when no page has anything better, so a small grid ranks
    // low but is not refused.
    ASSERT_TRUE(chart.has_value());
    EXPECT_EQ(chart->chart.properties.chartwidth, c.cols);
    EXPECT_EQ(chart->report.pages.front().page, c.page);
    // Only the imports are counted, because other routes may add their own entries to the same
    // list.
    EXPECT_EQ(std::count(recogniser->calls.begin(), recogniser->calls.end(), "import_image_bytes"), c.calls);
    recogniser->calls.clear();
  }
}

// A reading of `cols` x `rows` stitching the first `stitched` cells of
// every row from column `from`.
ParsedChart piece(std::uint32_t cols, std::uint32_t rows, std::uint32_t from, std::uint32_t stitched) {
  ParsedChart out = reading(cols, rows);
  out.chart.fullstitches.stitch.clear();
  // The right edge is clipped to the chart. `piece(30, 22, 5, 20)` stitches columns 5 to 24 in 22
  // rows, 440 stitches, while a run reaching past `cols` is cut short.
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = from; x < std::min(cols, from + stitched); ++x)
      out.chart.fullstitches.stitch.push_back(test_support::full(x, y, 1));
  return out;
}

// Two readings that share a column or row count look like parts of one larger chart, and returning
// one of them would pass off a fragment as the design. Readings of equal size are told apart by
// their stitches: columns 0 to 19 against 10 to 29 overlap by half and are pieces, while 20
// against 19 columns from the same edge are the same chart printed twice. A 12 x 40 reading shares
// neither count with 30 x 23, so it does not block the chart.
TEST_F(RasterFallback, AChartPrintedAPieceAPageAsPicturesGivesNoChartRatherThanOnePiece) {
  // Three pages scanned alike (p02-cairo-v04 of the import corpus: a 60 x 45
  // chart over four page pictures was read as its first page's 30 x 56).
  struct Case {
    const char* name;
    std::vector<ParsedChart> readings;  // one per page
    bool chart;
  };
  const Case cases[] = {
      {"pieces sharing the columns", {piece(30, 23, 0, 20), piece(30, 22, 5, 20), reading(0, 0)}, false},
      {"pieces sharing the rows", {piece(30, 23, 0, 20), reading(0, 0), piece(28, 23, 0, 10)}, false},
      {"pieces of one size", {piece(30, 23, 0, 20), piece(30, 23, 10, 20), reading(0, 0)}, false},
      {"the chart printed twice", {piece(30, 23, 0, 20), piece(30, 23, 0, 19), reading(0, 0)}, true},
      {"a chart and a picture of another size", {piece(30, 23, 0, 20), piece(12, 40, 0, 5), reading(0, 0)}, true},
      {"a chart and a legend strip", {piece(30, 23, 0, 20), reading(1, 15), reading(0, 0)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterPdfBuilder b;
    for (int page = 0; page < 3; ++page) {
      const auto im = grey_image(b, 100, 100);
      b.add_page(paint_image("I", 0, 0, 72, 72), {{"I", im}}, 72, 72);
    }
    // Replaces the whole queue, so an answer left over from the previous case cannot shift the
    // pages of this one.
    recogniser->queue.assign(c.readings.begin(), c.readings.end());
    recogniser->fine = std::optional<ParsedChart>{};
    const auto chart = run(b.finish(), {});
    EXPECT_EQ(chart.has_value(), c.chart);
    if (chart) {
      EXPECT_EQ(chart->chart.properties.chartwidth, 30u);
    }
  }
}

// One picture of `w` x `h` pixels drawn over `cover` of a Letter page.
std::string one_picture_pdf(std::uint32_t w, std::uint32_t h, float cover) {
  // `side` is the edge of a square with the wanted area, and stretching it by w and h over sqrt(w
  // x h) keeps both area and aspect. For 500 x 400 at 0.25 the area is 121176 square points,
  // `side` about 348, and the picture about 389 x 311 points. The page does not limit it: at a
  // cover near 1 a wide picture would run past the right edge.
  RasterPdfBuilder b;
  const auto im = grey_image(b, w, h);
  const float side = std::sqrt(cover * 612.0f * 792.0f);
  b.add_page(paint_image("I", 0, 0, side * w / std::sqrt(float(w) * h), side * h / std::sqrt(float(w) * h)),
             {{"I", im}});
  return b.finish();
}

// The automatic reading is empty here, so the declared 100 x 80 has to find another way in. An
// ink-extent grid is used even at low coverage. Without one, the whole picture is taken as the
// grid only if it covers enough of the page, since a small picture may be something other than the
// chart; failing that, the fine lattice is the last resort.
TEST_F(RasterFallback, DeclaredSizeRoutesWhenTheAutomaticGridDisagrees) {
  struct Case {
    const char* name;
    float coverage;
    bool ink_extent_grid;  // estimate_image_pitch finds a grid
    std::vector<std::string> calls;
    const char* route;  // in the note; empty: no chart
  } cases[] = {
      {"abstained, low coverage, no ink grid", 0.25f, false,
       {"import_image_bytes", "estimate_image_pitch", "read_fine_lattice_image"}, ""},
      {"abstained, high coverage: whole picture", 0.5f, false,
       {"import_image_bytes", "estimate_image_pitch", "import_image_with_user_grid"},
       "declared design size \u2192 user grid"},
      {"ink-extent grid", 0.25f, true,
       {"import_image_bytes", "estimate_image_pitch", "import_image_with_user_grid"},
       "declared design size \u2192 ink-extent grid"},
  };
  for (const Case& c : cases) {
    // gtest calls this once per test, not per case. A fresh double keeps `calls` and `last_grid`
    // from carrying over between cases.
    SetUp();
    recogniser->full = reading(0, 0);
    recogniser->fine = std::optional<ParsedChart>{};
    recogniser->user_grid_read = reading(100, 80);
    if (c.ink_extent_grid) {
      UserGrid g;
      // Pixel corners running top left, top right, bottom right, bottom left. The grid leaves a 5
      // pixel margin, so it cannot be confused with the whole picture.
      g.corners = {GridPoint{5, 5}, GridPoint{95, 5}, GridPoint{95, 75}, GridPoint{5, 75}};
      g.cols = 100;
      g.rows = 80;
      recogniser->pitch = std::optional<UserGrid>{g};
    } else {
      recogniser->pitch = std::optional<UserGrid>{};
    }
    const auto chart = run(one_picture_pdf(500, 400, c.coverage), {{100, 80}});
    EXPECT_EQ(recogniser->calls, c.calls) << c.name;
    // An empty `route` starts with the terminator, which stands for no chart expected.
    ASSERT_EQ(chart.has_value(), *c.route != '\0') << c.name;
    if (!chart) continue;
    EXPECT_EQ(chart->chart.properties.chartwidth, 100u);
    EXPECT_NE(chart->chart.properties.copyright.find(c.route), std::string::npos) << chart->chart.properties.copyright;
    EXPECT_EQ(chart->report.pages[0].placement, c.route);
    // On this route the driver makes the grid itself: the picture's own corners with the declared
    // counts, so 500 x 400 pixels over 100 x 80 cells give cells of 5 pixels.
    if (!c.ink_extent_grid) {
      const UserGrid& g = *recogniser->last_grid;
      EXPECT_EQ(g.corners[2], (GridPoint{500, 400}));
      EXPECT_EQ(g.cols, 100u);
    }
  }
}

// At 0.6 the coverage is above the 0.5 that allowed the whole picture route above, so only the
// distance between the grids can rule it out. The automatic 30 x 30 reading is then kept instead
// of being dropped for disagreeing.
TEST_F(RasterFallback, IrreconcilableGridsSkipTheWholePictureRoute) {
  // 30 x 30 against 700 x 700: more than twenty times apart.
  recogniser->full = reading(30, 30);
  recogniser->pitch = std::optional<UserGrid>{};
  const auto chart = run(one_picture_pdf(700, 700, 0.6f), {{700, 700}});
  ASSERT_TRUE(chart);
  EXPECT_EQ(recogniser->calls, (std::vector<std::string>{"import_image_bytes", "estimate_image_pitch"}));
  EXPECT_EQ(chart->chart.properties.chartwidth, 30u);
}

// With no declared size to compare against, the small 8 x 8 grid alone sends the driver to the
// fine lattice. The reading's own note is kept in front of the driver's, and the byte count is
// that of the PNG handed over.
TEST_F(RasterFallback, FineLatticeReplacesASmallAutomaticGrid) {
  recogniser->full = reading(8, 8);
  recogniser->fine = std::optional<ParsedChart>{reading(240, 200, "fine note")};
  RasterPdfBuilder b;
  const auto im = grey_image(b, 120, 100);
  b.add_page(paint_image("I", 0, 0, 72, 60), {{"I", im}}, 72, 60);
  const auto chart = run(b.finish(), {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->chart.properties.chartwidth, 240u);
  EXPECT_EQ(chart->chart.properties.copyright,
            "fine note \u00B7 raster-fallback: parsed via velmorin-image from a " +
                std::to_string(recogniser->last_bytes.size()) + "-byte fine-lattice grid covering 100% of its page");
}

// The 120 x 100 picture does not have the declared square shape and is read because it dominates
// the page. A 150 x 60 grid, 2.5 times as wide as high, fits neither the square design nor the
// picture's 1.2, so it is refused rather than returned as a doubtful chart.
TEST_F(RasterFallback, LargestImageModeDeclinesAGridOfAnotherShape) {
  recogniser->full = reading(150, 60);
  RasterPdfBuilder b;
  const auto im = grey_image(b, 120, 100);
  b.add_page(paint_image("I", 0, 0, 72, 72), {{"I", im}}, 72, 72);
  EXPECT_FALSE(run(b.finish(), {{100, 100}}));
}

// `chart_pages` counts from 1 while the report counts from 0, so the hint 2 selects the page
// reported as 1. As the reading brings no note of its own, the text opens with the driver's
// default.
TEST_F(RasterFallback, TheNoteThePageAndTheRasterRecordDescribeThePicture) {
  RasterPdfBuilder b;
  const auto decoy = grey_image(b, 60, 60);
  const auto im = grey_image(b, 200, 160);
  b.add_page(paint_image("D", 0, 0, 60, 60), {{"D", decoy}});
  b.add_page(paint_image("I", 0, 0, 306, 396), {{"I", im}});  // a quarter of the page
  PdfImportOptions options = default_pdf_import_options();
  options.chart_pages = std::vector<std::uint32_t>{2};
  options.brand = "Anchor";
  const auto chart = run(b.finish(), {{20, 16}}, options);
  ASSERT_TRUE(chart);
  EXPECT_EQ(recogniser->last_options.brand, "Anchor");
  EXPECT_EQ(chart->chart.properties.copyright,
            "Auto-extracted from PDF \u00B7 raster-fallback: parsed via velmorin-image from a " +
                std::to_string(recogniser->last_bytes.size()) +
                "-byte FlateDecode-Indexed \u2192 PNG covering 25% of its page");
  const ImportPageReport& page = chart->report.pages[0];
  EXPECT_EQ(page.page, 1u);
  ASSERT_TRUE(page.raster);
  EXPECT_EQ(page.raster->color_space, "DeviceGray");
  EXPECT_EQ(page.raster->bit_depth, 8u);
  // 200 x 160 pixels measured against a Letter page come to about 14.5 dpi on the weaker axis, far
  // too coarse, yet the chart is still returned with that verdict on record.
  EXPECT_EQ(page.raster->verdict, RasterVerdict::fail);
  ASSERT_TRUE(chart->chart.velmorin_diagnostics);

  // With the hint on page 1 only the decoy is a candidate; it matches no shape.
  options.chart_pages = std::vector<std::uint32_t>{1};
  SetUp();
  // The decoy cannot get in by size either: its 3600 pixels are far from dominating a Letter page.
  EXPECT_FALSE(run(b.finish(), {{20, 16}}, options));
}

// The picture would match the declared shape, so only the deadline can stop it, and it must do so
// before the recogniser is called.
TEST_F(RasterFallback, APassedDeadlineGivesNoChart) {
  PdfBudgets budgets;
  budgets.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(run(one_picture_pdf(100, 80, 0.5f), {{20, 16}}, default_pdf_import_options(), budgets));
  EXPECT_EQ(recogniser->import_calls, 0);
}

TEST_F(RasterFallback, TracesGoToStandardErrorOnlyWhenAsked) {
  ::setenv("VELMORIN_DEBUG_RASTER", "1", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run(one_picture_pdf(100, 80, 0.5f), {{20, 16}}));
  const std::string traced = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VELMORIN_DEBUG_RASTER");
  EXPECT_NE(traced.find("[raster] 1 placed images, 1 candidates, dominating="), std::string::npos) << traced;
  EXPECT_NE(traced.find("[raster] declared-grid override: auto=20x16 declared=20x16 agrees=true"), std::string::npos);
  ::testing::internal::CaptureStderr();
  // The same import after the variable is unset has to be silent, so the setting may not be
  // remembered from the first run.
  ASSERT_TRUE(run(one_picture_pdf(100, 80, 0.5f), {{20, 16}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- hand-over ----------------------------------------------------------------

TEST(RasterHandover, SufficiencyIsMeasuredAgainstThePage) {
  // The resolution is the lower of the two axes, at 72 points per inch. 1000 pixels over 612 and
  // 792 points give 117.6 and 90.9, so 90.9 counts; 1200 x 1584 gives 141.2 and 144, so 141.2
  // does. A page without a size gives 0 and `not_raster` instead of a division by zero.
  struct Case {
    std::uint32_t w, h;
    float page_w, page_h;
    float dpi;
    RasterVerdict verdict;
  } cases[] = {
      {2480, 3508, 595.28f, 841.89f, 300.0f, RasterVerdict::ok},
      {1000, 1000, 612, 792, 90.9f, RasterVerdict::fail},
      {1200, 1584, 612, 792, 141.2f, RasterVerdict::warn},
      {1000, 1000, 0, 0, 0.0f, RasterVerdict::not_raster},
  };
  for (const Case& c : cases) {
    RasterCandidate candidate;
    candidate.color_space = "ICCBased";
    candidate.bits_per_component = 4;
    candidate.width_px = c.w;
    candidate.height_px = c.h;
    candidate.page_width_pt = c.page_w;
    candidate.page_height_pt = c.page_h;
    ImportPageReport page;
    fill_raster_sufficiency(page, candidate);
    ASSERT_TRUE(page.raster);
    EXPECT_NEAR(page.raster->dpi, c.dpi, 0.1f) << c.w;
    EXPECT_EQ(page.raster->verdict, c.verdict) << c.w;
    EXPECT_EQ(page.raster->color_space, "ICCBased");
    EXPECT_EQ(page.raster->bit_depth, 4u);
  }
}

// No deadline leaves the budget unset, whereas a deadline already passed gives a budget of exactly
// zero. The two must stay distinct, since unset means unlimited, and a negative duration must not
// get through.
TEST(RasterHandover, OptionsCarryTheTimeLeft) {
  PdfImportOptions pdf = default_pdf_import_options();
  pdf.brand = "Madeira";
  const auto none = raster_image_options(pdf, std::nullopt);
  EXPECT_FALSE(none.time_budget);
  EXPECT_EQ(none.brand, "Madeira");
  EXPECT_EQ(none.max_pixels, std::optional<std::uint64_t>{72'000'000});
  const auto passed = raster_image_options(pdf, std::chrono::steady_clock::now() - std::chrono::seconds(5));
  EXPECT_EQ(passed.time_budget, std::chrono::nanoseconds(0));
  const auto later = raster_image_options(pdf, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(later.time_budget);
  // Some time passes between the two clock readings, so the budget is a little under 60 seconds
  // and cannot be compared for equality.
  EXPECT_GT(*later.time_budget, std::chrono::seconds(59));
}

// The index is zero-based, and an object that is not a page gives nullopt rather than a default
// page.
TEST(RasterHandover, PageIndexOfAPageObject) {
  RasterPdfBuilder b;
  for (int i = 0; i < 3; ++i) b.add_page("");
  const PdfDocument doc = open_fallback_pdf(b.finish());
  EXPECT_EQ(page_index_of(doc, *doc.pages()[2].id()), std::optional<std::uint32_t>{2});
  EXPECT_EQ(page_index_of(doc, PdfObjectId{1, 0}), std::nullopt);  // the catalog
}

// ---- user grid ------------------------------------------------------------------

class UserGridPage : public RasterFallback {};

// Takes page points, where y grows upwards, so the top left corner is (x0, y1). The corners run
// clockwise from there, the order the pixel grid uses as well.
UserGrid page_grid(float x0, float y0, float x1, float y1) {
  UserGrid g;
  g.corners = {GridPoint{x0, y1}, GridPoint{x1, y1}, GridPoint{x1, y0}, GridPoint{x0, y0}};
  g.cols = 40;
  g.rows = 50;
  return g;
}

// The background also contains the whole grid, so the smaller picture has to win. It shows 800 x
// 1000 pixels on 400 x 500 points, 2 pixels per point, with y turned over: page corner (100, 600)
// becomes pixel (0, 0) and (500, 100) becomes (800, 1000). The empty pages in front make the index
// 2 and the note's page 3 differ visibly.
TEST_F(UserGridPage, MapsTheGridIntoTheTightestPicture) {
  RasterPdfBuilder b;
  const auto background = grey_image(b, 612, 792, '\xF0');
  const auto chart = grey_image(b, 800, 1000);
  b.add_page("");
  b.add_page("");
  b.add_page(paint_image("B", 0, 0, 612, 792) + paint_image("C", 100, 100, 400, 500), {{"B", background}, {"C", chart}});
  const PdfDocument doc = open_fallback_pdf(b.finish());
  const auto read = read_page_with_user_grid(doc, 2, page_grid(100, 100, 500, 600), default_pdf_import_options(), {});
  ASSERT_TRUE(read);
  const UserGrid& pixels = *recogniser->last_grid;
  EXPECT_EQ(pixels.corners[0], (GridPoint{0, 0}));
  EXPECT_EQ(pixels.corners[1], (GridPoint{800, 0}));
  EXPECT_EQ(pixels.corners[2], (GridPoint{800, 1000}));
  EXPECT_EQ(pixels.corners[3], (GridPoint{0, 1000}));
  EXPECT_EQ(pixels.cols, 40u);
  // Unlike the automatic fallback, a reading on the user's own grid carries no diagnostics.
  EXPECT_FALSE(read->chart.velmorin_diagnostics);
  EXPECT_EQ(read->chart.properties.copyright,
            "Extracted from PDF \u00B7 user grid on page 3 read from its 800x1000px FlateDecode-Indexed \u2192 PNG");
}

// The picture is 400 points wide, so the tolerance is 4 points. A corner at 98 lies 2 points
// outside and is clamped to the edge at pixel 0; one at 90 lies 10 points outside and is refused.
TEST_F(UserGridPage, CornersMayLieOnePercentOutside) {
  RasterPdfBuilder b;
  const auto chart = grey_image(b, 80, 100);
  b.add_page(paint_image("C", 100, 100, 400, 500), {{"C", chart}});
  const PdfDocument doc = open_fallback_pdf(b.finish());
  const auto placed = list_placed_images(doc, {});
  const auto candidates = list_raster_candidates(doc, placed);
  ASSERT_EQ(candidates.size(), 1u);
  const auto clamped = map_grid_into_image(candidates[0], placed, page_grid(98, 100, 500, 600));
  ASSERT_TRUE(clamped);
  EXPECT_EQ((*clamped)[0], (GridPoint{0, 0}));
  EXPECT_FALSE(map_grid_into_image(candidates[0], placed, page_grid(90, 100, 500, 600)));
  EXPECT_FALSE(read_page_with_user_grid(doc, 0, page_grid(90, 100, 500, 600), default_pdf_import_options(), {}));
  // The document has a single page, so index 1 is past the end and gives no chart.
  EXPECT_FALSE(read_page_with_user_grid(doc, 1, page_grid(100, 100, 500, 600), default_pdf_import_options(), {}));
  // The grid now fits the picture exactly, which leaves the missing stitches as the reason for
  // refusal.
  recogniser->chart.fullstitches.stitch.clear();
  EXPECT_FALSE(read_page_with_user_grid(doc, 0, page_grid(100, 100, 500, 600), default_pdf_import_options(), {}));
}

// The slices meet at y = 350 and the grid runs from 110 to 590, so it reaches 240 points beyond
// either one. Reading a single slice would return half a chart under the full row count.
TEST_F(UserGridPage, StackedSlicesAreNeverRead) {
  RasterPdfBuilder b;
  const auto upper = grey_image(b, 80, 50);
  const auto lower = grey_image(b, 80, 50);
  b.add_page(paint_image("U", 100, 350, 400, 250) + paint_image("L", 100, 100, 400, 250), {{"U", upper}, {"L", lower}});
  const PdfDocument doc = open_fallback_pdf(b.finish());
  EXPECT_FALSE(read_page_with_user_grid(doc, 0, page_grid(110, 110, 490, 590), default_pdf_import_options(), {}));
  EXPECT_EQ(recogniser->import_calls, 0);
}

}  // namespace
}  // namespace velmorin::pdf

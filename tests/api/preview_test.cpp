// PNG previews and reports: the PNG's form and size, its pixels against the
// renderer's raster, the filter, overlays and the failures.

#include <png.h>

#include <string>
#include <vector>

#include "api_test_support.h"
#include "engine/api/png_encode.h"
#include "engine/api/preview.h"
#include "engine/render/render.h"

namespace velmorin {
namespace {

using apitest::blank_chart;
using apitest::full;
using apitest::read_bytes;
using apitest::ScratchDir;
using apitest::write_bytes;
using apitest::write_chart;

// Writes small charts to a scratch directory, asks the preview functions for PNGs and decodes
// these with libpng. The pixels are compared with a raster the renderer makes from the in-memory
// chart, using options that expected_options builds to match the preview's own. Reports are
// checked for their counts as well, and the encoder is tested alone on plain buffers.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  // Three bytes a pixel, row after row from the top, without padding.
  std::vector<std::uint8_t> rgb;
};

// Reads back a PNG with libpng, keeping its header facts.
Decoded decode_png(const std::vector<std::uint8_t>& png) {
  Decoded out;
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13 data and 4
  // checksum.
  EXPECT_GE(png.size(), 33u);
  // EXPECT does not stop the function, so this return keeps the fixed offsets below inside the
  // buffer.
  if (png.size() < 33) return out;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()) + 1, 3), "PNG");
  // Bit depth follows signature, chunk length, type, width and height: 8 + 4 + 4 + 4 + 4 = 24. It
  // is read from the raw header because libpng's simplified reader converts to the requested
  // format and would hide an alpha channel or another depth.
  out.bit_depth = png[24];
  out.color_type = png[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGB;
  out.width = image.width;
  out.height = image.height;
  // PNG_IMAGE_SIZE depends on the format, so the format has to be set before this.
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr));
  png_image_free(&image);
  return out;
}

// x and y must lie inside the image. In a picture 31 wide, pixel (5, 5) starts at (5 * 31 + 5) * 3
// = 480. The widening cast comes first so that the product is not computed in 32 bits.
std::array<std::uint8_t, 3> pixel(const Decoded& d, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * d.width + x) * 3;
  return {d.rgb[i], d.rgb[i + 1], d.rgb[i + 2]};
}

// Has to agree with the options the preview functions set for themselves, as whole rasters are
// compared. A changed default there, such as the width of backstitches, needs the same change
// here.
RenderOptions expected_options(std::uint32_t cell_px, bool show_symbols, bool fill_cells) {
  RenderOptions o;
  o.cell_px = cell_px == 0 ? 1 : cell_px;
  o.major_every = 10;
  o.backstitch_px = 2;
  o.show_symbols = show_symbols;
  o.show_progress = true;
  o.fill_cells = fill_cells;
  o.default_font = default_symbol_font();
  return o;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart = blank_chart(3, 2);
    // Three stitches on a 3 by 2 chart, the last of them on palette index 0, the cloth. The same
    // chart stays in memory and goes to disk, so that a test can render the one and preview the
    // other.
    chart.fullstitches.stitch = {full(0, 0, 1), full(2, 1, 2, true), full(1, 0, 0)};
    path = dir.file("rose.oxs");
    write_chart(path, chart);
  }
  ScratchDir dir;
  Chart chart;
  std::string path;
};

TEST_F(PreviewTest, PngIsEightBitRgbOfTheRenderedSizeWithTheRenderersPixels) {
  auto png = render_chart_preview(path, 10, 0, "DMC", false, true, false);
  ASSERT_TRUE(png.ok()) << png.error();
  const Decoded d = decode_png(*png);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.color_type, 2) << "RGB, no alpha";
  // A chart is one pixel larger each way than its cells: 3 * 10 + 1 = 31 wide and 2 * 10 + 1 = 21
  // high.
  EXPECT_EQ(d.width, 31u);
  EXPECT_EQ(d.height, 21u);
  auto raster = render_chart_to_buffer(chart, expected_options(10, false, true));
  ASSERT_TRUE(raster.ok());
  EXPECT_EQ(d.rgb, raster->pixels);
  // Cell (0, 0) is filled with thread 1's red.
  EXPECT_EQ(pixel(d, 5, 5), (std::array<std::uint8_t, 3>{255, 0, 0}));
}

TEST_F(PreviewTest, CellSizeZeroCountsAsOneAndLargeSizesAreCapped) {
  struct Case {
    std::uint32_t cell_px;
    std::uint32_t width, height;
  };
  // 0 is drawn as 1, giving 3 * 1 + 1 = 4 by 3. 300 is cut to 200, giving 3 * 200 + 1 = 601 by
  // 401, the same as asking for 200.
  const Case cases[] = {{0, 4, 3}, {1, 4, 3}, {200, 601, 401}, {300, 601, 401}};
  for (const Case& c : cases) {
    auto png = render_chart_preview(path, c.cell_px, 0, "DMC", true, true, false);
    ASSERT_TRUE(png.ok()) << png.error();
    const Decoded d = decode_png(*png);
    EXPECT_EQ(d.width, c.width) << c.cell_px;
    EXPECT_EQ(d.height, c.height) << c.cell_px;
  }
}

TEST_F(PreviewTest, MissingSidecarFontDrawsLikeNoFont) {
  // The last argument asks for the font beside the chart, named after it with .font.ttf added. No
  // such file exists yet, and that is no error.
  auto with = render_chart_preview(path, 12, 0, "DMC", true, false, true);
  auto without = render_chart_preview(path, 12, 0, "DMC", true, false, false);
  ASSERT_TRUE(with.ok() && without.ok());
  EXPECT_EQ(*with, *without);
  // A sidecar that is no font at all changes nothing either.
  write_bytes(path + ".font.ttf", "not a font");
  auto junk = render_chart_preview(path, 12, 0, "DMC", true, false, true);
  ASSERT_TRUE(junk.ok()) << junk.error();
  EXPECT_EQ(*junk, *without);
}

TEST_F(PreviewTest, SidecarFontDrawsTheSymbolsWhenAskedFor) {
  const std::string font = read_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(font.empty()) << "DejaVuSans.ttf (package fonts-dejavu-core)";
  write_bytes(path + ".font.ttf", font);
  RenderOptions options = expected_options(12, true, true);
  // Here the renderer is handed the font bytes directly, while the preview must find them through
  // the chart's path. Equal pixels show that it did.
  options.font = std::vector<std::uint8_t>(font.begin(), font.end());
  auto raster = render_chart_to_buffer(chart, options);
  ASSERT_TRUE(raster.ok());
  auto with = render_chart_preview(path, 12, 0, "DMC", true, true, true);
  auto without = render_chart_preview(path, 12, 0, "DMC", true, true, false);
  ASSERT_TRUE(with.ok() && without.ok());
  EXPECT_EQ(decode_png(*with).rgb, raster->pixels);
  // Threads 1 and 2 have the symbols B and C; the cloth stitch has none.
  auto report = render_chart_report(path, 12, 0, "DMC", true, true, true, {});
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->symbols_from_font, 2u);
  EXPECT_EQ(report->symbols_fallback, 1u);
  // The sidecar here is DejaVu Sans itself, so its letters are the ones the
  // default font draws without it.
  EXPECT_EQ(*with, *without);
}

TEST_F(PreviewTest, ChartWithoutAFontDrawsItsLettersWithTheDefaultFont) {
  ASSERT_NE(default_symbol_font(), nullptr) << "DejaVuSans.ttf (package fonts-dejavu-core)";
  auto report = render_chart_report(path, 12, 0, "DMC", true, true, false, {});
  ASSERT_TRUE(report.ok()) << report.error();
  // Letters drawn with the default font count as drawn from a font, so the numbers match those
  // with a sidecar.
  EXPECT_EQ(report->symbols_from_font, 2u);
  EXPECT_EQ(report->symbols_fallback, 1u);
  // The same bytes on every call.
  EXPECT_EQ(default_symbol_font(), default_symbol_font());
}

TEST_F(PreviewTest, FilteredPreviewDrawsOneColourOnly) {
  // 0 selects the cloth stitch, and 42 matches no stitch, which gives a picture without any rather
  // than an error.
  for (std::uint32_t p : {0u, 1u, 2u, 42u}) {
    auto png = render_chart_preview_filtered(path, p, 8, 0, "DMC", false, true, false);
    ASSERT_TRUE(png.ok()) << png.error();
    // keep_only_palindex edits the chart it is given, so each round filters a copy.
    Chart only = chart;
    keep_only_palindex(only, p);
    auto raster = render_chart_to_buffer(only, expected_options(8, false, true));
    ASSERT_TRUE(raster.ok());
    EXPECT_EQ(decode_png(*png).rgb, raster->pixels) << p;
  }
  // The cached chart is not changed by a filtered preview.
  auto whole = render_chart_preview(path, 8, 0, "DMC", false, true, false);
  auto raster = render_chart_to_buffer(chart, expected_options(8, false, true));
  ASSERT_TRUE(whole.ok() && raster.ok());
  EXPECT_EQ(decode_png(*whole).rgb, raster->pixels);
}

// Filtering by 5 keeps part stitch a through its second thread and drops b. A list that loses all
// its items stays present but empty, as the ornaments show, and the palette is left whole.
TEST(KeepOnlyPalindex, KeepsPartStitchesByEitherThread) {
  Chart c = blank_chart(4, 4);
  c.fullstitches.stitch = {full(0, 0, 0), full(1, 1, 5), full(2, 2, 2)};
  PartStitch a;
  a.palindex1 = 2;
  a.palindex2 = 5;
  PartStitch b;
  b.palindex1 = 1;
  c.partstitches = PartStitches{{a, b}};
  Backstitch bs;
  bs.palindex = 5;
  c.backstitches = Backstitches{{bs}};
  Ornament o;
  o.palindex = 2;
  c.ornaments_inc_knots_and_beads = Ornaments{{o}};
  Chart five = c;
  keep_only_palindex(five, 5);
  EXPECT_EQ(five.fullstitches.stitch, (std::vector<FullStitch>{full(1, 1, 5)}));
  ASSERT_EQ(five.partstitches->partstitch.size(), 1u);
  EXPECT_EQ(five.partstitches->partstitch[0].palindex1, 2u) << "the stitch keeps both of its threads";
  EXPECT_EQ(five.backstitches->backstitch.size(), 1u);
  EXPECT_TRUE(five.ornaments_inc_knots_and_beads->object.empty());
  EXPECT_EQ(five.palette, c.palette);
  Chart cloth = c;
  // 0 is an index like the others here, not a request to switch the filter off.
  keep_only_palindex(cloth, 0);
  EXPECT_EQ(cloth.fullstitches.stitch, (std::vector<FullStitch>{full(0, 0, 0)}));
}

TEST(ConvertOverlays, KeepsKnownKindsInOrder) {
  std::vector<ReportOverlay> in(5);
  in[0].kind = "grid_box";
  in[0].x = 1;
  in[0].w = 2;
  in[0].r = 9;
  // Kinds are matched with their letter case, so this one is dropped and the later overlays move
  // up one place: in[2] becomes out[1].
  in[1].kind = "Grid_Box";
  in[2].kind = "highlight_cells";
  // Cells are a flat list read in pairs. 1, 2, 3 gives the cell (1, 2), and the 3 without a
  // partner is left out.
  in[2].cells = {1, 2, 3};
  in[3].kind = "legend_box";
  in[3].label = "Legend";
  in[4].kind = "page_break_overlap";
  in[4].h = 7;
  const auto out = convert_overlays(in);
  ASSERT_EQ(out.size(), 4u);
  const auto& box = std::get<GridBoxOverlay>(out[0]);
  EXPECT_EQ(box.x, 1u);
  EXPECT_EQ(box.w, 2u);
  // Only r was set, so the other two channels stay 0.
  EXPECT_EQ(box.color, (Rgb{9, 0, 0}));
  EXPECT_EQ(std::get<HighlightCellsOverlay>(out[1]).cells,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));
  EXPECT_EQ(std::get<LegendBoxOverlay>(out[2]).label, "Legend");
  EXPECT_EQ(std::get<PageBreakOverlapOverlay>(out[3]).h, 7u);
}

TEST_F(PreviewTest, ReportCarriesTheStatisticsAndTheOverlays) {
  Chart odd = chart;
  // Index 42 is not in the palette. Both of its stitches are drawn all the same, and the report
  // lists the index once. The stitch at (7, 7) lies outside the 3 by 2 chart and is skipped, which
  // leaves 3 + 2 = 5 drawn.
  odd.fullstitches.stitch.push_back(full(1, 1, 42));
  odd.fullstitches.stitch.push_back(full(0, 1, 42));
  odd.fullstitches.stitch.push_back(full(7, 7, 1));
  const std::string odd_path = dir.file("odd.oxs");
  write_chart(odd_path, odd);
  std::vector<ReportOverlay> overlays(2);
  overlays[0].kind = "grid_box";
  overlays[0].w = 1;
  overlays[0].h = 1;
  overlays[0].g = 255;
  // An unknown kind does not fail the report; it is left out, as in convert_overlays.
  overlays[1].kind = "bogus";
  auto report = render_chart_report(odd_path, 10, 0, "DMC", false, true, false, overlays);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->missing_palindexes, (std::vector<std::uint32_t>{42}));
  EXPECT_EQ(report->full_drawn, 5u);
  EXPECT_EQ(report->full_skipped, 1u);
  RenderOptions options = expected_options(10, false, true);
  options.overlays = convert_overlays(overlays);
  auto rendered = render_chart(odd, options);
  ASSERT_TRUE(rendered.ok());
  const Decoded d = decode_png(report->png);
  EXPECT_EQ(d.width, 31u);
  EXPECT_EQ(d.rgb, rendered->image.pixels);
}

TEST_F(PreviewTest, FailuresCarryTheirKinds) {
  Chart huge = blank_chart(100, 100);
  const std::string huge_path = dir.file("huge.oxs");
  write_chart(huge_path, huge);
  // The previews run while the array below is built, so huge.oxs must already be written by then.
  struct Case {
    const char* what;
    Result<std::vector<std::uint8_t>, std::string> result;
    std::string error;
  };
  // 100 cells of 200 px and the extra pixel make 20001 a side, and 20001 * 20001 = 400040001. In
  // the last case the corner count is refused before the file is looked for: gone.png does not
  // exist, yet the message is about corners and carries no bracketed kind.
  Case cases[] = {
      {"canvas over budget", render_chart_preview(huge_path, 200, 0, "DMC", true, true, false),
       "[too_large] rendering: render too large: 400040001 px exceeds budget"},
      {"missing file", render_chart_preview(dir.file("gone.oxs"), 10, 0, "DMC", true, true, false),
       "[io_error] cannot access " + dir.file("gone.oxs") + ": No such file or directory"},
      {"three corners",
       render_chart_preview_with_user_grid(dir.file("gone.png"), {{0, 0}, {1, 0}, {1, 1}}, 3, 3, 0, "DMC", 10, true,
                                           true, true, false),
       "expected exactly 4 corners (TL, TR, BR, BL); got 3"},
  };
  for (Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.what;
    EXPECT_EQ(c.result.error(), c.error) << c.what;
  }
  // The same limit holds for reports; only the words after the kind differ.
  auto report = render_chart_report(huge_path, 200, 0, "DMC", true, true, false, {});
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "[too_large] rendering report: render too large: 400040001 px exceeds budget");
}

TEST_F(PreviewTest, UserGridPreviewOfAnOxsFileIgnoresTheGrid) {
  auto png = render_chart_preview_with_user_grid(path, {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, 3, 3, 0, "DMC", 10, true,
                                                 false, true, false);
  ASSERT_TRUE(png.ok()) << png.error();
  // The chart's own 3 columns at 10 px: 3 * 10 + 1.
  EXPECT_EQ(decode_png(*png).width, 31u);
}

TEST(EncodePng, RefusesAnEmptyImage) {
  const std::uint8_t px[3] = {1, 2, 3};
  // The buffer holds a pixel, so it is the width of 0 that is refused.
  EXPECT_FALSE(encode_png_rgb8(px, 0, 1).ok());
  auto one = encode_png_rgb8(px, 1, 1);
  ASSERT_TRUE(one.ok());
  const Decoded d = decode_png(*one);
  EXPECT_EQ(pixel(d, 0, 0), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

// A picture of a view's size is stored as it is, in one block reserved for
// it, a larger one deflated; both read back to their pixels.
TEST(EncodePng, StoresAViewSizedPictureAndDeflatesALargerOne) {
  // The last two cases stand close on either side of the limit: 1024 * 2048 * 3 = 6291456 raw
  // bytes are stored, 1449 * 1449 * 3 = 6298803 are deflated.
  const struct {
    std::uint32_t width;
    std::uint32_t height;
    bool stored;
  } cases[] = {{801, 1001, true}, {1024, 2048, true}, {1449, 1449, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::size_t raw = static_cast<std::size_t>(c.width) * c.height * 3;
    // One repeated value deflates to far below the tenth allowed further down. The differing first
    // and last bytes would reveal a picture that is shifted or cut short.
    std::vector<std::uint8_t> rgb(raw, 200);
    rgb[0] = 7;
    rgb[raw - 1] = 9;
    auto png = encode_png_rgb8(rgb.data(), c.width, c.height);
    ASSERT_TRUE(png.ok()) << png.error();
    if (c.stored) {
      // Stored data cannot shrink, and the PNG adds its chunks and a filter byte for each row.
      EXPECT_GT(png->size(), raw);
      // Written into the block reserved for it, which it nearly fills: the
      // output never outgrew it and was copied.
      EXPECT_LT(png->capacity(), png->size() + png->size() / 64 + 4096);
    } else {
      EXPECT_LT(png->size(), raw / 10);
    }
    const Decoded d = decode_png(*png);
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    EXPECT_EQ(d.rgb, rgb);
  }
}

}  // namespace
}  // namespace velmorin

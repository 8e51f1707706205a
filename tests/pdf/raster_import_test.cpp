// A pattern PDF whose chart is one embedded picture, imported through the
// chart API with both importers installed: the raster route hands the picture
// to the chart-picture recogniser and the chart comes back at its size, and a
// grid drawn on that page reads the same chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/guided_import.h"
#include "engine/api/import_chart.h"
#include "engine/core/oxs.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/installed_importers.h"
#include "tests/support/image_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/raster_pdf.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::pdf {
namespace {

using image::test_support::colour_chart_spec;
using image::test_support::kColourChartThreads;

// The colour chart drawn and enlarged `scale` times (each pixel repeated), as
// a scanner at that multiple of the drawing's resolution gives it.
DecodedImage chart_picture(std::uint32_t scale) {
  return image::test_support::enlarged(image::test_support::draw_chart(colour_chart_spec()), scale);
}

// Where the picture lies on its page, in points (PDF space, y up).
struct Placement {
  float x = 0, y = 0, w = 0, h = 0;
};

// One page of `page_w` × `page_h` points holding only the picture (Flate,
// DeviceRGB; with `lzw_in_front`, LZW over the Flate data), as wide as the
// page less its margins.
Placement write_picture_pdf(const std::string& path, const DecodedImage& picture, float page_w, float page_h,
                            bool lzw_in_front = false) {
  test_support::RasterPdfBuilder builder;
  const std::string samples(picture.pixels.begin(), picture.pixels.end());
  const std::string flate = test_support::deflate_bytes(samples);
  const auto id = builder.add_image(
      picture.width, picture.height,
      std::string("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter ") +
          (lzw_in_front ? "[/LZWDecode /FlateDecode]" : "/FlateDecode"),
      lzw_in_front ? test_support::lzw_bytes(flate) : flate);
  Placement at;
  at.w = page_w - 52;
  at.h = at.w * static_cast<float>(picture.height) / static_cast<float>(picture.width);
  at.x = 26;
  at.y = page_h - 30 - at.h;
  builder.add_page(test_support::paint_image("Im", at.x, at.y, at.w, at.h), {{"Im", id}}, page_w, page_h);
  EXPECT_TRUE(test_support::write_file(path, builder.finish()));
  return at;
}

std::vector<std::string> sorted_threads(const Chart& chart) {
  std::vector<std::string> numbers;
  for (const PaletteItem& item : chart.palette.palette_item) {
    if (item.number != "cloth") numbers.push_back(item.number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

Chart read_oxs(const std::string& path) {
  auto text = test_support::read_file(path);
  EXPECT_TRUE(text.has_value()) << path;
  auto chart = parse_oxs(text.value_or(""));
  EXPECT_TRUE(chart.ok());
  return chart.ok() ? std::move(*chart) : Chart{};
}

const std::vector<std::string> kPrinted(kColourChartThreads.begin(), kColourChartThreads.end());

class PictureChartPdf : public ::testing::Test {
 protected:
  void SetUp() override { install_importers(); }
  void TearDown() override {
    set_image_recogniser(nullptr);
    set_pdf_importer(nullptr);
  }
  test_support::ScratchDir dir;
};

TEST_F(PictureChartPdf, ImportsIntoAnOxsOfTheChartsSizeWithItsThreads) {
  // The picture as drawn on a page it dominates, and enlarged twice on a
  // letter page (filling most of it, as a scanned chart does). Through the
  // PDF the chart is the recogniser's own reading of the embedded picture.
  struct Case {
    std::uint32_t scale;
    float page_w, page_h;
  };
  for (const Case& c : {Case{1, 400, 330}, Case{2, 612, 792}}) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    const DecodedImage picture = chart_picture(c.scale);
    const std::string src = dir.file("picture" + std::to_string(c.scale) + ".pdf");
    write_picture_pdf(src, picture, c.page_w, c.page_h);

    auto imported = import_chart_auto(src, dir.file("picture" + std::to_string(c.scale) + ".oxs"), "DMC");
    ASSERT_TRUE(imported.ok()) << imported.error();
    ASSERT_TRUE(imported->oxs_path.has_value());
    EXPECT_EQ(imported->summary.width, 25u);
    EXPECT_EQ(imported->summary.height, 20u);
    const Chart chart = read_oxs(*imported->oxs_path);

    auto direct = image_recogniser()->import_image_bytes(image::test_support::encode_png(picture), {});
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(sorted_threads(chart), sorted_threads(direct->chart));
    EXPECT_EQ(chart.fullstitches.stitch.size(), direct->chart.fullstitches.stitch.size());
    // Drawn or enlarged, it reads exactly the printed threads.
    EXPECT_EQ(sorted_threads(chart), kPrinted);
  }
}

TEST_F(PictureChartPdf, LzwInFrontOfTheSamplesReadsTheSameChart) {
  const DecodedImage picture = chart_picture(1);
  std::vector<Chart> charts;
  for (const bool lzw : {false, true}) {
    SCOPED_TRACE(lzw ? "LZW in front" : "Flate alone");
    const std::string name = lzw ? "lzw" : "flate";
    write_picture_pdf(dir.file(name + ".pdf"), picture, 400, 330, lzw);
    auto imported = import_chart_auto(dir.file(name + ".pdf"), dir.file(name + ".oxs"), "DMC");
    ASSERT_TRUE(imported.ok()) << imported.error();
    ASSERT_TRUE(imported->oxs_path.has_value());
    EXPECT_EQ(imported->summary.width, 25u);
    EXPECT_EQ(imported->summary.height, 20u);
    charts.push_back(read_oxs(*imported->oxs_path));
  }
  EXPECT_EQ(sorted_threads(charts[1]), kPrinted);
  EXPECT_EQ(charts[1].fullstitches.stitch.size(), charts[0].fullstitches.stitch.size());
}

TEST_F(PictureChartPdf, UserGridOnThePageReadsThePicturesCells) {
  for (const std::uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const DecodedImage picture = chart_picture(scale);
    const std::string src = dir.file("grid" + std::to_string(scale) + ".pdf");
    const Placement at = write_picture_pdf(src, picture, 612, 792);
    // The chart's lattice (25 × 20 cells of 14 px from (40, 30) in the
    // drawing) in page points.
    const auto spec = colour_chart_spec();
    const float sx = at.w / static_cast<float>(spec.width), sy = at.h / static_cast<float>(spec.height);
    const float left = at.x + spec.left * sx, right = at.x + (spec.left + 25 * spec.pitch_x) * sx;
    const float top = at.y + at.h - spec.top * sy, bottom = at.y + at.h - (spec.top + 20 * spec.pitch_y) * sy;
    const std::vector<std::pair<float, float>> corners = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};

    const std::string dst = dir.file("grid" + std::to_string(scale) + ".oxs");
    auto read = parse_chart_with_user_grid_to_oxs(src, dst, corners, 25, 20, 0, "DMC", false);
    ASSERT_TRUE(read.ok()) << read.error();
    const Chart chart = read_oxs(dst);
    EXPECT_EQ(chart.properties.chartwidth, 25u);
    EXPECT_EQ(chart.properties.chartheight, 20u);
    EXPECT_EQ(sorted_threads(chart), kPrinted);
    EXPECT_NE(chart.properties.copyright.find("user grid on page 1 read from its " + std::to_string(picture.width) +
                                              "x" + std::to_string(picture.height) + "px"),
              std::string::npos)
        << chart.properties.copyright;
  }
}


// Whether the process has the picture recogniser's module mapped.
bool picture_module_mapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return text.find("libvelmorin_image_module") != std::string::npos;
}

TEST(InstalledImporters, LoadThePictureModuleOnlyWhenAPictureIsRead) {
  // In a process of its own, so that no earlier case has read a picture.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::ScratchDir dir;
  const std::string vector_pdf = dir.file("ruled.pdf");
  ASSERT_TRUE(test_support::write_file(vector_pdf, test_support::tiled_pattern_pdf(1, 1, 40, 30)));
  const std::string picture_pdf = dir.file("picture.pdf");
  write_picture_pdf(picture_pdf, chart_picture(1), 400, 330);
  EXPECT_EXIT(
      {
        install_importers();
        if (picture_module_mapped()) std::_Exit(2);
        auto ruled = import_chart_auto(vector_pdf, dir.file("ruled.oxs"), "DMC");
        if (!ruled.ok() || ruled->summary.width != 40) std::_Exit(3);
        if (picture_module_mapped()) std::_Exit(4);
        auto picture = import_chart_auto(picture_pdf, dir.file("picture.oxs"), "DMC");
        if (!picture.ok() || picture->summary.width != 25) std::_Exit(5);
        std::_Exit(picture_module_mapped() ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstalledImporters, TheEngineLibrarysWayTakesThePictureModuleFromBesideItsBinaryOnly) {
  // The test program, like an engine library installed without its module,
  // has none beside it; the build folder holds one, which only the build
  // tree's programs may take.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::ScratchDir dir;
  const std::string png = dir.file("chart.png");
  ASSERT_TRUE(test_support::write_file(png, image::test_support::encode_png(chart_picture(1))));
  const std::string beside =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "libvelmorin_image_module.so").string();
  ASSERT_FALSE(std::filesystem::exists(beside));
  EXPECT_EXIT(
      {
        install_importers(ImageModuleSearch::beside_binary);
        auto read = import_chart_auto(png, dir.file("beside.oxs"), "DMC");
        if (read.ok()) std::_Exit(2);
        if (read.error().find("the picture importer cannot be loaded: module libvelmorin_image_module.so not found "
                              "(looked for " + beside + ")") == std::string::npos) {
          std::_Exit(3);
        }
        std::_Exit(picture_module_mapped() ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        install_importers(ImageModuleSearch::beside_binary_then_build_folder);
        auto read = import_chart_auto(png, dir.file("build.oxs"), "DMC");
        if (!read.ok() || read->summary.width != 25) std::_Exit(2);
        std::_Exit(picture_module_mapped() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmorin::pdf

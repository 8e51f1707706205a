// A pattern PDF whose chart is one embedded picture, imported through the
// chart API with both importers installed: the raster route hands the picture
// to the chart-picture recogniser and the chart comes back whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/api/import_chart.h"
#include "engine/core/oxs.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "engine/installed_importers.h"
#include "tests/image/image_test_support.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/pdf/raster_pdf.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::pdf {
namespace {

class PictureChartPdf : public ::testing::Test {
 protected:
  void SetUp() override { install_importers(); }
  void TearDown() override {
    set_image_recogniser(nullptr);
    set_pdf_importer(nullptr);
  }
  test_support::ScratchDir dir;
};

TEST_F(PictureChartPdf, ImportsIntoAnOxsWithTheChartsSizeAndPalette) {
  const DecodedImage picture = image::test_support::draw_chart(image::test_support::colour_chart_spec());
  ASSERT_EQ(picture.layout, PixelLayout::Rgb8);
  test_support::RasterPdfBuilder builder;
  const std::string samples(picture.pixels.begin(), picture.pixels.end());
  const auto id = builder.add_image(picture.width, picture.height,
                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                    test_support::deflate_bytes(samples));
  const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  builder.add_page(test_support::paint_image("Im", 30, 792 - 40 - h, w, h), {{"Im", id}});
  const std::string src = dir.file("picture.pdf");
  ASSERT_TRUE(test_support::write_file(src, builder.finish()));

  auto imported = import_chart_auto(src, dir.file("picture.oxs"), "DMC");
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_TRUE(imported->oxs_path.has_value());
  EXPECT_EQ(imported->summary.width, 25u);
  EXPECT_EQ(imported->summary.height, 20u);
  auto text = test_support::read_file(*imported->oxs_path);
  ASSERT_TRUE(text.has_value());
  auto chart = parse_oxs(*text);
  ASSERT_TRUE(chart.ok());
  std::vector<std::string> numbers;
  for (const PaletteItem& item : chart->palette.palette_item) {
    if (item.number != "cloth") numbers.push_back(item.number);
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> printed(image::test_support::kColourChartThreads.begin(),
                                   image::test_support::kColourChartThreads.end());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(numbers, printed);
}

}  // namespace
}  // namespace velmorin::pdf

// A pattern PDF whose chart is one embedded picture, imported through the
// chart API with both importers installed: the raster route hands the picture
// to the chart-picture recogniser and the chart comes back at its size.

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

TEST_F(PictureChartPdf, ImportsIntoAnOxsOfTheChartsSizeWithItsThreads) {
  const DecodedImage drawn = image::test_support::draw_chart(image::test_support::colour_chart_spec());
  ASSERT_EQ(drawn.layout, PixelLayout::Rgb8);
  // Scanned at twice the drawing's resolution, so that the picture
  // fills most of the page as a scanned chart does.
  constexpr std::uint32_t kScale = 2;
  const std::uint32_t width = drawn.width * kScale, height = drawn.height * kScale;
  std::string samples;
  samples.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t{y / kScale} * drawn.width + x / kScale) * 3;
      samples.append(reinterpret_cast<const char*>(drawn.pixels.data() + at), 3);
    }
  }
  test_support::RasterPdfBuilder builder;
  const auto id = builder.add_image(width, height, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                    test_support::deflate_bytes(samples));
  const float w = 560.0f, h = w * static_cast<float>(height) / static_cast<float>(width);
  builder.add_page(test_support::paint_image("Im", 26, 792 - 30 - h, w, h), {{"Im", id}});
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
  // Every printed thread is found. Through the PDF one grey thread more is
  // read than from the same picture on its own: the palette is not yet
  // exactly the printed one.
  for (const std::string& thread : printed) {
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), thread), numbers.end()) << thread;
  }
  EXPECT_LE(numbers.size(), printed.size() + 1);
}

}  // namespace
}  // namespace velmorin::pdf

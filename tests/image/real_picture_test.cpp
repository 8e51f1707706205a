// A real chart picture through the chart API: the PNG export of a designer's
// colour-block chart in the shared real corpus (../shared/real-corpus, read
// in place and never copied into the project; the test is skipped when the
// folder is absent). Its truth, transcribed by hand: a 60 × 60 grid with a
// 48 × 49 stitched area, threads given as the colours #EF434E, #333B78,
// #FAE500 and #FFFFFF in the legend beside the chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "engine/api/import_chart.h"
#include "engine/core/colour.h"
#include "engine/core/oxs.h"
#include "engine/image/assembly/recogniser.h"
#include "engine/installed_importers.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::image {
namespace {

namespace fs = std::filesystem;

struct RealPicture {
  const char* file;
  // Either size counts: the printed grid or the design's stitched area.
  std::uint32_t grid_cols, grid_rows, design_cols, design_rows;
  std::vector<std::string> legend_colours;
  // Legend colours no rule can find in this picture, with the reason.
  std::set<std::string> out_of_reach;
};

const RealPicture kPictures[] = {
    // The white squares are the same white as the cloth, pixel for pixel,
    // and carry no symbol: nothing tells them from bare cloth but the legend,
    // which is text the recogniser does not read.
    {"illustrator-richmond.png", 60, 60, 48, 49, {"EF434E", "333B78", "FAE500", "FFFFFF"}, {"FFFFFF"}},
};

class RealPictureTest : public ::testing::TestWithParam<RealPicture> {
 protected:
  void SetUp() override { install_importers(); }
  void TearDown() override { set_image_recogniser(nullptr); }
  velmorin::test_support::ScratchDir dir;
};

TEST_P(RealPictureTest, ReadsTheSizeAndTheThreadsOfTheLegend) {
  const RealPicture& picture = GetParam();
  const fs::path corpus = VELMORIN_REAL_CORPUS_DIR;
  const fs::path src = corpus / picture.file;
  if (!fs::exists(src)) GTEST_SKIP() << "the real corpus is not at " << corpus << " (" << picture.file << ")";

  auto imported = import_chart_auto(src.string(), dir.file("chart.oxs"), "DMC");
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_TRUE(imported->oxs_path.has_value()) << "no chart";
  auto text = velmorin::test_support::read_file(*imported->oxs_path);
  ASSERT_TRUE(text.has_value());
  auto chart = parse_oxs(*text);
  ASSERT_TRUE(chart.ok());
  const std::uint32_t cols = chart->properties.chartwidth, rows = chart->properties.chartheight;
  EXPECT_TRUE((cols == picture.grid_cols && rows == picture.grid_rows) ||
              (cols == picture.design_cols && rows == picture.design_rows))
      << cols << " x " << rows;

  // The legend gives colours, not thread codes: each reachable one must be
  // among the colours read (CIE76 within 5; the legend's own colours lie far
  // further apart), and every colour read must be one of the legend's. The
  // names of the threads are the nearest DMC threads of the colours read.
  const auto lab_of = [](const std::string& hex) { return srgb_to_lab(parse_hex_rgb(ThreadEntry{"", "", hex})); };
  const auto distance = [](Lab a, Lab b) { return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b); };
  std::vector<Lab> read;
  for (const PaletteItem& item : chart->palette.palette_item) {
    if (item.index != 0) read.push_back(lab_of(item.color));
  }
  const auto near_any = [&](Lab colour, const std::vector<Lab>& among) {
    return std::any_of(among.begin(), among.end(), [&](Lab other) { return distance(colour, other) <= 5.0f; });
  };
  std::vector<Lab> legend;
  for (const std::string& hex : picture.legend_colours) {
    legend.push_back(lab_of(hex));
    if (!picture.out_of_reach.count(hex)) {
      EXPECT_TRUE(near_any(legend.back(), read)) << "#" << hex << " not read";
    }
  }
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_TRUE(near_any(read[i], legend)) << "thread " << i + 1 << " is no colour of the legend";
  }
}

INSTANTIATE_TEST_SUITE_P(SharedRealCorpus, RealPictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (ch == '-' || ch == '.') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmorin::image

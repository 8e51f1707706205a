// Cloth detection, palette entries and chart building, alone and on
// colour-block chart pictures drawn here (solid cells on cloth, soft edges,
// JPEG).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/image/cells/chart_build.h"
#include "engine/image/cells/cloth.h"
#include "engine/image/decode/decode.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

using test_support::later;

// An off_mode_share of 0 stands for a unanimous cell, one with no pixels away from its main
// colour. That is the default here, so a test that wants the looser treatment must pass a share or
// nullopt explicitly.
CellRead cell_of(std::uint32_t col, std::uint32_t row, Rgb colour, std::optional<float> off = 0.0f) {
  CellRead cell;
  cell.col = col;
  cell.row = row;
  cell.colour = colour;
  cell.off_mode_share = off;
  return cell;
}

// Colour i becomes column i of row 0, so the charts built from these lists are one row high, and a
// stitch's x is the index of its colour in the list.
CellList cells_of(const std::vector<Rgb>& colours, std::optional<float> off = 0.0f) {
  CellList cells;
  for (std::size_t i = 0; i < colours.size(); ++i) cells.push_back(cell_of(static_cast<std::uint32_t>(i), 0, colours[i], off));
  return cells;
}

TEST(Cloth, ModalColourTiesAndFullyWorked) {
  // Three cells each, and the winner is the colour listed second, so a tie is not settled simply
  // by which colour was seen first.
  EXPECT_EQ(modal_cell_colour(cells_of({{10, 10, 10}, {0, 0, 90}, {10, 10, 10}, {0, 0, 90}, {10, 10, 10}, {0, 0, 90}})),
            (Rgb{0, 0, 90}));
  // Two cells each, and the channels of both colours add up to 60, so total brightness cannot
  // separate them. The red is expected, here the colour listed first.
  EXPECT_EQ(modal_cell_colour(cells_of({{60, 0, 0}, {0, 60, 0}, {0, 60, 0}, {60, 0, 0}})), (Rgb{60, 0, 0}));
  // With no cells to vote, the cloth falls back to white instead of failing.
  EXPECT_EQ(modal_cell_colour({}), (Rgb{255, 255, 255}));
  // Cells outside the picture do not make black the cloth.
  CellList overhang = cells_of({{0, 0, 0}, {0, 0, 0}, {200, 0, 0}});
  // If these two were counted, black would win two to one. Only the red cell lies inside the
  // picture, so its single vote decides.
  overhang[0].inside = overhang[1].inside = false;
  EXPECT_EQ(modal_cell_colour(overhang), (Rgb{200, 0, 0}));

  // The mode of these three cells is {100, 0, 0}, two against one. The second argument below is
  // the surround's colour, and a returned value means that no cell shows bare cloth, so the
  // surround is taken as the cloth.
  const CellList worked = cells_of({{100, 0, 0}, {100, 0, 0}, {0, 100, 0}});
  EXPECT_EQ(detect_fully_worked(worked, Rgb{100, 0, 24}), std::nullopt);  // mode within 24
  EXPECT_EQ(detect_fully_worked(worked, Rgb{125, 0, 0}), (Rgb{125, 0, 0}));  // 25 from every cell
  CellList near = worked;
  // 149 - 125 = 24, which still counts as the surround's colour. One such cell is enough to show
  // that cloth is visible, even though the mode stays 25 away.
  near.push_back(cell_of(3, 0, {149, 0, 0}));
  EXPECT_EQ(detect_fully_worked(near, Rgb{125, 0, 0}), std::nullopt);  // one cell 24 away
  // An empty list gives no answer; having no bare cell is not enough to call a chart fully worked.
  EXPECT_EQ(detect_fully_worked({}, Rgb{0, 0, 0}), std::nullopt);
  // A cell of the surround's colour that is more than a third other colours
  // (a white glyph outweighing a dark fill) is no bare cloth; a third or less
  // is.
  for (const auto& [off, worked_through] : {std::pair{0.4f, true}, std::pair{0.3f, false}}) {
    CellList glyphs = worked;
    // The added cell matches the surround exactly, at distance 0, so only its off-mode share can
    // change the outcome: 0.4 is above a third and 0.3 is below it.
    glyphs.push_back(cell_of(3, 0, {125, 0, 0}, off));
    EXPECT_EQ(detect_fully_worked(glyphs, Rgb{125, 0, 0}).has_value(), worked_through) << off;
  }
}

// Varies only the number of blank cells, to pin how many must agree before the census overrules
// the colour that the cell reads suggest.
TEST(Cloth, BlankCellCensusNeedsEnoughAgreeingCells) {
  // 10 × 10 cells of 16 px: `marked` cells are cream with a dark mark, the
  // rest plain white (the census tallies white ones; the cell reads all say
  // cream, as a chart whose cells mostly carry marks would read).
  auto census_of = [](std::uint32_t plain) {
    const RgbImage image = to_rgb8(test_support::picture_of(160, 160, [&](std::uint32_t x, std::uint32_t y) -> Colour {
      // Cells are numbered row by row, ten to a row, so pixel (35, 20) lies in cell 1 * 10 + 2 =
      // 12. The first `plain` numbers are the blank ones.
      const std::uint32_t cell = (y / 16) * 10 + x / 16;
      // A blank cell is one flat pale blue with no mark. It is far from the cream, so the test can
      // tell which of the two was chosen as cloth.
      if (cell < plain) return {200, 200, 255};
      // The mark is the 4 by 4 px block at offsets 6 to 9 of a 16 px cell, so a marked cell is
      // cream at its rim and dark at its centre.
      const bool mark = x % 16 >= 6 && x % 16 < 10 && y % 16 >= 6 && y % 16 < 10;
      return mark ? Colour{20, 20, 20} : Colour{240, 232, 200};
    }));
    CellList cells;
    for (std::uint32_t r = 0; r < 10; ++r) {
      for (std::uint32_t c = 0; c < 10; ++c) cells.push_back(cell_of(c, r, {240, 232, 200}));
    }
    return blank_cell_census(image, cells, CellGeometry{0, 0, 16, 16}, later());
  };
  // Seven agreeing blank cells out of 100 are too few: the cloth stays cream, and since all the
  // cell reads are that same cream, they are all within the cloth's radius.
  auto seven = census_of(7);
  ASSERT_TRUE(seven.ok());
  EXPECT_FALSE(seven->cloth_moved);
  EXPECT_EQ(seven->cloth, (Rgb{240, 232, 200}));
  EXPECT_TRUE(seven->all_within_cloth);
  auto eight = census_of(8);
  ASSERT_TRUE(eight.ok());
  EXPECT_TRUE(eight->cloth_moved);
  // The blue channel was drawn as 255 and comes back as 248, while 200 is unchanged. Both results
  // are multiples of 8, the lower edge of a step of eight levels, so an exact 255 must not be
  // expected here.
  EXPECT_EQ(eight->cloth, (Rgb{200, 200, 248}));
  // The cream reads are about 70 from the new cloth (differences 40, 32 and 48), far outside the
  // 24 radius used for cloth.
  EXPECT_FALSE(eight->all_within_cloth);

  // Column 1, row 2 starts at x = 2 + 20 = 22 and y = 4 + 2 * 10 = 24. The outer box trims a tenth
  // of the cell from each side, giving x = 24, y = 25 and 16 by 8 px. The inner box trims a
  // quarter, giving x = 27 and a height of 5.
  const CellProbeBoxes boxes = cell_probe_boxes(CellGeometry{2, 4, 20, 10}, 1, 2);
  EXPECT_FLOAT_EQ(boxes.outer.x, 24.0f);
  EXPECT_FLOAT_EQ(boxes.outer.y, 25.0f);
  EXPECT_FLOAT_EQ(boxes.outer.w, 16.0f);
  EXPECT_FLOAT_EQ(boxes.outer.h, 8.0f);
  EXPECT_FLOAT_EQ(boxes.inner.x, 27.0f);
  EXPECT_FLOAT_EQ(boxes.inner.h, 5.0f);
  // A deadline that has already passed must come back as an error, not as a census based on part
  // of the cells.
  EXPECT_FALSE(blank_cell_census(to_rgb8(test_support::plain_image(16, 16, PixelLayout::Rgb8, 255)),
                                 cells_of({{1, 1, 1}}), CellGeometry{0, 0, 16, 16}, Deadline::passed_already())
                   .ok());
}

TEST(PaletteEntries, ClothThreadsSymbolsAndBrands) {
  // Sixty threads, all black but the second: more threads than there are symbols, so the symbol
  // list has to start again.
  std::vector<Rgb> colours(60, Rgb{0, 0, 0});
  colours[1] = {0xCE, 0x1B, 0x33};
  const PaletteEntries dmc = build_palette_entries(colours, "F0F0F0", "DMC");
  // One cloth entry and sixty threads. Equal colours are not merged at this stage; each input
  // colour keeps an entry of its own.
  ASSERT_EQ(dmc.items.size(), 61u);
  EXPECT_EQ(dmc.items[0].number, "cloth");
  EXPECT_EQ(dmc.items[0].name, "Cloth (#F0F0F0)");
  EXPECT_EQ(dmc.items[0].symbol, "");
  EXPECT_FALSE(dmc.items[0].strands.has_value());
  EXPECT_EQ(dmc.items[1].number, "DMC 310");
  EXPECT_EQ(dmc.items[1].name, "Black");
  EXPECT_EQ(dmc.items[2].number, "DMC 666");
  EXPECT_EQ(dmc.items[2].color, "CE1B33");
  // The input colour equals the matched thread's colour exactly, so the colour difference is
  // exactly 0 and can be compared without a tolerance.
  EXPECT_EQ(dmc.bindings[1].delta_e, 0.0f);
  // Bindings cover threads only, while the palette has the cloth at index 0. Binding i therefore
  // points to palette entry i + 1.
  EXPECT_EQ(dmc.bindings[1].palindex, 2u);
  EXPECT_EQ(dmc.bindings[1].source, BindingSource::nearest_dmc);
  EXPECT_EQ(dmc.matched, 60u);
  const std::string expected = "XOoxA";
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(dmc.items[1 + i].symbol, std::string(1, expected[i]));
    // Entry 56 gets the same symbol as entry 1, so the symbols repeat after 55 threads and a
    // symbol alone does not identify a thread in a large palette.
    EXPECT_EQ(dmc.items[56 + i].symbol, std::string(1, expected[i]));
    EXPECT_EQ(dmc.items[1 + i].strands, 2u);
  }
  EXPECT_EQ(dmc.items[55].symbol, "9");

  // The brand name is matched after trimming spaces and ignoring case. rfind with position 0 tests
  // the prefix only, since the nearest thread's number is not what matters here.
  EXPECT_EQ(build_palette_entries({{0, 0, 0}}, "FFFFFF", "  aNcHoR ").items[1].number.rfind("Anchor ", 0), 0u);
  // An unknown brand falls back to the default thread range instead of raising an error.
  EXPECT_EQ(build_palette_entries({{0, 0, 0}}, "FFFFFF", "no such brand").items[1].number, "DMC 310");
  // Without threads the cloth entry is still there, so palette index 0 stays valid.
  const PaletteEntries none = build_palette_entries({}, "FFFFFF", "DMC");
  EXPECT_EQ(none.items.size(), 1u);
  EXPECT_TRUE(none.bindings.empty());
}

TEST(ChartBuild, ClassesRadiiAndGlyphCells) {
  const Rgb cloth{248, 248, 248};
  const ImageImportOptions options = default_image_import_options();
  // Unanimous cells 8.0 apart share a class, 8.1 apart do not (8.1 ≈ √65.61;
  // (8, 1, 0) is √65 ≈ 8.06 away).
  auto two = build_chart_from_cell_reads(cells_of({{100, 0, 0}, {108, 0, 0}}), 2, 1, options, false, cloth);
  // palettecount leaves out the cloth entry: one class of stitches reads as 1.
  EXPECT_EQ(two.chart.properties.palettecount, 1u);
  auto apart = build_chart_from_cell_reads(cells_of({{100, 0, 0}, {108, 1, 0}}), 2, 1, options, false, cloth);
  EXPECT_EQ(apart.chart.properties.palettecount, 2u);
  // Not unanimous: up to 24; without off_mode_share never unanimous.
  auto mixed = build_chart_from_cell_reads(cells_of({{100, 0, 0}, {124, 0, 0}}, std::nullopt), 2, 1, options,
                                           false, cloth);
  // The two reds are 24 apart, three times the unanimous radius, and still share a class.
  EXPECT_EQ(mixed.chart.properties.palettecount, 1u);
  // Every cell within 24 of the cloth: nothing stitched.
  auto blank = build_chart_from_cell_reads(cells_of({{240, 240, 240}, {248, 248, 248}}), 2, 1, options, false,
                                           cloth);
  // {240, 240, 240} is about 13.9 from the cloth (√192), inside the radius, so both cells are left
  // as bare cloth.
  EXPECT_TRUE(blank.chart.fullstitches.stitch.empty());
  EXPECT_EQ(blank.chart.properties.palettecount, 0u);
  EXPECT_EQ(blank.chart.properties.copyright,
            "Extracted from image via auto-detected grid: 2x1; 0 stitch(es), 0 color(s) (excluding background "
            "#F8F8F8); 0 suggested via nearest-DMC match; no legend OCR yet");
  // A re-read glyph the colour of the cloth is a stitch of a class of its own.
  CellList glyph = cells_of({{0, 0, 0}, {248, 248, 248}, {0, 0, 0}});
  // The third cell has the same black as the first, so glyph_read alone keeps it out of the first
  // cell's class. The middle cell is cloth, which leaves two stitches in two classes.
  glyph[2].glyph_read = 1;
  auto read = build_chart_from_cell_reads(glyph, 3, 1, options, true, cloth);
  EXPECT_EQ(read.chart.properties.palettecount, 2u);
  ASSERT_EQ(read.chart.fullstitches.stitch.size(), 2u);
  EXPECT_EQ(read.chart.fullstitches.stitch[1].palindex, 2u);
  // The fourth argument is true in this call, and it changes the wording of the note from
  // auto-detected to user-supplied grid.
  EXPECT_EQ(read.chart.properties.copyright.rfind("Extracted from image via user-supplied grid: 3x1; 2 stitch(es)", 0),
            0u);
  // Cells read outside the picture are left unstitched, not black.
  CellList overhang = cells_of({{0, 0, 0}, {0, 0, 0}});
  overhang[1].inside = false;
  auto edge = build_chart_from_cell_reads(overhang, 2, 1, options, false, cloth);
  ASSERT_EQ(edge.chart.fullstitches.stitch.size(), 1u);
  EXPECT_EQ(edge.chart.fullstitches.stitch[0].x, 0u);

  // Signatures: 4 differing bits open a class, 3 share one.
  ImageImportOptions shaped = options;
  // Signatures take part only when this option is on. All three cells are the same black, so
  // nothing else could split them.
  shaped.shape_signatures = true;
  CellList signed_cells = cells_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  signed_cells[1].shape_signature = 0x000F;
  signed_cells[2].shape_signature = 0x0070;  // 3 bits from the first, 7 from the second
  auto by_shape = build_chart_from_cell_reads(signed_cells, 3, 1, shaped, false, cloth);
  EXPECT_EQ(by_shape.chart.properties.palettecount, 2u);
  // The third cell joins the first one's class, not the newest: classes are compared by signature
  // and not by order of arrival.
  EXPECT_EQ(by_shape.chart.fullstitches.stitch[2].palindex, 1u);
}

TEST(ChartBuild, SmallClassesAbsorbed) {
  const Rgb cloth{248, 248, 248};
  // `big` is the size of the blue class, and `offset` is how far the five stray cells lie from it,
  // since only their red channel differs.
  auto run = [&](std::size_t big, std::uint8_t offset) {
    // A large green class keeps the single-thread rule out of the way.
    std::vector<Rgb> colours(big, Rgb{0, 0, 200});
    for (int i = 0; i < 5; ++i) colours.push_back(Rgb{offset, 0, 200});
    colours.insert(colours.end(), 100, Rgb{0, 160, 0});
    return build_chart_from_cell_reads(cells_of(colours), 205, 1, default_image_import_options(), false, cloth);
  };
  // Five strays are exactly a twentieth of 100 blues and lie 30 away, so they join the blue class.
  // Only blue and green remain.
  EXPECT_EQ(run(100, 30).chart.properties.palettecount, 2u);
  EXPECT_EQ(run(100, 30).chart.palette.palette_item[1].color, "0000C8");  // the root's colour
  // With one blue cell fewer, five is more than a twentieth of 99 (4.95), and the strays keep
  // their own class. The column count stays 205 although only 204 cells are given.
  EXPECT_EQ(run(99, 30).chart.properties.palettecount, 3u);
  // The sizes are as in the first run, but at distance 33 the strays are too far from the blue to
  // be absorbed.
  EXPECT_EQ(run(100, 33).chart.properties.palettecount, 3u);
}

TEST(ChartBuild, SingleThreadRule) {
  // Dominant red, a dark grey, and a pale pink near the cloth.
  const Rgb cloth{248, 248, 248};
  const Rgb red{200, 40, 40};
  const Rgb grey{130, 128, 128};  // about L* 54, chroma small
  // The pink is about 45 from the cloth (differences 0, 32 and 32). The ordinary radius of 24
  // would therefore keep it as a stitch, and only the single-thread rule can turn it into cloth.
  const Rgb pink{248, 216, 216};
  auto run = [&](std::size_t greys) {
    std::vector<Rgb> colours(80, red);
    colours.insert(colours.end(), greys, grey);
    colours.insert(colours.end(), 5, pink);
    return build_chart_from_cell_reads(cells_of(colours), 200, 1, default_image_import_options(), false, cloth);
  };
  // Red holds 80 of 100 cells, enough for the chart to be taken as worked in one thread.
  const ImageChart one = run(15);
  EXPECT_EQ(one.chart.properties.palettecount, 1u);
  // 80 red and 15 grey cells: the greys stay stitches and are counted under the one remaining
  // thread.
  EXPECT_EQ(one.chart.fullstitches.stitch.size(), 95u);  // the pink cells became cloth
  // With 30 greys red drops to 80 of 115 cells, about 70 percent. The rule no longer applies, so
  // the grey and the pink stay separate threads.
  EXPECT_EQ(run(30).chart.properties.palettecount, 3u);
}

// A colour-block chart: cells of `pitch` px from (left, top), cloth around
// and between; `soft` blends one pixel at every cell edge.
struct BlockChart {
  std::uint32_t cols = 12;
  std::uint32_t rows = 9;
  float pitch = 14;
  float left = 7;
  float top = 5;
  bool soft = false;
  Rgb cloth{255, 255, 255};
  std::vector<Rgb> threads{{0, 0, 0}, {0xCE, 0x1B, 0x33}, {0x2B, 0x32, 0x88}};

  // 0 for cloth, else 1 + thread.
  std::uint32_t cell(std::uint32_t c, std::uint32_t r) const { return (c * 7 + r * 3) % 5 < 2 ? 0 : 1 + (c + r) % 3; }

  DecodedImage draw() const {
    const auto w = static_cast<std::uint32_t>(left * 2 + pitch * static_cast<float>(cols));
    const auto h = static_cast<std::uint32_t>(top * 2 + pitch * static_cast<float>(rows));
    auto colour_at = [&](float x, float y) -> Rgb {
      const float cx = (x - left) / pitch, cy = (y - top) / pitch;
      // This test must come before the casts below, because converting a negative float to an
      // unsigned integer is undefined. It also paints the margin as cloth.
      if (cx < 0 || cy < 0 || cx >= static_cast<float>(cols) || cy >= static_cast<float>(rows)) return cloth;
      const std::uint32_t k = cell(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
      return k == 0 ? cloth : threads[k - 1];
    };
    return test_support::picture_of(w, h, [&](std::uint32_t x, std::uint32_t y) -> Colour {
      // Colours are sampled at pixel centres, so a sample does not fall on a cell edge when the
      // edges lie on whole pixels, as they do with these defaults.
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      if (!soft) {
        const Rgb c = colour_at(fx, fy);
        return {c.r, c.g, c.b};
      }
      int sum[3] = {0, 0, 0};
      // The four samples sit on the pixel's corners. With a cell edge at 7 + 14 = 21, pixel 20
      // samples x = 20 and x = 21 and mixes both cells, while pixel 21 samples 21 and 22 and stays
      // pure.
      for (float dx : {-0.5f, 0.5f}) {
        for (float dy : {-0.5f, 0.5f}) {
          const Rgb c = colour_at(fx + dx, fy + dy);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      return {static_cast<std::uint8_t>(sum[0] / 4), static_cast<std::uint8_t>(sum[1] / 4),
              static_cast<std::uint8_t>(sum[2] / 4)};
    });
  }
};

// Runs the whole path from drawn picture to cell reads to chart, using the known lattice so that
// grid detection cannot affect the result.
TEST(ChartBuild, ColourBlockPicturesGiveTheirChart) {
  struct Case {
    const char* name;
    bool soft;
    int jpeg_quality;  // 0: no JPEG round trip
    Rgb cloth;
  };
  const Case cases[] = {
      {"solid", false, 0, {255, 255, 255}},
      {"soft edges", true, 0, {255, 255, 255}},
      {"jpeg", false, 85, {255, 255, 255}},
      {"cream cloth, soft, jpeg", true, 90, {240, 230, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockChart spec;
    spec.soft = c.soft;
    spec.cloth = c.cloth;
    DecodedImage picture = spec.draw();
    if (c.jpeg_quality > 0) {
      auto decoded = decode_image_bytes(test_support::encode_jpeg(picture, c.jpeg_quality), std::nullopt, std::nullopt,
                                        std::nullopt);
      ASSERT_TRUE(decoded.ok());
      picture = std::move(*decoded);
    }
    const RgbImage image = to_rgb8(picture);
    const CellLattice lattice{spec.left, spec.top, 0, 0, spec.pitch, spec.pitch, spec.cols, spec.rows};
    auto cells = read_cells(image, lattice, std::nullopt, false, later());
    ASSERT_TRUE(cells.ok());
    // The cloth is passed as nullopt, so the builder has to find it from the cells. The cream case
    // would fail if white were assumed.
    const ImageChart first = build_chart_from_cell_reads(*cells, spec.cols, spec.rows, default_image_import_options(),
                                                         false, std::nullopt);
    const Chart& chart = first.chart;
    EXPECT_EQ(chart.properties.chartwidth, spec.cols);
    EXPECT_EQ(chart.properties.chartheight, spec.rows);
    // Asserted rather than expected, because the lines below index palette entries 1 to 3, after
    // the cloth at 0.
    ASSERT_EQ(chart.properties.palettecount, 3u);
    ASSERT_EQ(first.bindings.size(), 3u);
    const std::vector<std::string> numbers = {chart.palette.palette_item[1].number,
                                              chart.palette.palette_item[2].number,
                                              chart.palette.palette_item[3].number};
    // Looks each thread up anywhere in the palette, so the test does not depend on the order in
    // which classes are numbered.
    for (const char* thread : {"DMC 310", "DMC 666", "DMC 797"}) {
      EXPECT_NE(std::find(numbers.begin(), numbers.end(), thread), numbers.end()) << thread;
    }
    // Every worked cell is a stitch of its own thread; cloth cells are not.
    std::size_t worked = 0;
    for (std::uint32_t r = 0; r < spec.rows; ++r) {
      // The comparison adds 1 for a worked cell. The pattern leaves two of every five cells in a
      // row bare: row 0 starts with cloth, thread 2, thread 3, cloth.
      for (std::uint32_t col = 0; col < spec.cols; ++col) worked += spec.cell(col, r) != 0;
    }
    ASSERT_EQ(chart.fullstitches.stitch.size(), worked);
    for (const FullStitch& s : chart.fullstitches.stitch) {
      const std::uint32_t k = spec.cell(s.x, s.y);
      ASSERT_NE(k, 0u);
      const std::string want = k == 1 ? "DMC 310" : (k == 2 ? "DMC 666" : "DMC 797");
      // palindex indexes the palette directly, cloth included, so no offset is needed here.
      EXPECT_EQ(chart.palette.palette_item[s.palindex].number, want);
    }
    // Same picture, same chart.
    auto again = read_cells(image, lattice, std::nullopt, false, later());
    EXPECT_EQ(build_chart_from_cell_reads(*again, spec.cols, spec.rows, default_image_import_options(), false,
                                          std::nullopt)
                  .chart,
              chart);
  }
}

TEST(UnreadImage, NoteCountsTheLinesSeen) {
  const Chart empty = describe_unread_image(640, 480, {});
  EXPECT_EQ(empty.properties.copyright,
            "Extracted from image (640x480); 0 line(s) detected (0 horizontal, 0 vertical); no grid detected; "
            "per-cell symbol extraction not yet implemented in v0.1");
  EXPECT_EQ(empty.properties.chartwidth, 0u);
  EXPECT_EQ(empty.properties.software, "velmorin-image");
  EXPECT_TRUE(empty.palette.palette_item.empty());
  // The first two lines differ only in their last value, 6.4 against 6.5. The expected split of
  // two and two puts the limit between them, with 1 on the horizontal side and 90 on the vertical.
  const Chart lines = describe_unread_image(10, 20, {{10, 5, 200, 6.4f}, {10, 5, 200, 6.5f}, {3, 0, 4, 90}, {1, 1, 1, 1}});
  // 62 characters reach exactly to the end of "(2 horizontal", so this line checks the start of
  // the note and the next one checks both counts.
  EXPECT_EQ(lines.properties.copyright.substr(0, 62),
            "Extracted from image (10x20); 4 line(s) detected (2 horizontal");
  EXPECT_NE(lines.properties.copyright.find("(2 horizontal, 2 vertical)"), std::string::npos);
}

}  // namespace
}  // namespace velmorin::image

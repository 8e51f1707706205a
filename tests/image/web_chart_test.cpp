// Chart pictures as web pattern makers export them: a pale grey grid with
// darker rules every 5 or 10 cells, a symbol in every stitched cell (white
// on dark threads), white-thread cells that look like bare cloth but for
// their symbol, bare rows at the chart's edge, a legend and a footer line
// below the chart, exported at 1x to 3x and as JPEG.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/image/assembly/grid_adoption.h"
#include "engine/image/base/pixels.h"
#include "engine/image/decode/decode.h"
#include "engine/image/glyphs/symbols.h"
#include "engine/image/grid/grid_detection.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

constexpr Colour kPaleRule{178, 178, 178};
constexpr Colour kBoldRule{64, 64, 64};

// A web export's chart: pale thin rules, dark bold ones and outer rule, a
// symbol in every stitched cell over the fills of several threads (white
// symbols on the dark ones; two fills of about the thin rules' grey, which
// hides the rules in grey) in blocks, and `bare` rows and columns of cloth at every
// edge.
test_support::SymbolChartSpec web_chart(std::uint32_t cols, std::uint32_t rows, std::uint32_t pitch,
                                        std::uint32_t bold_every, std::uint32_t bare = 0) {
  test_support::SymbolChartSpec spec;
  spec.cols = cols;
  spec.rows = rows;
  spec.pitch = pitch;
  spec.left = spec.top = 2 * pitch;
  spec.glyph_size = 0.72f;
  spec.symbols = {U'\u25C6', U'\u25B2', U'\u25CB', U'\u2665', U'\u25A1', U'X'};
  spec.fills = {{230, 150, 150}, {0x2B, 0x32, 0x88}, {120, 200, 160}, {0xCE, 0x1B, 0x33}, {0xFC, 0xCD, 0x2D},
                {0x42, 0xB5, 0x9E}};
  spec.inks = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
  spec.line = kPaleRule;
  spec.bold = kBoldRule;
  spec.bold_every = bold_every;
  // Blocks of 6 × 4 cells of one thread, a quarter of them bare cloth.
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const int v = static_cast<int>((c / 6 * 3 + r / 4 * 5) % 8);
      const bool edge = c < bare || r < bare || c + bare >= cols || r + bare >= rows;
      spec.cells.push_back(edge || v >= 6 ? -1 : v);
    }
  }
  return spec;
}

// A legend below the chart (swatches with outlines) and a footer line across
// the picture under it, on the paper the chart's extra height leaves.
void add_legend_and_footer(DecodedImage& image, const test_support::SymbolChartSpec& spec) {
  const auto put = [&](std::uint32_t x, std::uint32_t y, Colour c) {
    if (x >= image.width || y >= image.height) return;
    std::copy(c.begin(), c.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * image.width + x) * 3));
  };
  const std::uint32_t bottom = spec.top + spec.rows * spec.pitch;
  const std::uint32_t swatch_top = bottom + spec.pitch, side = spec.pitch;
  for (std::uint32_t s = 0; s < 4; ++s) {
    const std::uint32_t x0 = spec.left + s * 4 * spec.pitch;
    for (std::uint32_t y = swatch_top; y < swatch_top + side; ++y)
      for (std::uint32_t x = x0; x < x0 + side; ++x)
        put(x, y, (x == x0 || y == swatch_top || x + 1 == x0 + side || y + 1 == swatch_top + side) ? kPaleRule
                                                                                                  : spec.fills[s]);
  }
  for (std::uint32_t x = 4; x + 4 < image.width; ++x) put(x, swatch_top + side + spec.pitch, kPaleRule);
}

struct WebGridCase {
  const char* name;
  test_support::SymbolChartSpec spec;
  std::uint32_t scale = 1;
  int jpeg_quality = 0;  // 0: the picture as drawn
  bool legend = false;
};

TEST(WebChartPictures, GridIsTheRuledLatticeWhateverTheInkAndTheExport) {
  test_support::SymbolChartSpec legend = web_chart(40, 30, 16, 10);
  legend.extra_height = 5 * legend.pitch;
  const WebGridCase cases[] = {
      {"bold every 10, 62 x 27 (not a multiple of 10)", web_chart(62, 27, 15, 10)},
      {"bold every 5", web_chart(40, 30, 14, 5)},
      {"bare rows and columns at the edges", web_chart(40, 30, 16, 10, 2)},
      {"legend and footer line below", legend, 1, 0, true},
      {"JPEG 85", web_chart(40, 30, 14, 10), 1, 85},
      {"2x export", web_chart(30, 20, 14, 10), 2},
      {"3x export, bold every 5", web_chart(30, 20, 12, 5), 3},
  };
  for (const WebGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image = test_support::draw_symbol_chart(c.spec);
    if (c.legend) add_legend_and_footer(image, c.spec);
    if (c.scale > 1) image = test_support::enlarged(image, c.scale);
    if (c.jpeg_quality != 0) {
      auto decoded = decode_image_with_options(test_support::encode_jpeg(image, c.jpeg_quality),
                                               default_image_import_options());
      ASSERT_TRUE(decoded);
      image = std::move(*decoded);
    }
    auto found = detect_grid(image, bounded_deadline(std::nullopt));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    const GridFrame& f = (*found)->frame;
    EXPECT_EQ(f.cols, c.spec.cols);
    EXPECT_EQ(f.rows, c.spec.rows);
    const float scale = static_cast<float>(c.scale), pitch = static_cast<float>(c.spec.pitch) * scale;
    EXPECT_NEAR(f.pitch_x, pitch, 0.02f * pitch);
    EXPECT_NEAR(f.pitch_y, pitch, 0.02f * pitch);
    // The rules are drawn on the first pixel column and row of each line.
    EXPECT_NEAR(f.vertical_line(0), static_cast<float>(c.spec.left) * scale + 0.5f * scale, 0.25f * pitch);
    EXPECT_NEAR(f.horizontal_line(0), static_cast<float>(c.spec.top) * scale + 0.5f * scale, 0.25f * pitch);
  }
}

// A symbol chart whose white thread's cells carry a black symbol on the
// cloth's own white, with its bare first and last rows.
test_support::SymbolChartSpec white_thread_chart(std::uint32_t pitch, float glyph_size, std::uint32_t bold_every = 0) {
  test_support::SymbolChartSpec spec;
  spec.cols = 30;
  spec.rows = 20;
  spec.pitch = pitch;
  spec.left = spec.top = 2 * pitch;
  spec.glyph_size = glyph_size;
  spec.symbols = {U'\u25C7', U'\u25B2', U'\u25CF', U'\u25A0'};
  spec.fills = {{255, 255, 255}, {0x2B, 0x32, 0x88}, {0xCE, 0x1B, 0x33}, {0xFC, 0xCD, 0x2D}};
  spec.inks = {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  spec.line = kPaleRule;
  spec.bold = kBoldRule;
  spec.bold_every = bold_every;
  spec.cells.assign(std::size_t{spec.cols} * spec.rows, 0);  // the white thread's background
  for (std::uint32_t r = 0; r < spec.rows; ++r) {
    for (std::uint32_t c = 0; c < spec.cols; ++c) {
      int& cell = spec.cells[std::size_t{r} * spec.cols + c];
      if (r == 0 || r + 1 == spec.rows) cell = -1;                     // bare edge rows
      else if (c >= 4 && c < 12 && r >= 4 && r < 14) cell = 1;         // a block of blue
      else if (c >= 16 && c < 26 && r >= 6 && r < 10) cell = 2;        // a band of red
      else if ((r * 7 + c * 3) % 29 == 0) cell = 3;                    // scattered yellow
    }
  }
  return spec;
}

// The thread index of every stitch read, by cell.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> stitches_by_cell(const Chart& chart) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> read;
  for (const FullStitch& s : chart.fullstitches.stitch) read[{s.x, s.y}] = s.palindex;
  return read;
}

// Blocks of four threads in black symbols, the large filled square leaving
// only a thin band of its orange between it and the rules.
test_support::SymbolChartSpec large_symbol_chart(std::uint32_t pitch) {
  test_support::SymbolChartSpec spec;
  spec.cols = 30;
  spec.rows = 20;
  spec.pitch = pitch;
  spec.left = spec.top = 2 * pitch;
  spec.glyph_size = 0.72f;
  spec.symbols = {U'\u25A0', U'\u25B2', U'\u25B3', U'\u25CF'};
  spec.fills = {{0xFC, 0x4F, 0x16}, {0x42, 0xB5, 0x9E}, {0xFC, 0xAF, 0xB9}, {0xFC, 0xCD, 0x2D}};
  spec.inks = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  spec.line = kPaleRule;
  spec.bold = kBoldRule;
  spec.bold_every = 10;
  for (std::uint32_t r = 0; r < spec.rows; ++r) {
    for (std::uint32_t c = 0; c < spec.cols; ++c) {
      const bool square = c >= 8 && c < 14 && r >= 6 && r < 10;  // one block of the square
      spec.cells.push_back(square ? 0 : static_cast<int>(1 + (c / 5 + r / 4 * 2) % 3));
    }
  }
  return spec;
}

TEST(WebChartPictures, SymbolsInEveryCellLeaveTheGridOnItsRules) {
  // A quarter of the cells hold the large filled square, the others a
  // triangle, its outline or a disc, each thread's fill changing from cell
  // to cell: the symbols' ink stacks up in the middles of the cells, row
  // after row, where a frame of ink lies half a cell off the rules (and the
  // rules, midway between its lines, looked like a division of its cells).
  struct Case {
    const char* name;
    std::uint32_t pitch;
    float glyph_size;
  };
  const Case cases[] = {
      {"cells of 12 px", 12, 0.72f},
      {"cells of 14 px, small symbols", 14, 0.6f},
      {"cells of 20 px", 20, 0.72f},
      {"cells of 24 px, symbols as large as the cell allows", 24, 0.85f},
      {"cells of 30 px", 30, 0.72f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SymbolChartSpec spec = large_symbol_chart(c.pitch);
    spec.glyph_size = c.glyph_size;
    for (std::uint32_t r = 0; r < spec.rows; ++r) {
      for (std::uint32_t col = 0; col < spec.cols; ++col) {
        spec.cells[std::size_t{r} * spec.cols + col] = static_cast<int>((col + r * 3) % 4);
      }
    }
    auto found = detect_grid(test_support::draw_symbol_chart(spec), bounded_deadline(std::nullopt));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    const GridFrame& f = (*found)->frame;
    EXPECT_EQ(f.cols, spec.cols);
    EXPECT_EQ(f.rows, spec.rows);
    const auto pitch = static_cast<float>(c.pitch);
    EXPECT_NEAR(f.pitch_x, pitch, 0.02f * pitch);
    EXPECT_NEAR(f.pitch_y, pitch, 0.02f * pitch);
    EXPECT_NEAR(f.vertical_line(0), static_cast<float>(spec.left) + 0.5f, 0.25f * pitch);
    EXPECT_NEAR(f.horizontal_line(0), static_cast<float>(spec.top) + 0.5f, 0.25f * pitch);
  }
}

TEST(WebChartPictures, AThinBandOfFillRoundALargeSymbolNamesItsThread) {
  // Under a JPEG the band's pixels that touch the symbol or the rule take
  // some of their grey: measured with them, the orange 947 came out as the
  // duller 946.
  struct Case {
    const char* name;
    std::uint32_t pitch;
    int jpeg_quality;  // 0: the picture as drawn
  };
  const Case cases[] = {
      {"cells of 24 px, JPEG 80", 24, 80},
      {"cells of 24 px as drawn", 24, 0},
      {"cells of 30 px, JPEG 80", 30, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::SymbolChartSpec spec = large_symbol_chart(c.pitch);
    DecodedImage image = test_support::draw_symbol_chart(spec);
    if (c.jpeg_quality != 0) {
      auto decoded = decode_image_with_options(test_support::encode_jpeg(image, c.jpeg_quality),
                                               default_image_import_options());
      ASSERT_TRUE(decoded);
      image = std::move(*decoded);
    }
    auto adopted = adopt_grid(image, ImageImportOptions{}, bounded_deadline(std::nullopt));
    ASSERT_TRUE(adopted);
    const Chart& chart = adopted->chart;
    ASSERT_EQ(chart.properties.chartwidth, spec.cols);
    ASSERT_EQ(chart.properties.chartheight, spec.rows);
    const auto read = stitches_by_cell(chart);
    const char* const numbers[] = {"DMC 947", "DMC 992", "DMC 3716", "DMC 973"};
    std::map<int, std::set<std::string>> named;
    std::map<int, std::string> colour;
    for (std::uint32_t r = 0; r < spec.rows; ++r) {
      for (std::uint32_t col = 0; col < spec.cols; ++col) {
        const int symbol = spec.cells[std::size_t{r} * spec.cols + col];
        const auto it = read.find({col, r});
        if (symbol < 0 || it == read.end()) continue;
        const PaletteItem* item = find_palette_item(chart.palette, it->second);
        ASSERT_NE(item, nullptr);
        named[symbol].insert(item->number);
        colour[symbol] = item->color;
      }
    }
    for (int symbol = 0; symbol < 4; ++symbol) {
      ASSERT_EQ(named[symbol].size(), 1u) << "symbol " << symbol;
      EXPECT_EQ(*named[symbol].begin(), numbers[symbol]) << "measured " << colour[symbol];
    }
  }
}

TEST(WebChartPictures, ACellWithASymbolIsAStitchWhateverItsFill) {
  struct Case {
    const char* name;
    std::uint32_t pitch;
    float glyph_size;
    std::uint32_t bold_every = 0;
  };
  const Case cases[] = {
      {"cells of 20 px", 20, 0.7f},
      {"symbols as large as the cell allows", 20, 0.85f},
      {"cells of 14 px", 14, 0.72f},
      {"cells of 11 px beside bold rules every 5", 11, 0.72f, 5},
      {"cells of 14 px beside bold rules every 5", 14, 0.72f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::SymbolChartSpec spec = white_thread_chart(c.pitch, c.glyph_size, c.bold_every);
    auto adopted = adopt_grid(test_support::draw_symbol_chart(spec), ImageImportOptions{}, bounded_deadline(std::nullopt));
    ASSERT_TRUE(adopted);
    const Chart& chart = adopted->chart;
    ASSERT_EQ(chart.properties.chartwidth, spec.cols);
    ASSERT_EQ(chart.properties.chartheight, spec.rows);

    // Every printed symbol is a stitch, and each symbol's cells one thread.
    const auto read = stitches_by_cell(chart);
    std::map<int, std::set<std::uint32_t>> threads_of_symbol;
    std::size_t printed = 0;
    for (std::uint32_t r = 0; r < spec.rows; ++r) {
      for (std::uint32_t col = 0; col < spec.cols; ++col) {
        const int symbol = spec.cells[std::size_t{r} * spec.cols + col];
        const auto it = read.find({col, r});
        if (symbol < 0) {
          EXPECT_EQ(it, read.end()) << "bare cell " << col << "," << r << " read as a stitch";
          continue;
        }
        ++printed;
        if (it == read.end()) continue;
        threads_of_symbol[symbol].insert(it->second);
      }
    }
    EXPECT_EQ(read.size(), printed);
    for (const auto& [symbol, threads] : threads_of_symbol) EXPECT_EQ(threads.size(), 1u) << "symbol " << symbol;
    ASSERT_EQ(threads_of_symbol[0].size(), 1u);
    const PaletteItem* white = find_palette_item(chart.palette, *threads_of_symbol[0].begin());
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->number, "DMC B5200") << white->color;
    // The cells of one thread are one entry.
    std::set<std::string> numbers;
    for (const PaletteItem& item : chart.palette.palette_item)
      EXPECT_TRUE(numbers.insert(item.number).second) << "two entries named " << item.number;
    // The note counts the palette's threads.
    EXPECT_NE(chart.properties.copyright.find(", " + std::to_string(chart.properties.palettecount) + " color(s)"),
              std::string::npos)
        << chart.properties.copyright << " against " << chart.properties.palettecount;
    EXPECT_EQ(chart.properties.palettecount, chart.palette.palette_item.size() - 1);
  }
}

TEST(WebChartPictures, InkFromOutsideACellRunsToItsEdgeAndASymbolDoesNot) {
  // Two cells of 20 px side by side; the inset frame lies 3.6 px in.
  const CellLattice lattice{0, 0, 40, 20, 20, 20, 2, 1};
  struct Case {
    const char* name;
    bool (*ink)(float x, float y);  // ink at pixel centre (x, y)
    bool from_outside;              // for cell (0, 0)
  };
  const Case cases[] = {
      {"a diamond touching the inset frame, clear of the cell's edge",
       [](float x, float y) { return std::fabs(x - 10) + std::fabs(y - 10) <= 7.5f && std::fabs(x - 10) + std::fabs(y - 10) >= 6.0f; },
       false},
      {"a small symbol in the middle", [](float x, float y) { return std::fabs(x - 10) < 3 && std::fabs(y - 10) < 3; },
       false},
      {"a knot on the cell's corner", [](float x, float y) { return std::hypot(x - 20, y - 20) <= 9; }, true},
      {"a diagonal back stitch across the cell",
       [](float x, float y) { return std::fabs(x - y) <= 1.0f; }, true},
      {"a neighbour's fill over the edge", [](float x, float) { return x >= 15; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage image;
    image.width = 40;
    image.height = 20;
    image.pixels.assign(40 * 20 * 3, 255);
    for (std::uint32_t y = 0; y < 20; ++y)
      for (std::uint32_t x = 0; x < 40; ++x)
        if (c.ink(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f))
          std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>((y * 40 + x) * 3), 3, std::uint8_t{0});
    EXPECT_EQ(ink_reaches_in_from_outside(image, lattice, 0, 0), c.from_outside);
  }
}

TEST(WebChartPictures, ASymbolMeetingTheGridRuleIsNoInkFromOutside) {
  // Three by three cells of 12 px; the middle cell's box is 12..23 each way
  // (or cut at row 21 where the picture ends there, as a crop short of the
  // chart's last row leaves it).
  // The grid rules lie just past its box (pale, 1 px, lighter than ink) or
  // on its last pixel line and past it (bold, 3 px of ink), as a web export's
  // rules fall on a lattice of fractional pitch.
  const CellLattice lattice{0, 0, 36, 36, 12, 12, 3, 3};
  struct Case {
    const char* name;
    bool bold_bottom;                // a bold rule over rows 23..25
    bool (*ink)(float x, float y);  // ink at pixel centre (x, y)
    bool from_outside;              // for cell (1, 1)
    std::uint32_t height = 36;      // less: the picture ends inside the middle row
  };
  const Case cases[] = {
      {"a symbol whose rim touches the cell's last pixel lines", false,
       [](float x, float y) { return std::hypot(x - 18, y - 18) <= 6.0f; }, false},
      {"a symbol touching a bold rule on the cell's last line", true,
       [](float x, float y) { return std::hypot(x - 18, y - 18) <= 5.0f; }, false},
      {"a back stitch crossing the bold rule into the cell below", true,
       [](float x, float y) { return x >= 17 && x < 19 && y >= 16; }, true},
      {"a diagonal back stitch across the cell", false, [](float x, float y) { return std::fabs(x - y) <= 1.0f; }, true},
      {"a neighbour's fill over the edge", false, [](float x, float) { return x >= 21 && x < 30; }, true},
      {"a part stitch's half of the cell, filled to its edges", false,
       [](float x, float y) { return x >= 12 && x < 24 && y >= 12 && y < 24 && y - 12 >= x - 12; }, true},
      {"a symbol cut by a picture that ends inside the cell", false,
       [](float x, float y) { return std::hypot(x - 18, y - 18) <= 5.0f; }, false, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage image;
    image.width = 36;
    image.height = c.height;
    image.pixels.assign(std::size_t{36} * c.height * 3, 255);
    const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t v) {
      if (y >= c.height) return;
      std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>((y * 36 + x) * 3), 3, v);
    };
    for (std::uint32_t t = 0; t < 36; ++t) {
      for (std::uint32_t line : {11u, 24u}) {
        put(line, t, kPaleRule[0]);
        put(t, line, kPaleRule[0]);
      }
    }
    if (c.bold_bottom) {
      for (std::uint32_t t = 0; t < 36; ++t)
        for (std::uint32_t y = 23; y <= 25; ++y) put(t, y, kBoldRule[0]);
    }
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < 36; ++x)
        if (c.ink(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)) put(x, y, 0);
    EXPECT_EQ(ink_reaches_in_from_outside(image, lattice, 1, 1), c.from_outside);
  }
}

}  // namespace
}  // namespace velmorin::image


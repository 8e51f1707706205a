// The palette the assembly reads off colour charts drawn cell by cell here:
// thread names from the printed colours, fills around cloth-coloured glyphs,
// fills whose pixels scatter over several colour keys, and marks of a
// chart's own threads that cross the cloth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "engine/image/assembly/assemble.h"
#include "engine/image/assembly/grid_adoption.h"
#include "engine/image/cells/thread_colours.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

constexpr Colour kCloth = {255, 255, 255};
constexpr Colour kRule = {85, 85, 85};
constexpr Colour kNavy = {0x09, 0x09, 0x2F};     // DMC 939
constexpr Colour kPeach = {0xF3, 0xCF, 0xB4};    // DMC 3774
constexpr Colour kBrown = {0x8F, 0x53, 0x32};    // DMC 434
constexpr Colour kTan = {0xB9, 0x9F, 0x72};      // DMC 613
constexpr Colour kPink = {0xEA, 0x8B, 0x96};     // DMC 3833
constexpr Colour kBlack = {0, 0, 0};
constexpr Colour kCreamCloth = {0xE8, 0xE0, 0xC0};
constexpr Colour kCream = {0xED, 0xE1, 0xC3};
constexpr std::uint32_t kMargin = 10;

// Colour of pixel (u, v) of cell (col, row), u and v counted from the cell's
// rule; the rules themselves are drawn by chart_picture.
using CellPainter = std::function<Colour(std::uint32_t col, std::uint32_t row, std::uint32_t u, std::uint32_t v)>;

struct Picture {
  RgbImage image;
  CellLattice lattice;
};

// cols × rows cells of `pitch` px ruled with 1-px grey lines, kMargin px
// of cloth around.
Picture chart_picture(std::uint32_t cols, std::uint32_t rows, std::uint32_t pitch, const CellPainter& paint,
                      Colour margin = kCloth) {
  const std::uint32_t width = 2 * kMargin + cols * pitch + 1, height = 2 * kMargin + rows * pitch + 1;
  const DecodedImage decoded = test_support::picture_of(width, height, [&](std::uint32_t x, std::uint32_t y) {
    if (x < kMargin || y < kMargin || x > kMargin + cols * pitch || y > kMargin + rows * pitch) return margin;
    const std::uint32_t u = (x - kMargin) % pitch, v = (y - kMargin) % pitch;
    if (u == 0 || v == 0) return kRule;
    const std::uint32_t col = std::min(cols - 1, (x - kMargin) / pitch);
    const std::uint32_t row = std::min(rows - 1, (y - kMargin) / pitch);
    return paint(col, row, u, v);
  });
  const float m = static_cast<float>(kMargin), p = static_cast<float>(pitch);
  return {to_rgb8(decoded),
          {m, m, m + p * static_cast<float>(cols), m + p * static_cast<float>(rows), p, p, cols, rows}};
}

Result<ImageChart, ImageImportError> assemble(const Picture& picture) {
  return assemble_chart(picture.image, picture.lattice, default_image_import_options(),
                        bounded_deadline(default_image_import_options()), {}, std::nullopt, std::nullopt);
}

std::set<std::string> thread_numbers(const Chart& chart) {
  std::set<std::string> numbers;
  for (const PaletteItem& item : chart.palette.palette_item)
    if (item.index != 0) numbers.insert(item.number);
  return numbers;
}

std::string number_at(const Chart& chart, std::uint32_t x, std::uint32_t y) {
  for (const FullStitch& s : chart.fullstitches.stitch) {
    if (s.x != x || s.y != y) continue;
    for (const PaletteItem& item : chart.palette.palette_item)
      if (item.index == s.palindex) return item.number;
  }
  return "";
}

// A filled disc of radius r at the cell's middle.
bool in_disc(std::uint32_t u, std::uint32_t v, std::uint32_t pitch, float r) {
  const float d = static_cast<float>(pitch) / 2.0f;
  return std::hypot(static_cast<float>(u) - d, static_cast<float>(v) - d) <= r;
}

// `base` moved by up to 6 in every channel, in a fixed pattern over the
// cell's pixels (as a JPEG's noise scatters a fill over several keys).
Colour scattered(Colour base, std::uint32_t u, std::uint32_t v, std::uint32_t salt) {
  constexpr int kScatter[] = {-6, -2, 2, 6};
  const int d = kScatter[(u * 3 + v * 5 + salt) % 4], e = kScatter[(u + v * 3) % 4];
  return {static_cast<std::uint8_t>(base[0] + d), static_cast<std::uint8_t>(base[1] + e),
          static_cast<std::uint8_t>(base[2] - d)};
}

TEST(ChartPalette, ThreadsAreNamedFromThePrintedColours) {
  // The cells' 5-bit keys stand for up to 7 below the printed colour in every
  // channel: read that way, pale peach 3774 comes out as 754 and brown 434 as
  // 780.
  const Colour fills[] = {kCloth, kPeach, kBrown, kNavy};
  const Picture picture = chart_picture(20, 20, 14, [&](std::uint32_t c, std::uint32_t r, std::uint32_t, std::uint32_t) {
    return fills[(c * 7 + r * 3) % 4];
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 3774", "DMC 434", "DMC 939"}));
  std::set<std::string> colours;
  for (const PaletteItem& item : chart->chart.palette.palette_item)
    if (item.index != 0) colours.insert(item.color);
  EXPECT_EQ(colours, (std::set<std::string>{"F3CFB4", "8F5332", "09092F"}));
  for (const BindingOutcome& binding : chart->bindings) {
    ASSERT_TRUE(binding.delta_e.has_value());
    EXPECT_LT(*binding.delta_e, 1.0f) << binding.palindex;
  }
  // The note and the stitches stay those of the cell reading.
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 300u);
  EXPECT_NE(chart->chart.properties.copyright.find("3 suggested via nearest-DMC match"), std::string::npos);

  // The measured colour of one entry, and none for an entry without cells.
  const CellGeometry geometry = CellGeometry::of(picture.lattice, std::nullopt);
  const std::uint32_t peach = chart->chart.fullstitches.stitch.front().palindex;
  const std::optional<Rgb> measured = measured_entry_colour(picture.image, geometry, chart->chart, peach);
  ASSERT_TRUE(measured.has_value());
  EXPECT_EQ(colour_text(*measured), chart->chart.palette.palette_item[peach].color);
  EXPECT_FALSE(measured_entry_colour(picture.image, geometry, chart->chart, 99).has_value());
}

TEST(ChartPalette, ThreadsAreMeasuredWhereTheirFillLiesDeepest) {
  // Anchor 132 cells, each with a white square glyph in a halo of fill
  // pixels pulled towards grey (as a JPEG's blurred colour planes bleed the
  // glyph's colour into the fill), beside plain cloth cells. The halo fills
  // the rest of the cell's central half: measured there, the cells came out
  // as the neighbouring thread 147.
  constexpr Colour kCobalt = {0x2B, 0x49, 0x89}, kBled = {0x30, 0x47, 0x80};
  const Picture picture = chart_picture(20, 20, 24, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                        std::uint32_t v) -> Colour {
    if ((c + r) % 2 == 0) return kCloth;
    const std::uint32_t du = u > 12 ? u - 12 : 12 - u, dv = v > 12 ? v - 12 : 12 - v;
    if (std::max(du, dv) <= 3) return kCloth;
    return std::max(du, dv) <= 6 ? kBled : kCobalt;
  });
  ImageImportOptions options = default_image_import_options();
  options.brand = "Anchor";
  auto chart = assemble_chart(picture.image, picture.lattice, options, bounded_deadline(options), {},
                              std::nullopt, std::nullopt);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"Anchor 132"}));
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
}

TEST(ChartPalette, DarkFillsAroundClothColouredGlyphsStayFills) {
  // Small cells (14 px, as at 72 dpi) of navy around a white square glyph that
  // reaches past the central half into the ring, with anti-aliased edges; tan
  // cells with a black dot and pink cells make the glyphs on fills plain.
  const Picture picture = chart_picture(20, 20, 14, [](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                       std::uint32_t v) -> Colour {
    switch ((c + 2 * r) % 4) {
      case 0: return kCloth;
      case 1:
        if (u >= 3 && u <= 10 && v >= 3 && v <= 10) return kCloth;
        if (u == 2 && v >= 3 && v <= 10) return {0x46, 0x46, 0x63};
        if (u == 11 && v >= 3 && v <= 10) return {0x1C, 0x1C, 0x3F};
        if (v == 2) return {0x0C, 0x0C, 0x32};
        if (v == 11) return {0x5D, 0x5D, 0x76};
        return kNavy;
      case 2: return in_disc(u, v, 14, 3.5f) ? kBlack : kTan;
      default: return kPink;
    }
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 939", "DMC 613", "DMC 3833"}));
  EXPECT_EQ(number_at(chart->chart, 1, 0), "DMC 939");
  EXPECT_EQ(number_at(chart->chart, 2, 0), "DMC 613");
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 300u);
}

TEST(ChartPalette, FillsWhoseRingScattersOverSeveralKeysAreStillRead) {
  // Tan cells whose pixels scatter by up to 6 in every channel (as a JPEG
  // does), so that no colour key holds half of any ring, each with a black
  // dot over its central half: without the ring the cells read black.
  const Picture picture = chart_picture(20, 20, 14, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                        std::uint32_t v) -> Colour {
    if ((c + r) % 2 == 0) return kCloth;
    if (in_disc(u, v, 14, 4.0f)) return kBlack;
    return scattered(kTan, u, v, c + r);
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 613"}));
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
}

TEST(ChartPalette, AFillWhoseGlyphTakesTheCommonestRingKeyIsStillAFill) {
  // Large cells (42 px, as at 300 dpi) on a cream cloth: navy ones holding a
  // white square that covers the central half and a third of the ring, tan
  // ones with a black dot. The navy scatters over several keys, so the white
  // square's key is the commonest of the ring.
  const Picture picture = chart_picture(
      20, 20, 42,
      [&](std::uint32_t c, std::uint32_t r, std::uint32_t u, std::uint32_t v) -> Colour {
        if ((c + r) % 2 == 0) return kCreamCloth;
        if (c % 2 == 1) return in_disc(u, v, 42, 6.0f) ? kBlack : kTan;
        if (u >= 8 && u <= 34 && v >= 8 && v <= 34) return kCloth;
        return scattered({0x11, 0x1E, 0x38}, u, v, 0);
      },
      kCreamCloth);
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 613", "DMC 939"}));
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
  EXPECT_EQ(number_at(chart->chart, 0, 1), "DMC 939");
  EXPECT_EQ(number_at(chart->chart, 1, 0), "DMC 613");
}

TEST(ChartPalette, FillsAroundClothColouredGlyphsAreGlyphsOnFillsThemselves) {
  // Navy cells whose white square glyph holds the commonest key of the ring
  // while the navy scatters (a JPEG's noise), beside plain pink cells: no
  // other glyph on a fill, so the navy cells alone must show that the chart
  // prints glyphs on its fills.
  const Picture picture = chart_picture(20, 20, 14, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                        std::uint32_t v) -> Colour {
    if ((c + r) % 2 == 0) return kCloth;
    if (c % 2 == 1) return kPink;
    if (u >= 3 && u <= 10 && v >= 3 && v <= 10) return kCloth;
    return scattered({kNavy[0] + 6, kNavy[1] + 6, kNavy[2]}, u, v, 0);
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 3833", "DMC 939"}));
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
  EXPECT_EQ(number_at(chart->chart, 0, 1), "DMC 939");
}

TEST(ChartPalette, AFullyWorkedChartInABoldOutlineKeepsEveryStitch) {
  // Every cell stitched: cream with a black dot (the commonest thread, which
  // the census takes for the cloth) and some navy; a 3-px black outline
  // round the frame, white paper beyond.
  const std::uint32_t pitch = 24, cols = 20, rows = 20;
  const Picture inner = chart_picture(cols, rows, pitch, [](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                            std::uint32_t v) -> Colour {
    if ((c * 3 + r) % 7 == 0) return kNavy;
    return in_disc(u, v, 24, 4.0f) ? kBlack : kCream;
  });
  const std::uint32_t lo = kMargin - 3, hi = kMargin + cols * pitch + 3;
  RgbImage image = inner.image;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const bool in_outline = x >= lo && x <= hi && y >= lo && y <= hi;
      const bool inside = x >= kMargin && x <= kMargin + cols * pitch && y >= kMargin && y <= kMargin + rows * pitch;
      if (in_outline && !inside) std::fill_n(image.pixels.begin() + (std::size_t{y} * image.width + x) * 3, 3, 0);
    }
  }
  GridFrame frame;
  frame.x = kMargin, frame.y = kMargin, frame.w = cols * pitch, frame.h = rows * pitch;
  frame.pitch_x = frame.pitch_y = static_cast<float>(pitch);
  frame.cols = cols, frame.rows = rows;
  const std::optional<Rgb> surround = candidate_surround_colour(image, frame);
  ASSERT_TRUE(surround.has_value());
  EXPECT_EQ(*surround, (Rgb{255, 255, 255}));

  auto chart = assemble_chart(image, inner.lattice, default_image_import_options(),
                              bounded_deadline(default_image_import_options()), {}, std::nullopt, surround);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->chart.palette.palette_item.front().color, "FFFFFF");
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 400u);
  EXPECT_TRUE(thread_numbers(chart->chart).contains("DMC 939"));
}

TEST(ChartPalette, AGlyphHoldingTheRingsCommonestKeysLeavesTheFillRead) {
  // 28-px tan cells whose pixels scatter over several keys, each with a
  // black dot in two dark keys that reaches well into the ring: the ring's
  // commonest key and the box's second colour are both the dot's.
  const Picture picture = chart_picture(20, 20, 28, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                        std::uint32_t v) -> Colour {
    if ((c + r) % 2 == 0) return kCloth;
    if (in_disc(u, v, 28, 10.0f)) return (u + v) % 2 ? kBlack : Colour{10, 2, 2};
    return scattered(kTan, u, v, c + r);
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 613"}));
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
}

// A back stitch of navy running corner to corner through the cloth cells
// (k, 9 - k), k = 0..7, of a chart of 30-px cells; navy fills elsewhere, each
// with a white dot when `glyphs`.
Picture back_stitch_chart(bool glyphs) {
  return chart_picture(20, 20, 30, [glyphs](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                            std::uint32_t v) -> Colour {
    if (c >= 12 && (c + r) % 2 == 0) return glyphs && in_disc(u, v, 30, 3.0f) ? kCloth : kNavy;
    if (c + r == 9 && c <= 7) {
      // The line from the cell's top-right corner to its bottom-left one.
      const float off = std::fabs(static_cast<float>(u) + static_cast<float>(v) - 30.0f) / std::sqrt(2.0f);
      if (off <= 1.6f) return kNavy;
    }
    return kCloth;
  });
}

TEST(ChartPalette, MarksOfTheChartsThreadsOnTheClothAreNoThreadOfTheirOwn) {
  for (const bool glyphs : {false, true}) {
    SCOPED_TRACE(glyphs ? "fills with glyphs" : "plain fills");
    auto chart = assemble(back_stitch_chart(glyphs));
    ASSERT_TRUE(chart.ok());
    EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 939"}));
    for (std::uint32_t k = 0; k <= 7; ++k) EXPECT_EQ(number_at(chart->chart, k, 9 - k), "") << k;
    EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 80u);
  }
}

TEST(ChartPalette, BackStitchesAndKnotsOfOtherThreadsOnTheClothAddNoThread) {
  // A coral back stitch (a thread with no full stitch, its soft edges paler
  // than the thread) runs corner to corner through cloth cells, and
  // black-rimmed knots sit on cloth corners. Both reach into the cells from
  // outside; read as marks of a pale thread they made a white entry of their
  // own.
  constexpr Colour kCoral = {0xC6, 0x2C, 0x38};
  constexpr Colour kPaleCoral = {0xDC, 0x8C, 0x90};
  const std::pair<std::uint32_t, std::uint32_t> knots[] = {{3, 14}, {8, 17}};
  const Picture picture = chart_picture(20, 20, 30, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                        std::uint32_t v) -> Colour {
    const float x = static_cast<float>(c * 30 + u), y = static_cast<float>(r * 30 + v);
    for (const auto& [kx, ky] : knots) {
      const float d = std::hypot(x - static_cast<float>(kx * 30), y - static_cast<float>(ky * 30));
      if (d <= 6.5f) return kCoral;
      if (d <= 8.4f) return kBlack;
    }
    if (c >= 12 && (c + r) % 2 == 0) return kNavy;
    if (c + r == 9 && c <= 7) {
      const float off = std::fabs(static_cast<float>(u) + static_cast<float>(v) - 30.0f) / std::sqrt(2.0f);
      if (off <= 1.6f) return kCoral;
      if (off <= 2.6f) return kPaleCoral;
    }
    return kCloth;
  });
  auto chart = assemble(picture);
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 939"}));
  for (std::uint32_t k = 0; k <= 7; ++k) EXPECT_EQ(number_at(chart->chart, k, 9 - k), "") << k;
  for (const auto& [kx, ky] : knots) EXPECT_EQ(number_at(chart->chart, kx, ky), "") << kx << "," << ky;
  EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 80u);
}

TEST(ChartPalette, HalfStitchesOnTheClothAddNoClothColouredThread) {
  // Half stitches of a coral thread on cloth cells: a diagonal from corner to
  // corner and a small black symbol beside it; navy fills with white dots make
  // the chart print glyphs on its fills. The diagonal reaches into the cell
  // from its corners, so the cell holds no symbol of a thread that looks like
  // the cloth. A thick diagonal outweighs the cloth in the cell's middle, a
  // thin one does not.
  constexpr Colour kCoral = {0xC6, 0x2C, 0x38};
  const std::pair<std::uint32_t, std::uint32_t> halves[] = {{2, 2}, {5, 6}, {3, 15}, {8, 12}, {6, 3}};
  for (const float half_width : {3.3f, 1.5f}) {
    SCOPED_TRACE(half_width);
    const Picture picture = chart_picture(20, 20, 30, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                          std::uint32_t v) -> Colour {
      if (c >= 12 && (c + r) % 2 == 0) return in_disc(u, v, 30, 3.0f) ? kCloth : kNavy;
      for (const auto& [hx, hy] : halves) {
        if (c != hx || r != hy) continue;
        if (std::fabs(static_cast<float>(u) - static_cast<float>(v)) / std::sqrt(2.0f) <= half_width) return kCoral;
        if (u >= 17 && u <= 22 && v >= 5 && v <= 10) return kBlack;
      }
      return kCloth;
    });
    auto chart = assemble(picture);
    ASSERT_TRUE(chart.ok());
    EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 939"}));
    for (const auto& [hx, hy] : halves) EXPECT_EQ(number_at(chart->chart, hx, hy), "") << hx << "," << hy;
    EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 80u);
  }
}

TEST(ChartPalette, AFillWhoseRingScattersAroundABlurredGlyphIsStillAFill) {
  // Tan cells with a black disc that outweighs the tan in the cell's middle,
  // its edge blurred far into the ring (as a phone photo blurs it), beside
  // cloth cells and navy cells with white dots. No colour holds half of any
  // tan cell's ring: without the ring the cells read black. With
  // `bold_rules` a thick black rule also runs along the top and left of
  // every tan cell, darkening more of its ring.
    // The blur runs from the disc's radius `inner` out to `outer`.
  struct Case {
    bool bold_rules;
    float inner, outer;
  };
  for (const Case& blur : {Case{false, 7.0f, 12.0f}, Case{true, 8.0f, 11.3f}}) {
    SCOPED_TRACE(blur.bold_rules ? "bold rules" : "thin rules");
    const Picture picture = chart_picture(20, 20, 30, [&](std::uint32_t c, std::uint32_t r, std::uint32_t u,
                                                          std::uint32_t v) -> Colour {
      if ((c + r) % 2 == 0) return kCloth;
      if (c % 2 == 0) return in_disc(u, v, 30, 3.0f) ? kCloth : kNavy;
      if (blur.bold_rules && (u <= 3 || v <= 3)) return kBlack;
      const float d = std::hypot(static_cast<float>(u) - 15.0f, static_cast<float>(v) - 15.0f);
      const float ink = std::clamp((blur.outer - d) / (blur.outer - blur.inner), 0.0f, 1.0f);
      const Colour tan = scattered(kTan, u, v, c + r);
      Colour mixed;
      for (int k = 0; k < 3; ++k)
        mixed[k] = static_cast<std::uint8_t>(std::lround(static_cast<float>(tan[k]) * (1.0f - ink)));
      return mixed;
    });
    auto chart = assemble(picture);
    ASSERT_TRUE(chart.ok());
    EXPECT_EQ(thread_numbers(chart->chart), (std::set<std::string>{"DMC 613", "DMC 939"}));
    EXPECT_EQ(number_at(chart->chart, 1, 0), "DMC 613");
    EXPECT_EQ(chart->chart.fullstitches.stitch.size(), 200u);
  }
}

TEST(ChartPalette, BoldRulesOfAnEnlargedChartMakeNoThread) {
  // The colour chart enlarged 2 × and 3 × (each pixel repeated, as a scan at
  // that multiple gives it): its bold rules, 6 and 9 px wide, reach into the
  // rings of the cells beside them where the lattice sits a pixel or two
  // off. Taken for the fills around glyphs, they made a grey thread.
  const DecodedImage drawn = test_support::draw_chart(test_support::colour_chart_spec());
  for (const std::uint32_t scale : {2u, 3u}) {
    SCOPED_TRACE(scale);
    auto read = adopt_grid(test_support::enlarged(drawn, scale), default_image_import_options(),
                           bounded_deadline(default_image_import_options()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->chart.properties.chartwidth, 25u);
    const std::set<std::string> printed(test_support::kColourChartThreads.begin(),
                                        test_support::kColourChartThreads.end());
    EXPECT_EQ(thread_numbers(read->chart), printed);
  }
}

TEST(ChartPalette, SamePictureSameChart) {
  const Picture picture = back_stitch_chart(true);
  auto first = assemble(picture);
  auto second = assemble(picture);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->chart, second->chart);
  EXPECT_EQ(first->bindings, second->bindings);
}

TEST(ChartPalette, EntriesNamedAsOneThreadBecomeTheFirstOfThem) {
  // Cloth, then B5200, 310, B5200 again, an unnamed colour named like no
  // thread twice, and 321: the second B5200's stitches join the first, and
  // the entries after it move down one.
  ImageChart read;
  const std::pair<const char*, BindingSource> entries[] = {{"cloth", BindingSource::unbound},
                                                           {"DMC B5200", BindingSource::nearest_dmc},
                                                           {"DMC 310", BindingSource::nearest_dmc},
                                                           {"DMC B5200", BindingSource::nearest_dmc},
                                                           {"AUTO_004", BindingSource::unbound},
                                                           {"DMC 321", BindingSource::nearest_dmc}};
  for (std::uint32_t i = 0; i < std::size(entries); ++i) {
    PaletteItem item;
    item.index = i;
    item.number = entries[i].first;
    read.chart.palette.palette_item.push_back(item);
    if (i != 0) read.bindings.push_back({i, entries[i].second, i == 3 ? 2.0f : 1.0f});
    read.chart.fullstitches.stitch.push_back({i, 0, i, false});
  }
  read.chart.backstitches.emplace();
  read.chart.backstitches->backstitch.push_back({});
  read.chart.backstitches->backstitch.back().palindex = 5;
  read.chart.properties.palettecount = 5;
  read.chart.properties.copyright =
      "Extracted from image via auto-detected grid: 6x1; 6 stitch(es), 5 color(s) (excluding background "
      "#FFFFFF); 4 suggested via nearest-DMC match; no legend OCR yet";
  merge_entries_of_one_thread(read);

  std::vector<std::string> numbers;
  for (std::uint32_t i = 0; i < read.chart.palette.palette_item.size(); ++i) {
    EXPECT_EQ(read.chart.palette.palette_item[i].index, i);
    numbers.push_back(read.chart.palette.palette_item[i].number);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"cloth", "DMC B5200", "DMC 310", "AUTO_004", "DMC 321"}));
  std::vector<std::uint32_t> stitched;
  for (const FullStitch& s : read.chart.fullstitches.stitch) stitched.push_back(s.palindex);
  EXPECT_EQ(stitched, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 4}));
  EXPECT_EQ(read.chart.backstitches->backstitch.front().palindex, 4u);
  ASSERT_EQ(read.bindings.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.bindings[i].palindex, i + 1);
    EXPECT_EQ(read.bindings[i].delta_e, 1.0f);  // the first B5200's binding stays
  }
  EXPECT_EQ(read.chart.properties.palettecount, 4u);
  // The note gives the palette's count, not the one from before the merge.
  EXPECT_EQ(read.chart.properties.copyright,
            "Extracted from image via auto-detected grid: 6x1; 6 stitch(es), 4 color(s) (excluding background "
            "#FFFFFF); 3 suggested via nearest-DMC match; no legend OCR yet");
}

}  // namespace
}  // namespace velmorin::image

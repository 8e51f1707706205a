// Glyph descriptors and clustering, mark classification and symbol reading,
// on masks built here and on symbol charts drawn with a real font.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/image/assembly/assemble.h"
#include "engine/image/glyphs/symbols.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

using test_support::later;

// A mask of w × h with the pixels for which ink(x, y) holds set.
template <class Ink>
InkMask mask_of(std::uint32_t w, std::uint32_t h, Ink ink) {
  InkMask mask{w, h, std::vector<std::uint8_t>(std::size_t{w} * h, 0)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) mask.bits[std::size_t{y} * w + x] = ink(x, y) ? 1 : 0;
  return mask;
}

GlyphDescriptor glyph_with(std::initializer_list<std::pair<int, float>> values) {
  GlyphDescriptor g;
  for (const auto& [i, v] : values) g.grid[static_cast<std::size_t>(i)] = v;
  g.width_share = 0.5f;
  g.height_share = 0.5f;
  return g;
}

float distance(const GlyphDescriptor& a, const GlyphDescriptor& b) {
  return glyph_distance(a, b, glyph_mean_ink(a), glyph_mean_ink(b));
}

TEST(Glyphs, DistanceShiftsHolesAndPolarity) {
  // A vertical bar in grid column 3, and the same bar one column to the right.
  GlyphDescriptor bar, moved;
  for (int i = 0; i < 8; ++i) {
    bar.grid[static_cast<std::size_t>(i * 8 + 3)] = 1.0f;
    moved.grid[static_cast<std::size_t>(i * 8 + 4)] = 1.0f;
  }
  EXPECT_EQ(distance(bar, bar), 0.0f);
  // The shift dx = 1 aligns them; only the uncovered column is charged: an
  // eighth of the mean ink (1/8).
  EXPECT_NEAR(distance(bar, moved), 0.125f * 0.125f, 1e-6f);
  EXPECT_EQ(distance(bar, moved), distance(moved, bar));

  GlyphDescriptor inverted = bar;
  inverted.inverted = 1;
  EXPECT_GE(distance(bar, inverted), 10.0f);
  GlyphDescriptor one_hole = bar, two_holes = bar;
  one_hole.holes = 1;
  two_holes.holes = 2;
  EXPECT_NEAR(distance(bar, one_hole), 0.22f, 1e-6f);
  EXPECT_NEAR(distance(bar, two_holes), 0.44f, 1e-6f);
}

GlyphCellRecord record_of(const GlyphDescriptor& glyph, std::uint32_t col = 0) {
  GlyphCellRecord record;
  record.col = col;
  record.glyph = glyph;
  return record;
}

std::vector<std::uint32_t> labels_of(const std::vector<GlyphCellRecord>& records) {
  auto labels = cluster_glyph_descriptors(records, later());
  EXPECT_TRUE(labels.ok());
  return labels.ok() ? *labels : std::vector<std::uint32_t>{};
}

TEST(Glyphs, ClusteringThresholdOrderAndSampling) {
  // Empty grids that differ only in width: the distance is half the width
  // difference, 0.28 exactly for 0.56.
  GlyphDescriptor narrow, wide, wider;
  narrow.width_share = 0;
  wide.width_share = 0.56f;
  wider.width_share = 0.5602f;
  EXPECT_EQ(distance(narrow, wide), 0.28f);
  EXPECT_EQ(labels_of({record_of(narrow), record_of(wide)}), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(labels_of({record_of(narrow), record_of(wider)}), (std::vector<std::uint32_t>{0, 1}));

  // Labels follow first appearance, not cluster size.
  GlyphDescriptor a = glyph_with({{0, 1.0f}, {9, 1.0f}}), b = a;
  b.inverted = 1;
  EXPECT_EQ(labels_of({record_of(b), record_of(a), record_of(a), record_of(a), record_of(b)}),
            (std::vector<std::uint32_t>{0, 1, 1, 1, 0}));

  // 901 glyphs: 900 are sampled, the other takes its nearest sample's label.
  for (std::size_t n : {900u, 901u}) {
    std::vector<GlyphCellRecord> records;
    for (std::size_t i = 0; i < n; ++i) records.push_back(record_of(i % 3 == 0 ? b : a));
    const std::vector<std::uint32_t> labels = labels_of(records);
    ASSERT_EQ(labels.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(labels[i], i % 3 == 0 ? 0u : 1u) << n << " glyph " << i;
  }

  EXPECT_FALSE(cluster_glyph_descriptors({record_of(a), record_of(b)}, Deadline::passed_already()).ok());
}

TEST(Glyphs, SmallCellsAreThickenedBeforeResampling) {
  // A 10 × 8 ring (one hole) inside a 14 × 12 mask.
  const InkMask ring = mask_of(14, 12, [](std::uint32_t x, std::uint32_t y) {
    const bool in_box = x >= 2 && x < 12 && y >= 2 && y < 10;
    const bool inside = x >= 4 && x < 10 && y >= 4 && y < 8;
    return in_box && !inside;
  });
  const MarkClass at13 = classify_mark(ring, 13.0f);
  const MarkClass above = classify_mark(ring, 13.01f);
  ASSERT_EQ(at13.kind, MarkKind::Glyph);
  ASSERT_EQ(above.kind, MarkKind::Glyph);
  EXPECT_EQ(at13.glyph->holes, 1.0f);  // counted before the dilation
  EXPECT_EQ(above.glyph->holes, 1.0f);
  EXPECT_GT(glyph_mean_ink(*at13.glyph), glyph_mean_ink(*above.glyph));
  EXPECT_FLOAT_EQ(above.glyph->width_share, 10.0f / 14.0f);
  EXPECT_FLOAT_EQ(above.glyph->height_share, 8.0f / 12.0f);
}

TEST(MarkClass, EmptySolidStrokeAndGlyph) {
  auto centre_block = [](std::uint32_t count) {
    // `count` pixels of a 10-wide block in the middle of a 100 × 100 mask.
    return mask_of(100, 100, [count](std::uint32_t x, std::uint32_t y) {
      return x >= 45 && x < 55 && y >= 40 && (y - 40) * 10 + (x - 45) < count;
    });
  };
  struct Case {
    const char* name;
    InkMask mask;
    MarkKind kind;
    bool inverted = false;
  };
  const Case cases[] = {
      {"share 0.02 is a mark", centre_block(200), MarkKind::Glyph},
      {"share 0.0199 is empty", centre_block(199), MarkKind::Empty},
      {"97 % ink is a fill", mask_of(10, 10, [](auto x, auto y) { return !(x == 5 && y < 3); }), MarkKind::Solid},
      {"80 % ink with a light symbol is an inverted glyph",
       mask_of(20, 20,
               [](auto x, auto y) {
                 const bool bar = (x == 9 || x == 10) && y >= 4 && y < 16;
                 const bool beam = (y == 9 || y == 10) && x >= 4 && x < 16;
                 return !(bar || beam);
               }),
       MarkKind::Glyph, true},
      {"corner-to-corner diagonal", mask_of(20, 20, [](auto x, auto y) { return x == y || x == y + 1; }),
       MarkKind::Stroke},
      {"thin vertical bar through the middle", mask_of(20, 20, [](auto x, auto) { return x >= 9 && x < 11; }),
       MarkKind::Stroke},
      {"thick vertical bar is no stroke", mask_of(20, 20, [](auto x, auto) { return x >= 6 && x < 14; }),
       MarkKind::Glyph},
      {"line hugging the left edge is a grid remnant",
       mask_of(20, 20, [](auto x, auto y) { return x == 1 && y >= 2 && y < 18; }), MarkKind::Empty},
      {"rule remnants above a small cross",
       mask_of(12, 12, [](auto x, auto y) { return y < 2 || ((x == 6 || y == 7) && x >= 4 && x < 9 && y >= 5 && y < 10); }),
       MarkKind::Glyph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MarkClass mark = classify_mark(c.mask, 20.0f);
    EXPECT_EQ(mark.kind, c.kind);
    EXPECT_EQ(mark.glyph.has_value(), c.kind == MarkKind::Glyph);
    if (mark.glyph) {
      EXPECT_EQ(mark.glyph->inverted, c.inverted ? 1 : 0);
    }
  }

  // The rule rows are trimmed: the cross reads as it does alone.
  const InkMask cross = mask_of(12, 10, [](auto x, auto y) {
    return (x == 6 || y == 5) && x >= 4 && x < 9 && y >= 3 && y < 8;
  });
  const MarkClass ruled = classify_mark(cases[8].mask, 20.0f), alone = classify_mark(cross, 20.0f);
  ASSERT_TRUE(ruled.glyph && alone.glyph);
  EXPECT_EQ(ruled.glyph->grid, alone.glyph->grid);
  // An inverted mask is never a stroke: a light diagonal on a dark fill.
  const MarkClass light_diagonal =
      classify_mark(mask_of(20, 20, [](auto x, auto y) { return !(x == y || x == y + 1 || x + 1 == y); }), 20.0f);
  EXPECT_NE(light_diagonal.kind, MarkKind::Stroke);
}

// A mask without ink is no mark at any size or pitch, so the cell re-reads
// leave inkless boxes unclassified.
TEST(MarkClass, AMaskWithoutInkIsEmpty) {
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {1, 7}, {4, 4}, {5, 5}, {6, 9}, {14, 14}, {15, 13}, {64, 64}};
  for (const auto& size : sizes) {
    for (const float pitch : {8.0f, 13.0f, 22.0f, 100.0f}) {
      const MarkClass mark = classify_mark(mask_of(size.w, size.h, [](auto, auto) { return false; }), pitch);
      EXPECT_FALSE(mark.marked()) << size.w << "x" << size.h << " at " << pitch;
    }
  }
}

// ---- Symbol charts drawn with a real font ----------------------------------------

// The expected groups: for each symbol, its cells in reading order.
std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> cells_by_symbol(
    const test_support::SymbolChartSpec& spec) {
  std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> out;
  for (std::uint32_t r = 0; r < spec.rows; ++r)
    for (std::uint32_t c = 0; c < spec.cols; ++c) {
      const int s = spec.cells[std::size_t{r} * spec.cols + c];
      if (s >= 0) out[s].push_back({c, r});
    }
  return out;
}

// Every expected symbol's cells form exactly one group.
void expect_groups_match(const std::vector<SymbolGroup>& groups, const test_support::SymbolChartSpec& spec) {
  const auto expected = cells_by_symbol(spec);
  ASSERT_EQ(groups.size(), expected.size());
  for (const auto& entry : expected) {
    const int symbol = entry.first;
    const auto& positions = entry.second;
    const bool found = std::any_of(groups.begin(), groups.end(),
                                   [&](const SymbolGroup& g) { return g.positions == positions; });
    EXPECT_TRUE(found) << "symbol " << symbol << " (" << positions.size() << " cells)";
  }
  for (std::size_t i = 1; i < groups.size(); ++i) EXPECT_GE(groups[i - 1].positions.size(), groups[i].positions.size());
}

TEST(SymbolReading, BlackAndWhiteAndColouredCharts) {
  struct Case {
    const char* name;
    std::vector<char32_t> symbols;
    std::vector<Colour> inks;
    std::vector<Colour> fills;
    std::uint32_t pitch;
  };
  const Case cases[] = {
      {"black symbols on white, 20 px", {U'X', U'O', U'+', U'\u25B2'}, {}, {}, 20},
      {"black symbols on white, 14 px", {U'X', U'O', U'\u25A0'}, {}, {}, 14},
      {"black symbols on pale coloured cells",
       {U'X', U'O', U'+'},
       {},
       {{250, 200, 200}, {200, 250, 200}, {210, 210, 250}},
       20},
      {"coloured inks", {U'X', U'O', U'S'}, {{160, 20, 20}, {20, 100, 20}, {20, 20, 160}}, {}, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SymbolChartSpec spec;
    spec.pitch = c.pitch;
    spec.symbols = c.symbols;
    spec.inks = c.inks;
    spec.fills = c.fills;
    spec.cells = test_support::random_symbol_layout(spec.cols * spec.rows, static_cast<int>(c.symbols.size()), 7, true);
    const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
    auto groups = read_symbols(image, test_support::symbol_chart_lattice(spec), std::nullopt, later());
    ASSERT_TRUE(groups.ok());
    ASSERT_TRUE(groups->has_value());
    expect_groups_match(**groups, spec);
    for (const SymbolGroup& g : **groups) {
      // Ink colours (anti-aliased edges included) come back nearer the ink
      // they were drawn in than the ground under it.
      const auto first = g.positions.front();
      const auto s = static_cast<std::size_t>(spec.cells[std::size_t{first.second} * spec.cols + first.first]);
      const Colour ink = s < c.inks.size() ? c.inks[s] : Colour{0, 0, 0};
      const Colour ground = s < c.fills.size() ? c.fills[s] : spec.paper;
      EXPECT_LT(rgb_distance(g.colour, Rgb{ink[0], ink[1], ink[2]}),
                rgb_distance(g.colour, Rgb{ground[0], ground[1], ground[2]}));
    }
    // The same picture reads the same every time.
    auto again = read_symbols(image, test_support::symbol_chart_lattice(spec), std::nullopt, later());
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ(**again, **groups);
  }
}

TEST(SymbolReading, PitchGlyphCountOverrideAndDeadline) {
  test_support::SymbolChartSpec spec;
  spec.cols = 10;
  spec.rows = 3;
  spec.symbols = {U'X', U'O'};
  // 30 glyph cells, alternating two symbols.
  for (int i = 0; i < 30; ++i) spec.cells.push_back(i % 2);
  const RgbImage image = to_rgb8(test_support::draw_symbol_chart(spec));
  CellLattice lattice = test_support::symbol_chart_lattice(spec);
  auto read = [&](const CellLattice& l, const std::optional<LatticeOverride>& o = std::nullopt) {
    auto groups = read_symbols(image, l, o, later());
    EXPECT_TRUE(groups.ok());
    return groups.ok() ? *groups : std::nullopt;
  };
  const auto thirty = read(lattice);
  ASSERT_TRUE(thirty.has_value());
  EXPECT_EQ(thirty->size(), 2u);

  // 29 glyph cells (one cell left out of the lattice's rows) yield none.
  spec.cells[29] = -1;
  const RgbImage fewer = to_rgb8(test_support::draw_symbol_chart(spec));
  auto none = read_symbols(fewer, lattice, std::nullopt, later());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  CellLattice fine = lattice;
  fine.pitch_x = 11.87f;
  EXPECT_FALSE(read(fine).has_value());

  // An override moves the origin and sets the pitch; cols and rows stay.
  CellLattice shifted = lattice;
  shifted.x0 -= 2;
  shifted.y0 += 3;
  shifted.pitch_x = shifted.pitch_y = 50;
  const auto moved = read(shifted, LatticeOverride{2, -3, lattice.pitch_x, lattice.pitch_y});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, *thirty);

  EXPECT_FALSE(read_symbols(image, lattice, std::nullopt, Deadline::passed_already()).ok());
}

TEST(SymbolReading, ChartFromSymbolGroups) {
  const std::vector<SymbolGroup> groups = {{{{0, 0}, {2, 1}, {1, 0}}, {10, 10, 10}}, {{{0, 1}, {5, 0}}, {200, 0, 0}}};
  const ImageChart chart = chart_from_symbol_groups(groups, Rgb{255, 255, 255}, 6, 2, "DMC");
  const std::vector<FullStitch> expected = {{0, 0, 1, false}, {1, 0, 1, false}, {5, 0, 2, false},
                                            {0, 1, 2, false}, {2, 1, 1, false}};
  EXPECT_EQ(chart.chart.fullstitches.stitch, expected);
  EXPECT_EQ(chart.chart.properties.palettecount, 2u);
  EXPECT_EQ(chart.chart.properties.chartwidth, 6u);
  ASSERT_EQ(chart.chart.palette.palette_item.size(), 3u);
  EXPECT_EQ(chart.chart.palette.palette_item[0].color, "FFFFFF");
  EXPECT_EQ(chart.bindings.size(), 2u);
  EXPECT_EQ(chart.chart.properties.copyright,
            "Extracted from image via auto-detected grid: 6x2; 5 stitch(es), 2 color(s) via symbol clustering "
            "(excluding background #FFFFFF); 2 suggested via nearest-DMC match; no legend OCR yet");

  // A cell listed in two groups gets one stitch, of the first group.
  const std::vector<SymbolGroup> overlapping = {{{{0, 0}, {1, 0}}, {10, 10, 10}}, {{{1, 0}, {2, 0}}, {200, 0, 0}}};
  const ImageChart once = chart_from_symbol_groups(overlapping, Rgb{255, 255, 255}, 3, 1, "DMC");
  EXPECT_EQ(once.chart.fullstitches.stitch,
            (std::vector<FullStitch>{{0, 0, 1, false}, {1, 0, 1, false}, {2, 0, 2, false}}));
  EXPECT_NE(once.chart.properties.copyright.find("3 stitch(es)"), std::string::npos);
}

}  // namespace
}  // namespace velmorin::image

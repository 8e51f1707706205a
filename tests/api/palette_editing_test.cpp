// Palette listing and cluster editing through the loader and the in-place
// edit frame on real OXS files.

#include <optional>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "engine/api/palette_editing.h"
#include "engine/core/palettes.h"

namespace velmorin {
namespace {

using namespace apitest;

// Checks palette listing and the add, remove, update and rebind edits from end to end. Charts are
// built in memory, saved by ChartFile and edited through their path; the tests then compare the
// returned value with expectations and read the file again to see what was stored. Stitches refer
// to palette rows by index, so removing a row must also move or delete its stitches, while
// rebinding changes rows and leaves stitches alone. The refusal tests pin down which check comes
// first and that a refused edit leaves the file untouched.
PaletteItem item(std::uint32_t index, const std::string& number, const std::string& color,
                 const std::string& symbol) {
  PaletteItem out = thread(index, color);
  out.number = number;
  out.symbol = symbol;
  return out;
}

// The direction is fixed at 1, since these tests select stitches by palette index. An absent p2
// means a stitch of one colour, which is not the same as two equal indices.
PartStitch part(std::uint32_t x, std::uint32_t y, std::uint32_t p1, std::optional<std::uint32_t> p2,
                bool marked = false) {
  PartStitch s;
  s.x = x;
  s.y = y;
  s.palindex1 = p1;
  s.palindex2 = p2;
  s.direction = 1;
  s.marked = marked;
  return s;
}

// Only the end point is set; the start keeps the default of Backstitch.
Backstitch back(std::uint32_t palindex, bool marked) {
  Backstitch s;
  s.x2 = 1;
  s.y2 = 1;
  s.palindex = palindex;
  s.marked = marked;
  return s;
}

Ornament knot(std::uint32_t palindex, bool marked) {
  Ornament o;
  o.objecttype = "knot";
  o.x1 = 1;
  o.y1 = 1;
  o.palindex = palindex;
  o.marked = marked;
  return o;
}

// Index -> (stitch count, marked count) of a listing.
std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> counts_of(
    const std::vector<PaletteEntry>& entries) {
  // Keeps the order of the listing, so one comparison checks the counts, the rows present and
  // their sequence.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> out;
  for (const PaletteEntry& e : entries) out.emplace_back(e.palindex, e.stitch_count, e.marked_count);
  return out;
}

// A chart using every stitch kind: index 1 in full, part and back stitches,
// index 2 as the second colour of a part stitch and a knot, index 9 (no row)
// in a full stitch.
Chart every_kind_chart() {
  Chart chart = blank_chart(5, 5);
  // A row that no stitch uses. Its colour has a hash and lower-case digits to show that the
  // listing cleans it up.
  chart.palette.palette_item.push_back(item(3, "DMC 3", "#ab12cd", "Z"));
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 1, true), full(2, 0, 9)};
  // The list is optional and has to be created before it is filled; the back stitches and
  // ornaments below need the same step.
  chart.partstitches.emplace();
  // Covers the three shapes of a part stitch: two different indices, the same index twice, and no
  // second index.
  chart.partstitches->partstitch = {part(0, 1, 1, 2, true), part(1, 1, 1, 1), part(2, 1, 2, std::nullopt)};
  chart.backstitches.emplace();
  chart.backstitches->backstitch = {back(1, true)};
  chart.ornaments_inc_knots_and_beads.emplace();
  chart.ornaments_inc_knots_and_beads->object = {knot(2, false)};
  return chart;
}

TEST(ListPalette, CountsEveryStitchKindPerIndex) {
  ChartFile file(every_kind_chart());
  auto listed = list_palette(file.path, 0, "DMC");
  ASSERT_TRUE(listed.ok()) << listed.error();
  // 1: two full, two part (the one with equal indices once), one back stitch;
  //    marked: one full, the two-colour part stitch, the back stitch.
  // 2: the second colour of a part stitch, a part stitch and a knot.
  using Row = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  // Rows without stitches are listed with zeros. Index 9 has a stitch but no palette row, so it
  // gets no entry.
  EXPECT_EQ(counts_of(*listed), (std::vector<Row>{{0, 0, 0}, {1, 5, 3}, {2, 3, 1}, {3, 0, 0}}));
  EXPECT_EQ((*listed)[3].hex, "AB12CD");
  EXPECT_EQ((*listed)[3].number, "DMC 3");
  EXPECT_EQ((*listed)[3].symbol, "Z");
}

TEST(ListPalette, ListsRowsSharingAnIndexWithTheSameCounts) {
  Chart chart = blank_chart(5, 5);
  // The blank chart already has rows 0, 1 and 2, so this second row for index 1 lands at position
  // 3.
  chart.palette.palette_item.push_back(item(1, "DMC 1", "000000", "Q"));
  chart.fullstitches.stitch = {full(0, 0, 1)};
  ChartFile file(chart);
  auto listed = list_palette(file.path, 0, "DMC");
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Stops the test here if rows were folded together, because position 3 is read below.
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[1].stitch_count, 1u);
  EXPECT_EQ((*listed)[3].stitch_count, 1u);
}

TEST(ListPalette, PassesLoaderErrorsThrough) {
  ScratchDir dir;
  auto listed = list_palette(dir.file("missing.oxs"), 0, "DMC");
  ASSERT_FALSE(listed.ok());
  // A position of 0 means the message starts with this text; what follows is left open.
  EXPECT_EQ(listed.error().rfind("[io_error] cannot access ", 0), 0u) << listed.error();
}

TEST(AddCluster, StoresTheTablesThreadUnderTheNextIndex) {
  ChartFile file(blank_chart(3, 3));
  // Brand, code and symbol are trimmed, and brand and code are matched without regard to case. The
  // stored number uses the table's spelling, so " dmc " and " b5200 " become DMC B5200.
  auto added = add_cluster(file.path, " dmc ", " b5200 ", "  x ");
  ASSERT_TRUE(added.ok()) << added.error();
  // The blank palette ends at index 2, so the new row gets 3.
  EXPECT_EQ(*added, 3u);
  const Chart after = read_chart(file.path);
  ASSERT_EQ(after.palette.palette_item.size(), 4u);
  const PaletteItem& created = after.palette.palette_item.back();
  EXPECT_EQ(created.index, 3u);
  EXPECT_EQ(created.number, "DMC B5200");
  EXPECT_EQ(created.name, "Snow White");
  EXPECT_EQ(created.color, "FFFFFF");
  EXPECT_EQ(created.strands, 2u);
  EXPECT_EQ(created.symbol, "x");
  // The separate back stitch colour and strand count stay unset rather than being copied from the
  // thread.
  EXPECT_FALSE(created.bscolor.has_value());
  EXPECT_FALSE(created.bsstrands.has_value());
  EXPECT_EQ(after.properties, blank_chart(3, 3).properties);
}

TEST(AddCluster, NeverFillsGapsBelowTheLargestIndex) {
  Chart empty = blank_chart(3, 3);
  empty.palette.palette_item.clear();
  ChartFile first(empty);
  // Even an empty palette starts at 1, because index 0 belongs to the cloth.
  EXPECT_EQ(*add_cluster(first.path, "DMC", "310", "a"), 1u);

  Chart gappy = blank_chart(3, 3);
  // Leaves 3 and 4 free below 5; the next index is still 6.
  gappy.palette.palette_item.push_back(item(5, "DMC 5", "000000", "e"));
  ChartFile file(gappy);
  EXPECT_EQ(*add_cluster(file.path, "DMC", "310", "f"), 6u);
  // The next index comes from the rows present, not from a remembered counter. With 6 and 5 gone
  // the largest is 2, so 3 is handed out and an index can be used again after removal.
  ASSERT_TRUE(remove_cluster(file.path, 6, std::nullopt).ok());
  ASSERT_TRUE(remove_cluster(file.path, 5, std::nullopt).ok());
  EXPECT_EQ(*add_cluster(file.path, "DMC", "310", "g"), 3u);
}

TEST(AddCluster, RefusesWithoutWriting) {
  Chart full_palette = blank_chart(3, 3);
  // The largest 32-bit value. One more would wrap to 0, the index of the cloth, so the call has to
  // refuse.
  full_palette.palette.palette_item.push_back(item(4294967295u, "DMC 1", "000000", "M"));
  struct Case {
    const char* name;
    Chart chart;
    const char* brand;
    const char* code;
    const char* symbol;
    const char* error;
  };
  // The brand and code errors quote the input with its spaces, while the symbol error quotes the
  // trimmed symbol: " B " is reported as 'B'.
  const Case cases[] = {
      {"blank symbol", blank_chart(3, 3), "DMC", "310", " \t ", "symbol cannot be empty"},
      {"symbol in use", blank_chart(3, 3), "DMC", "310", " B ", "symbol 'B' is already in use by another cluster"},
      {"unknown brand", blank_chart(3, 3), " Nope ", "310", "y", "unknown brand ' Nope '"},
      {"code not in the brand", blank_chart(3, 3), " dmc ", " 9999 ", "y", "brand ' dmc ' has no code ' 9999 '"},
      {"largest index", full_palette, "DMC", "310", "y", "[not_an_oxs] palette index overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, so an unwanted write is pinned to the case that made it.
    ChartFile file(c.chart);
    auto added = add_cluster(file.path, c.brand, c.code, c.symbol);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), c.error);
    EXPECT_TRUE(file.untouched());
  }
  // The same letter in the other case is another symbol.
  ChartFile file(blank_chart(3, 3));
  EXPECT_TRUE(add_cluster(file.path, "DMC", "310", "b").ok());
}

TEST(AddCluster, ChecksTheSymbolBeforeReadingTheFile) {
  ScratchDir dir;
  // Both the symbol and the path are bad here, and the symbol error wins.
  auto added = add_cluster(dir.file("missing.oxs"), "DMC", "310", "");
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "symbol cannot be empty");
}

TEST(RemoveCluster, MergeMovesEveryStitchKindKeepingMarks) {
  ChartFile file(every_kind_chart());
  // The second index is the row that takes over the stitches. The returned listing already shows
  // the palette after the edit, without row 2.
  auto removed = remove_cluster(file.path, 2, 1u);
  ASSERT_TRUE(removed.ok()) << removed.error();
  using Row = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  // Index 1 gains the part stitch as its second colour (still once, its two
  // indices now equal), the part stitch of 2 and the knot.
  EXPECT_EQ(counts_of(*removed), (std::vector<Row>{{0, 0, 0}, {1, 7, 3}, {3, 0, 0}}));
  const Chart after = read_chart(file.path);
  // This stitch used 1 and 2. Its second index is replaced, giving 1 twice, and its mark survives.
  EXPECT_EQ(after.partstitches->partstitch[0], part(0, 1, 1, 1, true));
  // A missing second index stays missing; the merge must not fill it in.
  EXPECT_EQ(after.partstitches->partstitch[2], part(2, 1, 1, std::nullopt));
  EXPECT_EQ(after.ornaments_inc_knots_and_beads->object[0].palindex, 1u);
}

TEST(RemoveCluster, WithoutMergeDeletesEveryStitchUsingTheIndex) {
  ChartFile file(every_kind_chart());
  // Without a merge target the stitches are deleted along with the row.
  auto removed = remove_cluster(file.path, 2, std::nullopt);
  ASSERT_TRUE(removed.ok()) << removed.error();
  const Chart after = read_chart(file.path);
  // Both part stitches touching 2 go, the one whose second index only is 2
  // included; the knot goes; the stitches of 1 and 9 stay in order.
  EXPECT_EQ(after.partstitches->partstitch, std::vector<PartStitch>{part(1, 1, 1, 1)});
  // The list stays in the chart and is empty, rather than disappearing with its last ornament.
  EXPECT_TRUE(after.ornaments_inc_knots_and_beads->object.empty());
  EXPECT_EQ(after.fullstitches.stitch.size(), 3u);
  EXPECT_EQ(after.palette.palette_item.size(), 3u);
}

TEST(RemoveCluster, RemovesEveryRowWithTheIndex) {
  Chart chart = blank_chart(3, 3);
  // Two rows now carry index 2. Both have to go, taking the palette from four rows to two.
  chart.palette.palette_item.push_back(item(2, "DMC 2", "000000", "W"));
  ChartFile file(chart);
  auto removed = remove_cluster(file.path, 2, std::nullopt);
  ASSERT_TRUE(removed.ok()) << removed.error();
  ASSERT_EQ(removed->size(), 2u);
  EXPECT_EQ((*removed)[1].palindex, 1u);
}

TEST(RemoveCluster, RefusesWithoutWriting) {
  struct Case {
    const char* name;
    std::uint32_t palindex;
    std::optional<std::uint32_t> merge_into;
    const char* error;
  };
  // When both indices are missing, as with 8 into 7, the merge target is the one reported. Merging
  // a row into itself is refused, since the target would vanish with the removal.
  const Case cases[] = {
      {"the cloth", 0, std::nullopt, "cannot remove cloth (palindex 0)"},
      {"merge target missing before the removed", 8, 7u, "merge_into palindex 7 doesn't exist in this chart"},
      {"no such row", 8, std::nullopt, "no palette item with palindex 8"},
      {"merge into itself", 1, 1u, "[bad_option] merge_into palindex 1 is the palindex being removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(every_kind_chart());
    auto removed = remove_cluster(file.path, c.palindex, c.merge_into);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), c.error);
    EXPECT_TRUE(file.untouched());
  }
}

TEST(UpdateCluster, AppliesEachGivenOption) {
  struct Case {
    const char* name;
    std::uint32_t palindex;
    std::optional<std::string> brand_code, symbol, name_text, hex;
    const char* number;
    const char* stored_name;
    const char* color;
    const char* stored_symbol;
  };
  // The brand code supplies number, name and colour, and a name or hex given beside it overrides
  // the table's value. Hex is stripped of hashes and put in upper case but not checked, so ##zq is
  // stored as ZQ. A symbol is stored untrimmed, unlike in add_cluster. The cloth can be changed
  // here although it cannot be removed.
  const Case cases[] = {
      {"brand code with a name", 1, " DMC  310 ", std::nullopt, "Night", std::nullopt, "DMC 310", "Night", "000000",
       "B"},
      {"brand code alone", 1, "anchor 403", std::nullopt, std::nullopt, std::nullopt, "Anchor 403", "Black", "121312",
       "B"},
      {"brand code with a hex", 1, "DMC 310", std::nullopt, std::nullopt, "#ff00aa", "DMC 310", "Black", "FF00AA",
       "B"},
      {"hex unchecked", 1, std::nullopt, std::nullopt, std::nullopt, "##zq", "DMC 301", "thread 1", "ZQ", "B"},
      {"symbol as given", 1, std::nullopt, " ", std::nullopt, std::nullopt, "DMC 301", "thread 1", "FF0000", " "},
      {"the cloth", 0, std::nullopt, std::nullopt, "Aida", std::nullopt, "cloth", "Aida", "FFFFFF", ""},
      {"nothing given", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DMC 302", "thread 2", "0000FF",
       "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(blank_chart(3, 3));
    auto updated = update_cluster(file.path, c.palindex, c.brand_code, c.symbol, c.name_text, c.hex);
    ASSERT_TRUE(updated.ok()) << updated.error();
    const Chart after = read_chart(file.path);
    const PaletteItem* changed = find_palette_item(after.palette, c.palindex);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->number, c.number);
    EXPECT_EQ(changed->name, c.stored_name);
    EXPECT_EQ(changed->color, c.color);
    EXPECT_EQ(changed->symbol, c.stored_symbol);
    // Using the index as a position works because the blank chart's rows 0, 1 and 2 stand in that
    // order.
    EXPECT_EQ((*updated)[c.palindex].hex, c.color);
    // Holds for the case with nothing given too: a successful update writes the file even if no
    // field changes.
    EXPECT_NE(mtime_ns(file.path), file.mtime);
  }
}

TEST(UpdateCluster, RefusesWithoutWriting) {
  struct Case {
    const char* name;
    std::uint32_t palindex;
    std::optional<std::string> brand_code;
    const char* error;
  };
  // The code is trimmed and then split at the first space, so DMC310 has nothing to split on, and
  // a brand name of two words is cut to its first. The brand and number errors quote the split
  // parts, while the missing space error quotes the whole input.
  const Case cases[] = {
      {"brand code without a space", 1, " DMC310 ", "brand_code ' DMC310 ' must be '<brand> <number>'"},
      {"brand names end at the first space", 1, "Mill Hill 00123", "unknown brand 'Mill'"},
      {"code not in the brand", 1, " DMC  zz9 ", "brand 'DMC' has no code 'zz9'"},
      {"brand checked before the row", 8, "Nope 1", "unknown brand 'Nope'"},
      {"no such row", 8, std::nullopt, "no palette item with palindex 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(blank_chart(3, 3));
    auto updated = update_cluster(file.path, c.palindex, c.brand_code, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error(), c.error);
    EXPECT_TRUE(file.untouched());
  }
}

TEST(RebindPaletteToBrand, ConvertsDmcNumbersAndMatchesTheRestByColour) {
  Chart chart = blank_chart(3, 3);
  chart.palette.palette_item = {
      item(0, "cloth", "FFFFFF", ""),
      item(1, "DMC 310", "FF0000", "A"),           // converted: Anchor 403, not its colour
      item(2, "Madeira 2402", "#FFFFFF", "B"),     // another brand: by colour
      item(3, "DMC 3865", "zzzzzz", "C"),          // converted: Anchor 2
      item(4, "Cosmo 100", "not a colour", "D"),   // no conversion, colour unreadable: kept
      item(5, "DMCB5200", "FFFFFF", "E"),          // no space after DMC: code B5200, Anchor 1
  };
  // Strands and back stitch colour describe how the row is used, not which thread it is, so they
  // must survive the rebinding.
  chart.palette.palette_item[1].strands = 3;
  chart.palette.palette_item[1].bscolor = "00FF00";
  chart.fullstitches.stitch = {full(0, 0, 1)};
  ChartFile file(chart);
  auto rebound = rebind_palette_to_brand(file.path, " anchor ");
  ASSERT_TRUE(rebound.ok()) << rebound.error();
  const Chart after = read_chart(file.path);
  const auto& items = after.palette.palette_item;
  // The cloth is skipped, although its white would match a thread by colour.
  EXPECT_EQ(items[0], chart.palette.palette_item[0]);
  EXPECT_EQ(items[1].number, "Anchor 403");
  EXPECT_EQ(items[1].name, "Black");
  // The row was red before. Taking the black of Anchor 403 shows that a converted number decides
  // and the old colour plays no part.
  EXPECT_EQ(items[1].color, "121312");
  EXPECT_EQ(items[1].strands, 3u);
  EXPECT_EQ(items[1].bscolor, "00FF00");
  EXPECT_EQ(items[1].symbol, "A");
  EXPECT_EQ(items[2].number, "Anchor 1");
  // The colour zzzzzz cannot be read, but converting the number never needs it.
  EXPECT_EQ(items[3].number, "Anchor 2");
  // Neither way gives a match, so the row keeps all its fields and the call as a whole still
  // succeeds.
  EXPECT_EQ(items[4], chart.palette.palette_item[4]);
  EXPECT_EQ(items[5].number, "Anchor 1");
  // Indices do not change when threads are replaced, so the stitches need no edit.
  EXPECT_EQ(after.fullstitches, chart.fullstitches);
}

TEST(RebindPaletteToBrand, MatchesByColourWhenTheConvertedCodeIsNotInTheTable) {
  Chart chart = blank_chart(3, 3);
  // The Sullivans code of DMC 310 is not among the Sullivans threads.
  chart.palette.palette_item = {item(0, "cloth", "FFFFFF", ""), item(1, "DMC 310", "000000", "A")};
  ChartFile file(chart);
  ASSERT_TRUE(rebind_palette_to_brand(file.path, "Sullivans").ok());
  const Chart after = read_chart(file.path);
  const PaletteItem& rebound = after.palette.palette_item[1];
  const ThreadPalette* sullivans = find_thread_palette("Sullivans");
  ASSERT_NE(sullivans, nullptr);
  // The expected thread is looked up with the engine's own search for the row's colour, so the
  // test does not depend on a particular code in the table.
  const auto nearest = nearest_palette_entry(*sullivans, Rgb{0, 0, 0});
  ASSERT_TRUE(nearest.has_value());
  EXPECT_EQ(rebound.number, "Sullivans " + std::string(nearest->code));
}

TEST(RebindPaletteToBrand, ToDmcGoesByColourForEveryRow) {
  Chart chart = blank_chart(3, 3);
  // A DMC number paired with white on purpose: keeping the number would leave DMC 310, while
  // matching by colour gives B5200.
  chart.palette.palette_item = {item(0, "cloth", "FFFFFF", ""), item(1, "DMC 310", "FFFFFF", "A")};
  ChartFile file(chart);
  ASSERT_TRUE(rebind_palette_to_brand(file.path, "DMC").ok());
  EXPECT_EQ(read_chart(file.path).palette.palette_item[1].number, "DMC B5200");
}

TEST(RebindPaletteToBrand, RefusesAnUnknownBrand) {
  ChartFile file(blank_chart(3, 3));
  auto rebound = rebind_palette_to_brand(file.path, "Nope ");
  ASSERT_FALSE(rebound.ok());
  EXPECT_EQ(rebound.error(), "unknown brand 'Nope '");
  EXPECT_TRUE(file.untouched());
}

TEST(ClusterEditing, AcceptsOnlyOxsFiles) {
  const std::string refusal =
      "editor APIs require an .oxs file (got '.png'). Run convert_to_oxs first to materialise an editable copy.";
  // The content is a valid OXS chart and only the name ends in .png, so the refusal rests on the
  // extension.
  ChartFile png(blank_chart(3, 3), "rose.png");
  // The symbol is empty as well, so the extension check must come before the symbol check. The
  // next call does the same with the cloth, which could not be removed anyway.
  EXPECT_EQ(add_cluster(png.path, "DMC", "310", "").error(), refusal);
  EXPECT_EQ(remove_cluster(png.path, 0, std::nullopt).error(), refusal);
  EXPECT_EQ(update_cluster(png.path, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt).error(), refusal);
  EXPECT_EQ(rebind_palette_to_brand(png.path, "DMC").error(), refusal);
  EXPECT_TRUE(png.untouched());
}

TEST(ParseHexColor, ReadsSixDigitsAfterHashesAndSpace) {
  struct Case {
    const char* text;
    std::optional<Rgb> colour;
    const char* error;
  };
  // Hashes in front and white space around the digits are dropped, then pairs are read as red,
  // green and blue: 102030 gives 16, 32, 48. The accented letter takes two bytes, so that text has
  // six bytes but is refused as not ASCII. Its literal is split so that the zeros do not join the
  // hex escape. Errors quote the text as given and name the channel with the bad pair.
  const Case cases[] = {
      {"#0a0B0c", Rgb{10, 11, 12}, ""},
      {"##FFFFFF", Rgb{255, 255, 255}, ""},
      {" 102030\t", Rgb{16, 32, 48}, ""},
      {"#0a0b0", std::nullopt, "hex color must be 6 ASCII hex digits, got '#0a0b0'"},
      {"", std::nullopt, "hex color must be 6 ASCII hex digits, got ''"},
      {"\xc3\xa9" "0000", std::nullopt, "hex color must be 6 ASCII hex digits, got '\xc3\xa9" "0000'"},
      {"g00000", std::nullopt, "invalid hex byte in 'g00000' (red)"},
      {"#00g000", std::nullopt, "invalid hex byte in '#00g000' (green)"},
      {"00000+", std::nullopt, "invalid hex byte in '00000+' (blue)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_hex_color(c.text);
    // A colour in the row means success is expected; otherwise the error text is compared.
    if (c.colour) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(*parsed, *c.colour);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace velmorin

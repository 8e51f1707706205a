/*
 * Checks how a chart's palette is matched against the thread stash, using real files in a test
 * data directory. A chart is written as OXS and threads are put in the inventory, then one call
 * must give a status row per palette entry in palette order. A second test fixes the order of
 * work: the chart is loaded before the stash is read.
 */
#include "engine/api/stash_matching.h"

#include <gtest/gtest.h>

#include "engine/core/oxs.h"
#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

// Index 0 is the cloth and gets no symbol. Threads get a letter from their index: 1 gives "B", 2
// gives "C".
PaletteItem palette_thread(uint32_t index, std::string number, std::string color) {
  PaletteItem item;
  item.index = index;
  item.number = std::move(number);
  item.name = "thread " + std::to_string(index);
  item.color = std::move(color);
  item.symbol = index == 0 ? "" : std::string(1, static_cast<char>('A' + index));
  return item;
}

class StashMatching : public test_support::DataDirTest {};

TEST_F(StashMatching, MatchesTheChartsPaletteInPaletteOrder) {
  Chart chart;
  chart.properties.chartwidth = 2;
  chart.properties.chartheight = 2;
  chart.palette.palette_item = {palette_thread(0, "cloth", "FFFFFF"), palette_thread(1, "DMC 310", "000000"),
                                palette_thread(2, "Weeks Dye Works 1234", "884422"),
                                palette_thread(3, "DMC 666", "FF0000")};
  chart.properties.palettecount = 4;
  auto text = write_oxs_string(chart);
  ASSERT_TRUE(text.ok());
  const auto path = dir() / "chart.oxs";
  test_support::write_file(path, *text);

  // Stored as "dmc" but matched with the chart's "DMC 310", so brand case is ignored. One skein
  // against a threshold of 2 makes it low.
  InventoryItem black;
  black.brand = "dmc";
  black.code = "310";
  black.quantity_skeins = 1;
  black.low_stock_threshold = 2;
  ASSERT_TRUE(inventory_upsert(black).ok());
  InventoryItem wanted;
  wanted.brand = "Weeks Dye Works";
  wanted.code = "1234";
  wanted.quantity_skeins = 5;
  // Five skeins are stored, yet the wishlist flag makes the row count as wanted, not owned.
  wanted.wishlist = true;
  ASSERT_TRUE(inventory_upsert(wanted).ok());

  auto rows = inventory_match_palette(path.string(), 0, "DMC");
  ASSERT_TRUE(rows.ok()) << rows.error();
  const std::vector<PaletteInventoryStatus> expected = {
      {0, false, false, false, 0}, {1, true, true, false, 1}, {2, false, false, true, 5}, {3, false, false, false, 0}};
  EXPECT_EQ(*rows, expected);
}

TEST_F(StashMatching, ReturnsTheLoadersErrorBeforeReadingTheStash) {
  test_support::write_file(dir() / "inventory.json", "");  // a damaged stash must not be what is reported
  auto rows = inventory_match_palette((dir() / "missing.oxs").string(), 0, "DMC");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().rfind("[io_error]", 0), 0u) << rows.error();
  EXPECT_EQ(rows.error().find("inventory"), std::string::npos) << rows.error();
}

}  // namespace
}  // namespace velmorin

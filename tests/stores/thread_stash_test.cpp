/*
 * Tests the thread stash at two levels. The first tests call the list functions directly on
 * vectors in memory: merging an added thread, replacing, removing, and matching palette entries.
 * The ThreadStash tests then go through the inventory functions, which load inventory.json from a
 * temporary data directory, apply a change and save the list, with the clock held still. Much of
 * their attention goes to what must not happen: no write when nothing changed, no damage to a file
 * that cannot be read, and no lost update between threads.
 */
#include "engine/stores/thread_stash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/stores/store_files.h"
#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The fields not set here keep their defaults, and the merge tests rely on that: the time of such
// an item is 0 and its threshold is 0.
InventoryItem thread(std::string brand, std::string code, double quantity) {
  InventoryItem item;
  item.brand = std::move(brand);
  item.code = std::move(code);
  item.quantity_skeins = quantity;
  return item;
}

PaletteItem palette(uint32_t index, std::string number) {
  PaletteItem entry;
  entry.index = index;
  entry.number = std::move(number);
  return entry;
}

// Fills nearly all fields with a value that differs from the default, so a merge that wrongly
// overwrites or drops one of them is noticed.
InventoryItem stored_310() {
  InventoryItem item = thread("DMC", "310", 1.5);
  item.name = "Black";
  item.color_hex = "000000";
  item.storage_location = "Box 1";
  item.low_stock_threshold = 2;
  item.notes = "old notes";
  item.updated_at_epoch = 5;
  return item;
}

TEST(StashMerge, AddFollowsTheMergeRules) {
  struct Case {
    const char* what;
    InventoryItem added;
    bool changed;
    std::vector<InventoryItem> expected;
  };
  // Takes the item by value, so the edit changes a copy and the shared base stays as it is for the
  // other rows.
  auto with = [](InventoryItem item, auto&& edit) {
    edit(item);
    return item;
  };
  const InventoryItem base = stored_310();
  // The stored thread has 1.5 skeins: adding 1 gives 2.5, and taking 2 away would give -0.5 and is
  // held at 0. The merged thread takes the time of the added item, which is why rows without an
  // explicit time expect 0.
  const Case cases[] = {
      {"keys ignore ASCII case and keep the stored spelling", with(thread("dmc", "310", 1), [](auto& i) { i.updated_at_epoch = 9; }),
       true, {with(base, [](auto& i) { i.quantity_skeins = 2.5; i.updated_at_epoch = 9; })}},
      {"a leading space makes another key", thread(" DMC", "310", 1), true,
       {base, thread(" DMC", "310", 1)}},
      {"removing skeins stops at zero", thread("DMC", "310", -2), true,
       {with(base, [](auto& i) { i.quantity_skeins = 0; i.updated_at_epoch = 0; })}},
      {"a new thread with a negative quantity is dropped", thread("DMC", "321", -2), false, {base}},
      {"a name or colour is only filled in", with(thread("DMC", "310", 0), [](auto& i) { i.name = "New"; i.color_hex = "111111"; }),
       true, {with(base, [](auto& i) { i.updated_at_epoch = 0; })}},
      {"location and notes replace when given",
       with(thread("DMC", "310", 0), [](auto& i) { i.storage_location = "Drawer"; i.notes = "new"; }), true,
       {with(base, [](auto& i) { i.storage_location = "Drawer"; i.notes = "new"; i.updated_at_epoch = 0; })}},
      {"a threshold replaces only above zero", with(thread("DMC", "310", 0), [](auto& i) { i.low_stock_threshold = 3; }), true,
       {with(base, [](auto& i) { i.low_stock_threshold = 3; i.updated_at_epoch = 0; })}},
      {"a zero threshold keeps the stored one", thread("DMC", "310", 0), true,
       {with(base, [](auto& i) { i.updated_at_epoch = 0; })}},
  };
  for (const Case& c : cases) {
    std::vector<InventoryItem> items{base};
    // The result tells the caller whether there is anything to save. Adding zero skeins to a known
    // thread still counts as a change, since its time is updated; a dropped new thread does not.
    EXPECT_EQ(inventory_merge_add(items, c.added), c.changed) << c.what;
    EXPECT_EQ(items, c.expected) << c.what;
  }
}

TEST(StashMerge, WishlistFlagFollowsTheAddedItem) {
  struct Case {
    bool stored_wish;
    double quantity;
    bool added_wish;
    bool expected;
  };
  // Adding a wished-for thread sets the flag whatever the quantity. Otherwise gaining skeins
  // clears it, as the thread has now been obtained, and a quantity of zero leaves it set.
  const Case cases[] = {
      {true, 0, false, true}, {true, 1, false, false}, {false, 0, true, true},
      {false, 5, true, true}, {false, -1, false, false},
  };
  for (const Case& c : cases) {
    std::vector<InventoryItem> items{stored_310()};
    items[0].wishlist = c.stored_wish;
    InventoryItem added = thread("DMC", "310", c.quantity);
    added.wishlist = c.added_wish;
    inventory_merge_add(items, added);
    EXPECT_EQ(items[0].wishlist, c.expected) << c.stored_wish << " " << c.quantity << " " << c.added_wish;
  }
}

TEST(StashLists, UpsertReplacesInPlaceAndRemoveTakesEveryMatch) {
  std::vector<InventoryItem> items{thread("Anchor", "1", 1), stored_310(), thread("DMC", "321", 1)};
  InventoryItem replacement = thread("dmc", "310", -1);
  // Upsert returns false when it replaced a thread and true when it appended one. The key is
  // matched without regard to case, but the new spelling "dmc" is what remains in the list.
  EXPECT_FALSE(upsert_inventory_item(items, replacement));
  EXPECT_EQ(items[1], replacement);
  EXPECT_TRUE(upsert_inventory_item(items, thread("DMC", "3865", 1)));
  EXPECT_EQ(items.back().code, "3865");

  // Pushed past the upsert to create a duplicate key. The list then holds five threads, and one
  // removal has to take both 310 entries and leave three.
  items.push_back(thread("DMC", "310", 4));
  EXPECT_TRUE(remove_inventory_item(items, "DMC", "310"));
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(find_inventory_item(items, "DMC", "310"), nullptr);
  EXPECT_FALSE(remove_inventory_item(items, "DMC", "310"));
}

TEST(StashMatching, SplitsPaletteNumbersAtTheLastSpace) {
  struct Case {
    const char* number;
    const char* brand;
    const char* code;
  };
  // The split looks for the last plain space and then trims the brand. In " DMC  310 " that space
  // is the trailing one, so the code is empty. A tab does not split, but wider white space is
  // trimmed from the ends, as the em space after "Anchor" shows. The literal before "DMC" is split
  // so that its "D" is not read as a hex digit.
  const Case cases[] = {
      {"DMC 310", "DMC", "310"},
      {"Weeks Dye Works 1234", "Weeks Dye Works", "1234"},
      {"310", "", "310"},
      {" DMC  310 ", "DMC  310", ""},
      {"\xC2\xA0" "DMC\t310", "", "DMC\t310"},
      {"Anchor\xE2\x80\x83 403", "Anchor", "403"},
  };
  for (const Case& c : cases) {
    const auto [brand, code] = split_palette_number(c.number);
    EXPECT_EQ(brand, c.brand) << c.number;
    EXPECT_EQ(code, c.code) << c.number;
  }
}

TEST(StashMatching, StatusOfEachPaletteEntry) {
  std::vector<InventoryItem> items{thread("DMC", "310", 3), thread("Weeks Dye Works", "1234", 1),
                                   thread("", "99", 2), thread("DMC", "321", 5), thread("DMC", "666", 1)};
  // Stock equal to the threshold is the edge case: three skeins with a threshold of 3 are not yet
  // low, while one skein with a threshold of 2 is.
  items[0].low_stock_threshold = 3;
  items[1].low_stock_threshold = 2;
  items[3].wishlist = true;
  items[4].quantity_skeins = 0;
  struct Case {
    PaletteItem entry;
    PaletteInventoryStatus status;
  };
  // The flags stand for in stock, low and on the wishlist. Entry 0 gets an empty status even
  // though its number is in the stash. A thread on the wishlist reports its 5 skeins but does not
  // count as in stock, and a thread with no skeins looks the same as an unknown one.
  const Case cases[] = {
      {palette(0, "DMC 310"), {0, false, false, false, 0}},
      {palette(1, "dmc 310"), {1, true, false, false, 3}},
      {palette(2, "Weeks Dye Works 1234"), {2, true, true, false, 1}},
      {palette(3, "99"), {3, true, false, false, 2}},
      {palette(4, "DMC 321"), {4, false, false, true, 5}},
      {palette(5, "DMC 666"), {5, false, false, false, 0}},
      {palette(6, "DMC 000"), {6, false, false, false, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(palette_inventory_status(c.entry, items), c.status) << c.entry.number;
}

class ThreadStash : public test_support::DataDirTest {
 protected:
  fs::path stash_path() const { return dir() / "inventory.json"; }
  // As a member it lives as long as the test object, and its destructor puts the previous clock
  // back before the next test begins.
  test_support::FixedClock m_clock;
};

TEST_F(ThreadStash, FirstAddWritesTheStashWithTheClockTime) {
  InventoryItem item = thread("DMC", "310", 2);
  item.name = "Black";
  // This time must not survive, since the add stamps the item with the store's clock.
  item.updated_at_epoch = 12345;
  auto items = inventory_add(item);
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].updated_at_epoch, test_support::kFixedSeconds);
  // Compares the whole file to fix the order of the keys, the two-space indent, the ".0" on whole
  // doubles and the missing newline at the end. Other readers of the file may depend on any of
  // these.
  EXPECT_EQ(read_file(stash_path()),
            "{\n  \"version\": 1,\n  \"items\": [\n    {\n"
            "      \"brand\": \"DMC\",\n      \"code\": \"310\",\n      \"name\": \"Black\",\n"
            "      \"color_hex\": \"\",\n      \"quantity_skeins\": 2.0,\n      \"storage_location\": \"\",\n"
            "      \"low_stock_threshold\": 0.0,\n      \"notes\": \"\",\n      \"wishlist\": false,\n"
            "      \"updated_at_epoch\": 1700000000\n    }\n  ]\n}");
  EXPECT_EQ(*inventory_list(), *items);
}

TEST_F(ThreadStash, DroppedAddsAndAbsentRemovalsWriteNothing) {
  auto items = inventory_add(thread("DMC", "310", -2));
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  // Dropping the add must not leave an empty stash file behind, and removing from a stash that has
  // no file yet succeeds in the same way.
  EXPECT_FALSE(fs::exists(stash_path()));
  items = inventory_remove("DMC", "310");
  ASSERT_TRUE(items.ok());
  EXPECT_FALSE(fs::exists(stash_path()));

  ASSERT_TRUE(inventory_add(thread("DMC", "310", 1)).ok());
  const auto before = read_file(stash_path());
  // The time is compared as well as the text, because writing the same content again would leave
  // the text equal.
  const auto mtime = fs::last_write_time(stash_path());
  items = inventory_remove("DMC", "999");
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(fs::last_write_time(stash_path()), mtime);
  EXPECT_EQ(read_file(stash_path()), before);
}

TEST_F(ThreadStash, UpsertStoresTheItemAsGiven) {
  ASSERT_TRUE(inventory_add(thread("DMC", "310", 3)).ok());
  ASSERT_TRUE(inventory_add(thread("DMC", "321", 3)).ok());
  // Unlike an add, this replaces the thread without merging: the negative quantity is kept, the
  // brand takes the new spelling, and the thread stays in first place.
  auto items = inventory_upsert(thread("dmc", "310", -1));
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].brand, "dmc");
  EXPECT_EQ((*items)[0].quantity_skeins, -1);
  EXPECT_EQ(*inventory_list(), *items);
}

// JSON has no form for infinity or NaN, so such values have to be turned away before they reach
// the writer. The errors name the function and, for a bad input field, the field.
TEST_F(ThreadStash, RefusesQuantitiesThatAreNotFinite) {
  ASSERT_TRUE(inventory_add(thread("DMC", "310", 1.7e308)).ok());
  const auto before = read_file(stash_path());
  const double inf = std::numeric_limits<double>::infinity();
  InventoryItem bad_threshold = thread("DMC", "1", 1);
  bad_threshold.low_stock_threshold = -inf;
  struct Case {
    const char* what;
    Result<std::vector<InventoryItem>, std::string> result;
    const char* error_start;
  };
  // The calls run while the table is built, one after another, on the same stash. In the last row
  // both numbers are finite, but 1.7e308 + 1.7e308 exceeds the largest double, about 1.8e308, so
  // the sum has to be checked as well as the input.
  Case cases[] = {
      {"NaN add", inventory_add(thread("DMC", "1", std::nan(""))), "[bad_option] inventory_add: quantity_skeins"},
      {"infinite upsert", inventory_upsert(thread("DMC", "1", inf)), "[bad_option] inventory_upsert: quantity_skeins"},
      {"infinite threshold", inventory_upsert(bad_threshold), "[bad_option] inventory_upsert: low_stock_threshold"},
      {"overflowing sum", inventory_add(thread("DMC", "310", 1.7e308)), "[bad_option] inventory_add: adding"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.what;
    EXPECT_EQ(c.result.error().rfind(c.error_start, 0), 0u) << c.what << ": " << c.result.error();
  }
  // Checked after all four refusals, so none of them may have written to the file.
  EXPECT_EQ(read_file(stash_path()), before);
  // Large sums that stay finite are fine, and removing skeins still works.
  ASSERT_TRUE(inventory_add(thread("DMC", "310", -1.7e308)).ok());
}

TEST_F(ThreadStash, ADamagedFileStopsEveryFunctionAndStaysAsItWas) {
  // The item has no "name". A missing field is known only when the object closes, so the expected
  // column 82 is the item's closing brace.
  const std::string damaged =
      "{\"items\": [{\"brand\": \"DMC\", \"code\": \"310\", \"color_hex\": \"F\", \"quantity_skeins\": 1}]}";
  write_file(stash_path(), damaged);
  const std::string expected = "[io_error] loading inventory " + stash_path().string() +
                               ": parsing inventory JSON: missing field `name` at line 1 column 82";
  // Each function loads the file first, so all of them, the ones that write included, must stop
  // with the same error and not start over from an empty list.
  const Result<std::vector<InventoryItem>, std::string> results[] = {
      inventory_list(), inventory_add(thread("DMC", "1", 1)), inventory_upsert(thread("DMC", "1", 1)),
      inventory_remove("DMC", "310")};
  for (const auto& r : results) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), expected);
  }
  auto matched = inventory_match_palette_items({palette(1, "DMC 310")});
  ASSERT_FALSE(matched.ok());
  EXPECT_EQ(matched.error(), expected);
  EXPECT_EQ(read_file(stash_path()), damaged);

  // An empty file counts as damaged, unlike an absent one, which is taken as an empty stash.
  write_file(stash_path(), "");
  auto empty = inventory_list();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "[io_error] loading inventory " + stash_path().string() +
                               ": parsing inventory JSON: EOF while parsing a value at line 1 column 0");
}

TEST_F(ThreadStash, AFailedSerialisationIsAnErrorAndWritesNothing) {
  ASSERT_TRUE(inventory_add(thread("DMC", "310", 1)).ok());
  const auto before = read_file(stash_path());
  // The byte 0xFF is not valid UTF-8. The list in memory can hold it, and the fault comes to light
  // when the list is turned into JSON, which has to happen before the old file is touched.
  auto items = inventory_add(thread("DMC", "\xFF", 1));
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error(), "[io_error] writing inventory " + stash_path().string() +
                               ": serializing inventory: text is not valid UTF-8");
  EXPECT_EQ(read_file(stash_path()), before);
}

TEST_F(ThreadStash, AnUnusableDataDirectoryIsReported) {
  write_file(dir() / "blocker", "x");
  // The parent is a regular file, so this folder cannot be created. Setting the directory still
  // succeeds, and the error appears at the first use of the stash.
  const fs::path data = dir() / "blocker" / "data";
  ASSERT_TRUE(set_data_dir(data.string()).ok());
  auto items = inventory_list();
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error(), "[io_error] creating data dir " + data.string() + ": Not a directory");
}

TEST_F(ThreadStash, MatchesAPaletteAgainstTheStash) {
  InventoryItem low = thread("DMC", "310", 3);
  low.low_stock_threshold = 3;
  ASSERT_TRUE(inventory_upsert(low).ok());
  // One row comes back for each entry, in the order given, including those that have no match in
  // the stash.
  auto rows = inventory_match_palette_items({palette(0, "cloth"), palette(1, "DMC 310"), palette(2, "DMC 999")});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[1], (PaletteInventoryStatus{1, true, false, false, 3}));
  EXPECT_EQ((*rows)[2], (PaletteInventoryStatus{2, false, false, false, 0}));
}

// An add loads the whole file, changes it and writes it back. If two threads overlapped between
// the load and the write, one addition would be overwritten and the sums below would fall short.
TEST_F(ThreadStash, ConcurrentAddsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kAdds = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      for (int k = 0; k < kAdds; ++k) {
        EXPECT_TRUE(inventory_add(thread("DMC", "shared", 1)).ok());
        EXPECT_TRUE(inventory_add(thread("DMC", "own" + std::to_string(t), 0.5)).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto items = inventory_list();
  ASSERT_TRUE(items.ok());
  // There is one shared thread and one for each of the 8 workers, so 9 in all.
  ASSERT_EQ(items->size(), static_cast<size_t>(kThreads + 1));
  // 8 workers with 6 adds each make 48 skeins. Each worker's own thread reaches 6 times 0.5, which
  // is 3 and exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(find_inventory_item(*items, "DMC", "shared")->quantity_skeins, kThreads * kAdds);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(find_inventory_item(*items, "DMC", "own" + std::to_string(t))->quantity_skeins, kAdds * 0.5);
  }
}

}  // namespace
}  // namespace velmorin

/*
 * Checks which glyph lists an arena wants to keep, how lists placed in it share blocks, and when
 * their room is given back. The question of keeping is tested by itself; the other tests put lists
 * straight into the arena through its allocator. Their glyphs carry the list's number and their
 * own place, so room handed out twice shows up as a wrong glyph when a list is read back.
 */
#include "engine/pdf/content/glyph_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {
namespace {

// A list of `count` glyphs in the arena, each telling its list and place.
PageGlyphList numbered_list(const std::shared_ptr<GlyphArena>& arena, std::size_t list, std::size_t count) {
  PageGlyphList glyphs{GlyphArenaAllocator<PageGlyph>(arena)};
  // Room for the whole list is taken at once. Growing step by step would take several rooms and
  // leave gaps, which would upset the block counts and the addresses compared below.
  glyphs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    glyphs.emplace_back(GlyphStyle(), static_cast<char32_t>(i), static_cast<float>(list), static_cast<float>(i));
  }
  return glyphs;
}

// An emptied list passes, so the loops can go over lists already given back.
bool intact(const PageGlyphList& glyphs, std::size_t list) {
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const PageGlyph& glyph = glyphs[i];
    if (glyph.code_point != i || glyph.x != static_cast<float>(list) || glyph.y != static_cast<float>(i)) return false;
  }
  return true;
}

// The bytes asked for add up: kHeap - 16 and 16 fill the heap's share exactly and stay, and the
// next 16 go over. Once a list is kept the rest follow, even one of 0 bytes.
TEST(GlyphArena, TheFirstListsStayInTheHeap) {
  constexpr std::size_t kHeap = GlyphArena::kHeapBytes;
  const struct {
    const char* name;
    std::vector<std::size_t> bytes;
    std::vector<bool> kept;
  } cases[] = {
      {"SmallListsAllStay", {16, 16000, 80000}, {false, false, false}},
      {"UpToTheHeapsBytes", {kHeap - 16, 16, 16}, {false, false, true}},
      {"AllAfterTheFirstKeptAreKept", {kHeap / 2, kHeap, 16, 0}, {false, true, true, true}},
      {"AListLargerThanTheHeap", {kHeap + 16}, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh arena for each case, as the answers depend on the calls before.
    GlyphArena arena;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(arena.keeps(c.bytes[i]), c.kept[i]) << i;
  }
}

TEST(GlyphArena, ListsKeepTheirGlyphsAndBlocksGoWithTheirLastList) {
  constexpr std::size_t kPerBlock = GlyphArena::kBlockBytes / sizeof(PageGlyph);
  const struct {
    const char* name;
    std::vector<std::size_t> counts;
    bool reverse;  // given back last first
    std::size_t blocks;  // held once all lists are made
  } cases[] = {
      {"SmallListsShareABlock", {1, 1000, 5000, 7}, false, 1},
      {"EmptyAndOneGlyphLists", {0, 1, 0, 1}, true, 1},
      {"AListLargerThanABlock", {kPerBlock + kPerBlock / 2, 10}, false, 2},
      {"ABlockFullTakesTheNext", {kPerBlock / 2, kPerBlock / 2 + 1, 5}, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto arena = std::make_shared<GlyphArena>();
    std::vector<PageGlyphList> lists;
    for (std::size_t i = 0; i < c.counts.size(); ++i) lists.push_back(numbered_list(arena, i, c.counts[i]));
    EXPECT_EQ(arena->block_count(), c.blocks);
    // No list overlaps another.
    for (std::size_t i = 0; i < lists.size(); ++i) {
      for (std::size_t j = i + 1; j < lists.size(); ++j) {
        if (lists[i].empty() || lists[j].empty()) continue;
        // Plain comparison of pointers into different arrays has no specified result;
        // std::less_equal orders them.
        const bool apart = std::less_equal<const PageGlyph*>()(lists[i].data() + lists[i].size(), lists[j].data()) ||
                           std::less_equal<const PageGlyph*>()(lists[j].data() + lists[j].size(), lists[i].data());
        EXPECT_TRUE(apart) << i << " and " << j;
      }
    }
    // Each let-go leaves the others whole; the last leaves no block.
    for (std::size_t k = 0; k < lists.size(); ++k) {
      const std::size_t gone = c.reverse ? lists.size() - 1 - k : k;
      // The temporary takes the room and frees it as it dies; clear() would keep the capacity and
      // so the block.
      PageGlyphList().swap(lists[gone]);
      for (std::size_t i = 0; i < lists.size(); ++i) EXPECT_TRUE(intact(lists[i], i)) << i;
    }
    EXPECT_EQ(arena->block_count(), 0u);
  }
}

// The room of the last list made is taken again by the next; that of a list
// in the middle stays unused, so no later list runs over its neighbours.
TEST(GlyphArena, OnlyTheLastListsRoomIsTakenAgain) {
  const auto arena = std::make_shared<GlyphArena>();
  PageGlyphList first = numbered_list(arena, 1, 1000);
  PageGlyphList middle = numbered_list(arena, 2, 1000);
  PageGlyphList last = numbered_list(arena, 3, 1000);
  const PageGlyph* last_room = last.data();
  PageGlyphList().swap(last);
  PageGlyphList again = numbered_list(arena, 4, 1000);
  EXPECT_EQ(again.data(), last_room);
  PageGlyphList().swap(middle);
  // With 1500 glyphs, a list put in the middle's room for 1000 would run into its neighbour.
  PageGlyphList after = numbered_list(arena, 5, 1500);
  EXPECT_TRUE(std::less_equal<const PageGlyph*>()(again.data() + again.size(), after.data()));
  EXPECT_TRUE(intact(first, 1));
  EXPECT_TRUE(intact(again, 4));
  EXPECT_TRUE(intact(after, 5));
  EXPECT_EQ(arena->block_count(), 1u);
}

TEST(GlyphArena, ACopiedListHoldsNoneOfTheArena) {
  auto arena = std::make_shared<GlyphArena>();
  const std::weak_ptr<GlyphArena> watched = arena;
  PageGlyphList list = numbered_list(arena, 3, 1000);
  // From here the list alone keeps the arena alive, so the arena ends with it unless the copy
  // holds it too.
  arena.reset();
  const PageGlyphList copy = list;
  PageGlyphList().swap(list);
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(intact(copy, 3));
}

}  // namespace
}  // namespace velmorin::pdf

#include "engine/core/huge_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velmorin {
namespace {

struct PageAligned {
  void operator()(unsigned char* p) const { std::free(p); }
};

// Only the whole pages of the range read as zeros afterwards; every byte
// outside them, on the partial pages at either end and past the range,
// keeps its value.
TEST(GiveBackPages, ZeroesOnlyTheWholePagesInsideTheRange) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_GT(page, 0u);
  const std::size_t total = 8 * page;
  std::unique_ptr<unsigned char, PageAligned> block(static_cast<unsigned char*>(std::aligned_alloc(page, total)));
  ASSERT_NE(block, nullptr);
  const struct {
    std::size_t offset;
    std::size_t bytes;
  } cases[] = {
      {0, 2 * page},              // exactly two pages
      {1, 3 * page},              // starts inside a page: two whole pages
      {page / 2, page},           // one page's length across two pages: none whole
      {page - 1, page + 2},       // one whole page with a byte either side
      {3 * page, 0},              // nothing
      {2 * page + 5, 4 * page},   // ends inside a page
  };
  for (const auto& c : cases) {
    unsigned char* const data = block.get();
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<unsigned char>(1 + i % 251);
    give_back_pages(data + c.offset, c.bytes);
    const std::size_t first = (c.offset + page - 1) / page * page;
    const std::size_t last = (c.offset + c.bytes) / page * page;
    for (std::size_t i = 0; i < total; ++i) {
      const bool whole = i >= first && i < last;
      const unsigned char expected = whole ? 0 : static_cast<unsigned char>(1 + i % 251);
      ASSERT_EQ(data[i], expected) << "offset " << c.offset << ", " << c.bytes << " bytes, byte " << i;
    }
  }
}

TEST(GiveBackPages, FreesTheListWhichStaysUsable) {
  std::vector<std::uint64_t> list(100'000, 7);
  free_giving_back_pages(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), 0u);
  list.assign(3, 9);
  EXPECT_EQ(list, (std::vector<std::uint64_t>{9, 9, 9}));
}

}  // namespace
}  // namespace velmorin

// The render entry: canvas sizes, the pixel budget and its error text.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "engine/render/draw.h"
#include "engine/render/render.h"
#include "tests/render/test_charts.h"

namespace velmorin {
namespace {

using test_support::bare_chart;
using test_support::plain_options;

// The expected side is cells * cell size + 1, after a count of 0 cells is raised to 1 and the cell
// size is held between 1 and 200. Ten columns at 8 pixels give 81; two columns at 500 count as 2 *
// 200 + 1 = 401.
struct SizeCase {
  const char* name;
  std::uint32_t cols, rows, cell_px;
  std::uint32_t width, height;
};

const SizeCase kDrawnSizes[] = {
    {"zero by zero chart is one cell", 0, 0, 20, 21, 21},
    {"cell size 0 counts as 1", 3, 2, 0, 4, 3},
    {"cell size 500 counts as 200", 2, 1, 500, 401, 201},
    {"ordinary chart", 10, 5, 8, 81, 41},
    {"widest side at the limit", 19999, 1, 1, 20000, 2},
};

TEST(RenderEntry, SizesTheCanvasOneSquarePerCellPlusClosingLine) {
  for (const SizeCase& c : kDrawnSizes) {
    SCOPED_TRACE(c.name);
    RenderOptions options = plain_options(c.cell_px);
    auto rendered = render_chart(bare_chart(c.cols, c.rows), options);
    ASSERT_TRUE(rendered.ok()) << rendered.error().message();
    EXPECT_EQ(rendered->image.width, c.width);
    EXPECT_EQ(rendered->image.height, c.height);
    EXPECT_EQ(rendered->image.pixels.size(), std::size_t{c.width} * c.height * 3);
  }
}

// Symbols and progress marks are switched on so that drawing steps beyond the canvas size are
// compared as well; one that used the raw 500 would change the pixels.
TEST(RenderEntry, CellSizeAboveTheCapRendersLikeTheCap) {
  Chart chart = bare_chart(2, 2);
  chart.palette.palette_item = {test_support::plain_thread(1, "102030", "A")};
  chart.fullstitches.stitch = {test_support::full(1, 0, 1, true)};
  RenderOptions capped = plain_options(200);
  capped.show_symbols = true;
  capped.show_progress = true;
  RenderOptions over = capped;
  over.cell_px = 500;
  auto a = render_chart(chart, capped);
  auto b = render_chart(chart, over);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->image.pixels, b->image.pixels);
}

TEST(RenderEntry, BufferHoldsThreeBytesPerPixel) {
  auto image = render_chart_to_buffer(bare_chart(7, 3), plain_options(4));
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image->width, 29u);
  EXPECT_EQ(image->height, 13u);
  EXPECT_EQ(image->pixels.size(), 29u * 13u * 3u);
}

// Sizes near and over the limit are checked without drawing them.
struct BudgetCase {
  const char* name;
  std::uint32_t cols, rows, cell_px;
  bool fits;
  std::uint64_t pixels;  // carried by the error
};

// Stands in for the pixel count when a side no longer fits in 32 bits, so the error carries this
// value and not a wrapped product.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The limit is 20000 pixels a side, closing line included: 99 * 200 + 1 = 19801 fits, 100 * 200 +
// 1 = 20001 does not, and 20001 squared is the 400040001 reported. Area alone does not decide, as
// the 20001 x 2 canvas is refused with just 40002 pixels.
const BudgetCase kBudget[] = {
    {"99 x 99 at 200 fits", 99, 99, 200, true, 0},
    {"100 x 100 at 200 is over the side limit", 100, 100, 200, false, 400040001},
    {"one pixel over the side limit", 20000, 1, 1, false, 40002},
    {"tall and thin over the side limit", 1, 20000, 1, false, 40002},
    {"32-bit side overflow", 4000000000u, 1, 2, false, kU64Max},
    {"32-bit side overflow in height", 1, 4000000000u, 2, false, kU64Max},
};

TEST(RenderEntry, ChecksThePixelBudgetBeforeDrawing) {
  for (const BudgetCase& c : kBudget) {
    SCOPED_TRACE(c.name);
    auto size = detail::canvas_size(bare_chart(c.cols, c.rows), plain_options(c.cell_px));
    ASSERT_EQ(size.ok(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(size.error().kind(), RenderError::Kind::TooLarge);
      EXPECT_EQ(size.error().pixels(), c.pixels);
    }
  }
}

TEST(RenderEntry, RefusesOverBudgetRenderWithPixelCountInText) {
  auto rendered = render_chart(bare_chart(100, 100), plain_options(200));
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(rendered.error().kind_token(), "too_large");
  EXPECT_EQ(rendered.error().message(), "render too large: 400040001 px exceeds budget");

  auto overflow = render_chart_to_buffer(bare_chart(4000000000u, 1), plain_options(2));
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().message(), "render too large: 18446744073709551615 px exceeds budget");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer is detected in two ways because compilers announce it differently. The
// __has_feature test is nested inside its own #if, since a compiler without that macro could not
// parse it in a combined condition.
#define VELMORIN_RENDER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIN_RENDER_TEST_ASAN 1
#endif
#endif

#ifndef VELMORIN_RENDER_TEST_ASAN
// Bytes of address space the process holds now.
std::uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  // The first field of statm is the total program size, counted in pages.
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Caps the address space 256 MiB above what is in use, renders 99 x 99 cells
// at 200 px (1.2 GB of raster) and answers 0 when that was refused as too
// large. Meant for a child process.
int render_beyond_address_space() {
  // RLIMIT_AS bounds the whole address space and not just new allocations, so what is already
  // mapped has to be added to the 256 MiB of headroom.
  const rlim_t limit = address_space_in_use() + (std::uint64_t{256} << 20);
  const rlimit cap{limit, limit};
  // A separate code keeps a limit that could not be set apart from a wrong answer by the renderer,
  // which returns 1.
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 2;
  auto rendered = render_chart(bare_chart(99, 99), plain_options(200));
  // The side is 19801 pixels, and 19801 squared is the 392079601 in the text. At three bytes each
  // that is far beyond the headroom.
  const bool refused = !rendered.ok() && rendered.error().kind() == RenderError::Kind::TooLarge &&
                       rendered.error().message() == "render too large: 392079601 px exceeds budget";
  return refused ? 0 : 1;
}
#endif

// 99 x 99 cells at 200 px is within the budget but needs 1.2 GB; where the
// memory cannot hold it, the render answers too_large instead of ending the
// call with an exception.
TEST(RenderEntry, CanvasTheMemoryCannotHoldIsTooLarge) {
#ifdef VELMORIN_RENDER_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer's allocator ends the process instead of failing the allocation";
#else
  // EXPECT_EXIT runs the statement in a child process, so the lowered limit dies with it and
  // cannot starve later tests. _Exit hands over the result without running static destructors or
  // exit handlers under that limit.
  EXPECT_EXIT(std::_Exit(render_beyond_address_space()), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(RenderEntry, ErrorKindsCarryTheirTokensAndTexts) {
  struct Case {
    RenderError error;
    const char* token;
    const char* text;
  };
  const Case cases[] = {
      {RenderError::image("bad depth"), "encode_failed", "image encode error: bad depth"},
      {RenderError::io("disk full"), "io_error", "I/O error: disk full"},
      {RenderError::too_large(5), "too_large", "render too large: 5 px exceeds budget"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind_token(), c.token);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

}  // namespace
}  // namespace velmorin

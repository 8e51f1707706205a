/*
 * Checks that a Result holds either a value or an error, that the two stay apart even when their
 * types match, and that it also works for move-only values and for void.
 */
#include "engine/core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmorin {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd: " + std::to_string(n));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto good = half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  auto bad = half(3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "odd: 3");
}

TEST(Result, KeepsValueAndErrorApartWhenTheyShareAType) {
  Result<std::string> value = std::string("text");
  Result<std::string> error = fail(std::string("text"));
  EXPECT_TRUE(value.ok());
  EXPECT_FALSE(error.ok());
}

TEST(Result, MovesOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  // A unique_ptr can't be copied, so value() is called on an rvalue and hands the pointer over; r
  // is moved-from afterwards.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

TEST(Result, VoidResult) {
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = fail("no");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no");
}

}  // namespace
}  // namespace velmorin

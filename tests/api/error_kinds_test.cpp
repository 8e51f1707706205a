// The error kinds of the API definition are the engine's own, in its order:
// the application reads kinds from the table, the engine writes them from
// its ErrorKind.
#include "engine/api/api_table.h"
#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

#define VELMORIN_KIND_TOKEN(token) #token,
const std::vector<std::string_view> kTableKinds = {VELMORIN_ERROR_KINDS(VELMORIN_KIND_TOKEN)};
#undef VELMORIN_KIND_TOKEN

TEST(ApiDefinitionErrorKinds, NameEveryEngineKindInItsOrder) {
  ASSERT_EQ(kTableKinds.size(), std::size_t(velmorin::ErrorKind::EncodeFailed) + 1);
  for (std::size_t i = 0; i < kTableKinds.size(); ++i) {
    EXPECT_EQ(velmorin::kind_token(velmorin::ErrorKind(i)), kTableKinds[i]) << "kind " << i;
  }
}

}  // namespace

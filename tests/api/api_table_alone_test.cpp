// The API definition is included here alone, as the application includes it:
// it must compile without any other engine header.
#include "engine/api/api_table.h"

#include <gtest/gtest.h>

namespace {

#define VELMORIN_COUNT_FUNCTION(id, name, signature, channel) +1
constexpr int kFunctions = 0 VELMORIN_API_TABLE(VELMORIN_COUNT_FUNCTION);
#undef VELMORIN_COUNT_FUNCTION

TEST(ApiDefinitionAlone, CompilesWithoutOtherHeadersAndHashesItsText) {
  EXPECT_EQ(kFunctions, 70);
  EXPECT_EQ(velmorin::api_definition::kContentHash,
            velmorin::api_definition::content_hash(velmorin::api_definition::kText));
}

}  // namespace

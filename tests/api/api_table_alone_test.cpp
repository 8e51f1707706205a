// The API definition is included here alone, as the application includes it:
// it must compile without any other engine header.
#include "engine/api/api_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace {

struct TableFunction {
  int id;
  std::string_view name;
};

#define VELMORIN_LIST_FUNCTION(id, name, signature, channel) TableFunction{id, #name},
constexpr TableFunction kFunctions[] = {VELMORIN_API_TABLE(VELMORIN_LIST_FUNCTION)};
#undef VELMORIN_LIST_FUNCTION

TEST(ApiDefinitionAlone, CompilesWithoutOtherHeadersAndHashesItsText) {
  EXPECT_EQ(velmorin::api_definition::kContentHash,
            velmorin::api_definition::content_hash(velmorin::api_definition::kText));
}

// The wire names a function by its id and the call table is indexed by it:
// the ids run from 1 without a gap or a repeat, names are never reused, and
// the definition's text (the content hash) names every function.
TEST(ApiDefinitionAlone, NumbersItsFunctionsFromOneAndNamesEachOnce) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
    const TableFunction& function = kFunctions[i];
    EXPECT_EQ(function.id, static_cast<int>(i) + 1) << function.name;
    EXPECT_TRUE(names.insert(function.name).second) << function.name << " is named twice";
    const std::string line_start = std::to_string(function.id) + " " + std::string(function.name) + " ";
    EXPECT_NE(velmorin::api_definition::kText.find(line_start), std::string_view::npos) << line_start;
  }
}

}  // namespace

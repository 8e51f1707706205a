#pragma once
// The API definition table as the application's C++ types: `ApiId` names
// every function id, `ApiFunction<id>` gives its engine name, its argument
// and result wire words (wire_values.h) and whether it has an error channel.
// The content hash the application compares with the engine's at start-up
// is the table's own (velmorin::api_definition::kContentHash).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/bridge/bridge_records.h"
#include "app/bridge/wire_values.h"
#include "engine/api/api_table.h"

namespace velmorin::app {

enum class ApiId : int {
#define VELMORIN_APP_ID(id, name, signature, channel) name = id,
  VELMORIN_API_TABLE(VELMORIN_APP_ID)
#undef VELMORIN_APP_ID
};

template <class... Tags>
struct TagList {
  static constexpr std::size_t kSize = sizeof...(Tags);
};

template <class Signature>
struct SignatureParts;
template <class R, class... A>
struct SignatureParts<R(A...)> {
  using Result = R;
  using Params = TagList<A...>;
};

// The name of parameter `index` in a table signature such as
// "U32(Text path, U32 x)" (the last word of the index-th item).
std::string parameterName(std::string_view signature, std::size_t index);

template <ApiId Id>
struct ApiFunction;

namespace api_detail {
using namespace ::velmorin::app::wire;
using namespace ::velmorin::app::records;
#define VELMORIN_APP_FUNCTION(id, fn_name, signature, channel)                                 \
  struct fn_name##_definition {                                                               \
    static constexpr int kId = id;                                                            \
    static constexpr std::string_view kName = #fn_name;                                       \
    static constexpr std::string_view kSignature = #signature;                                \
    using ResultTag = typename SignatureParts<signature>::Result;                             \
    using ParamTags = typename SignatureParts<signature>::Params;                             \
    static constexpr bool kFallible = std::is_same_v<channel, ::velmorin::app::wire::Fallible>; \
  };
VELMORIN_API_TABLE(VELMORIN_APP_FUNCTION)
#undef VELMORIN_APP_FUNCTION
}  // namespace api_detail

#define VELMORIN_APP_SPECIALISE(id, fn_name, signature, channel) \
  template <>                                                    \
  struct ApiFunction<ApiId::fn_name> : api_detail::fn_name##_definition {};
VELMORIN_API_TABLE(VELMORIN_APP_SPECIALISE)
#undef VELMORIN_APP_SPECIALISE

// What a call of the function gives: void for a function without a result.
template <ApiId Id>
using ResultOf = wire::value_t<typename ApiFunction<Id>::ResultTag>;

inline constexpr std::int32_t kAppContentHash = ::velmorin::api_definition::kContentHash;

}  // namespace velmorin::app

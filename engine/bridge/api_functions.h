#pragma once
// The API table (api_table.h) as C++ types: `ApiId` names every function id,
// and `ApiFunction<id>` gives its engine name, its argument and result wire
// types and whether it has an error channel.

#include <cstddef>
#include <string_view>
#include <tuple>

#include "engine/api/api_table.h"
#include "engine/bridge/foreign_records.h"
#include "engine/bridge/wire_types.h"

namespace velmorin::bridge {

// The two words of the table's error-channel column.
struct Fallible {};
struct Infallible {};

enum class ApiId : int {
#define VELMORIN_DETAIL_ID(id, name, signature, channel) name = id,
  VELMORIN_API_TABLE(VELMORIN_DETAIL_ID)
#undef VELMORIN_DETAIL_ID
};

inline constexpr int kApiFunctionCount = 70;

template <class Signature>
struct SignatureParts;
template <class R, class... A>
struct SignatureParts<R(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  // The decoded arguments, owned, in wire order.
  using Values = std::tuple<wire::value_t<A>...>;
};

template <ApiId Id>
struct ApiFunction;

namespace api_detail {
using namespace ::velmorin::wire;
#define VELMORIN_DETAIL_FUNCTION(id, fn_name, signature, channel)              \
  struct fn_name##_definition {                                               \
    static constexpr int kId = id;                                            \
    static constexpr std::string_view kName = #fn_name;                       \
    using Signature = signature;                                              \
    static constexpr bool kFallible = std::is_same_v<channel, ::velmorin::bridge::Fallible>; \
  };
VELMORIN_API_TABLE(VELMORIN_DETAIL_FUNCTION)
#undef VELMORIN_DETAIL_FUNCTION
}  // namespace api_detail

#define VELMORIN_DETAIL_SPECIALISE(id, fn_name, signature, channel) \
  template <>                                                       \
  struct ApiFunction<ApiId::fn_name> : api_detail::fn_name##_definition {};
VELMORIN_API_TABLE(VELMORIN_DETAIL_SPECIALISE)
#undef VELMORIN_DETAIL_SPECIALISE

// The engine names by id (index 0 unused).
inline constexpr std::string_view kApiFunctionNames[kApiFunctionCount + 1] = {
    "",
#define VELMORIN_DETAIL_NAME(id, name, signature, channel) #name,
    VELMORIN_API_TABLE(VELMORIN_DETAIL_NAME)
#undef VELMORIN_DETAIL_NAME
};

namespace api_detail {
constexpr bool table_is_in_order() {
  constexpr int ids[] = {
#define VELMORIN_DETAIL_ID_ONLY(id, name, signature, channel) id,
      VELMORIN_API_TABLE(VELMORIN_DETAIL_ID_ONLY)
#undef VELMORIN_DETAIL_ID_ONLY
  };
  if (sizeof ids / sizeof ids[0] != kApiFunctionCount) return false;
  for (int i = 0; i < kApiFunctionCount; ++i) {
    if (ids[i] != i + 1) return false;
    if (i > 0 && !(kApiFunctionNames[i] < kApiFunctionNames[i + 1])) return false;
  }
  return true;
}
static_assert(table_is_in_order(),
              "API ids must run from 1 to 70 in ascending byte order of the engine names");
}  // namespace api_detail

}  // namespace velmorin::bridge

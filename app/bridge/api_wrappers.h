#pragma once
// The application's engine calls: one wrapper per API function it uses, named
// in lower camel case after the engine function (`mark_rect` is `markRect`),
// made from the API definition table. A wrapper takes the function's
// arguments in wire order as Qt values (wire_values.h) and returns the
// QFuture of the call (native_lib_api.h); before NativeLib::init has set the
// bridge up it returns a future failed with NativeStateError and sends
// nothing. Wrappers neither convert, check nor retry: callers handle errors.
// Only the typed engine services (app/services/engine_services.h) call them.
//
// `parseChartWithHintsToOxs` may leave out its last two arguments
// (expectedCols, expectedRows), which are then absent.

#include <QFuture>

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "app/bridge/api_definition.h"
#include "app/bridge/native_lib.h"
#include "app/bridge/table_macros.h"

namespace velmorin::app {

// Engine functions without a wrapper: init_app runs only inside
// NativeLib::init, and the application never calls the others.
#define VELMORIN_APP_UNWRAPPED_init_app ~, 1
#define VELMORIN_APP_UNWRAPPED_flip_corners_for_pdf_page ~, 1
#define VELMORIN_APP_UNWRAPPED_flood_fill ~, 1
#define VELMORIN_APP_UNWRAPPED_lookup_brand_code ~, 1
#define VELMORIN_APP_UNWRAPPED_mark_backstitch ~, 1
#define VELMORIN_APP_UNWRAPPED_mark_ornament ~, 1
#define VELMORIN_APP_UNWRAPPED_mark_part_stitch ~, 1
#define VELMORIN_APP_UNWRAPPED_paint_rect ~, 1
#define VELMORIN_APP_UNWRAPPED_parse_chart_bytes ~, 1
#define VELMORIN_APP_UNWRAPPED_parse_chart_bytes_with_dimensions ~, 1
#define VELMORIN_APP_UNWRAPPED_parse_chart_with_dimensions ~, 1
#define VELMORIN_APP_UNWRAPPED_parse_chart_with_hints ~, 1
#define VELMORIN_APP_UNWRAPPED_render_chart_report ~, 1
#define VELMORIN_APP_UNWRAPPED_resolve_barcode ~, 1

// Trailing optional arguments a wrapper may leave out.
template <ApiId Id>
inline constexpr std::size_t kOmittableTail = 0;
template <>
inline constexpr std::size_t kOmittableTail<ApiId::parse_chart_with_hints_to_oxs> = 2;

namespace wrapper_detail {

template <ApiId Id, class Params = typename ApiFunction<Id>::ParamTags>
struct FullCall;
template <ApiId Id, class... P>
struct FullCall<Id, TagList<P...>> {
  QFuture<ResultOf<Id>> operator()(wire::value_t<P>... args) const {
    NativeLibApi* api = NativeLib::instance().entryApi();
    if (!api) {
      return failedFuture<ResultOf<Id>>(
          std::make_exception_ptr(NativeStateError(notInitialisedMessage().toStdString())));
    }
    return api->call<Id>(std::move(args)...);
  }
};

// The first N words of a list.
template <std::size_t N, class Taken, class Rest>
struct TakeFirst;
template <class... T, class Rest>
struct TakeFirst<0, TagList<T...>, Rest> {
  using type = TagList<T...>;
};
template <std::size_t N, class... T, class Head, class... Tail>
  requires(N > 0)
struct TakeFirst<N, TagList<T...>, TagList<Head, Tail...>> {
  using type = typename TakeFirst<N - 1, TagList<T..., Head>, TagList<Tail...>>::type;
};

template <ApiId Id, class Prefix>
struct ShortCall;
template <ApiId Id, class... P>
struct ShortCall<Id, TagList<P...>> {
  template <std::size_t... I>
  static QFuture<ResultOf<Id>> withAbsentTail(wire::value_t<P>... args, std::index_sequence<I...>) {
    return FullCall<Id>{}(std::move(args)..., (static_cast<void>(I), std::nullopt)...);
  }
  QFuture<ResultOf<Id>> operator()(wire::value_t<P>... args) const {
    return withAbsentTail(std::move(args)..., std::make_index_sequence<kOmittableTail<Id>>{});
  }
};

template <ApiId Id, std::size_t Tail = kOmittableTail<Id>>
struct Wrapper : FullCall<Id> {};
template <ApiId Id, std::size_t Tail>
  requires(Tail > 0)
struct Wrapper<Id, Tail>
    : FullCall<Id>,
      ShortCall<Id, typename TakeFirst<ApiFunction<Id>::ParamTags::kSize - Tail, TagList<>,
                                       typename ApiFunction<Id>::ParamTags>::type> {
  using FullCall<Id>::operator();
  using ShortCall<Id, typename TakeFirst<ApiFunction<Id>::ParamTags::kSize - Tail, TagList<>,
                                         typename ApiFunction<Id>::ParamTags>::type>::operator();
};

}  // namespace wrapper_detail

// `VELMORIN_APP_UNWRAPPED_<name>` expands to "~, 1" for the functions above:
// the probe picks its second item, 0 for every other name.
#define VELMORIN_APP_PROBE(...) VELMORIN_APP_PROBE_I(__VA_ARGS__, 0, )
#define VELMORIN_APP_PROBE_I(first, second, ...) second
#define VELMORIN_APP_IS_UNWRAPPED(name) VELMORIN_APP_PROBE(VELMORIN_APP_UNWRAPPED_##name)
#define VELMORIN_APP_WRAPPER_0(name) \
  inline constexpr wrapper_detail::Wrapper<ApiId::name> VELMORIN_APP_NAME(name){};
#define VELMORIN_APP_WRAPPER_1(name)
#define VELMORIN_APP_WRAPPER(id, name, signature, channel) \
  VELMORIN_APP_CAT(VELMORIN_APP_WRAPPER_, VELMORIN_APP_IS_UNWRAPPED(name))(name)

VELMORIN_API_TABLE(VELMORIN_APP_WRAPPER)

// The number of wrappers, counted the same way.
#define VELMORIN_APP_COUNT_0 +1
#define VELMORIN_APP_COUNT_1
#define VELMORIN_APP_COUNT(id, name, signature, channel) \
  VELMORIN_APP_CAT(VELMORIN_APP_COUNT_, VELMORIN_APP_IS_UNWRAPPED(name))
inline constexpr int kWrapperCount = 0 VELMORIN_API_TABLE(VELMORIN_APP_COUNT);

#undef VELMORIN_APP_COUNT
#undef VELMORIN_APP_COUNT_0
#undef VELMORIN_APP_COUNT_1
#undef VELMORIN_APP_WRAPPER
#undef VELMORIN_APP_WRAPPER_0
#undef VELMORIN_APP_WRAPPER_1

}  // namespace velmorin::app

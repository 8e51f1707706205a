/*
 * Turns a function id and a request buffer into a queued engine call. Templates stamp out a
 * prepare step and a check step for each id, and a constant table indexed by id holds them.
 * dispatch runs the prepare step under the handler's panic guard; it decodes the arguments into
 * owned values, then queues a job whose body calls the bound function and encodes its value or
 * error as the reply.
 */
#include "engine/bridge/call_table.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/bridge/api_bindings.h"
#include "engine/bridge/api_functions.h"
#include "engine/bridge/bridge_handler.h"
#include "engine/bridge/foreign_records.h"
#include "engine/bridge/reply.h"
#include "engine/bridge/wire_codec.h"
#include "engine/core/errors.h"
#include "engine/core/result.h"

namespace velmorin::bridge {

namespace {

template <ApiId Id>
using Parts = SignatureParts<typename ApiFunction<Id>::Signature>;

// Tells a returned Result from a plain value at compile time, so answer knows whether there is an
// error to unwrap.
template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<Result<T, E>> : std::true_type {};

template <class... A>
std::tuple<wire::value_t<A>...> decode_all(WireReader& reader, std::type_identity<std::tuple<A...>>) {
  // A braced list evaluates its elements in order: the wire order.
  return std::tuple<wire::value_t<A>...>{decode<A>(reader)...};
}

template <ApiId Id>
typename Parts<Id>::Values decode_arguments(WireReader& reader) {
  return decode_all(reader, std::type_identity<typename Parts<Id>::Args>{});
}

// The ok reply for a value the engine function returned.
template <class Tag, class V>
WireWriter ok_with(V&& value) {
  using Wire = wire::value_t<Tag>;
  // The order of these cases matters: bytes are tested first so that they move instead of being
  // copied. V is the bare vector type only for an rvalue; an lvalue makes it a reference and falls
  // through to a later case.
  if constexpr (std::is_same_v<Tag, wire::Nothing>) {
    return ok_reply();
  } else if constexpr (std::is_same_v<Tag, wire::Bytes> && std::is_same_v<V, std::vector<std::uint8_t>>) {
    // Bytes the function gave up are moved into the reply.
    return ok_bytes_reply(std::move(value));
  } else if constexpr (std::is_same_v<std::decay_t<V>, Wire>) {
    return ok_reply<Tag>(value);
  } else if constexpr (std::is_constructible_v<Wire, V&&>) {
    return ok_reply<Tag>(Wire(std::forward<V>(value)));
  } else {
    // An engine type of its own: converted by its to_bridge overload.
    return ok_reply<Tag>(to_bridge(std::forward<V>(value)));
  }
}

template <ApiId Id>
WireWriter answer(typename Parts<Id>::Values&& args) {
  using Function = ApiFunction<Id>;
  using ResultTag = typename Parts<Id>::Result;
  if constexpr (!Binding<Id>::kBound) {
    // Arguments have been decoded and checked by now, so a malformed message to an unbound
    // function still gets a panic reply, not this one.
    return not_built_reply(Function::kName);
  } else {
    using Returned = decltype(std::apply(Binding<Id>::function, std::move(args)));
    if constexpr (std::is_void_v<Returned>) {
      static_assert(std::is_same_v<ResultTag, wire::Nothing>, "the function must return its result");
      std::apply(Binding<Id>::function, std::move(args));
      return ok_reply();
    } else if constexpr (IsResult<std::decay_t<Returned>>::value) {
      static_assert(Function::kFallible, "a function without an error channel must not return a Result");
      auto result = std::apply(Binding<Id>::function, std::move(args));
      // The error is taken before any value is read; the value is touched only once the result is
      // known to be ok.
      if (!result.ok()) return error_reply(to_error_chain(std::move(result).error()));
      if constexpr (std::is_void_v<typename std::decay_t<Returned>::value_type>) {
        return ok_reply();
      } else {
        return ok_with<ResultTag>(std::move(result).value());
      }
    } else {
      return ok_with<ResultTag>(std::apply(Binding<Id>::function, std::move(args)));
    }
  }
}

template <ApiId Id>
void prepare(const CallInfo& call, std::uint8_t* buffer, std::int64_t capacity, std::int64_t length) {
  WireReader reader(buffer, capacity, length);  // owns the block from here on
  auto args = decode_arguments<Id>(reader);
  // Asked for only after all arguments are decoded, so a refused text in any position is found,
  // and finish can still check the whole message.
  const std::optional<std::string> refused = reader.refused_text();
  reader.finish();  // a malformed message is still a fault of its own
  std::int64_t port = call.reply_port.value_or(0);
  if (refused) {
    // Every path and name reaches the engine here, so a refused text never
    // reaches any API function.
    std::string error = kind_message(ErrorKind::BadOption, std::string(ApiFunction<Id>::kName) + ": " + *refused);
    queue_job(port, [error = std::move(error)]() { return error_reply(to_error_chain(error)); });
    return;
  }
  // The arguments are owned values, so the job does not need the request buffer, which is released
  // when this step returns. The body is mutable because it moves them out, and so it can run only
  // once.
  queue_job(port, [args = std::move(args)]() mutable { return answer<Id>(std::move(args)); });
}

// Shares decode_arguments with prepare so the two cannot disagree about the wire format. The
// caller keeps the buffer; the const_cast only fits the reader's signature. A refused text is not
// reported here, though prepare answers it with an error.
template <ApiId Id>
void check(const std::uint8_t* data, std::size_t capacity, std::int64_t length) {
  WireReader reader(const_cast<std::uint8_t*>(data), static_cast<std::int64_t>(capacity), length,
                    /*owned=*/false);
  [[maybe_unused]] auto args = decode_arguments<Id>(reader);
  reader.finish();
}

using CheckStep = void (*)(const std::uint8_t* data, std::size_t capacity, std::int64_t length);

struct Entry {
  std::string_view name;
  PrepareStep prepare;
  CheckStep check;
  bool bound;
};

// The slot number is the id: api_functions.h asserts at compile time that the ids run 1 to 70 in
// table order, so slot 0 is only a filler.
constexpr Entry kEntries[kApiFunctionCount + 1] = {
    {"", nullptr, nullptr, false},
#define VELMORIN_DETAIL_ENTRY(id, name, signature, channel) \
  {#name, &prepare<ApiId::name>, &check<ApiId::name>, Binding<ApiId::name>::kBound},
    VELMORIN_API_TABLE(VELMORIN_DETAIL_ENTRY)
#undef VELMORIN_DETAIL_ENTRY
};

// Id 0 is excluded because its slot holds null steps, which must not be called.
bool valid_id(int id) { return id >= 1 && id <= kApiFunctionCount; }

}  // namespace

void dispatch(std::int32_t id, std::int64_t reply_port, std::uint8_t* buffer, std::int32_t capacity,
              std::int32_t length) {
  // The application carries the same API definition (the content hash
  // guards it), so an unknown id is a fault of the library's user.
  if (!valid_id(id)) fatal("internal error: entered unreachable code");
  BridgeHandler& handler = BridgeHandler::get();
  const Entry& entry = kEntries[id];
  CallInfo call{reply_port, entry.name, CallMode::kNormal};
  handler.run_call(call, entry.prepare, buffer, capacity, length);
}

bool check_request(int id, const std::uint8_t* data, std::size_t capacity, std::int64_t length,
                   std::string* error) {
  if (!valid_id(id)) fatal("internal error: entered unreachable code");
  try {
    kEntries[id].check(data, capacity, length);
    // Only a WireError means a malformed message; any other exception passes on to the caller.
    return true;
  } catch (const WireError& e) {
    if (error) *error = e.what();
    return false;
  }
}

// Unlike dispatch and check_request, these two lookups accept any id and answer an unknown one
// with an empty name or false.
std::string_view function_name(int id) { return valid_id(id) ? kEntries[id].name : std::string_view(); }

bool is_bound(int id) { return valid_id(id) && kEntries[id].bound; }

}  // namespace velmorin::bridge

// Fuzzes the application's reading of engine replies as its call path reads
// them: the status byte, then the result of one API function in its wire
// type (records, lists, optional values, texts), or the error text and its
// kind. Input: [function byte][reply...]; the byte picks the function from
// the API table.
//
// A reply either reads or fails with one of the bridge's errors (any other
// exception escapes and is reported). A result that reads is written again
// with the request encoder: reading that and writing it once more gives the
// same bytes, so that reading and writing agree on every wire type.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/bridge/api_definition.h"
#include "app/bridge/engine_error.h"
#include "app/bridge/native_binding.h"
#include "app/bridge/native_errors.h"
#include "app/bridge/native_lib_api.h"
#include "app/bridge/reply_ports.h"
#include "app/bridge/wire_codec.h"

namespace {

using namespace velmorin::app;

void check(bool ok) {
  if (!ok) std::abort();
}

// The engine's buffer exports as plain heap memory; a dispatched buffer is
// kept in `g_sent` instead of being sent.
std::vector<std::uint8_t> g_sent;

std::uint8_t* vecNew(std::int32_t length) {
  return static_cast<std::uint8_t*>(std::calloc(length > 0 ? length : 1, 1));
}
std::uint8_t* vecResize(std::uint8_t* buffer, std::int32_t oldLength, std::int32_t newLength) {
  auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, newLength > 0 ? newLength : 1));
  if (!grown) std::abort();
  if (newLength > oldLength) std::memset(grown + oldLength, 0, static_cast<std::size_t>(newLength - oldLength));
  return grown;
}
void vecFree(std::uint8_t* buffer, std::int32_t) { std::free(buffer); }
void keepSent(std::int32_t, std::int64_t, std::uint8_t* buffer, std::int32_t, std::int32_t length) {
  g_sent.assign(buffer, buffer + length);
  std::free(buffer);
}

NativeBinding& binding() {
  static NativeBinding bound(
      [](const char* name, std::string* error) -> void* {
        if (std::strcmp(name, "bridge_vec_new") == 0) return reinterpret_cast<void*>(&vecNew);
        if (std::strcmp(name, "bridge_vec_resize") == 0) return reinterpret_cast<void*>(&vecResize);
        if (std::strcmp(name, "bridge_vec_free") == 0) return reinterpret_cast<void*>(&vecFree);
        if (std::strcmp(name, "bridge_dispatch") == 0) return reinterpret_cast<void*>(&keepSent);
        *error = std::string("no export ") + name;
        return nullptr;
      },
      QStringLiteral("by the reply fuzzer"));
  return bound;
}

template <class Tag>
std::vector<std::uint8_t> encoded(const wire::value_t<Tag>& value) {
  RequestBuffer out(binding());
  writeValue<Tag>(out, value, "result");
  out.dispatch(0, 0);
  return g_sent;
}

template <class Tag>
void checkWrittenAgain(const wire::value_t<Tag>& value) {
  const std::vector<std::uint8_t> first = encoded<Tag>(value);
  ReplyReader reader(first.data(), static_cast<std::int64_t>(first.size()));
  const wire::value_t<Tag> again = reader.template read<Tag>();
  check(reader.position() == static_cast<std::int64_t>(first.size()));
  check(encoded<Tag>(again) == first);
}

template <ApiId Id>
void readReply(const std::uint8_t* data, std::size_t size) {
  using Function = ApiFunction<Id>;
  using ResultTag = typename Function::ResultTag;
  VelmorinMessage posted{VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA, VELMORIN_ELEMENT_UINT8,
                         static_cast<std::int64_t>(size), const_cast<std::uint8_t*>(data), nullptr, nullptr};
  const NativeMessage message(posted);
  if constexpr (std::is_void_v<ResultOf<Id>>) {
    try {
      (void)openReply(message, Function::kFallible);
    } catch (const NativeError&) {
    }
  } else {
    std::optional<ResultOf<Id>> result;
    try {
      ReplyReader reader = openReply(message, Function::kFallible);
      result.emplace(reader.template read<ResultTag>());
      check(reader.position() <= static_cast<std::int64_t>(size));
    } catch (const NativeCallError& failed) {
      check(EngineError::fromText(failed.text()).text == failed.text());
    } catch (const NativeCallPanic& panic) {
      check(EngineError::of(std::make_exception_ptr(panic)).kind == ErrorKind::panic);
    } catch (const NativeError&) {
      // A reply the application cannot read: refused, as it must be.
    }
    // Outside the handlers above: the encoder must not refuse what was read.
    if (result) checkWrittenAgain<ResultTag>(*result);
  }
}

using ReadReply = void (*)(const std::uint8_t*, std::size_t);
#define VELMORIN_FUZZ_READER(id, name, signature, channel) &readReply<ApiId::name>,
constexpr ReadReply kReaders[] = {VELMORIN_API_TABLE(VELMORIN_FUZZ_READER)};
#undef VELMORIN_FUZZ_READER

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kReaders[data[0] % std::size(kReaders)](data + 1, size - 1);
  return 0;
}

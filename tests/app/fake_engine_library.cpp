// A stand-in for the engine library, built under the engine's file name in a
// folder of its own: it reports another API content hash (or, built with
// VELMORIN_FAKE_WITHOUT_HASH, no hash export at all) and counts the set-up
// and dispatch calls a refused library must never receive.

#include <cstdlib>

#include "engine/api/api_table.h"
#include "engine/bridge/velmorin_native.h"

namespace {
int g_postObjectsStored = 0;
int g_dispatches = 0;
}  // namespace

extern "C" {

#ifndef VELMORIN_FAKE_WITHOUT_HASH
VELMORIN_NATIVE_API int32_t bridge_content_hash(void) noexcept {
  return velmorin::api_definition::kContentHash ^ 0x5a5a;
}
#endif

VELMORIN_NATIVE_API void bridge_store_post_object(VelmorinPostObjectFn) noexcept { ++g_postObjectsStored; }

VELMORIN_NATIVE_API void bridge_dispatch(int32_t, int64_t, uint8_t* buffer, int32_t, int32_t) noexcept {
  ++g_dispatches;
  std::free(buffer);
}

VELMORIN_NATIVE_API uint8_t* bridge_vec_new(int32_t length) noexcept {
  return static_cast<uint8_t*>(std::calloc(length > 0 ? length : 1, 1));
}

// The counts, for the test: set-up calls in the low half, dispatches above.
VELMORIN_NATIVE_API int32_t fake_engine_calls(void) noexcept { return g_postObjectsStored + 1000 * g_dispatches; }

}  // extern "C"

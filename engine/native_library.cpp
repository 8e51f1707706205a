// The engine's shared library. Its exported surface is the bridge's C entry
// points (velmorin_native.h); the modules linked in behind it are internal.
//
// Every export is noexcept: a fault that would leave one ends the process
// instead of crossing into the host.

#include "engine/bridge/velmorin_native.h"

#include "engine/api/api_table.h"
#include "engine/bridge/bridge_handler.h"
#include "engine/bridge/call_table.h"
#include "engine/bridge/reply.h"
#include "engine/bridge/wire_codec.h"
#include "engine/installed_importers.h"

namespace bridge = velmorin::bridge;

namespace {

// The importers are in place before the host can make its first call. The
// picture module is the one installed beside this library: a build folder
// named when the library was built is no place to take code from.
[[maybe_unused]] const bool importers_installed =
    (velmorin::install_importers(velmorin::ImageModuleSearch::beside_binary), true);

}  // namespace

extern "C" {

void bridge_dispatch(int32_t function_id, int64_t reply_port, uint8_t* buffer, int32_t capacity,
                     int32_t length) noexcept {
  bridge::dispatch(function_id, reply_port, buffer, capacity, length);
}

void bridge_deliver_callback_output(int32_t /*call_id*/, uint8_t* buffer, int32_t /*capacity*/,
                                    int32_t /*length*/) noexcept {
  // No API function waits for a callback, so no task can claim the buffer.
  bridge::BridgeHandler::get();
  bridge::block_free(buffer);
}

void bridge_dispatch_sync(void) noexcept { bridge::fatal("internal error: entered unreachable code"); }

int32_t bridge_content_hash(void) noexcept { return velmorin::api_definition::kContentHash; }

uint8_t* bridge_vec_new(int32_t length) noexcept { return bridge::block_new(length); }

uint8_t* bridge_vec_resize(uint8_t* buffer, int32_t old_length, int32_t new_length) noexcept {
  return bridge::block_resize(buffer, old_length, new_length);
}

void bridge_vec_free(uint8_t* buffer, int32_t length) noexcept {
  if (length > 0) bridge::block_free(buffer);
}

void bridge_store_post_object(VelmorinPostObjectFn post) noexcept { bridge::store_post_object(post); }

intptr_t bridge_init_host_api(const VelmorinHostApi* api) noexcept { return bridge::init_host_api(api); }

VelmorinShutdownCallback bridge_create_shutdown_callback(void) noexcept {
  return bridge::create_shutdown_callback();
}

// Replies are plain heap blocks whatever their element type, so one routine
// frees them all. bridge_free_reply_buffer itself, the finaliser every posted
// reply carries, is defined with the bridge's replies (reply.cpp).
void bridge_free_reply_buffer_int8(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_uint16(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_int16(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_uint32(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_int32(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_float32(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_uint64(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_int64(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }
void bridge_free_reply_buffer_float64(void* data, void* peer) noexcept { bridge::free_reply_buffer(data, peer); }

}  // extern "C"

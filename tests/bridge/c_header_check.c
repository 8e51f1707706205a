/* The library's header must serve a host written in C: this file only has
 * to compile as C with the project's warnings. It names every export without
 * calling (or linking) any of them. */
#include "engine/bridge/velmorin_native.h"

#include <stddef.h>

size_t velmorin_c_header_check(void);

size_t velmorin_c_header_check(void) {
  VelmorinMessage message = {VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA, VELMORIN_ELEMENT_UINT8, 0, NULL, NULL, NULL};
  VelmorinHostFunction end = {NULL, NULL};
  VelmorinHostApi api = {2, 0, &end};
  VelmorinPostObjectFn post = NULL;
  VelmorinShutdownCallback shutdown = NULL;
  (void)post;
  (void)shutdown;
  return sizeof message + sizeof api + sizeof(&bridge_dispatch) + sizeof(&bridge_deliver_callback_output) +
         sizeof(&bridge_dispatch_sync) + sizeof(&bridge_content_hash) + sizeof(&bridge_vec_new) +
         sizeof(&bridge_vec_resize) + sizeof(&bridge_vec_free) + sizeof(&bridge_store_post_object) +
         sizeof(&bridge_init_host_api) + sizeof(&bridge_create_shutdown_callback) +
         sizeof(&bridge_free_reply_buffer) + sizeof(&bridge_free_reply_buffer_float64);
}

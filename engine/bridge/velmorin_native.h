/*
 * velmorin_native: the engine library's C interface.
 *
 * A host (the application) reaches the engine only through these entry
 * points. Every engine function is called by its function id with one
 * argument message in the bridge's byte encoding; the answer arrives later,
 * from a worker thread, as one reply message posted through the host's
 * posting function to the reply port given with the call.
 *
 * Start-up, in this order:
 *   1. compare bridge_content_hash() with the value of the API definition the
 *      host was built from; refuse to go on when they differ;
 *   2. bridge_store_post_object(post), bridge_init_host_api(&api), and
 *      bridge_create_shutdown_callback() (run the callback once when the host
 *      shuts down);
 *   3. call function 11 (init_app) with an empty message and wait for its reply.
 *
 * One call: allocate the request with bridge_vec_new / bridge_vec_resize,
 * write the encoded arguments at its start, then bridge_dispatch(id, port,
 * buffer, capacity, length). From then on the buffer belongs to the library:
 * do not read, write or free it. bridge_dispatch returns at once.
 *
 * Encoding: little-endian, unaligned. A text or byte string is an int32 count
 * of bytes then the bytes (texts are UTF-8); a list is an int32 count then the
 * items; an optional value is a presence byte (0 absent, 1 present) then the
 * value when present; a record is its fields in order; a bool is one byte.
 *
 * Reply: the first byte is the status, the rest its payload:
 *   0 ok     the encoded result (nothing for a function without a result)
 *   1 error  one text: the error, led by a bracketed kind token such as
 *            "[io_error]" where callers tell kinds apart
 *   2        reserved, never sent
 *   3 panic  one text: the fault and, once init_app has run, a backtrace
 * Each call is answered at most once, on its own port.
 */
#ifndef VELMORIN_NATIVE_H
#define VELMORIN_NATIVE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(VELMORIN_NATIVE_BUILD)
#define VELMORIN_NATIVE_API __attribute__((visibility("default")))
#else
#define VELMORIN_NATIVE_API
#endif

/* The entry points never throw: a fault that would leave one ends the process. */
#ifdef __cplusplus
#define VELMORIN_NATIVE_NOEXCEPT noexcept
extern "C" {
#else
#define VELMORIN_NATIVE_NOEXCEPT
#endif

enum {
  VELMORIN_STATUS_OK = 0,
  VELMORIN_STATUS_ERROR = 1,
  VELMORIN_STATUS_STREAM_CLOSED = 2,
  VELMORIN_STATUS_PANIC = 3
};

/* The message object kind of every reply: a list of elements in library memory. */
enum { VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA = 1 };

/* Element types of a typed-data message; every reply uses UINT8. */
enum {
  VELMORIN_ELEMENT_UINT8 = 1,
  VELMORIN_ELEMENT_INT8 = 2,
  VELMORIN_ELEMENT_UINT16 = 3,
  VELMORIN_ELEMENT_INT16 = 4,
  VELMORIN_ELEMENT_UINT32 = 5,
  VELMORIN_ELEMENT_INT32 = 6,
  VELMORIN_ELEMENT_FLOAT32 = 7,
  VELMORIN_ELEMENT_UINT64 = 8,
  VELMORIN_ELEMENT_INT64 = 9,
  VELMORIN_ELEMENT_FLOAT64 = 10
};

/* Gives a posted message's memory back to the library. */
typedef void (*VelmorinFinalizer)(void* callback_data, void* peer);

/*
 * The message object handed to the posting function. The object itself lives
 * only for the duration of the posting call: the host copies the fields it
 * needs. The elements at `data` are not copied: when the posting function
 * returns true the host owns them and must call
 * finalizer(any callback data, peer) exactly once when it no longer reads
 * them; when it returns false the library frees them itself.
 */
typedef struct VelmorinMessage {
  int32_t kind;         /* VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA */
  int32_t element_type; /* VELMORIN_ELEMENT_UINT8 */
  int64_t length;       /* number of elements (bytes of the reply) */
  uint8_t* data;        /* the elements; for a reply, data[0] is the status */
  void* peer;           /* the library's owner record; pass it to finalizer */
  VelmorinFinalizer finalizer;
} VelmorinMessage;

/* The host's posting function: true when the host accepted the message. It is
 * called from the library's worker threads. */
typedef bool (*VelmorinPostObjectFn)(int64_t port, VelmorinMessage* message);

/* Run by the host, once, when the host instance that asked for it shuts down. */
typedef void (*VelmorinShutdownCallback)(void* ignored);

/* One named function of the host's interface; a list of them ends with an
 * entry whose name is NULL. */
typedef struct VelmorinHostFunction {
  const char* name;
  void* function;
} VelmorinHostFunction;

/* The host's interface record. Only major version 2 is understood. */
typedef struct VelmorinHostApi {
  int32_t major;
  int32_t minor;
  const VelmorinHostFunction* functions;
} VelmorinHostApi;

/* Host functions the library looks up by name (all optional):
 *   "log"  void (*)(int32_t level, const char* line): receives the library's
 *          warning lines (level 2 is a warning); without it they go to the
 *          standard output. */
#define VELMORIN_HOST_LOG "log"
enum { VELMORIN_LOG_WARNING = 2 };
typedef void (*VelmorinHostLogFn)(int32_t level, const char* line);

/* Starts one API call: decodes the arguments on the calling thread, frees the
 * buffer and queues the call; the reply is posted to `reply_port`. A malformed
 * message is answered with status 3; a well-formed one holding a text that is
 * not UTF-8 or holds U+0000 with status 1 and a "[bad_option]" text, the
 * function not run. An id outside 1 to 70 ends the process. */
VELMORIN_NATIVE_API void bridge_dispatch(int32_t function_id, int64_t reply_port, uint8_t* buffer,
                                         int32_t capacity, int32_t length) VELMORIN_NATIVE_NOEXCEPT;
/* Takes over the buffer for the native task waiting on `call_id`; no function of
 * this API waits for one, so the buffer is freed. */
VELMORIN_NATIVE_API void bridge_deliver_callback_output(int32_t call_id, uint8_t* buffer, int32_t capacity,
                                                        int32_t length) VELMORIN_NATIVE_NOEXCEPT;
/* No function of this API is synchronous: calling this ends the process. */
VELMORIN_NATIVE_API void bridge_dispatch_sync(void) VELMORIN_NATIVE_NOEXCEPT;

/* The 32-bit digest of the API definition the library was built from. */
VELMORIN_NATIVE_API int32_t bridge_content_hash(void) VELMORIN_NATIVE_NOEXCEPT;

/* A zero-filled request buffer of exactly `length` bytes (0 gives a non-null
 * address without storage). A negative length ends the process. */
VELMORIN_NATIVE_API uint8_t* bridge_vec_new(int32_t length) VELMORIN_NATIVE_NOEXCEPT;
/* Resizes a buffer of exactly `old_length` bytes to `new_length`, keeping its
 * first bytes and zero-filling new ones; the old address is invalid after. */
VELMORIN_NATIVE_API uint8_t* bridge_vec_resize(uint8_t* buffer, int32_t old_length, int32_t new_length) VELMORIN_NATIVE_NOEXCEPT;
/* Frees a request buffer that was never dispatched; length 0 frees nothing. */
VELMORIN_NATIVE_API void bridge_vec_free(uint8_t* buffer, int32_t length) VELMORIN_NATIVE_NOEXCEPT;

/* Stores the function through which every reply is posted. */
VELMORIN_NATIVE_API void bridge_store_post_object(VelmorinPostObjectFn post) VELMORIN_NATIVE_NOEXCEPT;
/* Reads the host's interface record: 0, or -1 (nothing stored) for a major
 * version other than 2. */
VELMORIN_NATIVE_API intptr_t bridge_init_host_api(const VelmorinHostApi* api) VELMORIN_NATIVE_NOEXCEPT;
/* Counts one more host instance and returns its shutdown callback. When the
 * last counted instance has run it, replies are freed and delivered nowhere
 * until bridge_store_post_object is called again. */
VELMORIN_NATIVE_API VelmorinShutdownCallback bridge_create_shutdown_callback(void) VELMORIN_NATIVE_NOEXCEPT;

/* Finalisers of posted messages (callback data ignored, peer from the message). */
VELMORIN_NATIVE_API void bridge_free_reply_buffer(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_int8(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_uint16(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_int16(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_uint32(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_int32(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_float32(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_uint64(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_int64(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;
VELMORIN_NATIVE_API void bridge_free_reply_buffer_float64(void* callback_data, void* peer) VELMORIN_NATIVE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VELMORIN_NATIVE_H */

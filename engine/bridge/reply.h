#pragma once
// Reply messages: a status byte, then its payload. The builders here make
// the ok replies (the result in its wire type), the error reply (the error
// chain as one text) and the panic reply (the fault and its backtrace), and
// `free_reply_buffer` gives a posted reply's memory back.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/wire_codec.h"

namespace velmorin::bridge {

enum class ReplyStatus : std::uint8_t { kOk = 0, kError = 1, kStreamClosed = 2, kPanic = 3 };

// An engine error as the bridge reports it: the outer message, its causes
// from the direct one to the innermost, and the call stack when one was
// captured.
struct ErrorChain {
  std::string message;
  std::vector<std::string> causes;
  std::optional<std::string> stack;
};

// API errors reach the reply through these; an error type of its own gets an
// overload beside its declaration.
inline ErrorChain to_error_chain(std::string text) { return ErrorChain{std::move(text), {}, std::nullopt}; }
inline ErrorChain to_error_chain(ErrorChain chain) { return chain; }

// The error text: the message, then "Caused by:" with the causes (numbered
// when there are several), then the call stack.
std::string format_error_text(const ErrorChain& error);

// A fault caught around a prepare step or a job: its message and the
// backtrace recorded for it, when panic backtraces are on.
struct PanicRecord {
  std::string message;
  std::optional<std::string> backtrace;
};

// The panic text: the message, directly followed by the backtrace if any.
std::string format_panic_text(const PanicRecord& panic);

// The record of the exception being handled; call it inside a catch block.
PanicRecord capture_panic(std::exception_ptr exception);

// Turns on panic backtraces (the job of init_app): the switch variable
// VELMORIN_BACKTRACE is set to "1" unless the environment already sets it,
// and from then on every caught fault records a backtrace ("<disabled>" when
// the variable is "0").
void enable_panic_backtraces();
bool panic_backtraces_enabled();

// The API function init_app: prepares panic reporting for the bridge's jobs.
void init_app();

// The ok reply of a function that returns nothing: the single byte 0.
WireWriter ok_reply();

// The ok reply with a result of wire type Tag.
template <class Tag>
WireWriter ok_reply(const wire::value_t<Tag>& value) {
  WireWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(ReplyStatus::kOk));
  encode<Tag>(writer, value);
  return writer;
}

// The ok reply with a byte result, written in front of the bytes in their
// own storage (moved over, not copied into a block of the reply's own): a
// large result such as a preview's picture is not written again into fresh
// pages, each touched for the first time. The storage grows only when it
// has no room in front for the status and the count.
WireWriter ok_bytes_reply(std::vector<std::uint8_t>&& bytes);

WireWriter error_reply(const ErrorChain& error);

// The answer of an API function whose engine implementation is not built:
// "[unsupported_feature] <name> is not built yet".
WireWriter not_built_reply(std::string_view name);
WireWriter panic_reply(const PanicRecord& panic);

// The owner record of a posted reply, handed to the host as the message's
// peer and given back to `free_reply_buffer`.
struct ReplyOwner {
  std::size_t capacity;
  std::uint8_t* data;
  std::size_t length;
  // A reply held in a vector's storage keeps it here, and `data` points into
  // it; otherwise `data` is a block of the library's heap.
  std::vector<std::uint8_t> storage = {};
};

// Frees a posted reply: its bytes and then its owner record. `peer` may be null.
void free_reply_buffer(void* callback_data, void* peer);

}  // namespace velmorin::bridge

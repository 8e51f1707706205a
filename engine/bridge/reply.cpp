/*
 * Builds the replies of API calls as a status byte followed by a payload, and frees them when the
 * host is done with them. Error chains and caught exceptions are first flattened to one text by
 * the two format functions, then encoded into a WireWriter behind their status. init_app sets the
 * environment variable and then a process-wide flag, and capture_panic adds a backtrace only once
 * that flag is set.
 */
#include "engine/bridge/reply.h"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/bridge/velmorin_native.h"
#include "engine/core/errors.h"

namespace velmorin::bridge {

namespace {

constexpr const char* kBacktraceVariable = "VELMORIN_BACKTRACE";
constexpr const char* kNonTextPayload = "panic payload is not a text (a non-string value was thrown)";

// Stored with release order after the variable is set and loaded with acquire order, so a thread
// that reads true here also finds the variable in place when it calls getenv.
std::atomic<bool> g_backtraces_enabled{false};

// Copies character by character so that a prefix can follow each newline: "a\nb" with the prefixes
// of a numbered cause becomes "    0: a", then "b" behind seven spaces, the width of that number
// prefix.
void append_indented(std::string& out, std::string_view text, std::string_view first_prefix,
                     std::string_view later_prefix) {
  out += first_prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') out += later_prefix;
  }
}

// Records the stack at the point of the call, at most 64 frames. By the time capture_panic calls
// it, the throwing frames have been unwound, so the text shows where the fault was caught.
std::string capture_backtrace() {
  const char* setting = std::getenv(kBacktraceVariable);
  if (setting && std::strcmp(setting, "0") == 0) return "<disabled>";
  void* frames[64];
  int count = ::backtrace(frames, 64);
  if (count <= 0) return "<unsupported>";
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out = "Backtrace [";
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    // backtrace_symbols returns null when it cannot allocate; the raw addresses are printed then,
    // so the frames are not lost.
    if (symbols) {
      out += symbols[i];
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      out += address;
    }
  }
  out += ']';
  // The array and its strings are one malloc block, so this single free releases them all; null is
  // accepted.
  std::free(symbols);
  return out;
}

}  // namespace

std::string format_error_text(const ErrorChain& error) {
  std::string out = error.message;
  if (!error.causes.empty()) {
    out += "\n\nCaused by:";
    // A single cause is only indented by four spaces, while two causes are led by "    0: " and "
    // 1: ".
    bool numbered = error.causes.size() > 1;
    for (std::size_t i = 0; i < error.causes.size(); ++i) {
      out += '\n';
      if (numbered) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%5zu: ", i);
        append_indented(out, error.causes[i], prefix, "       ");
      } else {
        append_indented(out, error.causes[i], "    ", "    ");
      }
    }
  }
  if (error.stack) {
    // Trailing blanks and newlines are cut so that the text does not end in empty lines.
    std::string_view stack = *error.stack;
    while (!stack.empty() && std::strchr(" \t\r\n", stack.back())) stack.remove_suffix(1);
    out += "\n\n";
    constexpr std::string_view kHeading = "stack backtrace:";
    // A stack that brings its own heading keeps it with a capital S in place of its first letter;
    // otherwise a heading line is added, so there is one heading either way.
    if (stack.substr(0, kHeading.size()) == kHeading) {
      out += 'S';
      out += stack.substr(1);
    } else {
      out += "Stack backtrace:\n";
      out += stack;
    }
  }
  return out;
}

std::string format_panic_text(const PanicRecord& panic) {
  std::string out = panic.message;
  if (panic.backtrace) out += *panic.backtrace;
  return out;
}

// Rethrows the exception to find its type. Exceptions derived from std::exception, strings and C
// strings give their own text; a null C string and other thrown types get the fixed text.
PanicRecord capture_panic(std::exception_ptr exception) {
  PanicRecord record;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    record.message = e.what();
  } catch (const std::string& text) {
    record.message = text;
  } catch (const char* text) {
    record.message = text ? text : kNonTextPayload;
  } catch (...) {
    record.message = kNonTextPayload;
  }
  if (g_backtraces_enabled.load(std::memory_order_acquire)) record.backtrace = capture_backtrace();
  return record;
}

void enable_panic_backtraces() {
  // overwrite = 0: a setting the user made in the environment wins.
  ::setenv(kBacktraceVariable, "1", 0);
  g_backtraces_enabled.store(true, std::memory_order_release);
}

void init_app() { enable_panic_backtraces(); }

bool panic_backtraces_enabled() { return g_backtraces_enabled.load(std::memory_order_acquire); }

WireWriter ok_reply() {
  WireWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(ReplyStatus::kOk));
  return writer;
}

// Writes the same bytes that encode would for a byte string: 300 bytes get the head 0, 44, 1, 0,
// 0, the status and then the count with its lowest byte first. With the head in front the vector
// cannot be empty, so the writer holds the message in that storage.
WireWriter ok_bytes_reply(std::vector<std::uint8_t>&& bytes) {
  const auto count = static_cast<std::uint32_t>(bytes.size());
  const std::uint8_t head[] = {static_cast<std::uint8_t>(ReplyStatus::kOk), static_cast<std::uint8_t>(count),
                               static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count >> 16),
                               static_cast<std::uint8_t>(count >> 24)};
  bytes.insert(bytes.begin(), std::begin(head), std::end(head));
  return WireWriter(std::move(bytes));
}

WireWriter error_reply(const ErrorChain& error) {
  WireWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(ReplyStatus::kError));
  encode<wire::Text>(writer, format_error_text(error));
  return writer;
}

// Goes out with the error status, not the panic status, so the host sees an ordinary failed call.
WireWriter not_built_reply(std::string_view name) {
  return error_reply(
      to_error_chain(kind_message(ErrorKind::UnsupportedFeature, std::string(name) + " is not built yet")));
}

WireWriter panic_reply(const PanicRecord& panic) {
  WireWriter writer;
  writer.write_u8(static_cast<std::uint8_t>(ReplyStatus::kPanic));
  encode<wire::Text>(writer, format_panic_text(panic));
  return writer;
}

void free_reply_buffer(void* /*callback_data*/, void* peer) {
  auto* owner = static_cast<ReplyOwner*>(peer);
  if (!owner) return;
  // With a non-empty storage, data points into the vector, whose memory goes with the owner below;
  // only a separate block may be passed to block_free.
  if (owner->storage.empty()) block_free(owner->data);
  delete owner;
}

}  // namespace velmorin::bridge

// The library's exported finaliser, posted with every reply.
extern "C" void bridge_free_reply_buffer(void* callback_data, void* peer) noexcept {
  velmorin::bridge::free_reply_buffer(callback_data, peer);
}

namespace velmorin::bridge {

}  // namespace velmorin::bridge

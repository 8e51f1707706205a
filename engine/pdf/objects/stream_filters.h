#pragma once
// Decoded-size caps for every stream the PDF object reader decodes, including
// the cross-reference and object streams it inflates by itself while opening a
// document. The reader's expanding decoders (Flate, LZW, run-length) are
// replaced, once per process, by ones that count their output against the cap
// of the calling thread and stop at it, recording the overrun. Internal to
// engine/pdf/document; includes no reader header.

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace velmorin::detail {

// The cap in force for the decodes of one thread, and whether any of them
// passed it.
struct DecodeCap {
  std::optional<std::uint64_t> limit;  // absent: no cap
  bool overrun = false;
};

// Makes `cap` the calling thread's cap until the scope ends (scopes nest; the
// previous cap comes back).
class DecodeCapScope {
 public:
  explicit DecodeCapScope(DecodeCap& cap);
  ~DecodeCapScope();
  DecodeCapScope(const DecodeCapScope&) = delete;
  DecodeCapScope& operator=(const DecodeCapScope&) = delete;

 private:
  DecodeCap* m_previous;
};

// The calling thread's cap, or nullptr when none is in force.
DecodeCap* current_decode_cap();

// Thrown inside a decode when its output would pass the cap; the cap is
// marked as overrun before the throw, so the outcome survives the reader
// catching it.
class DecodeCapExceeded : public std::runtime_error {
 public:
  DecodeCapExceeded() : std::runtime_error("decoded stream passes its size cap") {}
};

// Replaces the reader's Flate, LZW and run-length decoders with the capped
// ones. Safe to call from any thread, any number of times.
void install_capped_stream_filters();

}  // namespace velmorin::detail

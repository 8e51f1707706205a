#pragma once
// Decoded-size caps for every stream the PDF object reader decodes, including
// the cross-reference and object streams it inflates by itself while opening a
// document. The reader's expanding decoders (Flate, LZW, run-length) are
// replaced, once per process, by ones that count their output against the cap
// of the calling thread and stop at it, recording the overrun. Internal to
// engine/pdf/document; includes no reader header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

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

// Inflates one whole zlib stream (its two-byte header, the deflate data and
// the four-byte check value after it) into `out` from `start`, at most `room`
// bytes, and sets `produced` to their count. Bytes `out` holds past `start`
// are written over (it grows only when they are too few, and is never cut).
// Done only when the data ends the deflate stream cleanly and fits; anything
// else (a header that is not plain deflate, a preset dictionary, damage, data
// cut short, more than `room`) is Declined, the bytes from `start` then
// unspecified, and left to the reader's own decoder, whose rules for damaged
// data then decide.
//
// The check value is not computed: the reader's decoder keeps the bytes of a
// stream whose check value does not match (as other PDF readers do), so it
// never changes what a stream decodes to; damage to the deflate data itself
// is still found by the inflater.
enum class WholeInflate { Done, Declined };
WholeInflate inflate_whole_stream(const unsigned char* data, std::size_t size, std::uint64_t room,
                                  std::vector<std::uint8_t>& out, std::size_t start, std::size_t& produced);

// Replaces the reader's Flate, LZW and run-length decoders with the capped
// ones. Safe to call from any thread, any number of times.
void install_capped_stream_filters();

}  // namespace velmorin::detail

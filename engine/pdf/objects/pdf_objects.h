#pragma once
// The PDF object reader: a thin layer over qpdf, the only code of the engine
// that includes qpdf's headers. Everything else reads PDFs through these
// types.
//
// - PdfDocument opens a document from bytes (the bytes are copied), with an
//   optional cap on the decoded size of every stream. The cap also covers the
//   cross-reference and object streams that the reader inflates by itself
//   while opening; a decode that would pass it stops there, and the document
//   remembers the overrun (`cap_overrun`).
// - PdfObject is a cheap, copyable view of one object of an open document.
//   Indirect references are followed on access; a missing key, an out-of-range
//   index, a wrong kind or a damaged object reads as null (or as an empty
//   optional). A view keeps its document alive.
// - qpdf's warnings never reach standard error, and no qpdf exception leaves
//   this layer: opening failures come back as PdfReaderError, everything else
//   as an absent value.
// - A document opened with a deadline stops reading its bytes once the
//   deadline has passed: from then on the reader sees the end of the file, so
//   whatever it is doing ends soon (`deadline_passed`).
// - One document is used by one thread at a time; different documents may be
//   used on different threads at once.
//
// Names and dictionary keys are written without the leading slash, with `#`
// escapes decoded ("Font", "FlateDecode"). Dictionary keys come back sorted by
// their bytes, which is the reader's order.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

namespace detail {
struct PdfDocumentState;
struct PdfObjectHandle;
}  // namespace detail

// An indirect object's number and generation.
struct PdfObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  // Written out: this header is also read by the C++17 units that include
  // qpdf (see engine/pdf/CMakeLists.txt).
  bool operator==(const PdfObjectId& o) const { return number == o.number && generation == o.generation; }
  bool operator!=(const PdfObjectId& o) const { return !(*this == o); }
  bool operator<(const PdfObjectId& o) const {
    return number != o.number ? number < o.number : generation < o.generation;
  }
};

enum class PdfObjectKind : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  String,
  Name,
  Array,
  Dictionary,
  Stream,
  Other,  // content operators and inline images, which page objects never hold
};

// Why a stream did not decode.
enum class StreamDecodeFailure : std::uint8_t {
  CapExceeded,  // the decoded bytes would pass the cap
  Failed,       // an unknown or unsupported filter, or damaged data
};

using PdfBytes = std::vector<std::uint8_t>;

class PdfObject {
 public:
  PdfObject();  // null

  PdfObjectKind kind() const;
  bool is_null() const { return kind() == PdfObjectKind::Null; }
  bool is_dictionary() const { return kind() == PdfObjectKind::Dictionary; }
  bool is_stream() const { return kind() == PdfObjectKind::Stream; }
  bool is_array() const { return kind() == PdfObjectKind::Array; }

  // The number and generation when the object was reached through an
  // indirect reference (or looked up by number).
  std::optional<PdfObjectId> id() const;

  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_integer() const;
  // An integer or a real.
  std::optional<double> as_number() const;
  // A name, without the slash.
  std::optional<std::string> as_name() const;
  // A string's bytes (literal and hexadecimal strings alike).
  std::optional<std::string> as_string() const;

  // Arrays: the item count and the item at `index` (null past the end).
  std::size_t size() const;
  PdfObject at(std::size_t index) const;

  // Dictionaries, and the dictionaries of streams: the keys, a key's
  // presence and the value under it (null when missing).
  std::vector<std::string> keys() const;
  bool has(std::string_view key) const;
  PdfObject get(std::string_view key) const;

  // Streams: the dictionary, the bytes decoded with every filter this reader
  // knows (Flate, LZW, run-length, ASCII hex and ASCII 85, with predictors,
  // after decryption) under `cap` and the document's own cap, whichever is
  // smaller; and the stored bytes (decrypted, not decoded).
  PdfObject stream_dictionary() const;
  Result<PdfBytes, StreamDecodeFailure> decoded_bytes(std::optional<std::uint64_t> cap) const;
  // The decoded size alone, under the same caps; nothing is kept.
  Result<std::uint64_t, StreamDecodeFailure> decoded_size(std::optional<std::uint64_t> cap) const;
  std::optional<PdfBytes> raw_bytes() const;
  // Streams: the stored bytes with only the first `filters` filters of the
  // Filter chain undone, for a chain that ends in an image codec the caller
  // decodes itself (an ASCII 85 JPEG, LZW in front of JPEG 2000): the filters
  // in front come off, the codec's bytes stay as stored. Each undone filter
  // takes its entry of a DecodeParms array (predictors included); a single
  // DecodeParms dictionary belongs to the filters left on. Every decoder
  // stops at `cap` (absent: no cap) as soon as its output would pass it; the
  // document's own cap and its overrun record are not involved. Failed when
  // the chain has fewer filters, one of them is not a name or this reader
  // does not know it, or its data are damaged.
  Result<PdfBytes, StreamDecodeFailure> partly_decoded_bytes(std::size_t filters,
                                                             std::optional<std::uint64_t> cap) const;

 private:
  friend class PdfDocument;
  explicit PdfObject(std::shared_ptr<detail::PdfObjectHandle> handle);
  std::shared_ptr<detail::PdfObjectHandle> m_handle;
};

// How opening a document failed.
struct PdfReaderError {
  enum class Kind : std::uint8_t {
    CapExceeded,     // a stream the reader decodes while opening passed the cap
    Unreadable,      // not a PDF, damaged beyond repair, or a password is needed
    DeadlinePassed,  // the deadline passed while opening
  };
  Kind kind = Kind::Unreadable;
  std::string message;  // the reader's own words
};

// One entry of the cross-reference table.
struct PdfXrefEntry {
  enum class Kind : std::uint8_t { Free, InFile, InObjectStream };
  PdfObjectId id;
  Kind kind = Kind::Free;
  std::uint32_t container = 0;  // the object stream's number, for InObjectStream
};

struct PdfOpenOptions {
  // Cap on the decoded bytes of any one stream; absent: no cap.
  std::optional<std::uint64_t> stream_cap;
  // Instant of the monotonic clock after which the document's bytes are no
  // longer read; absent: none.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Read the caller's bytes in place instead of a copy of them: the caller
  // keeps them alive and unchanged for as long as the document or any
  // object of it is used.
  bool borrow_bytes = false;
};

class PdfDocument {
 public:
  // Opens a document from its bytes (copied unless the options borrow them).
  // Encrypted documents are opened with the empty user password.
  static Result<PdfDocument, PdfReaderError> open(std::string_view bytes, const PdfOpenOptions& options);

  // The decoded-size cap given at opening, and whether any decode of this
  // document (by the reader itself or through decoded_bytes) passed it.
  std::optional<std::uint64_t> stream_cap() const;
  bool cap_overrun() const;
  // Whether the reader stopped reading because the deadline passed.
  bool deadline_passed() const;

  bool is_encrypted() const;
  PdfObject trailer() const;
  // The trailer's Info dictionary (null when there is none).
  PdfObject info() const;
  // The object with that number and generation (null when absent).
  PdfObject object(PdfObjectId id) const;
  // The cross-reference entries in ascending object number.
  std::vector<PdfXrefEntry> xref_entries() const;

  // The pages in page order; the list is read once and kept.
  std::size_t page_count() const;
  const std::vector<PdfObject>& pages() const;
  // A page's content streams decoded and joined (a line feed between two
  // streams) under `cap`; a stream whose filters fail gives its stored bytes
  // instead, and one whose bytes pass the cap fails the whole.
  Result<PdfBytes, StreamDecodeFailure> page_contents(const PdfObject& page, std::optional<std::uint64_t> cap) const;
  // The same into `out`, whose earlier bytes go and whose capacity stays: a
  // buffer that serves page after page grows once, not page by page (its
  // bytes are unspecified after a failure).
  Result<void, StreamDecodeFailure> page_contents_into(const PdfObject& page, std::optional<std::uint64_t> cap,
                                                       PdfBytes& out) const;

  // Decodes `data` as the content of a stream whose dictionary holds only
  // `filters` (names without slash, applied in order) and the integer decode
  // parameters `parms`, under `cap`. Needs no document.
  struct IntegerParam {
    std::string key;
    std::int64_t value = 0;
  };
  static Result<PdfBytes, StreamDecodeFailure> decode_detached(const std::vector<std::string>& filters,
                                                               const std::vector<IntegerParam>& parms,
                                                               std::string_view data, std::optional<std::uint64_t> cap);

 private:
  explicit PdfDocument(std::shared_ptr<detail::PdfDocumentState> state);
  std::shared_ptr<detail::PdfDocumentState> m_state;
  mutable std::optional<std::vector<PdfObject>> m_pages;
};

// The SHA-256 digest of `bytes` (32 raw bytes), from the reader's own crypto
// provider: tells one file's bytes from another's without keeping them.
std::string pdf_bytes_digest(std::string_view bytes);

}  // namespace velmorin

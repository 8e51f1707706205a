#pragma once
// The raw pre-scan of a PDF: before the object reader opens a document, its
// bytes are searched for structure that would make opening too costly
// (offsets listed over and over by cross-reference sections, more syntax
// elements than allowed, object streams that inflate too far). Malformed
// structure is never a failure here: the piece is skipped and left to the
// reader. The only failures are the three limits and the deadline.

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin {

// The pre-scan's limits; an unset option is the largest value, which no
// count passes.
struct PrescanLimits {
  std::uint64_t document_elements = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t object_stream_bytes = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t xref_offset_repeats = std::numeric_limits<std::uint64_t>::max();
};

// The pre-scan limits taken from the import options.
PrescanLimits prescan_limits_from_options(const PdfImportOptions& options);

// Runs the three stages (classic cross-reference tables, cross-reference
// streams, element count) over the whole file; the first limit passed ends
// it with TooComplex, a passed deadline with Timeout (checked between steps
// of every long scan). Holds nothing that refers into `bytes` afterwards.
Result<void, PdfImportError> prescan_document(std::string_view bytes, const PrescanLimits& limits,
                                              const ImportDeadline& deadline);

// True when the trailer that the file's last startxref points to has an
// Encrypt key; false whenever that trailer cannot be found.
bool trailer_has_encrypt(std::string_view bytes);

// Decodes a stream's data with the Filter and the integer DecodeParms read
// from its raw dictionary text, under `limit` decoded bytes.
Result<PdfBytes, StreamDecodeFailure> decode_raw_stream(std::string_view dictionary_text, std::string_view data,
                                                        std::uint64_t limit);

}  // namespace velmorin

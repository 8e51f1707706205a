#pragma once
// The floor that PDF import is measured against: the PDF object reader
// (qpdf) parses the file, resolves every object and decodes every stream.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::bench {

// Returns the number of decoded bytes.
inline std::uint64_t parse_and_decode_all(std::string_view pdf) {
  std::uint64_t decoded = 0;
  auto document = PdfDocument::open(pdf, {});
  if (!document) throw std::runtime_error("the PDF does not open");
  for (const PdfXrefEntry& entry : document->xref_entries()) {
    if (entry.kind == PdfXrefEntry::Kind::Free) continue;
    const PdfObject object = document->object(entry.id);
    if (!object.is_stream()) continue;
    auto bytes = object.decoded_bytes(std::nullopt);
    if (bytes) decoded += bytes->size();
  }
  return decoded;
}

}  // namespace velmorin::bench

#pragma once
// PDF fixtures for the PDF importer's tests, benchmarks and fuzz seeds: whole
// documents written by qpdf's writer, and hand-laid raw files for cases a
// writer would never produce (repeated offsets, bombs, damage).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmorin::testing {

enum class FixtureEncryption { None, Aes128R4, Aes256R6 };

struct PdfFixture {
  // One content stream per page; an empty list makes one blank page.
  std::vector<std::string> page_contents;
  bool object_streams = false;  // objects in object streams, with a cross-reference stream
  FixtureEncryption encryption = FixtureEncryption::None;
  bool compress = true;            // Flate-compress the content streams
  std::string title;               // Info Title when not empty
  std::vector<std::string> fonts;  // base names of Type1 fonts put in every page's resources
};

// A document written by qpdf's writer (the empty user password opens the
// encrypted ones).
std::string write_pdf(const PdfFixture& fixture);

// `pages` pages, each with `ops_per_page` small drawing and text operations.
std::string write_pattern_like_pdf(std::size_t pages, std::size_t ops_per_page, bool object_streams);

// qpdf's own full parse of a document, as the benchmarks' reference: every
// object resolved and the page list read; returns the page count.
std::size_t qpdf_full_parse(std::string_view bytes);

// zlib-compressed bytes (what /FlateDecode reads).
std::string deflate_bytes(std::string_view data);

// A hand-laid PDF file: objects given as text ("<< /Type /Catalog ... >>")
// numbered from 1, then a classic cross-reference table and trailer. Streams
// are given whole ("<< /Length 3 >>\nstream\nabc\nendstream").
class RawPdf {
 public:
  // Adds an object and returns its number.
  std::uint32_t add(std::string body);
  // A stream object with the given dictionary entries (without << >>); the
  // Length entry is added.
  std::uint32_t add_stream(std::string_view dict_entries, std::string_view data);
  // The file with a classic table; `trailer_entries` goes into the trailer
  // beside Size (and Root 1 0 R when the caller gives no Root).
  std::string finish(std::string_view trailer_entries = "") const;
  // The file with its objects from `packed_from` on packed into one object
  // stream (whose data is `object_stream_data` when not empty, else the
  // packed objects, Flate-compressed) and an uncompressed cross-reference
  // stream; the object stream and the cross-reference stream come last.
  std::string finish_with_object_stream(std::string_view object_stream_data = "", std::uint32_t packed_from = 2) const;

 private:
  std::vector<std::string> m_objects;
};

// A minimal one-page document around the given extra objects: catalog 1,
// pages 2, page 3; `extra` objects follow from 4.
RawPdf minimal_raw_pdf();

}  // namespace velmorin::testing

#pragma once
// PDF fixtures for the PDF importer's tests, benchmarks and fuzz seeds: whole
// documents written by qpdf's writer, and hand-laid raw files for cases a
// writer would never produce (repeated offsets, bombs, damage).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmorin::test_support {

enum class FixtureEncryption { None, Aes128R4, Aes256R6 };

// One thread of a generated pattern: legend number and name, ink colour and
// the chart symbol.
struct PatternThread {
  const char* number;
  const char* name;
  float r, g, b;
  char symbol;
};

// A chart page as pattern programs print one: `cols` x `rows` ruled cells
// from (x0, y0) up, each with the symbol of a thread in its colour (thread
// (col / 7 + row / 5) mod the count, counted from `col0`, `row0` of the whole
// chart), and a legend of swatch, symbol, number and name from `legend_x`,
// `legend_y` down. `extra` is appended to the content (a size statement).
// With `scattered`, each block of 7 x 5 cells takes a thread picked by a hash
// of the block instead: the cycle repeats every 56 columns and 40 rows, so
// that a chart tiled over many pages prints some pages alike and its page
// edges match at false overlaps, which scattered blocks never do.
struct PatternPage {
  std::vector<PatternThread> threads;
  int cols = 0, rows = 0;
  float pitch = 10, x0 = 60, y0 = 40, line_width = 0.3f, symbol_size = 9;
  float legend_x = 60, legend_y = 800;
  std::string extra;
  bool scattered = false;
};
std::string pattern_chart_page(const PatternPage& page, int col0 = 0, int row0 = 0);

// A one-page pattern PDF: 20 x 15 ruled cells, each with the symbol of one of
// three threads (DMC 310, 321, 798) in its colour, and the legend above the
// chart.
std::string small_pattern_pdf();

// A four-page pattern: a 200 x 250 stitch chart printed as 2 x 2 pages of
// 100 x 125 ruled cells with symbols in eight colours, a legend above each
// chart and the declared design size.
std::string four_page_pattern_pdf();

// A pattern as `pages_across` x `pages_down` pages of `page_cols` x
// `page_rows` cells each, in reading order, with the design size declared;
// its blocks are scattered, so no two pages print alike.
std::string tiled_pattern_pdf(int pages_across, int pages_down, int page_cols, int page_rows);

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

// LZW-compressed bytes as /LZWDecode reads them with its default early code
// change: a clear code first, 9 to 12 bit codes, the table cleared before it
// fills, the end code last.
std::string lzw_bytes(std::string_view data);

// PNG "Up" rows of `columns` bytes each (what predictor 12 undoes): a
// filter-type byte 2, then each byte minus the one above it.
std::string png_up_encode(std::string_view plain, std::size_t columns);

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
  // How finish_with_object_stream lays the file out.
  struct ObjectStreamLayout {
    // Replaces the Flate-compressed packed objects as the object stream's
    // data when not empty.
    std::string object_stream_data;
    // Objects before this number stay in the file, the rest are packed.
    std::uint32_t packed_from = 2;
    // Zero bytes after the cross-reference rows; when not 0 the
    // cross-reference stream is Flate-compressed.
    std::size_t xref_padding = 0;
  };
  // The file with objects packed into one object stream and a
  // cross-reference stream; the two streams come last.
  std::string finish_with_object_stream(const ObjectStreamLayout& layout) const;
  std::string finish_with_object_stream() const { return finish_with_object_stream(ObjectStreamLayout{}); }

 private:
  std::vector<std::string> m_objects;
};

// A minimal one-page document: catalog 1, pages 2, page 3; objects added
// to it follow from 4.
RawPdf minimal_raw_pdf();

// The minimal document with its page tree in an object stream padded with
// `padding` spaces (decoded size: padding plus about a hundred bytes).
std::string page_tree_in_object_stream_pdf(std::size_t padding);

// The minimal document in an object stream, its cross-reference stream
// inflating to `inflated` bytes (its rows, then zeros).
struct XrefStreamBomb {
  std::string bytes;
  std::uint64_t inflated = 0;
};
XrefStreamBomb xref_stream_bomb_pdf(std::size_t padding);

}  // namespace velmorin::test_support

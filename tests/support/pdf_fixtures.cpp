/*
 * Builds PDF bytes in memory along two routes. write_pdf hands page contents to qpdf, which takes
 * care of structure, compression, object streams and encryption; RawPdf joins object bodies as
 * text and computes the offsets itself, so that tests can shape the cross-reference data and the
 * streams. The encoders make stream data for the raw route, and the chart functions write drawing
 * operators that go through write_pdf. On both routes references go by position: fonts are /F1,
 * /F2 and so on in list order, and raw objects are numbered in the order they are added.
 */
#include "tests/support/pdf_fixtures.h"

#include <zlib.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmorin::test_support {

namespace {

QPDFObjectHandle new_page(QPDF& pdf, const std::string& content, const std::vector<std::string>& fonts) {
  auto resources = QPDFObjectHandle::newDictionary();
  if (!fonts.empty()) {
    auto font_dict = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" + fonts[i] + " >>");
      // Resource names count from 1 in list order, so content that selects /F2 gets the second
      // font of the fixture.
      font_dict.replaceKey("/F" + std::to_string(i + 1), pdf.makeIndirectObject(font));
    }
    resources.replaceKey("/Font", font_dict);
  }
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  return page;
}

}  // namespace

std::string write_pdf(const PdfFixture& fixture) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  std::vector<std::string> contents = fixture.page_contents;
  // A fixture without contents still gets one blank page, so the document has a page tree with
  // something in it.
  if (contents.empty()) contents.push_back("");
  for (const auto& content : contents)
    pages.addPage(QPDFPageObjectHelper(new_page(pdf, content, fixture.fonts)), false);
  if (!fixture.title.empty()) {
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newString(fixture.title));
    pdf.getTrailer().replaceKey("/Info", info);
  }

  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // A fixed /ID in place of a generated one keeps it from changing between runs; the fixed AES
  // vectors below do the same for the encrypted streams.
  writer.setStaticID(true);
  writer.setCompressStreams(fixture.compress);
  writer.setObjectStreamMode(fixture.object_streams ? qpdf_o_generate : qpdf_o_disable);
  switch (fixture.encryption) {
    case FixtureEncryption::None:
      break;
    case FixtureEncryption::Aes128R4:
      writer.setStaticAesIV(true);
      // The user password is empty, so a reader can open the file without asking for one, yet
      // still has to decrypt it. The last argument selects AES, which revision 4 does not imply.
      writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true,
                                               true);
      break;
    case FixtureEncryption::Aes256R6:
      writer.setStaticAesIV(true);
      writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
      break;
  }
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // The length is passed explicitly because the PDF holds binary data, and a zero byte would
  // otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string write_pattern_like_pdf(std::size_t pages, std::size_t ops_per_page, bool object_streams) {
  PdfFixture fixture;
  fixture.object_streams = object_streams;
  fixture.fonts = {"Helvetica", "ZapfDingbats"};
  for (std::size_t p = 0; p < pages; ++p) {
    std::string content;
    for (std::size_t i = 0; i < ops_per_page; ++i) {
      const auto x = std::to_string(36 + (i % 50) * 10);
      // The remainder applies to the whole product, so y steps down by 10 every 50 operations and
      // wraps after 65 rows. Operation 125 lands at x 286, y 680; y runs from 700 down to 60 and
      // is back at 700 for operation 3250.
      const auto y = std::to_string(700 - (i / 50) * 10 % 650);
      if (i % 3 == 0) {
        content += "0.2 0.4 0.6 rg " + x + " " + y + " 10 10 re f\n";
      } else if (i % 3 == 1) {
        content +=
            "BT /F2 8 Tf " + x + " " + y + " Td (" + std::string(1, static_cast<char>('a' + i % 26)) + ") Tj ET\n";
      } else {
        content += "0.5 w " + x + " " + y + " m " + x + " " + std::to_string(700 - i % 600) + " l S\n";
      }
    }
    fixture.page_contents.push_back(std::move(content));
  }
  return write_pdf(fixture);
}

std::size_t qpdf_full_parse(std::string_view bytes) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("reference", bytes.data(), bytes.size());
  // Asking for all objects makes qpdf go through the whole file rather than just the page tree.
  // The result is the page count, or 0 if there are no objects.
  const auto objects = pdf.getAllObjects();
  return objects.empty() ? 0 : pdf.getAllPages().size();
}

std::string deflate_bytes(std::string_view data) {
  // compressBound gives the worst case for this input. compress2 then overwrites size with the
  // length really used, and the string is cut to it below.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

std::string lzw_bytes(std::string_view data) {
  constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258, kFull = 4094;
  std::string out;
  std::uint32_t bits = 0;
  unsigned bit_count = 0;
  unsigned next = kFirst;
  // The decoder's table grows one code behind this one, and with early change
  // it widens its codes one code sooner: both meet at `next`.
  auto emit = [&](unsigned code) {
    // The width follows the next free code, not the code being written. Once entry 511 has been
    // added, next is 512 and the following code takes 10 bits, however small it is.
    const unsigned width = next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12;
    bits = (bits << width) | code;
    bit_count += width;
    while (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
    // Fewer than 8 bits are left over, so with a code of at most 12 bits the accumulator stays far
    // below its 32 bits.
    bits &= (1u << bit_count) - 1;
  };
  std::map<std::pair<unsigned, unsigned char>, unsigned> table;
  emit(kClear);
  std::optional<unsigned> prefix;
  // Greedy matching: prefix is the code of the longest known string so far, and is written only
  // when the next byte does not extend it. For "AAA" the codes are 256, 65, 258, 257: the second A
  // adds 258 for "AA", and the third turns the prefix into 258.
  for (const char ch : data) {
    const auto byte = static_cast<unsigned char>(ch);
    if (!prefix) {
      prefix = byte;
      continue;
    }
    if (const auto found = table.find({*prefix, byte}); found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(*prefix);
    table[{*prefix, byte}] = next++;
    if (next == kFull) {
      // The clear code has to go out before next is reset, while the decoder still reads 12-bit
      // codes. Starting over at 4094 also keeps codes from outgrowing 12 bits. The pending byte
      // survives the clear and begins the first string of the new table.
      emit(kClear);
      table.clear();
      next = kFirst;
    }
    prefix = byte;
  }
  // Empty input never sets a prefix, so the output is then just the clear and end codes.
  if (prefix) {
    emit(*prefix);
    ++next;  // the decoder's entry for that last code
  }
  emit(kEnd);
  // The last bits are moved to the top of the final byte and filled up with zeros.
  if (bit_count > 0) out.push_back(static_cast<char>((bits << (8 - bit_count)) & 0xFF));
  return out;
}

std::string png_up_encode(std::string_view plain, std::size_t columns) {
  std::string out;
  // Each row starts with the PNG filter type 2 (Up) and holds differences to the row above, modulo
  // 256; the first row is measured against zeros. With two columns the bytes 1 2 4 7 become 2 1 2,
  // then 2 3 5. A short last row stays short. columns must be at least 1, or the row start never
  // advances.
  for (std::size_t row = 0; row * columns < plain.size(); ++row) {
    out.push_back('\x02');
    for (std::size_t i = 0; i < columns && row * columns + i < plain.size(); ++i) {
      const unsigned char up = row == 0 ? 0 : static_cast<unsigned char>(plain[(row - 1) * columns + i]);
      out.push_back(static_cast<char>(static_cast<unsigned char>(plain[row * columns + i]) - up));
    }
  }
  return out;
}

std::uint32_t RawPdf::add(std::string body) {
  m_objects.push_back(std::move(body));
  // The number is the position counted from 1, which is what references such as "2 0 R" in other
  // bodies must use.
  return static_cast<std::uint32_t>(m_objects.size());
}

std::uint32_t RawPdf::add_stream(std::string_view dict_entries, std::string_view data) {
  std::string body = "<< " + std::string(dict_entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  body.append(data);
  body += "\nendstream";
  return add(std::move(body));
}

std::string RawPdf::finish(std::string_view trailer_entries) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < m_objects.size(); ++i) {
    // The offset is taken before the object is written, since the table has to point at its "n 0
    // obj" header. The file header is 15 bytes long, so object 1 starts at 15.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
  }
  const auto xref = out.size();
  out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    std::string number = std::to_string(offset);
    // A classic table entry is exactly 20 bytes, which lets readers jump to it by number: ten
    // digits of offset, five of generation, the letter, and a two-byte line end made of the space
    // and the newline. Offset 15 becomes "0000000015 00000 n ".
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  std::string trailer(trailer_entries);
  // Object 1 is the catalog unless the caller's entries name a /Root, so the catalog is normally
  // added first.
  if (trailer.find("/Root") == std::string::npos) trailer += " /Root 1 0 R";
  out += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " " + trailer + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string RawPdf::finish_with_object_stream(const ObjectStreamLayout& layout) const {
  // Objects before `packed_from` stay in the file; the rest go into the
  // object stream n+1; the cross-reference stream is n+2.
  const std::size_t n = m_objects.size();
  // packed_from is an object number counted from 1, so it must be at least 1; first_packed is the
  // matching index from 0.
  const std::size_t first_packed = layout.packed_from - 1;
  std::string header;
  std::string packed;
  for (std::size_t i = first_packed; i < n; ++i) {
    // The header pairs each object number with its offset from the end of the header, the place
    // /First gives. Packing objects 2 and 3 of minimal_raw_pdf gives "2 0 3 42 ", as the first
    // body has 41 bytes and a newline.
    header += std::to_string(i + 1) + " " + std::to_string(packed.size()) + " ";
    packed += m_objects[i] + "\n";
  }
  const std::string plain = header + packed;
  // Data from the caller is used as it is, so it must already be deflated. /N and /First still
  // come from the added objects, so its header needs the same number of pairs and the same length
  // in bytes.
  const std::string data = layout.object_stream_data.empty() ? deflate_bytes(plain) : layout.object_stream_data;

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < first_packed; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
  }
  const auto objstm_number = n + 1;
  const auto objstm_offset = out.size();
  out += std::to_string(objstm_number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(n - first_packed) +
         " /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";

  const auto xref_number = n + 2;
  const auto xref_offset = out.size();
  std::string rows;
  // One seven-byte row as /W [1 4 2] lays it out, high byte first: type, then an offset or an
  // object stream number, then a generation or an index. Offset 15 gives 01 00 00 00 0F 00 00.
  auto row = [&rows](unsigned type, std::uint32_t field1, std::uint16_t field2) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((field1 >> shift) & 0xff));
    rows.push_back(static_cast<char>(field2 >> 8));
    rows.push_back(static_cast<char>(field2 & 0xff));
  };
  // There is no /Index, so rows stand for the objects 0 to n+2 in order, and the order of these
  // calls must match the numbering. Packed objects are type 2 and give their stream and their
  // index in it.
  row(0, 0, 0xffff);
  for (auto offset : offsets) row(1, static_cast<std::uint32_t>(offset), 0);
  for (std::size_t i = first_packed; i < n; ++i) {
    row(2, static_cast<std::uint32_t>(objstm_number), static_cast<std::uint16_t>(i - first_packed));
  }
  row(1, static_cast<std::uint32_t>(objstm_offset), 0);
  // The cross-reference stream lists itself, which works because its offset was fixed above and
  // nothing is written to the file before it.
  row(1, static_cast<std::uint32_t>(xref_offset), 0);
  std::string filter;
  if (layout.xref_padding > 0) {
    // The zeros come after the last row that /Size covers, so they describe no object; they only
    // make the decoded stream large while the deflated one stays small.
    rows = deflate_bytes(rows + std::string(layout.xref_padding, '\0'));
    filter = " /Filter /FlateDecode";
  }
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
         " /W [1 4 2] /Root 1 0 R" + filter + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  return out;
}

RawPdf minimal_raw_pdf() {
  RawPdf pdf;
  pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  return pdf;
}

std::string page_tree_in_object_stream_pdf(std::size_t padding) {
  // This header replaces the computed "2 0 3 42 " and is also 9 bytes long, so /First still fits.
  // It places object 3 at offset 50.
  std::string plain = "2 0 3 50 ";
  plain += "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // Spaces fill the gap from the end of object 2 to offset 50 after the 9-byte header, where
  // object 3 has to begin.
  plain.resize(9 + 50, ' ');
  plain += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  plain += std::string(padding, ' ');
  RawPdf::ObjectStreamLayout layout;
  layout.object_stream_data = deflate_bytes(plain);
  return minimal_raw_pdf().finish_with_object_stream(layout);
}

XrefStreamBomb xref_stream_bomb_pdf(std::size_t padding) {
  RawPdf::ObjectStreamLayout layout;
  layout.xref_padding = padding;
  // Seven-byte rows: the free entry 0, the catalog, two packed objects, the
  // object stream and the cross-reference stream itself.
  return {minimal_raw_pdf().finish_with_object_stream(layout), 6 * 7 + padding};
}

namespace {

// A thread for a block of cells, spread evenly over the threads and alike
// for no run of neighbouring blocks (a 32-bit integer mix of the block).
std::size_t scattered_block_thread(int block_col, int block_row, int count) {
  // Unsigned products wrap, so a block gets the same thread on every run; block 0, 0 always gets
  // thread 0. count must be above zero.
  std::uint32_t h = static_cast<std::uint32_t>(block_col) * 0x9E3779B1u ^ static_cast<std::uint32_t>(block_row) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<std::size_t>(h % static_cast<std::uint32_t>(count));
}

}  // namespace

std::string pattern_chart_page(const PatternPage& p, int col0, int row0) {
  std::string out;
  // Every snprintf below cuts at this size, so a thread's number and name must be short enough for
  // its legend line to fit whole, with its closing operators.
  char line[200];
  std::snprintf(line, sizeof line, "%.2f w 0 G\n", p.line_width);
  out += line;
  const float width = p.pitch * static_cast<float>(p.cols), height = p.pitch * static_cast<float>(p.rows);
  for (int c = 0; c <= p.cols; ++c) {
    const float x = p.x0 + static_cast<float>(c) * p.pitch;
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l S\n", x, p.y0, x, p.y0 + height);
    out += line;
  }
  for (int r = 0; r <= p.rows; ++r) {
    const float y = p.y0 + static_cast<float>(r) * p.pitch;
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l S\n", p.x0, y, p.x0 + width, y);
    out += line;
  }
  std::snprintf(line, sizeof line, "BT /F1 %.1f Tf\n", p.symbol_size);
  out += line;
  // The page needs at least one thread, as the choice below takes a remainder by this count.
  const int count = static_cast<int>(p.threads.size());
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.cols; ++c) {
      // Blocks are 7 columns by 5 rows, counted from the corner of the whole chart, so a block cut
      // by a page edge goes on with the same thread on the next page. Without scattering, threads
      // run in diagonals: column 8, row 11 is block 1, 2 and takes index 3, which is 0 with three
      // threads.
      const int block_col = (col0 + c) / 7, block_row = (row0 + r) / 5;
      const std::size_t index = p.scattered ? scattered_block_thread(block_col, block_row, count)
                                            : static_cast<std::size_t>((block_col + block_row) % count);
      const PatternThread& t = p.threads[index];
      // Tm sets an absolute position, so symbols do not build on each other. PDF's y axis points
      // up while row 0 is the top row, hence rows - 1 - r. With pitch 12, 15 rows and origin 100,
      // 300 the first symbol sits at 103.00, 470.40. The symbol goes in unescaped, so it must not
      // be a parenthesis or a backslash.
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f rg 1 0 0 1 %.2f %.2f Tm (%c) Tj\n", t.r, t.g, t.b,
                    p.x0 + (static_cast<float>(c) + 0.25f) * p.pitch,
                    p.y0 + (static_cast<float>(p.rows - 1 - r) + 0.2f) * p.pitch, t.symbol);
      out += line;
    }
  }
  out += "ET\n";
  float y = p.legend_y;
  for (const PatternThread& t : p.threads) {
    std::snprintf(line, sizeof line, "%.3f %.3f %.3f rg %.1f %.1f 8 8 re f\n", t.r, t.g, t.b, p.legend_x, y - 1);
    out += line;
    // The symbol and text switch back to black because the swatch before them left the fill in the
    // thread's colour.
    std::snprintf(line, sizeof line, "BT /F1 9 Tf 0 g 1 0 0 1 %.1f %.1f Tm (%c) Tj 1 0 0 1 %.1f %.1f Tm (%s %s) Tj ET\n",
                  p.legend_x + 15, y, t.symbol, p.legend_x + 30, y, t.number, t.name);
    out += line;
    y -= 13;
  }
  return out + p.extra;
}

std::string small_pattern_pdf() {
  PatternPage page;
  page.threads = {
      {"310", "Black", 0, 0, 0, 'A'}, {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'}, {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'}};
  // 20 by 15 cells cover block columns 0 to 2 and block rows 0 to 2, enough for the diagonals to
  // use all three threads.
  page.cols = 20;
  page.rows = 15;
  page.pitch = 12;
  page.x0 = 100;
  page.y0 = 300;
  page.line_width = 0.4f;
  page.legend_x = 100;
  page.legend_y = 700;
  PdfFixture fixture;
  fixture.fonts = {"Helvetica"};
  fixture.page_contents.push_back(pattern_chart_page(page));
  return write_pdf(fixture);
}

std::string tiled_pattern_pdf(int pages_across, int pages_down, int page_cols, int page_rows) {
  PatternPage page;
  page.threads = {{"310", "Black", 0, 0, 0, 'A'},          {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                  {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'},  {"702", "Green", 0.2f, 0.7f, 0.2f, 'D'},
                  {"444", "Yellow", 1, 0.85f, 0.1f, 'E'},  {"535", "Grey", 0.35f, 0.35f, 0.35f, 'F'},
                  {"947", "Orange", 1, 0.45f, 0.1f, 'G'}, {"3607", "Plum", 0.75f, 0.3f, 0.6f, 'H'}};
  page.cols = page_cols;
  page.rows = page_rows;
  page.pitch = 4.5f;
  page.symbol_size = 3.5f;
  char size[160];
  std::snprintf(size, sizeof size, "BT /F1 9 Tf 0 g 1 0 0 1 300 800 Tm (Design size: %d x %d stitches) Tj ET\n",
                pages_across * page_cols, pages_down * page_rows);
  // The size is that of the whole chart, not of the page, and is repeated on each page.
  page.extra = size;
  page.scattered = true;
  PdfFixture fixture;
  fixture.fonts = {"Helvetica"};
  for (int down = 0; down < pages_down; ++down) {
    for (int across = 0; across < pages_across; ++across) {
      // Pages go left to right, then down. With 100 columns a page, the second page starts at
      // column 100, inside the block of columns 98 to 104 that the first page began.
      fixture.page_contents.push_back(pattern_chart_page(page, across * page_cols, down * page_rows));
    }
  }
  return write_pdf(fixture);
}

// The whole chart is 200 by 250 cells, 12,500 on each page.
std::string four_page_pattern_pdf() { return tiled_pattern_pdf(2, 2, 100, 125); }

}  // namespace velmorin::test_support

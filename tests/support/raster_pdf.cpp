/*
 * Builds small PDFs around embedded pictures and encodes the sample data they carry.
 * RasterPdfBuilder collects object bodies and pages, then finish() works out the page numbers and
 * hands the list to RawPdf, which writes the file. The encoders turn pixels into stream bytes
 * through libjpeg, OpenJPEG or hand-written JBIG2 segments. tiled_chart_pdf joins these parts: it
 * renders a tile, deflates its samples, places the picture on a page and prints ruler numbers
 * around it. Object numbers are fixed by position, so the order in which finish() lists the
 * objects must agree with the numbers add_object has already returned.
 */
#include "tests/support/raster_pdf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <openjpeg.h>

#include "tests/support/pdf_fixtures.h"

namespace velmorin::test_support {

std::uint32_t RasterPdfBuilder::add_object(std::string body) {
  m_objects.push_back(std::move(body));
  // Numbers 1 and 2 are kept for the catalog and page tree that finish() puts in front, so the
  // first body added has size 1 here and gets number 3.
  return static_cast<std::uint32_t>(m_objects.size() + 2);
}

std::uint32_t RasterPdfBuilder::add_stream(std::string_view dict_entries, std::string_view data) {
  // Length counts the data alone; the line break written before endstream is outside it. The data
  // is appended by size, so zero bytes in binary samples survive.
  std::string body = "<< " + std::string(dict_entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  body.append(data);
  body += "\nendstream";
  return add_object(std::move(body));
}

std::uint32_t RasterPdfBuilder::add_image(std::uint32_t width, std::uint32_t height, std::string_view entries,
                                          std::string_view data) {
  return add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                        std::to_string(height) + " " + std::string(entries),
                    data);
}

void RasterPdfBuilder::add_page(std::string content, std::vector<std::pair<std::string, std::uint32_t>> xobjects,
                                float width, float height, std::string extra) {
  m_pages.push_back(Page{std::move(content), std::move(xobjects), width, height, std::move(extra)});
}

std::string RasterPdfBuilder::finish() const {
  std::vector<std::string> objects;
  // Pages follow the added objects in pairs, page then content. With three added objects (3 to 5)
  // the first page is 6 and its content 7, the second page 8 and its content 9.
  const std::uint32_t first_page = static_cast<std::uint32_t>(m_objects.size() + 3);
  std::string kids;
  for (std::size_t i = 0; i < m_pages.size(); ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_pages.size()) + " >>");
  for (const std::string& o : m_objects) objects.push_back(o);
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    const Page& p = m_pages[i];
    std::string xobjects;
    for (const auto& [name, number] : p.xobjects) xobjects += "/" + name + " " + std::to_string(number) + " 0 R ";
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", static_cast<double>(p.width), static_cast<double>(p.height));
    // The page dictionary points at the object pushed right after it, hence the + 1 in Contents.
    // F1 is defined on every page because glyph_at selects its font by that name.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                      " /Resources << /XObject << " + xobjects + ">> /Font << /F1 << /Type /Font /Subtype /Type1 "
                      "/BaseFont /Helvetica >> >> >> /Contents " + std::to_string(first_page + 2 * i + 1) +
                      " 0 R " + p.extra + " >>");
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                      "\nendstream");
  }
  // RawPdf numbers from 1 in order of adding, which makes the catalog object 1, the Root it fills
  // in when the trailer entries give none.
  RawPdf raw;
  for (std::string& object : objects) raw.add(std::move(object));
  return raw.finish();
}

std::string paint_image(std::string_view name, float x, float y, float w, float h) {
  char text[160];
  // The matrix scales the unit square, in which PDF draws an image, to w x h and moves it to (x,
  // y). The precision in %.*s bounds the name, since a string_view need not end in a zero byte.
  std::snprintf(text, sizeof text, "q %g 0 0 %g %g %g cm /%.*s Do Q\n", static_cast<double>(w),
                static_cast<double>(h), static_cast<double>(x), static_cast<double>(y),
                static_cast<int>(name.size()), name.data());
  return text;
}

std::string pack_samples(const std::vector<std::uint32_t>& values, std::uint32_t width, std::uint32_t components,
                         std::uint32_t bpc) {
  std::string out;
  const std::size_t per_row = std::size_t{width} * components;
  // Each pass consumes one full row, so the value count must be a multiple of width times
  // components, and that product must not be zero.
  for (std::size_t start = 0; start < values.size(); start += per_row) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = start; i < start + per_row; ++i) {
      if (bpc == 16) {
        out.push_back(static_cast<char>(values[i] >> 8));
        out.push_back(static_cast<char>(values[i] & 0xFF));
        continue;
      }
      // New samples enter at the low end and whole bytes leave from the top of the pending bits.
      // At 4 bits the row 1, 2, 3 gives 0x12, then 0x30 once the padding below is added. Bits
      // already written may stay in acc, because the mask drops them.
      acc = (acc << bpc) | values[i];
      bits += static_cast<int>(bpc);
      while (bits >= 8) {
        out.push_back(static_cast<char>((acc >> (bits - 8)) & 0xFF));
        bits -= 8;
      }
    }
    // Left-aligns the rest of the row and fills it with zero bits, so that the next row starts on
    // a byte boundary.
    if (bits > 0) out.push_back(static_cast<char>((acc << (8 - bits)) & 0xFF));
  }
  return out;
}

namespace {

std::string compress_jpeg(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height, int components,
                          J_COLOR_SPACE space, int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The standard handler ends the process on a fatal libjpeg error, so no failure is returned to
  // the caller.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output and updates buffer and size; both are final only after
  // jpeg_finish_compress, and the memory is released with free() below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on in_color_space, so it has to be set before this call, and the quality
  // afterwards or it would be overwritten.
  jpeg_set_defaults(&info);
  if (space == JCS_CMYK) jpeg_set_colorspace(&info, JCS_CMYK);  // writes the Adobe marker
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(components);
  while (info.next_scanline < height) {
    // JSAMPROW points to non-const samples, though the compressor only reads them. next_scanline
    // advances with each written row and so drives the loop.
    JSAMPROW row = const_cast<JSAMPROW>(samples + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

OPJ_SIZE_T jpx_write(void* buffer, OPJ_SIZE_T count, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), count);
  // Returning the full count tells OpenJPEG that everything was taken; user is the string
  // registered in encode_jpx.
  return count;
}

}  // namespace

std::string encode_jpeg(const pdf::RgbRaster& raster, int quality) {
  return compress_jpeg(raster.pixels.data(), raster.width, raster.height, 3, JCS_RGB, quality);
}

std::string encode_adobe_cmyk_jpeg(const std::vector<std::uint8_t>& cmyk, std::uint32_t width,
                                   std::uint32_t height) {
  std::vector<std::uint8_t> inverted(cmyk.size());
  // Full ink, 255, is stored as 0 and no ink as 255.
  for (std::size_t i = 0; i < cmyk.size(); ++i) inverted[i] = static_cast<std::uint8_t>(255 - cmyk[i]);
  return compress_jpeg(inverted.data(), width, height, 4, JCS_CMYK, 100);
}

std::string encode_jpx(const pdf::RgbRaster& raster) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.irreversible = 0;  // lossless
  parameters.numresolution = 2;
  opj_image_cmptparm_t comps[3];
  std::memset(comps, 0, sizeof comps);
  for (auto& c : comps) {
    c.dx = c.dy = 1;
    c.w = raster.width;
    c.h = raster.height;
    c.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, comps, OPJ_CLRSPC_SRGB);
  // Creating the image sizes the components only; the extent on the reference grid has to be set
  // separately, with its origin left at zero.
  image->x1 = raster.width;
  image->y1 = raster.height;
  for (std::size_t i = 0; i < std::size_t{raster.width} * raster.height; ++i) {
    // OpenJPEG keeps one plane per component, so the interleaved RGB triples are split up here.
    for (int c = 0; c < 3; ++c) image->comps[c].data[i] = raster.pixels[i * 3 + c];
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &parameters, image);
  std::string out;
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_FALSE);
  // No free function is passed, because the string is a local that outlives the stream.
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, jpx_write);
  // The steps must run in this order and stop at the first failure. The result is kept until the
  // three handles are released, so throwing does not leak them.
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) throw std::runtime_error("JPEG 2000 encoding failed");
  return out;
}

std::string jbig2_blank_page(std::uint32_t width, std::uint32_t height, bool default_black) {
  std::string out;
  // JBIG2 integers are big-endian, so the highest byte goes first.
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  // Segment 0: page information (type 48), page 1, 19 bytes.
  u32(0);
  // After the type come a zero byte for no referred-to segments, the page number and the data
  // length. The 19 bytes are four 32-bit fields, one flags byte and two striping bytes.
  out.push_back(48);
  out.push_back(0);
  out.push_back(1);
  u32(19);
  u32(width);
  u32(height);
  u32(0);
  u32(0);
  // Bit 2 of the page flags holds the default pixel value, which decides the whole picture as no
  // region is drawn.
  out.push_back(static_cast<char>(default_black ? 0x04 : 0x00));
  out.push_back(0);
  out.push_back(0);
  // Segment 1: end of page (type 49).
  u32(1);
  out.push_back(49);
  out.push_back(0);
  out.push_back(1);
  u32(0);
  return out;
}

pdf::RgbRaster tile_picture(const ChartColour& colour, const TileSpan& tile, std::uint32_t cell_px) {
  // With 8-pixel cells the margin is 2, so a tile of 3 x 2 cells becomes 28 x 20 pixels.
  const std::uint32_t margin = cell_px / 4;
  const std::uint32_t w = (tile.col_end - tile.col_start) * cell_px + 2 * margin;
  const std::uint32_t h = (tile.row_end - tile.row_start) * cell_px + 2 * margin;
  return make_raster(w, h, [&](std::uint32_t x, std::uint32_t y) -> std::tuple<std::uint8_t, std::uint8_t, std::uint8_t> {
    if (x < margin || y < margin || x >= w - margin || y >= h - margin) return {255, 255, 255};
    const std::uint32_t cx = x - margin, cy = y - margin;
    // Lines lie on the first pixel column and row of each cell, so the right and bottom edges of
    // the tile have no closing line.
    if (cx % cell_px == 0 || cy % cell_px == 0) return {60, 60, 60};
    // The callback gets whole-chart coordinates, so tiles that overlap show the same cells. It
    // runs once per interior pixel and must answer alike throughout a cell.
    const auto rgb = colour(tile.col_start + cx / cell_px, tile.row_start + cy / cell_px);
    if (!rgb) return {255, 255, 255};
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2]};
  });
}

namespace {

// One glyph shown at (x, y) with the 4-point font.
std::string glyph_at(char digit, float x, float y) {
  char text[96];
  std::snprintf(text, sizeof text, "BT /F1 4 Tf 1 0 0 1 %.3f %.3f Tm (%c) Tj ET\n", static_cast<double>(x),
                static_cast<double>(y), digit);
  return text;
}

constexpr float kDigitHeight = 4.0f;
constexpr float kDigitAdvance = 2.5f;

// An upright number centred at (xc, yc) as the ruler reader finds centres.
std::string upright_number(std::uint32_t value, float xc, float yc) {
  const std::string digits = std::to_string(value);
  // A lone digit is centred by Helvetica's digit width, 0.556 em; longer numbers use the fixed
  // advance. For "12" at xc = 100 the digits start at 97.5 and 100.
  const float advance = digits.size() == 1 ? 0.556f * kDigitHeight : kDigitAdvance;
  const float x0 = xc - advance * static_cast<float>(digits.size()) * 0.5f;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    out += glyph_at(digits[i], x0 + kDigitAdvance * static_cast<float>(i), yc - 0.35f * kDigitHeight);
  }
  return out;
}

// A number on its side, its digits stacked from the top down.
std::string top_down_number(std::uint32_t value, float xc, float yc) {
  const std::string digits = std::to_string(value);
  // A single digit has no stack to show a direction, so it is drawn as an upright number.
  if (digits.size() == 1) return upright_number(value, xc, yc);
  const float n = static_cast<float>(digits.size());
  // Read top down: the first digit highest; the centre lies half the stack below it.
  const float top = yc + kDigitAdvance * n * 0.5f;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For "12" at yc = 100 top is 102.5, so the baselines are 102.5 and 100.
    out += glyph_at(digits[i], xc - 0.35f * kDigitHeight, top - kDigitAdvance * static_cast<float>(i));
  }
  return out;
}

}  // namespace

std::string tiled_chart_pdf(const ChartColour& colour, const std::vector<TileSpan>& tiles,
                            const TiledChartLayout& layout) {
  RasterPdfBuilder b;
  struct PageLayout {
    std::uint32_t image;
    std::string content;
    float width, height;
  };
  std::vector<PageLayout> pages;
  const float p = layout.cell_pt;
  for (std::size_t t = 0; t < tiles.size(); ++t) {
    const TileSpan& tile = tiles[t];
    // Tiles beyond the end of tile_colours fall back to the shared colour function.
    const pdf::RgbRaster picture =
        tile_picture(t < layout.tile_colours.size() ? layout.tile_colours[t] : colour, tile, layout.cell_px);
    const std::string samples(picture.pixels.begin(), picture.pixels.end());
    const std::uint32_t image = b.add_image(picture.width, picture.height,
                                            "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                            deflate_bytes(samples));
    const float nc = static_cast<float>(tile.col_end - tile.col_start);
    const float nr = static_cast<float>(tile.row_end - tile.row_start);
    // The half cell covers the quarter-cell margins on both sides: 3 columns at 10 points make 35
    // points. This matches the pixels exactly when cell_px is a multiple of 4.
    const float img_w = (nc + 0.5f) * p, img_h = (nr + 0.5f) * p;
    const float left = 40.0f, bottom = 20.0f;
    const float top = bottom + img_h;
    const float cells_left = left + 0.25f * p, cells_top = top - 0.25f * p;
    std::string content = paint_image("T", left, bottom, img_w, img_h);
    if (layout.column_ruler) {
      for (std::uint32_t n = tile.col_start + 1; n <= tile.col_end; ++n) {
        // The test uses the chart-wide number, so rulers stay in step across tiles; ruler_every
        // must not be zero.
        if (n % layout.ruler_every != 0) continue;
        content += upright_number(n, cells_left + static_cast<float>(n - tile.col_start) * p, top + 8.0f);
      }
    }
    if (layout.row_ruler) {
      for (std::uint32_t n = tile.row_start + 1; n <= tile.row_end; ++n) {
        if (n % layout.ruler_every != 0) continue;
        // PDF y grows upwards while rows count downwards, hence the subtraction. Row n sits on its
        // lower edge: with row_start 10, number 11 is one cell below cells_top.
        const float yc = cells_top - static_cast<float>(n - tile.row_start) * p;
        content += layout.side_rows_top_down ? top_down_number(n, 20.0f, yc) : upright_number(n, 20.0f, yc);
      }
    }
    pages.push_back({image, content, left + img_w + 20.0f, top + 20.0f});
  }
  for (PageLayout& page : pages) b.add_page(page.content, {{"T", page.image}}, page.width, page.height);
  return b.finish();
}

}  // namespace velmorin::test_support

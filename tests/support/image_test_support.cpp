/*
 * Paints synthetic chart pictures from a spec and packs pictures into the bytes of image files.
 * One small generator, started from the spec's seed, makes the choices, so equal specs give equal
 * pictures. draw_chart settles the content of its cells first and then asks of each pixel where it
 * falls on the lattice, while draw_symbol_chart paints in layers, each covering the one before:
 * paper, cells with glyphs, thin rules, bold rules. The encoders return the whole file as a
 * string; PNG takes the pixels in their own layout, GIF turns them to grey, and the others go
 * through 8-bit RGB.
 */
#include "tests/support/image_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/image/base/pixels.h"

namespace velmorin::image::test_support {

namespace {

// Distance from u to the nearest lattice line and that line's index.
struct NearLine {
  float distance;
  std::uint32_t index;
};

NearLine nearest_line(float u, float start, float pitch, std::uint32_t count) {
  float i = std::round((u - start) / pitch);
  if (i < 0) i = 0;
  if (i > static_cast<float>(count)) i = static_cast<float>(count);
  return {std::fabs(u - (start + i * pitch)), static_cast<std::uint32_t>(i)};
}

float thickness(const ChartSpec& spec, std::uint32_t index) {
  return spec.bold_every != 0 && index % spec.bold_every == 0 ? spec.bold_width : spec.line_width;
}

// A linear congruential step that relies on unsigned wrap-around at 32 bits. The low 8 bits are
// dropped because they repeat with short periods, which would show when callers take a small
// remainder. Any change here alters every seeded picture and layout.
std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Most significant byte first, the order PNG uses for its numbers.
void append_u32_be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The length counts the data alone, while the checksum covers type and data together, hence the
// joined body. `type` must point to at least four characters.
void append_chunk(std::string& out, const char* type, const std::string& data) {
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  append_u32_be(out, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Writes the low `bytes` bytes, least significant first, and drops the rest: 54 in 4 bytes becomes
// 36 00 00 00 in hex. `bytes` may not exceed 4, the size of v.
void append_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

DecodedImage enlarged(const DecodedImage& picture, std::uint32_t scale) {
  DecodedImage out;
  out.width = picture.width * scale;
  out.height = picture.height * scale;
  out.layout = PixelLayout::Rgb8;
  out.pixels.reserve(std::size_t{out.width} * out.height * 3);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Integer division repeats the source pixel: at scale 3, output columns 0 to 2 read column 0
      // and columns 3 to 5 read column 1. The factor 3 assumes RGB input, whatever its layout
      // field says.
      const auto at = static_cast<std::ptrdiff_t>((std::size_t{y / scale} * picture.width + x / scale) * 3);
      out.pixels.insert(out.pixels.end(), picture.pixels.begin() + at, picture.pixels.begin() + at + 3);
    }
  }
  return out;
}

DecodedImage draw_chart(const ChartSpec& spec) {
  // light_on_dark overrides these four colours of the spec, but not its fills.
  const Colour paper = spec.light_on_dark ? Colour{20, 20, 20} : spec.paper;
  const Colour line = spec.light_on_dark ? Colour{235, 235, 235} : spec.line;
  const Colour bold = spec.light_on_dark ? Colour{235, 235, 235} : spec.bold;
  const Colour mark = spec.light_on_dark ? Colour{235, 235, 235} : spec.mark;
  const float angle = spec.rotation_degrees * 3.14159265f / 180.0f;
  const float cx = static_cast<float>(spec.width) / 2.0f, cy = static_cast<float>(spec.height) / 2.0f;
  const float right = spec.left + spec.pitch_x * static_cast<float>(spec.cols);
  const float bottom = spec.top + spec.pitch_y * static_cast<float>(spec.rows);
  const auto is_bold = [&](std::uint32_t index) { return spec.bold_every != 0 && index % spec.bold_every == 0; };

  // Which cells carry a mark, and each cell's fill.
  const std::size_t cells = static_cast<std::size_t>(spec.cols) * spec.rows;
  // Chosen once per cell before any pixel is painted, because all pixels of a cell must see the
  // same choice.
  std::vector<bool> marked(cells, false);
  std::vector<std::size_t> fill(cells, 0);
  std::uint32_t state = spec.seed;
  std::vector<bool> bare(cells, false);
  for (std::size_t i = 0; i < cells; ++i) {
    // The short circuit decides how many random numbers are used: none for marks without symbols
    // or with mark_every_cell. Switching these options therefore also changes the fills that the
    // same seed gives.
    marked[i] = spec.symbols && (spec.mark_every_cell || next_random(state) % 3 == 0);
    if (!spec.fills.empty()) fill[i] = next_random(state) % spec.fills.size();
    const std::uint32_t c = static_cast<std::uint32_t>(i % spec.cols), r = static_cast<std::uint32_t>(i / spec.cols);
    // Adding bare_edge to the index, rather than taking it from cols, avoids unsigned wrap-around
    // when the edge is wider than the chart. With 25 columns and an edge of 2, columns 0, 1, 23
    // and 24 are bare. Bare cells still use up their random numbers, so the edge does not change
    // the other cells.
    bare[i] = c < spec.bare_edge || r < spec.bare_edge || c + spec.bare_edge >= spec.cols ||
              r + spec.bare_edge >= spec.rows;
  }
  // The mark is a centred square in cell fractions: a mark_size of 0.3 spans 0.35 to 0.65.
  const float lo = 0.5f - spec.mark_size / 2, hi = 0.5f + spec.mark_size / 2;

  return picture_of(spec.width, spec.height, [&](std::uint32_t x, std::uint32_t y) {
    // The chart coordinates of this pixel (the picture turned back).
    const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
    // At 90 degrees a pixel 10 px right of the centre gets u = cx and v = cy - 10, the chart point
    // above the centre, so the chart appears turned clockwise.
    const float u = cx + dx * std::cos(angle) + dy * std::sin(angle);
    const float v = cy - dx * std::sin(angle) + dy * std::cos(angle);
    const NearLine vx = nearest_line(u, spec.left, spec.pitch_x, spec.cols);
    const NearLine hy = nearest_line(v, spec.top, spec.pitch_y, spec.rows);
    const float tv = thickness(spec, vx.index), th = thickness(spec, hy.index);
    // With thin_lines off, a pixel on a thin line falls through to the cell tests and is painted
    // as part of the cell.
    const bool drawn_v = spec.thin_lines || is_bold(vx.index);
    const bool drawn_h = spec.thin_lines || is_bold(hy.index);
    // The strict test against half the width makes an unrotated line on a whole pixel exactly 1 px
    // wide at width 1 and 3 px at width 3. Each line runs on by half the thickness of the line it
    // meets, which fills the outer corners. Vertical lines are tested first, so their colour wins
    // at a crossing.
    if (drawn_v && vx.distance < tv / 2 && v > spec.top - th / 2 && v < bottom + th / 2) {
      return is_bold(vx.index) ? bold : line;
    }
    if (drawn_h && hy.distance < th / 2 && u > spec.left - tv / 2 && u < right + tv / 2) {
      return is_bold(hy.index) ? bold : line;
    }
    // These bounds keep both differences positive before they are cast to unsigned.
    if (u > spec.left && v > spec.top && u < right && v < bottom) {
      const auto col = static_cast<std::uint32_t>((u - spec.left) / spec.pitch_x);
      const auto row = static_cast<std::uint32_t>((v - spec.top) / spec.pitch_y);
      // Float rounding close to the right or bottom edge could still give an index equal to the
      // count, which would read past the cell vectors.
      if (col < spec.cols && row < spec.rows) {
        const std::size_t cell = static_cast<std::size_t>(row) * spec.cols + col;
        const float fu = (u - spec.left) / spec.pitch_x - static_cast<float>(col);
        const float fv = (v - spec.top) / spec.pitch_y - static_cast<float>(row);
        // The order matters: a bare cell hides its mark and fill, and a mark lies over the fill.
        if (bare[cell]) return paper;
        if (marked[cell] && fu > lo && fu < hi && fv > lo && fv < hi) return mark;
        if (!spec.fills.empty()) return spec.fills[fill[cell]];
      }
    }
    return paper;
  });
}

ChartSpec colour_chart_spec() {
  ChartSpec spec;
  spec.width = 420;
  spec.height = 330;
  spec.left = 40;
  spec.top = 30;
  spec.cols = 25;
  spec.rows = 20;
  spec.pitch_x = spec.pitch_y = 14;
  spec.bold_every = 10;
  spec.line = spec.bold = {90, 90, 90};
  const Colour paper = spec.paper;
  // Paper takes six of the twelve entries, and the even pick among them is what leaves about half
  // the cells cloth.
  spec.fills = {paper, paper, paper, paper, paper, paper,
                {0x00, 0x00, 0x00}, {0xCE, 0x1B, 0x33}, {0x07, 0x6C, 0x34},
                {0x2B, 0x32, 0x88}, {0xFC, 0xCD, 0x2D}, {0x49, 0xA8, 0xEB}};
  spec.seed = 7;
  return spec;
}

DecodedImage seen_in_perspective(const DecodedImage& picture, const std::array<std::array<float, 2>, 4>& moves,
                                 Colour ground) {
  const auto w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  const std::array<cv::Point2f, 4> from = {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
  std::array<cv::Point2f, 4> to;
  for (std::size_t i = 0; i < 4; ++i) to[i] = from[i] + cv::Point2f(moves[i][0], moves[i][1]);
  const cv::Mat transform = cv::getPerspectiveTransform(from.data(), to.data());
  // cv::Mat wants a writable pointer, so it wraps a copy of the const picture.
  DecodedImage source = picture;
  const cv::Mat in(static_cast<int>(source.height), static_cast<int>(source.width), CV_8UC3, source.pixels.data());
  DecodedImage out = picture;
  // The Mat wraps out.pixels without owning them. Its size and type must match what
  // warpPerspective produces, or OpenCV would allocate a new buffer and leave `out` as it was.
  // Both Mats assume three bytes per pixel.
  cv::Mat target(static_cast<int>(out.height), static_cast<int>(out.width), CV_8UC3, out.pixels.data());
  cv::warpPerspective(in, target, transform, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(ground[0], ground[1], ground[2]));
  return out;
}

DecodedImage plain_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t value) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.layout = layout;
  // The value goes into every byte, so a layout with alpha gets it as its alpha too.
  image.pixels.assign(static_cast<std::size_t>(width) * height * bytes_per_pixel(layout), value);
  return image;
}

std::string encode_png(const DecodedImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  switch (image.layout) {
    case PixelLayout::Grey8: png.format = PNG_FORMAT_GRAY; break;
    case PixelLayout::GreyAlpha8: png.format = PNG_FORMAT_GA; break;
    case PixelLayout::Rgba8: png.format = PNG_FORMAT_RGBA; break;
    default: png.format = PNG_FORMAT_RGB; break;
  }
  // With no buffer, the first call only reports the size needed; the second writes the file.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error(png.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error(png.message);
  }
  out.resize(size);
  return out;
}

// The standard error manager used here ends the process on a fatal libjpeg error, so such a
// failure does not reach the caller as an exception.
std::string encode_jpeg(const DecodedImage& image, int quality) {
  const RgbImage rgb = to_rgb8(image);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and may replace it as it grows. Pointer and size are final
  // only after jpeg_finish_compress, and the buffer is then the caller's to free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = rgb.width;
  cinfo.image_height = rgb.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set before, and the quality
  // after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb.pixels[static_cast<std::size_t>(cinfo.next_scanline) * rgb.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string encode_webp(const DecodedImage& image) {
  const RgbImage rgb = to_rgb8(image);
  std::uint8_t* output = nullptr;
  // Lossless coding keeps the RGB values exact, unlike the JPEG encoder.
  const std::size_t size = WebPEncodeLosslessRGB(rgb.pixels.data(), static_cast<int>(rgb.width),
                                                 static_cast<int>(rgb.height), static_cast<int>(rgb.width * 3), &output);
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

std::string encode_gif(const DecodedImage& image) {
  const GreyImage grey = to_grey(image);
  std::string out;
  int error = 0;
  // giflib hands its output to this callback, which finds the string through UserData. Returning n
  // reports that all bytes were written.
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
  }, &error);
  GifColorType colours[256];
  // Entry i is grey level i, so the grey pixels serve directly as palette indices.
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i),
                                              static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, static_cast<int>(grey.width), static_cast<int>(grey.height), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(grey.width), static_cast<int>(grey.height), false, nullptr);
  std::vector<GifPixelType> line(grey.width);
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    // EGifPutLine takes a writable line, so each row is copied first.
    std::memcpy(line.data(), &grey.pixels[static_cast<std::size_t>(y) * grey.width], grey.width);
    EGifPutLine(gif, line.data(), static_cast<int>(grey.width));
  }
  // Closing writes the GIF's trailer into `out`, so it must come before the return.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::string encode_tiff(const DecodedImage& image) {
  const RgbImage rgb = to_rgb8(image);
  // mkstemp fills in the X's in place, so this must be a writable array. It also creates the file,
  // which keeps the name unique; the descriptor is closed because TIFFOpen opens the path itself.
  char path[] = "/tmp/velmorin_tiff_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  close(fd);
  TIFF* tiff = TIFFOpen(path, "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgb.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgb.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(&rgb.pixels[static_cast<std::size_t>(y) * rgb.width * 3]), y, 0);
  }
  // Closing writes out the last strip and the directory; the file must not be read back before
  // that.
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return out;
}

std::string encode_bmp(const DecodedImage& image) {
  const RgbImage rgb = to_rgb8(image);
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives (15 + 3) / 4 * 4 = 16.
  const std::uint32_t stride = (rgb.width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels.
  append_le(out, 54 + stride * rgb.height, 4);
  append_le(out, 0, 4);
  append_le(out, 54, 4);
  append_le(out, 40, 4);
  append_le(out, rgb.width, 4);
  // A positive height tells readers that the rows run from bottom to top, which the loop below
  // keeps to.
  append_le(out, rgb.height, 4);
  append_le(out, 1, 2);
  append_le(out, 24, 2);
  for (int i = 0; i < 6; ++i) append_le(out, 0, 4);
  for (std::uint32_t row = 0; row < rgb.height; ++row) {
    const std::uint32_t y = rgb.height - 1 - row;
    std::string line(stride, '\0');
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* px = &rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + x) * 3];
      // BMP stores each pixel as blue, green, red.
      line[3 * x] = static_cast<char>(px[2]);
      line[3 * x + 1] = static_cast<char>(px[1]);
      line[3 * x + 2] = static_cast<char>(px[0]);
    }
    out += line;
  }
  return out;
}

std::string png_header_only(std::uint32_t width, std::uint32_t height, bool grey) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  append_u32_be(ihdr, width);
  append_u32_be(ihdr, height);
  // The explicit length 5 is needed because the literals hold zero bytes, where a plain C string
  // would end. The first byte is the bit depth, the second the colour type: 0 for grey, 6 for
  // RGBA.
  ihdr += std::string(grey ? "\x08\x00\x00\x00\x00" : "\x08\x06\x00\x00\x00", 5);
  append_chunk(out, "IHDR", ihdr);
  // append_chunk gives even this chunk a correct length and checksum, so a reader fails only on
  // inflating its content.
  append_chunk(out, "IDAT", "not deflate data");
  append_chunk(out, "IEND", "");
  return out;
}

std::vector<int> random_symbol_layout(std::uint32_t cells, int symbols, std::uint32_t seed, bool empty_cells) {
  std::vector<int> out;
  out.reserve(cells);
  std::uint32_t state = seed;
  // Empty cells count as one more choice: with 5 symbols the picks run from 0 to 5, and 5 becomes
  // -1, about one cell in six. There must be at least one choice, as the remainder is taken by it.
  const auto choices = static_cast<std::uint32_t>(symbols + (empty_cells ? 1 : 0));
  for (std::uint32_t i = 0; i < cells; ++i) {
    const int pick = static_cast<int>(next_random(state) % choices);
    out.push_back(pick == symbols ? -1 : pick);
  }
  return out;
}

CellLattice symbol_chart_lattice(const SymbolChartSpec& spec) {
  const float pitch = static_cast<float>(spec.pitch);
  const float left = static_cast<float>(spec.left), top = static_cast<float>(spec.top);
  return {left, top, left + pitch * static_cast<float>(spec.cols), top + pitch * static_cast<float>(spec.rows),
          pitch, pitch, spec.cols, spec.rows};
}

DecodedImage draw_symbol_chart(const SymbolChartSpec& spec) {
  // The extra pixel holds the last rule: by default 10 * 2 + 20 * 20 + 1 = 421, with rules from x
  // = 10 to 410 and 10 px of paper on both sides.
  const std::uint32_t width = spec.left * 2 + spec.cols * spec.pitch + 1;
  const std::uint32_t height = spec.top * 2 + spec.rows * spec.pitch + 1 + spec.extra_height;
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.layout = PixelLayout::Rgb8;
  image.pixels.resize(std::size_t{width} * height * 3);
  // Does no bounds check, so callers must keep x and y inside the picture.
  auto put = [&](std::uint32_t x, std::uint32_t y, const Colour& c) {
    std::memcpy(&image.pixels[(std::size_t{y} * width + x) * 3], c.data(), 3);
  };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) put(x, y, spec.paper);

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType did not start");
  if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
    FT_Done_FreeType(library);
    throw std::runtime_error("DejaVuSans.ttf not found (package fonts-dejavu-core)");
  }
  // A width of 0 means the same as the height; by default the size is 0.7 * 20 = 14 px.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(spec.glyph_size * static_cast<float>(spec.pitch))));

  for (std::uint32_t r = 0; r < spec.rows; ++r) {
    for (std::uint32_t c = 0; c < spec.cols; ++c) {
      const std::size_t at = std::size_t{r} * spec.cols + c;
      // A cell list shorter than the chart leaves the remaining cells empty.
      const int symbol = at < spec.cells.size() ? spec.cells[at] : -1;
      if (symbol < 0) continue;
      const std::size_t s = static_cast<std::size_t>(symbol);
      const Colour ink = s < spec.inks.size() ? spec.inks[s] : Colour{0, 0, 0};
      const Colour fill = s < spec.fills.size() ? spec.fills[s] : spec.paper;
      const std::uint32_t x0 = spec.left + c * spec.pitch, y0 = spec.top + r * spec.pitch;
      for (std::uint32_t y = y0; y < y0 + spec.pitch; ++y)
        for (std::uint32_t x = x0; x < x0 + spec.pitch; ++x) put(x, y, fill);
      // An index beyond `symbols` throws from at(), while a glyph that fails to load leaves the
      // cell with its fill only.
      if (FT_Load_Char(face, spec.symbols.at(s), FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      // The glyph's bitmap centred in the cell.
      const int bx = static_cast<int>(x0) + (static_cast<int>(spec.pitch) - static_cast<int>(bitmap.width)) / 2;
      // Signed arithmetic, since a glyph larger than the cell gives a negative offset. Centring
      // the bitmap itself ignores the baseline, so a comma sits as high as a dash.
      const int by = static_cast<int>(y0) + (static_cast<int>(spec.pitch) - static_cast<int>(bitmap.rows)) / 2;
      for (unsigned gy = 0; gy < bitmap.rows; ++gy) {
        for (unsigned gx = 0; gx < bitmap.width; ++gx) {
          const int x = bx + static_cast<int>(gx), y = by + static_cast<int>(gy);
          // An oversized glyph may spill into neighbouring cells, but must not write outside the
          // picture.
          if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
          // Rows are `pitch` bytes apart, which can be more than the bitmap's width. The byte is
          // the ink's coverage: 51 gives 0.2, so black ink on white becomes 204.
          const float alpha = bitmap.buffer[gy * static_cast<unsigned>(bitmap.pitch) + gx] / 255.0f;
          Colour out;
          for (int k = 0; k < 3; ++k)
            out[k] = static_cast<std::uint8_t>(std::lround(ink[k] * alpha + fill[k] * (1.0f - alpha)));
          put(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), out);
        }
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  if (spec.rules) {
    // Drawn after the cells, whose fills cover the pixels of their left and top rules.
    for (std::uint32_t i = 0; i <= spec.cols; ++i)
      for (std::uint32_t y = spec.top; y <= spec.top + spec.rows * spec.pitch; ++y)
        put(spec.left + i * spec.pitch, y, spec.line);
    for (std::uint32_t j = 0; j <= spec.rows; ++j)
      for (std::uint32_t x = spec.left; x <= spec.left + spec.cols * spec.pitch; ++x)
        put(x, spec.top + j * spec.pitch, spec.line);
    // Bold rules over the thin ones, bold_width px wide about each.
    const auto bold = [&](std::uint32_t i) { return spec.bold_every != 0 && i % spec.bold_every == 0; };
    // Gives the half-open pixel range of a bold rule: width 2 at 110 covers 109 and 110, width 3
    // covers 109 to 111. Stopping at 0 keeps the unsigned subtraction from wrapping.
    const auto band = [&](std::uint32_t at) {
      const std::uint32_t from = at >= spec.bold_width / 2 ? at - spec.bold_width / 2 : 0;
      return std::pair{from, from + spec.bold_width};
    };
    for (std::uint32_t i = 0; i <= spec.cols; ++i) {
      // Unlike in draw_chart, the outermost rules are bold even when their index is no multiple of
      // bold_every; with bold_every 0 the next test leaves them thin too.
      if (!bold(i) && i != 0 && i != spec.cols) continue;
      if (spec.bold_every == 0) continue;
      const auto [x0, x1] = band(spec.left + i * spec.pitch);
      for (std::uint32_t y = spec.top; y <= spec.top + spec.rows * spec.pitch; ++y)
        for (std::uint32_t x = x0; x < x1 && x < width; ++x) put(x, y, spec.bold);
    }
    for (std::uint32_t j = 0; j <= spec.rows; ++j) {
      if (!bold(j) && j != 0 && j != spec.rows) continue;
      if (spec.bold_every == 0) continue;
      const auto [y0, y1] = band(spec.top + j * spec.pitch);
      for (std::uint32_t y = y0; y < y1 && y < height; ++y)
        for (std::uint32_t x = spec.left; x <= spec.left + spec.cols * spec.pitch; ++x) put(x, y, spec.bold);
    }
  }
  return image;
}

}  // namespace velmorin::image::test_support

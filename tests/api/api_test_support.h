#pragma once
// Shared helpers of the chart API tests: a scratch folder per test, small
// charts written as OXS files, and stand-ins for the PDF importer and the
// image recogniser that count their calls.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/importers.h"
#include "engine/core/chart.h"
#include "engine/core/oxs.h"

namespace velmorin::apitest {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmorin-api-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    m_path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of exactly `size` bytes, made sparse so that large ones cost nothing.
inline void make_sized_file(const std::string& path, std::uint64_t size) {
  { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, size);
}

inline std::uint64_t mtime_ns(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + st.st_mtim.tv_nsec;
}

// Sets a file's modification time to a fixed past value, so a rewrite is seen
// even on coarse clocks.
inline void set_old_mtime(const std::string& path, std::int64_t seconds = 1'000'000'000) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline PaletteItem thread(std::uint32_t index, const std::string& color) {
  PaletteItem item;
  item.index = index;
  item.number = index == 0 ? "cloth" : "DMC " + std::to_string(300 + index);
  item.name = "thread " + std::to_string(index);
  item.color = color;
  item.symbol = index == 0 ? "" : std::string(1, static_cast<char>('A' + index));
  return item;
}

// A w x h chart with cloth and two threads and no stitches.
inline Chart blank_chart(std::uint32_t w, std::uint32_t h) {
  Chart c;
  c.properties.software = "velmorin-core";
  c.properties.chartwidth = w;
  c.properties.chartheight = h;
  c.properties.charttitle = "Test rose";
  c.properties.author = "A. Stitcher";
  c.palette.palette_item = {thread(0, "FFFFFF"), thread(1, "FF0000"), thread(2, "0000FF")};
  c.properties.palettecount = 3;
  return c;
}

inline FullStitch full(std::uint32_t x, std::uint32_t y, std::uint32_t palindex, bool marked = false) {
  FullStitch s;
  s.x = x;
  s.y = y;
  s.palindex = palindex;
  s.marked = marked;
  return s;
}

inline void write_chart(const std::string& path, const Chart& chart) {
  auto text = write_oxs_string(chart);
  ASSERT_TRUE(text.ok()) << text.error().to_string();
  write_bytes(path, *text);
}

inline Chart read_chart(const std::string& path) {
  auto chart = parse_oxs(read_bytes(path));
  EXPECT_TRUE(chart.ok()) << (chart.ok() ? "" : chart.error().to_string());
  return chart.ok() ? *chart : Chart{};
}

// A chart written to a file dated in the past and remembered as written, so a
// later call can be seen to leave the file alone or to rewrite it.
struct DatedChartFile {
  std::string path;
  std::string bytes;
  std::uint64_t mtime = 0;

  // Names the file; nothing is written until write().
  explicit DatedChartFile(std::string file) : path(std::move(file)) {}
  DatedChartFile(std::string file, const Chart& chart) : path(std::move(file)) { write(chart); }

  // Writes the chart, dates the file in the past and remembers its bytes and time.
  void write(const Chart& chart) {
    write_chart(path, chart);
    set_old_mtime(path);
    bytes = read_bytes(path);
    mtime = mtime_ns(path);
  }
  // Same bytes and time as when written.
  bool untouched() const { return read_bytes(path) == bytes && mtime_ns(path) == mtime; }
  // The time moved off the one it was written with.
  bool rewritten() const { return mtime_ns(path) != mtime; }
};

namespace detail {
struct OwnsScratchDir {
  ScratchDir dir;
};
}  // namespace detail

// A dated chart file in a scratch folder of its own.
struct ChartFile : detail::OwnsScratchDir, DatedChartFile {
  explicit ChartFile(const Chart& chart, const std::string& name = "rose.oxs")
      : DatedChartFile(dir.file(name), chart) {}
};

// A decoded raster that stands for the given image bytes (one row, a pixel a byte).
inline DecodedImage fake_decoded_image(std::string_view bytes) {
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(bytes.size());
  image.height = 1;
  return image;
}

// A PDF importer that returns a fixed chart and remembers what it was asked.
class FakePdfImporter final : public PdfImporter {
 public:
  Chart chart = blank_chart(3, 2);
  std::optional<PdfImportError> error;
  std::optional<PdfEmbeddedFont> font;
  std::atomic<int> calls{0};
  PdfImportOptions last_options;
  std::optional<std::uint32_t> last_page;
  std::size_t last_bytes = 0;
  std::string last_route;

  Result<Chart, PdfImportError> import_chart(std::string_view pdf, const PdfImportOptions& options) override {
    return answer("chart", pdf, options, std::nullopt);
  }
  Result<Chart, PdfImportError> import_page_with_grid(std::string_view pdf, std::uint32_t page, const UserGrid&,
                                                      const PdfImportOptions& options) override {
    return answer("page_with_grid", pdf, options, page);
  }
  Result<ImportedChart, PdfImportError> import_regions(std::string_view pdf, std::uint32_t page, const UserGrid&,
                                                       const std::vector<PdfLegendRegion>&,
                                                       const PdfImportOptions& options) override {
    auto c = answer("regions", pdf, options, page);
    if (!c) return fail(std::move(c).error());
    return ImportedChart{std::move(*c), nullptr};
  }
  Result<std::optional<PdfEmbeddedFont>, PdfImportError> embedded_font(std::string_view) override {
    if (error) return fail(*error);
    return font;
  }

 private:
  Result<Chart, PdfImportError> answer(const char* route, std::string_view pdf, const PdfImportOptions& options,
                                       std::optional<std::uint32_t> page) {
    ++calls;
    last_route = route;
    last_options = options;
    last_page = page;
    last_bytes = pdf.size();
    if (error) return fail(*error);
    return chart;
  }
};

// An image recogniser that returns a fixed chart and remembers its calls.
class FakeImageRecogniser final : public ImageRecogniser {
 public:
  Chart chart = blank_chart(4, 4);
  std::optional<ImageImportError> error;
  std::atomic<int> calls{0};
  ImageImportOptions last_options;
  std::string last_route;

  Result<DecodedImage, ImageImportError> decode(std::string_view bytes, const ImageImportOptions& options) override {
    ++calls;
    last_options = options;
    if (error) return fail(*error);
    return fake_decoded_image(bytes);
  }
  Result<Chart, ImageImportError> adopt_grid(const DecodedImage&, const ImageImportOptions&,
                                             const ImportDeadline&) override {
    last_route = "adopt_grid";
    return chart;
  }
  Result<Chart, ImageImportError> assemble_user_grid(const DecodedImage&, const UserGrid&, const ImageImportOptions&,
                                                     const ImportDeadline&) override {
    last_route = "assemble_user_grid";
    return chart;
  }
  Result<Chart, ImageImportError> import_chart(std::string_view, const ImageImportOptions& options) override {
    ++calls;
    last_options = options;
    last_route = "import_chart";
    if (error) return fail(*error);
    return chart;
  }
  Result<ImportedChart, ImageImportError> import_with_user_grid(std::string_view, const UserGrid&,
                                                                const ImageImportOptions& options) override {
    ++calls;
    last_options = options;
    last_route = "import_with_user_grid";
    if (error) return fail(*error);
    return ImportedChart{chart, nullptr};
  }
};

// Installs the two stand-ins for one test and restores the built-in ones.
class WithFakeImporters : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf = std::make_shared<FakePdfImporter>();
    image = std::make_shared<FakeImageRecogniser>();
    set_pdf_importer(pdf);
    set_image_recogniser(image);
  }
  void TearDown() override {
    set_pdf_importer(nullptr);
    set_image_recogniser(nullptr);
  }

  std::shared_ptr<FakePdfImporter> pdf;
  std::shared_ptr<FakeImageRecogniser> image;
  ScratchDir dir;
};

}  // namespace velmorin::apitest

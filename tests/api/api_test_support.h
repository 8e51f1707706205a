#pragma once
// Shared helpers of the chart API tests: a scratch folder per test, small
// charts written as OXS files and a fake decoded image; the importer doubles
// are in importer_doubles.h.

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

#include "engine/core/chart.h"
#include "engine/core/oxs.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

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

}  // namespace velmorin::apitest

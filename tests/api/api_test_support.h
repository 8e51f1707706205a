#pragma once
// Helpers of the chart API tests over the test-support library: charts
// written as OXS files, dated chart files and sized files.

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
#include "tests/support/charts.h"
#include "tests/support/scratch_dir.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin::apitest {

using namespace ::velmorin::test_support;

// write_file and read_file as the chart API tests use them: a failed write
// fails the test; an unreadable file reads as empty.
inline void write_bytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(write_file(path, bytes)) << path;
}

inline std::string read_bytes(const std::string& path) { return read_file(path).value_or(std::string()); }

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

namespace chart_file_detail {
struct OwnsScratchDir {
  ScratchDir dir;
};
}  // namespace chart_file_detail

// A dated chart file in a scratch folder of its own.
struct ChartFile : chart_file_detail::OwnsScratchDir, DatedChartFile {
  explicit ChartFile(const Chart& chart, const std::string& name = "rose.oxs")
      : DatedChartFile(dir.file(name), chart) {}
};

}  // namespace velmorin::apitest

#pragma once
// Helpers for the store tests: a temporary folder that becomes the data
// directory, a fixed clock, and whole-file reads and writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"

namespace velmorin::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmorin-stores-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return m_path; }
  std::string text() const { return m_path.string(); }

 private:
  fs::path m_path;
};

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The stores' clock fixed at 1,700,000,000 seconds for the life of the object.
inline constexpr int64_t kFixedSeconds = 1700000000;

class FixedClock {
 public:
  FixedClock() : m_previous(set_store_clock(&now)) {}
  ~FixedClock() { set_store_clock(m_previous); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  static std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(kFixedSeconds));
  }

 private:
  StoreClock m_previous;
};

// A test whose data directory is a fresh temporary folder.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_data_dir(m_dir.text()).ok()); }

  const fs::path& dir() const { return m_dir.path(); }
  std::string dir_text() const { return m_dir.text(); }

 private:
  TempDir m_dir;
};

}  // namespace velmorin::testing

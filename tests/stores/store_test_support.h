#pragma once
// Helpers for the store tests: a scratch folder that becomes the data
// directory, and a fixed clock.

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
#include "tests/support/scratch_dir.h"

namespace velmorin::test_support {

namespace fs = std::filesystem;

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
  ScratchDir m_dir;
};

}  // namespace velmorin::test_support

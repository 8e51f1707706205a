#pragma once
// A scratch folder for tests, benchmarks and fuzz targets, and whole-file
// reads and writes. Free of GoogleTest, so that every program can use it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmorin::test_support {

// A fresh folder under the system's temporary folder, removed with everything
// in it (whatever permission bits a test left on it) when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  // The same under `parent` (memory_scratch_parent() for a folder in memory).
  explicit ScratchDir(const std::filesystem::path& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string text() const { return m_path.string(); }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// The folder in memory (/dev/shm) where the system has one, else the system's
// temporary folder: for benchmarks whose file work should not wait on a disk.
std::filesystem::path memory_scratch_parent();

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces the file with `bytes`, creating its folder first; false when the
// write failed.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmorin::test_support

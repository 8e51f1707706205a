/*
 * Creates and removes uniquely named scratch folders and reads or writes whole files. Only the
 * constructor reports failure by its own exception; the file helpers answer through their return
 * values.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmorin::test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path()) {}

ScratchDir::ScratchDir(const fs::path& parent) {
  std::string pattern = (parent / "velmorin-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern needs a writable buffer and
  // afterwards holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Owner rights come first, since a folder without them cannot be listed or emptied. The
  // error_code overloads keep file system errors from throwing out of the destructor.
  fs::permissions(m_path, fs::perms::owner_all, ec);
  fs::remove_all(m_path, ec);
}

fs::path memory_scratch_parent() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  return fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Through the buffer, so that a folder or an unreadable file reads as what
  // came before the failure instead of throwing.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool write_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // The error is not checked here: if the folder is missing, opening the file fails and good()
  // returns false.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace velmorin::test_support

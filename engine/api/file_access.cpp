#include "engine/api/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmorin {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

// The final name of a path, ignoring trailing separators; empty for a root.
std::string_view final_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

std::uint64_t to_ns(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

FileStat from_stat(const struct stat& st) {
  FileStat out;
  out.exists = true;
  out.regular = S_ISREG(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.modified_ns = to_ns(st.st_mtim);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return out;
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : m_fd(fd) {}
  ~FdCloser() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int m_fd;
};

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> utf8_error(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Chart files are nearly all ASCII: skip it eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof(word));
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok) {
      // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
      if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp <= 0xDFFF)) {
        ok = false;
      }
    }
    if (!ok) return "invalid UTF-8 sequence at byte offset " + std::to_string(i);
    i += len;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !utf8_error(text).has_value(); }

std::string path_extension_lower(std::string_view path) {
  const std::string_view name = final_name(path);
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  return ascii_lower(ext);
}

std::optional<std::string> canonical_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string absolute_lexical_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::string out = abs.lexically_normal().string();
  // lexically_normal keeps a trailing separator ("dir/"); a key names the entry.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Result<FileStat, std::string> stat_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  return from_stat(st);
}

Result<std::string, ReadFailure> read_whole_file(const std::string& path,
                                                 std::optional<std::uint64_t> cap) {
  // O_NONBLOCK so that a named pipe cannot hold the worker; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ReadFailure{ReadFailure::Kind::Io, errno_text(errno), 0});
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(ReadFailure{ReadFailure::Kind::Io, errno_text(errno), 0});
  if (S_ISDIR(st.st_mode)) return fail(ReadFailure{ReadFailure::Kind::Io, errno_text(EISDIR), 0});
  if (!S_ISREG(st.st_mode)) return fail(ReadFailure{ReadFailure::Kind::Io, "not a regular file", 0});
  const std::uint64_t stated = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  if (cap && stated > *cap) return fail(ReadFailure{ReadFailure::Kind::TooLarge, {}, stated});

  std::string data;
  // The size is a hint only: the file may grow or shrink while it is read.
  std::uint64_t reserve = stated;
  if (cap && reserve > *cap) reserve = *cap;
  if (reserve < SIZE_MAX / 2) data.reserve(static_cast<std::size_t>(reserve) + 1);
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    // Ask for the rest of the stated size at once; past it, small steps.
    std::size_t want = kChunk;
    if (data.size() < reserve) want = std::max<std::size_t>(want, static_cast<std::size_t>(reserve) - data.size());
    if (cap) {
      // Never read more than one byte past the cap.
      const std::uint64_t room = *cap + 1 - data.size();
      if (room < want) want = static_cast<std::size_t>(room);
    }
    const std::size_t old = data.size();
    data.resize(old + want);
    const ssize_t got = ::read(fd, data.data() + old, want);
    if (got < 0) {
      if (errno == EINTR) {
        data.resize(old);
        continue;
      }
      return fail(ReadFailure{ReadFailure::Kind::Io, errno_text(errno), 0});
    }
    data.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
    if (cap && data.size() > *cap) {
      std::uint64_t size = data.size();
      struct stat now {};
      if (::fstat(fd, &now) == 0 && now.st_size > 0 &&
          static_cast<std::uint64_t>(now.st_size) > size) {
        size = static_cast<std::uint64_t>(now.st_size);
      }
      return fail(ReadFailure{ReadFailure::Kind::TooLarge, {}, size});
    }
  }
  return data;
}

}  // namespace velmorin

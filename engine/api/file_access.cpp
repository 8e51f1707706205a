#include "engine/api/file_access.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/utf8.h"
#include "engine/platform/file_read.h"

namespace velmorin {

namespace {

std::string os_text(const platform::OsError& error) { return platform::error_text(error.code); }

FileStat from_info(const platform::FileInfo& info) {
  FileStat out;
  out.exists = true;
  out.regular = info.regular;
  out.directory = info.directory;
  out.size = info.size;
  out.modified_ns = info.modified_ns;
  out.changed_ns = info.changed_ns;
  out.device = info.device;
  out.inode = info.inode;
  return out;
}

ReadFailure io_failure(std::string message) { return ReadFailure{ReadFailure::Kind::Io, std::move(message), 0}; }

}  // namespace

bool is_valid_utf8(std::string_view text) { return is_utf8(text); }

std::optional<std::string> canonical_path(const std::string& path) { return platform::real_path(path); }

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
  auto info = platform::file_info(path);
  if (!info) return fail(os_text(info.error()));
  return from_info(*info);
}

Result<std::string, ReadFailure> read_whole_file(const std::string& path,
                                                 std::optional<std::uint64_t> cap) {
  // Opening does not wait on a named pipe; it is refused below.
  auto file = platform::open_for_reading(path);
  if (!file) return fail(io_failure(os_text(file.error())));
  auto info = platform::file_info(*file);
  if (!info) return fail(io_failure(os_text(info.error())));
  if (info->directory) return fail(io_failure(os_text(platform::is_a_directory_error())));
  if (!info->regular) return fail(io_failure("not a regular file"));
  const std::uint64_t stated = info->size;
  if (cap && stated > *cap) return fail(ReadFailure{ReadFailure::Kind::TooLarge, {}, stated});

  std::string data;
  // The size is a hint only: the file may grow or shrink while it is read.
  std::uint64_t reserve = stated;
  if (cap && reserve > *cap) reserve = *cap;
  if (reserve >= SIZE_MAX / 2) reserve = 0;
  // The stated size is read straight into the text; whatever lies past it
  // comes through a small buffer, so a file of the size it said is neither
  // reallocated nor copied.
  data.resize(static_cast<std::size_t>(reserve));
  std::size_t filled = 0;
  while (filled < data.size()) {
    auto got = platform::read_some(*file, data.data() + filled, data.size() - filled);
    if (!got) return fail(io_failure(os_text(got.error())));
    if (*got == 0) break;
    filled += *got;
  }
  data.resize(filled);
  if (filled < reserve) return data;  // the file shrank: its end is reached
  constexpr std::size_t kChunk = 1 << 16;
  std::array<char, kChunk> chunk;
  for (;;) {
    std::size_t want = kChunk;
    if (cap) {
      // Never read more than one byte past the cap.
      const std::uint64_t room = *cap + 1 - data.size();
      if (room < want) want = static_cast<std::size_t>(room);
    }
    auto got = platform::read_some(*file, chunk.data(), want);
    if (!got) return fail(io_failure(os_text(got.error())));
    if (*got == 0) break;
    data.append(chunk.data(), *got);
    if (cap && data.size() > *cap) {
      std::uint64_t size = data.size();
      auto now = platform::file_info(*file);
      if (now && now->size > size) size = now->size;
      return fail(ReadFailure{ReadFailure::Kind::TooLarge, {}, size});
    }
  }
  return data;
}

Result<void, std::string> require_oxs(const std::string& path, std::string_view before, std::string_view after) {
  const std::string ext = path_extension_lower(path);
  if (source_kind(ext) == SourceKind::Oxs) return {};
  std::string out(before);
  out += ext;
  out += after;
  return fail(std::move(out));
}

Result<Chart, OxsError> read_oxs_file(const std::string& path) {
  auto text = read_whole_file(path, std::nullopt);
  if (!text) return fail(OxsError::io(std::move(text).error().message));
  if (!is_utf8(*text)) return fail(OxsError::io("stream did not contain valid UTF-8"));
  return parse_oxs(*text);
}

}  // namespace velmorin

#include "engine/platform/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/utf8.h"
#include "engine/platform/file_read.h"

namespace velmorin {
namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

// How many taken names atomic_write steps over before it gives up; leftovers
// of crashed processes are the only usual cause of a clash.
constexpr int kMaxNameAttempts = 1000;

IoError os_error(platform::OsError e) { return IoError{e.code, platform::error_text(e.code)}; }

// Writes every byte, repeating interrupted and short writes.
Result<void, IoError> write_all(const detail::FileOps& ops, const platform::FileHandle& file,
                                std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    auto written = ops.write_some(file, data, left);
    if (!written) {
      if (written.error().code == EINTR) continue;
      return fail(os_error(written.error()));
    }
    if (*written == 0) return fail(IoError{0, "failed to write whole buffer"});
    data += *written;
    left -= *written;
  }
  return {};
}

// Writes every piece the producer gives, in order, then flushes. The first
// failed write is the error; the producer is told so by the sink's answer.
Result<void, IoError> write_pieces_and_sync(const detail::FileOps& ops, const platform::FileHandle& file,
                                            const FileContent& content) {
  std::optional<IoError> failed;
  const FilePieceSink sink = [&](std::string_view piece) {
    if (failed) return false;
    if (auto written = write_all(ops, file, piece); !written) {
      failed = std::move(written).error();
      return false;
    }
    return true;
  };
  const bool produced = content(sink);
  if (failed) return fail(std::move(*failed));
  if (!produced) return fail(IoError{0, "the content was not made"});
  if (auto synced = ops.sync(file); !synced) return fail(os_error(synced.error()));
  return {};
}

// Fills a file this process has just created; removes it again on failure.
Result<void, IoError> fill_new_file(const detail::FileOps& ops, platform::FileHandle file,
                                    const std::filesystem::path& path, const FileContent& content,
                                    std::optional<unsigned> permissions) {
  Result<void, IoError> result;
  if (permissions) {
    if (auto set = platform::set_permission_bits(file, *permissions); !set) {
      result = fail(os_error(set.error()));
    }
  }
  if (result) result = write_pieces_and_sync(ops, file, content);
  auto closed = file.close();
  if (result && !closed) result = fail(os_error(closed.error()));
  if (!result) platform::remove_file(path);
  return result;
}

// The content of one whole buffer.
FileContent whole_buffer(std::string_view bytes) {
  return [bytes](const FilePieceSink& sink) {
    sink(bytes);
    return true;
  };
}

}  // namespace


namespace {

// Where a target's temporaries go and how their names start: the target's
// folder (none for a bare name) and ".{name}.tmp.".
struct TempNaming {
  std::optional<std::string> parent;
  std::string prefix;
};

TempNaming temp_naming(const std::filesystem::path& target, std::string_view fallback_name) {
  // Pass over trailing separators and "." components, as a path's file name
  // does; a root keeps its single separator.
  std::string s = target.native();
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
      s.pop_back();
    } else {
      break;
    }
  }

  TempNaming out;
  std::string last;
  if (!s.empty() && s != "/") {
    const auto slash = s.rfind('/');
    if (slash == std::string::npos) {
      last = s;
      out.parent = std::string();
    } else {
      last = s.substr(slash + 1);
      out.parent = s.substr(0, slash == 0 ? 1 : slash);
    }
  }
  const bool ordinary = !last.empty() && last != "." && last != ".." && is_utf8(last);
  const std::string_view stem = ordinary ? std::string_view(last) : fallback_name;
  out.prefix.reserve(stem.size() + 6);
  out.prefix.push_back('.');
  out.prefix.append(stem);
  out.prefix.append(".tmp.");
  return out;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target,
                                    std::string_view fallback_name) {
  const std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
  const TempNaming naming = temp_naming(target, fallback_name);
  std::string name = naming.prefix;
  name += std::to_string(platform::current_process_id());
  name += '.';
  name += std::to_string(n);
  if (!naming.parent || naming.parent->empty()) return std::filesystem::path(name);
  return std::filesystem::path(*naming.parent) / name;
}

std::size_t remove_dead_temporaries(const std::filesystem::path& target, std::string_view fallback_name) {
  const TempNaming naming = temp_naming(target, fallback_name);
  const std::string& prefix = naming.prefix;
  const std::filesystem::path folder = naming.parent && !naming.parent->empty() ? *naming.parent : ".";

  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Exactly "<pid>.<counter>", both decimal.
    const std::string rest = name.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size()) continue;
    const auto digits = [](std::string_view t) {
      return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(std::string_view(rest).substr(0, dot)) || !digits(std::string_view(rest).substr(dot + 1))) continue;
    const long long pid = std::stoll(rest.substr(0, dot));
    if (pid <= 0 || pid == static_cast<long long>(platform::current_process_id())) continue;
    if (!platform::is_own_regular_file(it->path())) continue;
    if (platform::process_is_alive(pid)) continue;
    platform::remove_file(it->path());
    ++removed;
  }
  return removed;
}

Result<std::filesystem::path, IoError> resolve_write_target(const std::filesystem::path& target) {
  using platform::EntryKind;
  const auto refuse = [&](std::string what, int code) -> Result<std::filesystem::path, IoError> {
    return fail(IoError{code, target.string() + " " + what + ", not a regular file; refusing to replace it"});
  };
  auto kind = platform::entry_kind(target, false);
  if (!kind || *kind == EntryKind::Missing || *kind == EntryKind::Regular) return target;
  if (*kind == EntryKind::Directory) return refuse("is a directory", EISDIR);
  if (*kind != EntryKind::SymbolicLink) return refuse(std::string("is ") + platform::entry_kind_text(*kind), 0);
  // A link: it must lead, through every link on the way, to a regular file.
  const std::optional<std::string> resolved = platform::real_path(target);
  if (!resolved) {
    auto lead = platform::entry_kind(target, true);
    if (!lead && lead.error().code == ELOOP) return refuse("is a symbolic link that loops", ELOOP);
    if (lead && *lead == EntryKind::Missing) return refuse("is a symbolic link to nothing", ENOENT);
    return refuse("is a symbolic link that cannot be followed", lead ? 0 : lead.error().code);
  }
  auto lead = platform::entry_kind(*resolved, true);
  if (lead && *lead == EntryKind::Regular) return std::filesystem::path(*resolved);
  if (lead && *lead == EntryKind::Directory) return refuse("is a symbolic link to the directory " + *resolved, EISDIR);
  if (lead) return refuse("is a symbolic link to " + *resolved + ", " + platform::entry_kind_text(*lead), 0);
  return refuse("is a symbolic link that cannot be followed", lead.error().code);
}

Result<void, IoError> write_new_file_synced(const std::filesystem::path& path,
                                            std::string_view bytes) {
  return detail::write_new_file_synced(detail::system_file_ops(), path, bytes);
}

Result<std::filesystem::path, IoError> write_temp_file_for(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           std::string_view fallback_name) {
  return detail::write_temp_file_for(detail::system_file_ops(), target, whole_buffer(bytes), fallback_name);
}

Result<void, IoError> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                   std::string_view fallback_name) {
  return detail::atomic_write(detail::system_file_ops(), target, whole_buffer(bytes), fallback_name);
}

Result<void, IoError> atomic_write(const std::filesystem::path& target, const FileContent& content,
                                   std::string_view fallback_name) {
  return detail::atomic_write(detail::system_file_ops(), target, content, fallback_name);
}

namespace detail {

FileOps system_file_ops() {
  return FileOps{&platform::write_some, &platform::sync_file, &platform::rename_replacing,
                 &platform::sync_directory};
}

Result<void, IoError> write_new_file_synced(const FileOps& ops, const std::filesystem::path& path,
                                            std::string_view bytes) {
  // Whatever is already at the path belongs to someone else: creation is
  // exclusive, and a failed creation removes nothing.
  auto created = platform::create_new_file(path, 0666);
  if (!created) return fail(os_error(created.error()));
  return fill_new_file(ops, std::move(*created), path, whole_buffer(bytes), std::nullopt);
}

Result<std::filesystem::path, IoError> write_temp_file_for(const FileOps& ops,
                                                           const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           std::string_view fallback_name) {
  return write_temp_file_for(ops, target, whole_buffer(bytes), fallback_name);
}

Result<std::filesystem::path, IoError> write_temp_file_for(const FileOps& ops,
                                                           const std::filesystem::path& target,
                                                           const FileContent& content,
                                                           std::string_view fallback_name) {
  const std::optional<unsigned> permissions = platform::permission_bits(target);
  // With the target's bits still to be applied, the file starts private so
  // that it is never readable by more people than the target is.
  const unsigned create_mode = permissions ? 0600u : 0666u;
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temp = temp_path_for(target, fallback_name);
    auto created = platform::create_new_file(temp, create_mode);
    if (!created) {
      if (created.error().code == EEXIST && attempt + 1 < kMaxNameAttempts) continue;
      return fail(os_error(created.error()));
    }
    auto filled = fill_new_file(ops, std::move(*created), temp, content, permissions);
    if (!filled) return fail(std::move(filled).error());
    return temp;
  }
}

Result<void, IoError> atomic_write(const FileOps& ops, const std::filesystem::path& requested,
                                   std::string_view bytes, std::string_view fallback_name) {
  return atomic_write(ops, requested, whole_buffer(bytes), fallback_name);
}

Result<void, IoError> atomic_write(const FileOps& ops, const std::filesystem::path& requested,
                                   const FileContent& content, std::string_view fallback_name) {
  // Checked before anything is written: a rename over a device, a pipe or a
  // link would put a plain file in its place.
  auto resolved = resolve_write_target(requested);
  if (!resolved) return fail(std::move(resolved).error());
  const std::filesystem::path& target = *resolved;
  auto temp = write_temp_file_for(ops, target, content, fallback_name);
  if (!temp) return fail(std::move(temp).error());
  if (auto renamed = ops.rename(*temp, target); !renamed) {
    // Writing into the target in place could leave it half written; the
    // caller gets the rename's error and the target stays as it was.
    platform::remove_file(*temp);
    return fail(os_error(renamed.error()));
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (auto flushed = ops.sync_directory(folder); !flushed) {
    const int code = flushed.error().code;
    // Folders that cannot be opened or flushed on this system: nothing more to do.
    if (code != EINVAL && code != ENOTSUP && code != EROFS && code != EACCES && code != EPERM) {
      return fail(os_error(flushed.error()));
    }
  }
  // The save went through: temporaries of this target that crashed
  // processes left behind go now.
  remove_dead_temporaries(target, fallback_name);
  return {};
}

}  // namespace detail
}  // namespace velmorin

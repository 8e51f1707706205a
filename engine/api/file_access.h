#pragma once
// File and path operations of the chart API: the one ".oxs only" guard (the
// source kind every route choice uses is engine/core/source_kind.h), canonical paths,
// whole-file reads that stop at a byte cap while reading, and the one OXS
// file read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/chart.h"
#include "engine/core/oxs.h"
#include "engine/core/result.h"
#include "engine/core/source_kind.h"
#include "engine/core/text.h"

namespace velmorin {

// The largest input accepted from a file that is not OXS, or from bytes.
inline constexpr std::uint64_t kInputByteCap = 52'428'800;

// Refuses a path whose extension is not "oxs" (in any letter case) with
// `before` + the lower-cased extension + `after`.
Result<void, std::string> require_oxs(const std::string& path, std::string_view before, std::string_view after);

// True when the whole text is valid UTF-8 (the core check of engine/core/utf8.h).
bool is_valid_utf8(std::string_view text);

// The absolute path with every link resolved, or nothing when the file (or a
// folder on the way) does not exist or cannot be reached.
std::optional<std::string> canonical_path(const std::string& path);

// The path made absolute against the current folder without touching the
// disk, with "." and ".." removed lexically.
std::string absolute_lexical_path(const std::string& path);

// What the system says of a file, following links.
struct FileStat {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;  // nanoseconds since 1970
  std::uint64_t changed_ns = 0;   // status change (ctime), the same way
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// stat() of the path, or the system's error text.
Result<FileStat, std::string> stat_path(const std::string& path);

// A failed whole-file read: either a system error, or the file was longer
// than the cap (it was not read past cap + 1 bytes).
struct ReadFailure {
  enum class Kind { Io, TooLarge } kind = Kind::Io;
  std::string message;     // the system's error text, for Io
  std::uint64_t size = 0;  // bytes the file holds, for TooLarge
};

// Reads a whole regular file. With a cap, the read stops as soon as the file
// proves longer than the cap, whatever its size said when it was opened.
// Directories, pipes and devices are refused without blocking.
Result<std::string, ReadFailure> read_whole_file(const std::string& path,
                                                 std::optional<std::uint64_t> cap);

// Reads and parses an OXS chart file, without a size cap. A failed read and a
// text that is not UTF-8 are the codec's I/O error.
Result<Chart, OxsError> read_oxs_file(const std::string& path);

}  // namespace velmorin

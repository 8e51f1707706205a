/*
 * Makes file system entries that are not regular files and describes whatever stands at a path as
 * text. A test picks a kind from the list, has it built at a path, and compares entry_state from
 * before and after the operation under test. The kind strings link the two builders' halves: each
 * listed name has its own branch below, and a name without one throws.
 */
#include "tests/support/write_targets.h"

#include <set>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmorin::test_support {

namespace fs = std::filesystem;

const std::vector<std::string>& non_regular_kinds() {
  static const std::vector<std::string> kinds = {"named pipe",  "character device",     "link to a named pipe",
                                                 "link to a character device", "dangling link", "link loop",
                                                 "folder",      "link to a folder"};
  return kinds;
}

bool make_non_regular_entry(std::string_view kind, const fs::path& path) {
  const fs::path beside = path.string() + ".target";
  // create_symlink throws when it fails, so a link kind reports a taken path by exception, while a
  // pipe or device kind returns false.
  const auto link_to = [&](const fs::path& to) {
    fs::create_symlink(to, path);
    return true;
  };
  if (kind == "named pipe") return ::mkfifo(path.c_str(), 0600) == 0;
  // The null device's numbers: a faulty write could only replace this node.
  if (kind == "character device") return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (kind == "link to a named pipe") return ::mkfifo(beside.c_str(), 0600) == 0 && link_to(beside);
  if (kind == "link to a character device") {
    // Without the right to make device nodes the link falls back to the system's own null device,
    // so this kind does not depend on that right.
    const bool own = ::mknod(beside.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    return link_to(own ? beside : fs::path("/dev/null"));
  }
  if (kind == "dangling link") return link_to(beside);
  if (kind == "link loop") return link_to(path);
  if (kind == "folder") return fs::create_directory(path);
  if (kind == "link to a folder") return fs::create_directory(beside) && link_to(beside);
  throw std::invalid_argument("no such kind of entry: " + std::string(kind));
}

std::string entry_state(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    // A link whose text is its own path ends the recursion here; a dangling link ends it with
    // "missing".
    return "link to " + to.string() + " (" + (to == path ? std::string("itself") : entry_state(to)) + ")";
  }
  if (S_ISCHR(st.st_mode)) {
    return "character device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
  }
  if (S_ISFIFO(st.st_mode)) return "named pipe";
  if (S_ISDIR(st.st_mode)) {
    // Directory order is unspecified, so the sorted set gives equal folders equal text.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      names.insert(it->path().filename().string());
    }
    std::string out = "folder of";
    for (const std::string& name : names) out += " " + name;
    return out;
  }
  if (S_ISREG(st.st_mode)) return "regular file of " + std::to_string(st.st_size) + " bytes";
  return "other";
}

}  // namespace velmorin::test_support

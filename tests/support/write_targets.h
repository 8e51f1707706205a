#pragma once
// Write targets that are not regular files, made in a scratch folder, so that
// every writer's test can show that none of them is ever replaced.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmorin::test_support {

// The kinds of entry that a write must refuse: "named pipe", "character
// device", "link to a named pipe", "link to a character device", "dangling
// link", "link loop", "folder", "link to a folder".
const std::vector<std::string>& non_regular_kinds();

// Makes an entry of `kind` at exactly `path`; what a link leads to is made
// beside it (its name with ".target" added), except that a link to a device
// leads to /dev/null. False when the system does not let this process make
// it (a device node needs the superuser).
bool make_non_regular_entry(std::string_view kind, const std::filesystem::path& path);

// What is at `path` without following a final link: its kind, its device
// numbers for a device, the text of a link, the names in a folder. Equal
// before and after a refused write.
std::string entry_state(const std::filesystem::path& path);

}  // namespace velmorin::test_support

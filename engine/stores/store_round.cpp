/*
 * Locks a store file across processes under its canonical path, so that different spellings share
 * one key.
 */
#include "engine/stores/store_round.h"

#include <system_error>

namespace velmorin {

platform::ProcessLock lock_store_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  // Without a canonical form the path as given becomes the key.
  if (ec) key = path;
  return platform::lock_across_processes(key.string());
}

}  // namespace velmorin

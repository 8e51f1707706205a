#pragma once
// The one lock -> load -> change -> save round of the stores: every function
// that changes a store file (thread stash, pattern inventory, recent files)
// runs its change inside it, so that two changes of one store never
// interleave and none is lost.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "engine/core/result.h"
#include "engine/stores/lock_folder.h"

namespace velmorin {

// How one store file is found, loaded and saved. Each step's error is already
// the text the store function answers with.
template <class Doc>
struct StoreFileSteps {
  Result<std::filesystem::path, std::string> (*path)();
  Result<Doc, std::string> (*load)(const std::filesystem::path& path);
  Result<void, std::string> (*save)(Doc& doc, const std::filesystem::path& path);
};

// Under `lock` and the store file's cross-process lock, both held for the
// whole round (so that neither another thread nor another process running
// the engine on the same data folder interleaves): finds and loads the document,
// applies `change` (which answers whether to write, or refuses the call),
// saves when asked and returns the document as it now stands. Nothing is
// written when a step fails or `change` refuses, nor when the cross-process
// lock cannot be had safely (its "[io_error] locking ..." error).
template <class Doc, class Change>
Result<Doc, std::string> change_store(std::mutex& lock, const StoreFileSteps<Doc>& steps, Change&& change) {
  std::lock_guard guard(lock);
  auto path = steps.path();
  if (!path) return fail(std::move(path).error());
  auto across = lock_store_across_processes(*path);
  if (!across) return fail(std::move(across).error());
  auto doc = steps.load(*path);
  if (!doc) return fail(std::move(doc).error());
  Result<bool, std::string> write = change(*doc);
  if (!write) return fail(std::move(write).error());
  if (*write) {
    if (auto saved = steps.save(*doc, *path); !saved) return fail(std::move(saved).error());
  }
  return std::move(*doc);
}

}  // namespace velmorin

#pragma once
// The in-place edit frame: every API function that changes a chart changes
// the OXS file itself, one call at a time per file. The frame takes the file's
// edit lock, reads and parses the file, runs the function's edit step on the
// chart and, when the step asks for it, drops the file's cache entries, writes
// the chart back atomically and drops them again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/core/chart.h"
#include "engine/core/oxs.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

struct CachedChart;


// How a failed write is reported: "writing {path}: {cause}" or
// "writing OXS {path}: {cause}".
enum class WriteWording { Plain, Oxs };

// What an edit step ends with: its result value and whether the chart must be
// written back (false when the step found nothing to change).
template <class T>
struct EditDone {
  T value;
  bool write = true;
};

template <class T>
using EditStepResult = Result<EditDone<T>, std::string>;

template <class T>
EditStepResult<T> edit_and_write(T value) {
  return EditDone<T>{std::move(value), true};
}

template <class T>
EditStepResult<T> edit_leave_file(T value) {
  return EditDone<T>{std::move(value), false};
}

// The per-file edit locks, one per edit-lock key, created on first use and
// kept for the life of the process.
class PathEditLocks {
 public:
  // The lock of a key, created unlocked when the key is new.
  std::shared_ptr<std::mutex> lock_for(const std::string& key);
  std::size_t size() const;

 private:
  mutable std::mutex m_map_mutex;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> m_locks;
};

// The process-wide lock table.
PathEditLocks& path_edit_locks();

// The key that names a file for its edit lock: the canonical path with every
// link resolved, so all names of one file (links, "./", "..") share one lock;
// for a file that does not exist yet, its canonical folder joined with its
// name; failing that, the path made absolute lexically.
std::string edit_lock_key(const std::string& path);

// Serialises the chart and replaces the file atomically (temporary file in the
// same folder, flushed, renamed over the target).
Result<void, OxsError> write_edited_chart(const Chart& chart, const std::string& path);

namespace detail {
// The frame without its result type: the step returns whether to write.
Result<void, std::string> run_edit_frame(const std::string& path, WriteWording wording,
                                         const std::function<Result<bool, std::string>(Chart&)>& step);
}  // namespace detail

// Runs one edit of the OXS file at `path` under the file's edit lock. The
// step's error is returned unchanged and nothing is written; read, parse and
// write failures come back as "parsing OXS {path}: {cause}" and the write
// wording. The step runs on a chart freshly parsed from disk. The file's
// cross-process lock is held too; when none can be had safely, nothing is
// read or written and the error is "[io_error] locking {path}: {why}".
template <class T, class Step>
Result<T, std::string> edit_oxs_in_place(const std::string& path, WriteWording wording, Step&& step) {
  std::optional<T> value;
  auto done = detail::run_edit_frame(path, wording, [&](Chart& chart) -> Result<bool, std::string> {
    EditStepResult<T> out = step(chart);
    if (!out) return fail(std::move(out).error());
    const bool write = out->write;
    value.emplace(std::move(out->value));
    return write;
  });
  if (!done) return fail(std::move(done).error());
  return std::move(*value);
}

// Writes a freshly imported chart to `target` under the target's edit lock,
// with the cache dropped around the write, then stores or removes the symbol
// font beside it from `source`. An existing target is replaced; a target
// that is not a regular file (or a link to one) is refused untouched, and so
// is any write without a safe cross-process lock.
Result<void, std::string> write_imported_chart(const std::string& target, const Chart& chart,
                                               const std::string& source);

// The same for an import that read its symbol font already, of the chart of
// the import's cache entry: stores the font beside the chart, or removes the
// sidecar font without one. The entry is then also the parse cache's entry of
// the written file (the same chart, not a copy) when the chart reads back from
// the file as it is.
Result<void, std::string> write_imported_chart_with_font(const std::string& target,
                                                         const std::shared_ptr<const CachedChart>& entry,
                                                         const std::optional<PdfEmbeddedFont>& font);

// Extension guards of the editing functions: accept only paths whose
// extension is "oxs" in any letter case.
Result<void, std::string> require_oxs_for_editor(const std::string& path);
Result<void, std::string> require_oxs_for_project(const std::string& path);

// An edit may add at most kEditAreaCap x kEditAreaCap cells to a chart.
inline constexpr std::uint32_t kEditAreaCap = 8192;

// Refuses with "[too_large]" an edit that would add an area of cols x rows
// cells when that is more than 8192 x 8192 cells.
Result<void, std::string> check_edit_area(std::uint64_t cols, std::uint64_t rows);

}  // namespace velmorin

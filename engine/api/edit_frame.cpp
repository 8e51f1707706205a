#include "engine/api/edit_frame.h"

#include <filesystem>
#include <optional>

#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "engine/core/errors.h"
#include "engine/core/utf8.h"
#include "engine/platform/atomic_write.h"
#include "engine/stores/lock_folder.h"

namespace velmorin {

namespace {

std::string write_error(WriteWording wording, const std::string& path, const OxsError& error) {
  std::string out = wording == WriteWording::Oxs ? "writing OXS " : "writing ";
  out += path;
  out += ": ";
  out += error.to_string();
  return out;
}

std::string parse_error(const std::string& path, const OxsError& error) {
  return "parsing OXS " + path + ": " + error.to_string();
}

// Writes, invalidating the file's cache entries before and after whatever the
// outcome, so no reader can keep a chart older than the file.
Result<void, OxsError> invalidate_write_invalidate(const Chart& chart, const std::string& path) {
  cache_invalidate(path);
  auto written = write_edited_chart(chart, path);
  cache_invalidate(path);
  return written;
}

// A chart just written that reads back from the file as it is in memory is
// left in the cache, so that the file's first load is answered from it
// instead of parsing the file again; any other is read from the file. Run
// under the target's edit lock, so no edit of this process comes between the
// write and the entry; the key holds the file as it is now, so a file changed
// since by anyone has another key and is read again.
// The entry is the import's own, shared by both keys: a large chart is not
// held twice.
void seed_written_chart(const std::string& target, const std::shared_ptr<const CachedChart>& entry) {
  if (!oxs_reads_back_exactly(entry->chart)) return;
  const std::uint64_t generation = cache_generation(target);
  std::optional<ChartCacheKey> key = cache_key({.path = target}, false);
  if (key) cache_insert(std::move(*key), entry, generation);
}

// Writes an imported chart under the target's edit lock, then runs
// `sidecar` (the symbol font beside it) still under the lock.
template <class Sidecar>
Result<void, std::string> write_under_edit_lock(const std::string& target, const Chart& chart, Sidecar&& sidecar) {
  const std::string key = edit_lock_key(target);
  const std::shared_ptr<std::mutex> lock = path_edit_locks().lock_for(key);
  std::lock_guard<std::mutex> held(*lock);
  auto across = lock_chart_across_processes(key, target);
  if (!across) return fail(std::move(across).error());
  auto written = invalidate_write_invalidate(chart, target);
  if (!written) return fail(write_error(WriteWording::Oxs, target, written.error()));
  sidecar();
  return {};
}

}  // namespace

std::shared_ptr<std::mutex> PathEditLocks::lock_for(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_map_mutex);
  auto& slot = m_locks[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

std::size_t PathEditLocks::size() const {
  std::lock_guard<std::mutex> guard(m_map_mutex);
  return m_locks.size();
}

PathEditLocks& path_edit_locks() {
  static PathEditLocks* locks = new PathEditLocks();
  return *locks;
}

std::string edit_lock_key(const std::string& path) {
  if (path.empty()) return {};
  if (auto whole = canonical_path(path)) return *whole;
  // The file does not exist (yet): name it by its folder's real location.
  const std::filesystem::path p(path);
  const std::filesystem::path name = p.filename();
  if (!name.empty() && name != "." && name != "..") {
    std::string parent = p.parent_path().string();
    if (parent.empty()) parent = ".";
    if (auto folder = canonical_path(parent)) {
      return (std::filesystem::path(*folder) / name).string();
    }
  }
  return absolute_lexical_path(path);
}

Result<void, OxsError> write_edited_chart(const Chart& chart, const std::string& path) {
  // The document goes to the file as it is written, never whole in memory.
  // Through a link, the file it points to is replaced and the link kept;
  // anything but a regular file at the path is refused, untouched.
  std::optional<OxsError> unwritten;
  auto written = atomic_write(
      path,
      [&](const FilePieceSink& sink) {
        auto pieces = write_oxs_pieces(chart, sink);
        if (!pieces) unwritten = std::move(pieces).error();
        return pieces.ok();
      },
      "chart");
  if (written) return {};
  // A failed file write is the file's error; the writer's own error is the
  // error of a document that could not be made.
  IoError failure = std::move(written).error();
  if (unwritten && unwritten->kind != OxsError::Kind::Io) return fail(std::move(*unwritten));
  return fail(OxsError::io(std::move(failure.message)));
}

namespace detail {

Result<void, std::string> run_edit_frame(const std::string& path, WriteWording wording,
                                         const std::function<Result<bool, std::string>(Chart&)>& step) {
  const std::string key = edit_lock_key(path);
  const std::shared_ptr<std::mutex> lock = path_edit_locks().lock_for(key);
  std::lock_guard<std::mutex> held(*lock);
  // Another process editing the same chart waits here too; the lock file is
  // apart from the chart, so the rename that replaces the chart keeps it.
  // Without a lock that no one else can take, the chart is not touched.
  auto across = lock_chart_across_processes(key, path);
  if (!across) return fail(std::move(across).error());

  auto chart = read_oxs_file(path);
  if (!chart) return fail(parse_error(path, chart.error()));
  auto write = step(*chart);
  if (!write) return fail(std::move(write).error());
  if (!*write) return {};
  auto written = invalidate_write_invalidate(*chart, path);
  if (!written) return fail(write_error(wording, path, written.error()));
  return {};
}

}  // namespace detail

Result<void, std::string> write_imported_chart(const std::string& target, const Chart& chart,
                                               const std::string& source) {
  return write_under_edit_lock(target, chart, [&] { write_sidecar_font(source, target); });
}

Result<void, std::string> write_imported_chart_with_font(const std::string& target,
                                                         const std::shared_ptr<const CachedChart>& entry,
                                                         const std::optional<PdfEmbeddedFont>& font) {
  return write_under_edit_lock(target, entry->chart, [&] {
    write_sidecar_font_program(target, font);
    seed_written_chart(target, entry);
  });
}

Result<void, std::string> require_oxs_for_editor(const std::string& path) {
  return require_oxs(path, "editor APIs require an .oxs file (got '.",
                     "'). Run convert_to_oxs first to materialise an editable copy.");
}

Result<void, std::string> require_oxs_for_project(const std::string& path) {
  return require_oxs(path, "only .oxs is editable in place; got '.", "'. Run 'velmorin convert' first.");
}

Result<void, std::string> check_edit_area(std::uint64_t cols, std::uint64_t rows) {
  constexpr std::uint64_t kCells = std::uint64_t{kEditAreaCap} * kEditAreaCap;
  // cols * rows <= kCells, without overflowing for huge counts.
  if (cols == 0 || rows == 0 || rows <= kCells / cols) return {};
  return fail(kind_message(ErrorKind::TooLarge,
                           "edit would add an area of " + std::to_string(cols) + "x" + std::to_string(rows) +
                               " cells (> " + std::to_string(kEditAreaCap) + "x" +
                               std::to_string(kEditAreaCap) + " cell cap)"));
}

}  // namespace velmorin

// Chart edits whose write fails: each function reports the failure in its own
// wording ("writing OXS {path}: ..." for cells and clusters, "writing
// {path}: ..." for project data) and the chart stays as it was.

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "engine/api/cell_editing.h"
#include "engine/api/palette_editing.h"
#include "engine/api/project_metadata.h"

namespace velmorin {
namespace {

using apitest::blank_chart;
using apitest::full;
using apitest::read_bytes;
using apitest::ScratchDir;
using apitest::write_chart;

// While alive, no file of this process may grow past `bytes`: a write beyond
// fails with EFBIG instead of raising SIGXFSZ. Unlike a read-only folder this
// holds for root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit limited = m_previous;
    limited.rlim_cur = bytes;
    m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    ::signal(SIGXFSZ, m_previous_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return m_set; }

 private:
  rlimit m_previous{};
  void (*m_previous_handler)(int) = SIG_DFL;
  bool m_set = false;
};

// A chart every edit below changes: a stitch to fill, a photo to remove.
Chart editable_chart() {
  Chart chart = blank_chart(4, 4);
  chart.fullstitches.stitch = {full(0, 0, 1)};
  chart.velmorin_photos.emplace();
  VelmorinPhoto photo;
  photo.uri = "a.jpg";
  photo.taken_at = "yesterday";
  chart.velmorin_photos->velmorin_photo.push_back(photo);
  return chart;
}

template <class T>
std::optional<std::string> error_of(const Result<T, std::string>& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

TEST(EditWriteFailure, ReportsEachFunctionsWordingAndKeepsTheChart) {
  using Call = std::function<std::optional<std::string>(const std::string&)>;
  struct Case {
    const char* name;
    Call call;
    const char* wording;
  };
  const char* const oxs = "writing OXS ";
  const char* const plain = "writing ";
  const Case cases[] = {
      {"reassign_cell", [](const std::string& p) { return error_of(reassign_cell(p, 1, 1, 2)); }, oxs},
      {"unset_cell", [](const std::string& p) { return error_of(unset_cell(p, 0, 0)); }, oxs},
      {"flood_fill", [](const std::string& p) { return error_of(flood_fill(p, 0, 0, 2)); }, oxs},
      {"paint_rect", [](const std::string& p) { return error_of(paint_rect(p, 0, 0, 1, 1, 2)); }, oxs},
      {"add_cluster", [](const std::string& p) { return error_of(add_cluster(p, "DMC", "310", "x")); }, oxs},
      {"remove_cluster", [](const std::string& p) { return error_of(remove_cluster(p, 2, std::nullopt)); }, oxs},
      {"update_cluster",
       [](const std::string& p) {
         return error_of(update_cluster(p, 1, std::nullopt, std::nullopt, std::string("Rose"), std::nullopt));
       },
       oxs},
      {"rebind_palette_to_brand", [](const std::string& p) { return error_of(rebind_palette_to_brand(p, "Anchor")); },
       oxs},
      {"project_set_status", [](const std::string& p) { return error_of(project_set_status(p, "active")); }, plain},
      {"project_add_tags", [](const std::string& p) { return error_of(project_add_tags(p, {"gift"})); }, plain},
      {"project_remove_tag", [](const std::string& p) { return error_of(project_remove_tag(p, "gift")); }, plain},
      {"project_add_photo", [](const std::string& p) { return error_of(project_add_photo(p, "b.jpg", "", "now")); },
       plain},
      {"project_remove_photo", [](const std::string& p) { return error_of(project_remove_photo(p, "a.jpg")); },
       plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("rose.oxs");
    write_chart(path, editable_chart());
    const std::string before = read_bytes(path);

    std::optional<std::string> error;
    {
      FileSizeLimit limit(1);
      ASSERT_TRUE(limit.set());
      error = c.call(path);
    }
    ASSERT_TRUE(error.has_value());
    const std::string prefix = c.wording + path + ": ";
    EXPECT_EQ(error->rfind(prefix, 0), 0u) << *error;
    EXPECT_EQ(read_bytes(path), before);
    // The half-written temporary file is gone as well.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);
  }
}

}  // namespace
}  // namespace velmorin

// Several processes marking one chart at once: every process's marks are kept.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "api_test_support.h"
#include "engine/api/marking.h"

namespace velmorin {
namespace {

using namespace apitest;

// Forks eight children that each mark one column of the same chart file, waits for them and reads
// the file back. If two processes could read the same state and then both write it, the later
// write would drop the other's marks.
TEST(CrossProcessEdit, MarksOfEightProcessesOnDistinctCellsAreAllKept) {
  constexpr std::uint32_t kProcesses = 8, kRows = 4;
  Chart chart = blank_chart(kProcesses, kRows);
  for (std::uint32_t y = 0; y < kRows; ++y) {
    for (std::uint32_t x = 0; x < kProcesses; ++x) chart.fullstitches.stitch.push_back(full(x, y, 1));
  }
  ScratchDir dir;
  const std::string path = dir.file("shared.oxs");
  write_chart(path, chart);

  std::vector<pid_t> children;
  for (std::uint32_t x = 0; x < kProcesses; ++x) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither forks children of its own nor runs destructors
    // and exit handlers copied from the parent.
    if (pid == 0) {
      bool ok = true;
      for (std::uint32_t y = 0; y < kRows; ++y) ok = ok && set_stitch_marked(path, x, y, true).ok();
      ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Chart after = read_chart(path);
  ASSERT_EQ(after.fullstitches.stitch.size(), std::size_t{kProcesses * kRows});
  for (const FullStitch& s : after.fullstitches.stitch) EXPECT_TRUE(s.marked) << s.x << "," << s.y;
}

}  // namespace
}  // namespace velmorin

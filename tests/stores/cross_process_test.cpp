// Several processes on one data folder: every change of every process is kept.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/stores/pattern_inventory.h"
#include "engine/stores/thread_stash.h"
#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

// Doubles as the expected quantity per code below, since each process adds one skein of it.
constexpr int kProcesses = 8;
// Counts the different item codes that each process adds, 100 to 119, not threads of execution.
constexpr int kThreads = 20;

// Runs `work(index)` in kProcesses forked processes at once; true when every
// one of them exited with 0.
bool in_processes(const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    // The child must end here. By returning it would go on as a second copy of the test runner,
    // and _exit also skips the exit handlers and static destructors inherited from the parent.
    if (pid == 0) ::_exit(work(i) ? 0 : 1);
    if (pid < 0) return false;
    children.push_back(pid);
  }
  bool all = true;
  // The loop goes on after a failure, so that no collected child is still writing when the caller
  // reads the stores.
  for (const pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) all = false;
  }
  return all;
}

class CrossProcess : public test_support::DataDirTest {};

TEST_F(CrossProcess, StashAddsOfEightProcessesAreAllKept) {
  ASSERT_TRUE(in_processes([](int) {
    for (int t = 0; t < kThreads; ++t) {
      InventoryItem item;
      item.brand = "DMC";
      item.code = std::to_string(100 + t);
      item.quantity_skeins = 1;
      if (!inventory_add(item)) return false;
    }
    return true;
  }));
  auto items = inventory_list();
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), static_cast<std::size_t>(kThreads));
  // Eight adds of one skein to the same code must sum to 8. A process that overwrote another's
  // change would leave less.
  for (const InventoryItem& item : *items) EXPECT_EQ(item.quantity_skeins, kProcesses) << item.code;
}

TEST_F(CrossProcess, PatternUpsertsOfEightProcessesAreAllKept) {
  ASSERT_TRUE(in_processes([](int process) {
    for (int t = 0; t < 5; ++t) {
      PatternEntry entry;
      // The process number keeps the ids apart, from p0-0 to p7-4, so 40 separate entries must
      // remain.
      entry.id = "p" + std::to_string(process) + "-" + std::to_string(t);
      entry.title = entry.id;
      if (!pattern_upsert(entry)) return false;
    }
    return true;
  }));
  auto entries = pattern_list();
  ASSERT_TRUE(entries.ok()) << entries.error();
  EXPECT_EQ(entries->size(), static_cast<std::size_t>(kProcesses * 5));
}

}  // namespace
}  // namespace velmorin

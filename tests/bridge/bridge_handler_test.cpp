// The handler, its worker pool and the job guards, in process: jobs whose
// bodies fault, replies the host refuses, and the pool keeping its size.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/bridge/bridge_handler.h"
#include "engine/bridge/call_table.h"
#include "tests/bridge/native_host.h"

namespace velmorin::bridge {
namespace {

using test_support::ReplyBox;
using Bytes = std::vector<std::uint8_t>;

std::int64_t next_port() { return test_support::NativeHost::next_port(); }

class BridgeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { store_post_object(&ReplyBox::post); }
  void TearDown() override {
    ReplyBox::instance().set_refuse(false);
    store_post_object(&ReplyBox::post);
  }
};

template <class Predicate>
bool eventually(Predicate predicate) {
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return predicate();
}

TEST_F(BridgeHandlerTest, PoolHasOneThreadPerLogicalProcessor) {
  WorkerPool& pool = BridgeHandler::get().pool();
  EXPECT_EQ(pool.size(), static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(pool.threads_started(), pool.size());
  EXPECT_EQ(&BridgeHandler::get(), &BridgeHandler::get());
}

TEST_F(BridgeHandlerTest, FaultInsideAJobIsAnsweredWithPanicAndLaterJobsRun) {
  std::uint64_t started = BridgeHandler::get().pool().threads_started();
  std::int64_t port = next_port();
  queue_job(port, []() -> WireWriter { throw std::logic_error("the chart fell over"); });
  auto reply = ReplyBox::instance().wait(port);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[0], 3);
  EXPECT_NE(std::string(reply->begin(), reply->end()).find("the chart fell over"), std::string::npos);

  std::int64_t next = next_port();
  queue_job(next, [] { return ok_reply<wire::U32>(7); });
  EXPECT_EQ(ReplyBox::instance().wait(next), (Bytes{0, 7, 0, 0, 0}));
  // A caught fault ends no thread.
  EXPECT_EQ(BridgeHandler::get().pool().threads_started(), started);
}

TEST_F(BridgeHandlerTest, PoolThreadEndedByAnUnpostablePanicIsReplaced) {
  WorkerPool& pool = BridgeHandler::get().pool();
  std::uint64_t started = pool.threads_started();
  ReplyBox::instance().set_refuse(true);
  std::int64_t port = next_port();
  queue_job(port, []() -> WireWriter { throw std::runtime_error("lost"); });
  EXPECT_TRUE(eventually([&] { return pool.threads_started() == started + 1; }));
  ReplyBox::instance().set_refuse(false);
  EXPECT_EQ(ReplyBox::instance().count(port), 0u);

  // Every thread still serves: as many blocking jobs as threads all run at once.
  std::atomic<std::size_t> running{0};
  std::atomic<bool> release{false};
  std::vector<std::int64_t> ports;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    ports.push_back(next_port());
    queue_job(ports.back(), [&] {
      running.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
      return ok_reply();
    });
  }
  EXPECT_TRUE(eventually([&] { return running.load() == pool.size(); }));
  release.store(true);
  for (auto p : ports) EXPECT_TRUE(ReplyBox::instance().wait(p));
}

template <class Body>
class FunctionJob final : public Job {
 public:
  explicit FunctionJob(Body body) : m_body(std::move(body)) {}
  void run() override { m_body(); }

 private:
  Body m_body;
};

template <class Body>
std::unique_ptr<Job> job_of(Body body) {
  return std::make_unique<FunctionJob<Body>>(std::move(body));
}

// A thread that has just finished a job watches the queue for a moment
// instead of sleeping; jobs sent then must not wait behind the one it takes.
TEST(WorkerPool, JobsSentWhileAThreadWatchesTheQueueAllRunAtOnce) {
  auto* pool = new WorkerPool(2);  // its threads live on, so it is never freed
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> warmed{false};
    pool->submit(job_of([&] { warmed.store(true); }));
    while (!warmed.load()) std::this_thread::yield();

    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 2; ++i) {
      pool->submit(job_of([&] {
        running.fetch_add(1);
        while (!release.load()) std::this_thread::yield();
        finished.fetch_add(1);
      }));
    }
    EXPECT_TRUE(eventually([&] { return running.load() == 2; })) << "round " << round;
    release.store(true);
    ASSERT_TRUE(eventually([&] { return finished.load() == 2; }));
  }
}

// The caller (the application's UI thread) never waits for the pool: jobs sent
// while every thread is busy are queued at once and later run oldest first.
TEST(WorkerPool, SubmitWhileEveryThreadIsBusyReturnsAtOnce) {
  auto* pool = new WorkerPool(1);  // its threads live on, so it is never freed
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  pool->submit(job_of([&] {
    busy.store(true);
    while (!release.load()) std::this_thread::yield();
  }));
  ASSERT_TRUE(eventually([&] { return busy.load(); }));

  constexpr int kJobs = 1000;
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<bool> submitted{false};
  std::thread caller([&] {
    for (int i = 0; i < kJobs; ++i) {
      pool->submit(job_of([&, i] {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      }));
    }
    submitted.store(true);
  });
  // Every submit returned while the only thread is still held.
  const bool returned = eventually([&] { return submitted.load(); });
  release.store(true);
  caller.join();
  EXPECT_TRUE(returned);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(order_mutex);
    return order.size() == std::size_t{kJobs};
  }));
  std::lock_guard lock(order_mutex);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[std::size_t(i)], i);
}

std::mutex g_log_mutex;
std::vector<std::string> g_log;

void record_log(std::int32_t level, const char* line) {
  std::lock_guard lock(g_log_mutex);
  g_log.push_back(std::to_string(level) + ": " + line);
}

TEST_F(BridgeHandlerTest, RefusedReplyIsFreedWithOneWarningAndTheCallGetsNoAnswer) {
  const VelmorinHostFunction functions[] = {{VELMORIN_HOST_LOG, reinterpret_cast<void*>(&record_log)},
                                            {nullptr, nullptr}};
  VelmorinHostApi api{2, 0, functions};
  ASSERT_EQ(init_host_api(&api), 0);
  ReplyBox::instance().set_refuse(true);
  std::int64_t port = next_port();
  queue_job(port, [] { return ok_reply<wire::Text>(std::string(1000, 'x')); });
  std::string wanted = "port " + std::to_string(port) + ")";
  auto warned = [&] {
    std::lock_guard lock(g_log_mutex);
    int lines = 0;
    for (const auto& line : g_log) lines += line.find(wanted) != std::string::npos;
    return lines;
  };
  EXPECT_TRUE(eventually([&] { return warned() > 0; }));
  ReplyBox::instance().set_refuse(false);
  EXPECT_EQ(warned(), 1);
  EXPECT_EQ(ReplyBox::instance().count(port), 0u);
  {
    std::lock_guard lock(g_log_mutex);
    EXPECT_EQ(g_log.front().substr(0, 3), "2: ");
  }
  VelmorinHostApi none{2, 0, nullptr};
  init_host_api(&none);
}

TEST_F(BridgeHandlerTest, MalformedRequestBeforeThePostFunctionIsStoredGetsNoAnswer) {
  store_post_object(nullptr);
  std::uint8_t* buffer = block_new(4);
  std::int64_t port = next_port();
  dispatch(11, port, buffer, 4, 3);  // init_app with three stray bytes
  store_post_object(&ReplyBox::post);
  std::int64_t next = next_port();
  dispatch(11, next, block_new(0), 0, 0);
  EXPECT_EQ(ReplyBox::instance().wait(next), Bytes{0});
  EXPECT_EQ(ReplyBox::instance().count(port), 0u);
}

}  // namespace
}  // namespace velmorin::bridge

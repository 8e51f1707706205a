#include "engine/bridge/worker_pool.h"

#include <chrono>
#include <thread>

#include "engine/bridge/wire_codec.h"

namespace velmorin::bridge {

WorkerPool::WorkerPool(std::size_t threads) : m_size(threads) {
  if (threads == 0) fatal("assertion failed: num_threads > 0");
  for (std::size_t i = 0; i < threads; ++i) start_thread();
}

void WorkerPool::start_thread() {
  // The pool lives until the process ends, so its threads are never joined.
  std::thread(&WorkerPool::work, this).detach();
  m_started.fetch_add(1);
}

namespace {

// How long a thread that has just finished a job watches the queue before it
// sleeps. A caller that sends its next call soon after the last reply (the
// usual pattern of an application awaiting one call at a time) then finds an
// awake thread instead of paying a wake-up.
constexpr auto kSpinTime = std::chrono::microseconds(50);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void WorkerPool::submit(std::unique_ptr<Job> job) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
    m_queued.fetch_add(1);
    // Each watching thread takes one job without being woken; jobs beyond
    // them wake a sleeper. A thread that stops watching checks the queue under
    // this lock before it sleeps, so a job it was counted for is never left.
    wake = m_queue.size() > m_spinning.load();
  }
  if (wake) m_ready.notify_one();
}

bool WorkerPool::spin_for_job() {
  m_spinning.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  bool found = false;
  for (unsigned i = 1;; ++i) {
    if (m_queued.load() != 0) {
      found = true;
      break;
    }
    cpu_relax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  m_spinning.fetch_sub(1);
  return found;
}

void WorkerPool::work() {
  for (;;) {
    std::unique_ptr<Job> job;
    (void)spin_for_job();
    {
      std::unique_lock lock(m_mutex);
      m_ready.wait(lock, [this] { return !m_queue.empty(); });
      job = std::move(m_queue.front());
      m_queue.pop_front();
      m_queued.fetch_sub(1);
    }
    try {
      job->run();
    } catch (...) {
      // The job's own guard already answered what it could; a fault that got
      // past it ends this thread, and a fresh one keeps the pool's size.
      job.reset();
      start_thread();
      return;
    }
  }
}

}  // namespace velmorin::bridge

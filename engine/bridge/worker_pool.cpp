#include "engine/bridge/worker_pool.h"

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

void WorkerPool::submit(std::unique_ptr<Job> job) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
  }
  m_ready.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      m_ready.wait(lock, [this] { return !m_queue.empty(); });
      job = std::move(m_queue.front());
      m_queue.pop_front();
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

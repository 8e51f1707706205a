#pragma once
// The engine's worker pool: a fixed number of threads sharing one queue of
// jobs, oldest first. A thread that a job's fault ends is replaced at once, so
// the pool keeps its size.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace velmorin::bridge {

// One queued unit of work. `run` is called once, on a pool thread; an
// exception escaping it ends that thread (and a new one takes its place).
class Job {
 public:
  virtual ~Job() = default;
  virtual void run() = 0;
};

class WorkerPool {
 public:
  // Starts `threads` threads; 0 is a fault that ends the process.
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; a free thread runs it to the end before taking the next.
  void submit(std::unique_ptr<Job> job);

  std::size_t size() const { return m_size; }
  // Threads started since the pool was made, replacements included.
  std::uint64_t threads_started() const { return m_started.load(); }

 private:
  void start_thread();
  void work();
  // Watches the queue for a short while without sleeping; true when a job
  // came in meanwhile.
  bool spin_for_job();

  std::size_t m_size;
  std::atomic<std::uint64_t> m_started{0};
  // Jobs in the queue, readable without the lock, and threads watching it.
  std::atomic<std::size_t> m_queued{0};
  std::atomic<std::size_t> m_spinning{0};
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::unique_ptr<Job>> m_queue;
};

}  // namespace velmorin::bridge

#include "app/controllers/mutation_queue.h"

#include <QPointer>

namespace velmorin::app {

void MutationQueue::runStep(std::function<void(Done done)> action) {
  ++m_pending;
  m_waiting.push_back(std::move(action));
  if (!m_running) startNext();
}

void MutationQueue::startNext() {
  if (m_waiting.empty()) {
    m_running = false;
    return;
  }
  m_running = true;
  auto action = std::move(m_waiting.front());
  m_waiting.pop_front();
  auto called = std::make_shared<bool>(false);
  QPointer<MutationQueue> self(this);
  Done done = [self, called] {
    if (*called || !self) return;
    *called = true;
    --self->m_pending;
    // Start the next action from the event loop, so that a chain of actions
    // that end at once does not grow the stack.
    QMetaObject::invokeMethod(self.data(), [self] { if (self) self->startNext(); }, Qt::QueuedConnection);
  };
  try {
    action(done);
  } catch (...) {
    done();
  }
}

}  // namespace velmorin::app

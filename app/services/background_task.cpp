#include "app/services/background_task.h"

namespace velmorin::app {

QThreadPool& backgroundPool() {
  // Kept for the life of the process: work may still be queued when the
  // application object goes.
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool();
    made->setObjectName(QStringLiteral("velmorin-background"));
    return made;
  }();
  return *pool;
}

}  // namespace velmorin::app

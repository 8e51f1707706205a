#pragma once
// A process-wide slot for a replaceable implementation (an importer): the
// installed one when there is one, else the built-in stand-in (none when
// `StandIn` is void).

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velmorin::detail {

template <class Interface, class StandIn>
class InstalledSlot {
 public:
  // The installed implementation, else the stand-in (or null without one).
  std::shared_ptr<Interface> get() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if constexpr (std::is_void_v<StandIn>) {
      return m_installed;
    } else {
      if (m_installed) return m_installed;
      static const std::shared_ptr<Interface> stand_in = std::make_shared<StandIn>();
      return stand_in;
    }
  }

  // Installs `next` (null goes back to the stand-in, if any) and returns the
  // previous one.
  std::shared_ptr<Interface> set(std::shared_ptr<Interface> next) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto previous = std::move(m_installed);
    m_installed = std::move(next);
    return previous;
  }

  // Never destroyed, so that calls during the process's exit still find it.
  static InstalledSlot& instance() {
    static auto* slot = new InstalledSlot();
    return *slot;
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<Interface> m_installed;
};

}  // namespace velmorin::detail

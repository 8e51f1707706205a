#pragma once
// The exports of the engine library that the application calls, each looked
// up by name at its first use and kept for the rest of the process.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/bridge/velmorin_native.h"

namespace velmorin::app {

namespace platform {
class SharedLibrary;
}

class NativeBinding {
 public:
  // Finds an export by name: its address, or null with the reason in `error`.
  using Lookup = std::function<void*(const char* name, std::string* error)>;

  // `description` tells how the library was opened; it goes into the
  // missing-export error.
  NativeBinding(Lookup lookup, QString description);
  // The binding of an opened library.
  static std::shared_ptr<NativeBinding> forLibrary(std::shared_ptr<platform::SharedLibrary> library,
                                                   QString description);

  // Each throws when its export cannot be found: NativeArgumentError with the
  // library's description for the content hash and the posting function (the
  // first exports a wrong file fails on), std::runtime_error with the
  // loader's text for the others.
  std::int32_t contentHash();
  void storePostObject(VelmorinPostObjectFn post);
  std::intptr_t initHostApi(const VelmorinHostApi* api);
  VelmorinShutdownCallback createShutdownCallback();
  void dispatch(std::int32_t functionId, std::int64_t replyPort, std::uint8_t* buffer, std::int32_t capacity,
                std::int32_t length);
  std::uint8_t* vecNew(std::int32_t length);
  std::uint8_t* vecResize(std::uint8_t* buffer, std::int32_t oldLength, std::int32_t newLength);
  // Only for a request that failed before it was dispatched.
  void vecFree(std::uint8_t* buffer, std::int32_t length);

  const QString& description() const { return m_description; }

 private:
  template <class Fn>
  Fn bind(Fn& slot, const char* name, bool explainMissing);

  Lookup m_lookup;
  QString m_description;
  std::shared_ptr<platform::SharedLibrary> m_library;
  decltype(&bridge_content_hash) m_contentHash = nullptr;
  decltype(&bridge_store_post_object) m_storePostObject = nullptr;
  decltype(&bridge_init_host_api) m_initHostApi = nullptr;
  decltype(&bridge_create_shutdown_callback) m_createShutdownCallback = nullptr;
  decltype(&bridge_dispatch) m_dispatch = nullptr;
  decltype(&bridge_vec_new) m_vecNew = nullptr;
  decltype(&bridge_vec_resize) m_vecResize = nullptr;
  decltype(&bridge_vec_free) m_vecFree = nullptr;
};

}  // namespace velmorin::app

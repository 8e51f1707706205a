/*
 * Calls the engine's exports through pointers that are looked up on demand. Each method passes its
 * own slot and export name to one shared helper, which fills the slot on first use and reuses it
 * afterwards. A missing export therefore shows up only when its method is first called, as an
 * exception and before anything reaches the engine.
 */
#include "app/bridge/native_binding.h"

#include <stdexcept>

#include "app/bridge/native_errors.h"
#include "app/platform/engine_library.h"

namespace velmorin::app {

NativeBinding::NativeBinding(Lookup lookup, QString description)
    : m_lookup(std::move(lookup)), m_description(std::move(description)) {}

std::shared_ptr<NativeBinding> NativeBinding::forLibrary(std::shared_ptr<platform::SharedLibrary> library,
                                                         QString description) {
  platform::SharedLibrary* raw = library.get();
  // The lookup holds only a raw pointer; storing the library in the binding below keeps that
  // pointer valid for as long as the binding lives.
  auto binding = std::make_shared<NativeBinding>(
      [raw](const char* name, std::string* error) { return raw->symbol(name, error); }, std::move(description));
  binding->m_library = std::move(library);
  return binding;
}

// The slot is written only after a successful lookup, so a failed one throws and the next call
// tries again.
template <class Fn>
Fn NativeBinding::bind(Fn& slot, const char* name, bool explainMissing) {
  if (slot) return slot;
  std::string error;
  void* address = m_lookup(name, &error);
  if (!address) {
    // A lookup that gives no reason still produces an error naming the export.
    if (error.empty()) error = std::string("undefined symbol: ") + name;
    if (explainMissing) {
      throw NativeArgumentError(error +
                                "\nThis is often because the engine library is not loaded correctly."
                                "\nDebug information of the external library: " +
                                m_description.toStdString());
    }
    throw std::runtime_error(error);
  }
  // The slot's type comes from the engine header's declaration; nothing checks at run time that
  // the export has that signature.
  slot = reinterpret_cast<Fn>(address);
  return slot;
}

std::int32_t NativeBinding::contentHash() { return bind(m_contentHash, "bridge_content_hash", true)(); }

void NativeBinding::storePostObject(VelmorinPostObjectFn post) {
  bind(m_storePostObject, "bridge_store_post_object", true)(post);
}

std::intptr_t NativeBinding::initHostApi(const VelmorinHostApi* api) {
  return bind(m_initHostApi, "bridge_init_host_api", false)(api);
}

VelmorinShutdownCallback NativeBinding::createShutdownCallback() {
  return bind(m_createShutdownCallback, "bridge_create_shutdown_callback", false)();
}

void NativeBinding::dispatch(std::int32_t functionId, std::int64_t replyPort, std::uint8_t* buffer,
                             std::int32_t capacity, std::int32_t length) {
  bind(m_dispatch, "bridge_dispatch", false)(functionId, replyPort, buffer, capacity, length);
}

std::uint8_t* NativeBinding::vecNew(std::int32_t length) { return bind(m_vecNew, "bridge_vec_new", false)(length); }

std::uint8_t* NativeBinding::vecResize(std::uint8_t* buffer, std::int32_t oldLength, std::int32_t newLength) {
  return bind(m_vecResize, "bridge_vec_resize", false)(buffer, oldLength, newLength);
}

void NativeBinding::vecFree(std::uint8_t* buffer, std::int32_t length) {
  bind(m_vecFree, "bridge_vec_free", false)(buffer, length);
}

}  // namespace velmorin::app

#pragma once
// The application's single entry to the engine library. Start-up awaits
// `NativeLib::instance().init()`: it opens the library file, checks that the
// library was built from the same API definition as the application, hands
// over the posting function, the host interface table and the shutdown hook,
// and runs the engine's `init_app`. Until then every wrapper refuses to run.
// The library stays loaded for the rest of the process.

#include <QFuture>
#include <QString>

#include <memory>

#include "app/bridge/native_binding.h"
#include "app/bridge/native_lib_api.h"

namespace velmorin::app {

namespace platform {
class SharedLibrary;
}

// The environment variable naming a folder from which the engine library is
// loaded in preference to the program's own folder.
inline constexpr char kNativeLibDirVariable[] = "NATIVE_LIB_DIR";

// An opened engine library and how it was found: "by open(<path>)", followed
// by "(after trying <path> but it does not exist)" when the bare file name was
// left to the system's search order.
struct EngineLibrary {
  std::shared_ptr<platform::SharedLibrary> library;
  QString description;
};

// Opens the engine library: from the folder named by NATIVE_LIB_DIR when it is
// set, else from the program's own folder (never the working directory); when
// no file lies there, by its bare name through the system's search order.
// Throws std::runtime_error with the loader's text when it cannot be opened.
EngineLibrary loadEngineLibrary();

class NativeLib {
 public:
  static NativeLib& instance();

  // Loads, checks and sets up the library, then runs `init_app`; completes
  // when `init_app` has answered. Fails with the first error met:
  // NativeStateError for a second initialisation or a content mismatch, the
  // loader's error for a library that cannot be opened, NativeArgumentError
  // for a file without the bridge's exports. Call once, on the UI thread.
  QFuture<void> init();
  // The same over an already bound library (a test's in-process engine).
  QFuture<void> initWith(std::shared_ptr<NativeBinding> binding);

  // The API object; throws NativeStateError before `init` has set it up.
  NativeLibApi& api();
  // The API object, or null before `init` has set it up.
  NativeLibApi* entryApi() { return m_api.get(); }
  bool isInitialised() const { return m_api != nullptr; }

 private:
  NativeLib() = default;
  std::unique_ptr<NativeLibApi> m_api;
};

// The texts of the bridge's state errors.
QString notInitialisedMessage();
QString doubleInitialisationMessage();
QString contentMismatchMessage(std::int32_t appHash, std::int32_t engineHash);

}  // namespace velmorin::app

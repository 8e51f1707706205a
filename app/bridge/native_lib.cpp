/*
 * Opens the engine library and brings the bridge up in a fixed order: compare content hashes, hand
 * over the posting function and host functions, register the shutdown hook, then publish the call
 * interface and send the first engine call. Failures on the way come back as a failed future
 * instead of an exception. The interface pointer doubles as the "already initialised" mark, and it
 * is set only once every earlier step has succeeded.
 */
#include "app/bridge/native_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <stdexcept>

#include "app/bridge/native_errors.h"
#include "app/platform/engine_library.h"

namespace velmorin::app {

namespace {

void hostLog(std::int32_t level, const char* line) {
  // Every level other than warning is logged as information. The "%s" format keeps percent signs
  // in the engine's line from being read as format specifiers.
  if (level == VELMORIN_LOG_WARNING) {
    qWarning("%s", line);
  } else {
    qInfo("%s", line);
  }
}

// Static storage keeps this table and the struct pointing to it valid for the whole process,
// whenever the engine reads them.
const VelmorinHostFunction kHostFunctions[] = {
    {VELMORIN_HOST_LOG, reinterpret_cast<void*>(&hostLog)},
    {nullptr, nullptr},
};
const VelmorinHostApi kHostApi{2, 0, kHostFunctions};

// The engine's shutdown callback, obtained once per process and run once when
// the application's runtime shuts down: from then on the engine frees its
// replies instead of posting them.
VelmorinShutdownCallback g_shutdownCallback = nullptr;

void runShutdownCallback() {
  if (VelmorinShutdownCallback callback = g_shutdownCallback) {
    // Cleared before the call, so a second run finds null and does nothing.
    g_shutdownCallback = nullptr;
    callback(nullptr);
  }
}

}  // namespace

QString notInitialisedMessage() {
  return QStringLiteral(
      "the engine bridge has not been initialised: await NativeLib::instance().init() before calling the engine");
}

QString doubleInitialisationMessage() { return QStringLiteral("the engine bridge must not be initialised twice"); }

QString contentMismatchMessage(std::int32_t appHash, std::int32_t engineHash) {
  return QStringLiteral(
             "content hash mismatch: the application was built from API definition %1, the engine library "
             "from %2. The application's and the engine's code are out of sync and must be rebuilt together. "
             "(This comparison is only a sanity check: an unchanged hash does not prove unchanged code.)")
      .arg(appHash)
      .arg(engineHash);
}

EngineLibrary loadEngineLibrary() {
  QString fileName = platform::engineLibraryFileName();
  // A variable that is set but empty still replaces the executable's directory; the candidate path
  // is then empty and the library is opened by its bare file name.
  QString directory = qEnvironmentVariableIsSet(kNativeLibDirVariable)
                          ? qEnvironmentVariable(kNativeLibDirVariable)
                          : platform::executableDirectory();
  QString candidate = directory.isEmpty() ? QString() : QDir(directory).filePath(fileName);
  if (!candidate.isEmpty() && QFileInfo(candidate).isFile()) {
    auto library = platform::SharedLibrary::open(QFileInfo(candidate).absoluteFilePath());
    return {std::move(library), QStringLiteral("by open(%1)").arg(candidate)};
  }
  auto library = platform::SharedLibrary::open(fileName);
  return {std::move(library),
          QStringLiteral("by open(%1)(after trying %2 but it does not exist)").arg(fileName, candidate)};
}

NativeLib& NativeLib::instance() {
  // Allocated once and never deleted, so it stays usable while other static objects are being
  // destroyed.
  static NativeLib* lib = new NativeLib;
  return *lib;
}

NativeLibApi& NativeLib::api() {
  if (!m_api) throw NativeStateError(notInitialisedMessage().toStdString());
  return *m_api;
}

QFuture<void> NativeLib::init() {
  // Checked here as well as in initWith, so that a repeated call does not open the library again.
  if (m_api) return failedFuture<void>(std::make_exception_ptr(NativeStateError(doubleInitialisationMessage().toStdString())));
  std::shared_ptr<NativeBinding> binding;
  try {
    EngineLibrary opened = loadEngineLibrary();
    binding = NativeBinding::forLibrary(std::move(opened.library), std::move(opened.description));
  } catch (...) {
    return failedFuture<void>(std::current_exception());
  }
  return initWith(std::move(binding));
}

QFuture<void> NativeLib::initWith(std::shared_ptr<NativeBinding> binding) {
  if (m_api) return failedFuture<void>(std::make_exception_ptr(NativeStateError(doubleInitialisationMessage().toStdString())));
  // Replies are delivered through the application's event loop.
  if (!QCoreApplication::instance()) {
    return failedFuture<void>(std::make_exception_ptr(
        NativeStateError("the engine bridge needs the application object: create it before NativeLib::init")));
  }
  try {
    std::int32_t engineHash = binding->contentHash();
    // Compared before any pointer is handed to the engine, so a mismatched library gets no further
    // than this one call.
    if (engineHash != kAppContentHash) {
      throw NativeStateError(contentMismatchMessage(kAppContentHash, engineHash).toStdString());
    }
    // Held locally until all steps are done: if one throws, m_api stays null and initialisation
    // can be tried again.
    auto api = std::make_unique<NativeLibApi>(binding);
    ReplyPorts::instance();
    binding->storePostObject(&ReplyPorts::postObject);
    binding->initHostApi(&kHostApi);
    static bool shutdownRegistered = false;
    if (!shutdownRegistered) {
      g_shutdownCallback = binding->createShutdownCallback();
      qAddPostRoutine(&runShutdownCallback);
      // Set after both steps, so a failure to obtain the callback leaves registration open for the
      // next attempt, while a success is never registered twice.
      shutdownRegistered = true;
    }
    m_api = std::move(api);
  } catch (...) {
    return failedFuture<void>(std::current_exception());
  }
  // m_api is already set here, so a second init fails even while this call is still running; the
  // returned future carries the outcome of init_app.
  return m_api->call<ApiId::init_app>();
}

}  // namespace velmorin::app

/*
 * Picks the library's file name at compile time and wraps the dynamic loader: open() gives a
 * shared handle, on which symbol() then looks up exports.
 */
#include "app/platform/engine_library.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

#include <dlfcn.h>

namespace velmorin::app::platform {

QString engineLibraryFileName() {
#if defined(_WIN32)
  return QStringLiteral("velmorin_native.dll");
#elif defined(__APPLE__)
  return QStringLiteral("libvelmorin_native.dylib");
#else
  return QStringLiteral("libvelmorin_native.so");
#endif
}

QString executableDirectory() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return {};
}

std::shared_ptr<SharedLibrary> SharedLibrary::open(const QString& pathOrName) {
  QByteArray name = QFile::encodeName(pathOrName);
  // RTLD_NOW: a library with unresolved symbols fails here, not at a call.
  void* handle = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = ::dlerror();
    throw std::runtime_error(text ? text : "the engine library could not be opened");
  }
  // The constructor is private, so std::make_shared could not reach it. No destructor closes the
  // handle, so addresses from symbol() stay usable after the last pointer is gone.
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle));
}

void* SharedLibrary::symbol(const char* name, std::string* error) const {
  ::dlerror();
  void* address = ::dlsym(m_handle, name);
  if (!address && error) {
    // dlerror() clears its text when read, so it is called once and the result kept.
    const char* text = ::dlerror();
    *error = text ? text : std::string("undefined symbol: ") + name;
  }
  return address;
}

}  // namespace velmorin::app::platform

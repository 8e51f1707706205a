#pragma once
// The operating system's side of loading the engine library: its file name
// on this platform, and opening a shared library and looking up its exports.

#include <QString>

#include <memory>
#include <string>

namespace velmorin::app::platform {

// The engine library's file name ("libvelmorin_native.so" here,
// "velmorin_native.dll" on Windows).
QString engineLibraryFileName();

// The folder of the running program, or an empty text when it is unknown.
QString executableDirectory();

// An opened shared library. It stays loaded for the rest of the process.
class SharedLibrary {
 public:
  // Opens the library by a full path, or by a bare file name through the
  // system's library search order. Throws std::runtime_error with the loader's
  // own text when it cannot be opened.
  static std::shared_ptr<SharedLibrary> open(const QString& pathOrName);

  // The address of an exported symbol, or null with the loader's text in
  // `error`.
  void* symbol(const char* name, std::string* error) const;

 private:
  explicit SharedLibrary(void* handle) : m_handle(handle) {}
  void* m_handle;
};

}  // namespace velmorin::app::platform

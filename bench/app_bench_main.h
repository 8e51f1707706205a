#pragma once
// The main function of the benchmarks that drive application code over the
// built engine library, offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>

#include <functional>

#include "app/platform/heap_policy.h"

namespace velmorin::bench {

// Runs the benchmarks under a QApplication on the offscreen platform, with the
// heap kept as the application keeps it (keepFreedHeapForReuse), with the
// engine library looked up in `nativeLibraryDir` unless NATIVE_LIB_DIR names
// another folder; `release` lets go of what the benchmarks kept (engine
// handles, screens) while the application still exists.
inline int runAppBenchmarks(int argc, char** argv, const char* nativeLibraryDir, const std::function<void()>& release) {
  velmorin::app::keepFreedHeapForReuse();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("NATIVE_LIB_DIR")) qputenv("NATIVE_LIB_DIR", nativeLibraryDir);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  release();
  return 0;
}

}  // namespace velmorin::bench

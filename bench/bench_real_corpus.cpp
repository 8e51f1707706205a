// The automatic import of every file of the real corpus (pattern files that
// designers and pattern programs published, kept outside the tree; see
// tools/corpus/real_corpus.h) through import_chart_auto, one benchmark a
// file, wall time. Without the real corpus the program registers nothing and
// says why.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "engine/api/import_chart.h"
#include "engine/installed_importers.h"
#include "tools/corpus/real_corpus.h"

int main(int argc, char** argv) {
  velmorin::install_importers();
  auto items = velmorin::corpus::read_real_truth(velmorin::corpus::real_corpus_dir());
  if (!items) {
    std::cerr << "bench_real_corpus: no real corpus: " << items.error() << "\n";
    return 0;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("bench_real_corpus." + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  for (const velmorin::corpus::RealCorpusItem& item : *items) {
    benchmark::RegisterBenchmark(("Import/" + item.file).c_str(),
                                 [item, target = (scratch / (item.file + ".oxs")).string()](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto imported = velmorin::import_chart_auto(item.path, target, item.import_brand());
                                     if (!imported) state.SkipWithError(imported.error().c_str());
                                     benchmark::DoNotOptimize(imported);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}

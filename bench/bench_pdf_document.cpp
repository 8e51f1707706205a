// PDF pre-scan and loading under limits of a generated 200-page pattern-like
// document, beside qpdf's own full parse of the same bytes (every object
// resolved, the page list read) in the same run.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/pdf/document/doc_scan.h"
#include "engine/pdf/document/document_loading.h"
#include "tests/support/pdf_fixtures.h"

namespace {

const std::string& document(bool object_streams) {
  static const std::string plain = velmorin::test_support::write_pattern_like_pdf(200, 600, false);
  static const std::string packed = velmorin::test_support::write_pattern_like_pdf(200, 600, true);
  return object_streams ? packed : plain;
}

void set_rate(benchmark::State& state, const std::string& bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_kib"] = static_cast<double>(bytes.size()) / 1024.0;
}

void BM_Prescan(benchmark::State& state) {
  const auto& bytes = document(state.range(0) != 0);
  const auto limits = velmorin::prescan_limits_from_options(velmorin::default_pdf_import_options());
  for (auto _ : state) {
    auto result = velmorin::prescan_document(bytes, limits, std::nullopt);
    if (!result.ok()) state.SkipWithError("pre-scan failed");
  }
  set_rate(state, bytes);
}

void BM_LoadWithLimits(benchmark::State& state) {
  const auto& bytes = document(state.range(0) != 0);
  const auto options = velmorin::default_pdf_import_options();
  for (auto _ : state) {
    auto loaded = velmorin::load_pdf_with_limits(bytes, options);
    if (!loaded.ok() || loaded->page_count() != 200) state.SkipWithError("load failed");
  }
  set_rate(state, bytes);
}

void BM_QpdfFullParse(benchmark::State& state) {
  const auto& bytes = document(state.range(0) != 0);
  for (auto _ : state) {
    if (velmorin::test_support::qpdf_full_parse(bytes) != 200) state.SkipWithError("qpdf parse failed");
  }
  set_rate(state, bytes);
}

}  // namespace

// Argument: 0 classic cross-reference table, 1 object and cross-reference streams.
BENCHMARK(BM_Prescan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWithLimits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpdfFullParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

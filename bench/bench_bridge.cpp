// Round trips through the bridge, from host threads, beside the same API
// function called in process: init_app (a trivial call) and parse_chart on a
// chart already in the parse cache. The shared library is opened with dlopen
// as the application opens it; each host thread waits for its own reply.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/chart_summary.h"
#include "engine/bridge/call_table.h"
#include "engine/bridge/reply.h"
#include "engine/bridge/velmorin_native.h"
#include "engine/bridge/wire_codec.h"
#include "engine/core/oxs.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::int32_t kInitApp = 11;
constexpr std::int32_t kParseChart = 31;
constexpr int kMaxThreads = 64;

// One reply slot per host thread; the port is the slot's index.
struct Slot {
  std::atomic<int> status{-1};
  char pad[60];
};
Slot g_slots[kMaxThreads];

bool post(std::int64_t port, VelmorinMessage* message) {
  int status = message->length ? message->data[0] : -2;
  message->finalizer(nullptr, message->peer);
  Slot& slot = g_slots[port];
  slot.status.store(status, std::memory_order_release);
  slot.status.notify_one();
  return true;
}

struct Library {
  decltype(&bridge_dispatch) dispatch;
  decltype(&bridge_vec_new) vec_new;
  std::string chart_path;

  Library() {
    void* handle = ::dlopen(VELMORIN_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
      std::abort();
    }
    dispatch = reinterpret_cast<decltype(dispatch)>(::dlsym(handle, "bridge_dispatch"));
    vec_new = reinterpret_cast<decltype(vec_new)>(::dlsym(handle, "bridge_vec_new"));
    auto store = reinterpret_cast<decltype(&bridge_store_post_object)>(::dlsym(handle, "bridge_store_post_object"));
    store(&post);
    chart_path = write_chart();
  }

  // A 100 x 100 chart with 20 threads, in a temporary folder.
  static std::string write_chart() {
    using namespace velmorin;
    Chart chart;
    chart.properties.software = "velmorin-core";
    chart.properties.chartwidth = 100;
    chart.properties.chartheight = 100;
    chart.properties.charttitle = "Bridge benchmark";
    chart.properties.palettecount = 21;
    chart.palette.palette_item.push_back({0, "cloth", "White", "FFFFFF", std::nullopt, "", std::nullopt, std::nullopt});
    for (std::uint32_t i = 1; i <= 20; ++i) {
      char color[8];
      std::snprintf(color, sizeof color, "%06X", (i * 0x3F1D27u) & 0xFFFFFFu);
      chart.palette.palette_item.push_back({i, std::to_string(300 + i), "Thread " + std::to_string(i), color, 2u,
                                            std::string(1, char('A' + i)), std::nullopt, std::nullopt});
    }
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = 0; x < 100; ++x) chart.fullstitches.stitch.push_back({x, y, 1 + (x + y) % 20, false});
    }
    auto text = write_oxs_string(chart);
    if (!text) std::abort();
    static velmorin::test_support::ScratchDir folder;
    std::string path = folder.file("chart.oxs");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(text->data(), 1, text->size(), file);
    std::fclose(file);
    return path;
  }

  // One call and its reply; returns the status byte. The host thread either
  // sleeps until the reply is posted or watches for it without sleeping.
  int round_trip(int slot, std::int32_t id, const velmorin::bridge::WireWriter& message, bool sleep = true) {
    auto size = static_cast<std::int32_t>(message.size());
    std::int32_t capacity = size < 8 ? 8 : size;
    std::uint8_t* buffer = vec_new(capacity);
    if (size) std::memcpy(buffer, message.data(), message.size());
    g_slots[slot].status.store(-1, std::memory_order_relaxed);
    dispatch(id, slot, buffer, capacity, size);
    if (sleep) {
      g_slots[slot].status.wait(-1, std::memory_order_acquire);
    } else {
      while (g_slots[slot].status.load(std::memory_order_acquire) == -1) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
    return g_slots[slot].status.load(std::memory_order_acquire);
  }
};

Library& library() {
  static Library* made = new Library();
  return *made;
}

velmorin::bridge::WireWriter parse_chart_message() {
  velmorin::bridge::WireWriter writer;
  velmorin::bridge::encode<velmorin::wire::Text>(writer, library().chart_path);
  velmorin::bridge::encode<velmorin::wire::U32>(writer, 0);
  velmorin::bridge::encode<velmorin::wire::Text>(writer, "DMC");
  return writer;
}

void BM_BridgeInitApp(benchmark::State& state) {
  Library& lib = library();
  velmorin::bridge::WireWriter empty;
  for (auto _ : state) {
    if (lib.round_trip(state.thread_index(), kInitApp, empty) != 0) state.SkipWithError("init_app failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeInitApp)->Threads(1)->Threads(8)->UseRealTime();

// The same with the host thread watching for its reply instead of sleeping:
// what the bridge itself costs, without the host's own wake-up.
void BM_BridgeInitAppHostAwake(benchmark::State& state) {
  Library& lib = library();
  velmorin::bridge::WireWriter empty;
  for (auto _ : state) {
    if (lib.round_trip(state.thread_index(), kInitApp, empty, false) != 0) state.SkipWithError("init_app failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeInitAppHostAwake)->Threads(1)->Threads(8)->UseRealTime();

void BM_InProcessInitApp(benchmark::State& state) {
  for (auto _ : state) velmorin::bridge::init_app();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessInitApp)->Threads(1)->Threads(8)->UseRealTime();

void BM_BridgeParseChartCached(benchmark::State& state) {
  Library& lib = library();
  velmorin::bridge::WireWriter message = parse_chart_message();
  int status = lib.round_trip(state.thread_index(), kParseChart, message);  // fills the cache
  if (status != 0) {
    state.SkipWithError(status == 1 ? "parse_chart answered an error (not bound?)" : "parse_chart failed");
    return;
  }
  for (auto _ : state) {
    if (lib.round_trip(state.thread_index(), kParseChart, message) != 0) state.SkipWithError("parse_chart failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeParseChartCached)->Threads(1)->Threads(8)->UseRealTime();

void BM_InProcessParseChartCached(benchmark::State& state) {
  const std::string& path = library().chart_path;
  if (!velmorin::parse_chart(path, 0, "DMC")) {
    state.SkipWithError("parse_chart failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velmorin::parse_chart(path, 0, "DMC"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessParseChartCached)->Threads(1)->Threads(8)->UseRealTime();

// The calling thread's share of a call: decoding and checking the arguments
// of parse_chart (what bridge_dispatch does before it queues the job).
void BM_DecodeParseChartRequest(benchmark::State& state) {
  velmorin::bridge::WireWriter message = parse_chart_message();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmorin::bridge::check_request(kParseChart, message.data(), message.size(),
                                                             static_cast<std::int64_t>(message.size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeParseChartRequest);

// A preview-sized bytes reply (a view's stored PNG, 2.4 MB) built and handed
// over as a posted reply is, then freed as the host frees it.
void BM_BytesReplyHandOver(benchmark::State& state) {
  const std::vector<std::uint8_t> picture(2'410'343, 0x5a);
  for (auto _ : state) {
    velmorin::bridge::WireWriter reply = velmorin::bridge::ok_reply<velmorin::wire::Bytes>(picture);
    std::size_t size = 0;
    std::uint8_t* data = reply.release(&size);
    benchmark::DoNotOptimize(data);
    velmorin::bridge::free_reply_buffer(nullptr, new velmorin::bridge::ReplyOwner{size, data, size});
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.size()));
}
BENCHMARK(BM_BytesReplyHandOver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Cost of a page-cache hit while many request workers read at once, and of a
// hit while a writer keeps flushing. Prints figures; not part of the tests.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "services/cache/cache.hpp"

namespace {

constexpr int kKeys = 64;

// One cache shared by every benchmark thread, filled like a warm server.
cache::Cache<std::string>& warmCache() {
  static const std::unique_ptr<cache::Cache<std::string>> cache = [] {
    // The bounds of the default settings.
    auto c = std::make_unique<cache::Cache<std::string>>(
        cache::CacheLimits{.entries = 1000, .bytes = std::size_t{128} << 20});
    for (int i = 0; i < kKeys; ++i) {
      c->Set("articlepost-number-" + std::to_string(i), std::make_shared<const std::string>(std::string("page")), 4096);
    }
    c->Set("all-preview-articles", std::make_shared<const std::string>(std::string("index")), 4096);
    return c;
  }();
  return *cache;
}

void BM_CacheHit(benchmark::State& state) {
  auto& cache = warmCache();
  const std::string key = "articlepost-number-" + std::to_string(state.thread_index() % kKeys);
  for (auto _ : state) {
    auto value = cache.Get(key);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// Every thread hits the same key: the worst case for the shared counters.
void BM_CacheHitSameKey(benchmark::State& state) {
  auto& cache = warmCache();
  for (auto _ : state) {
    auto value = cache.Get("all-preview-articles");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitSameKey)->Threads(1)->Threads(16)->UseRealTime();

void BM_CacheMiss(benchmark::State& state) {
  auto& cache = warmCache();
  for (auto _ : state) {
    auto value = cache.Get("tagno-such-tag");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheMiss)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

#include "services/cache/cache.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/env/settings.hpp"

// Counts heap allocations made by the current thread, so a test can check that
// a cache hit allocates nothing.
namespace {
thread_local long allocationsOnThisThread = 0;
}

// Out of line: inlined, g++ 12 sees free() meet operator new (or
// operator delete meet malloc) and warns of a mismatch that is none.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocationsOnThisThread;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using TextCache = cache::Cache<std::string>;
using CacheValue = TextCache::Shared;

std::unique_ptr<TextCache> newCache(cache::CacheLimits limits = {}) { return std::make_unique<TextCache>(limits); }

CacheValue value(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

std::string text(const CacheValue& v) { return *v; }

TextCache::Item item(CacheValue v, std::size_t bytes = 0) { return {.value = std::move(v), .bytes = bytes}; }

TEST(Cache, NewCacheMissesEveryKey) {
  auto cache = newCache({});
  for (const char* key : {"", "all-preview-articles", "articlefirst-post", "tagnews"}) {
    EXPECT_FALSE(cache->Get(key).has_value()) << key;
  }
}

TEST(Cache, SetThenGetHandsOutTheStoredValueItself) {
  auto cache = newCache({});
  auto stored = value("index page");
  cache->Set("all-preview-articles", stored, 0);
  auto got = cache->Get("all-preview-articles");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->get(), stored.get());  // shared, not copied
}

TEST(Cache, SecondSetReplacesTheFirst) {
  auto cache = newCache({});
  cache->Set("k", value("first"), 0);
  cache->Set("k", value("second"), 0);
  auto got = cache->Get("k");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(text(*got), "second");
}

TEST(Cache, EmptyKeyIsAKeyLikeAnyOther) {
  auto cache = newCache({});
  cache->Set("", value("empty"), 0);
  ASSERT_TRUE(cache->Get("").has_value());
  EXPECT_EQ(text(*cache->Get("")), "empty");
  EXPECT_FALSE(cache->Get(" ").has_value());
}

TEST(Cache, KeysAreComparedByteForByte) {
  auto cache = newCache({});
  const std::map<std::string, std::string> entries{
      {"tagNews", "upper"},
      {"tagnews", "lower"},
      {"article%D0%BF", "encoded upper"},
      {"article%d0%bf", "encoded lower"},
      {"articleп", "decoded"},
  };
  for (const auto& [key, v] : entries) cache->Set(key, value(v), 0);
  for (const auto& [key, v] : entries) {
    auto got = cache->Get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(text(*got), v) << key;
  }
}

TEST(Cache, FlushAllEmptiesEverything) {
  auto cache = newCache({});
  cache->Set("a", value("1"), 0);
  cache->Set("b", value("2"), 0);
  cache->FlushAll();
  EXPECT_FALSE(cache->Get("a").has_value());
  EXPECT_FALSE(cache->Get("b").has_value());
  cache->FlushAll();  // flushing an empty cache is fine
  cache->Set("a", value("3"), 0);
  EXPECT_EQ(text(*cache->Get("a")), "3");
}

// A flush lets go of what it held at once (a page's memory is not kept alive
// by the cache after the flush), while a request holding the value keeps it.
TEST(Cache, FlushReleasesTheValuesItHeld) {
  auto cache = newCache({});
  cache->Set("articlefirst-post", value("page data"), 0);
  CacheValue held = *cache->Get("articlefirst-post");
  EXPECT_EQ(held.use_count(), 2);  // the cache's copy and this one
  cache->FlushAll();
  EXPECT_EQ(held.use_count(), 1);
  cache->Set("articlefirst-post", value("rebuilt"), 0);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(text(held), "page data");
  EXPECT_EQ(text(*cache->Get("articlefirst-post")), "rebuilt");
}

TEST(Cache, HitAndMissAllocateNothing) {
  auto cache = newCache({});
  // Longer than any small-string buffer, so a temporary std::string key would show.
  const std::string key = "article" + std::string(64, 'x');
  const std::string absent = "tag" + std::string(64, 'y');
  cache->Set(key, value("page"), 0);

  long before = allocationsOnThisThread;
  auto hit = cache->Get(key);
  auto miss = cache->Get(absent);
  long after = allocationsOnThisThread;
  EXPECT_TRUE(hit.has_value());
  EXPECT_FALSE(miss.has_value());
  EXPECT_EQ(after - before, 0);
}

// Sixteen readers hammer Get without pause while one writer flushes and
// refills. A lock that lets new readers overtake a waiting writer can keep the
// writer out indefinitely; the bound below is only there so a regression fails
// instead of hanging.
TEST(Cache, ReadersDoNotStarveAFlush) {
  constexpr int kReaders = 16;
  constexpr int kFlushes = 200;
  auto cache = newCache({});
  cache->Set("hot", value("page"), 0);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      long local = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        auto got = cache->Get("hot");
        if (got) {
          EXPECT_EQ(**got, "page");
        }
        ++local;
      }
      reads += local;
    });
  }

  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kFlushes; ++i) {
      cache->FlushAll();
      cache->Set("hot", value("page"), 0);
    }
  });
  bool finished = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stop = true;
  for (auto& t : readers) t.join();
  writer.wait();

  EXPECT_TRUE(finished) << "writer starved by readers";
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(cache->Get("hot").has_value());
}

// Which of `keys` the cache still holds (a Get counts as a use).
std::vector<std::string> held(const TextCache& cache, const std::vector<std::string>& keys) {
  std::vector<std::string> found;
  for (const std::string& key : keys) {
    if (cache.Get(key)) found.push_back(key);
  }
  return found;
}

// Stored with kEntry - 200 bytes, an entry of a one-letter key costs about
// kEntry: the cache adds what its key and nodes take.
constexpr std::size_t kEntry = 1000;

TEST(BoundedCache, DropsTheLeastRecentlyUsedPastEitherBound) {
  const struct {
    const char* name;
    cache::CacheLimits limits;
    std::vector<std::string> calls;  // "+k" stores k (kEntry bytes), "?k" looks it up
    std::vector<std::string> kept;
  } cases[] = {
      {"entries", {.entries = 2}, {"+a", "+b", "+c"}, {"b", "c"}},
      {"a hit keeps an entry", {.entries = 2}, {"+a", "+b", "?a", "+c"}, {"a", "c"}},
      {"bytes", {.bytes = 5 * kEntry / 2}, {"+a", "+b", "+c"}, {"b", "c"}},
      {"a hit keeps an entry, bytes", {.bytes = 5 * kEntry / 2}, {"+a", "+b", "?a", "+c"}, {"a", "c"}},
      {"storing a key again refreshes it", {.entries = 2}, {"+a", "+b", "+a", "+c"}, {"a", "c"}},
      {"no bounds", {}, {"+a", "+b", "+c"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = newCache(c.limits);
    for (const std::string& call : c.calls) {
      const std::string key = call.substr(1);
      if (call[0] == '+') {
        cache->Set(key, value(key), kEntry - 200);
      } else {
        EXPECT_TRUE(cache->Get(key)) << key;
      }
    }
    EXPECT_EQ(held(*cache, {"a", "b", "c"}), c.kept);
  }
}

TEST(BoundedCache, BuiltValuesCountAgainstTheBoundToo) {
  auto cache = newCache({.entries = 3});
  for (const std::string key : {"a", "b", "c", "d", "e"}) {
    ASSERT_TRUE(cache->GetOrBuild(key, [&] { return base::Result<TextCache::Item>(item(value(key))); }));
  }
  EXPECT_EQ(held(*cache, {"a", "b", "c", "d", "e"}), (std::vector<std::string>{"c", "d", "e"}));
}

TEST(BoundedCache, AValueLargerThanTheWholeBoundIsNotKept) {
  auto cache = newCache({.bytes = 10'000});
  cache->Set("page", value("small"), 100);
  cache->Set("page", value("huge"), 20'000);
  EXPECT_FALSE(cache->Get("page")) << "the huge value, or the one it replaced, was kept";
  auto built = cache->GetOrBuild("other", [] { return base::Result<TextCache::Item>(item(value("x"), 20'000)); });
  ASSERT_TRUE(built);
  EXPECT_EQ(text(*built), "x");
  EXPECT_FALSE(cache->Get("other"));
}

TEST(BoundedCache, AValueBuiltNotToBeKeptIsHandedOutOnly) {
  auto cache = newCache({});
  auto built = cache->GetOrBuild("moved", [] {
    return base::Result<TextCache::Item>(TextCache::Item{.value = value("go there"), .keep = false});
  });
  ASSERT_TRUE(built);
  EXPECT_EQ(text(*built), "go there");
  EXPECT_FALSE(cache->Get("moved"));
}

// An evicted entry lets go of its value at once; a request still sending it
// keeps it until it is done.
TEST(BoundedCache, EvictionReleasesTheValueOnceNoHolderIsLeft) {
  auto cache = newCache({.entries = 1});
  cache->Set("first", value("page"), 0);
  CacheValue inFlight = *cache->Get("first");
  std::weak_ptr<const std::string> watched = inFlight;
  cache->Set("second", value("other"), 0);
  EXPECT_FALSE(cache->Get("first"));
  EXPECT_EQ(inFlight.use_count(), 1);
  EXPECT_EQ(text(inFlight), "page");
  inFlight.reset();
  EXPECT_TRUE(watched.expired());
}

// Many threads looking up, building and flushing keys far beyond the bound:
// the cache never holds more than its bound, and every answer is the value
// of its own key.
TEST(BoundedCache, StaysWithinItsBoundUnderConcurrentUse) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 200;
  constexpr std::size_t kBound = 16;
  auto cache = newCache({.entries = kBound});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::string key = "k" + std::to_string((i * 7 + t * 13) % kKeys);
        auto got = cache->GetOrBuild(key, [&] { return base::Result<TextCache::Item>(item(value(key), 10)); });
        ASSERT_TRUE(got);
        EXPECT_EQ(text(*got), key);
        if (i % 500 == 0) cache->FlushAll();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> keys;
  for (int k = 0; k < kKeys; ++k) keys.push_back("k" + std::to_string(k));
  EXPECT_LE(held(*cache, keys).size(), kBound);
}

// The bounds as the settings give them, the memory one in MiB.
TEST(CacheLimits, ComeFromTheSettings) {
  const cache::CacheLimits byDefault = cache::ReadLimits(env::Settings{});
  EXPECT_EQ(byDefault.entries, 1000u);
  EXPECT_EQ(byDefault.bytes, std::size_t{128} << 20);
  const cache::CacheLimits set = cache::ReadLimits(env::Settings{.PageCacheEntries = 5, .PageCacheMB = 2});
  EXPECT_EQ(set.entries, 5u);
  EXPECT_EQ(set.bytes, std::size_t{2} << 20);
}

// Concurrent misses of one key: the first builds while the others queue up;
// the build is held open until every caller has asked, so all of them really
// missed at once.
class Stampede : public ::testing::Test {
 protected:
  static constexpr int kCallers = 64;

  // Whether thread `tid` of this process is asleep (waiting, not runnable).
  static bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
  }

  // Runs GetOrBuild for "hot" on kCallers threads at once; `build` runs
  // while the others wait for it. The build goes on only once every other
  // caller has asked and is asleep inside GetOrBuild (or done): on two busy
  // cores a caller may be descheduled between asking and waiting for longer
  // than any fixed pause.
  std::vector<base::Result<CacheValue>> missTogether(const std::function<base::Result<TextCache::Item>()>& build) {
    std::atomic<int> asked{0};
    std::vector<std::atomic<pid_t>> tids(kCallers);
    std::vector<std::atomic<bool>> done(kCallers);
    std::vector<base::Result<CacheValue>> results(kCallers, base::fail("not run"));
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        tids[i] = static_cast<pid_t>(::syscall(SYS_gettid));
        ++asked;
        results[i] = cache->GetOrBuild("hot", [&, i]() -> base::Result<TextCache::Item> {
          ++builds;
          while (asked.load() < kCallers) std::this_thread::yield();
          const auto othersWait = [&] {
            for (int j = 0; j < kCallers; ++j) {
              if (j != i && !done[j] && !asleep(tids[j])) return false;
            }
            return true;
          };
          for (int tries = 0; tries < 1000 && !othersWait(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return build();
        });
        done[i] = true;
      });
    }
    for (auto& t : callers) t.join();
    return results;
  }

  std::unique_ptr<TextCache> cache = newCache({});
  std::atomic<int> builds{0};
};

TEST_F(Stampede, OneBuildServesEveryWaitingRequest) {
  const CacheValue built = value("page");
  auto results = missTogether([&]() -> base::Result<TextCache::Item> { return item(built); });
  EXPECT_EQ(builds.load(), 1);
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get(), built.get());
  }
  ASSERT_TRUE(cache->Get("hot"));
  EXPECT_EQ(cache->Get("hot")->get(), built.get());
}

TEST_F(Stampede, WaitersShareTheBuildsErrorAndNothingIsStored) {
  auto results = missTogether([]() -> base::Result<TextCache::Item> { return base::fail("database down"); });
  EXPECT_EQ(builds.load(), 1);
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "database down");
  }
  EXPECT_FALSE(cache->Get("hot"));
  // The next miss tries again.
  auto retried = cache->GetOrBuild("hot", [] { return base::Result<TextCache::Item>(item(value("page"))); });
  ASSERT_TRUE(retried);
  EXPECT_EQ(text(*retried), "page");
}

TEST_F(Stampede, FlushDuringTheBuildKeepsItsDataOut) {
  auto results = missTogether([&]() -> base::Result<TextCache::Item> {
    cache->FlushAll();  // an admin change while the database is read
    return item(value("read before the change"));
  });
  EXPECT_EQ(builds.load(), 1);
  for (const auto& result : results) ASSERT_TRUE(result);
  EXPECT_FALSE(cache->Get("hot")) << "data read before a flush was stored";
  auto after =
      cache->GetOrBuild("hot", [] { return base::Result<TextCache::Item>(item(value("read after the change"))); });
  ASSERT_TRUE(after);
  EXPECT_EQ(text(*after), "read after the change");
  EXPECT_EQ(text(*cache->Get("hot")), "read after the change");
}

TEST(Cache, RequestAfterAFlushDoesNotWaitForABuildFromBeforeIt) {
  auto cache = newCache({});
  std::atomic<bool> building{false};
  std::atomic<bool> release{false};
  std::thread early([&] {
    (void)cache->GetOrBuild("hot", [&]() -> base::Result<TextCache::Item> {
      building = true;
      while (!release) std::this_thread::yield();
      return item(value("before"));
    });
  });
  while (!building) std::this_thread::yield();
  cache->FlushAll();
  // Would wait for `early` (and get its old data) if it joined that build.
  auto late = cache->GetOrBuild("hot", [] { return base::Result<TextCache::Item>(item(value("after"))); });
  release = true;
  early.join();
  ASSERT_TRUE(late);
  EXPECT_EQ(text(*late), "after");
  EXPECT_EQ(text(*cache->Get("hot")), "after");
}

}  // namespace

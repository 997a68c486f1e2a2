#include "services/coherence/version_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "services/coherence/version_check.hpp"

namespace {

using namespace std::chrono_literals;

TEST(VersionCheck, FlushesOnlyWhenALaterReadingDiffers) {
  struct Row {
    std::uint64_t reading;
    bool flush;
  };
  // First reading only records; equal readings keep the cache; any change,
  // down included (a restored backup), empties it.
  const std::vector<Row> rows{{5, false}, {5, false}, {6, true}, {6, false}, {9, true}, {2, true}, {2, false}};
  coherence::VersionCheck check;
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(check.Observe(rows[i].reading), rows[i].flush) << "reading " << i << ": " << rows[i].reading;
}

TEST(VersionCheck, VersionsRaisedHereEmptyNothingAndAnyOtherRaiseStillDoes) {
  struct Row {
    std::vector<std::uint64_t> own;  // recorded before the reading
    std::uint64_t reading;
    bool flush;
  };
  const std::vector<Row> rows{
      {{}, 5, false},       {{6}, 6, false},  // this instance's write alone
      {{7, 8}, 8, false},                     // two of its writes between readings
      {{9}, 10, true},                        // its write and another instance's
      {{11}, 10, false},                      // its write not visible yet...
      {{}, 11, false},                        // ...and then seen
      {{}, 12, true},                         // another instance's alone
      {{14}, 14, true},                       // 13 was another's
      {{5, 14}, 14, false},                   // versions already seen are ignored
      {{15}, 3, true},                        // a restored backup
      {{4}, 4, false},                        // after it, a write of this instance is its own again
      {{16, 17}, 18, true},                   // 5..18: fourteen raises, two of them here
  };
  coherence::VersionCheck check;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::uint64_t own : rows[i].own) check.Own(own);
    EXPECT_EQ(check.Observe(rows[i].reading), rows[i].flush) << "reading " << i << ": " << rows[i].reading;
  }
}

// A version source the test moves, and can make fail.
struct FakeSource {
  std::mutex mutex;
  std::uint64_t version = 1;
  bool failing = false;
  std::atomic<int> reads{0};

  base::Result<std::uint64_t> read() {
    ++reads;
    std::lock_guard lock(mutex);
    if (failing) return base::fail("database gone");
    return version;
  }
  void set(std::uint64_t v, bool fail) {
    std::lock_guard lock(mutex);
    version = v;
    failing = fail;
  }
};

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(VersionWatch, EmptiesTheCacheOnceAfterAChangeAndKeepsItWhileTheDatabaseIsAway) {
  FakeSource source;
  std::atomic<int> flushes{0};
  coherence::VersionWatch watch(
      10ms, [&] { return source.read(); }, [&] { ++flushes; });
  EXPECT_TRUE(watch.DatabaseReachable());
  EXPECT_TRUE(eventually([&] { return source.reads >= 5; }));
  EXPECT_EQ(flushes, 0) << "an unchanged version must not empty the cache";

  source.set(2, false);
  EXPECT_TRUE(eventually([&] { return flushes == 1; }));

  source.set(3, true);
  EXPECT_TRUE(eventually([&] { return !watch.DatabaseReachable(); }));
  const int readsWhileAway = source.reads;
  EXPECT_TRUE(eventually([&] { return source.reads >= readsWhileAway + 3; }));
  EXPECT_EQ(flushes, 1) << "a failed reading keeps the cached pages";

  source.set(3, false);
  EXPECT_TRUE(eventually([&] { return flushes == 2 && watch.DatabaseReachable(); }));
}

TEST(VersionWatch, StopsPromptlyWhenDestroyed) {
  FakeSource source;
  const auto start = std::chrono::steady_clock::now();
  {
    coherence::VersionWatch watch(
        1h, [&] { return source.read(); }, [] {});
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(source.reads, 1) << "the first reading is taken on the caller's thread";
}

TEST(VersionWatch, LeavesTheCacheAloneForTheVersionsThisInstanceRaised) {
  FakeSource source;
  coherence::OwnRaises own;
  std::atomic<int> flushes{0};
  coherence::VersionWatch watch(
      10ms, [&] { return source.read(); }, [&] { ++flushes; }, &own);
  own.Record(2);
  source.set(2, false);
  const int reads = source.reads;
  EXPECT_TRUE(eventually([&] { return source.reads >= reads + 5; }));
  EXPECT_EQ(flushes, 0) << "the writer emptied its cache already";

  source.set(3, false);  // another instance's write
  EXPECT_TRUE(eventually([&] { return flushes == 1; }));
}

}  // namespace

#include "services/cover/limits.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include "../config/fake_env.hpp"

namespace {

using namespace std::chrono_literals;

struct ImageEnv : FakeEnv {
  std::string megapixels, seconds;
  const std::string& GetImageMaxMegapixels() const override { return megapixels; }
  const std::string& GetImageMaxSeconds() const override { return seconds; }
  std::string workers, queue;
  const std::string& GetImageWorkers() const override { return workers; }
  const std::string& GetImageQueue() const override { return queue; }
};

TEST(CoverLimits, SettingsOverTheDefaults) {
  ImageEnv env;
  auto limits = cover::CoverLimits(env);
  EXPECT_EQ(limits.maxPixels, 50'000'000u);
  EXPECT_EQ(limits.maxTime, 15s);

  env.megapixels = "24";
  env.seconds = "5";
  limits = cover::CoverLimits(env);
  EXPECT_EQ(limits.maxPixels, 24'000'000u);
  EXPECT_EQ(limits.maxTime, 5s);
}

TEST(CoverLimits, UnusableValuesKeepTheDefaults) {
  for (const char* bad : {"0", "-1", "12.5", "1e3", "abc", "99999", " 5"}) {
    ImageEnv env;
    env.megapixels = bad;
    env.seconds = bad;
    const auto limits = cover::CoverLimits(env);
    EXPECT_EQ(limits.maxPixels, 50'000'000u) << bad;
    EXPECT_EQ(limits.maxTime, 15s) << bad;
  }
}

TEST(CoverWorkerGate, AsManyWorkersAsTheProcessMayUseCoresUnlessSet) {
  ImageEnv env;
  cpu_set_t cores;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  auto gate = cover::CoverWorkerGate(env);
  EXPECT_EQ(gate.workers, static_cast<std::size_t>(CPU_COUNT(&cores)));
  EXPECT_EQ(gate.queue, cover::kDefaultQueue);

  env.workers = "3";
  env.queue = "5";
  gate = cover::CoverWorkerGate(env);
  EXPECT_EQ(gate.workers, 3u);
  EXPECT_EQ(gate.queue, 5u);

  env.workers = "0";
  env.queue = "x";
  gate = cover::CoverWorkerGate(env);
  EXPECT_EQ(gate.workers, static_cast<std::size_t>(CPU_COUNT(&cores)));
  EXPECT_EQ(gate.queue, cover::kDefaultQueue);
}

}  // namespace

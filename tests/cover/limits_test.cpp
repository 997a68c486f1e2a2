/*
 * Checks that the image limits and the worker gate follow the settings: each test first takes the
 * result for default Settings, then sets members and calls the same function again.
 */
#include "services/cover/limits.hpp"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

using namespace std::chrono_literals;

TEST(CoverLimits, SettingsOverTheDefaults) {
  env::Settings env;
  auto limits = cover::CoverLimits(env);
  EXPECT_EQ(limits.maxPixels, 50'000'000u);
  EXPECT_EQ(limits.maxTime, 15s);

  env.ImageMaxMegapixels = 24;
  env.ImageMaxSeconds = 5s;
  limits = cover::CoverLimits(env);
  EXPECT_EQ(limits.maxPixels, 24'000'000u);
  EXPECT_EQ(limits.maxTime, 5s);
}

TEST(CoverWorkerGate, AsManyWorkersAsTheProcessMayUseCoresUnlessSet) {
  env::Settings env;
  cpu_set_t cores;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  auto gate = cover::CoverWorkerGate(env);
  // The affinity mask can hold fewer cores than the machine has, for example under taskset, so the
  // expected count comes from the mask.
  EXPECT_EQ(gate.workers, static_cast<std::size_t>(CPU_COUNT(&cores)));
  EXPECT_EQ(gate.queue, 16u);

  env.ImageWorkers = 3;
  env.ImageQueue = 5;
  gate = cover::CoverWorkerGate(env);
  EXPECT_EQ(gate.workers, 3u);
  EXPECT_EQ(gate.queue, 5u);
}

}  // namespace

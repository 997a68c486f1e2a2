/*
 * Builds samples from /proc and publishes them. takeSample() runs first in the constructor and
 * then on the background thread, reading the uptime, the process and the host before it replaces
 * latest_ under latestMutex_. Host CPU use is a difference between two readings, so previousCpu_
 * carries the counters from one sample to the next.
 */
#include "metrics/sampler.hpp"

#include <unistd.h>

#include "proc.hpp"

namespace metrics {

namespace {

ProcessFigures readProcess(double uptimeSeconds) {
  ProcessFigures figures;
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  auto stat = proc::readFile("/proc/self/stat");
  auto times = stat ? proc::parseProcessStat(*stat) : std::nullopt;
  if (times && ticksPerSecond > 0) {
    // With 100 ticks a second, a start at tick 5000 and an uptime of 150 s, the lifetime is 100 s;
    // 3000 used ticks are 30 s, so cpu reads 3. An unread uptime arrives as 0, the lifetime is not
    // positive and cpu stays 0.
    double lifetime = uptimeSeconds - static_cast<double>(times->startTicks) / ticksPerSecond;
    double used = static_cast<double>(times->userTicks + times->systemTicks) / ticksPerSecond;
    if (lifetime > 0) figures.cpu = 100.0 * used / lifetime / 10.0;
  }

  if (auto statm = proc::readFile("/proc/self/statm")) {
    if (auto pages = proc::parseStatmResident(*statm)) {
      figures.ram = *pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    }
  }

  auto own = proc::readOwnSocketInodes();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto text = proc::readFile(table)) figures.conns += proc::countTcpConnections(*text, &own);
  }
  return figures;
}

HostFigures readHost(HostCpuTimes& previous) {
  HostFigures figures;
  if (auto stat = proc::readFile("/proc/stat")) {
    if (auto now = proc::parseHostStat(*stat)) {
      std::uint64_t total = now->total - previous.total;
      std::uint64_t busy = now->busy - previous.busy;
      // The unsigned differences above wrap if a counter went back, so they are used only after
      // this check, which also rules out division by zero. Going from 1000 to 1200 in total and
      // 300 to 350 busy gives 25 percent.
      if (now->total > previous.total && now->busy >= previous.busy) {
        figures.cpu = 100.0 * static_cast<double>(busy) / static_cast<double>(total);
      }
      // Stored even when the check failed, so the next figure starts from this reading.
      previous = *now;
    }
  }
  if (auto text = proc::readFile("/proc/meminfo")) {
    if (auto memory = proc::parseMeminfo(*text)) {
      figures.totalRam = memory->totalBytes;
      figures.ram = memory->totalBytes - std::min(memory->availableBytes, memory->totalBytes);
    }
  }
  if (auto text = proc::readFile("/proc/loadavg")) {
    figures.loadAvg = proc::parseLoadAvg(*text).value_or(0);
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto text = proc::readFile(table)) figures.conns += proc::countTcpConnections(*text, nullptr);
  }
  return figures;
}

}  // namespace

Sampler::Sampler(std::chrono::milliseconds period) : period_(period) {
  // No earlier host reading exists yet, so the first host CPU figure is the
  // average since boot, the counters' own origin.
  takeSample();
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Sampler::~Sampler() {
  thread_.request_stop();
  // jthread joins on destruction; the stop request wakes the wait in run().
}

Sample Sampler::latest() const {
  std::lock_guard guard(latestMutex_);
  return latest_;
}

void Sampler::run(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(wakeMutex_);
      // Nothing notifies wake_: the wait ends when the period passes or a stop is requested, and
      // the predicate keeps a spurious wakeup from causing an early sample.
      wake_.wait_for(lock, stop, period_, [&stop] { return stop.stop_requested(); });
    }
    if (stop.stop_requested()) return;
    takeSample();
  }
}

void Sampler::takeSample() {
  double uptime = 0;
  if (auto text = proc::readFile("/proc/uptime")) uptime = proc::parseUptime(*text).value_or(0);
  Sample sample{readProcess(uptime), readHost(previousCpu_)};
  // Locked only after the files are read, so latest() never waits for /proc.
  std::lock_guard guard(latestMutex_);
  latest_ = sample;
}

}  // namespace metrics

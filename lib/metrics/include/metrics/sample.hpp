#pragma once
// One reading of the process and host figures, and its JSON form.

#include <cstdint>
#include <string>

namespace metrics {

struct ProcessFigures {
  // Average CPU use since the process started, in percent of one core, divided
  // by 10 (a process busy on two cores for its whole life reads 20).
  double cpu = 0;
  std::uint64_t ram = 0;    // resident memory, bytes
  std::uint64_t conns = 0;  // TCP sockets this process holds open, listening ones excluded

  bool operator==(const ProcessFigures&) const = default;
};

struct HostFigures {
  double cpu = 0;              // percent of all cores busy since the previous reading
  std::uint64_t ram = 0;       // bytes in use: total less what is available
  std::uint64_t totalRam = 0;  // bytes
  double loadAvg = 0;          // one-minute load average
  std::uint64_t conns = 0;     // TCP connections of the host's network namespace, listening ones excluded

  bool operator==(const HostFigures&) const = default;
};

// A figure the operating system did not give reads 0.
struct Sample {
  ProcessFigures pid;
  HostFigures os;

  bool operator==(const Sample&) const = default;
};

// {"pid":{"cpu":..,"ram":..,"conns":..},"os":{"cpu":..,"ram":..,"total_ram":..,"load_avg":..,"conns":..}}
// with the keys in exactly this order.
std::string toJson(const Sample& sample);

}  // namespace metrics

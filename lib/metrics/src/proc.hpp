#pragma once
// Readers of the Linux /proc files the sampler needs. The parse* functions
// take the file's text, so they can be checked without the real files; the
// read* functions open the files and report nullopt when one cannot be read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "metrics/sampler.hpp"

namespace metrics::proc {

// From /proc/self/stat: CPU time used and start time, in clock ticks.
struct ProcessTimes {
  std::uint64_t userTicks = 0;
  std::uint64_t systemTicks = 0;
  std::uint64_t startTicks = 0;  // since boot
};

struct MemoryInfo {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
};

std::optional<ProcessTimes> parseProcessStat(std::string_view text);
std::optional<HostCpuTimes> parseHostStat(std::string_view text);
std::optional<MemoryInfo> parseMeminfo(std::string_view text);
std::optional<double> parseLoadAvg(std::string_view text);
std::optional<double> parseUptime(std::string_view text);
// Resident pages: the second number of /proc/self/statm.
std::optional<std::uint64_t> parseStatmResident(std::string_view text);

// Counts the sockets of a /proc/net/tcp or tcp6 table that are not listening;
// when `only` is given, just those whose inode is in it.
std::uint64_t countTcpConnections(std::string_view table, const std::unordered_set<std::uint64_t>* only);

// The inodes of the sockets among this process's open descriptors.
std::unordered_set<std::uint64_t> readOwnSocketInodes();

std::optional<std::string> readFile(const char* path);

}  // namespace metrics::proc

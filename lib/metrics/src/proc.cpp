/*
 * Turns the text of Linux /proc files into numbers. A caller hands the string from readFile to the
 * matching parse function, which cuts it into lines and words that are views into that string.
 * Text lacking a needed field gives nullopt instead of a partial result, except in a TCP table,
 * where an unfit row is passed over. Nothing is kept between calls.
 */
#include "proc.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace metrics::proc {

namespace {

// /proc/net/tcp writes the socket state as two hex digits; 0A is LISTEN.
constexpr std::string_view kListenState = "0A";

// The words point into `text`, so they are valid only while its buffer lives.
std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n') ++pos;
    if (pos > start) words.push_back(text.substr(start, pos - start));
    // Ends the scan at the first line. Neither inner loop steps over a newline, so without this
    // break the outer loop would never advance.
    if (pos < text.size() && text[pos] == '\n') break;
  }
  return words;
}

// The whole word must be digits that fit 64 bits: "12kB", an empty word and an overflowing number
// all give nullopt.
std::optional<std::uint64_t> toNumber(std::string_view word) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<double> toDouble(std::string_view word) {
  double value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Reads to the end of the stream instead of asking for the size first, because /proc files
// commonly report a size of 0.
std::optional<std::string> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

std::optional<ProcessTimes> parseProcessStat(std::string_view text) {
  // The command name in parentheses may hold spaces and ")"; fields are
  // counted from the last ")".
  auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto fields = splitWords(text.substr(close + 1));
  // fields[0] is field 3 (state): utime is field 14, stime 15, starttime 22.
  if (fields.size() < 20) return std::nullopt;
  auto user = toNumber(fields[11]);
  auto system = toNumber(fields[12]);
  auto start = toNumber(fields[19]);
  if (!user || !system || !start) return std::nullopt;
  return ProcessTimes{*user, *system, *start};
}

std::optional<HostCpuTimes> parseHostStat(std::string_view text) {
  auto fields = splitWords(firstLine(text));
  if (fields.size() < 5 || fields[0] != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal; guest time is already
  // counted in user and nice.
  std::uint64_t values[8] = {};
  // Columns missing from a short line stay 0, and those after the eighth are ignored so that guest
  // time is not added twice.
  for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
    auto v = toNumber(fields[i]);
    if (!v) return std::nullopt;
    values[i - 1] = *v;
  }
  HostCpuTimes times;
  for (auto v : values) times.total += v;
  std::uint64_t idle = values[3] + values[4];
  times.busy = times.total - idle;
  return times;
}

std::optional<MemoryInfo> parseMeminfo(std::string_view text) {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> available;
  while (!text.empty()) {
    auto line = firstLine(text);
    // The extra 1 steps over the newline. The last line may have none, and min keeps remove_prefix
    // within the text then.
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    auto words = splitWords(line);
    if (words.size() < 2) continue;
    // Values are in kibibytes ("MemTotal:  16318412 kB").
    if (words[0] == "MemTotal:") total = toNumber(words[1]);
    if (words[0] == "MemAvailable:") available = toNumber(words[1]);
  }
  if (!total || !available) return std::nullopt;
  return MemoryInfo{*total * 1024, *available * 1024};
}

std::optional<double> parseLoadAvg(std::string_view text) {
  auto words = splitWords(text);
  if (words.empty()) return std::nullopt;
  return toDouble(words[0]);
}

// /proc/uptime also begins with the wanted number, the seconds since boot, so the same parser
// serves both.
std::optional<double> parseUptime(std::string_view text) { return parseLoadAvg(text); }

std::optional<std::uint64_t> parseStatmResident(std::string_view text) {
  auto words = splitWords(text);
  if (words.size() < 2) return std::nullopt;
  return toNumber(words[1]);
}

// A null `only` counts every row that is not listening, while an empty set counts none.
std::uint64_t countTcpConnections(std::string_view table, const std::unordered_set<std::uint64_t>* only) {
  std::uint64_t count = 0;
  bool header = true;
  while (!table.empty()) {
    auto line = firstLine(table);
    table.remove_prefix(std::min(table.size(), line.size() + 1));
    // The title row has enough words and no listening state, so it would pass the checks below and
    // count as a connection.
    if (header) {
      header = false;
      continue;
    }
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    auto words = splitWords(line);
    if (words.size() < 10 || words[3] == kListenState) continue;
    if (only) {
      auto inode = toNumber(words[9]);
      if (!inode || !only->contains(*inode)) continue;
    }
    ++count;
  }
  return count;
}

std::unordered_set<std::uint64_t> readOwnSocketInodes() {
  constexpr std::string_view kPrefix = "socket:[";
  std::unordered_set<std::uint64_t> inodes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from `ec`, which ends the loop: a descriptor that closes before its link is read
    // is skipped and the rest are still visited.
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(it->path(), linkError).native();
    if (linkError || !target.starts_with(kPrefix) || !target.ends_with(']')) continue;
    // Cuts out the digits: "socket:[222]" has 12 characters, less 8 for the prefix and 1 for the
    // bracket leaves the 3 of "222".
    auto number = std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1);
    if (auto inode = toNumber(number)) inodes.insert(*inode);
  }
  return inodes;
}

}  // namespace metrics::proc

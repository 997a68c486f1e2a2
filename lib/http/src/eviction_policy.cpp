/*
 * Picks which connections to close by ranking them on bytes received per clock tick. Each sender
 * is turned into a measure at the same index, the spared ones are left out of the candidates, and
 * a partial sort brings the slowest candidates to the front. Nothing is kept between calls.
 */
#include "eviction_policy.hpp"

#include <algorithm>

namespace http::detail {
namespace {

struct Measure {
  bool young;
  std::uint64_t received;
  std::uint64_t over;  // the time measured, in clock ticks
  Clock::time_point since;
};

Measure measureOf(const SenderState& sender, Clock::time_point now) {
  // A now before since counts as age zero, and stretching a young age to kShortestMeasure keeps
  // the measured time above zero.
  const Clock::duration age = std::max(now - sender.since, Clock::duration::zero());
  const bool young = age < kShortestMeasure;
  const Clock::duration over = young ? kShortestMeasure : age;
  return {young, sender.received, static_cast<std::uint64_t>(over.count()), sender.since};
}

// Slower first: a.received / a.over < b.received / b.over, compared without
// division (the products fit: bytes below 2^64 times ticks below 2^64).
bool slower(const Measure& a, const Measure& b) {
  if (a.young != b.young) return b.young;
  // Example: 300 bytes in 10 ticks against 100 in 2 gives 300 * 2 = 600 < 100 * 10 = 1000, so a is
  // slower.
  const unsigned __int128 left = static_cast<unsigned __int128>(a.received) * b.over;
  const unsigned __int128 right = static_cast<unsigned __int128>(b.received) * a.over;
  if (left != right) return left < right;
  return a.since < b.since;
}

}  // namespace

std::vector<std::size_t> slowestSenders(std::span<const SenderState> senders, std::size_t count,
                                        Clock::time_point now) {
  std::vector<std::size_t> picked;
  std::vector<Measure> measures;
  measures.reserve(senders.size());
  for (std::size_t i = 0; i < senders.size(); ++i) {
    measures.push_back(measureOf(senders[i], now));
    const bool spared = senders[i].wait == Wait::answer || (measures[i].young && senders[i].wait != Wait::request);
    if (!spared) picked.push_back(i);
  }
  const std::size_t closing = std::min(count, picked.size());
  const auto order = [&measures](std::size_t a, std::size_t b) { return slower(measures[a], measures[b]); };
  std::partial_sort(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(closing), picked.end(), order);
  picked.resize(closing);
  return picked;
}

}  // namespace http::detail

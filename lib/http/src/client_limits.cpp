/*
 * Turns settings and plain numbers into decisions: when a wait runs out, how many connections fit
 * under the descriptor limit, and how many one address may hold. The functions keep no state, and
 * kNever, the largest time point, stands for no limit so that std::min works on it unchanged.
 */
#include "client_limits.hpp"

#include <algorithm>

namespace http::detail {
namespace {

constexpr Clock::time_point kNever = Clock::time_point::max();

// `since + limit`, or never for a zero limit.
Clock::time_point after(Clock::time_point since, std::chrono::milliseconds limit) {
  if (limit <= std::chrono::milliseconds::zero()) return kNever;
  return since + limit;
}

}  // namespace

Clock::time_point waitDeadline(const ServerSettings& limits, Wait wait, Clock::time_point since,
                               std::size_t bodyReceived) {
  switch (wait) {
    case Wait::request: return after(since, limits.idleTimeout);
    case Wait::header: return after(since, limits.headerTimeout);
    case Wait::body: {
      const Clock::time_point ceiling = after(since, limits.bodyMaxTime);
      const Clock::time_point base = after(since, limits.bodyTimeout);
      // Leaves before the division by a zero rate, and before adding to kNever, which would
      // overflow.
      if (base == kNever || limits.bodyMinRate == 0) return std::min(base, ceiling);
      // Whole milliseconds earned, computed without overflow for any body size.
      const auto earned = std::chrono::milliseconds(static_cast<std::int64_t>(
          bodyReceived / limits.bodyMinRate * 1000 + bodyReceived % limits.bodyMinRate * 1000 / limits.bodyMinRate));
      // At a rate of 1000, 2500 bytes earn 2 * 1000 + 500 * 1000 / 1000 = 2500 ms.
      return std::min(base + earned, ceiling);
    }
    case Wait::answer: return kNever;
  }
  return kNever;
}

std::uint64_t spareDescriptors(std::uint64_t descriptorLimit) {
  constexpr std::uint64_t kFixedSpare = 256;
  return kFixedSpare + descriptorLimit / 16;
}

std::size_t connectionCap(std::size_t wanted, std::uint64_t descriptorLimit) {
  const std::uint64_t spare = spareDescriptors(descriptorLimit);
  // A tiny limit still leaves half of it to files and the rest of the process.
  const std::uint64_t room = descriptorLimit > 2 * spare ? descriptorLimit - spare : descriptorLimit / 2;
  // A limit of 1024 spares 256 + 64 = 320 and leaves room for 704; a limit of 512 spares 288, more
  // than half, so room is 256.
  const std::uint64_t cap = wanted == 0 ? room : std::min<std::uint64_t>(wanted, room);
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, cap));
}

std::size_t addressLimit(std::size_t cap, std::size_t sharePercent) {
  constexpr std::size_t kFewest = 8;
  if (sharePercent == 0 || sharePercent >= 100) return cap;
  // Splitting the cap avoids overflow: 10 percent of 250 is 2 * 10 + 50 * 10 / 100 = 25. For a cap
  // of 50 the result 5 is raised to 8, but a cap of 4 stays 4.
  return std::min(cap, std::max(kFewest, cap / 100 * sharePercent + cap % 100 * sharePercent / 100));
}

}  // namespace http::detail

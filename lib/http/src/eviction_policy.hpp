#pragma once
// Whom to close when the server must make room: the decision only, on plain
// numbers, so that it can be tested with a table. The connection table takes
// the snapshot and closes what this picks.
//
// A client is judged by what it has sent per second since it connected,
// whatever it waits for now: a silent kept-alive connection, a header or a
// body trickling in all cost a descriptor, and the one that uses it least is
// the first to give it up. Connections being answered are never picked (the
// server, not the client, is what they wait on). A connection younger than
// kShortestMeasure has had no time to show its rate: one that has begun its
// request is spared, and one that has not comes after every older
// connection, measured over that long.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client_limits.hpp"

namespace http::detail {

constexpr Clock::duration kShortestMeasure = std::chrono::seconds(1);

// What the policy knows of one connection.
struct SenderState {
  Wait wait = Wait::request;
  Clock::time_point since;     // when the connection was accepted
  std::uint64_t received = 0;  // bytes its client has sent so far
};

// The positions in `senders` of at most `count` connections to close, the
// slowest first; ties go to the one connected longest.
std::vector<std::size_t> slowestSenders(std::span<const SenderState> senders, std::size_t count, Clock::time_point now);

}  // namespace http::detail

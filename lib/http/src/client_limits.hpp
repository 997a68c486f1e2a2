#pragma once
// How long the server waits on a client, and how many clients it serves at
// once: the decisions only, apart from sockets and clocks, so that they can be
// tested with plain numbers. server.cpp measures and acts.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "http/server.hpp"

namespace http::detail {

using Clock = std::chrono::steady_clock;

// What a connection is waiting for.
enum class Wait {
  request,  // the first byte of a request: a new or kept-alive connection
  header,   // the rest of the request line and header
  body,     // the request body
  answer,   // the handler and the answer: the client is not waited on
};

// The moment a wait that began at `since` runs out, or Clock::time_point::max()
// when it has no limit (a zero setting, or Wait::answer). A body earns one
// more second for every `bodyMinRate` bytes received so far on top of
// `bodyTimeout`, so a big upload from a slow but steady client gets through
// while one that trickles stalls out; but never later than `bodyMaxTime`
// after `since`, so that a client keeping just above the rate cannot hold a
// connection for hours.
Clock::time_point waitDeadline(const ServerSettings& limits, Wait wait, Clock::time_point since,
                               std::size_t bodyReceived = 0);

// Descriptors kept free of connections: for the database pool, the mail
// client, files being read, refusals and the event loop's own.
std::uint64_t spareDescriptors(std::uint64_t descriptorLimit);

// The number of connections served at once: `wanted` (0: no wish), but
// always far enough below the descriptor limit that a file can still be
// opened when every connection is taken.
std::size_t connectionCap(std::size_t wanted, std::uint64_t descriptorLimit);

// The connections one client address may hold: `sharePercent` of `cap`, but
// never fewer than a few (a household or an office behind one address);
// `cap` itself when the share is 0 or 100 and more.
std::size_t addressLimit(std::size_t cap, std::size_t sharePercent);

}  // namespace http::detail

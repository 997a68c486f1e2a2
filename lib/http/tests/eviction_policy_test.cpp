// Whom the server closes to make room: the slowest senders, in any wait but
// the answer, with new connections last.

#include "eviction_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http {
namespace {

using namespace std::chrono_literals;
using detail::Clock;
using detail::SenderState;
using detail::Wait;

TEST(SlowestSenders, PicksWhoSentLeastPerSecondWhateverItWaitsFor) {
  const Clock::time_point now = Clock::time_point{} + 1000s;
  // Connected `age` ago, having sent `received` bytes.
  struct Sender {
    const char* name;
    Wait wait;
    Clock::duration age;
    std::uint64_t received;
  };
  const std::vector<Sender> senders = {
      /* 0 */ {"slow body, 600 B/s for 100 s", Wait::body, 100s, 60'000},
      /* 1 */ {"fast upload, 100 kB/s", Wait::body, 10s, 1'000'000},
      /* 2 */ {"kept alive, one request 60 s ago", Wait::request, 60s, 500},
      /* 3 */ {"header a byte a second", Wait::header, 20s, 20},
      /* 4 */ {"being answered, sent nothing to speak of", Wait::answer, 100s, 10},
      /* 5 */ {"new, nothing sent yet", Wait::request, 200ms, 0},
      /* 6 */ {"slow body, 600 B/s for 10 s", Wait::body, 10s, 6'000},
      /* 7 */ {"new, request sent", Wait::header, 100ms, 300},
  };
  std::vector<SenderState> states;
  for (const Sender& s : senders) states.push_back({s.wait, now - s.age, s.received});

  struct Case {
    std::size_t count;
    std::vector<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {1, {3}},
      {2, {3, 2}},
      // Of two at the same rate, the one connected longer goes first.
      {4, {3, 2, 0, 6}},
      // Then the fast one, and only then the new one that has not begun.
      {6, {3, 2, 0, 6, 1, 5}},
      // Never the one being answered, nor a new one that has begun its request.
      {20, {3, 2, 0, 6, 1, 5}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count));
    EXPECT_EQ(detail::slowestSenders(states, c.count, now), c.want);
  }
}

TEST(SlowestSenders, NewConnectionsWaitingForARequestGoLastTheLongestWaitingFirst) {
  const Clock::time_point now = Clock::time_point{} + 1000s;
  const std::vector<SenderState> states = {
      {Wait::request, now - 10ms, 100},  // kept alive after a quick request
      {Wait::request, now - 900ms, 50},  // less in its first second: sooner
      {Wait::request, now - 1s, 100},    // a second old: no longer new, goes first
      {Wait::request, now - 100ms, 50},  // as little, but newer
      {Wait::header, now - 900ms, 0},    // has begun its request: spared
  };
  EXPECT_EQ(detail::slowestSenders(states, 5, now), (std::vector<std::size_t>{2, 1, 3, 0}));
  // Huge counts do not overflow the comparison.
  const std::vector<SenderState> huge = {
      {Wait::body, now - 999s, std::uint64_t{1} << 62},
      {Wait::body, now - 1000s, std::uint64_t{1} << 62},
  };
  EXPECT_EQ(detail::slowestSenders(huge, 1, now), (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace http

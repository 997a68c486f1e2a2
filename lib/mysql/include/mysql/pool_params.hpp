#pragma once
// The settings of a Pool. The defaults are what a long-lived web process
// wants from a small database: open as many connections as requests need,
// keep two warm for reuse, never retire a connection for age alone.

#include <chrono>
#include <cstddef>

#include "mysql/connect_params.hpp"

namespace mysql {

struct PoolParams {
  ConnectParams connect;
  // Most connections open at once, in use or idle; 0 means no limit. When
  // the limit is reached, callers wait for a connection to come back.
  std::size_t max_open = 0;
  // Most idle connections kept for reuse; extra ones are closed on return.
  std::size_t max_idle = 2;
  // Oldest a connection may get before it is closed instead of reused; zero means no limit.
  std::chrono::steady_clock::duration max_lifetime{};
  // Longest a connection may sit idle before it is closed instead of reused; zero means no limit.
  std::chrono::steady_clock::duration max_idle_time{};
};

}  // namespace mysql

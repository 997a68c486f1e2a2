#pragma once
// Which server of a replicated database a pool's new connections go to, as
// pure decisions: the pool measures the time and connects, this only decides.
//
// Servers are numbered as the pool lists them: 0 is connect.host:port, then
// the failover list (PoolParams). The pool stays with the server in use
// until a connection to it fails; with a return interval set, it also tries
// server 0 again first once that long has passed since it last tried it, so
// that every instance of a site comes back to one node when it can and
// their writes do not clash across nodes. A cluster node that answers but
// does not serve (outside the primary component) counts as down.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mysql {

class FailoverPolicy {
 public:
  // `servers` counts server 0 too; `returnAfter` zero: never go back of its own accord.
  FailoverPolicy(std::size_t servers, std::chrono::steady_clock::duration returnAfter)
      : servers_(servers), returnAfter_(returnAfter) {}

  // The server connections should go to now, while `inUse` serves and server
  // 0 was last tried `sinceFirstTried` ago: server 0 when it is due for
  // another try, else the one in use. A connection to any other is retired.
  std::size_t preferred(std::size_t inUse, std::chrono::steady_clock::duration sinceFirstTried) const;

  // The servers to try for a new connection, each once: the preferred one,
  // then the one in use, then the others in order from there, wrapping round.
  std::vector<std::size_t> connectOrder(std::size_t inUse, std::chrono::steady_clock::duration sinceFirstTried) const;

  // Whether a server that took a connection serves statements: one outside
  // a replicated cluster (`clusterNode` false) always does, a cluster node
  // only while its wsrep_ready status is ON (in the primary component);
  // `ready` is none when the server did not say.
  static bool serves(bool clusterNode, std::optional<std::string_view> ready);

 private:
  std::size_t servers_;
  std::chrono::steady_clock::duration returnAfter_;
};

}  // namespace mysql

# shellcheck shell=bash
# Sourceable: one node of the local Galera cluster, living under one
# directory, its settings in that directory's galera.cnf (from galera.cnf.in).
#
#   galera_start <dir> <node 1..N> <bootstrap 0|1>   start (or join) a node
#   galera_stop <dir>                              stop a node (the pid it started with)
#   galera_kill <dir>                              SIGKILL, as a crash
#   galera_ready <dir>                             status 0 once the node is synced
#   galera_primary <dir>                           status 0 while it is in a primary component
#   galera_sql <dir> <sql> [database]              SQL as root over the node's socket
#   galera_position <dir>                          the node's last committed seqno (stopped node)
#   galera_arbitrator_start <dir> | _stop <dir>    Galera's arbitrator, a voting member without data
#
# Where the nodes live (GALERA_HOSTS, set by cluster.sh):
#   loopback  all on 127.0.0.1, node N at SQL 17300+N, group communication
#             17310+N, incremental transfer 17320+N, full transfer 17330+N
#             (all below the kernel's ephemeral range);
#   netns     node N in the network namespace velbrook-hN at 10.77.0.(10+N)
#             with the ports of a machine of its own: 3306, 4567, 4568, 4444.
# GALERA_NODES nodes (3); GALERA_TLS the folder of ca.pem, node.pem, node.key;
# the arbitrator, when there is one, stands at node number GALERA_NODES+1.
here_galera="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here_galera/processes.sh"

GALERA_NODES=${GALERA_NODES:-3}
GALERA_HOSTS=${GALERA_HOSTS:-loopback}
GALERA_PROVIDER=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}
GALERA_ARBITRATOR=${GALERA_ARBITRATOR:-0}

galera_netns() { [[ $GALERA_HOSTS == netns ]] && echo "velbrook-h$1" || true; }
galera_address() { [[ $GALERA_HOSTS == netns ]] && echo "10.77.0.$((10 + $1))" || echo 127.0.0.1; }
_galera_port() { [[ $GALERA_HOSTS == netns ]] && echo "$2" || echo $((17300 + $1 + $3)); }
galera_sql_port() { _galera_port "$1" 3306 0; }
galera_gcomm_port() { _galera_port "$1" 4567 10; }
_galera_ist_port() { _galera_port "$1" 4568 20; }
_galera_sst_port() { _galera_port "$1" 4444 30; }

_galera_peers() {
  local n list="" last=$GALERA_NODES
  [[ $GALERA_ARBITRATOR == 1 ]] && last=$((GALERA_NODES + 1))
  for ((n = 1; n <= last; n++)); do list+="${list:+,}$(galera_address "$n"):$(galera_gcomm_port "$n")"; done
  echo "$list"
}

_galera_client() {
  local dir=$1
  shift
  mariadb --no-defaults --protocol=socket --socket="$dir/mysqld.sock" --user=root "$@"
}

galera_sql() {
  _galera_client "$1" --batch --skip-column-names --default-character-set=utf8mb4 ${3:+--database="$3"} -e "$2"
}

_galera_status() {
  galera_sql "$1" "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='$2'" 2>/dev/null
}

galera_ready() {
  [[ -S $1/mysqld.sock ]] || return 1
  [[ $(_galera_status "$1" wsrep_local_state_comment) == Synced ]]
}

galera_primary() {
  [[ -S $1/mysqld.sock ]] || return 1
  [[ $(_galera_status "$1" wsrep_cluster_status) == Primary ]]
}

# galera.cnf of node N under `dir`.
_galera_cnf() {
  local dir=$1 node=$2
  sed -e "s|@DATADIR@|$dir/data|; s|@SOCKET@|$dir/mysqld.sock|; s|@PIDFILE@|$dir/mysqld.pid|" \
    -e "s|@LOG@|$dir/mysqld.log|; s|@ADDRESS@|$(galera_address "$node")|g; s|@SQL_PORT@|$(galera_sql_port "$node")|" \
    -e "s|@GCOMM_PORT@|$(galera_gcomm_port "$node")|g; s|@IST_PORT@|$(_galera_ist_port "$node")|" \
    -e "s|@SST_PORT@|$(_galera_sst_port "$node")|; s|@TLS@|$GALERA_TLS|g; s|@PROVIDER@|$GALERA_PROVIDER|" \
    -e "s|@PEERS@|$(_galera_peers)|; s|@NAME@|node$node|; s|@BUFFER_POOL@|64M|" \
    "$here_galera/galera.cnf.in" >"$dir/galera.cnf"
}

galera_start() {
  local dir=$1 node=$2 bootstrap=$3
  mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
  galera_ready "$dir" && return 0
  # The state transfer runs an rsync daemon as the server's user; as root it
  # would drop to "nobody" and be refused the data directory.
  # The bootstrap keeps its temporary tables out of the shared /tmp, where
  # they were seen to vanish while other servers started.
  mkdir -p "$dir/tmp"
  chown -R mysql:mysql "$dir"
  _galera_cnf "$dir" "$node"
  if [[ ! -d $dir/data/mysql ]]; then
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user=mysql \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
      { echo "galera_start: install failed, see $dir/install.log" >&2; return 1; }
  fi
  rm -f "$dir/mysqld.sock" "$dir/mysqld.sock.lock"
  local args=()
  # A restarted bootstrap node may only found a new cluster when it holds the
  # newest state; the caller has made sure of that (galera_position).
  if [[ $bootstrap == 1 ]]; then
    args+=(--wsrep-new-cluster)
    [[ -f $dir/data/grastate.dat ]] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$dir/data/grastate.dat"
  fi
  spawn "$dir/node.pid" "$dir/stdout.log" "$(galera_netns "$node")" \
    mariadbd --defaults-file="$dir/galera.cnf" "${args[@]}" || return 1
  local i
  for ((i = 0; i < 480; i++)); do
    galera_ready "$dir" && return 0
    spawned "$dir/node.pid" || break
    sleep 0.25
  done
  echo "galera_start: node $node under $dir did not sync, see $dir/mysqld.log" >&2
  return 1
}

galera_stop() { reap "$1/node.pid" 60; }

galera_kill() {
  local pid
  pid=$(spawned_pid "$1/node.pid") || return 0
  kill -KILL "$pid"
  while spawned "$1/node.pid"; do sleep 0.05; done
  rm -f "$1/node.pid"
}

# The last committed seqno of a stopped node: grastate.dat holds it after a
# clean stop; after a crash it says -1 and the node's InnoDB log is asked
# (--wsrep-recover). -1 when even that knows nothing.
galera_position() {
  local dir=$1 seqno
  seqno=$(sed -n 's/^seqno: *//p' "$dir/data/grastate.dat" 2>/dev/null)
  if [[ -z $seqno || $seqno == -1 ]]; then
    local log="$dir/recover.log"
    rm -f "$log"
    mariadbd --defaults-file="$dir/galera.cnf" --wsrep-recover --log-error="$log" </dev/null >/dev/null 2>&1 || true
    seqno=$(sed -n 's/.*WSREP: Recovered position: .*:\(-\{0,1\}[0-9]*\)$/\1/p' "$log" 2>/dev/null | tail -1)
  fi
  echo "${seqno:--1}"
}

galera_arbitrator_start() {
  local dir=$1 node=$((GALERA_NODES + 1))
  mkdir -p "$dir"
  local address
  address="$(galera_address "$node"):$(galera_gcomm_port "$node")"
  spawn "$dir/garbd.pid" "$dir/garbd.log" "$(galera_netns "$node")" \
    garbd --group velbrook --address "gcomm://$(_galera_peers)" --name arbitrator \
    --options "gmcast.listen_addr=tcp://$address;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S;socket.ssl=yes;socket.ssl_ca=$GALERA_TLS/ca.pem;socket.ssl_cert=$GALERA_TLS/node.pem;socket.ssl_key=$GALERA_TLS/node.key"
}

galera_arbitrator_stop() { reap "$1/garbd.pid"; }

# shellcheck shell=bash
# Sourceable: one node of a local Galera cluster, living under one directory
# like the private server of scripts/mariadb.sh, on 127.0.0.1 only.
#
#   galera_start <dir> <node 1..3> <bootstrap 0|1>   start (or join) a node
#   galera_stop <dir>                              stop a node
#   galera_ready <dir>                             status 0 once the node is synced
#   galera_sql <dir> <sql> [database]              SQL as root over the node's socket
#
# Node N listens on 127.0.0.1 at these ports (all below the ephemeral range):
#   SQL 23300+N, group communication 23310+N, incremental transfer 23320+N,
#   full state transfer (rsync) 23330+N.

GALERA_NODES=3
GALERA_PROVIDER=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

galera_sql_port() { echo $((23300 + $1)); }

_galera_cluster_address() {
  local n list=""
  for ((n = 1; n <= GALERA_NODES; n++)); do list+="${list:+,}127.0.0.1:$((23310 + n))"; done
  echo "gcomm://$list"
}

_galera_client() {
  local dir=$1
  shift
  mariadb --no-defaults --protocol=socket --socket="$dir/mysqld.sock" --user=root "$@"
}

galera_sql() {
  _galera_client "$1" --batch --skip-column-names --default-character-set=utf8mb4 ${3:+--database="$3"} -e "$2"
}

galera_ready() {
  [[ -S $1/mysqld.sock ]] || return 1
  [[ $(galera_sql "$1" "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='wsrep_local_state_comment'" 2>/dev/null) == Synced ]]
}

galera_start() {
  local dir=$1 node=$2 bootstrap=$3
  mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
  galera_ready "$dir" && return 0
  # The state transfer runs an rsync daemon as the server's user; as root it
  # would drop to "nobody" and be refused the data directory.
  chown -R mysql:mysql "$dir"
  if [[ ! -d $dir/data/mysql ]]; then
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults --datadir="$dir/data" --user=mysql \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
      { echo "galera_start: install failed, see $dir/install.log" >&2; return 1; }
  fi
  rm -f "$dir/mysqld.sock" "$dir/mysqld.sock.lock"
  local gcomm=$((23310 + node)) args=()
  # A restarted bootstrap node may only found a new cluster when it holds the
  # newest state; grastate.dat says so after a clean stop.
  if [[ $bootstrap == 1 ]]; then
    args+=(--wsrep-new-cluster)
    [[ -f $dir/data/grastate.dat ]] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$dir/data/grastate.dat"
  fi
  setsid mariadbd --no-defaults --user=mysql \
    --datadir="$dir/data" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/mysqld.log" --port="$(galera_sql_port "$node")" --bind-address=127.0.0.1 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=64M --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
    --default-storage-engine=InnoDB \
    --wsrep-on=ON --wsrep-provider="$GALERA_PROVIDER" --wsrep-cluster-name=velbrook \
    --wsrep-cluster-address="$(_galera_cluster_address)" \
    --wsrep-node-name="node$node" --wsrep-node-address="127.0.0.1:$gcomm" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm;ist.recv_addr=127.0.0.1:$((23320 + node));evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$((23330 + node))" \
    "${args[@]}" </dev/null >/dev/null 2>&1 &
  disown $! 2>/dev/null || true
  local i
  for ((i = 0; i < 480; i++)); do
    galera_ready "$dir" && return 0
    sleep 0.25
  done
  echo "galera_start: node $node under $dir did not sync, see $dir/mysqld.log" >&2
  return 1
}

galera_pid() {
  [[ -f $1/mysqld.pid ]] || return 1
  local pid
  pid=$(cat "$1/mysqld.pid" 2>/dev/null) && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

galera_stop() {
  local pid i
  pid=$(galera_pid "$1") || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 240; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.25
  done
  kill -KILL "$pid" 2>/dev/null
}

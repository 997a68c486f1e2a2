#!/usr/bin/env bash
# A local cluster on 127.0.0.1: three Galera nodes, three velbrook instances
# and HAProxy in front of them. Everything lives under var/cluster.
#
#   bash deploy/cluster/cluster.sh start     build, start, load the demo content
#   bash deploy/cluster/cluster.sh stop      stop everything and remove var/cluster
#   bash deploy/cluster/cluster.sh status    what is running
#   bash deploy/cluster/cluster.sh start-instance N | stop-instance N
#
# Ports: Galera node N SQL 23300+N (see galera.sh), instance N 23380+N,
# HAProxy 23390 (the site).
#
# The database nodes run as the mysql user (their state transfer runs an
# rsync daemon as the server's user), so their data lives where that user can
# reach it whatever the checkout's folder allows: VELBROOK_CLUSTER_DB_DIR,
# by default /var/tmp/velbrook-cluster-db.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
here="$root/deploy/cluster"
base="$root/var/cluster"
dbbase="${VELBROOK_CLUSTER_DB_DIR:-/var/tmp/velbrook-cluster-db}"
source "$here/galera.sh"

CLUSTER_SITE_PORT=23390
DB_NAME=velbrook
DB_USER=velbrook
DB_PASSWORD=cluster-pass
ADMIN_PASSWORD=cluster-admin

instance_port() { echo $((23380 + $1)); }

db_hosts() {
  local n list=""
  for ((n = 1; n <= GALERA_NODES; n++)); do list+="${list:+,}127.0.0.1:$(galera_sql_port "$n")"; done
  echo "$list"
}

# Each instance runs from a tree of its own (settings, log) that shares the
# templates and static files of the checkout.
instance_tree() {
  local n=$1
  local dir="$base/app$n"
  mkdir -p "$dir/cmd/app" "$dir/config"
  ln -sfn "$root/internal" "$dir/internal"
  ln -sfn "$root/web" "$dir/web"
  ln -sfn "$root/db" "$dir/db"
  cat >"$dir/config/.env" <<ENV
APP_PORT=$(instance_port "$n")
DB_HOST=$(db_hosts)
DB_PORT=$(galera_sql_port 1)
DB_NAME=$DB_NAME
DB_USER=$DB_USER
DB_PASSWORD=$DB_PASSWORD
SITE_DOMAIN=localhost
STATIC_VERSION=1
GA_ENABLED=false
ADMIN_USER=admin
ADMIN_PASSWORD=$ADMIN_PASSWORD
CACHE_CHECK_MS=${CACHE_CHECK_MS:-250}
ENV
}

instance_start() {
  local n=$1
  local dir="$base/app$n"
  instance_tree "$n"
  # The instance writes its own pid: setsid may fork, so $! need not be it.
  (cd "$dir/cmd/app" && setsid bash -c 'echo $$ >"$1"; exec "$2"' _ "$dir/velbrook.pid" \
    "${VELBROOK_BUILD_DIR:-$root/build}/velbrook" </dev/null >>"$dir/velbrook.log" 2>&1 &)
  wait_http "$(instance_port "$n")" /healthz || { echo "instance $n did not start, see $dir/velbrook.log" >&2; return 1; }
}

instance_stop() {
  local pidfile="$base/app$1/velbrook.pid" pid i
  [[ -f $pidfile ]] || return 0
  pid=$(cat "$pidfile")
  kill -TERM "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

wait_http() {
  local i
  for ((i = 0; i < 100; i++)); do
    curl -fs -o /dev/null "http://127.0.0.1:$1$2" && return 0
    sleep 0.1
  done
  return 1
}

haproxy_start() {
  haproxy -D -f "$here/haproxy.cfg" -p "$base/haproxy.pid" 2>>"$base/haproxy.log"
  wait_http "$CLUSTER_SITE_PORT" /healthz
}

haproxy_stop() {
  [[ -f $base/haproxy.pid ]] || return 0
  kill -TERM "$(cat "$base/haproxy.pid")" 2>/dev/null || true
  rm -f "$base/haproxy.pid"
}

load_schema() {
  local node1="$dbbase/db1"
  galera_sql "$node1" "CREATE DATABASE IF NOT EXISTS \`$DB_NAME\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
    CREATE USER IF NOT EXISTS '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$DB_PASSWORD';
    GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'127.0.0.1';"
  local fresh=0
  [[ -z $(galera_sql "$node1" "SHOW TABLES LIKE 'article'" "$DB_NAME") ]] && fresh=1
  (cd "$base/app1/cmd/app" && "${VELBROOK_BUILD_DIR:-$root/build}/velbrook" migrate) >>"$base/app1/velbrook.log" 2>&1
  if [[ $fresh == 1 ]]; then
    mariadb --no-defaults --protocol=socket --socket="$node1/mysqld.sock" --user=root \
      --default-character-set=utf8mb4 --database="$DB_NAME" <"$root/db/demo.sql"
  fi
}

start() {
  source "$root/scripts/deps.sh"
  source "$root/scripts/build.sh"
  velbrook_install "${VELBROOK_PACKAGES[@]}" "${VELBROOK_CLUSTER_PACKAGES[@]}"
  # A build directory handed in (the test command's) is used as it is;
  # otherwise the checkout is built, so the instances match its templates.
  [[ -n ${VELBROOK_BUILD_DIR:-} ]] || velbrook_build "$root"
  mkdir -p "$base" "$dbbase"
  local n
  galera_start "$dbbase/db1" 1 1
  for ((n = 2; n <= GALERA_NODES; n++)); do galera_start "$dbbase/db$n" "$n" 0; done
  instance_tree 1
  load_schema
  for n in 1 2 3; do instance_start "$n"; done
  haproxy_start
  echo "cluster: http://127.0.0.1:$CLUSTER_SITE_PORT/ (admin: user admin, password $ADMIN_PASSWORD)"
}

# Whatever is left of a run cut short, or of a second checkout's run on the
# same ports: the nodes under the data folder and whatever listens there.
stop_leftovers() {
  local port pid pids alive
  pids=$(pgrep -f -- "--datadir=$dbbase/" || true)
  for port in 23301 23302 23303 23381 23382 23383 "$CLUSTER_SITE_PORT"; do
    pids+=" $(ss -Hltnp "sport = :$port" 2>/dev/null | grep -o 'pid=[0-9]*' | cut -d= -f2 | tr '\n' ' ' || true)"
  done
  pids=$(echo $pids)
  [[ -n $pids ]] || return 0
  kill -TERM $pids 2>/dev/null || true
  # A node still joining may not heed TERM.
  for _ in $(seq 1 100); do
    alive=""
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive+=" $pid"; done
    [[ -n $alive ]] || return 0
    sleep 0.1
  done
  kill -KILL $alive 2>/dev/null || true
}

stop() {
  haproxy_stop
  local n
  for n in 1 2 3; do instance_stop "$n"; done
  for ((n = GALERA_NODES; n >= 1; n--)); do galera_stop "$dbbase/db$n"; done
  stop_leftovers
  rm -rf "$base" "$dbbase"
}

status() {
  local n
  for ((n = 1; n <= GALERA_NODES; n++)); do
    printf 'db%d  ' "$n"; galera_ready "$dbbase/db$n" && echo synced || echo down
  done
  for n in 1 2 3; do
    printf 'app%d ' "$n"; curl -fs "http://127.0.0.1:$(instance_port "$n")/healthz" || echo down
  done
  printf 'site ' ; curl -fs "http://127.0.0.1:$CLUSTER_SITE_PORT/healthz" || echo down
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  start-instance) instance_start "$2" ;;
  stop-instance) instance_stop "$2" ;;
  *) echo "usage: $0 start|stop|status|start-instance N|stop-instance N" >&2; exit 2 ;;
esac

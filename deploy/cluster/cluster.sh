#!/usr/bin/env bash
# A local cluster: three Galera nodes, three velbrook instances and HAProxy
# in front of them, with TLS everywhere (a CA of its own). Everything lives
# under var/cluster and the nodes' folder.
#
#   bash deploy/cluster/cluster.sh start [--netns] [--arbitrator] [--wire N]
#   bash deploy/cluster/cluster.sh stop      stop what it started, remove its data
#   bash deploy/cluster/cluster.sh status    what is running
#   bash deploy/cluster/cluster.sh start-instance N | stop-instance N
#   bash deploy/cluster/cluster.sh reload-haproxy
#   bash deploy/cluster/cluster.sh start-node N | stop-node N | kill-node N
#   bash deploy/cluster/cluster.sh recover   no primary component left: bootstrap
#                                            from the most advanced node, rejoin the rest
#   bash deploy/cluster/cluster.sh wire N CMD  (--wire) e.g. "delay 200+50"
#
# `start` returns once the site answers through HAProxy; every daemon writes
# to a log file of its own and runs in a session of its own. `stop` ends the
# processes whose pids `start` recorded, and nothing else.
#
# Hosts (galera.sh has the database ports):
#   default   all on 127.0.0.1: instance N at 17380+N;
#   --netns   each database node with its instance in a network namespace of
#             its own, velbrook-hN at 10.77.0.(10+N) (instance at :8080),
#             joined by the bridge velbrook-br at 10.77.0.1, where HAProxy
#             stands (needs root and ip netns);
#   --wire N  (with --netns) host N's link goes through VDE switches and a
#             wirefilter, whose delay and loss can be changed while it runs
#             (cluster.sh wire N "delay 200+50");
#   --arbitrator  two database nodes; the third host runs Galera's
#             arbitrator (a vote without data) and instance 3.
# HAProxy listens on 127.0.0.1: HTTP 17390 (sent on to HTTPS), HTTPS 17391.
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
[[ -f $base/layout ]] && source "$base/layout"
source "$here/galera.sh"
GALERA_TLS="$dbbase/tls"

SITE_HTTP_PORT=17390
SITE_HTTPS_PORT=17391
SITE_URL="https://localhost:$SITE_HTTPS_PORT"
BRIDGE=velbrook-br
BRIDGE_ADDRESS=10.77.0.1
INSTANCES=3
DB_NAME=velbrook
DB_USER=velbrook
DB_PASSWORD=cluster-pass
ADMIN_PASSWORD=cluster-admin

instance_address() {
  if [[ $GALERA_HOSTS == netns ]]; then echo "$(galera_address "$1"):8080"; else echo "127.0.0.1:$((17380 + $1))"; fi
}

db_hosts() {
  local n list=""
  for ((n = 1; n <= GALERA_NODES; n++)); do list+="${list:+,}$(galera_address "$n"):$(galera_sql_port "$n")"; done
  echo "$list"
}

# Where the instances see HAProxy come from: on loopback an address of its
# own, so that a client on 127.0.0.1 is never taken for the proxy.
proxy_address() { [[ $GALERA_HOSTS == netns ]] && echo "$BRIDGE_ADDRESS" || echo 127.0.0.2; }

# A CA of the cluster's own; the site's certificate (HAProxy) and one for
# the database nodes (replication, state transfer, the instances' connections).
make_tls() {
  local dir="$base/tls" n nodes=""
  [[ -f $dir/site.pem ]] && return 0
  mkdir -p "$dir"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 825 -subj "/CN=velbrook cluster CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  for ((n = 1; n <= 4; n++)); do nodes+=",IP:10.77.0.$((10 + n)),DNS:node$n"; done
  _make_certificate "$dir" site "DNS:localhost,IP:127.0.0.1" serverAuth
  _make_certificate "$dir" node "DNS:localhost,IP:127.0.0.1$nodes" serverAuth,clientAuth
  cat "$dir/site.crt" "$dir/site.key" >"$dir/site.pem"
  mv "$dir/node.crt" "$dir/node.pem"
  rm -f "$dir"/*.csr "$dir/ca.srl"
}

_make_certificate() {
  local dir=$1 name=$2 names=$3 usage=$4
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$dir/$name.key" \
    -out "$dir/$name.csr" -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 825 \
    -out "$dir/$name.crt" 2>/dev/null \
    -extfile <(printf 'subjectAltName=%s\nextendedKeyUsage=%s\nbasicConstraints=CA:FALSE\n' "$names" "$usage")
}

# The nodes read their certificate as the mysql user.
node_tls() {
  mkdir -p "$GALERA_TLS"
  cp "$base/tls/ca.pem" "$base/tls/node.pem" "$base/tls/node.key" "$GALERA_TLS/"
  chown -R mysql:mysql "$GALERA_TLS"
  chmod 600 "$GALERA_TLS/node.key"
}

hosts_count() { [[ $GALERA_ARBITRATOR == 1 ]] && echo $((GALERA_NODES + 1)) || echo "$GALERA_NODES"; }

# One namespace per host, each joined to the bridge by a veth pair, or for
# the host named by --wire by two VDE switches with a wirefilter between.
netns_up() {
  ip link add "$BRIDGE" type bridge
  ip addr add "$BRIDGE_ADDRESS/24" dev "$BRIDGE"
  ip link set "$BRIDGE" up
  local n ns
  for ((n = 1; n <= $(hosts_count); n++)); do
    ns=$(galera_netns "$n")
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    if [[ ${CLUSTER_WIRE:-} == "$n" ]]; then
      wire_up "$n" "$ns"
    else
      ip link add "vbh$n" type veth peer name eth0 netns "$ns"
      ip link set "vbh$n" master "$BRIDGE" up
    fi
    ip -n "$ns" addr add "$(galera_address "$n")/24" dev eth0
    ip -n "$ns" link set eth0 up
  done
}

wire_up() {
  local n=$1 ns=$2 dir="$base/wire"
  mkdir -p "$dir"
  ip tuntap add "vbh$n" mode tap
  ip link set "vbh$n" master "$BRIDGE" up
  ip -n "$ns" tuntap add eth0 mode tap
  # Switch and filter end at the end of their console's input: each reads
  # a pipe that it holds open itself.
  [[ -p $dir/console ]] || mkfifo "$dir/console"
  local console='exec "$@" <>"$0"'
  spawn "$dir/bridge$n.pid" "$dir/switch.log" "" bash -c "$console" "$dir/console" \
    vde_switch -s "$dir/bridge$n.ctl" -t "vbh$n"
  spawn "$dir/host$n.pid" "$dir/switch.log" "$ns" bash -c "$console" "$dir/console" \
    vde_switch -s "$dir/host$n.ctl" -t eth0
  local i
  for ((i = 0; i < 50; i++)); do [[ -S $dir/bridge$n.ctl/ctl && -S $dir/host$n.ctl/ctl ]] && break; sleep 0.1; done
  spawn "$dir/wire$n.pid" "$dir/wirefilter.log" "" bash -c "$console" "$dir/console" \
    wirefilter -v "$dir/bridge$n.ctl:$dir/host$n.ctl" -M "$dir/wire$n.mgmt"
  for ((i = 0; i < 50; i++)); do [[ -S $dir/wire$n.mgmt ]] && break; sleep 0.1; done
}

# A command to the wirefilter of host N, e.g. "delay 200+50" or "delay 0".
wire() {
  local mgmt="$base/wire/wire$1.mgmt"
  [[ -S $mgmt ]] || { echo "no wirefilter for host $1" >&2; return 1; }
  printf '%s\n' "$2" | socat -t 1 - "UNIX-CONNECT:$mgmt" >/dev/null
}

netns_down() {
  local n
  for n in 1 2 3 4; do
    reap "$base/wire/wire$n.pid"
    reap "$base/wire/host$n.pid"
    reap "$base/wire/bridge$n.pid"
  done
  [[ -f $base/netns ]] || return 0
  for ((n = 1; n <= 4; n++)); do
    ip netns del "velbrook-h$n" 2>/dev/null || true
    ip link del "vbh$n" 2>/dev/null || true
  done
  ip link del "$BRIDGE" 2>/dev/null || true
  rm -f "$base/netns"
}

# Each instance runs from a tree of its own (settings, log) that shares the
# templates and static files of the checkout.
instance_tree() {
  local n=$1
  local dir="$base/app$n" address
  address=$(instance_address "$n")
  mkdir -p "$dir/cmd/app" "$dir/config"
  ln -sfn "$root/internal" "$dir/internal"
  ln -sfn "$root/web" "$dir/web"
  ln -sfn "$root/db" "$dir/db"
  cat >"$dir/config/.env" <<ENV
APP_PORT=${address##*:}
DB_HOST=$(db_hosts)
DB_PORT=$(galera_sql_port 1)
DB_NAME=$DB_NAME
DB_USER=$DB_USER
DB_PASSWORD=$DB_PASSWORD
DB_TLS=verify
DB_TLS_CA=$base/tls/ca.pem
SITE_URL=$SITE_URL
SITE_DOMAIN=localhost
TRUSTED_PROXIES=$(proxy_address)
STATIC_VERSION=1
GA_ENABLED=false
ADMIN_USER=admin
ADMIN_PASSWORD=$ADMIN_PASSWORD
CACHE_CHECK_MS=${CACHE_CHECK_MS:-250}
SMTP_HOST=${CLUSTER_SMTP_HOST:-}
SMTP_PORT=${CLUSTER_SMTP_PORT:-}
SMTP_USER=${CLUSTER_SMTP_USER:-}
SMTP_PASSWORD=${CLUSTER_SMTP_PASSWORD:-}
ADMIN_EMAIL=${CLUSTER_ADMIN_EMAIL:-}
ENV
}

instance_start() {
  local n=$1
  local dir="$base/app$n"
  instance_tree "$n"
  spawned "$dir/velbrook.pid" && return 0
  (cd "$dir/cmd/app" && spawn "$dir/velbrook.pid" "$dir/velbrook.log" "$(galera_netns "$n")" \
    "${VELBROOK_BUILD_DIR:-$root/build}/velbrook")
  wait_http "http://$(instance_address "$n")/healthz" ||
    { echo "instance $n did not start, see $dir/velbrook.log" >&2; return 1; }
}

instance_stop() { reap "$base/app$1/velbrook.pid" 15; }

wait_http() {
  local i
  for ((i = 0; i < 150; i++)); do
    curl -fs --cacert "$base/tls/ca.pem" -o /dev/null "$1" && return 0
    sleep 0.1
  done
  return 1
}

haproxy_env() {
  export VB_BIND=127.0.0.1 VB_HTTP_PORT=$SITE_HTTP_PORT VB_HTTPS_PORT=$SITE_HTTPS_PORT
  export VB_CERT="$base/tls/site.pem" VB_SITE_URL=$SITE_URL VB_ACME=127.0.0.1:17399
  export VB_ADMIN_PER_MINUTE=${CLUSTER_ADMIN_PER_MINUTE:-120}
  VB_SOURCE=$(proxy_address)
  VB_APP1=$(instance_address 1) VB_APP2=$(instance_address 2) VB_APP3=$(instance_address 3)
  export VB_SOURCE VB_APP1 VB_APP2 VB_APP3
}

haproxy_start() {
  haproxy_env
  haproxy -q -c -f "$here/haproxy.cfg" >>"$base/haproxy.log" 2>&1 ||
    { echo "haproxy.cfg does not check, see $base/haproxy.log" >&2; return 1; }
  spawn "$base/haproxy.pid" "$base/haproxy.log" "" haproxy -W -f "$here/haproxy.cfg"
  wait_http "$SITE_URL/healthz" || { echo "HAProxy does not serve, see $base/haproxy.log" >&2; return 1; }
}

# The master reloads its configuration and certificates, and the old
# workers finish their connections (what a certificate renewal does).
haproxy_reload() {
  local pid
  pid=$(spawned_pid "$base/haproxy.pid") || return 1
  kill -USR2 "$pid"
}

haproxy_stop() { reap "$base/haproxy.pid"; }

load_schema() {
  local node1="$dbbase/db1" host
  galera_sql "$node1" "CREATE DATABASE IF NOT EXISTS \`$DB_NAME\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
  for host in 127.0.0.1 10.77.0.%; do
    # Only over TLS: an instance that would talk in the clear is refused.
    galera_sql "$node1" "CREATE USER IF NOT EXISTS '$DB_USER'@'$host' IDENTIFIED BY '$DB_PASSWORD' REQUIRE SSL;
      GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'$host';"
  done
  local fresh=0
  [[ -z $(galera_sql "$node1" "SHOW TABLES LIKE 'article'" "$DB_NAME") ]] && fresh=1
  (cd "$base/app1/cmd/app" && "${VELBROOK_BUILD_DIR:-$root/build}/velbrook" migrate) >>"$base/app1/velbrook.log" 2>&1
  if [[ $fresh == 1 ]]; then
    mariadb --no-defaults --protocol=socket --socket="$node1/mysqld.sock" --user=root \
      --default-character-set=utf8mb4 --database="$DB_NAME" <"$root/db/demo.sql"
  fi
}

# What later commands (stop, start-instance, the benches) need to know of
# this run; cluster.env is for programs that are not shell scripts.
save_layout() {
  printf 'GALERA_HOSTS=%s\nGALERA_NODES=%s\nGALERA_ARBITRATOR=%s\n' \
    "$GALERA_HOSTS" "$GALERA_NODES" "$GALERA_ARBITRATOR" >"$base/layout"
  {
    echo "SITE=$SITE_URL"
    echo "SITE_HTTP=http://127.0.0.1:$SITE_HTTP_PORT"
    echo "CA=$base/tls/ca.pem"
    echo "DB_DIR=$dbbase"
    echo "HOSTS=$GALERA_HOSTS"
    echo "NODES=$GALERA_NODES"
    echo "ARBITRATOR=$GALERA_ARBITRATOR"
    local n
    for ((n = 1; n <= INSTANCES; n++)); do echo "INSTANCE$n=$(instance_address "$n")"; done
  } >"$base/cluster.env"
}

start() {
  while (($#)); do
    case $1 in
      --netns) GALERA_HOSTS=netns ;;
      --arbitrator) GALERA_ARBITRATOR=1 GALERA_NODES=2 ;;
      --wire) CLUSTER_WIRE=$2; shift ;;
      *) echo "start: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  source "$root/scripts/deps.sh"
  source "$root/scripts/build.sh"
  velbrook_install "${VELBROOK_PACKAGES[@]}" "${VELBROOK_CLUSTER_PACKAGES[@]}"
  # A build directory handed in (the test command's) is used as it is;
  # otherwise the server of the checkout is built, so the instances match
  # its templates.
  [[ -n ${VELBROOK_BUILD_DIR:-} ]] || VELBROOK_BUILD_TARGETS="velbrook velbrook-image" velbrook_build "$root"
  mkdir -p "$base" "$dbbase"
  save_layout
  make_tls
  node_tls
  if [[ $GALERA_HOSTS == netns ]]; then
    touch "$base/netns"
    netns_up
  fi
  local n
  galera_start "$dbbase/db1" 1 1
  for ((n = 2; n <= GALERA_NODES; n++)); do galera_start "$dbbase/db$n" "$n" 0; done
  [[ $GALERA_ARBITRATOR == 1 ]] && galera_arbitrator_start "$dbbase/arbitrator"
  instance_tree 1
  load_schema
  for ((n = 1; n <= INSTANCES; n++)); do instance_start "$n"; done
  haproxy_start
  echo "cluster: $SITE_URL/ (CA $base/tls/ca.pem; admin: user admin, password $ADMIN_PASSWORD)"
}

stop() {
  haproxy_stop
  local n
  for n in 1 2 3; do instance_stop "$n"; done
  galera_arbitrator_stop "$dbbase/arbitrator"
  for n in 3 2 1; do galera_stop "$dbbase/db$n"; done
  netns_down
  rm -rf "$base" "$dbbase"
}

# Back from a whole-cluster stop or crash (no primary component left): the
# node with the newest committed state founds the cluster again, the others
# join it and get what they miss by state transfer.
recover() {
  local n seqno best=0 best_seqno=-2
  for ((n = 1; n <= GALERA_NODES; n++)); do galera_stop "$dbbase/db$n"; done
  for ((n = 1; n <= GALERA_NODES; n++)); do
    seqno=$(galera_position "$dbbase/db$n")
    echo "node $n: last committed seqno $seqno"
    ((seqno > best_seqno)) && best=$n best_seqno=$seqno
  done
  echo "bootstrapping from node $best"
  galera_start "$dbbase/db$best" "$best" 1
  for ((n = 1; n <= GALERA_NODES; n++)); do
    [[ $n == "$best" ]] || galera_start "$dbbase/db$n" "$n" 0
  done
}

status() {
  local n
  for ((n = 1; n <= GALERA_NODES; n++)); do
    printf 'db%d  ' "$n"; galera_ready "$dbbase/db$n" && echo synced || echo down
  done
  for ((n = 1; n <= INSTANCES; n++)); do
    printf 'app%d ' "$n"; curl -fs "http://$(instance_address "$n")/healthz" || echo down
  done
  printf 'site '; curl -fs --cacert "$base/tls/ca.pem" "$SITE_URL/healthz" || echo down
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop ;;
  status) status ;;
  start-instance) instance_start "$2" ;;
  stop-instance) instance_stop "$2" ;;
  reload-haproxy) haproxy_reload ;;
  wire) wire "$2" "$3" ;;
  start-node) galera_start "$dbbase/db$2" "$2" 0 ;;
  stop-node) galera_stop "$dbbase/db$2" ;;
  kill-node) galera_kill "$dbbase/db$2" ;;
  recover) recover ;;
  *) echo "usage: see the head of $0" >&2; exit 2 ;;
esac

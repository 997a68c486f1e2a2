#!/usr/bin/env bash
# The local cluster checked and measured: three Galera nodes, three instances
# and HAProxy (deploy/cluster/cluster.sh), each node with its instance in a
# network namespace of its own where the machine allows it (root, ip netns),
# else all on 127.0.0.1; then bench/cluster.py: what HAProxy does at the
# edge, propagation of changes under load, a database node and an instance
# stopped and started under load, one host cut off (namespaces only), an
# instance paused across a change, and (without --quick) throughput through
# HAProxy against one instance directly; then (namespaces only) two data
# nodes and an arbitrator, one node killed under reads and writes.
#
#   bash bench/cluster.sh            figures (a few minutes)
#   bash bench/cluster.sh --quick    the short pass the test command runs
# KEEP=1 leaves the cluster running afterwards; HOSTS=loopback keeps it on
# 127.0.0.1 even where namespaces can be made.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cluster="$root/deploy/cluster/cluster.sh"
# A failed run leaves every log of the cluster in var/cluster-logs.
finish() {
  local status=$?
  if [[ $status != 0 ]]; then
    rm -rf "$root/var/cluster-logs" && mkdir -p "$root/var/cluster-logs"
    (cd / && find "$root/var/cluster" "${VELBROOK_CLUSTER_DB_DIR:-/var/tmp/velbrook-cluster-db}" -name '*.log' \
      -exec cp --parents {} "$root/var/cluster-logs/" \; 2>/dev/null) || true
    echo "cluster: logs in var/cluster-logs" >&2
  fi
  [ "${KEEP:-0}" = 1 ] || bash "$cluster" stop >/dev/null 2>&1
}
trap finish EXIT
bash "$cluster" stop >/dev/null 2>&1 || true
hosts=()
if [[ ${HOSTS:-} != loopback ]] && ip netns add velbrook-probe 2>/dev/null; then
  ip netns del velbrook-probe
  hosts=(--netns)
fi
echo "cluster: ${hosts[*]:-loopback}"
bash "$cluster" start "${hosts[@]}" >/dev/null
python3 "$root/bench/cluster.py" "$@"
# Two data nodes and the arbitrator on three hosts: one node killed under
# reads and writes, the other keeps the quorum.
if [[ -n ${hosts[*]} ]]; then
  bash "$cluster" stop >/dev/null
  CLUSTER_ADMIN_PER_MINUTE=1000000 bash "$cluster" start --netns --arbitrator >/dev/null
  python3 "$root/bench/cluster_hosts.py" --arbitrator --hold 5
fi

#!/usr/bin/env bash
# The local cluster checked and measured: three Galera nodes, three instances
# and HAProxy on 127.0.0.1 (deploy/cluster/cluster.sh), then bench/cluster.py:
# propagation of changes under load, a database node and an instance stopped
# and started under load, an instance paused across a change, and (without
# --quick) throughput through HAProxy against one instance directly.
#
#   bash bench/cluster.sh            figures (a few minutes)
#   bash bench/cluster.sh --quick    the short pass the test command runs
# KEEP=1 leaves the cluster running afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cluster="$root/deploy/cluster/cluster.sh"
trap '[ "${KEEP:-0}" = 1 ] || bash "$cluster" stop >/dev/null 2>&1' EXIT
bash "$cluster" stop >/dev/null 2>&1 || true
bash "$cluster" start >/dev/null
python3 "$root/bench/cluster.py" "$@"

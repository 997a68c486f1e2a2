#!/usr/bin/env bash
# Faults between hosts: the cluster with each database node and its instance
# in a network namespace of its own (deploy/cluster/cluster.sh --netns), host
# 3 linked through a wirefilter, then bench/cluster_hosts.py: a partition
# (nftables), a delayed link (200 ms with jitter), a killed node and a crash
# of every node, under reads and writes through HAProxy; then the cluster
# again with two data nodes and an arbitrator, one node killed. Needs root
# and ip netns; a few minutes. HOLD (15) seconds per fault.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cluster="$root/deploy/cluster/cluster.sh"
trap 'bash "$cluster" stop >/dev/null 2>&1' EXIT
# The owner's writes come fast from one address: no limit at the edge here.
export CLUSTER_ADMIN_PER_MINUTE=1000000
status=0
bash "$cluster" stop >/dev/null 2>&1 || true
bash "$cluster" start --netns --wire 3 >/dev/null
python3 "$root/bench/cluster_hosts.py" --hold "${HOLD:-15}" || status=1
bash "$cluster" stop >/dev/null
bash "$cluster" start --netns --arbitrator >/dev/null
python3 "$root/bench/cluster_hosts.py" --arbitrator --hold "${HOLD:-15}" || status=1
exit $status

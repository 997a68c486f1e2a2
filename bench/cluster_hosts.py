#!/usr/bin/env python3
"""Faults between the hosts of the namespaced cluster, under reads and the
owner's writes through HAProxy. Run by bench/cluster_hosts.sh, which starts
the cluster (--netns --wire 3, or --netns --arbitrator for the last phase).

Phases (each: a calm stretch, the fault, its end, recovery, a calm stretch):
  partition  nftables in host 3 drops everything from and to the other
             database hosts (HAProxy still reaches instance 3)
  delay      host 3's link delayed 200 ms with 50 ms of jitter (wirefilter)
  kill       the node every instance writes to is SIGKILLed, then started
  crash      every node SIGKILLed: no primary component; recovered by
             cluster.sh recover (bootstrap from the most advanced node)
  arbitrator (--arbitrator) two data nodes and an arbitrator: node 2 killed
For each: failed reads and writes with their times from the fault, the
writes' latency, and the writes that were acknowledged (302) but are missing
from the database afterwards (must be 0), or stored although reported failed.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster as c  # noqa: E402  (the running cluster's layout, the clients)

READS = ["/", "/tag/go", "/article/hello-world", "/search?q=%D0%BA%D0%BB%D0%B0%D1%81%D1%82%D0%B5%D1%80"]


class Writers(c.Threads):
    """`count` owners adding tags through HAProxy, one after another each."""

    def __init__(self, run, count=2):
        super().__init__(count, self.write)
        self.run = run
        self.done = []  # (start, seconds, status, url)

    def write(self, writer):
        client = c.Client(timeout=60)
        n = 0
        while not self.stop.is_set():
            url = f"{self.run}-{writer}-{n}"
            n += 1
            began = time.monotonic()
            status, _ = client.request("POST", "/admin/tag/add", "tag=" + c.urlencode(f"Сбой {url}") + f"&url={url}",
                                       {"Authorization": c.AUTH,
                                        "Content-Type": "application/x-www-form-urlencoded"})
            with self.lock:
                self.done.append((began, time.monotonic() - began, status, url))
            time.sleep(0.05)
        client.close()


def stored_urls(run):
    """The tag addresses of this run that every synced node holds."""
    out = subprocess.run(["bash", "-c", f"source {c.ROOT}/deploy/cluster/galera.sh; "
                          f"galera_sql {c.DB_BASE}/db1 \"SELECT url FROM tag WHERE url LIKE '{run}-%'\" velbrook"],
                         capture_output=True, text=True)
    return set(out.stdout.split())


def synced(nodes):
    status = subprocess.run(["bash", c.CLUSTER, "status"], capture_output=True, text=True).stdout
    return all(f"db{n}  synced" in status for n in nodes) and status.count("database: reachable") >= 4


def wait_synced(nodes, limit=180):
    began = time.monotonic()
    while time.monotonic() - began < limit:
        if synced(nodes):
            return time.monotonic() - began
        time.sleep(0.5)
    return None


def spans(times, fault_at):
    """Failures as 'a..b s' from the fault, merged when closer than 1 s."""
    out = []
    for t in sorted(times):
        if out and t - out[-1][1] < 1:
            out[-1][1] = t
        else:
            out.append([t, t])
    return ", ".join(f"{a - fault_at:+.1f}..{b - fault_at:+.1f} s" for a, b in out) or "none"


def phase(name, fault, heal, hold, nodes, calm=3, writes_go_on=False):
    run = f"{name}{int(time.time()) % 100000}"
    with c.Load(8, READS) as reads, Writers(run) as writes:
        time.sleep(calm)
        fault_at = time.monotonic()
        fault()
        time.sleep(hold)
        healed_at = time.monotonic()
        heal()
        recovered = wait_synced(nodes)
        if recovered is not None:
            recovered = time.monotonic() - healed_at
        time.sleep(calm)
    acknowledged = {u for _, _, s, u in writes.done if s == 302}
    failed_writes = [(t, s, u) for t, _, s, u in writes.done if s != 302]
    stored = stored_urls(run)
    lost = acknowledged - stored
    stored_anyway = {u for _, s, u in failed_writes} & stored
    before = [d for t, d, s, _ in writes.done if t < fault_at and s == 302]
    during = [d for t, d, s, _ in writes.done if fault_at <= t < healed_at and s == 302]
    statuses = {}
    for _, s, _ in failed_writes:
        statuses[s] = statuses.get(s, 0) + 1
    read_statuses = {}
    for _, s, _ in reads.failed:
        read_statuses[s] = read_statuses.get(s, 0) + 1

    def ms(values, p):
        return f"{c.percentile(values, p) * 1000:.0f}" if values else "-"

    print(f"\n{name}: fault held {hold} s, cluster whole again {recovered:.1f} s after its end"
          if recovered is not None else f"\n{name}: cluster NOT whole again within 180 s of the fault's end")
    print(f"  reads:  {reads.ok} ok, {len(reads.failed)} failed {read_statuses or ''} at "
          f"{spans([f[0] for f in reads.failed], fault_at)}")
    print(f"  writes: {len(acknowledged)} acknowledged, {len(failed_writes)} failed {statuses or ''} at "
          f"{spans([f[0] for f in failed_writes], fault_at)}")
    print(f"  write latency p50/p99: before {ms(before, 50)}/{ms(before, 99)} ms, "
          f"during {ms(during, 50)}/{ms(during, 99)} ms")
    print(f"  acknowledged but lost: {len(lost)}; reported failed but stored: {len(stored_anyway)}")
    c.check(recovered is not None, f"{name}: every node synced and every instance reaches the database again")
    c.check(bool(before), f"{name}: writes acknowledged before the fault")
    c.check(not lost, f"{name}: no acknowledged write lost")
    if writes_go_on:
        c.check(len(during) > hold, f"{name}: writes go on through the fault")
    return recovered


def cluster(*args):
    subprocess.run(["bash", c.CLUSTER, *args], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arbitrator", action="store_true", help="the cluster runs two nodes and an arbitrator")
    ap.add_argument("--hold", type=int, default=15, help="seconds each fault lasts")
    ap.add_argument("--phases", default="partition,delay,kill,crash", help="which, in this order")
    args = ap.parse_args()
    hold = args.hold
    phases = args.phases.split(",")
    if args.arbitrator:
        phase("arbitrator", lambda: cluster("kill-node", "2"), lambda: cluster("start-node", "2"), hold, [1, 2],
              writes_go_on=True)
    else:
        if "partition" in phases:
            phase("partition", lambda: c.host_shell(3, c.PARTITION), lambda: c.host_shell(3, c.HEAL), hold, [1, 2, 3])
        if "delay" in phases:
            phase("delay", lambda: cluster("wire", "3", "delay 200+50"), lambda: cluster("wire", "3", "delay 0"),
                  hold, [1, 2, 3])
        if "kill" in phases:
            phase("kill", lambda: cluster("kill-node", "1"), lambda: cluster("start-node", "1"), hold, [1, 2, 3])

        def crash():
            for n in (1, 2, 3):
                cluster("kill-node", str(n))

        def recover():
            out = subprocess.run(["bash", c.CLUSTER, "recover"], check=True, capture_output=True, text=True).stdout
            print("  " + out.strip().replace("\n", "; "))
        if "crash" in phases:
            phase("crash", crash, recover, hold, [1, 2, 3])
    print(f"\ncluster hosts: {len(c.failures)} check(s) failed" if c.failures else "\ncluster hosts: all checks passed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks and measures the local cluster of deploy/cluster/cluster.sh.

Run by bench/cluster.sh, which starts the cluster first. Everything goes to
127.0.0.1. Phases:
  propagation  rename a tag through instance 1 while readers load the site
               through HAProxy; every instance must show the new name
  faults       stop the database node in use and one instance under load,
               start them again; failed answers and time to rejoin
  pause        SIGSTOP an instance across a change, SIGCONT: it catches up
Exits 1 when a check fails; prints the figures either way.
"""

import argparse
import base64
import http.client
import os
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CLUSTER = os.path.join(ROOT, "deploy", "cluster", "cluster.sh")
BASE = os.path.join(ROOT, "var", "cluster")


def layout():
    """What cluster.sh wrote of the running cluster (var/cluster/cluster.env)."""
    values = {}
    with open(os.path.join(BASE, "cluster.env")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            values[key] = value
    return values


LAYOUT = layout()
SITE = LAYOUT["SITE"]  # https://localhost:17391
SITE_HOST, SITE_PORT = SITE.split("//")[1].split(":")
SITE_PORT = int(SITE_PORT)
TLS = ssl.create_default_context(cafile=LAYOUT["CA"])
INSTANCES = [LAYOUT[f"INSTANCE{n}"] for n in (1, 2, 3)]  # address:port
DB_BASE = LAYOUT["DB_DIR"]
AUTH = "Basic " + base64.b64encode(b"admin:cluster-admin").decode()
TAG_ID, TAG_URL = 1, "go"

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


class Client:
    """One keep-alive connection that reconnects after any failure: to the
    site through HAProxy over HTTPS (target None), or to an instance
    ("address:port") over HTTP. `source` is the local address it connects
    from: any 127.x address stands for a client of its own."""

    def __init__(self, target=None, timeout=10, source=None):
        self.target, self.timeout, self.source, self.conn = target, timeout, source, None
        self.headers = {}  # of the last answer

    def connect(self):
        bind = (self.source, 0) if self.source else None
        if self.target is None:
            return http.client.HTTPSConnection(SITE_HOST, SITE_PORT, timeout=self.timeout, context=TLS,
                                               source_address=bind)
        host, port = self.target.rsplit(":", 1)
        return http.client.HTTPConnection(host, int(port), timeout=self.timeout, source_address=bind)

    def request(self, method, path, body=None, headers=None):
        try:
            if self.conn is None:
                self.conn = self.connect()
            self.conn.request(method, path, body=body, headers=headers or {})
            r = self.conn.getresponse()
            data = r.read()
            self.headers = {name.lower(): value for name, value in r.getheaders()}
            if r.getheader("Connection", "").lower() == "close":
                self.close()
            return r.status, data.decode("utf-8", "replace")
        except (OSError, http.client.HTTPException) as e:
            self.close()
            return 0, str(e)

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


class Threads:
    """Threads running `target(i)` for i in range(count) from `with` on
    until its end, when `stop` is set."""

    def __init__(self, count, target):
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=target, args=(i,), daemon=True) for i in range(count)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


class Load(Threads):
    """`clients` readers of `paths` through HAProxy; failures kept with their time."""

    def __init__(self, clients, paths):
        super().__init__(clients, lambda i: self.run(paths[i % len(paths)]))
        self.ok = 0
        self.failed = []  # (time, status, text)
        self.slow = []  # (time begun, seconds) of answers that took over 2 s

    def run(self, path):
        c = Client()
        while not self.stop.is_set():
            began = time.monotonic()
            status, text = c.request("GET", path)
            took = time.monotonic() - began
            with self.lock:
                if took > 2:
                    self.slow.append((began, took))
                if status == 200:
                    self.ok += 1
                else:
                    self.failed.append((time.monotonic(), status, text[:80]))
        c.close()


def rename(name, port=INSTANCES[0]):
    body = "tag=" + urlencode(name) + "&url=" + TAG_URL
    status, text = Client(port).request("POST", f"/admin/tag/edit/{TAG_ID}", body,
                                        {"Authorization": AUTH,
                                         "Content-Type": "application/x-www-form-urlencoded"})
    return status == 302


def urlencode(text):
    return "".join(c if c.isalnum() and c.isascii() else "".join(f"%{b:02X}" for b in c.encode()) for c in text)


def seen_within(port, needle, limit):
    """Seconds until `port` shows `needle` on the tag page, or None after `limit`."""
    c = Client(port, timeout=5)
    start = time.monotonic()
    while time.monotonic() - start < limit:
        status, text = c.request("GET", "/tag/" + TAG_URL)
        if status == 200 and needle in text:
            c.close()
            return time.monotonic() - start
        time.sleep(0.002)
    c.close()
    return None


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def watch_instances(name, limit):
    """Milliseconds until every instance shows `name`, each polled by a thread
    of its own from now on; None when one never does within `limit` s."""
    start = time.monotonic()
    seen = {}

    def poll(port):
        waited = seen_within(port, name, limit)
        if waited is not None:
            seen[port] = time.monotonic() - start

    threads = [threading.Thread(target=poll, args=(port,)) for port in INSTANCES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if len(seen) < len(INSTANCES):
        return None
    return max(seen.values()) * 1000


class Wrk:
    """wrk reading the site through HAProxy for `seconds`, in a process of its
    own so that the load does not slow the measuring threads."""

    def __init__(self, clients, seconds, path):
        self.proc = subprocess.Popen(
            ["wrk", f"-t{min(4, clients)}", f"-c{clients}", f"-d{seconds}s", "--timeout", "5s",
             f"{SITE}{path}"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def result(self):
        out, _ = self.proc.communicate()
        requests = failed = 0
        for line in out.splitlines():
            words = line.split()
            if "requests in" in line:
                requests = int(words[0])
            elif line.strip().startswith("Non-2xx"):
                failed += int(words[-1])
            elif line.strip().startswith("Socket errors"):
                failed += sum(int(w.strip(",")) for w in words if w.strip(",").isdigit())
        return requests, failed


def propagation(changes, bound_ms, load_clients):
    delays = []
    stale_after = 0
    load = Wrk(load_clients, max(5, int(changes * 0.6) + 2), "/tag/" + TAG_URL)
    time.sleep(0.5)
    for i in range(changes):
        name = f"Кластер {i} {time.monotonic_ns() % 100000}"
        if not rename(name):
            check(False, f"rename {i} through instance 1")
            continue
        delay = watch_instances(name, 10)
        if delay is None:
            check(False, f"change {i} never showed on every instance")
            continue
        delays.append(delay)
        # Once every instance showed it, none may show the old page again.
        for port in INSTANCES:
            for _ in range(3):
                status, text = Client(port).request("GET", "/tag/" + TAG_URL)
                if status != 200 or name not in text:
                    stale_after += 1
        # Changes come at no fixed phase of the instances' checks.
        time.sleep(0.05 + (i % 7) * 0.03)
    requests, failed = load.result()
    if delays:
        print(f"propagation over {len(delays)} changes: p50 {percentile(delays, 50):.0f} ms, "
              f"p99 {percentile(delays, 99):.0f} ms, max {max(delays):.0f} ms "
              f"(bound CACHE_CHECK_MS + 100 = {bound_ms} ms; within it: "
              f"{sum(d <= bound_ms for d in delays)}/{len(delays)})")
    print(f"reads through HAProxy meanwhile ({load_clients} connections): {requests} answers, {failed} failed")
    return delays, stale_after, failed


def cluster(*args):
    subprocess.run(["bash", CLUSTER, *args], check=True, stdout=subprocess.DEVNULL)


def shell(script):
    return subprocess.run(["bash", "-c", script], check=True, capture_output=True, text=True).stdout


def instance_pid(n):
    with open(os.path.join(BASE, f"app{n}", "velbrook.pid")) as f:
        return int(f.read().split()[0])


def healthy_in_haproxy(port, limit):
    """Seconds until the instance answers its health route, or None."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        status, _ = Client(port, timeout=1).request("GET", "/healthz")
        if status == 200:
            return time.monotonic() - start
        time.sleep(0.05)
    return None


def faults(load_clients, hold):
    grace = 1.5  # two failed checks 500 ms apart, and a little slack
    events = []
    with Load(load_clients, ["/", "/tag/" + TAG_URL, "/article/hello-world"]) as load:
        time.sleep(1)
        events.append(time.monotonic())
        cluster("stop-node", "1")
        time.sleep(hold)
        events.append(time.monotonic())
        os.kill(instance_pid(3), signal.SIGTERM)
        time.sleep(hold)
        # A change while node 1 is down goes through another node.
        renamed = rename("Во время сбоя", INSTANCES[1])
        start = time.monotonic()
        cluster("start-node", "1")
        node_rejoin = time.monotonic() - start
        start = time.monotonic()
        cluster("start-instance", "3")
        instance_rejoin = time.monotonic() - start
        time.sleep(1)
    late = [f for f in load.failed if not any(e <= f[0] <= e + grace for e in events)]
    print(f"faults under {load_clients} readers: {load.ok} ok, {len(load.failed)} failed "
          f"({len(late)} outside {grace} s of a fault); database node rejoined in {node_rejoin:.1f} s, "
          f"instance in {instance_rejoin:.1f} s")
    for f in load.failed[:5]:
        print("   failed:", f[1], f[2])
    check(renamed, "a change through instance 2 while node 1 is down")
    check(len(late) == 0, "no failed answer through HAProxy beyond the health-check interval")
    everywhere = all(seen_within(p, "Во время сбоя", 5) is not None for p in INSTANCES)
    check(everywhere, "the change made during the outage shows on every instance, the restarted one too")
    synced = "db1  synced" in subprocess.run(["bash", CLUSTER, "status"], capture_output=True, text=True).stdout
    check(synced, "the stopped database node rejoined the cluster")


def pause(bound_ms):
    pid = instance_pid(2)
    os.kill(pid, signal.SIGSTOP)
    try:
        ok = rename("Пока спал")
        time.sleep(1)
    finally:
        os.kill(pid, signal.SIGCONT)
    resumed = time.monotonic()
    waited = seen_within(INSTANCES[1], "Пока спал", 10)
    caught_up = None if waited is None else (time.monotonic() - resumed) * 1000
    check(ok, "a change through instance 1 while instance 2 is stopped")
    check(caught_up is not None, "the paused instance catches up after SIGCONT")
    if caught_up is not None:
        print(f"paused instance showed the change {caught_up:.0f} ms after SIGCONT (bound {bound_ms} ms)")


def throughput(seconds):
    def wrk(port):
        url = port if port.startswith("https:") else f"http://{port}"
        out = shell(f"wrk -t4 -c64 -d{seconds}s {url}/")
        for line in out.splitlines():
            if line.startswith("Requests/sec:"):
                return float(line.split()[1])
        return 0.0
    through = wrk(SITE)
    direct = wrk(INSTANCES[0])
    print(f"main page, wrk 64 connections: {through:.0f} req/s through HAProxy (HTTPS) to three instances, "
          f"{direct:.0f} req/s from one instance directly (ratio {through / direct:.2f})")


# Host 3 (namespaced cluster) cut off from the other database hosts, still
# reached by HAProxy.
PARTITION = ("nft add table inet partition; "
             "nft add chain inet partition in '{ type filter hook input priority 0; }'; "
             "nft add chain inet partition out '{ type filter hook output priority 0; }'; "
             "nft add rule inet partition in ip saddr '{ 10.77.0.11, 10.77.0.12, 10.77.0.14 }' drop; "
             "nft add rule inet partition out ip daddr '{ 10.77.0.11, 10.77.0.12, 10.77.0.14 }' drop")
HEAL = "nft delete table inet partition"


def host_shell(host, script):
    subprocess.run(["ip", "netns", "exec", f"velbrook-h{host}", "sh", "-c", script], check=True)


def partition(load_clients, hold):
    """Host 3 loses its database peers: its node leaves the primary
    component; HAProxy must stop sending it requests that need the database."""
    paths = ["/tag/" + TAG_URL, "/search?q=%D0%BA%D0%BB%D0%B0%D1%81%D1%82%D0%B5%D1%80"]
    with Load(load_clients, paths) as load:
        time.sleep(1)
        cut = time.monotonic()
        host_shell(3, PARTITION)
        time.sleep(hold)
        host_shell(3, HEAL)
        began = time.monotonic()
        while time.monotonic() - began < 60 and "db3  synced" not in subprocess.run(
                ["bash", CLUSTER, "status"], capture_output=True, text=True).stdout:
            time.sleep(0.5)
        rejoined = time.monotonic() - began
        time.sleep(2)
    # Connections to the nodes across the cut stall until their time limits;
    # then the cut-off instance falls back to its own node, which has left
    # the primary component: its reads fail until its next version check
    # says so and two of HAProxy's checks have seen it, not until the cut heals.
    times = [f[0] for f in load.failed]
    span = max(times) - min(times) if times else 0
    print(f"host 3 cut off for {hold} s under {load_clients} readers of uncached pages: {load.ok} ok, "
          f"{len(load.failed)} failed within {span:.1f} s (from {min(times, default=cut) - cut:.1f} s after the cut), "
          f"{len(load.slow)} took over 2 s; node 3 synced {rejoined:.1f} s after the cut healed")
    check(span <= 4, "reads of the cut-off instance fail only until HAProxy sees it lose the database")
    check(rejoined < 60, "the cut-off node rejoins once the cut heals")


def h2load(seconds):
    """The main page through HAProxy over HTTPS, HTTP/2 against HTTP/1.1 in
    one run: 32 connections, each with up to 8 requests at once over HTTP/2
    (HTTP/1.1 has one per connection)."""
    def run(*protocol):
        out = shell(f"h2load {' '.join(protocol)} -t4 -c32 -D{seconds} {SITE}/")
        rate = failed = 0.0
        negotiated = ""
        for line in out.splitlines():
            if line.startswith("finished in"):
                rate = float(line.split(",")[1].split()[0])
            elif line.startswith("requests:"):
                failed = int(line.split(",")[4].split()[0]) + int(line.split(",")[5].split()[0])
            elif line.startswith("Application protocol:"):
                negotiated = line.split(":", 1)[1].strip()
        return rate, failed, negotiated
    h2, h2_failed, h2_protocol = run("-m8")
    h1, h1_failed, h1_protocol = run("--h1")
    print(f"main page through HAProxy, h2load 32 connections {seconds} s: {h2:.0f} req/s over {h2_protocol} "
          f"({h2_failed:.0f} failed), {h1:.0f} req/s over {h1_protocol} ({h1_failed:.0f} failed), ratio {h2 / h1:.2f}")
    check(h2_protocol == "h2" and h1_protocol == "http/1.1", "ALPN gives h2, and http/1.1 to a client that asks for it")


def edge(admin_per_minute):
    """What HAProxy does at the edge: HTTPS with HTTP/2, plain HTTP sent to
    HTTPS, the client's address passed on, /admin limited per address."""
    plain = http.client.HTTPConnection("127.0.0.1", int(LAYOUT["SITE_HTTP"].rsplit(":", 1)[1]), timeout=5)
    plain.request("GET", "/tag/go?x=1")
    r = plain.getresponse()
    r.read()
    check(r.status == 301 and r.getheader("Location") == SITE + "/tag/go?x=1",
          f"plain HTTP is sent to HTTPS ({r.status} {r.getheader('Location')})")
    c = Client()
    status, _ = c.request("GET", "/")
    check(status == 200 and "max-age" in c.headers.get("strict-transport-security", ""), "HSTS on HTTPS")
    head = subprocess.run(["curl", "--http2", "-sI", "--cacert", LAYOUT["CA"], SITE + "/"],
                          capture_output=True, text=True).stdout
    check(head.startswith("HTTP/2 200"), "HTTP/2 through HAProxy: " + (head.splitlines() or ["nothing"])[0])

    # Canonical links name the site, whichever instance made the page.
    links = set()
    for instance in INSTANCES:
        status, text = Client(instance).request("GET", "/robots.txt")
        links.update(line.split(": ", 1)[1] for line in text.splitlines() if line.startswith("Sitemap: "))
    check(links == {SITE + "/sitemap.xml"}, f"every instance names the site in robots.txt: {sorted(links)}")

    # One address guesses passwords; the owner, from another, is not slowed.
    # Addresses of this run's own: a cluster kept from an earlier run remembers its.
    net = f"127.{os.getpid() % 200 + 20}.0"
    attacker, owner = f"{net}.5", f"{net}.6"
    wrong = "Basic " + base64.b64encode(b"admin:guess").decode()
    guesser = Client(source=attacker, timeout=30)
    guesses, slowest = 0, 0.0
    # Until an answer is held back (each instance may count on its own).
    while slowest < 0.4 and guesses < 30:
        began = time.monotonic()
        guesser.request("GET", "/admin", headers={"Authorization": wrong})
        slowest = max(slowest, time.monotonic() - began)
        guesses += 1
    began = time.monotonic()
    status, _ = Client(source=owner).request("GET", "/admin", headers={"Authorization": AUTH})
    waited = time.monotonic() - began
    print(f"{guesses} wrong passwords from {attacker} until one waited {slowest * 1000:.0f} ms; the owner "
          f"from {owner} then waited {waited * 1000:.0f} ms ({status})")
    check(slowest >= 0.4, "the guessing address is slowed")
    check(status == 200 and waited < 0.3, "the owner, from another address, gets in at once meanwhile")

    # Beyond the edge's budget /admin answers 429 from HAProxy; others pass.
    flooder = Client(source=f"{net}.7", timeout=5)
    statuses = [flooder.request("GET", "/admin")[0] for _ in range(admin_per_minute + 1)]
    refused = statuses[-1] == 429 and flooder.headers.get("retry-after") == "60"
    check(refused and statuses.count(429) == 1,
          f"request {admin_per_minute + 1} to /admin from one address in a minute gets 429 at the edge")
    status, _ = Client(source=f"{net}.8").request("GET", "/admin", headers={"Authorization": AUTH})
    check(status == 200, "another address still reaches /admin")
    status, _ = flooder.request("GET", "/")
    check(status == 200, "the limited address still reads the site")
    with open(os.path.join(BASE, "haproxy.log"), encoding="utf-8", errors="replace") as f:
        logged = f.read()
    check(f" {net}.7:" in logged and "/admin" in logged, "HAProxy's log file names the client of each request")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="a short bounded pass for the test command")
    ap.add_argument("--cache-check-ms", type=int, default=250)
    ap.add_argument("--admin-per-minute", type=int, default=120, help="what the cluster's HAProxy allows")
    args = ap.parse_args()
    bound = args.cache_check_ms + 100
    changes, clients, hold = (20, 16, 2) if args.quick else (100, 64, 4)
    # The readers of the fault phase are threads of this process: fewer of
    # them, so that the measuring stays prompt.
    fault_clients = 16

    edge(args.admin_per_minute)
    delays, stale, failed_reads = propagation(changes, bound, clients)
    check(len(delays) == changes, f"all {changes} changes showed on every instance")
    limit = bound if not args.quick else 3 * bound  # a loaded two-core CI machine gets slack
    check(bool(delays) and percentile(delays, 99) <= limit, f"p99 propagation within {limit} ms")
    check(stale == 0, "no old page served once every instance showed the change")
    check(failed_reads == 0, "no failed read through HAProxy while changes propagate")
    faults(fault_clients, hold)
    if LAYOUT["HOSTS"] == "netns":
        partition(fault_clients, 15)
    pause(bound)
    if not args.quick:
        throughput(5)
        h2load(5)
    print(f"cluster: {len(failures)} check(s) failed" if failures else "cluster: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

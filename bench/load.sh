#!/usr/bin/env bash
# The blog under connection pressure, with figures printed:
#   1. IDLE (10000) keep-alive connections that each fetched one page and then
#      sit silent, while wrk drives the cached main page: errors, p99 (goal
#      < 10 ms) and the server's resident memory before and after;
#   2. SLOW (200) clients that send their request header one byte a second,
#      while wrk drives the main page: wrk figures without and with them.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with the demo
# content in a database of its own. Everything is on 127.0.0.1 and every
# helper exits by itself after a bounded time. Environment: BUILD_DIR
# (default build-bench), DURATION (10s), THREADS (4), CONNECTIONS (64),
# IDLE (10000), SLOW (200).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
IDLE="${IDLE:-10000}"
SLOW="${SLOW:-200}"
PYTHON=/usr/bin/python3

# The holders need one descriptor per connection, and so does the server.
ulimit -n "$(ulimit -Hn)"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"$(nproc)" >/dev/null

db=velbrook_test_load
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"

work="$(mktemp -d /tmp/velbrook-load-bench.XXXXXX)"
SERVER_PID=""
HOLDER_PIDS=()
cleanup() {
  local pid
  for pid in "${HOLDER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" 2>/dev/null || true
}
trap cleanup EXIT

free_port() { "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="${OUR_PORT:-$(free_port)}"

# Connection holders: "idle" fetches one page per connection and then keeps
# the connection open in silence; "slow" trickles a request header one byte a
# second. Both report on stdout and stop by themselves after LIFETIME s.
cat > "$work/holder.py" <<'PY'
import asyncio, sys

mode, port, count, lifetime = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

def count_in(stats, key):
    stats[key] = stats.get(key, 0) + 1

async def read_response(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    await reader.readexactly(length)
    return head.split(b" ", 2)[1]

async def idle(stats, gate):
    async with gate:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            writer.write(REQUEST)
            count_in(stats, "status " + (await read_response(reader)).decode())
        except Exception as e:
            count_in(stats, type(e).__name__)
            return
    stats["open"] = stats.get("open", 0) + 1
    await reader.read()  # returns only if the server closes it
    stats["open"] -= 1
    count_in(stats, "closed by server")

async def slow(stats):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        stats["open"] = stats.get("open", 0) + 1
        for b in REQUEST:
            writer.write(bytes([b]))
            await writer.drain()
            await asyncio.sleep(1)
        count_in(stats, "answered " + (await read_response(reader)).decode())
    except Exception as e:
        count_in(stats, type(e).__name__)

async def main():
    stats = {}
    gate = asyncio.Semaphore(500)  # connects in waves, not in one burst
    tasks = [asyncio.create_task(idle(stats, gate) if mode == "idle" else slow(stats)) for _ in range(count)]
    if mode == "idle":
        while len([t for t in tasks if t.done()]) + stats.get("open", 0) < count:
            await asyncio.sleep(0.1)
        print("ready", dict(stats), flush=True)
    else:
        print("ready", flush=True)
    await asyncio.wait(tasks, timeout=lifetime)
    print("end", dict(stats), flush=True)

asyncio.run(main())
PY

bench_site "$work/site" "$port" "$db"
(cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") &
SERVER_PID=$!
bench_wait_for "http://127.0.0.1:$port/"
url="http://127.0.0.1:$port/"
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

echo "wrk: ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, ${DURATION:-10s}, keep-alive, main page" \
     "(socket errors and non-2xx answers are shown after p99 when there are any)"
echo "--- $IDLE idle keep-alive connections"
curl -s -o /dev/null "$url"
rss_before="$(bench_rss_kb "$SERVER_PID")"
echo "server resident memory before: $(mb "$rss_before")"
"$PYTHON" "$work/holder.py" idle "$port" "$IDLE" 90 > "$work/idle.out" &
HOLDER_PIDS+=($!)
for _ in $(seq 1 600); do grep -q '^ready' "$work/idle.out" && break; sleep 0.1; done
echo "holder: $(grep '^ready' "$work/idle.out" || echo 'not ready after 60 s')"
echo "server descriptors open: $(ls "/proc/$SERVER_PID/fd" | wc -l)"
echo "server resident memory with them: $(mb "$(bench_rss_kb "$SERVER_PID")")"
bench_run "main page + idle" "$url"
idle_p99="$LAST_P99"
rss_after="$(bench_rss_kb "$SERVER_PID")"
echo "server resident memory after: $(mb "$rss_after") (growth $(mb $((rss_after - rss_before))))"
awk -v p="$idle_p99" 'BEGIN { printf "p99 with idle connections: %s ms (goal < 10 ms): %s\n", p, (p < 10 ? "PASS" : "FAIL") }'
kill "${HOLDER_PIDS[0]}" 2>/dev/null || true
wait "${HOLDER_PIDS[0]}" 2>/dev/null || true
sleep 1
echo "server descriptors after the holder left: $(ls "/proc/$SERVER_PID/fd" | wc -l)"

echo "--- $SLOW clients sending their header one byte a second"
bench_run "main page alone" "$url"
alone_rps="$LAST_RPS"
"$PYTHON" "$work/holder.py" slow "$port" "$SLOW" 60 > "$work/slow.out" &
HOLDER_PIDS+=($!)
sleep 3
bench_run "main page + slow" "$url"
bench_ratio "req/s with slow clients / without:" "$LAST_RPS" "$alone_rps" 0.9
echo "slow clients still connected after wrk: $(ss -Htn state established "( dport = :$port )" | wc -l) of $SLOW"
echo "server alive: $(kill -0 "$SERVER_PID" 2>/dev/null && echo yes || echo NO)"

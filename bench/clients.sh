#!/usr/bin/env bash
# The blog against clients that hold connections, with figures printed. Each
# scenario shows the server's threads, open descriptors, resident memory and
# the p99 of the cached main page (wrk) before, during and after it:
#   1. IDLE (10000) connections that fetch one page each and then sit silent;
#   2. SLOW (500) clients that send their request header one byte a second:
#      how many the server closes, and when, and what they were answered;
#   3. FLOOD (25000) connections, each opened and left silent, against a
#      server whose descriptor limit is FD_LIMIT (20000): what new clients
#      get meanwhile (the main page and /robots.txt: answers, 503 refusals,
#      or nothing), and whether /robots.txt, a file that is there, is ever
#      answered 404;
#   4. SLOWBODY (2500) connections, each sending POST /robots.txt with
#      Content-Length: 4000000 and then its body at SLOWBODY_RATE (600) bytes
#      a second, within the rate the server asks for, for 60 s: what new
#      clients get meanwhile (as in 3) and how many of the senders the server
#      closed, and when. Meant with a small cap, so that the senders fill it:
#      SCENARIOS=slowbody SETTINGS="HTTP_MAX_CONNECTIONS=2000".
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with the demo
# content in a database of its own. Everything is on 127.0.0.1 (the holders
# connect from several 127.0.0.x addresses so as not to run out of ports);
# every holder stops by itself after a bounded time. Environment: BUILD_DIR
# (default build-bench), BINARY (another server binary to measure, e.g. an
# older build; default the one built here), PORT (default a free one),
# DURATION (5s), THREADS (4), CONNECTIONS (64), IDLE, SLOW, FLOOD, FD_LIMIT,
# SLOWBODY, SLOWBODY_RATE, SCENARIOS ("idle slow flood"), SETTINGS (extra settings lines, separated by
# spaces, e.g. "HTTP_HEADER_TIMEOUT=10"), VELBROOK_TEST_DB_LISTEN_PORT.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
IDLE="${IDLE:-10000}"
SLOW="${SLOW:-500}"
FLOOD="${FLOOD:-25000}"
FD_LIMIT="${FD_LIMIT:-20000}"
SLOWBODY="${SLOWBODY:-2500}"
SLOWBODY_RATE="${SLOWBODY_RATE:-600}"
SCENARIOS="${SCENARIOS:-idle slow flood}"
DURATION="${DURATION:-5s}"
export DURATION
PYTHON=/usr/bin/python3

# The holders need one descriptor per connection.
ulimit -n "$(ulimit -Hn)"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null
binary="${BINARY:-$BUILD_DIR/velbrook}"

db=velbrook_test_clients
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"

work="$(mktemp -d /tmp/velbrook-clients-bench.XXXXXX)"
SERVER_PID=""
HOLDER_PIDS=()
stop_holders() {
  local pid
  for pid in "${HOLDER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${HOLDER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  HOLDER_PIDS=()
}
cleanup() {
  stop_holders
  [[ -n "$SERVER_PID" ]] && kill -KILL "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" 2>/dev/null || true
}
trap cleanup EXIT

free_port() { "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="${PORT:-$(free_port)}"
url="http://127.0.0.1:$port/"

# holder.py <mode> <port> <count> <lifetime s> [first source address] [bytes/s]
#   idle:  fetch / once per connection, then stay silent;
#   slow:  send the request header one byte a second;
#   slowbody: send POST /robots.txt with a 4 MB Content-Length, then the
#          body at <bytes/s>, in two parts a second;
#   flood: connect and stay silent;
#   probe: for <lifetime> s, every half second, /robots.txt over one
#          connection kept alive from the start, and /robots.txt and / over
#          fresh connections (<count> rounds at most).
# Prints "ready ..." once every connection is made (or failed), and at the
# end (or when killed) one line of counts and, for slow, when connections
# were closed.
cat > "$work/holder.py" <<'PY'
import asyncio, signal, sys, time

mode, port, count, lifetime = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
first_source = int(sys.argv[5]) if len(sys.argv) > 5 else 2
body_rate = int(sys.argv[6]) if len(sys.argv) > 6 else 600
BODY_REQUEST = b"POST /robots.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000000\r\n\r\n"
REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
# About 50 bytes, so a header sent a byte a second takes longer than the 30 s
# a header may take.
SLOW_REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n"
stats, closed_at = {}, []
began = time.monotonic()

def bump(key):
    stats[key] = stats.get(key, 0) + 1

def source(i):
    return (f"127.0.0.{first_source + i % 8}", 0)

async def answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    await reader.readexactly(length)
    return head.split(b" ", 2)[1].decode()

async def until_closed(reader):
    await reader.read()  # returns when the server closes
    closed_at.append(time.monotonic() - began)
    bump("closed by server")

async def idle(i, gate):
    async with gate:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(i))
            writer.write(REQUEST)
            bump("status " + await answer(reader))
        except Exception as e:
            bump(type(e).__name__)
            return
    await until_closed(reader)

async def flood(i, gate):
    async with gate:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(i))
        except Exception as e:
            bump(type(e).__name__)
            return
    bump("connected")
    try:
        await until_closed(reader)
    except Exception as e:
        bump(type(e).__name__)

async def ended(sending):
    """Awaits one client's sending; records a close by the server or another
    failure, and says whether it ran to its end."""
    try:
        await sending
    except (asyncio.IncompleteReadError, ConnectionError):
        closed_at.append(time.monotonic() - began)
        bump("closed by server")
        return False
    except Exception as e:
        bump(type(e).__name__)
        return False
    return True

async def slow(i):
    async def send():
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(i))
        for b in SLOW_REQUEST:
            writer.write(bytes([b]))
            await writer.drain()
            await asyncio.sleep(1)
        bump("answered " + await answer(reader))
    if await ended(send()):
        closed_at.append(time.monotonic() - began)

async def slowbody(i, gate):
    async with gate:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(i))
            writer.write(BODY_REQUEST)
            await writer.drain()
        except Exception as e:
            bump(type(e).__name__)
            return
    bump("connected")
    async def send():
        part = b"x" * max(1, body_rate // 2)
        while time.monotonic() - began < lifetime:
            if reader.at_eof():
                raise ConnectionResetError
            writer.write(part)
            await writer.drain()
            await asyncio.sleep(0.5)
    if await ended(send()):
        bump("still sending at the end")

async def fetch(path):
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.100", 0)), 5)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        status = await asyncio.wait_for(answer(reader), 5)
        writer.close()
        bump(f"{path} {status}")
    except asyncio.TimeoutError:
        bump(f"{path} no answer in 5 s")
    except Exception as e:
        bump(f"{path} {type(e).__name__}")

async def probe():
    kept = None
    try:
        kept = await asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.101", 0))
    except Exception as e:
        bump(f"kept-alive {type(e).__name__}")
    for _ in range(count):
        if time.monotonic() - began > lifetime:
            break
        if kept:
            reader, writer = kept
            try:
                writer.write(b"GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                bump("kept-alive /robots.txt " + await asyncio.wait_for(answer(reader), 5))
            except Exception as e:
                bump(f"kept-alive /robots.txt {type(e).__name__}")
                kept = None
        await fetch("/robots.txt")
        await fetch("/")
        await asyncio.sleep(0.5)

def report():
    line = dict(sorted(stats.items()))
    if closed_at:
        c = sorted(closed_at)
        line["closed after s (min/median/max)"] = f"{c[0]:.1f}/{c[len(c) // 2]:.1f}/{c[-1]:.1f}"
    print("end", line, flush=True)

async def main():
    loop = asyncio.get_running_loop()
    done = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    if mode == "probe":
        await asyncio.wait([asyncio.create_task(probe()), asyncio.create_task(done.wait())],
                           timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)
        report()
        return
    gate = asyncio.Semaphore(500)  # connects in waves, not in one burst
    make = {"idle": lambda i: idle(i, gate), "flood": lambda i: flood(i, gate), "slow": slow,
            "slowbody": lambda i: slowbody(i, gate)}[mode]
    tasks = [asyncio.create_task(make(i)) for i in range(count)]
    while mode != "slow" and sum(stats.values()) < count and time.monotonic() - began < lifetime:
        await asyncio.sleep(0.1)
    print("ready", dict(sorted(stats.items())), f"after {time.monotonic() - began:.1f} s", flush=True)
    # Slow clients end by themselves; the others hold on until told or timed out.
    waiter = asyncio.create_task(done.wait())
    remaining = max(0.0, lifetime - (time.monotonic() - began))
    if mode in ("slow", "slowbody"):
        await asyncio.wait([asyncio.gather(*tasks, return_exceptions=True), waiter], timeout=remaining, return_when=asyncio.FIRST_COMPLETED)
    else:
        await asyncio.wait([waiter], timeout=remaining)
    report()

asyncio.run(main())
PY

mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
# figures <label>: threads, descriptors, memory, p99 of the cached main page.
figures() {
  local threads fds rss
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$SERVER_PID/status")"
  fds="$(ls "/proc/$SERVER_PID/fd" | wc -l)"
  rss="$(bench_rss_kb "$SERVER_PID")"
  bench_run "main page" "$url" >"$work/wrk.line"
  printf '  %-8s threads %5s  descriptors %6s  memory %9s  p99 %8s ms  %s\n' "$1" "$threads" "$fds" \
    "$(mb "$rss")" "$LAST_P99" "$(sed -n 's/.*ms  //p' "$work/wrk.line")"
}
# holder <name> <args...>: starts a holder writing to $work/<name>.out.
holder() {
  local name="$1"
  shift
  "$PYTHON" "$work/holder.py" "$@" >"$work/$name.out" &
  HOLDER_PIDS+=($!)
}
wait_ready() {
  for _ in $(seq 1 900); do grep -q '^ready' "$work/$1.out" && return 0; sleep 0.1; done
}
finish() {
  local name
  stop_holders
  for name in "$@"; do echo "  $name: $(grep '^end' "$work/$name.out" | cut -c5- || echo 'no report')"; done
}

# shellcheck disable=SC2086
bench_site "$work/site" "$port" "$db" ${SETTINGS:-}
(ulimit -n "$FD_LIMIT" && cd "$work/site/cmd/app" && exec "$binary") 2>"$work/server.err" &
SERVER_PID=$!
bench_wait_for "$url"
curl -s -o /dev/null "$url"
echo "server: $binary, descriptor limit $FD_LIMIT, port $port"
echo "wrk: ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, $DURATION per figure, keep-alive, main page"

for scenario in $SCENARIOS; do
  case "$scenario" in
    idle)
      echo "--- $IDLE idle connections (one page each, then silent)"
      figures before
      holder idle idle "$port" "$IDLE" 120
      wait_ready idle
      echo "  holder: $(grep '^ready' "$work/idle.out" | cut -c7-)"
      figures during
      finish idle
      sleep 1
      figures after
      ;;
    slow)
      echo "--- $SLOW clients sending their header one byte a second (about 50 s per header)"
      figures before
      holder slow slow "$port" "$SLOW" 60
      sleep 5
      figures during
      for _ in $(seq 1 60); do grep -q '^end' "$work/slow.out" && break; sleep 1; done
      finish slow
      figures after
      ;;
    flood)
      echo "--- $FLOOD silent connections against the descriptor limit"
      figures before
      # Runs across the flood and beyond the time the open-file cache keeps
      # /robots.txt, so that the file must be opened again meanwhile.
      "$PYTHON" "$work/holder.py" probe "$port" 200 40 >"$work/probe.out" &
      probe=$!
      half=$((FLOOD / 2))
      holder flood1 flood "$port" "$half" 60 2
      holder flood2 flood "$port" "$((FLOOD - half))" 60 10
      wait_ready flood1
      wait_ready flood2
      echo "  holders: $(grep '^ready' "$work/flood1.out" | cut -c7-) / $(grep '^ready' "$work/flood2.out" | cut -c7-)"
      echo "  server: $(ls "/proc/$SERVER_PID/fd" | wc -l) descriptors, $(ss -Htn state established "( sport = :$port )" | wc -l) connections"
      figures during
      wait "$probe" || true
      echo "  clients meanwhile: $(grep '^end' "$work/probe.out" | cut -c5-)"
      finish flood1 flood2
      sleep 1
      figures after
      ;;
    slowbody)
      echo "--- $SLOWBODY connections sending a 4 MB body at $SLOWBODY_RATE bytes a second, for 60 s"
      figures before
      holder slowbody slowbody "$port" "$SLOWBODY" 60 2 "$SLOWBODY_RATE"
      wait_ready slowbody
      echo "  holder: $(grep '^ready' "$work/slowbody.out" | cut -c7-)"
      sleep 2  # none of the senders is new any more
      echo "  server: $(ls "/proc/$SERVER_PID/fd" | wc -l) descriptors, $(ss -Htn state established "( sport = :$port )" | wc -l) connections"
      "$PYTHON" "$work/holder.py" probe "$port" 200 30 >"$work/probe.out" &
      probe=$!
      figures during
      wait "$probe" || true
      echo "  new clients meanwhile: $(grep '^end' "$work/probe.out" | cut -c5-)"
      echo "  server: $(ls "/proc/$SERVER_PID/fd" | wc -l) descriptors, $(ss -Htn state established "( sport = :$port )" | wc -l) connections"
      for _ in $(seq 1 60); do grep -q '^end' "$work/slowbody.out" && break; sleep 1; done
      finish slowbody
      sleep 1
      figures after
      ;;
  esac
done
echo "server alive: $(kill -0 "$SERVER_PID" 2>/dev/null && echo yes || echo NO)"
echo "server log lines: $(wc -l <"$work/server.err")"

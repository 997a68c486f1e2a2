#!/usr/bin/env bash
# What a hung or vanished database and a mail server that never answers do to
# the running blog, in figures: threads, open descriptors, resident memory
# and the p99 latency of the cached main page before, during and after each of
#   A. MariaDB paused (SIGSTOP) under 2 500 concurrent uncached requests, then
#      resumed (SIGCONT);
#   B. MariaDB stopped and started again under 500 concurrent uncached requests;
#   C. 1 000 POST / (each a mailed failure) against a mail server that accepts
#      and never says a word.
# With PEER_BUILD_DIR set (a Release build of another revision, e.g. of the
# main branch) every scenario runs against that binary too, in the same run.
#
# Everything listens on 127.0.0.1: a MariaDB of this script's own on
# PORT_BASE, the servers on PORT_BASE+1.., the SMTP test peer. Every load is
# bounded in time; everything started here is stopped on exit.
# Each scenario ends with the cached page's p99 during the outage over its
# p99 before (goal: at most 2).
# Environment: BUILD_DIR (default build-bench), PEER_BUILD_DIR (none),
# PORT_BASE (23400; keep it below 32768), PAUSED (2500), STOPPED (500), POSTS (1000),
# SCENARIOS ("paused stopped mail"), SERVER_CPUS and LOAD_CPUS (taskset lists
# for the servers and for the load and the probe; unpinned by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/mariadb.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
PORT_BASE="${PORT_BASE:-23400}"
PAUSED="${PAUSED:-2500}" STOPPED="${STOPPED:-500}" POSTS="${POSTS:-1000}"
PYTHON=/usr/bin/python3
server_pin=() load_pin=()
[[ -n "${SERVER_CPUS:-}" ]] && server_pin=(taskset -c "$SERVER_CPUS")
[[ -n "${LOAD_CPUS:-}" ]] && load_pin=(taskset -c "$LOAD_CPUS")
PEER="$root/lib/smtp/tests/peers/smtp_peer.py"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null
ulimit -n "$(ulimit -Hn)"  # wrk holds thousands of sockets, and so may the server

work="$(mktemp -d /tmp/velbrook-outages.XXXXXX)"
PIDS=()
DB_PID=""
cleanup() {
  local pid
  [[ -n $DB_PID ]] && kill -CONT "$DB_PID" 2>/dev/null
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  mariadb_stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

db=velbrook db_user=velbrook db_password='0utage:p@ss' db_port="$PORT_BASE"
mariadb_start "$work/db" "$db_port" >/dev/null
mariadb_create_db "$work/db" "$db" "$db_user" "$db_password"
dbenv() {
  VELBROOK_TEST_DB_HOST=127.0.0.1 VELBROOK_TEST_DB_PORT="$db_port" VELBROOK_TEST_DB_USER="$db_user" \
    VELBROOK_TEST_DB_PASSWORD="$db_password" "$@"
}
dbenv bench_tables "$BUILD_DIR/velbrook" "$db" >/dev/null
mariadb_load "$work/db" "$db" "$root/db/demo.sql"
db_pid() { cat "$work/db/mysqld.pid"; }

"$PYTHON" "$PEER" --spool "$work/silent-spool" --silent > "$work/silent.port" &
PIDS+=($!)
mkdir -p "$work/silent-spool"
for _ in $(seq 1 50); do [[ -s "$work/silent.port" ]] && break; sleep 0.1; done
SILENT_PORT="$(head -1 "$work/silent.port")"

# 404 pages for addresses no article has: each one asks the database, none is cached.
cat > "$work/uncached.lua" <<'LUA'
local n = 0
request = function() n = n + 1; return wrk.format("GET", "/article/no-such-article-" .. n) end
LUA

next_port=$((PORT_BASE + 1))
# start_blog <label> <binary> [more .env lines]: sets BLOG_PID, BLOG, BLOG_DIR.
start_blog() {
  local label="$1" binary="$2" port=$next_port
  shift 2
  next_port=$((next_port + 1))
  BLOG_DIR="$work/$label"
  dbenv bench_site "$BLOG_DIR" "$port" "$db" SITE_DOMAIN=outages.test "$@"
  (cd "$BLOG_DIR/cmd/app" && exec "${server_pin[@]}" "$binary" 2> "$BLOG_DIR/stderr") &
  BLOG_PID=$!
  PIDS+=("$BLOG_PID")
  BLOG="http://127.0.0.1:$port"
  bench_wait_for "$BLOG/"
  curl -s -o /dev/null "$BLOG/"  # the main page is cached from here on
}
stop_blog() { kill -9 "$BLOG_PID" 2>/dev/null || true; wait "$BLOG_PID" 2>/dev/null || true; }

# figures <pid>: threads, descriptors and resident memory of the process now.
figures() {
  local pid="$1"
  [[ -d /proc/$pid ]] || { echo "process gone"; return; }
  printf 'threads %5s  fds %6s  rss %6.1f MB' "$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")" \
    "$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)" "$(awk '/^VmRSS:/ {print $2 / 1024}' "/proc/$pid/status")"
}

# cached_p99 <seconds>: p99 of the cached main page over 16 connections, and what failed.
cached_p99() {
  local out
  out="$(timeout $(($1 + 20)) "${load_pin[@]}" wrk -t2 -c16 -d"$1s" --timeout 10s --latency "$BLOG/" 2>&1 || true)"
  printf 'main page p99 %9s ms, %7s req/s%s' "$(bench_to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")" \
    "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" \
    "$(awk '/Non-2xx or 3xx responses:/ {printf ", %s non-2xx", $NF} /Socket errors:/ {printf ", %s", $0}' <<<"$out")"
}

# peak_threads <pid> <seconds>: the most threads seen, sampled every 0.2 s.
peak_threads() {
  local pid="$1" until=$((SECONDS + $2)) peak=0 now
  while (( SECONDS < until )) && [[ -d /proc/$pid ]]; do
    now="$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)"
    (( now > peak )) && peak=$now
    sleep 0.2
  done
  echo "$peak"
}

line() { printf '  %-8s %s  %s\n' "$1" "$2" "$3"; }

# p99_ratio <cached_p99 before> <cached_p99 during>: the cached page's slowdown
# (no answer at all during the outage counts as not met).
p99_ratio() {
  awk -v b="$(awk '{ print $4 }' <<<"$1")" -v d="$(awk '{ print $4 }' <<<"$2")" 'BEGIN {
    printf "           cached main page p99: before %s ms, during %s ms: %.2fx (goal <= 2: %s)\n",
           b, d, (b > 0 ? d / b : 0), (b > 0 && d > 0 && d / b <= 2 ? "met" : "NOT met") }'
}

uncached_probe() { curl -s -o /dev/null -m 35 -w '%{http_code} in %{time_total} s' "$BLOG/article/no-such-article"; }

pause_db() { DB_PID="$(db_pid)"; kill -STOP "$DB_PID"; }
resume_db() { kill -CONT "$DB_PID"; DB_PID=""; }
stop_db() { mariadb_stop "$work/db" >/dev/null; }
start_db() { mariadb_start "$work/db" "$db_port" >/dev/null; }

# outage <title> <label> <binary> <clients> <break> <mend>: <clients> uncached
# requests at once for 25 s; 3 s in, <break> the database, measure for 14 s,
# then <mend> it and measure again once the load is over.
outage() {
  local title="$1" label="$2" binary="$3" clients="$4" break="$5" mend="$6" load during
  echo "--- $title: $label"
  # Every client here comes from 127.0.0.1: the address share would take the
  # whole load for one client and close the probe's connections with it.
  start_blog "$label-$break" "$binary" HTTP_ADDRESS_SHARE=0
  local before
  before="$(cached_p99 5)"
  line before "$(figures "$BLOG_PID")" "$before"
  timeout 60 "${load_pin[@]}" wrk -t4 -c"$clients" -d25s --timeout 30s -s "$work/uncached.lua" "$BLOG/" > "$work/load" 2>&1 &
  load=$!
  sleep 3
  "$break"
  peak_threads "$BLOG_PID" 14 > "$work/peak" &
  during="$(cached_p99 10)"
  wait $!
  line during "$(figures "$BLOG_PID"), peak threads $(cat "$work/peak")" "$during"
  "$mend"
  wait "$load" || true
  echo "           the uncached load: $(awk '/requests in/ {printf "%s answers", $1} /Non-2xx/ {printf ", %s not 2xx", $NF}
    /Socket errors/ {printf ", %s", $0}' "$work/load")"
  sleep 5
  line after "$(figures "$BLOG_PID")" "$(cached_p99 5)"
  echo "           uncached page afterwards: $(uncached_probe); stderr lines: $(wc -l < "$BLOG_DIR/stderr")"
  p99_ratio "$before" "$during"
  stop_blog
}

scenario_paused() {
  outage "A. MariaDB paused under $PAUSED concurrent uncached requests, then resumed" "$1" "$2" "$PAUSED" \
    pause_db resume_db
}
scenario_stopped() {
  outage "B. MariaDB stopped and started under $STOPPED concurrent uncached requests" "$1" "$2" "$STOPPED" \
    stop_db start_db
}

cat > "$work/posts.py" <<'PY'
import asyncio, sys, time
port, total, concurrency = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
took, unanswered = [], 0
async def one(gate):
    global unanswered
    async with gate:
        start = time.monotonic()
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            writer.write(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
            took.append(time.monotonic() - start)
            writer.close()
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            unanswered += 1
async def main():
    gate = asyncio.Semaphore(concurrency)
    await asyncio.gather(*(one(gate) for _ in range(total)))
    took.sort()
    pick = lambda q: took[min(len(took) - 1, int(q * len(took)))] * 1000 if took else float("nan")
    print(f"{len(took)} answered (p50 {pick(0.5):.1f} ms, p99 {pick(0.99):.1f} ms), "
          f"{unanswered} without an answer within 5 s", flush=True)
asyncio.run(main())
PY

scenario_mail() {
  local label="$1" binary="$2" gen
  echo "--- C. $POSTS POST / against a mail server that never answers: $label"
  start_blog "$label-mail" "$binary" SMTP_HOST=127.0.0.1 "SMTP_PORT=$SILENT_PORT" SMTP_USER=robot@peer.test \
    "SMTP_PASSWORD=s3cret pass" ADMIN_EMAIL=admin@peer.test
  local before
  before="$(cached_p99 5)"
  line before "$(figures "$BLOG_PID")" "$before"
  timeout 90 "${load_pin[@]}" "$PYTHON" "$work/posts.py" "${BLOG##*:}" "$POSTS" 200 > "$work/posts" &
  gen=$!
  sleep 1
  peak_threads "$BLOG_PID" 8 > "$work/peak" &
  local during
  during="$(cached_p99 6)"
  wait $!
  line during "$(figures "$BLOG_PID"), peak threads $(cat "$work/peak")" "$during"
  wait "$gen" || true
  echo "           POST /: $(cat "$work/posts")"
  sleep 2
  line after "$(figures "$BLOG_PID")" "$(cached_p99 5)"
  echo "           stderr lines: $(wc -l < "$BLOG_DIR/stderr")"
  p99_ratio "$before" "$during"
  stop_blog
}

binaries=("this:$BUILD_DIR/velbrook")
[[ -n ${PEER_BUILD_DIR:-} ]] && binaries+=("peer:$PEER_BUILD_DIR/velbrook")
for scenario in ${SCENARIOS:-paused stopped mail}; do
  scenario="scenario_$scenario"
  for entry in "${binaries[@]}"; do
    "$scenario" "${entry%%:*}" "${entry#*:}"
  done
done

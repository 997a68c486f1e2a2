#!/usr/bin/env bash
# Two minutes at full load on a mix of the main page, every article page,
# the tag pages and addresses that do not exist (404), rotated per request.
# Prints the server's resident memory every 10 s; after the warm-up (the
# first 20 s) it must grow by less than 5 MB: the figure and PASS/FAIL.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with the demo
# content in a database of its own; everything is on 127.0.0.1 and stopped on
# exit. Environment: BUILD_DIR (default build-bench), SOAK_SECONDS (120),
# THREADS (4), CONNECTIONS (64).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
SOAK_SECONDS="${SOAK_SECONDS:-120}"
WARMUP_SECONDS=20
GROWTH_LIMIT_KB=5120
PYTHON=/usr/bin/python3

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"$(nproc)" >/dev/null

db=velbrook_test_soak
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"

work="$(mktemp -d /tmp/velbrook-soak.XXXXXX)"
SERVER_PID=""
WRK_PID=""
cleanup() {
  [[ -n "$WRK_PID" ]] && kill "$WRK_PID" 2>/dev/null || true
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" 2>/dev/null || true
}
trap cleanup EXIT

port="${OUR_PORT:-$("$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}"
bench_site "$work/site" "$port" "$db"
(cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") &
SERVER_PID=$!
bench_wait_for "http://127.0.0.1:$port/"

# Each connection walks the list from its own starting point; the 404s carry
# a counter so that no two are alike.
{
  echo 'local paths = {"/"'
  while read -r url; do printf ', "/article/%s"' "$url"; done \
    < <(mariadb_sql "$VELBROOK_TEST_DB_DIR" "SELECT url FROM article WHERE is_active = 1" "$db")
  while read -r url; do printf ', "/tag/%s"' "$url"; done \
    < <(mariadb_sql "$VELBROOK_TEST_DB_DIR" "SELECT url FROM tag" "$db")
  echo ', "404", "404", "404"}'
  cat <<'LUA'
local i = math.random(1, 1000)
request = function()
  i = i + 1
  local path = paths[i % #paths + 1]
  if path == "404" then path = "/no/such/page/" .. i end
  return wrk.format("GET", path)
end
LUA
} > "$work/mix.lua"
echo "paths rotated: $(grep -o '"/[^"]*"' "$work/mix.lua" | wc -l) pages + 404s;" \
     "wrk ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, ${SOAK_SECONDS} s"

rss() { bench_rss_kb "$SERVER_PID"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
echo "t=0 s    RSS $(mb "$(rss)") (before load)"
timeout $((SOAK_SECONDS + 30)) wrk -t"${THREADS:-4}" -c"${CONNECTIONS:-64}" -d"${SOAK_SECONDS}s" --latency \
  -s "$work/mix.lua" "http://127.0.0.1:$port/" > "$work/wrk.out" &
WRK_PID=$!
start=$SECONDS
warm_kb=""
peak_kb=0
for t in $(seq 10 10 "$SOAK_SECONDS"); do
  while (( SECONDS - start < t )); do sleep 0.2; done
  now="$(rss)"
  (( t >= WARMUP_SECONDS && now > peak_kb )) && peak_kb=$now
  (( t == WARMUP_SECONDS )) && warm_kb=$now
  echo "t=$t s   RSS $(mb "$now")"
done
wait "$WRK_PID" || true
WRK_PID=""
end_kb="$(rss)"
awk '/requests in|Requests\/sec:|Socket errors|^ +99%/; /Non-2xx/ { print $0 " (the 404s of the mix)" }' "$work/wrk.out"
echo "server alive: $(kill -0 "$SERVER_PID" 2>/dev/null && echo yes || echo NO); main page: $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")"
warm_kb="${warm_kb:-$end_kb}"
# The peak is what the process held at worst after warm-up; the end value
# alone could hide a rise that a late collection brought down.
growth=$(( (peak_kb > end_kb ? peak_kb : end_kb) - warm_kb ))
awk -v g="$growth" -v w="$warm_kb" -v e="$end_kb" -v l="$GROWTH_LIMIT_KB" 'BEGIN {
  printf "RSS after warm-up %.1f MB, at the end %.1f MB, growth %.2f MB (limit < %.0f MB): %s\n",
         w / 1024, e / 1024, g / 1024, l / 1024, (g < l ? "PASS" : "FAIL") }'

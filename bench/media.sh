#!/usr/bin/env bash
# Uploaded files under load: one hot cover served from the memory of recent
# files against the same server reading every request from the database
# (MEDIA_CACHE_MB=0), then a run over more distinct files than the memory
# holds, to show that resident memory stays near the cap whatever is served.
# Prints requests/s, p99, the ratio and resident memory.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with a database of
# its own. Environment: BUILD_DIR (default build-bench), DURATION (5s),
# THREADS (4), CONNECTIONS (32), FILES (96), FILE_KB (512), CAP_MB (16),
# OURS_ENV (extra environment for the capped server only, e.g.
# GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 to see what the
# allocator keeps of freed files).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
DURATION="${DURATION:-5s}"
CONNECTIONS="${CONNECTIONS:-32}"
files="${FILES:-96}"
file_kb="${FILE_KB:-512}"
cap_mb="${CAP_MB:-16}"
port="${OUR_PORT:-18094}"
peer_port="${PEER_PORT:-18095}"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null

db=velbrook_test_media_bench
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
# Names as uploads get them (32 hex digits and an extension); PNG bytes
# behind the signature so that nothing depends on what they hold.
mariadb_sql "$VELBROOK_TEST_DB_DIR" "
  INSERT INTO media (name, type, bytes, created_at)
  SELECT CONCAT(LPAD(LOWER(HEX(seq)), 32, '0'), '.png'), 'image/png',
         CONCAT(UNHEX('89504E470D0A1A0A'), REPEAT(RANDOM_BYTES(1024), $file_kb)), UTC_TIMESTAMP()
  FROM seq_1_to_$files" "$db"

work="$(mktemp -d /tmp/velbrook-media-bench.XXXXXX)"
SERVER_PID=""
PEER_PID=""
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  [[ -n "$PEER_PID" ]] && kill "$PEER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bench_site "$work/ours" "$port" "$db" "MEDIA_CACHE_MB=$cap_mb"
bench_site "$work/peer" "$peer_port" "$db" "MEDIA_CACHE_MB=0"
(cd "$work/ours/cmd/app" && exec env ${OURS_ENV:-} "$BUILD_DIR/velbrook") &
SERVER_PID=$!
(cd "$work/peer/cmd/app" && exec "$BUILD_DIR/velbrook") &
PEER_PID=$!
hot="$(printf '%032x.png' 1)"
bench_wait_for "http://127.0.0.1:$port/media/$hot"
bench_wait_for "http://127.0.0.1:$peer_port/media/$hot"

# Every request names the next file in turn.
cat > "$work/cycle.lua" <<LUA
local n = 0
request = function()
  n = n % $files + 1
  return wrk.format("GET", string.format("/media/%032x.png", n))
end
LUA

rss_start=$(bench_rss_kb "$SERVER_PID")
echo "wrk: ${THREADS:-4} threads, $CONNECTIONS connections, $DURATION, keep-alive;" \
     "$files files of $((file_kb + 0)) KB ($((files * file_kb / 1024)) MB), memory cap $cap_mb MB"
bench_run "peer hot file (no cap)" "http://127.0.0.1:$peer_port/media/$hot"
peer_rps="$LAST_RPS"
bench_run "ours hot file" "http://127.0.0.1:$port/media/$hot"
ours_rps="$LAST_RPS"
bench_ratio "ratio hot file ours / database each time:" "$ours_rps" "$peer_rps" 2
rss_hot=$(bench_rss_kb "$SERVER_PID")
timeout 30 wrk -t"${THREADS:-4}" -c"$CONNECTIONS" -d"$DURATION" -s "$work/cycle.lua" "http://127.0.0.1:$port/" |
  awk '/^Requests\/sec:/ {printf "%-22s %12s req/s\n", "ours every file", $2}'
rss_cycle=$(bench_rss_kb "$SERVER_PID")
# A second pass: memory has to settle, not keep growing.
timeout 30 wrk -t"${THREADS:-4}" -c"$CONNECTIONS" -d"$DURATION" -s "$work/cycle.lua" "http://127.0.0.1:$port/" >/dev/null
rss_cycle2=$(bench_rss_kb "$SERVER_PID")
timeout 30 wrk -t"${THREADS:-4}" -c"$CONNECTIONS" -d"$DURATION" -s "$work/cycle.lua" "http://127.0.0.1:$peer_port/" |
  awk '/^Requests\/sec:/ {printf "%-22s %12s req/s\n", "peer every file", $2}'
peer_cycle=$(bench_rss_kb "$PEER_PID")
echo "resident memory: start $((rss_start / 1024)) MB, after the hot file $((rss_hot / 1024)) MB," \
     "after all $files files $((rss_cycle / 1024)) MB, after a second pass $((rss_cycle2 / 1024)) MB; peer without a cap after all files $((peer_cycle / 1024)) MB"
echo "resident beyond the peer: $(((rss_cycle2 - peer_cycle) / 1024)) MB after serving $((files * file_kb / 1024)) MB;" \
     "the memory of recent files holds at most $cap_mb MB, the rest is files still being sent and" \
     "freed memory the allocator keeps (compare OURS_ENV=GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072)"

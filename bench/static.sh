#!/usr/bin/env bash
# Static-file throughput: our server against nginx serving the same 10 KB
# file from the same folder, both driven by wrk with the same settings.
# Prints requests/s and p99 latency of each and the ratio ours/nginx, then
# the same for a handler with a cached page's cost.
#
# Environment: BUILD_DIR (default build-bench beside this script's repo),
# DURATION (default 10s), THREADS (wrk threads, default 4), CONNECTIONS (64).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/lib.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
OUR_PORT="${OUR_PORT:-18080}"
NGINX_PORT="${NGINX_PORT:-18081}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target http_static_bench -j"$(nproc)" >/dev/null

WORK="$(mktemp -d /tmp/velbrook-static-bench.XXXXXX)"
chmod 755 "$WORK"
OUR_PID=""
NGINX_PID=""
cleanup() {
  [[ -n "$OUR_PID" ]] && kill "$OUR_PID" 2>/dev/null || true
  [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/web"
chmod 755 "$WORK/web"
head -c 7680 /dev/urandom | base64 -w 76 | head -c 10240 > "$WORK/web/file.css"
chmod 644 "$WORK/web/file.css"

"$BUILD_DIR/lib/http/http_static_bench" "$WORK/web" "$OUR_PORT" &
OUR_PID=$!
bench_nginx_start "$WORK" "$NGINX_PORT" "$WORK/web"
bench_wait_for "http://127.0.0.1:$OUR_PORT/file.css"
bench_wait_for "http://127.0.0.1:$NGINX_PORT/file.css"

echo "wrk: ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, ${DURATION:-10s}, keep-alive"
bench_run "ours file" "http://127.0.0.1:$OUR_PORT/file.css"
OURS="$LAST_RPS"
bench_run "nginx file" "http://127.0.0.1:$NGINX_PORT/file.css"
THEIRS="$LAST_RPS"
bench_ratio "ratio ours/nginx (10 KB file):" "$OURS" "$THEIRS" 0.80
# A handler with a cached page's cost (map lookup and a ~20 us render of a
# ~20 KB page), run like every user handler: what it leaves of the file figures.
bench_run "ours handler" "http://127.0.0.1:$OUR_PORT/page"
bench_ratio "ratio ours handler/nginx file:" "$LAST_RPS" "$THEIRS" 0.70
